// The station at work, driven like a slaughter line: a simulated scale on a pseudo-terminal or
// over TCP, the traceability simulator on loopback, labels to a file, and the database checked
// after every step.
#include "weighing/U_PesagemAbateNovo.h"

#include "EcoTraceSim.h"
#include "testlib/Pty.h"
#include "testlib/StationPlant.h"

#include "core/Dialogs.h"
#include "core/Guard.h"
#include "db/Database.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"
#include "scale/Dialects.h"
#include "scale/LinkWatch.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sqlite3.h>

using namespace hostdb;

namespace {

const QDate kDay{2026, 3, 17};
QDateTime gClock;

// A generic scale frame: STX, stability character, six digits with one decimal, blanks, CR LF.
QByteArray frame(double kg, bool stable = true)
{
    return QByteArrayLiteral("\x02") + (stable ? "E" : "O")
           + QByteArray::number(qRound(kg * 10)).rightJustified(6, '0') + QByteArray(5, ' ') + "\r\n";
}

struct Options {
    ScaleSetup::Link link = ScaleSetup::Link::Serial;
    bool viaLink = false; // serial: the station opens a symbolic link to the pseudo-terminal
    bool reconnect = false;
    bool traceability = false;
    bool label = false;
    QString tipoFator{};
    int fator = 0;
    QVariant k = 0.0;
    int tempoEspera = 0;
    QVariant fatorMacho = 2.5;
    QVariant fatorFemea = 1.0;
};

// A plant with one lot of two animals, the station's scale set-up and, on request, the
// traceability integration and a per-carcass label.
struct Line : testlib::StationPlant {
    Pty pty;
    std::unique_ptr<Pty> replugged; // the pseudo-terminal made after the cable was pulled
    QString portLink;
    QTcpServer scaleServer;
    QList<QTcpSocket *> scaleClients;
    std::unique_ptr<ecotracesim::Simulator> sim;
    Id lot = 0, a1 = 0, a2 = 0;
    std::unique_ptr<TF_PesagemAbateNovo> station;
    core::ScopedRecordingDialogs boxes;

    explicit Line(const Options &o = {}) :
        StationPlant(std::make_unique<Fixture>(),
                     {.day = kDay,
                      .label = o.label ? std::optional<LabelLayout>(testlib::carcassLabel()) : std::nullopt,
                      .clientName = "ESTACAO01",
                      .rolePassword = "papel123"})
    {
        lot = addLot({.sequencia = 3, .idOrdemCompraGado = 4711, .cabecas = 2});
        a1 = addClassified(lot, QTime(6, 0), {.cracha = QStringLiteral("0001")});
        a2 = addClassified(lot, QTime(6, 1), {.cracha = QStringLiteral("0002")});
        if (!o.tipoFator.isEmpty())
            f.connection().executeRaw(QStringLiteral("INSERT INTO \"KORVO_PEC.PARAMETRO_PESAGEM\" "
                                                     "(TIPO_FATOR, FATOR, K, FATOR_MACHO, FATOR_FEMEA, ATIVO, HABILITA_PROCESSO) "
                                                     "VALUES (?1, ?2, ?3, ?4, ?5, 1, 1)"),
                                      {o.tipoFator, o.fator, o.k, o.fatorMacho, o.fatorFemea});

        ScaleSetup s;
        s.link = o.link;
        s.reconnectAfterWeighing = o.reconnect;
        s.sleep = o.tempoEspera;
        if (o.link == ScaleSetup::Link::Serial && o.viaLink) {
            portLink = f.folder() + QStringLiteral("/balanca");
            QFile::link(pty.path(), portLink);
            s.porta = portLink;
        } else if (o.link == ScaleSetup::Link::Serial) {
            s.porta = pty.path();
        } else {
            scaleServer.listen(QHostAddress::LocalHost);
            QObject::connect(&scaleServer, &QTcpServer::newConnection, [this] {
                while (QTcpSocket *c = scaleServer.nextPendingConnection())
                    scaleClients << c;
            });
            s.ipPorta = scaleServer.serverPort();
        }
        f.addScaleSetup(s);

        if (o.traceability) {
            sim = std::make_unique<ecotracesim::Simulator>(ecotracesim::Options{.acceptAnyCredentials = true});
            sim->start();
            f.addTraceabilityIntegration({.url = QString::fromStdString(sim->baseUrl())});
        }
    }

    ~Line()
    {
        station.reset();
        base.reset();
        if (sim)
            sim->stop();
    }

    void open()
    {
        station = std::make_unique<TF_PesagemAbateNovo>();
        station->show();
        QTest::qWait(20);
        station->btnIniciarPesagem->click();
        QTRY_VERIFY(station->btnIniciarPesagem->text() == TF_PesagemAbateNovo::kCaptionParar);
        if (!scaleServer.isListening())
            return;
        QTRY_VERIFY(!scaleClients.isEmpty());
        QTest::qWait(300); // the station may reconnect while it starts; frames go to its last link
    }

    // One frame at a time, each given time to be taken.
    void send(const QList<QByteArray> &frames)
    {
        for (const QByteArray &b : frames) {
            if (scaleServer.isListening()) {
                if (!scaleClients.isEmpty() && scaleClients.last()->state() == QAbstractSocket::ConnectedState) {
                    scaleClients.last()->write(b);
                    scaleClients.last()->flush();
                }
            } else {
                (replugged ? *replugged : pty).write(b);
            }
            QTest::qWait(40);
        }
    }

    // The scale empty, then a side settling and hanging still.
    void weigh(double kg, int stableFrames = 3)
    {
        send({frame(0), frame(kg, false)});
        QList<QByteArray> still;
        for (int i = 0; i < stableFrames; ++i)
            still << frame(kg);
        send(still);
    }

    // The cable is plugged in again: a new device at the same path.
    void replug()
    {
        replugged = std::make_unique<Pty>();
        QFile::remove(portLink);
        QFile::link(replugged->path(), portLink);
    }
    void setUp(const QString &column, const QVariant &value, const QString &table = QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA"))
    {
        f.connection().executeRaw(QStringLiteral("UPDATE \"%1\" SET %2 = ?1").arg(table, column), {value});
    }
    scale::LinkWatch::State linkState() const { return station->estadoBalanca->state(); }
    // For people to look at: the station as it is now, when KORVO_SCREENSHOTS names a folder.
    void screenshot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("KORVO_SCREENSHOTS");
        if (!dir.isEmpty())
            station->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    QString logText()
    {
        QStringList out;
        for (const auto &r : f.connection()
                                 .executeRaw(QStringLiteral("SELECT STRING_BALANCA FROM \"KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA\""), {})
                                 .rows)
            out << r[0].toString();
        return out.join(u'\n');
    }

    // After a recording the serial link drops five frames.
    void settle() { send({frame(0), frame(0), frame(0), frame(0), frame(0), frame(0)}); }

    QVector<QVariant> row(const QString &select)
    {
        return f.connection().executeRaw(select, {}).rows.value(0);
    }
    QVector<QVariant> weighingOf(Id animal)
    {
        return row(QStringLiteral("SELECT c.PESO1, c.PESO2, c.ID_CLASSIFICACAO_PESAGEM, c.CARCACA1, c.CARCACA2, "
                                  "r.DATA_PESAGEM_BANDA_A, r.DATA_PESAGEM_BANDA_B, c.ID_CARCACA_PESAGEM "
                                  "FROM \"KORVO_PEC.REGISTRO_ABATE\" r LEFT JOIN \"KORVO_PEC.CARCACA_PESAGEM\" c "
                                  "ON c.ID_CARCACA_PESAGEM = r.ID_CARCACA_PESAGEM WHERE r.ID_REGISTRO_ABATE = %1")
                       .arg(animal));
    }
    qint64 rows(const QString &table, const QString &where = {}) { return f.count(table, where); }
    std::vector<ecotracesim::Request> updates() const { return sim->requestsTo("/Ecotrace/AtualizaPeso"); }
    std::vector<ecotracesim::Request> cancellations() const { return sim->requestsTo("/Ecotrace/CancelaPeso"); }
};

} // namespace

class tst_EstacaoPesagem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        hostdb::registerHostRoutines();
        gClock = QDateTime(kDay, QTime(7, 0));
        db::sqlite::setClock([] {
            gClock = gClock.addSecs(1); // weighings of one day never share a second
            return gClock;
        });
    }
    void cleanupTestCase() { db::sqlite::setClock({}); }

    // Serial scale, both sides of an animal, label and traceability report per side.
    void serialLineRecordsEachSideOnce()
    {
        Line l({.traceability = true, .label = true});
        l.open();
        QVERIFY(l.boxes->texts().isEmpty());

        l.weigh(120.5, 1);
        auto w = l.weighingOf(l.a1);
        QCOMPARE(w[0].toDouble(), 120.5);
        QCOMPARE(w[1].toDouble(), 0.0);
        QCOMPARE(w[3].toInt(), 1);
        QVERIFY(!w[5].isNull());
        QVERIFY(w[6].isNull());
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA")), 1);
        QVERIFY(QFile::exists(l.labelFile)); // the per-carcass label went to its file
        QFile::remove(l.labelFile);
        QTRY_COMPARE(l.updates().size(), size_t(1));
        QVERIFY2(l.updates()[0].body.find("\"in_nr_banda\":1,\"in_peso\":\"120.50\"") != std::string::npos,
                 l.updates()[0].body.c_str());

        // The next five serial frames are dropped: an empty hook among them does not arm.
        l.send({frame(0), frame(0), frame(0)});
        QCOMPARE(l.station->vIgnorarInteracoesBufferBalanca, 3);
        l.send({frame(0), frame(0)});
        QCOMPARE(l.station->vIgnorarInteracoesBufferBalanca, 5);
        QVERIFY(!l.station->Nova_Pesagem);
        // However long a side hangs, it is recorded once.
        l.send(QList<QByteArray>(10, frame(120.5)));
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 0.0);
        QVERIFY(!QFile::exists(l.labelFile));
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA")), 1);

        l.settle();
        l.weigh(99.5);
        w = l.weighingOf(l.a1);
        QCOMPARE(w[1].toDouble(), 99.5);
        QCOMPARE(w[2].toLongLong(), l.pesado); // 220 kg together
        QCOMPARE(w[4].toInt(), 2);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
        QTRY_COMPARE(l.updates().size(), size_t(2));
        QVERIFY(l.boxes->texts().isEmpty());

        QVERIFY(QFile::exists(l.labelFile)); // the second side's label
    }

    // The last side of the queue recorded: the weight is confirmed, and the empty queue is said
    // beside it, not as an error in its place.
    void lastSideOfTheQueueIsConfirmed()
    {
        Line l;
        l.open();
        for (double kg : {120.5, 99.5, 110.0}) {
            l.weigh(kg);
            l.settle();
        }
        l.weigh(101.0);
        QCOMPARE(l.weighingOf(l.a2)[1].toDouble(), 101.0);
        QCOMPARE(l.station->lblMensagem->text(),
                 QStringLiteral("Peso Confirmado! Não há mais carcaças na fila de pesagem."));
        QCOMPARE(l.station->lblMensagem->palette().color(QPalette::WindowText), QColor(Qt::yellow));
        QVERIFY(l.boxes->texts().isEmpty());
    }

    // When the head moves to an animal of another species group, its own tare gives the net
    // weight of its first side, not the tare of the animal weighed before it.
    void tareFollowsTheHead()
    {
        Line l;
        const Id vaca = l.f.addSpecies({.descricao = QStringLiteral("Vaca"), .pesoMinimo = 30, .idGrupoEspecie = 2});
        l.f.addWeightClass({.descricao = QStringLiteral("Vaca"), .pesoInicial = 0, .pesoFinal = 9999, .idEspecieGado = vaca});
        l.f.addSpeciesGroupTare(1, 2.0);
        l.f.addSpeciesGroupTare(2, 5.0);
        l.f.connection().executeRaw(
            QStringLiteral("UPDATE \"KORVO_PEC.REGISTRO_ABATE\" SET ID_ESPECIE = ?1 WHERE ID_REGISTRO_ABATE = ?2"), {vaca, l.a2});
        l.open();
        l.weigh(120);
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 118.0);
        l.settle();
        l.weigh(100);
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 98.0);
        l.settle();
        l.weigh(120);
        QCOMPARE(l.weighingOf(l.a2)[0].toDouble(), 115.0);
        QVERIFY(l.boxes->texts().isEmpty());
    }

    // Arming below the minimum, confirming only above it; a reading equal to it does neither.
    void armingAndConfirmationThresholds()
    {
        Line l;
        l.open();
        l.send({frame(30), frame(30), frame(120)}); // never below 30: not armed
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 0);
        QVERIFY(!l.station->Nova_Pesagem);
        l.send({frame(10), frame(30), frame(30)}); // armed, net weight equal to the minimum
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 0);
        QVERIFY(l.station->Nova_Pesagem);
        QCOMPARE(l.station->lblPesoLiquido->text(), QStringLiteral("0030.0"));
        l.send({frame(30.1)});
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 30.1);
    }

    // A parameter row with a null number cannot be read as numbers: no discount at all, as with
    // no row (not the row's kind with the null taken as 0).
    void discountRulesOnTheLine_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<int>("fator");
        QTest::addColumn<QVariant>("k");
        QTest::addColumn<QVariant>("macho");
        QTest::addColumn<QVariant>("femea");
        QTest::addColumn<double>("lido");
        QTest::addColumn<double>("gravado");
        QTest::addColumn<double>("sequencia");
        const QVariant nulo;
        QTest::newRow("K") << "K" << 2 << QVariant(0.0) << QVariant(2.5) << QVariant(1.0) << 120.0 << 118.0 << 2.0;
        QTest::newRow("P") << "P" << 2 << QVariant(1.5) << QVariant(2.5) << QVariant(1.0) << 200.0 << 194.0 << 2.0;
        QTest::newRow("A male") << "A" << 10 << QVariant(0.0) << QVariant(2.5) << QVariant(1.0) << 120.0 << 117.0
                                << 2.5;
        QTest::newRow("K, null K") << "K" << 2 << nulo << QVariant(2.5) << QVariant(1.0) << 120.0 << 120.0 << 0.0;
        QTest::newRow("P, null male factor") << "P" << 2 << QVariant(1.5) << nulo << QVariant(1.0) << 200.0 << 200.0
                                             << 0.0;
        QTest::newRow("A, null female factor") << "A" << 10 << QVariant(0.0) << QVariant(2.5) << nulo << 120.0
                                               << 120.0 << 0.0;
    }
    void discountRulesOnTheLine()
    {
        QFETCH(QString, tipo);
        QFETCH(int, fator);
        QFETCH(QVariant, k);
        QFETCH(QVariant, macho);
        QFETCH(QVariant, femea);
        QFETCH(double, lido);
        QFETCH(double, gravado);
        QFETCH(double, sequencia);
        Line l({.tipoFator = tipo, .fator = fator, .k = k, .fatorMacho = macho, .fatorFemea = femea});
        l.open();
        l.weigh(lido);
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), gravado);
        QCOMPARE(l.row(QStringLiteral("SELECT SEQUENCIA1 FROM \"KORVO_PEC.CARCACA_PESAGEM\""))[0].toDouble(), sequencia);
    }

    // TCP with link mode "I": every frame is taken, and the link is reopened after a recording.
    void tcpModeIReopensTheLink()
    {
        Line l({.link = ScaleSetup::Link::Tcp, .reconnect = true});
        l.open();
        const auto links = l.scaleClients.size();
        l.weigh(120.5);
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
        QTRY_VERIFY(l.scaleClients.size() > links);
        QTest::qWait(300);
        l.weigh(99.5); // no frames dropped on TCP
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 99.5);
    }

    void reversal()
    {
        Line l({.traceability = true});
        l.open();
        l.weigh(120.5);
        l.settle();
        l.weigh(99.5);
        l.settle();
        l.weigh(80);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 2);

        // "No" changes nothing and weighing goes on.
        l.boxes->answers = {false};
        l.station->btnEstornar->click();
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 2);
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionParar);
        QVERIFY(!l.station->pausa_leitura);
        QCOMPARE(l.cancellations().size(), size_t(0));

        // A lone side: the row goes, the side is back at the head; weighing stops.
        l.boxes->answers = {true};
        l.station->btnEstornar->click();
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
        QVERIFY(l.weighingOf(l.a2)[5].isNull());
        QCOMPARE(l.station->Q_ProxRegistroAbate.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).asLargeInt(), l.a2);
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionIniciar);
        QTRY_COMPARE(l.cancellations().size(), size_t(1));

        // Then one of two sides: weight 0, class from the side that stays.
        l.boxes->answers = {true};
        l.station->btnEstornar->click();
        const auto w = l.weighingOf(l.a1);
        QCOMPARE(w[0].toDouble(), 120.5);
        QCOMPARE(w[1].toDouble(), 0.0);
        QCOMPARE(w[2].toLongLong(), l.leve);
        QVERIFY(w[6].isNull());
        QTRY_COMPARE(l.cancellations().size(), size_t(2));
        QVERIFY2(l.cancellations()[1].body.find("\"in_nr_banda\":2") != std::string::npos,
                 l.cancellations()[1].body.c_str());
    }

    // While the operator confirms the reversal of a lone side, another station weighs the
    // animal's other side: this station's side is undone and the other one stays whole.
    void reversalWhileAnotherStationWeighsTheOtherSide()
    {
        Line l({.traceability = true});
        l.open();
        l.weigh(120.5);
        l.settle();
        l.boxes->onQuestion = [&](const QString &) {
            testlib::SideRecorder other(kDay);
            other.readHead();
            QCOMPARE(other.weigh(99.5, QStringLiteral("ESTACAO02")), weighing::Outcome::Recorded);
        };
        l.boxes->answers = {true};
        l.station->btnEstornar->click();
        l.boxes->onQuestion = {};

        const auto w = l.weighingOf(l.a1);
        QCOMPARE(w[0].toDouble(), 0.0);
        QCOMPARE(w[1].toDouble(), 99.5);
        QVERIFY(w[5].isNull());
        QVERIFY(!w[6].isNull());
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_ESTACAO")), 1);
        QTRY_COMPARE(l.cancellations().size(), size_t(1));
        QVERIFY2(l.cancellations()[0].body.find("\"in_nr_banda\":1") != std::string::npos,
                 l.cancellations()[0].body.c_str());
    }

    // Another station weighs after this one: the reversal undoes this station's own last side,
    // never the other station's newer one.
    void reversalUndoesThisStationsOwnSide()
    {
        Line l({.traceability = true});
        l.open();
        l.weigh(120.5);
        l.settle();
        testlib::SideRecorder other(kDay);
        other.readHead();
        QCOMPARE(other.weigh(99.5, QStringLiteral("ESTACAO02")), weighing::Outcome::Recorded);
        l.boxes->answers = {true};
        l.station->btnEstornar->click();
        const auto w = l.weighingOf(l.a1);
        QCOMPARE(w[0].toDouble(), 0.0);
        QCOMPARE(w[1].toDouble(), 99.5);
        QVERIFY(!w[6].isNull());
        // Nothing of this station's is left to reverse: the message, nothing changes.
        l.boxes->answers = {true};
        l.station->btnEstornar->click();
        QVERIFY(l.boxes->texts().contains(QStringLiteral(
            "Atenção! Não foi possível localizar pesagens realizadas por esta Estação de Trabalho ou não foi "
            "realizada nenhuma pesagem.")));
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 99.5);
    }

    // The reversal removes the stock account entry that no weighing row refers to any more,
    // in the same transaction as the undo.
    void reversalRemovesTheStockEntry_data()
    {
        QTest::addColumn<bool>("duasBandas");
        QTest::addColumn<bool>("outraBandaUsa");
        QTest::addColumn<int>("restam");
        QTest::newRow("lone side") << false << false << 0;
        QTest::newRow("one of two sides") << true << false << 0;
        QTest::newRow("entry of both sides") << true << true << 1;
    }
    void reversalRemovesTheStockEntry()
    {
        QFETCH(bool, duasBandas);
        QFETCH(bool, outraBandaUsa);
        QFETCH(int, restam);
        Line l;
        l.open();
        l.weigh(120.5);
        if (duasBandas) {
            l.settle();
            l.weigh(99.5);
        }
        const QVariant id = l.weighingOf(l.a1)[7];
        auto &c = l.f.connection();
        c.executeRaw(QStringLiteral("INSERT INTO \"KORVO_VEN.CONTA_CORRENTE_PRODUTO\" "
                                    "(SEQUENCIAL_CONTA_CORRENTE, ID_CARCACA_PESAGEM, CODIGO_EMPRESA) VALUES (77, ?1, 1)"),
                     {id});
        c.executeRaw(QStringLiteral("UPDATE \"KORVO_PEC.CARCACA_PESAGEM\" SET %1 = 77 WHERE ID_CARCACA_PESAGEM = ?1")
                         .arg(duasBandas ? QStringLiteral("SEQUENCIAL_CONTA_CORRENTE2") : QStringLiteral("SEQUENCIAL_CONTA_CORRENTE1")),
                     {id});
        if (outraBandaUsa)
            c.executeRaw(QStringLiteral("UPDATE \"KORVO_PEC.CARCACA_PESAGEM\" SET SEQUENCIAL_CONTA_CORRENTE1 = 77 "
                                        "WHERE ID_CARCACA_PESAGEM = ?1"),
                         {id});
        l.boxes->answers = {true};
        l.station->btnEstornar->click();
        QCOMPARE(l.rows(QStringLiteral("KORVO_VEN.CONTA_CORRENTE_PRODUTO")), restam);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_ESTACAO")), duasBandas ? 1 : 0);
    }

    // The side the station shows is taken by another station before this one's side hangs
    // still: nothing is recorded for the side on the hook (never under the next animal), the
    // station says so and stops; started again, the same side is not taken until the hook has
    // been empty, and the next side goes to the next animal.
    void anotherStationTakesTheShownHead()
    {
        Line l;
        l.open();
        l.weigh(120.5);
        l.settle();
        testlib::SideRecorder other(kDay);
        other.readHead(); // a1 side B, as the station shows it
        QCOMPARE(other.weigh(140.0, QStringLiteral("ESTACAO02")), weighing::Outcome::Recorded);

        l.weigh(99.5);
        QCOMPARE(l.boxes->texts().size(), 1);
        QVERIFY2(l.boxes->texts()[0].contains(weighing::kLadoJaPesado), qPrintable(l.boxes->texts()[0]));
        QVERIFY(l.weighingOf(l.a2)[5].isNull());
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionIniciar);

        l.station->btnIniciarPesagem->click();
        l.send(QList<QByteArray>(8, frame(99.5))); // still hanging
        QVERIFY(l.weighingOf(l.a2)[5].isNull());
        l.settle();
        l.weigh(130.0);
        QCOMPARE(l.weighingOf(l.a2)[0].toDouble(), 130.0);
        const auto a1 = l.weighingOf(l.a1);
        QCOMPARE(a1[0].toDouble(), 120.5);
        QCOMPARE(a1[1].toDouble(), 140.0);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_ESTACAO"), QStringLiteral("ESTACAO = 'ESTACAO01'")), 2);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_ESTACAO"), QStringLiteral("ESTACAO = 'ESTACAO02'")), 1);
        QCOMPARE(l.boxes->texts().size(), 1);
    }

    // No class for what would remain: nothing changes and the service hears nothing.
    void reversalWithoutClassChangesNothing()
    {
        Line l({.traceability = true});
        l.open();
        l.weigh(120.5);
        l.settle();
        l.weigh(99.5);
        l.f.connection().executeRaw(
            QStringLiteral("UPDATE \"KORVO_PEC.CLASSIFICACAO_PESAGEM\" SET ATIVO = 0 WHERE ID_CLASSIFICACAO_PESAGEM = ?1"),
            {l.leve});
        l.boxes->answers = {true};
        l.station->btnEstornar->click();
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 99.5);
        QVERIFY(l.boxes->texts().contains(QStringLiteral("Atenção! Não foi Localizado a Classificação de Pesagem!")));
        QCOMPARE(l.cancellations().size(), size_t(0));
    }

    // A database failure while recording, also of the report's insert into the outbox: the
    // failure box, weighing stopped, nothing written, nothing reported.
    void failedRecordingIsNotReported_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("marking the animal") << "BEFORE UPDATE ON \"KORVO_PEC.REGISTRO_ABATE\"";
        QTest::newRow("queuing the report") << "BEFORE INSERT ON \"KORVO_MAT.INTEGRACAO_FILA_ECOTRACE\"";
    }
    void failedRecordingIsNotReported()
    {
        QFETCH(QString, trigger);
        Line l({.traceability = true});
        l.open();
        l.f.connection().executeScript(QStringLiteral("CREATE TRIGGER falha %1 "
                                                      "BEGIN SELECT RAISE(ABORT, 'falha injetada'); END")
                                           .arg(trigger));
        l.weigh(120.5);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 0);
        QVERIFY(l.weighingOf(l.a1)[5].isNull());
        QCOMPARE(l.rows(QStringLiteral("KORVO_MAT.INTEGRACAO_FILA_ECOTRACE")), 0); // nothing queued
        QTest::qWait(300);
        QCOMPARE(l.updates().size(), size_t(0));
        QCOMPARE(l.boxes->log.size(), 1);
        QVERIFY(l.boxes->log[0].text.startsWith(QStringLiteral("Atenção! Problemas ao registrar peso desta carcaça!\r")));
        QVERIFY(l.boxes->log[0].text.contains(QStringLiteral("falha injetada")));
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionIniciar);
    }

    // The link check fails (the animal no longer points to the row on this day): nothing stays
    // written, and weighing stops, so the next carcass is not recorded under the side left at
    // the head of the queue.
    void failedLinkCheckStopsWeighing()
    {
        Line l({.traceability = true});
        l.open();
        l.f.connection().executeScript(QStringLiteral(
            "CREATE TRIGGER desvia AFTER UPDATE OF ID_CARCACA_PESAGEM ON \"KORVO_PEC.REGISTRO_ABATE\" "
            "BEGIN UPDATE \"KORVO_PEC.REGISTRO_ABATE\" SET DATA_ABATE = '2000-01-01 00:00:00' "
            "WHERE ID_REGISTRO_ABATE = NEW.ID_REGISTRO_ABATE; END"));
        l.weigh(120.5);
        QCOMPARE(l.boxes->texts(),
                 QStringList{QStringLiteral("Atenção! Problemas ao relacionar o peso com a sequencia do abate!")});
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 0);
        QCOMPARE(l.rows(QStringLiteral("KORVO_MAT.INTEGRACAO_FILA_ECOTRACE")), 0);
        QVERIFY(l.weighingOf(l.a1)[5].isNull());
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionIniciar);
        l.settle();
        l.weigh(99.5); // the next carcass: not recorded under the first animal
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 0);
    }

    // With the service refusing connections the sides are recorded at the line's pace, the
    // sender logs its attempts, the screen shows what waits, and once the service is back every
    // report reaches it once, in order.
    void traceabilityDownDoesNotStopTheLine()
    {
        Line l({.traceability = true});
        l.open();
        l.sim->setDown(true);
        l.weigh(120.5);
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
        l.settle();
        l.weigh(99.5);
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 99.5);
        QCOMPARE(l.rows(QStringLiteral("KORVO_MAT.INTEGRACAO_FILA_ECOTRACE")), 2);
        QTRY_VERIFY(l.rows(QStringLiteral("KORVO_MAT.INTEGRACAO_LOG_ECOTRACE")) >= 3);
        QTRY_VERIFY(l.station->lblFilaRastreabilidade->text().contains(QStringLiteral("2 pendente(s)")));
        QVERIFY(l.boxes->texts().isEmpty());
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionParar);

        l.sim->setDown(false);
        QTRY_COMPARE_WITH_TIMEOUT(l.updates().size(), size_t(2), 10000);
        QVERIFY(l.updates()[0].body.find("\"in_nr_banda\":1,") != std::string::npos);
        QVERIFY(l.updates()[1].body.find("\"in_nr_banda\":2,") != std::string::npos);
        QTRY_COMPARE(l.rows(QStringLiteral("KORVO_MAT.INTEGRACAO_FILA_ECOTRACE"), QStringLiteral("SITUACAO = 'PENDENTE'")), 0);
        QTRY_COMPARE(l.station->lblFilaRastreabilidade->text(), QStringLiteral("Rastreabilidade em dia"));
    }

    // Reports set aside unsettled are told apart from the pending ones, in red, until plant IT
    // sends them again.
    void setAsideReportsShowInRed()
    {
        Line l({.traceability = true});
        l.f.addOutboxEntry({.situacao = QStringLiteral("SEPARADO")});
        l.open();
        QTRY_COMPARE(l.station->lblFilaRastreabilidade->text(),
                     QStringLiteral("Rastreabilidade em dia - 1 separado(s) sem confirmação"));
        QCOMPARE(l.station->lblFilaRastreabilidade->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    // Frames that reach the station while it confirms a side or records it are not handled
    // inside that step: a stable frame of the side still hanging would make it a 0 kg side, an
    // empty hook would re-arm the station under the side. Bytes the scale sent meanwhile wait.
    void framesDuringTheStepsAreNotHandledInside_data()
    {
        QTest::addColumn<int>("tempoEspera");
        QTest::newRow("no wait") << 0;
        QTest::newRow("wait of 15 ms") << 15;
    }
    void framesDuringTheStepsAreNotHandledInside()
    {
        QFETCH(int, tempoEspera);
        Line l({.tempoEspera = tempoEspera});
        l.open();
        struct Injector {
            Line *l = nullptr;
            double hanging = 0;
            int injected = 0;
        } in{&l};
        // Every statement the station runs while a step is under way lets frames arrive.
        sqlite3_trace_v2(
            static_cast<sqlite3 *>(l.f.handle()), SQLITE_TRACE_STMT,
            [](unsigned, void *ctx, void *, void *) -> int {
                auto *i = static_cast<Injector *>(ctx);
                TF_PesagemAbateNovo *st = i->l->station.get();
                // Confirming (disarmed with a weight to record) or recording.
                const bool inStep = st && st->pesagemEmAndamento()
                                    && (st->pausa_leitura || (!st->Nova_Pesagem && st->Peso_Gravar > 0));
                if (!inStep || i->injected > 200)
                    return 0;
                ++i->injected;
                // An empty hook only where it cannot be true of the scale any more: a stale frame.
                QList<double> frames{i->hanging};
                if (st->pausa_leitura)
                    frames << 0.0 << i->hanging;
                for (double kg : frames) {
                    st->ComPortRxChar(QString::fromLatin1(frame(kg).mid(1)));
                    st->ssClientBalancaRead(QString::fromLatin1(frame(kg).mid(1)));
                }
                i->l->pty.write(frame(i->hanging));
                // Nor does the operator get in: the buttons do nothing until the step ends.
                if (st->pausa_leitura) {
                    st->btnEstornar->click();
                    st->btnIniciarPesagem->click();
                }
                return 0;
            },
            &in);
        in.hanging = 120.5;
        l.weigh(120.5);
        QTRY_COMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
        l.send(QList<QByteArray>(8, frame(120.5))); // still hanging: nothing more
        l.settle();
        in.hanging = 99.5;
        l.weigh(99.5);
        QTRY_COMPARE(l.weighingOf(l.a1)[1].toDouble(), 99.5);
        l.send(QList<QByteArray>(8, frame(99.5)));
        sqlite3_trace_v2(static_cast<sqlite3 *>(l.f.handle()), 0, nullptr, nullptr);

        QVERIFY(in.injected > 0);
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionParar);
        QVERIFY(l.station->btnEstornar->isEnabled());
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA")), 2);
        QVERIFY(l.weighingOf(l.a2)[5].isNull()); // the next animal untouched
        QCOMPARE(l.station->property("captureDepthPeak").toInt(), 1);
        QVERIFY(l.boxes->texts().isEmpty());
    }

    // A scale that floods: ten thousand frames in one read give one reading, the newest.
    void burstOfFramesInOneRead()
    {
        Line l({.link = ScaleSetup::Link::Tcp});
        l.open();
        auto burst = [&](double kg) {
            QByteArray b;
            b.reserve(10000 * 15);
            for (int i = 0; i < 10000; ++i)
                b += frame(kg);
            l.scaleClients.last()->write(b);
            l.scaleClients.last()->flush();
            QTest::qWait(300);
        };
        l.send({frame(0)});
        burst(120.5);
        QTRY_COMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
        burst(120.5); // the same side, still hanging
        l.send({frame(0)});
        burst(99.5);
        QTRY_COMPARE(l.weighingOf(l.a1)[1].toDouble(), 99.5);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
        QVERIFY(l.weighingOf(l.a2)[5].isNull());
        QCOMPARE(l.station->property("captureDepthPeak").toInt(), 1);
        QVERIFY(l.boxes->texts().isEmpty());
        // The window is alive and "Parar Pesagem" works.
        l.station->btnIniciarPesagem->click();
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionIniciar);
    }

    // Stability by repetition, a side swinging 120.5/125 kg and the scale read two frames at a
    // time: the newest of each read is always 125, but the frames in between count too, so the
    // swing is never stable. Hanging still, the side is confirmed on its fourth equal frame, not
    // before: the station takes each frame's reading from the receiver and never reads it twice.
    void swingingSideReadTwoFramesAtATime()
    {
        Line l({.link = ScaleSetup::Link::Tcp});
        l.setUp(QStringLiteral("UTILIZA_ESTABILIZACAO_BALANCA"), 0);
        l.open();
        l.send({frame(0)});
        QVERIFY(l.station->Nova_Pesagem);
        l.send(QList<QByteArray>(12, frame(120.5) + frame(125)));
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 0.0);
        QCOMPARE(l.station->lblPesoLiquido->palette().color(QPalette::WindowText), QColor(Qt::red));
        l.send({frame(120.5), frame(120.5), frame(120.5)});
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 0.0);
        l.send({frame(120.5)});
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
        QVERIFY(l.boxes->texts().isEmpty());
    }

    // A TCP scale streams also while weighing is stopped: what it sends is read and thrown away
    // (the memory stays flat), and after "Iniciar Pesagem" only what it sends from then on counts.
    void stoppedStationReadsNothingOfAStreamingScale()
    {
        Line l({.link = ScaleSetup::Link::Tcp});
        l.open();
        l.station->btnIniciarPesagem->click(); // stopped
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionIniciar);
        l.station->stringbalancaLog.clear();

        double kg = 111.1;
        QTimer stream;
        QObject::connect(&stream, &QTimer::timeout, [&] {
            QByteArray b;
            for (int i = 0; i < 8; ++i) // more than a real scale: unread, this would grow ~7 MB a minute
                b += frame(kg);
            l.scaleClients.last()->write(b);
        });
        stream.start(1);
        auto residentKb = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            statm.open(QIODevice::ReadOnly);
            return statm.readAll().split(' ').value(1).toLongLong() * 4;
        };
        QTest::qWait(2000);
        const qint64 before = residentKb();
        QTest::qWait(60000);
        const qint64 grown = residentKb() - before;
        QVERIFY2(grown < 5 * 1024, qPrintable(QStringLiteral("%1 kB").arg(grown)));
        QVERIFY(l.station->stringbalancaLog.isEmpty());

        kg = 22.2;
        l.station->btnIniciarPesagem->click();
        QTRY_VERIFY(!l.station->stringbalancaLog.isEmpty());
        stream.stop();
        for (const QString &f : l.station->stringbalancaLog)
            QCOMPARE(f, QString::fromLatin1(frame(22.2).mid(1, 12)));
    }

    // While the capture error box is open, frames that reach the station are dropped: one box,
    // not one nested box per frame.
    void oneCaptureErrorBoxAtATime()
    {
        Line l;
        l.open();
        // Rounding runs on the database: without DUAL every positive reading fails.
        l.f.connection().executeRaw(QStringLiteral("DROP VIEW temp.DUAL"), {});
        struct FramesWhileOpen : core::RecordingDialogs {
            TF_PesagemAbateNovo *station = nullptr;
            int depth = 0, deepest = 0;
            void error(const QString &text) override
            {
                RecordingDialogs::error(text);
                deepest = std::max(deepest, ++depth);
                if (depth < 5) { // without the rule this would recurse without bound
                    for (double kg : {50.0, 60.0, 70.0}) {
                        station->ComPortRxChar(QString::fromLatin1(frame(kg).mid(1)));
                        station->ssClientBalancaRead(QString::fromLatin1(frame(kg).mid(1)));
                    }
                }
                --depth;
            }
        };
        auto boxes = std::make_unique<FramesWhileOpen>();
        boxes->station = l.station.get();
        FramesWhileOpen *seen = boxes.get();
        auto previous = core::setDialogs(std::move(boxes));
        l.send({frame(40)});
        QCOMPARE(seen->deepest, 1);
        QCOMPARE(seen->log.size(), 1);
        QVERIFY(seen->log[0].text.startsWith(QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:")));
        // Once it is closed, the next frame is taken again.
        l.send({frame(45)});
        QCOMPARE(seen->log.size(), 2);
        auto mine = core::setDialogs(std::move(previous));
    }

    // ---- Link health and reconnection ------------------------------------------------------

    // The cable pulled and plugged in again: the device comes back at the same path and is
    // reopened without the operator, said on the message line (not in the stored scale log), and the
    // reopened link starts like a fresh start (the first five frames dropped).
    void serialCablePulledAndReplugged()
    {
        Line l({.viaLink = true});
        l.open();
        l.weigh(120.5, 1);
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
        l.settle();

        l.pty.closeMaster();
        QTRY_COMPARE(l.linkState(), scale::LinkWatch::State::Disconnected);
        QCOMPARE(l.station->lblMensagem->text(),
                 QStringLiteral("Comunicação com a balança perdida!"));
        QTRY_VERIFY(l.station->lblEstadoBalanca->text().startsWith(QStringLiteral("Balança desconectada")));
        QVERIFY(!l.station->captura.leituraAtual);
        l.screenshot(QStringLiteral("balanca-desconectada"));
        QTest::qWait(700); // the first try at 0.5 s finds nothing
        QVERIFY(!l.station->ComPort->isOpen());

        l.replug();
        QTRY_COMPARE_WITH_TIMEOUT(l.linkState(), scale::LinkWatch::State::Connected, 3000);
        QVERIFY(l.station->ComPort->isOpen());
        QCOMPARE(l.station->lblMensagem->text(), QStringLiteral("Comunicação com a balança restabelecida."));
        QCOMPARE(l.station->vIgnorarInteracoesBufferBalanca, 0);
        QCOMPARE(l.station->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionParar);
        // What the scale sends first after the reopening is dropped, however stable.
        l.send(QList<QByteArray>(5, frame(120.5)));
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 0.0);
        l.weigh(99.5);
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 99.5);
        QVERIFY(l.station->lblEstadoBalanca->text().startsWith(QStringLiteral("Balança conectada")));
        l.screenshot(QStringLiteral("balanca-conectada"));
        // The stored log holds the scale's frames only, not the link's events.
        const QString log = l.logText();
        QVERIFY2(log.contains(QStringLiteral("E000995")) && !log.contains(QStringLiteral("***")), qPrintable(log));
        QVERIFY(l.boxes->texts().isEmpty());
    }

    // The scale's server goes away and comes back: refused tries back off, the link is reopened
    // once it listens again, and weighing goes on.
    void tcpServerRestarted()
    {
        Line l({.link = ScaleSetup::Link::Tcp});
        l.open();
        l.weigh(120.5);
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
        const quint16 port = l.scaleServer.serverPort();
        l.scaleServer.close();
        for (QTcpSocket *c : l.scaleClients)
            c->close();
        QTRY_COMPARE(l.linkState(), scale::LinkWatch::State::Disconnected);
        // Two refused tries (0.5 s, then 1 s later): the next one waits 2 s.
        QTRY_COMPARE_WITH_TIMEOUT(l.station->estadoBalanca->nextRetry(), std::chrono::milliseconds(4000), 3000);
        QVERIFY(l.boxes->texts().isEmpty()); // no box per try
        const auto before = l.scaleClients.size();
        QVERIFY(l.scaleServer.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(l.scaleClients.size() > before, 5000);
        QTRY_COMPARE(l.linkState(), scale::LinkWatch::State::Connected);
        l.weigh(99.5);
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 99.5);
        QCOMPARE(l.rows(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
    }

    // No frame for the set-up's time: the weight greys, the state line says how long, and a
    // reading handled then neither arms nor confirms.
    void staleReadingIsGreyedAndRefused()
    {
        Line l;
        l.setUp(QStringLiteral("TEMPO_SEM_LEITURA"), 1);
        l.open();
        l.send({frame(0)});
        QVERIFY(l.station->Nova_Pesagem);
        QTRY_COMPARE_WITH_TIMEOUT(l.linkState(), scale::LinkWatch::State::Stale, 2000);
        QTRY_VERIFY(l.station->lblEstadoBalanca->text().startsWith(QStringLiteral("Balança sem leitura há 1.")));
        QCOMPARE(l.station->lblPesoLiquido->palette().color(QPalette::WindowText), QColor(Qt::darkGray));
        l.screenshot(QStringLiteral("balanca-sem-leitura"));
        // A frame handled now (it waited, say) may be older than what hangs on the hook.
        l.station->ProcessaLeitura(QString::fromLatin1(frame(120.5).mid(1, 12)));
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 0.0);
        QVERIFY(l.station->Nova_Pesagem);
        // Frames again: current readings arm and confirm as ever.
        l.weigh(120.5);
        QCOMPARE(l.linkState(), scale::LinkWatch::State::Connected);
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
    }

    // A Toledo-style indicator in net mode whose checksum byte is STX: framed by the layout, a
    // steady 189.5 kg is recorded as 189.5 kg, never as 18.9; negative and overload readings.
    void toledoIndicatorOnTheLine()
    {
        Line l;
        l.setUp(QStringLiteral("PROTOCOLO_CAPTURA_PESO"), scale::kProtocoloToledoChecksum,
                QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA_ITEM"));
        l.open();
        auto toledo = [](double kg, bool moving = false) {
            return scale::toledo::encode(
                {.peso = kg, .tara = 7.5, .increment = 3, .liquido = true, .movimento = moving, .checksum = true});
        };
        l.send({toledo(-2.4)});
        QCOMPARE(l.station->lblPesoLiquido->text(), QStringLiteral("-0002.4"));
        QVERIFY(l.station->Nova_Pesagem);
        l.send({toledo(189.5, true)});
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 0.0); // moving: not yet
        const QByteArray steady = toledo(189.5);
        QCOMPARE(steady.back(), char(0x02));
        l.send({steady.mid(9), steady + steady.left(5), steady.mid(5) + steady});
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 189.5);
        l.settle(); // generic frames: the dialect reads none of them
        QVERIFY(l.station->vIgnorarInteracoesBufferBalanca < 5);
        l.send(QList<QByteArray>(5, toledo(0)));
        QCOMPARE(l.station->vIgnorarInteracoesBufferBalanca, 5);
        QByteArray overload = scale::toledo::encode({.peso = 0, .foraDeFaixa = true, .checksum = true});
        l.send({overload});
        QCOMPARE(l.station->lblPesoLiquido->text(), QStringLiteral("-OL-"));
        QCOMPARE(l.station->lblMensagem->text(), QStringLiteral("Peso fora da faixa da balança (sobrecarga)!"));
        l.send({toledo(0), toledo(99.5), toledo(99.5)});
        QCOMPARE(l.weighingOf(l.a1)[1].toDouble(), 99.5);
        QVERIFY(l.boxes->texts().isEmpty());
    }

    // The "ST,GS" family over TCP: status stability, not repetition.
    void stGsIndicatorOverTcp()
    {
        Line l({.link = ScaleSetup::Link::Tcp});
        l.setUp(QStringLiteral("PROTOCOLO_CAPTURA_PESO"), scale::kProtocoloStGs,
                QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA_ITEM"));
        l.open();
        l.send({"ST,GS,+0000.00kg\r\n", "US,GS,+0120.50kg\r\n", "US,GS,+0120.50kg\r\n", "US,GS,+0120.50kg\r\n",
                "US,GS,+0120.50kg\r\n"});
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 0.0); // equal, but the indicator says moving
        l.send({"ST,GS,+0120.50kg\r\n"});
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
    }

    // An indicator set to pounds: its number is never taken as kilograms. The reading is refused,
    // the message line says why, and nothing arms or confirms on it.
    void poundsAreRefusedOnTheLine()
    {
        Line l({.link = ScaleSetup::Link::Tcp});
        l.setUp(QStringLiteral("PROTOCOLO_CAPTURA_PESO"), scale::kProtocoloStGs,
                QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA_ITEM"));
        l.open();
        l.send({"ST,GS,+0000.00kg\r\n", "ST,GS,+0265.50lb\r\n", "ST,GS,+0265.50lb\r\n"});
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 0.0);
        QCOMPARE(l.station->lblPesoLiquido->text(), QStringLiteral("------"));
        QVERIFY2(l.station->lblMensagem->text().contains(QStringLiteral("libras (lb)")),
                 qPrintable(l.station->lblMensagem->text()));
        l.send({"ST,GS,+0120.50kg\r\n"});
        QCOMPARE(l.weighingOf(l.a1)[0].toDouble(), 120.5);
        QVERIFY(l.boxes->texts().isEmpty());
    }
};

QTEST_MAIN(tst_EstacaoPesagem)
#include "tst_EstacaoPesagem.moc"
