// The station screen, driven offscreen on a demo plant and on small hand-made plants: the queue,
// the current lot and its header, the minimum weight, the summaries, the panels, run control over
// real links, and the form closing itself in final classification mode.
#include "weighing/U_PesagemAbateNovo.h"

#include "core/Dialogs.h"
#include "core/Erro.h"
#include "core/Guard.h"
#include "db/Database.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "hostdb/DemoPlant.h"
#include "hostdb/Fixture.h"
#include "scale/U_TruTest.h"
#include "testlib/Pty.h"
#include "testlib/StationPlant.h"
#include "testlib/TestSupport.h"
#include "weighing/SerialSetup.h"
#include "weighing/StationGrid.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSerialPort>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace hostdb;

namespace {

// The one slaughter day shared by the fixed clock and by both kinds of plant. The form's slaughter
// date is compared with it, so data dated on another day would not belong to the day the screen
// shows.
const QDate kDia(2026, 3, 17);
// Background colour a grid model returns for its highlighted row; compared exactly, so a change of
// shade on the screen has to be repeated here.
const QColor kVerdeDestaque(0, 255, 0);

// Reads the connection's session, changes the company and writes it back, so the other session
// values stay as they were. The connection has to be open by then.
void fixaEmpresa(db::sqlite::Connection &c)
{
    auto s = db::sqlite::session(c);
    s.company = 1;
    db::sqlite::setSession(c, s);
}

// First column of the first row, for queries that give one value. With no rows the result is an
// invalid QVariant, which toLongLong() turns into 0 and toString() into an empty text.
QVariant um(db::sqlite::Connection &c, const QString &sql, const QVector<QVariant> &binds = {})
{
    const auto r = c.executeRaw(sql, binds);
    return r.rows.isEmpty() ? QVariant() : r.rows[0][0];
}

// The station of a small hand-made plant: one company, one line, cattle with two weight classes.
struct Planta : testlib::StationPlant {
    // Minutes after 06:00 given to the last weighed side. pesado_ raises it before use, so sides
    // are stamped 06:01, 06:02 and so on in call order. QTime takes minutes up to 59, which bounds
    // the weighed sides a single plant can have.
    int minuto = 0;

    // With comParametros false the plant gets no parameter row at all and par is ignored, which is
    // a different case from a row whose flags are zero.
    explicit Planta(bool comParametros = true, const CompanyParameters &par = {}) :
        StationPlant(std::make_unique<Fixture>(),
                     {.day = kDia,
                      .parameters = comParametros ? std::optional<CompanyParameters>(par) : std::nullopt,
                      .heavyFrom = 200})
    {
    }

    // The lot arrives by value and its destination is overwritten here, so an idDestinoAbate set
    // by the caller has no effect.
    Id lote(Lot l)
    {
        l.idDestinoAbate = sif;
        return addLot(l);
    }

    // A classified animal waiting for the scale.
    Id pendente(Id lote, QTime classificado, Id especie = 0)
    {
        // No weighing dates are set, so both sides are still to be weighed: one call adds two rows
        // to the queue, which is why the tests count 2 rows after one call and 6 after three.
        return addClassified(lote, classificado, {.idEspecie = especie, .idTipificacaoCarcaca = tc});
    }

    // An animal with its weighing row; a side without a typing is not weighed.
    Id pesado_(Id lote, double p1, Id tipA, double p2, QVariant tipB, Id classe)
    {
        // A null tipB means a carcass with a single side, and it has to be reflected in several
        // places: carcaca2 is 0 here, and the quality of side B and its weighing time are left
        // unset further down.
        CarcassWeighing w{.idLoteAbate = lote, .idEspecieGado = boi, .carcaca1 = 1, .carcaca2 = tipB.isNull() ? 0 : 2,
                          .peso1 = p1, .peso2 = p2};
        w.idClassificacaoPesagem = classe;
        w.idQualidadeCarcaca = boa;
        w.idTipificacaoGado = tipA;
        w.idTipificacaoGadoB = tipB;
        if (!tipB.isNull())
            w.idQualidadeCarcacaB = boa;
        // The weighing row goes in first because the animal stores its id in idCarcacaPesagem.
        const Id c = f.addCarcassWeighing(w);
        Animal a{.idLoteAbate = lote, .dataAbate = kDia, .idEspecie = boi};
        a.idTipificacao = tipA;
        a.idTipificacaoB = tipB;
        a.idTipificacaoCarcaca = tc;
        a.idQualidade = boa;
        a.dataClassificacao = QDateTime(kDia, QTime(5, 0));
        a.idCarcacaPesagem = c;
        // Side A takes its minute before side B, so within a carcass A is the earlier weighing,
        // and carcasses follow one another in the order of the calls.
        a.dataPesagemBandaA = QDateTime(kDia, QTime(6, ++minuto));
        if (!tipB.isNull())
            a.dataPesagemBandaB = QDateTime(kDia, QTime(6, ++minuto));
        f.addAnimal(a);
        // The id returned is that of the weighing row, not of the animal.
        return c;
    }
};

// The demo plant's day, on "Data_Base".
struct Demo {
    // Members are destroyed in reverse order, so the database object goes before the folder that
    // holds its file. Moving this below base would turn that round.
    testlib::TempFolder pasta;
    DemoPlantSummary resumo;
    std::unique_ptr<db::Database> base;

    Demo()
    {
        const QString arquivo = pasta.file(QStringLiteral("demo.db"));
        // The station name matches the ClientName set in initTestCase apart from letter case; the
        // day is the one the fixed clock reports.
        resumo = createDemoPlant(arquivo, 7, {.stationName = QStringLiteral("ESTACAO01"), .scalePort = 1,
                                              .slaughterDate = kDia});
        // The connection is opened after its parameters name the file, and the company is set last
        // because it belongs to the session of the open connection.
        base = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        base->setParams(db::Database::kFileKey + u'=' + arquivo);
        base->open();
        fixaEmpresa(db::sqlite::Connection::of(base->connection()));
    }
    db::sqlite::Connection &c() { return db::sqlite::Connection::of(base->connection()); }
};

// Call it once the plant is filled, since the form reads the database while it is built and shown.
// Keep the result in a variable declared after the plant, so that the form is destroyed first.
// Events are processed once so that layout and queued work are done before the checks.
std::unique_ptr<TF_PesagemAbateNovo> abreEstacao()
{
    auto form = std::make_unique<TF_PesagemAbateNovo>();
    form->show(); // runs FormShow
    QCoreApplication::processEvents();
    return form;
}

// Read from the palette, not from rendered pixels, so it works offscreen.
QColor fundo(const QWidget *w)
{
    return w->palette().color(QPalette::Window);
}

QColor corTexto(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

// Asks the view's model for the display text, so what is compared is the formatted value the
// operator reads, such as "1,234.5", and not the number in the dataset.
QString celula(QTableView *v, int row, int col)
{
    return v->model()->index(row, col).data(Qt::DisplayRole).toString();
}

// Column 0 stands for the whole row. A row without a background gives an invalid QColor, which is
// how the tests recognise one that is not highlighted.
QColor destaque(QTableView *v, int row)
{
    return v->model()->index(row, 0).data(Qt::BackgroundRole).value<QColor>();
}

} // namespace

// Tests share no plant: each builds its own, opens the form on it and reads the form's public
// widgets and datasets. What they share is the surroundings set by init() and checked by
// cleanup(), so an error that reaches the application's handler fails a test even when its own
// checks pass.
class tst_PesagemAbateNovo : public QObject {
    Q_OBJECT

    QStringList erros_;
    // Records message boxes in a log in place of an operator answering them. It is made anew
    // before each test, so a log size of 1 means one box in that test.
    std::unique_ptr<core::ScopedRecordingDialogs> caixas_;

private slots:
    // Runs once, before a database is opened. The clock is fixed at 07:30 on kDia, later than the
    // classification and weighing times of the hand-made plants. ClientName is in lower case while
    // the form is expected to report ESTACAO01.
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        db::sqlite::setClock([] { return QDateTime(kDia, QTime(7, 30)); });
        qputenv("ClientName", "estacao01");
    }
    void cleanupTestCase() { db::sqlite::setClock({}); }

    void init()
    {
        erros_.clear();
        // Errors are collected here and judged in cleanup(). A QVERIFY inside the handler would
        // merely return from the handler, and the test would carry on.
        core::setErrorHandler([this](const std::exception &e) { erros_ << core::messageOf(e); });
        caixas_ = std::make_unique<core::ScopedRecordingDialogs>();
    }
    // Runs after the test's locals are gone, so errors raised while the form closes are collected
    // too. The dialogs and the handler are put back before the check because QVERIFY2 returns on
    // failure and would skip whatever came after it.
    void cleanup()
    {
        caixas_.reset();
        core::setErrorHandler({});
        QVERIFY2(erros_.isEmpty(), qPrintable(erros_.join(u'\n')));
    }

    void queueHeaderAndGridOnTheDemoPlant()
    {
        Demo d;
        auto form = abreEstacao();
        QCOMPARE(form->vNomeTerminal, QStringLiteral("ESTACAO01"));
        QCOMPARE(form->vDataAbate, kDia);
        auto &fila = form->Q_ProxRegistroAbate;
        QCOMPARE(fila.recordCount(), d.resumo.pendingSides);
        // Keeps the loop below from passing on a queue too short to show an order.
        QVERIFY(fila.recordCount() > 10);

        // Order: classification time, side A before side B; LINHA numbers the rows.
        QHash<qint64, QHash<QString, int>> linhas;
        // Ids of the animals marked CLASSIFICADO_DIF. The set must not be empty, or the check that
        // none of them is queued would prove nothing.
        const QSet<qint64> dif = [&] {
            QSet<qint64> s;
            for (const auto &r : d.c().executeRaw(QStringLiteral("SELECT ID_REGISTRO_ABATE FROM \"KORVO_PEC.REGISTRO_ABATE\" "
                                                                  "WHERE CLASSIFICADO_DIF = 1"), {}).rows)
                s << r[0].toLongLong();
            return s;
        }();
        QVERIFY(!dif.isEmpty());
        QDateTime anterior;
        QString bandaAnterior;
        for (int r = 0; r < fila.recordCount(); ++r) {
            // Record numbers start at 1 while r starts at 0; the same shift gives the value
            // expected in LINHA.
            fila.setRecNo(r + 1);
            const QDateTime quando = fila.fieldByName(QStringLiteral("DATA_CLASSIFICACAO")).asDateTime();
            const QString banda = fila.fieldByName(QStringLiteral("BANDA")).asString();
            QCOMPARE(fila.fieldByName(QStringLiteral("LINHA")).asInteger(), r + 1);
            // The first row passes because anterior is still invalid. After it a later time passes
            // whatever the side, and an equal time needs a side that does not go back: 05:10 A
            // then 05:10 B is accepted, 05:10 B then 05:10 A is not.
            QVERIFY(!anterior.isValid() || quando > anterior || (quando == anterior && banda >= bandaAnterior));
            QCOMPARE(fila.fieldByName(QStringLiteral("HORA_CLASSIFICACAO")).asString(), quando.toString(QStringLiteral("HH:mm:ss")));
            const qint64 id = fila.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).asLargeInt();
            QVERIFY2(!dif.contains(id), "a side sent to the final inspection department is in the queue");
            linhas[id][banda] = r + 1;
            anterior = quando;
            bandaAnterior = banda;
        }
        int pares = 0;
        // Two animals with the same time could satisfy the row-by-row check, so the sides are also
        // compared per animal by their line numbers. Animals with one side queued are passed over,
        // and pares proves that at least one full pair was compared.
        for (const auto &l : std::as_const(linhas))
            if (l.contains(QStringLiteral("A")) && l.contains(QStringLiteral("B"))) {
                QVERIFY(l[QStringLiteral("A")] < l[QStringLiteral("B")]);
                ++pares;
            }
        QVERIFY(pares > 0);

        // The head is highlighted; the current lot and the header follow it.
        fila.first();
        const qint64 lote = fila.fieldByName(QStringLiteral("ID_LOTE_ABATE")).asLargeInt();
        QCOMPARE(destaque(form->grdClassificadas, 0), kVerdeDestaque);
        QVERIFY(!destaque(form->grdClassificadas, 1).isValid());
        QCOMPARE(form->Q_LoteAbate.fieldByName(QStringLiteral("ID_LOTE_ABATE")).asLargeInt(), lote);
        // The expected header figures are counted straight from the tables, independently of the
        // form's own queries.
        const qint64 linhasPesagem = um(d.c(), QStringLiteral("SELECT COUNT(*) FROM \"KORVO_PEC.CARCACA_PESAGEM\" "
                                                              "WHERE ID_LOTE_ABATE = ?1"), {lote}).toLongLong();
        const qint64 cabecas = um(d.c(), QStringLiteral("SELECT SUM(QUANTIDADE) FROM \"KORVO_PEC.LOTE_ABATE_CURRAL\" "
                                                        "WHERE ID_LOTE_ABATE = ?1"), {lote}).toLongLong();
        QVERIFY(linhasPesagem > 0);
        // The carcass at the head of the queue is counted as the one being weighed, hence the
        // extra 1: with 12 weighing rows in a lot of 40 heads the label reads "13 / 40".
        QCOMPARE(form->lblPesagem->text(), QStringLiteral("%1 / %2").arg(linhasPesagem + 1).arg(cabecas));
        QCOMPARE(form->lblLote->text(),
                 um(d.c(), QStringLiteral("SELECT SEQUENCIA FROM \"KORVO_PEC.LOTE_ABATE\" WHERE ID_LOTE_ABATE = ?1"), {lote}).toString());
        QCOMPARE(form->lblDataAbate->text(), QStringLiteral("17/03/2026"));
        QCOMPARE(form->lblPecuarista->text(), fila.fieldByName(QStringLiteral("PECUARISTA")).asString());
        QCOMPARE(form->PesoMinimo, fila.fieldByName(QStringLiteral("PESO_MINIMO")).asFloat());

        // The weighed grid: every weighed side, most recent first, not highlighted while the queue is.
        QCOMPARE(form->Q_GridPrincipal.recordCount(), d.resumo.weighedSides);
        QCOMPARE(form->grdPrincipal->model()->rowCount(), d.resumo.weighedSides);
        QVERIFY(!destaque(form->grdPrincipal, 0).isValid());
        QCOMPARE(form->lblMensagem->text(), QString());
    }

    // The parameter is switched while the form is open, so this also shows that a refresh of the
    // queue picks up the new value without reopening the station.
    void sidesClassifiedOneByOne()
    {
        Demo d;
        auto form = abreEstacao();
        // Sides in queue order. Walking the dataset moves its cursor, so a later read of a given
        // row has to position it first.
        auto bandas = [&] {
            QStringList b;
            auto &fila = form->Q_ProxRegistroAbate;
            for (fila.first(); !fila.eof(); fila.next())
                b << fila.fieldByName(QStringLiteral("BANDA")).asString();
            return b;
        };
        // Side B has to be present before the switch; otherwise its absence afterwards would say
        // nothing.
        QVERIFY(bandas().contains(QStringLiteral("B")));
        d.c().executeRaw(QStringLiteral("UPDATE \"KORVO_PEC.PARAMETROS\" SET UTILIZA_DESCLASSIFICACAO_BANDA = 1"), {});
        form->AtualizaFila();
        QVERIFY(!bandas().contains(QStringLiteral("B")));

        // Side B classified on its own enters with its own typing.
        const qint64 animal = form->Q_ProxRegistroAbate.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).asLargeInt();
        // The lowest typing id is taken simply because it surely exists in the table; marking side
        // B as classified and giving it a typing are done together.
        d.c().executeRaw(QStringLiteral("UPDATE \"KORVO_PEC.REGISTRO_ABATE\" SET CLASSIFICADO_BANDA_B = 1, ID_TIPIFICACAO_B = "
                                        "(SELECT MIN(ID_TIPIFICACAO_GADO) FROM \"KORVO_PEC.TIPIFICACAO_GADO\") "
                                        "WHERE ID_REGISTRO_ABATE = ?1"),
                         {animal});
        form->AtualizaFila();
        QCOMPARE(bandas().count(QStringLiteral("B")), 1);
        // locate() moves the cursor to the side B row, so the comparison that follows reads that
        // row's animal.
        QVERIFY(form->Q_ProxRegistroAbate.locate(QStringLiteral("BANDA"), QStringLiteral("B")));
        QCOMPARE(form->Q_ProxRegistroAbate.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).asLargeInt(), animal);
    }

    void currentLot_data()
    {
        // The three numbers are positions in the array built by currentLot(), not database ids.
        // The rows go down the order of choice: the head's lot if open, then the lot of the
        // weighed grid, then the first open lot.
        QTest::addColumn<int>("loteDaCabeca");   // 0: no queue
        QTest::addColumn<int>("loteDaGrade");    // 0: nothing weighed
        QTest::addColumn<int>("loteEsperado");
        // Lots: 1 and 2 open (in that order), 3 closed.
        QTest::newRow("head in an open lot") << 2 << 1 << 2;
        QTest::newRow("head in a closed lot: the grid's lot") << 3 << 2 << 2;
        QTest::newRow("head in a closed lot, nothing weighed: the first open lot") << 3 << 0 << 1;
        QTest::newRow("empty queue: the grid's lot") << 0 << 2 << 2;
    }
    void currentLot()
    {
        QFETCH(int, loteDaCabeca);
        QFETCH(int, loteDaGrade);
        QFETCH(int, loteEsperado);
        Planta p;
        // Position 0 is a filler so that the table's 1 to 3 index the array directly. A braced
        // list is evaluated from left to right, so the lots are created in the order written. The
        // third has a closing time, which makes it the closed one.
        const Id lotes[] = {0, p.lote({.sequencia = 1, .cabecas = 4}), p.lote({.sequencia = 2, .cabecas = 4}),
                            p.lote({.sequencia = 3, .dataEncerramento = QDateTime(kDia, QTime(5, 0)), .cabecas = 4})};
        if (loteDaCabeca)
            p.pendente(lotes[loteDaCabeca], QTime(6, 0));
        if (loteDaGrade)
            p.pesado_(lotes[loteDaGrade], 120, p.mi, 118, p.mi, p.pesado);
        auto form = abreEstacao();
        form->AtualizaFila(); // as on every later refresh: the weighed grid is open by now
        QCOMPARE(form->Q_LoteAbate.fieldByName(QStringLiteral("ID_LOTE_ABATE")).asLargeInt(), lotes[loteEsperado]);
        if (!loteDaCabeca) {
            // An empty queue is reported in red, yet the current lot and its header are still
            // filled from the weighed grid.
            QCOMPARE(form->lblMensagem->text(), QStringLiteral("Classificação não encontrada!"));
            QCOMPARE(corTexto(form->lblMensagem), QColor(Qt::red));
            // The header follows the grid's lot, without a side about to be weighed.
            QCOMPARE(form->lblPesagem->text(), QStringLiteral("1 / 4"));
        } else {
            // A closed lot does not take its animal off the queue: the head still belongs to lot 3
            // while the current lot is another one.
            QCOMPARE(form->Q_ProxRegistroAbate.fieldByName(QStringLiteral("ID_LOTE_ABATE")).asLargeInt(), lotes[loteDaCabeca]);
        }
    }

    void minimumWeight_data()
    {
        // A QVariant, so that an empty column can be told from a stored 0; both lead to the
        // fallback of 10.
        QTest::addColumn<QVariant>("pesoMinimo");
        QTest::addColumn<bool>("naFila"); // false: the species is only on the weighed grid
        QTest::addColumn<double>("esperado");
        QTest::newRow("queue head's species") << QVariant(42.5) << true << 42.5;
        QTest::newRow("zero gives 10") << QVariant(0) << true << 10.0;
        QTest::newRow("empty gives 10") << QVariant() << true << 10.0;
        QTest::newRow("empty queue: the grid's species") << QVariant(35) << false << 35.0;
        QTest::newRow("empty queue, grid species with 0") << QVariant(0) << false << 10.0;
    }
    void minimumWeight()
    {
        QFETCH(QVariant, pesoMinimo);
        QFETCH(bool, naFila);
        QFETCH(double, esperado);
        Planta p;
        const Id lote = p.lote({.cabecas = 2});
        // There is no WHERE, so whichever species the head or the grid has carries the tested
        // value. It must run before the form opens.
        p.f.connection().executeRaw(QStringLiteral("UPDATE \"KORVO_PEC.ESPECIE_GADO\" SET PESO_MINIMO = ?1"), {pesoMinimo});
        if (naFila)
            p.pendente(lote, QTime(6, 0));
        else
            p.pesado_(lote, 120, p.mi, 118, p.mi, p.pesado);
        auto form = abreEstacao();
        form->AtualizaFila(); // the weighed grid opens after the first refresh
        // The weighed animal has both sides recorded, so it leaves the queue empty and the species
        // can come from the grid alone.
        QCOMPARE(form->Q_ProxRegistroAbate.isEmpty(), !naFila);
        QCOMPARE(form->PesoMinimo, esperado);
    }

    // With no lot, queue or weighing the station still opens: the message appears, the minimum
    // falls back to 10 and the header counter is blank instead of "0 / 0".
    void emptyPlant()
    {
        Planta p;
        auto form = abreEstacao();
        QCOMPARE(form->lblMensagem->text(), QStringLiteral("Classificação não encontrada!"));
        QCOMPARE(form->PesoMinimo, 10.0);
        QCOMPARE(form->lblPesagem->text(), QString());
        QVERIFY(form->isVisible());
    }

    // The station writes "." for decimals whatever the host's number format, and leaves that
    // format (the process-wide default, which the host's own widgets use) as the host set it.
    void hostNumberFormatLeftAlone()
    {
        const QLocale doHost(QLocale::Portuguese, QLocale::Brazil);
        // Puts the default locale back on leaving the test, also when a failed QCOMPARE returns
        // early. The old value is taken before setDefault(); the other way round it would save the
        // Brazilian format.
        struct Restaura {
            QLocale anterior;
            ~Restaura() { QLocale::setDefault(anterior); }
        } restaura{QLocale()};
        QLocale::setDefault(doHost);
        Planta p;
        const Id lote = p.lote({.cabecas = 2});
        p.pesado_(lote, 1234.5, p.mi, 110, p.mi, p.pesado);
        auto form = abreEstacao();
        form->AjustaSeparadores(); // as before every reading
        // A QLocale built without arguments is the process default, so this sees a change made by
        // the form. The next check would read "0,0" if the label followed the host's format.
        QCOMPARE(QLocale(), doHost);
        QCOMPARE(form->lblTara->text(), QStringLiteral("0.0"));
    }

    // A traceability address whose port is not a whole number keeps the station from opening,
    // with a message in the operator's language.
    void traceabilityPortNotANumber_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("porta");
        // No port in the address gives an empty text, which is not a number either and shows up in
        // the message as empty quotes.
        QTest::newRow("no port") << "http://rastreio.example/api" << "";
        // Whatever follows the host's colon is taken whole, path included, so "8080/api" is
        // refused although it begins with digits.
        QTest::newRow("path after the port") << "http://rastreio.example:8080/api" << "8080/api";
    }
    void traceabilityPortNotANumber()
    {
        QFETCH(QString, url);
        QFETCH(QString, porta);
        QTemporaryDir pasta;
        const QString ini = pasta.filePath(QStringLiteral("korvo_pesagem.ini"));
        QFile arquivo(ini);
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.write("[Database]\nRolePassword=papel123\n");
        // Closed before the form is built, so that the contents are on disk when the settings are
        // read.
        arquivo.close();
        arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Remembers the variable on construction and restores it on the way out, also after a
        // failed check. A null value means it was not set, in which case it is removed instead of
        // being left as an empty text.
        struct Configuracao {
            QByteArray anterior = qgetenv("KORVO_SETTINGS");
            ~Configuracao()
            {
                if (anterior.isNull())
                    qunsetenv("KORVO_SETTINGS");
                else
                    qputenv("KORVO_SETTINGS", anterior);
            }
        } configuracao;
        qputenv("KORVO_SETTINGS", ini.toLocal8Bit());
        Planta p;
        p.f.addTraceabilityIntegration({.url = url});
        QString erro;
        // Building the form is enough, as the error comes out of the constructor. If nothing is
        // thrown erro stays empty and the comparison fails.
        try {
            TF_PesagemAbateNovo form;
        } catch (const Erro &e) {
            erro = e.mensagem();
        }
        QCOMPARE(erro, QStringLiteral("A porta do serviço de rastreabilidade (\"%1\") não é um número inteiro válido.")
                           .arg(porta));
    }

    // Two lots of the same day, so that the lot figures can be told from the day's. Sides count as
    // half a head throughout, and the third carcass of lot 501 has one side with no weight, which
    // separates counts from averages.
    void lotAndDaySummaries()
    {
        Planta p;
        const Id lote = p.lote({.numeroLote = 501, .cabecas = 5});
        const Id outro = p.lote({.numeroLote = 502, .sequencia = 2, .cabecas = 3});
        p.pesado_(lote, 120, p.mi, 118, p.mi, p.pesado);
        p.pesado_(lote, 130, p.mi, 90, p.grax, p.pesado);   // side B goes to rendering
        p.pesado_(lote, 0, p.dif, 0, {}, p.leve);           // counted as weighed without weight
        p.pendente(lote, QTime(6, 30));
        p.pesado_(outro, 1234.5, p.mi, 110, p.mi, p.pesado);
        auto form = abreEstacao();

        QCOMPARE(form->lblResumo->text(), QStringLiteral("Resumo do Lote 501 - João Batista Pereira"));
        // Lot 501 has three weighing rows, and the queue's head belongs to it as well: 3 + 1 of 5
        // heads.
        QCOMPARE(form->lblPesagem->text(), QStringLiteral("4 / 5"));
        // Label names are put together from a prefix, the figure and the suffix, as in
        // lblTotaisLote and lblTotaisDia, so one list of figures serves both panels.
        auto textos = [&](const QString &sufixo) {
            QStringList t;
            for (const char *n : {"Totais", "Pesadas", "Graxaria", "Restantes"})
                t << form->findChild<QLabel *>(QStringLiteral("lbl") + QLatin1String(n) + sufixo)->text();
            return t;
        };
        // Totais, Pesadas, Graxaria, Restantes.
        QCOMPARE(textos(QStringLiteral("Lote")),
                 (QStringList{QStringLiteral("5.0"), QStringLiteral("2.0"), QStringLiteral("0.5"), QStringLiteral("2.5")}));
        // The other lot adds 3 heads and one whole carcass: 5 + 3 = 8, 2 + 1 = 3, and 8 - 3 - 0.5
        // = 4.5.
        QCOMPARE(textos(QStringLiteral("Dia")),
                 (QStringList{QStringLiteral("8.0"), QStringLiteral("3.0"), QStringLiteral("0.5"), QStringLiteral("4.5")}));

        auto *tip = form->findChild<QTableView *>(QStringLiteral("grdTipificacao"));
        // One row for each typing used in the lot: mi, grax and dif.
        QCOMPARE(tip->model()->rowCount(), 3);
        QCOMPARE(celula(tip, 1, 0), QStringLiteral("Mercado Interno"));
        // Three sides, 120, 118 and 130 kg, make 1.5 heads. The average read next from the dataset
        // is 368 / 1.5 = 245.3.
        QCOMPARE(celula(tip, 1, 1), QStringLiteral("1.5"));
        QCOMPARE(weighing::displayText(form->Q_Tipificacao, 1, form->Q_Tipificacao.fieldIndex(QStringLiteral("Média"))),
                 QStringLiteral("245.3"));

        auto *sexo = form->findChild<QTableView *>(QStringLiteral("grdSexo"));
        QCOMPARE(sexo->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("KG/CB"));
        QCOMPARE(celula(sexo, 0, 1), QStringLiteral("2.5"));      // heads: 1 + 1 + 0.5
        // 120 + 118 + 130 + 90 kg. Divided by 2.5 heads it gives 183.2 in the next column, and
        // that divided by 15 gives 12.2.
        QCOMPARE(celula(sexo, 0, 2), QStringLiteral("458.0"));
        QCOMPARE(celula(sexo, 0, 3), QStringLiteral("183.2"));
        QCOMPARE(celula(sexo, 0, 4), QStringLiteral("12.2"));     // arroba: kg / 15

        auto *especie = form->findChild<QTableView *>(QStringLiteral("grdEspecie"));
        // The same 458 kg divided by the lot's 3 weighing rows, not by 2.5 heads. The side without
        // weight therefore lowers this average.
        QCOMPARE(celula(especie, 0, 1), QStringLiteral("152.7")); // per weighing row
        QCOMPARE(celula(especie, 1, 0), QStringLiteral("Média Geral"));

        auto *classe = form->findChild<QTableView *>(QStringLiteral("grdClassificacao"));
        QCOMPARE(celula(classe, 1, 0), QStringLiteral("Pesado"));
        // Counts weighing rows, not heads: the first two carcasses were given this class, the
        // third the light one.
        QCOMPARE(celula(classe, 1, 1), QStringLiteral("2"));

        auto *nom = form->findChild<QTableView *>(QStringLiteral("grdNomenclatura"));
        QCOMPARE(celula(nom, 1, 0), QStringLiteral("Total Lote"));
        // The total counts heads again, 1 + 1 + 0.5, and covers the current lot alone.
        QCOMPARE(celula(nom, 1, 1), QStringLiteral("2.5"));

        // The weighed grid formats its weights with thousands.
        auto *grade = form->grdPrincipal;
        // The 1234.5 kg side belongs to the other lot, so the weighed grid is searched row by row
        // instead of relying on its place in the order.
        QStringList pesos;
        for (int r = 0; r < grade->model()->rowCount(); ++r)
            pesos << celula(grade, r, 4);
        QVERIFY2(pesos.contains(QStringLiteral("1,234.5")), qPrintable(pesos.join(u' ')));
    }

    // The table is dropped after the form has opened, so the failure happens inside
    // AtualizaResumos. That nothing reached the error handler is checked by cleanup().
    void summaryErrorsAreSwallowed()
    {
        Planta p;
        const Id lote = p.lote({.numeroLote = 77, .cabecas = 2});
        p.pesado_(lote, 120, p.mi, 0, {}, p.leve);
        p.pendente(lote, QTime(6, 0));
        auto form = abreEstacao();
        p.f.connection().executeRaw(QStringLiteral("DROP TABLE \"KORVO_PEC.NOMENCLATURA_ABATE\""), {});
        // A second single side takes the weighed total from 0.5 to 1.0, so the value checked below
        // can come only from this refresh.
        p.pesado_(lote, 140, p.mi, 0, {}, p.leve);
        // Emptied so that the title found afterwards was written by this call and not left over
        // from the opening.
        form->lblResumo->clear();
        form->AtualizaResumos(lote);
        QCOMPARE(form->lblResumo->text(), QStringLiteral("Resumo do Lote 77 - João Batista Pereira"));
        QCOMPARE(form->Q_TotalLote.fieldByName(QStringLiteral("Pesadas")).asFloat(), 1.0); // refreshed before the failure
        QVERIFY(form->Q_Media.active());
    }

    void summaryPanels_data()
    {
        // False leaves the plant without a parameter row; the screen must then look as it does
        // with every flag at 0.
        QTest::addColumn<bool>("comParametros");
        QTest::addColumn<QString>("flags"); // destino, peso, especie, sexo, classif
        QTest::addColumn<QStringList>("visiveis");
        // Name of the visible panel that takes the spare width; empty when no panel is shown.
        QTest::addColumn<QString>("estica");
        QTest::newRow("all") << true << "11111"
                             << QStringList{"pnlTipificacao", "pnlEspecie", "pnlNomenclatura", "pnlClassificacao", "pnlSexo"}
                             << "pnlSexo";
        QTest::newRow("none") << true << "00000" << QStringList{} << "";
        QTest::newRow("no parameter row") << false << "" << QStringList{} << "";
        // Flags and panels do not share names: the last flag, classif, shows pnlNomenclatura,
        // while the weight flag shows pnlClassificacao.
        QTest::newRow("species and line") << true << "00101" << QStringList{"pnlEspecie", "pnlNomenclatura"}
                                          << "pnlNomenclatura";
        QTest::newRow("weight and destination") << true << "11000" << QStringList{"pnlTipificacao", "pnlClassificacao"}
                                                << "pnlTipificacao";
        QTest::newRow("weight only") << true << "01000" << QStringList{"pnlClassificacao"} << "pnlClassificacao";
    }
    void summaryPanels()
    {
        QFETCH(bool, comParametros);
        QFETCH(QString, flags);
        QFETCH(QStringList, visiveis);
        QFETCH(QString, estica);
        // A position past the end of the text counts as 0, so the row with an empty text needs no
        // case of its own.
        auto flag = [&](int i) { return flags.size() > i && flags[i] == u'1' ? 1 : 0; };
        Planta p(comParametros, {.exibirResumoAbateDestino = flag(0), .exibirResumoAbatePeso = flag(1),
                                 .exibirResumoAbateEspecie = flag(2), .exibirResumoAbateSexo = flag(3),
                                 .exibirResumoAbateClassif = flag(4)});
        auto form = abreEstacao();
        QCoreApplication::processEvents();
        const QList<QFrame *> paineis = {form->pnlTipificacao, form->pnlEspecie, form->pnlNomenclatura,
                                         form->pnlClassificacao, form->pnlSexo};
        int larguras = 0;
        // Hidden panels are left out of the sum of widths. Of the visible ones, the stretched one
        // must be wider than its minimum and the others must sit at their maximum.
        for (QFrame *painel : paineis) {
            QCOMPARE(painel->isVisible(), visiveis.contains(painel->objectName()));
            if (!painel->isVisible())
                continue;
            larguras += painel->width();
            if (painel->objectName() == estica)
                QVERIFY(painel->width() > painel->minimumWidth());
            else
                QCOMPARE(painel->width(), painel->maximumWidth()); // keeps its own width
        }
        QVERIFY(form->pnlResumo->isVisible());
        QVERIFY(form->pnlResumoDia->isVisible());
        // With a stretched panel the visible widths add up exactly to where pnlResumo begins, so
        // no gap remains. With no panel the sum is 0, and pnlResumo still keeps its place towards
        // the right.
        if (!estica.isEmpty())
            QCOMPARE(larguras, form->pnlResumo->x()); // the stretched panel takes what the others leave
        else
            QVERIFY(form->pnlResumo->x() > larguras);
        // QRect::right() is left + width - 1, hence the 1 taken from the form's width.
        QCOMPARE(form->pnlResumoDia->geometry().right(), form->width() - 1);
    }

    void scaleSetupMessages_data()
    {
        QTest::addColumn<bool>("comLinha");
        QTest::addColumn<QString>("rotina");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("generic routine") << true << "G" << "";
        // A routine other than G and a missing row give the same message, as neither describes a
        // usable generic scale.
        QTest::newRow("other routine") << true << "X" << "É Necessário parametrizar a estação de trabalho como balança genérica";
        QTest::newRow("no set-up row") << false << "" << "É Necessário parametrizar a estação de trabalho como balança genérica";
    }
    void scaleSetupMessages()
    {
        QFETCH(bool, comLinha);
        QFETCH(QString, rotina);
        QFETCH(QString, mensagem);
        Planta p;
        // The pending animal keeps the empty-queue message away from lblMensagem, so the label
        // shows the result of the scale set-up alone.
        p.pendente(p.lote({.cabecas = 1}), QTime(6, 0));
        if (comLinha)
            p.f.addScaleSetup({.rotina = rotina});
        auto form = abreEstacao();
        QCOMPARE(form->lblMensagem->text(), mensagem);
        if (!mensagem.isEmpty())
            QCOMPARE(corTexto(form->lblMensagem), QColor(Qt::red));
        QVERIFY(form->isVisible());
        // A refused set-up does not hold back the queue: both sides of the animal are listed.
        QCOMPARE(form->Q_ProxRegistroAbate.recordCount(), 2);
    }

    // The timer's slot is called directly, which avoids waiting 20 seconds for a tick and keeps
    // the moment of the refresh under the test's control.
    void timerRefreshesOnlyWhileWeighing()
    {
        Planta p;
        const Id lote = p.lote({.cabecas = 3});
        p.pendente(lote, QTime(6, 0));
        // No reading is expected in this test, so the name of a port that is not there will do;
        // the run still has to count as started.
        p.f.addScaleSetup({.porta = QStringLiteral("ttyKORVO-ausente")});
        auto form = abreEstacao();
        QVERIFY(form->TimerProximaSequencia->isActive());
        QCOMPARE(form->TimerProximaSequencia->interval(), 20000);
        QCOMPARE(form->Q_ProxRegistroAbate.recordCount(), 2);

        p.pendente(lote, QTime(6, 1));
        form->TimerProximaSequenciaTimer();
        QCOMPARE(form->Q_ProxRegistroAbate.recordCount(), 2); // stopped: nothing refreshed
        // A tick while stopped refreshes nothing but leaves the timer running, so that later ticks
        // work once weighing starts.
        QVERIFY(form->TimerProximaSequencia->isActive());

        form->btnIniciarPesagem->click();
        QVERIFY(form->pesagemEmAndamento());
        p.pendente(lote, QTime(6, 2));
        form->vConfirmouPesagem = true; // a side was just recorded: the weighed grid highlights
        QVERIFY(!destaque(form->grdClassificadas, 0).isValid());
        form->TimerProximaSequenciaTimer();
        // Three animals with two sides each, including the one added while stopped. The tick also
        // clears vConfirmouPesagem, which hands the highlight back from the weighed grid to the
        // queue.
        QCOMPARE(form->Q_ProxRegistroAbate.recordCount(), 6);
        QVERIFY(!form->vConfirmouPesagem);
        QCOMPARE(destaque(form->grdClassificadas, 0), kVerdeDestaque);
        QVERIFY(form->TimerProximaSequencia->isActive());
    }

    void startStop_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("serial") << "serial";
        QTest::newRow("tru-test") << "tru-test";
        QTest::newRow("tcp") << "tcp";
    }
    // The far end of each link is real: a pseudo-terminal for the two serial cases and a local
    // server for TCP. Both are declared before the form, so they outlive it.
    void startStop()
    {
        QFETCH(QString, link);
        Planta p;
        p.pendente(p.lote({.cabecas = 1}), QTime(6, 0));
        Pty pty;
        QTcpServer servidor;
        if (link == QLatin1String("tcp")) {
            // Port 0 lets the system choose a free one, and serverPort() then tells the set-up row
            // which it was.
            QVERIFY(servidor.listen(QHostAddress::LocalHost, 0));
            p.f.addScaleSetup({.link = ScaleSetup::Link::Tcp, .ipPorta = servidor.serverPort()});
        } else {
            QVERIFY(!pty.path().isEmpty());
            p.f.addScaleSetup({.porta = pty.path(), .sleep = 40, .protocoloCapturaPeso = link == QLatin1String("tru-test") ? 2 : 0});
        }
        auto form = abreEstacao();
        QVERIFY(form->pausa_leitura);
        QCOMPARE(fundo(form->pnlIniciar), QColor(0, 128, 0));
        // The poller exists before the first start, and for this protocol alone. Stopping drops
        // it, so the second round depends on the start creating a new one.
        QCOMPARE(form->oTruTest != nullptr, link == QLatin1String("tru-test")); // the poller starts with the screen

        // The second round checks that a stop leaves nothing behind that would prevent a new
        // start.
        for (int volta = 0; volta < 2; ++volta) {
            form->btnIniciarPesagem->click();
            QCOMPARE(form->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionParar);
            QVERIFY(form->pesagemEmAndamento());
            QCOMPARE(fundo(form->pnlIniciar), QColor(255, 0, 0));
            QVERIFY(!form->pausa_leitura);
            if (link == QLatin1String("tcp")) {
                // Connecting is asynchronous, so the state is awaited while events run. The server
                // never takes the connection, so it is still pending in the second round, when the
                // socket has stayed connected.
                QTRY_COMPARE(form->ssClientBalanca->state(), QAbstractSocket::ConnectedState);
                QVERIFY(servidor.hasPendingConnections() || servidor.waitForNewConnection(1000));
            } else {
                QVERIFY(form->ComPort->isOpen());
                // QSerialPort reports the name without its folder, which is put back to compare it
                // with the terminal's path.
                QCOMPARE(QStringLiteral("/dev/") + form->ComPort->portName(), pty.path());
            }
            if (link == QLatin1String("tru-test")) {
                // Requests keep going out after a stop and a new start.
                QByteArray recebido;
                // The expression is evaluated again on every attempt, and each read is added to
                // what came before, since a request may arrive in pieces.
                QTRY_VERIFY_WITH_TIMEOUT((recebido += pty.readAvailable()).contains(TTruTest::kPedido), 3000);
            }

            // Set by hand, as if a new weighing were under way, to see the stop clear it.
            form->Nova_Pesagem = true;
            form->btnIniciarPesagem->click();
            QCOMPARE(form->btnIniciarPesagem->text(), TF_PesagemAbateNovo::kCaptionIniciar);
            QVERIFY(!form->pesagemEmAndamento());
            QCOMPARE(fundo(form->pnlIniciar), QColor(0, 128, 0));
            QVERIFY(form->pausa_leitura);
            QVERIFY(!form->Nova_Pesagem);
            QVERIFY(!form->oTruTest);
            QVERIFY(!form->ComPort->isOpen());
            if (link == QLatin1String("tcp")) // the socket stays; its data is left unread
                QCOMPARE(form->ssClientBalanca->state(), QAbstractSocket::ConnectedState);
        }
        // Starting and stopping must not put a message box before the operator; the recorded texts
        // are printed if one did.
        QVERIFY2((*caixas_)->log.isEmpty(), qPrintable((*caixas_)->texts().join(u'\n')));
        form->close();
        // Closing hides the form without destroying it, so the timer has to be stopped by the
        // close itself.
        QVERIFY(!form->TimerProximaSequencia->isActive());
    }

    void serialSettings_data()
    {
        QTest::addColumn<QVariant>("baud");
        QTest::addColumn<QVariant>("dados");
        QTest::addColumn<QVariant>("parada");
        QTest::addColumn<QString>("paridade");
        QTest::addColumn<QString>("fluxo");
        QTest::addColumn<int>("baudEsperado");
        QTest::addColumn<int>("dadosEsperados");
        QTest::addColumn<int>("paradaEsperada");
        QTest::addColumn<int>("paridadeEsperada");
        QTest::addColumn<int>("fluxoEsperado");
        // The port starts at 1200 6N1 with hardware handshake.
        QTest::newRow("even, hardware") << QVariant(19200) << QVariant(7) << QVariant(1) << "Par" << "Hardware" << 19200
                                        << int(QSerialPort::Data7) << int(QSerialPort::OneStop)
                                        << int(QSerialPort::EvenParity) << int(QSerialPort::HardwareControl);
        QTest::newRow("one and a half, odd, xon/xoff") << QVariant(9600) << QVariant(8) << QVariant(1.5) << "Ímpar"
                                                       << "Software" << 9600 << int(QSerialPort::Data8)
                                                       << int(QSerialPort::OneAndHalfStop) << int(QSerialPort::OddParity)
                                                       << int(QSerialPort::SoftwareControl);
        // A stored 0 is not passed over as missing: the port ends with two stop bits although it
        // started with one.
        QTest::newRow("zero stop bits are two, mark") << QVariant(4800) << QVariant(5) << QVariant(0) << "Marca" << "Nenhum"
                                                      << 4800 << int(QSerialPort::Data5) << int(QSerialPort::TwoStop)
                                                      << int(QSerialPort::MarkParity) << int(QSerialPort::NoFlowControl);
        // Texts are matched with their exact letter case. Unrecognised parity becomes space
        // parity, while unrecognised flow control stays at the hardware handshake the port had.
        QTest::newRow("upper-case texts are not recognised")
            << QVariant(9600) << QVariant(8) << QVariant(1) << "NENHUM" << "NENHUM" << 9600 << int(QSerialPort::Data8)
            << int(QSerialPort::OneStop) << int(QSerialPort::SpaceParity) << int(QSerialPort::HardwareControl);
        // 12345 and 9 match no known setting, so 1200 and 6 bits remain. Null stop bits give two,
        // like the 0 above, and an empty flow control leaves the handshake as it was.
        QTest::newRow("unknown rate and data bits keep the port's") << QVariant(12345) << QVariant(9) << QVariant()
                                                                    << "Nenhum" << "" << 1200 << int(QSerialPort::Data6)
                                                                    << int(QSerialPort::TwoStop)
                                                                    << int(QSerialPort::NoParity)
                                                                    << int(QSerialPort::HardwareControl);
    }
    void serialSettings()
    {
        QFETCH(QVariant, baud);
        QFETCH(QVariant, dados);
        QFETCH(QVariant, parada);
        QFETCH(QString, paridade);
        QFETCH(QString, fluxo);
        // An in-memory row with the columns the function reads, so no plant or form is needed. The
        // numbers are Float fields because stop bits may be 1.5.
        db::MemDataset linha;
        linha.addField(QStringLiteral("BITS_SEGUNDOS"), db::FieldKind::Float);
        linha.addField(QStringLiteral("BITS_DADOS"), db::FieldKind::Float);
        linha.addField(QStringLiteral("BITS_PARADA"), db::FieldKind::Float);
        linha.addField(QStringLiteral("PARIDADE"), db::FieldKind::Text);
        linha.addField(QStringLiteral("CONTROLE_FLUXO"), db::FieldKind::Text);
        linha.createDataSet();
        linha.append();
        linha.fieldByName(QStringLiteral("BITS_SEGUNDOS")).setValue(baud);
        linha.fieldByName(QStringLiteral("BITS_DADOS")).setValue(dados);
        linha.fieldByName(QStringLiteral("BITS_PARADA")).setValue(parada);
        linha.fieldByName(QStringLiteral("PARIDADE")).setValue(paridade);
        linha.fieldByName(QStringLiteral("CONTROLE_FLUXO")).setValue(fluxo);
        linha.post();

        // The port is not opened; QSerialPort keeps the settings for later. 1200 and 6 bits differ
        // from Qt's own 9600 and 8, so a setting left alone can be told from one reset to the
        // default.
        QSerialPort porta;
        porta.setBaudRate(1200);
        porta.setDataBits(QSerialPort::Data6);
        porta.setParity(QSerialPort::NoParity);
        porta.setStopBits(QSerialPort::OneStop);
        porta.setFlowControl(QSerialPort::HardwareControl);
        weighing::aplicaConfiguracaoSerial(porta, linha);
        // QTEST fetches the expected value from the named column of the current row, so these
        // columns need no QFETCH.
        QTEST(porta.baudRate(), "baudEsperado");
        QTEST(int(porta.dataBits()), "dadosEsperados");
        QTEST(int(porta.stopBits()), "paradaEsperada");
        QTEST(int(porta.parity()), "paridadeEsperada");
        QTEST(int(porta.flowControl()), "fluxoEsperado");
    }

    void finalClassificationModeClosesTheForm_data()
    {
        QTest::addColumn<bool>("modal");
        QTest::newRow("modal") << true;
        QTest::newRow("not modal") << false;
    }
    void finalClassificationModeClosesTheForm()
    {
        QFETCH(bool, modal);
        Planta p(true, {.modoClassificacaoFinal = 1});
        // Built directly and not through abreEstacao(), because the message has to appear during
        // construction, before the form is shown.
        TF_PesagemAbateNovo form;
        QCOMPARE((*caixas_)->log.size(), 1);
        QCOMPARE((*caixas_)->log[0].kind, QStringLiteral("error"));
        QCOMPARE((*caixas_)->log[0].text,
                 QStringLiteral("Operação não permitida! É necessário informar modo de classificação antes do abate!"));
        QVERIFY(!form.isVisible());
        if (modal) {
            bool seguranca = false;
            // Safety net: exec() would block the whole run if the form did not close itself. After
            // 5 seconds the form is rejected and the flag makes the test fail. Having the form as
            // context cancels the timer if the form goes first.
            QTimer::singleShot(5000, &form, [&] {
                seguranca = true;
                form.reject();
            });
            form.exec();
            QVERIFY2(!seguranca, "the form waited for the operator");
        } else {
            form.show();
            // The form does become visible first and closes once events are processed, so closing
            // is awaited instead of being expected straight after show().
            QVERIFY(form.isVisible());
            QTRY_VERIFY(!form.isVisible());
        }
    }

    void exitButtonPausesAndCloses()
    {
        Planta p;
        auto form = abreEstacao();
        // Puts the form in the reading state by hand, so that the pause found afterwards was set
        // by leaving the screen.
        form->pausa_leitura = false;
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(!form->isVisible());
        QVERIFY(form->pausa_leitura);
    }

    void screenshotOfADemoDay()
    {
        Demo d;
        auto form = abreEstacao();
        form->grdPrincipal->setFocus();
        QCoreApplication::processEvents();
        // The positions and widths below depend on this size: 1089 pixels give three columns of
        // 363.
        QCOMPARE(form->size(), QSize(1089, 532));
        QCOMPARE(form->windowTitle(), QStringLiteral("Pesagem Abate"));

        // Toolbar by tag: start/stop, reversal, separator, exit.
        QVERIFY(form->pnlIniciar->x() < form->btnEstornar->x());
        QVERIFY(form->btnEstornar->x() < form->pnlSeparador->x());
        QVERIFY(form->pnlSeparador->x() < form->B_Sair->x());
        // The ampersand marks the keyboard shortcut letter and is part of the text.
        QCOMPARE(form->btnIniciarPesagem->text(), QStringLiteral("&Iniciar Pesagem"));

        // Three equal columns.
        const auto *esq = form->findChild<QWidget *>(QStringLiteral("pnlClassificadas"));
        const auto *meio = form->findChild<QWidget *>(QStringLiteral("pnlBalanca"));
        const auto *dir = form->findChild<QWidget *>(QStringLiteral("pnlPesadas"));
        QCOMPARE(esq->width(), 363);
        QCOMPARE(meio->width(), 363);
        QCOMPARE(dir->width(), 363);
        QCOMPARE(form->findChild<QWidget *>(QStringLiteral("pnlCabecalho"))->height(), 87);
        QCOMPARE(form->findChild<QWidget *>(QStringLiteral("pnlResumos"))->height(), 116);

        QCOMPARE(form->lblPesoLiquido->text(), QStringLiteral("0.0"));
        QCOMPARE(corTexto(form->lblPesoLiquido), QColor(Qt::yellow));
        QCOMPARE(form->lblPesoLiquido->font().pixelSize(), 113);
        QVERIFY(form->lblPesoLiquido->font().bold());
        // The mask drops the vertical flags, so only the horizontal alignment is compared.
        QCOMPARE(form->lblPesoLiquido->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(form->lblTara->text(), QStringLiteral("0.0"));
        QVERIFY(form->grdClassificadas->model()->rowCount() > 0);
        QVERIFY(form->grdPrincipal->model()->rowCount() > 0);
        QVERIFY(form->lblResumo->text().startsWith(QStringLiteral("Resumo do Lote 1")));

        const QString arquivo = testlib::artefactDir() + QStringLiteral("/pesagem_abate.png");
        // grab() renders the widget itself, so no real display is needed; save() returns false if
        // the image cannot be written, and the test then fails.
        QVERIFY(form->grab().save(arquivo));
    }

};

// Supplies main() with the application object that widgets need. The .moc include follows because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_PesagemAbateNovo)
#include "tst_PesagemAbateNovo.moc"
