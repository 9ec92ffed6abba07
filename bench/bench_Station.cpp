// The station judged against the line. A frame takes 2.17 ms on the wire (25 characters at
// 115200 baud); at 400 head per hour a side comes every 4.5 s. Each figure is printed with its
// goal:
// - per-frame processing: cut, interpret, discount, database rounding and display of one frame
//   (no configured wait), over the wire time; goal below 0.05;
// - recording one side (rows, scale log, outbox row, label to a file, and the queue, grid and
//   summary refresh that follows), over 4.5 s: p99 below 0.004 (18 ms) in every 500 sides of
//   the day, and flat: the last 500 sides' mean within 1.3 times the first 500's. The day's
//   curve (mean and p99 per 500 sides) is printed;
// - queue refresh with the lot summaries, at the line's pace and in the worst case (all 3,000
//   animals of the day classified and waiting: 6,000 sides), over 4.5 s; goal below 0.005;
// - the process's memory after the whole day (6,000 sides); goal below 80 MB.
// The day runs on the embedded file and on a private PostgreSQL server over its Unix socket,
// and the figures are printed side by side. One engine alone: `bench_Station
// aDayOfTheLine:sqlite` (or `:postgresql`), or KORVO_BENCH_NO_POSTGRES set.
#include "weighing/U_PesagemAbateNovo.h"

#include "scale/Receiver.h"

#include "core/Dialogs.h"
#include "db/Database.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/OracleRewrite.h"
#include "db/Statement.h"
#include "weighing/StationSql.h"
#include "db/sqlite/Routines.h"
#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"
#include "testlib/PrivatePostgres.h"
#include "testlib/Pty.h"
#include "testlib/StationPlant.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

#include <sqlite3.h>

using namespace hostdb;

namespace {

constexpr double kSideIntervalMs = 4500.0;
constexpr double kFrameWireMs = 25.0 * 10.0 / 115200.0 * 1000.0;
constexpr int kLots = 30;
constexpr int kAnimalsPerLot = 100;
constexpr int kAnimals = kLots * kAnimalsPerLot;
// Classification runs this many animals ahead of the scale.
constexpr int kClassifiedAhead = 10;
// The day's curve is drawn per this many sides.
constexpr qsizetype kCurveStep = 500;

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

void report(const char *what, double ms, double unitMs, double goal)
{
    std::printf("%s: %.3f ms / %.2f ms = %.5f (goal below %g: %s)\n", what, ms, unitMs, ms / unitMs, goal,
                verdict(ms / unitMs < goal));
    std::fflush(stdout);
}

double percentile(QVector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    if (v.isEmpty())
        return 0;
    const auto i = static_cast<qsizetype>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

double mean(const QVector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.isEmpty() ? 0 : s / static_cast<double>(v.size());
}

// Resident memory in MB (0 when unknown).
double residentMemoryMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).simplified().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The traceability service, as a process of its own so that its request log is not counted
// in the station's memory.
class TraceabilityService {
public:
    TraceabilityService()
    {
        p_.start(QStringLiteral(KORVO_ECOTRACE_SIM_FILE), {QStringLiteral("--accept-any"), QStringLiteral("--quiet")});
        if (!p_.waitForStarted(10000))
            return;
        QElapsedTimer t;
        t.start();
        while (url_.isEmpty() && t.elapsed() < 10000 && p_.waitForReadyRead(1000)) {
            const QString line = QString::fromUtf8(p_.readLine()).trimmed();
            if (const qsizetype at = line.indexOf(QLatin1String("http://")); at >= 0)
                url_ = line.mid(at);
        }
    }
    ~TraceabilityService()
    {
        p_.terminate();
        if (!p_.waitForFinished(5000))
            p_.kill();
    }
    QString url() const { return url_; }

private:
    QProcess p_;
    QString url_;
};

// The bench's own PostgreSQL server (a private cluster on a Unix socket), started when a day
// runs on it. A test server does not wait for the disk; this one is told to, as a plant's
// server does, and the embedded file syncs every commit as the station's own connection does:
// both engines do the same work.
testlib::PrivatePostgres &server()
{
    static testlib::PrivatePostgres s;
    return s;
}

void startDurableServer()
{
    QString error;
    if (!server().start(&error))
        qFatal("PostgreSQL: %s", qPrintable(error));
    const testlib::PgSession admin(server().conninfo() + QStringLiteral(" dbname=postgres"));
    for (const char *setting : {"ALTER SYSTEM SET fsync = on", "ALTER SYSTEM SET synchronous_commit = on",
                                "ALTER SYSTEM SET full_page_writes = on", "SELECT pg_reload_conf()"})
        if (const testlib::PgResult r = admin.exec(QLatin1String(setting)); !r.ok())
            qFatal("PostgreSQL: %s", qPrintable(r.error));
}

// A fresh host database on the engine, kept alive by the fixture.
std::unique_ptr<Fixture> hostDatabase(db::Driver engine)
{
    if (engine == db::Driver::Sqlite) {
        auto file = std::make_unique<Fixture>();
        // A test fixture skips the sync on commit; the station's file does not.
        file->connection().executeScript(QStringLiteral("PRAGMA synchronous=FULL"));
        return file;
    }
    if (!server().running())
        startDurableServer();
    auto database = std::make_shared<testlib::PgDatabase>(testlib::PgDatabase::Content::HostDatabase, server().conninfo());
    if (!database->isValid())
        qFatal("PostgreSQL: %s", qPrintable(database->errorString()));
    return std::make_unique<Fixture>(db::openConnection(database->conninfo()), database->conninfo(), database);
}

struct Plant {
    TraceabilityService service;
    testlib::StationPlant station;
    Fixture &f;
    Id firstLot = 0;

    // `animalsPerLot` animals in each of `lots` lots, the first `classified` of them classified.
    Plant(int lots, int animalsPerLot, int classified, const ScaleSetup &scale,
          db::Driver engine = db::Driver::Sqlite)
        : station(hostDatabase(engine), options()), f(station.f)
    {
        // A percentage discount, so every frame goes through the discount rule.
        f.connection().execute(QStringLiteral("INSERT INTO korvo_pec.parametro_pesagem "
                                                 "(TIPO_FATOR, FATOR, K, FATOR_MACHO, FATOR_FEMEA, ATIVO, HABILITA_PROCESSO) "
                                                 "VALUES ('P', 2, 1, 2.5, 1, 1, 1)"));
        f.connection().executeScript(QStringLiteral("BEGIN"));
        QDateTime classificacao(station.day, QTime(5, 0));
        int n = 0;
        for (int lot = 1; lot <= lots; ++lot) {
            const Id id = station.addLot({.sequencia = lot, .idOrdemCompraGado = 1000 + lot, .cabecas = animalsPerLot});
            if (lot == 1)
                firstLot = id;
            for (int i = 1; i <= animalsPerLot; ++i, ++n) {
                classificacao = classificacao.addSecs(5);
                f.addAnimal({.idLoteAbate = id, .dataAbate = station.day, .sequenciaAbate = i, .idEspecie = station.boi,
                             .idTipificacao = station.mi, .idQualidade = station.boa, .classificado = n < classified ? 1 : 0,
                             .dataClassificacao = classificacao, .cracha = QString::number(n + 1)});
            }
        }
        f.connection().executeScript(QStringLiteral("COMMIT"));
        f.addScaleSetup(scale);
        f.addTraceabilityIntegration({.url = service.url()});
        keepStatistics();
    }

    // A plant's server has statistics on its tables (its autovacuum keeps them after a change
    // of this size); a database filled or rewritten a moment ago has none that fit, and the
    // planner would take 6,000 waiting rows for 3.
    void keepStatistics()
    {
        if (f.driver() == db::Driver::Postgresql)
            f.connection().executeScript(QStringLiteral("ANALYZE"));
    }

    static testlib::StationPlantOptions options()
    {
        testlib::StationPlantOptions o;
        o.day = QDate::currentDate();
        o.parameters->taraPesagemCarcaca = 2.5;
        o.label = testlib::carcassLabel();
        o.heavyFrom = 240;
        o.clientName = "ESTACAO01";
        o.rolePassword = "bench";
        return o;
    }

    qint64 count(const QString &select) { return f.connection().execute(select).rows.value(0).value(0).toLongLong(); }
    void run(const QString &statement) { f.connection().execute(statement); }
    // The classification desk marks the next animal of the day.
    void classifyNext()
    {
        run(QStringLiteral("UPDATE korvo_pec.registro_abate SET CLASSIFICADO = 1 WHERE ID_REGISTRO_ABATE = "
                           "(SELECT MIN(ID_REGISTRO_ABATE) FROM korvo_pec.registro_abate WHERE CLASSIFICADO = 0)"));
    }
};

// Mean time of the queue refresh, in ms. Opening the queue refreshes the lot summaries and the
// day panel as well, as the station does it.
double refreshMs(TF_PesagemAbateNovo &station, int times)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < times; ++i)
        station.AtualizaFila();
    return static_cast<double>(t.nsecsElapsed()) / 1e6 / times;
}

// One hot statement with its parameters, run alone on the plant's session.
struct HotStatement {
    const char *name;
    QStringList sql;
    db::Params params;
};

// The server's own time for a statement (EXPLAIN ANALYZE, best of 5): planning and execution,
// without the round trip, the transfer and the client's rows. Empty when it cannot tell.
QString serverTimes(Fixture &f, const QString &text, const db::Params &params, const QString &planFile)
{
    double plan = 1e9, run = 1e9;
    try {
        for (int i = 0; i < 5; ++i) {
            const db::Result r =
                f.connection().execute(QStringLiteral("EXPLAIN (ANALYZE, TIMING OFF, SUMMARY ON) ") + text, params);
            QFile plans(planFile);
            if (i == 0 && !planFile.isEmpty() && plans.open(QIODevice::WriteOnly))
                for (const auto &row : r.rows)
                    plans.write(row.value(0).toString().toUtf8() + '\n');
            for (const auto &row : r.rows) {
                // "Planning Time: 0.123 ms", "Execution Time: 4.567 ms"
                const QString line = row.value(0).toString().trimmed();
                const double ms = line.section(u' ', 2, 2).toDouble();
                if (line.startsWith(QLatin1String("Planning Time:")))
                    plan = std::min(plan, ms);
                else if (line.startsWith(QLatin1String("Execution Time:")))
                    run = std::min(run, ms);
            }
        }
    } catch (const std::exception &) {
        return {};
    }
    if (plan >= 1e9 || run >= 1e9)
        return {};
    return QStringLiteral("  server: plan %1 ms, run %2 ms").arg(plan, 0, 'f', 3).arg(run, 0, 'f', 3);
}

// Each statement alone through the data-access layer (dialect, binds, fetching every row): the
// floor under the station's figures; beside it the engine's own time (the embedded engine
// stepping through the rows, the server's planning and execution). With
// KORVO_BENCH_DUMP set to a folder, each statement's rewritten engine text goes there as
// NAME.sql (positional parameters in the order of NAME.binds), beside a copy of the day's
// embedded database, for timing it in the engine's own shell; on PostgreSQL, the server's plan
// with its row counts as NAME.plan.
// The embedded engine's own time for a statement (mean of 20 runs): the rewritten text stepped
// through on the session's handle, its rows left unread, so no cell becomes a value of ours.
// Empty when it cannot tell.
QString engineTime(Fixture &f, const QString &engineSql, const QStringList &names, const db::Params &params)
{
    auto *handle = static_cast<sqlite3 *>(f.connection().rawHandle());
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = engineSql.toUtf8();
    if (sqlite3_prepare_v2(handle, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        return {};
    const auto finalize = qScopeGuard([&] { sqlite3_finalize(stmt); });
    for (int i = 0; i < names.size(); ++i)
        if (db::sqlite::bindValue(stmt, i + 1, params.value(names[i])) != SQLITE_OK)
            return {};
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 20; ++i) {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            return {};
        sqlite3_reset(stmt);
    }
    return QStringLiteral("  engine alone: %1 ms").arg(static_cast<double>(t.nsecsElapsed()) / 1e6 / 20, 0, 'f', 3);
}

void statementFloor(Fixture &f, const QVector<HotStatement> &statements)
{
    const QString dump = qEnvironmentVariable("KORVO_BENCH_DUMP");
    std::printf("  each statement alone, mean of 20 runs (rows):\n");
    for (const HotStatement &s : statements) {
        const QString text = s.sql.join(u'\n');
        db::Result r;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 20; ++i)
            r = f.connection().execute(text, s.params);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6 / 20;
        const db::ParsedStatement parsed = db::parseStatement(text);
        const auto rewritten = f.driver() == db::Driver::Sqlite
                                   ? db::sqlite::oracle::rewriteStatement(parsed.sql, [](const QString &) { return false; })
                                   : db::sqlite::oracle::Rewrite{};
        const QString engine =
            f.driver() == db::Driver::Postgresql
                ? serverTimes(f, text, s.params,
                              dump.isEmpty() ? QString() : dump + u'/' + QLatin1String(s.name) + QStringLiteral(".plan"))
                : engineTime(f, rewritten.sql, parsed.names, s.params);
        std::printf("    %-24s %8.3f ms (%lld)%s\n", s.name, ms, static_cast<long long>(r.rows.size()),
                    qPrintable(engine));
        if (dump.isEmpty() || f.driver() != db::Driver::Sqlite)
            continue;
        QFile out(dump + u'/' + QLatin1String(s.name) + QStringLiteral(".sql"));
        if (out.open(QIODevice::WriteOnly))
            out.write(rewritten.sql.toUtf8() + ";\n");
        QFile binds(dump + u'/' + QLatin1String(s.name) + QStringLiteral(".binds"));
        if (binds.open(QIODevice::WriteOnly))
            for (const QString &n : parsed.names) {
                const QVariant v = s.params.value(n);
                const QString valor = v.typeId() == QMetaType::QDateTime
                                         ? v.toDateTime().toString(QLatin1String(db::kDateTimeFormat))
                                         : v.toString();
                binds.write(n.toUtf8() + ' ' + valor.toUtf8() + '\n');
            }
    }
    if (!dump.isEmpty() && f.driver() == db::Driver::Sqlite) {
        f.connection().executeRaw(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {});
        QFile::remove(dump + QStringLiteral("/day.db"));
        QFile::copy(f.target(), dump + QStringLiteral("/day.db"));
    }
    std::fflush(stdout);
}

// What one recording cannot go below: a transaction that changes one row and waits for the
// disk at its commit, as every recorded side does once.
void commitFloor(Fixture &f, double idCarcacaPesagem)
{
    QVector<double> times;
    QElapsedTimer t;
    db::Params p;
    p.set(QStringLiteral("ID"), idCarcacaPesagem);
    for (int i = 0; i < 200; ++i) {
        t.start();
        f.connection().beginWrite();
        f.connection().execute(
            QStringLiteral("UPDATE korvo_pec.carcaca_pesagem SET PESO1 = PESO1 WHERE ID_CARCACA_PESAGEM = :ID"), p);
        f.connection().commit();
        times << static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    std::printf("  a commit of one changed row, waiting for the disk: mean %.3f ms, p50 %.3f ms, p99 %.3f ms "
                "(200 runs)\n",
                mean(times), percentile(times, 50), percentile(times, 99));
    std::fflush(stdout);
}

QByteArray frame(double kg, bool stable)
{
    return QByteArrayLiteral("\x02") + (stable ? "E" : "O") + QByteArray::number(qRound(kg * 10)).rightJustified(6, '0')
           + QByteArray(5, ' ') + "\r\n";
}

} // namespace

// One engine's figures of the day, for the side-by-side table at the end.
struct DayFigures {
    QString engine;
    double recordingMean = 0, first = 0, last = 0, worstP99 = 0, paceRefresh = 0, worstRefresh = 0, memory = 0,
           memoryAtStart = 0;
};

class bench_Station : public QObject {
    Q_OBJECT
    QVector<DayFigures> dayFigures_;
private slots:
    void cleanupTestCase();
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        hostdb::registerHostRoutines();
    }

    void perFrameProcessing()
    {
        Pty pty;
        ScaleSetup scale;
        scale.porta = pty.path();
        Plant plant(1, 20, 20, scale);
        QVERIFY2(!plant.service.url().isEmpty(), "the traceability simulator did not start");
        core::ScopedRecordingDialogs boxes;
        TF_PesagemAbateNovo station;
        station.show();
        QTest::qWait(20);
        station.btnIniciarPesagem->click();
        QTRY_VERIFY(station.btnIniciarPesagem->text() == TF_PesagemAbateNovo::kCaptionParar);
        QVERIFY(station.receiver);

        // A side settling on the hook: moving weights above the species minimum, so every frame
        // is cut, read, discounted, rounded by the database and shown, and none is recorded.
        QList<QByteArray> frames;
        for (int i = 0; i < 200; ++i)
            frames << frame(180.0 + (i * 37) % 400 / 10.0, false);
        const qint64 before = plant.count(QStringLiteral("SELECT COUNT(*) FROM korvo_pec.carcaca_pesagem"));
        QVector<double> perFrame;
        QElapsedTimer t;
        for (int round = 0; round < 10; ++round)
            for (const QByteArray &b : frames) {
                t.start();
                station.receiver->serialBytes(b);
                perFrame << static_cast<double>(t.nsecsElapsed()) / 1e6;
            }
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(u'\n')));
        QCOMPARE(plant.count(QStringLiteral("SELECT COUNT(*) FROM korvo_pec.carcaca_pesagem")), before);
        // The last frame's weight, discounted (2 %) and rounded, is on the display.
        const double last = 180.0 + (199 * 37) % 400 / 10.0;
        QCOMPARE(station.lblPesoLiquido->text(),
                 QString::number(std::round((last - last * 0.02) * 10) / 10 - 2.5, 'f', 1).rightJustified(6, u'0'));
        report("per-frame processing", mean(perFrame), kFrameWireMs, 0.05);
        std::printf("  p50 %.3f ms, p99 %.3f ms over %lld frames\n", percentile(perFrame, 50), percentile(perFrame, 99),
                    static_cast<long long>(perFrame.size()));
    }

    void aDayOfTheLine_data()
    {
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << static_cast<int>(db::Driver::Sqlite);
        if (!qEnvironmentVariableIsSet("KORVO_BENCH_NO_POSTGRES"))
            QTest::newRow("postgresql") << static_cast<int>(db::Driver::Postgresql);
    }

    void aDayOfTheLine()
    {
        QFETCH(int, engine);
        Plant plant(kLots, kAnimalsPerLot, kAnimals, ScaleSetup{}, static_cast<db::Driver>(engine));
        QVERIFY2(!plant.service.url().isEmpty(), "the traceability simulator did not start");
        core::ScopedRecordingDialogs boxes;
        TF_PesagemAbateNovo station;
        station.show();
        QTest::qWait(20);
        const double memoryAtStart = residentMemoryMb();

        // Worst case: every animal of the day classified and waiting, 6,000 sides in the queue.
        const double worstMs = refreshMs(station, 10);

        // The line as it runs: classification a few animals ahead of the scale.
        plant.run(QStringLiteral("UPDATE korvo_pec.registro_abate SET CLASSIFICADO = 0 WHERE ID_REGISTRO_ABATE > "
                                 "(SELECT MIN(ID_REGISTRO_ABATE) FROM korvo_pec.registro_abate) + %1")
                      .arg(kClassifiedAhead - 1));
        station.AtualizaFila();
        QVector<double> recording, refresh;
        QElapsedTimer t;
        for (int side = 0; side < 2 * kAnimals; ++side) {
            station.captura.Lido_Gravar = 110 + side % 20;
            t.start();
            station.GravaPesagem();
            recording << static_cast<double>(t.nsecsElapsed()) / 1e6;
            if (side % 2 == 1) {
                plant.classifyNext();
                if (side % 500 == 499) {
                    refresh << refreshMs(station, 5);
                    std::printf("  %d sides recorded, last one %.3f ms, queue refresh %.3f ms\n", side + 1,
                                recording.last(), refresh.last());
                    std::fflush(stdout);
                }
            }
        }
        QVERIFY2(boxes->texts().isEmpty(), qPrintable(boxes->texts().join(u'\n')));
        // Every side recorded once, and each reported and logged. Recording a side queues its
        // report (an insert in the side's transaction); the sender delivers it on its own thread.
        QCOMPARE(plant.count(QStringLiteral("SELECT COUNT(*) FROM korvo_pec.carcaca_pesagem WHERE PESO1 > 0 AND PESO2 > 0")),
                 qint64(kAnimals));
        QElapsedTimer drain;
        drain.start();
        const qint64 pendingAtEnd = plant.count(QStringLiteral("SELECT COUNT(*) FROM korvo_mat.integracao_fila_ecotrace "
                                                               "WHERE SITUACAO = 'PENDENTE'"));
        QTRY_COMPARE_WITH_TIMEOUT(plant.count(QStringLiteral("SELECT COUNT(*) FROM korvo_mat.integracao_log_ecotrace "
                                                             "WHERE SITUACAO = 'Executada'")),
                                  qint64(2 * kAnimals), 600000);
        std::printf("  reports queued with their sides; %lld still queued after the last side, all delivered "
                    "%.1f s later\n",
                    static_cast<long long>(pendingAtEnd), static_cast<double>(drain.elapsed()) / 1000.0);

        std::printf("recording one side: mean %.3f ms = %.5f of %.0f ms, p50 %.3f ms, p99 %.3f ms over %lld sides\n",
                    mean(recording), mean(recording) / kSideIntervalMs, kSideIntervalMs, percentile(recording, 50),
                    percentile(recording, 99), static_cast<long long>(recording.size()));
        // The day's curve: every 500 sides must keep the p99 goal, and the end of the day must
        // cost what its start did.
        std::printf("  the day's curve (sides: mean, p99):\n");
        double worstP99 = 0;
        for (qsizetype from = 0; from < recording.size(); from += kCurveStep) {
            const QVector<double> part = recording.mid(from, kCurveStep);
            worstP99 = std::max(worstP99, percentile(part, 99));
            std::printf("    %5lld-%5lld: %7.3f ms, %7.3f ms\n", static_cast<long long>(from + 1),
                        static_cast<long long>(from + part.size()), mean(part), percentile(part, 99));
        }
        report("recording one side, worst p99 of any 500 sides", worstP99, kSideIntervalMs, 0.004);
        const double first = mean(recording.mid(0, kCurveStep));
        const double last = mean(recording.mid(recording.size() - kCurveStep));
        std::printf("recording one side, flat: last 500 sides %.3f ms / first 500 %.3f ms = %.2f (goal at most 1.3: %s)\n",
                    last, first, last / first, verdict(last / first <= 1.3));
        report("queue refresh and summaries at the line's pace", mean(refresh), kSideIntervalMs, 0.005);
        report("queue refresh and summaries, worst case (6000 sides waiting)", worstMs, kSideIntervalMs, 0.005);
        const double memory = residentMemoryMb();
        std::printf("memory after a day of 3000 animals recorded: %.1f MB (goal below 80 MB: %s; %.1f MB with the "
                    "station just opened)\n",
                    memory, verdict(memory < 80), memoryAtStart);
        std::fflush(stdout);
        dayFigures_ << DayFigures{QLatin1String(QTest::currentDataTag()), mean(recording), first, last, worstP99,
                                  mean(refresh), worstMs, memory, memoryAtStart};

        // The floor: the hot statements alone, at the end of the day (6,000 sides weighed), and
        // with the whole day waiting in the queue.
        namespace sql = weighing::sql;
        const QDateTime dia(QDate::currentDate(), QTime(0, 0));
        auto params = [](std::initializer_list<std::pair<const char *, QVariant>> list) {
            db::Params p;
            for (const auto &[n, v] : list)
                p.set(QLatin1String(n), v);
            return p;
        };
        const double ultima = static_cast<double>(plant.count(QStringLiteral(
            "SELECT MAX(ID_CARCACA_PESAGEM) FROM korvo_pec.carcaca_pesagem")));
        const double linha = static_cast<double>(plant.count(QStringLiteral(
            "SELECT MIN(ID_LINHA_PRODUCAO) FROM korvo_pec.ordem_compra_gado")));
        const double lote = static_cast<double>(plant.firstLot);
        const QVector<HotStatement> hot = {
            {"Q_GridPrincipal", sql::Q_GridPrincipal, params({{"DATA_ABATE", dia}, {"CODIGO_EMPRESA", 1.0}})},
            {"Q_GridPrincipalCarcaca", sql::Q_GridPrincipalCarcaca,
             params({{"DATA_ABATE", dia}, {"CODIGO_EMPRESA", 1.0}, {"ID_CARCACA_PESAGEM", ultima}})},
            {"Q_TotalDia", sql::Q_TotalDia, params({{"DATA_ABATE", dia}, {"ID_LINHA_PRODUCAO", linha}})},
            {"Q_TotalDiaLote", sql::Q_TotalDiaLotes(true),
             params({{"DATA_ABATE", dia}, {"ID_LINHA_PRODUCAO", linha}, {"ID_LOTE_ABATE", lote}})},
            {"Q_TotalLote", sql::Q_TotalLote, params({{"ID_LOTE_ABATE", lote}})},
            {"Q_Tipificacao", sql::Q_Tipificacao, params({{"ID_LOTE_ABATE", lote}})},
            {"Q_Classificacao", sql::Q_Classificacao, params({{"ID_LOTE_ABATE", lote}})},
            {"Q_Media", sql::Q_Media, params({{"ID_LOTE_ABATE", lote}})},
            {"Q_MediaSexo", sql::Q_MediaSexo, params({{"ID_LOTE_ABATE", lote}})},
            {"Q_Nomenclatura", sql::Q_Nomenclatura, params({{"ID_LOTE_ABATE", lote}})},
            {"Q_GravaPesagem", sql::Q_GravaPesagem, params({{"ID_CARCACA_PESAGEM", ultima}})},
            {"Q_TotalCarcaca", sql::Q_TotalCarcaca, params({{"ID_LOTE_ABATE", lote}})},
            {"VerificaVinculo", sql::VerificaVinculo, params({{"ID_CARCACA_PESAGEM", ultima}, {"DATA_ABATE", dia}})},
        };
        std::printf("the engine's floor after the day:\n");
        statementFloor(plant.f, hot);
        commitFloor(plant.f, ultima);
        // The queue with every side of the day waiting again.
        plant.run(QStringLiteral("UPDATE korvo_pec.registro_abate SET DATA_PESAGEM_BANDA_A = NULL, "
                                 "DATA_PESAGEM_BANDA_B = NULL, CLASSIFICADO = 1"));
        plant.keepStatistics();
        std::printf("the engine's floor, 6000 sides waiting:\n");
        statementFloor(plant.f, {{"Q_ProxRegistroAbate", sql::Q_ProxRegistroAbate,
                                  params({{"DATA_ABATE", dia}, {"CODIGO_EMPRESA", 1}})}});
    }
};

void bench_Station::cleanupTestCase()
{
    if (dayFigures_.size() < 2)
        return;
    std::printf("\nthe day on each engine (goal):");
    for (const DayFigures &d : std::as_const(dayFigures_))
        std::printf(" %14s", qPrintable(d.engine));
    std::printf("\n");
    auto row = [&](const char *what, auto value, int decimals) {
        std::printf("%-42s", what);
        for (const DayFigures &d : std::as_const(dayFigures_))
            std::printf(" %14.*f", decimals, value(d));
        std::printf("\n");
    };
    row("recording mean, ms", [](const DayFigures &d) { return d.recordingMean; }, 3);
    row("recording worst p99 of 500 sides, ms (< 18)", [](const DayFigures &d) { return d.worstP99; }, 3);
    row("recording last/first 500 (<= 1.3)", [](const DayFigures &d) { return d.last / d.first; }, 2);
    row("queue and summaries at pace, ms (< 22.5)", [](const DayFigures &d) { return d.paceRefresh; }, 3);
    row("queue and summaries, 6000 waiting, ms (< 22.5)", [](const DayFigures &d) { return d.worstRefresh; }, 3);
    row("memory after the day, MB (< 80)", [](const DayFigures &d) { return d.memory; }, 1);
    // One process runs every day: a later day starts with what the earlier ones left.
    row("  of which the day added, MB", [](const DayFigures &d) { return d.memory - d.memoryAtStart; }, 1);
    std::fflush(stdout);
    server().stop();
}

int main(int argc, char **argv)
{
    // A whole day of the line runs for minutes, beyond Qt Test's default limit per function.
    // The private PostgreSQL server is started by the source tree's script.
    if (!qEnvironmentVariableIsSet("KORVO_SOURCE_DIR"))
        qputenv("KORVO_SOURCE_DIR", KORVO_SOURCE_TREE);
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    QApplication app(argc, argv);
    bench_Station bench;
    return QTest::qExec(&bench, argc, argv);
}
#include "bench_Station.moc"
