// Crash consistency of the station: its process is killed (SIGKILL) right before every statement
// of a recording and of its reversal, and at random moments, then started again on the same
// database until it has done its work. After every kill nothing is half recorded, and in the
// end every report the station queued reached the traceability service exactly once. The
// service runs here, so it is the same one before and after each kill. KORVO_TEST_ENGINE picks
// the engine the plants are made on: a file each, or a database each on the run's server.
#include "weighing/U_PesagemAbateNovo.h"

#include "EcoTraceSim.h"

#include "core/Dialogs.h"
#include "db/Clock.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"
#include "hostdb/Schema.h"
#include "testlib/Engines.h"
#include "traceability/Outbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QPushButton>

#include <cstdio>

using namespace hostdb;

namespace {

const QDate kDay{2026, 3, 17};
constexpr double kSide = 120.5;

// A generic scale frame: STX, stability character, six digits with one decimal, blanks, CR LF.
QByteArray frame(double kg, bool stable = true)
{
    return QByteArrayLiteral("\x02") + (stable ? "E" : "O")
           + QByteArray::number(qRound(kg * 10)).rightJustified(6, '0') + QByteArray(5, ' ') + "\r\n";
}

// The checks are the library's SQL, so the same text runs on either engine.
qint64 scalar(db::Connection &c, const QString &sql)
{
    return c.execute(sql).rows.value(0).value(0).toLongLong();
}

const QString kWeighedSides = QStringLiteral(
    "SELECT COUNT(DATA_PESAGEM_BANDA_A) + COUNT(DATA_PESAGEM_BANDA_B) FROM KORVO_PEC.REGISTRO_ABATE");
const QString kCancellations = QStringLiteral("SELECT COUNT(*) FROM KORVO_MAT.INTEGRACAO_FILA_ECOTRACE "
                                              "WHERE RECURSO = '%1'")
                                   .arg(traceability::outbox::kCancelaPeso);
const QString kPending = QStringLiteral("SELECT COUNT(*) FROM KORVO_MAT.INTEGRACAO_FILA_ECOTRACE "
                                        "WHERE SITUACAO = 'PENDENTE'");

// ---- The station process: weighs a side, reverses it, and waits for the reports to go out;
// started again after a kill, it does what is left. ----

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

int stationRun(const QString &target)
{
    db::sqlite::installOracleDialect();
    hostdb::registerHostRoutines();
    // Each run on a plant five minutes of the day after the last (a second per reading of the
    // clock), so weighings of two runs never share a second.
    static QDateTime clock =
        QDateTime(kDay, QTime(6, 0)).addSecs(qEnvironmentVariableIntValue("KORVO_KILL_RUN") * 300);
    db::setClock([] { return clock = clock.addSecs(1); });

    Fixture f(db::openConnection(target), target);
    QTcpServer scale;
    QList<QTcpSocket *> links;
    if (!scale.listen(QHostAddress::LocalHost))
        return 10;
    QObject::connect(&scale, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = scale.nextPendingConnection())
            links << s;
    });
    f.connection().execute(QStringLiteral("UPDATE KORVO_PCP.PARAMETRO_BALANCA_ITEM SET IP_PORTA = :porta"),
                           dbtest::params({{QStringLiteral("porta"), scale.serverPort()}}));
    auto base = f.attach();
    f.connection().execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(1); END;"));
    core::ScopedRecordingDialogs boxes;

    auto station = std::make_unique<TF_PesagemAbateNovo>();
    station->show();
    station->btnIniciarPesagem->click();
    if (!waitFor([&] { return station->btnIniciarPesagem->text() == TF_PesagemAbateNovo::kCaptionParar; }, 5000)
        || !waitFor([&] { return !links.isEmpty(); }, 5000))
        return 11;
    QTest::qWait(200);
    // The harness times its random kills from here: the station is open and weighing.
    std::printf("ready\n");
    std::fflush(stdout);
    auto send = [&](const QList<QByteArray> &frames) {
        for (const QByteArray &b : frames) {
            if (!links.isEmpty() && links.last()->state() == QAbstractSocket::ConnectedState) {
                links.last()->write(b);
                links.last()->flush();
            }
            QTest::qWait(20);
        }
    };

    if (scalar(f.connection(), kCancellations) == 0) {
        if (scalar(f.connection(), kWeighedSides) == 0) {
            send({frame(0), frame(0), frame(kSide, false), frame(kSide), frame(kSide), frame(kSide)});
            if (!waitFor([&] { return scalar(f.connection(), kWeighedSides) == 1; }, 3000))
                return 12;
        }
        boxes->answers = {true};
        station->btnEstornar->click();
        if (scalar(f.connection(), kCancellations) != 1)
            return 13;
    }
    if (!waitFor([&] { return scalar(f.connection(), kPending) == 0; }, 20000))
        return 14;
    station.reset();
    base.reset();
    std::printf("%lld\n", static_cast<long long>(db::statementsRun()));
    return 0;
}

// ---- The harness ----

// One animal waiting at the station, the service at `url`, on the host database at `target`.
void makePlant(const QString &target, const QString &url)
{
    Fixture f(db::openConnection(target), target);
    f.addCompany();
    f.addCompanyParameters();
    f.addProductionLine();
    const Id boi = f.addSpecies({.descricao = QStringLiteral("Boi"), .pesoMinimo = 30});
    f.addWeightClass({.descricao = QStringLiteral("Leve"), .pesoInicial = 0, .pesoFinal = 189.99, .idEspecieGado = boi});
    f.addWeightClass({.descricao = QStringLiteral("Pesado"), .pesoInicial = 190, .pesoFinal = 9999,
                      .idEspecieGado = boi});
    const Id mi = f.addTyping();
    const Id boa = f.addQuality();
    const Id lot = f.addLot({.sequencia = 3, .data = kDay, .idOrdemCompraGado = 4711, .cabecas = 1});
    f.addAnimal({.idLoteAbate = lot, .dataAbate = kDay, .idEspecie = boi, .idTipificacao = mi, .idQualidade = boa,
                 .dataClassificacao = QDateTime(kDay, QTime(5, 0)), .cracha = QStringLiteral("0001")});
    ScaleSetup s;
    s.link = ScaleSetup::Link::Tcp;
    s.ipPorta = 1; // the station process listens on a port of its own and writes it here
    f.addScaleSetup(s);
    f.addTraceabilityIntegration({.url = url});
}

// What must hold after any kill: a side is marked exactly when its carcass row holds its weight;
// every carcass row belongs to an animal, every scale log row to a carcass (or a reversed one);
// every marked side has its report queued (one more than its cancellations), an unmarked one
// as many as those.
QStringList inconsistencies(db::Connection &c)
{
    QStringList out;
    const auto sides = c.execute(
        QStringLiteral("SELECT r.ID_REGISTRO_ABATE, CASE WHEN r.DATA_PESAGEM_BANDA_A IS NULL THEN 0 ELSE 1 END, "
                       "CASE WHEN r.DATA_PESAGEM_BANDA_B IS NULL THEN 0 ELSE 1 END, "
                       "c.ID_CARCACA_PESAGEM, COALESCE(c.PESO1, 0), COALESCE(c.PESO2, 0) "
                       "FROM KORVO_PEC.REGISTRO_ABATE r LEFT JOIN KORVO_PEC.CARCACA_PESAGEM c "
                       "ON c.ID_CARCACA_PESAGEM = r.ID_CARCACA_PESAGEM"));
    for (const auto &r : sides.rows) {
        for (int banda = 1; banda <= 2; ++banda) {
            const bool marked = r[banda].toInt() == 1;
            const bool weighed = r[3 + banda].toDouble() > 0;
            const QString who = QStringLiteral("animal %1 side %2").arg(r[0].toLongLong()).arg(banda == 1 ? 'A' : 'B');
            if (marked && !weighed)
                out << who + QStringLiteral(" marked without a weight");
            if (!marked && weighed)
                out << who + QStringLiteral(" weighed but not marked (half recorded)");
            const qint64 noted = scalar(c, QStringLiteral("SELECT COUNT(*) FROM KORVO_PEC.CARCACA_PESAGEM_ESTACAO "
                                                          "WHERE ID_REGISTRO_ABATE = %1 AND BANDA = %2")
                                               .arg(r[0].toLongLong())
                                               .arg(banda));
            if (noted != (marked ? 1 : 0))
                out << who + QStringLiteral(": %1 station notes").arg(noted);
            if (r[3].isNull())
                continue;
            const auto queued = c.execute(
                QStringLiteral("SELECT SUM(CASE WHEN RECURSO = :atualiza THEN 1 ELSE 0 END), "
                               "SUM(CASE WHEN RECURSO = :cancela THEN 1 ELSE 0 END) "
                               "FROM KORVO_MAT.INTEGRACAO_FILA_ECOTRACE WHERE ID_CARCACA_PESAGEM = :carcaca AND BANDA = :banda"),
                dbtest::params({{QStringLiteral("carcaca"), r[3]},
                                {QStringLiteral("banda"), banda},
                                {QStringLiteral("atualiza"), traceability::outbox::kAtualizaPeso},
                                {QStringLiteral("cancela"), traceability::outbox::kCancelaPeso}}));
            const qint64 reports = queued.rows.value(0).value(0).toLongLong();
            const qint64 cancellations = queued.rows.value(0).value(1).toLongLong();
            if (reports - cancellations != (marked ? 1 : 0) || cancellations > 1)
                out << who + QStringLiteral(": %1 reports and %2 cancellations queued").arg(reports).arg(cancellations);
        }
    }
    const qint64 orphanCarcasses = scalar(
        c, QStringLiteral("SELECT COUNT(*) FROM KORVO_PEC.CARCACA_PESAGEM c WHERE NOT EXISTS (SELECT 1 FROM "
                          "KORVO_PEC.REGISTRO_ABATE r WHERE r.ID_CARCACA_PESAGEM = c.ID_CARCACA_PESAGEM)"));
    if (orphanCarcasses > 0)
        out << QStringLiteral("%1 carcass rows of no animal").arg(orphanCarcasses);
    // The reversal of a lone side deletes its carcass row and keeps the scale's log of it, as
    // the record of a weighing that was cancelled (and reported so).
    const qint64 orphanLogs = scalar(
        c, QStringLiteral("SELECT COUNT(*) FROM KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA l WHERE NOT EXISTS (SELECT 1 "
                          "FROM KORVO_PEC.CARCACA_PESAGEM c WHERE c.ID_CARCACA_PESAGEM = l.ID_CARCACA_PESAGEM) "
                          "AND NOT EXISTS (SELECT 1 FROM KORVO_MAT.INTEGRACAO_FILA_ECOTRACE q "
                          "WHERE q.ID_CARCACA_PESAGEM = l.ID_CARCACA_PESAGEM AND q.RECURSO = '%1')")
                          .arg(traceability::outbox::kCancelaPeso));
    if (orphanLogs > 0)
        out << QStringLiteral("%1 scale log rows of no carcass").arg(orphanLogs);
    return out;
}

// The work done once the station finished: the side weighed and reversed, and both reports
// applied by the service exactly once, nothing else applied.
QStringList finished(db::Connection &c, const ecotracesim::Simulator &sim)
{
    QStringList out = inconsistencies(c);
    if (const qint64 n = scalar(c, kWeighedSides); n != 0)
        out << QStringLiteral("%1 sides weighed at the end, not 0").arg(n);
    const auto rows =
        c.execute(QStringLiteral("SELECT CHAVE_IDEMPOTENCIA, SITUACAO FROM KORVO_MAT.INTEGRACAO_FILA_ECOTRACE"));
    if (rows.rows.size() != 2)
        out << QStringLiteral("%1 reports queued, not 2").arg(rows.rows.size());
    QSet<QString> keys;
    for (const auto &r : rows.rows) {
        keys.insert(r[0].toString());
        if (r[1].toString() != QLatin1String("ENVIADO"))
            out << QStringLiteral("report %1 %2").arg(r[0].toString(), r[1].toString());
        if (const int n = sim.appliedCount(r[0].toString().toStdString()); n != 1)
            out << QStringLiteral("report %1 applied %2 times").arg(r[0].toString()).arg(n);
    }
    for (const auto &r : sim.requests())
        if (r.applied && !keys.contains(QString::fromStdString(r.idempotencyKey)))
            out << QStringLiteral("the service applied a report nobody queued (%1)")
                       .arg(QString::fromStdString(r.idempotencyKey));
    return out;
}

struct Run {
    bool killed = false;
    int exitCode = -1;
    qint64 statements = -1;
    qint64 readyMs = -1; // from the start of the process to the station weighing
    QString err;
};

class Harness {
public:
    Harness()
    {
        const QString ini = dir_.filePath(QStringLiteral("korvo_pesagem.ini"));
        QFile settings(ini);
        settings.open(QIODevice::WriteOnly);
        settings.write("[Database]\nRolePassword=papel123\n");
        settings.close();
        settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("KORVO_SETTINGS"), ini);
        env_.insert(QStringLiteral("ClientName"), QStringLiteral("ESTACAO01"));
        env_.remove(QStringLiteral("KORVO_KILL_AT_STATEMENT"));
    }

    // A new plant with a service of its own (reports of two plants must not meet), in place of
    // the last one (a server database is dropped with it). Empty, or why there is none.
    QString newPlant()
    {
        if (sim_)
            sim_->stop();
        sim_.reset();
        plant_.reset();
        plant_ = std::make_unique<dbtest::ScratchDatabase>(dbtest::ScratchDatabase::Content::HostDatabase);
        if (!plant_->isValid())
            return QStringLiteral("no database for the plant: ") + plant_->errorString();
        // Started only now: a service stopped right after its start may never stop.
        sim_ = std::make_unique<ecotracesim::Simulator>(ecotracesim::Options{.acceptAnyCredentials = true});
        sim_->start();
        makePlant(plant_->target(), QString::fromStdString(sim_->baseUrl()));
        runs_ = 0;
        return {};
    }

    // The station on the current plant, killed before its `killAt`th statement or `killAfterMs`
    // after it is open and weighing (0: neither).
    Run station(qint64 killAt = 0, int killAfterMs = 0)
    {
        QProcess p;
        QProcessEnvironment env = env_;
        env.insert(QStringLiteral("KORVO_KILL_PLANT"), plant_->target());
        env.insert(QStringLiteral("KORVO_KILL_RUN"), QString::number(++runs_));
        if (killAt > 0)
            env.insert(QStringLiteral("KORVO_KILL_AT_STATEMENT"), QString::number(killAt));
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        Run out;
        QElapsedTimer t;
        t.start();
        if (!p.waitForStarted(5000))
            return out;
        // The service answers from its own thread; blocking this one is fine.
        QByteArray output;
        while (!output.contains("ready\n") && p.waitForReadyRead(10000))
            output += p.readAllStandardOutput();
        out.readyMs = t.elapsed();
        if (killAfterMs > 0 && !p.waitForFinished(killAfterMs))
            p.kill();
        // waitForFinished() answers false for a process that ended already.
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(40000)) {
            p.kill();
            p.waitForFinished();
            out.err = QStringLiteral("station hung: ") + QString::fromLocal8Bit(p.readAllStandardError()).right(3000);
            return out;
        }
        out.killed = p.exitStatus() == QProcess::CrashExit;
        out.exitCode = p.exitCode();
        output += p.readAllStandardOutput();
        out.statements = output.trimmed().split('\n').constLast().toLongLong();
        out.err = QString::fromLocal8Bit(p.readAllStandardError()).right(2000);
        return out;
    }

    QStringList check() { return inconsistencies(*db::openConnection(plant_->target())); }
    QStringList checkFinished() { return finished(*db::openConnection(plant_->target()), *sim_); }

    ~Harness()
    {
        if (sim_)
            sim_->stop();
    }

private:
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    std::unique_ptr<ecotracesim::Simulator> sim_;
    std::unique_ptr<dbtest::ScratchDatabase> plant_;
    int runs_ = 0;
};

// A run on a new plant, to its end; `workMs` receives how long it weighed, reversed and
// delivered once open.
Run timedRun(Harness &h, qint64 &workMs)
{
    if (const QString error = h.newPlant(); !error.isEmpty()) {
        Run none;
        none.err = error;
        return none;
    }
    QElapsedTimer t;
    t.start();
    const Run r = h.station();
    workMs = t.elapsed() - r.readyMs;
    return r;
}

QString describe(const Run &r)
{
    return QStringLiteral("killed %1, exit %2: %3").arg(r.killed).arg(r.exitCode).arg(r.err);
}

} // namespace

class tst_KillHarness : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        hostdb::registerHostRoutines();
    }

    // Killed before each statement of the recording and the reversal in turn.
    void everyStatementOfRecordingAndReversal()
    {
        QElapsedTimer t;
        t.start();
        Harness h;
        qint64 workMs = 0;
        const Run clean = timedRun(h, workMs);
        QVERIFY2(!clean.killed && clean.exitCode == 0, qPrintable(describe(clean)));
        qInfo("a clean run: %lld statements in its steps, open in %lld ms, done %lld ms later",
              static_cast<long long>(clean.statements), static_cast<long long>(clean.readyMs),
              static_cast<long long>(workMs));
        QStringList bad = h.checkFinished();
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(u'\n')));
        // At least the BEGIN, the writes and the COMMIT of both steps.
        QVERIFY2(clean.statements >= 8, qPrintable(QString::number(clean.statements)));

        for (qint64 k = 1; k <= clean.statements; ++k) {
            const QString error = h.newPlant();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const Run killed = h.station(k);
            QVERIFY2(killed.killed, qPrintable(QStringLiteral("statement %1: %2").arg(k).arg(describe(killed))));
            bad = h.check();
            QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("killed before statement %1:\n").arg(k) + bad.join(u'\n')));
            const Run again = h.station();
            QVERIFY2(!again.killed && again.exitCode == 0,
                     qPrintable(QStringLiteral("restart after statement %1: %2").arg(k).arg(describe(again))));
            bad = h.checkFinished();
            QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("after statement %1:\n").arg(k) + bad.join(u'\n')));
        }
        qInfo("killed before each of %lld statements and restarted, in %lld ms", static_cast<long long>(clean.statements),
              static_cast<long long>(t.elapsed()));
    }

    // Killed at random moments of the work (also between steps and while the sender delivers),
    // and restarted on the same plant until it finishes. KORVO_KILL_RANDOM sets how many kills.
    void randomMoments()
    {
        const int wanted = qEnvironmentVariableIsSet("KORVO_KILL_RANDOM") ? qEnvironmentVariableIntValue("KORVO_KILL_RANDOM")
                                                                         : 100;
        Harness h;
        qint64 workMs = 0;
        const Run clean = timedRun(h, workMs);
        QVERIFY2(!clean.killed && clean.exitCode == 0, qPrintable(describe(clean)));

        QRandomGenerator random(qEnvironmentVariableIntValue("KORVO_KILL_SEED") + 20261215);
        QString error = h.newPlant();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QElapsedTimer t;
        t.start();
        int kills = 0, plants = 1;
        while (kills < wanted) {
            const Run r = h.station(0, 1 + static_cast<int>(random.bounded(workMs)));
            if (r.killed) {
                ++kills;
                const QStringList bad = h.check();
                QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("random kill %1:\n").arg(kills) + bad.join(u'\n')));
                continue;
            }
            QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
            const QStringList bad = h.checkFinished();
            QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("after %1 random kills:\n").arg(kills) + bad.join(u'\n')));
            error = h.newPlant();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            ++plants;
        }
        const Run last = h.station();
        QVERIFY2(!last.killed && last.exitCode == 0, qPrintable(describe(last)));
        const QStringList bad = h.checkFinished();
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(u'\n')));
        qInfo("%d random kills over %d plants, each plant finished after them, in %lld ms", kills, plants,
              static_cast<long long>(t.elapsed()));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("KORVO_KILL_PLANT")) {
        QApplication app(argc, argv);
        return stationRun(qEnvironmentVariable("KORVO_KILL_PLANT"));
    }
    QApplication app(argc, argv);
    tst_KillHarness t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_KillHarness.moc"
