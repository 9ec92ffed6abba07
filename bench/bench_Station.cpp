// The station's database work on a day of 3,000 animals, judged against the line at 400 head
// per hour (one side every 4.5 s): recording one side (rows, scale log, label to a file, report
// to a healthy traceability simulator; goal below 0.01) and the queue refresh with the lot
// summaries (goal below 0.005).
#include "weighing/StationSql.h"
#include "weighing/U_PesagemAbateNovo.h"

#include "EcoTraceSim.h"

#include "core/Dialogs.h"
#include "db/Database.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace hostdb;

namespace {

constexpr double kSideIntervalMs = 4500.0;
constexpr int kLots = 30;
constexpr int kAnimalsPerLot = 100;

struct Day {
    Fixture f;
    QTemporaryDir files;
    std::unique_ptr<ecotracesim::Simulator> sim;
    std::unique_ptr<db::Database> base;
    Id firstLot = 0;

    Day()
    {
        qputenv("ClientName", "ESTACAO01");
        const QString ini = files.filePath(QStringLiteral("korvo_pesagem.ini"));
        QFile settings(ini);
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[Database]\nRolePassword=bench\n");
        settings.close();
        qputenv("KORVO_SETTINGS", ini.toLocal8Bit());

        f.addCompany();
        CompanyParameters par;
        LabelLayout l;
        l.sql = QStringLiteral("select c.id_carcaca_pesagem ID, c.peso1 P1, c.peso2 P2 "
                               "from korvo_pec.carcaca_pesagem c where c.id_carcaca_pesagem = :id_carcaca_pesagem");
        l.linhas = {{.fixo = 0,
                     .campos = {{.tipo = QStringLiteral("C"), .conteudo = QStringLiteral("ETQ ")},
                                {.conteudo = QStringLiteral("ID")},
                                {.tipo = QStringLiteral("C"), .conteudo = QStringLiteral(" ")},
                                {.conteudo = QStringLiteral("P1")}}}};
        par.etqAbateSemRastreabilidade = 1;
        par.portaImpressaoEtqAbate = files.filePath(QStringLiteral("etiquetas.prn"));
        par.idLayoutEtqAbate = f.addLabelLayout(l);
        par.taraPesagemCarcaca = 2.5;
        f.addCompanyParameters(par);
        f.addProductionLine();
        const Id boi = f.addSpecies({.descricao = QStringLiteral("Boi"), .pesoMinimo = 30});
        f.addWeightClass({.descricao = QStringLiteral("Leve"), .pesoInicial = 0, .pesoFinal = 239.99, .idEspecieGado = boi});
        f.addWeightClass({.descricao = QStringLiteral("Pesado"), .pesoInicial = 240, .pesoFinal = 9999, .idEspecieGado = boi});
        const Id mi = f.addTyping();
        const Id boa = f.addQuality();
        const QDate day = db::sqlite::now().date();
        f.connection().executeScript(QStringLiteral("BEGIN"));
        QDateTime classificacao(day, QTime(5, 0));
        for (int n = 1; n <= kLots; ++n) {
            const Id lot = f.addLot({.sequencia = n, .data = day, .idOrdemCompraGado = 1000 + n, .cabecas = kAnimalsPerLot});
            if (n == 1)
                firstLot = lot;
            for (int i = 1; i <= kAnimalsPerLot; ++i) {
                classificacao = classificacao.addSecs(5);
                f.addAnimal({.idLoteAbate = lot, .dataAbate = day, .sequenciaAbate = i, .idEspecie = boi,
                             .idTipificacao = mi, .idQualidade = boa, .dataClassificacao = classificacao,
                             .cracha = QString::number((n - 1) * kAnimalsPerLot + i)});
            }
        }
        f.connection().executeScript(QStringLiteral("COMMIT"));
        f.addScaleSetup({});
        sim = std::make_unique<ecotracesim::Simulator>(ecotracesim::Options{.acceptAnyCredentials = true});
        sim->start();
        f.addTraceabilityIntegration({.url = QString::fromStdString(sim->baseUrl())});
        base = f.attach();
        f.connection().execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(1); END;"));
    }
    ~Day()
    {
        base.reset();
        sim->stop();
    }
};

void report(const char *what, double ms, double goal)
{
    std::printf("%s: %.3f ms / %.0f ms = %.5f (goal below %g)\n", what, ms, kSideIntervalMs, ms / kSideIntervalMs, goal);
    std::fflush(stdout);
}

} // namespace

class bench_Station : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        hostdb::registerHostRoutines();
    }

    void recordOneSideAndRefreshTheQueue()
    {
        Day d;
        core::ScopedRecordingDialogs boxes;
        TF_PesagemAbateNovo station;
        station.show();
        QTest::qWait(20);

        constexpr int kSides = 60;
        const qint64 before = d.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM"));
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kSides; ++i) {
            station.Peso_Gravar = 110 + i % 20;
            station.GravaPesagem();
        }
        const double recordMs = static_cast<double>(t.nsecsElapsed()) / 1e6 / kSides;
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(u'\n')));
        // Every call recorded a side: two sides per animal.
        QCOMPARE(d.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), before + kSides / 2);
        QCOMPARE(d.sim->requestsTo("/Ecotrace/AtualizaPeso").size(), size_t(kSides));
        report("recording one side", recordMs, 0.01);

        constexpr int kRefreshes = 60;
        qint64 filaNs = 0, resumosNs = 0;
        for (int i = 0; i < kRefreshes; ++i) {
            t.restart();
            station.AtualizaFila();
            filaNs += t.nsecsElapsed();
            t.restart();
            station.AtualizaResumos(d.firstLot);
            resumosNs += t.nsecsElapsed();
        }
        report("queue refresh and summaries, 3000 animals", static_cast<double>(filaNs + resumosNs) / 1e6 / kRefreshes,
               0.005);
        // The queue statement alone, opened and read to the end as the station does.
        qint64 sqlNs = 0;
        for (int i = 0; i < kRefreshes / 6; ++i) {
            db::Query q(QStringLiteral("Data_Base"));
            q.setSql(weighing::sql::Q_ProxRegistroAbate);
            q.paramByName(QStringLiteral("data_abate")).setAsDateTime(QDateTime(db::sqlite::now().date(), QTime(0, 0)));
            q.paramByName(QStringLiteral("codigo_empresa")).setAsInteger(1);
            t.restart();
            q.open();
            q.last();
            sqlNs += t.nsecsElapsed();
        }
        std::printf("  the queue statement alone: %.3f ms\n", static_cast<double>(sqlNs) / 1e6 / (kRefreshes / 6));
        std::printf("  of which the queue (AtualizaFila): %.3f ms, the summaries (AtualizaResumos): %.3f ms\n",
                    static_cast<double>(filaNs) / 1e6 / kRefreshes, static_cast<double>(resumosNs) / 1e6 / kRefreshes);
        QVERIFY(boxes->texts().isEmpty());

        // Resident memory of the whole process (station, plant, simulator) after the day.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:"))
                    std::printf("memory after a day of 3000 animals: %s\n", line.simplified().constData());
    }
};

QTEST_MAIN(bench_Station)
#include "bench_Station.moc"
