// The headless line end to end: korvo-host weighs sides from the simulated scale on a fresh
// demo plant, and the plant's database is checked here on its own.
#include "hostdb/DemoPlant.h"
#include "hostdb/HostRoutines.h"
#include "testlib/TestSupport.h"

#include <QTest>

#include <sqlite3.h>

namespace {

using Run = testlib::ProgramRun;

Run korvoHost(const QStringList &args)
{
    return testlib::runProgram(QStringLiteral(KORVO_HOST_FILE), args, {}, 90000);
}

qint64 scalar(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

const char *kWeighedSides = "SELECT COUNT(DATA_PESAGEM_BANDA_A) + COUNT(DATA_PESAGEM_BANDA_B) "
                            "FROM \"KORVO_PEC.REGISTRO_ABATE\"";
const char *kScaleLogs = "SELECT COUNT(*) FROM \"KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA\"";

} // namespace

class tst_AutoLine : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;

private slots:
    void tenSidesOnAFreshPlant()
    {
        // The same seed gives the same plant: what it had weighed before the line ran.
        hostdb::registerHostRoutines();
        const QString reference = tmp.file(QStringLiteral("reference.db"));
        hostdb::createDemoPlant(reference, 1);
        const qint64 weighedBefore = scalar(reference, kWeighedSides);
        const qint64 logsBefore = scalar(reference, kScaleLogs);
        QVERIFY(weighedBefore > 0);

        const QString db = tmp.file(QStringLiteral("plant.db"));
        const Run r = korvoHost({QStringLiteral("--auto"), QStringLiteral("10"), QStringLiteral("--database"), db,
                                 QStringLiteral("--seed"), QStringLiteral("1")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(QLatin1String("sides recorded:              10 of 10")), qPrintable(r.out));
        QVERIFY(r.out.contains(QLatin1String("line OK")));
        QCOMPARE(scalar(db, kWeighedSides), weighedBefore + 10);
        QCOMPARE(scalar(db, kScaleLogs), logsBefore + 10);
    }

    // A line that cannot start says why and records nothing.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no sides") << QStringList{QStringLiteral("--auto"), QStringLiteral("0")} << 2
                                  << QStringLiteral("at least one side");
        QTest::newRow("existing database") << QStringList{QStringLiteral("--auto"), QStringLiteral("3")} << 2
                                           << QStringLiteral("fresh plant");
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString db = tmp.file(QStringLiteral("existing.db"));
        QFile(db).open(QIODevice::WriteOnly);
        const Run r = korvoHost(args + QStringList{QStringLiteral("--database"), db});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(QFileInfo(db).size(), 0);
    }
};

QTEST_MAIN(tst_AutoLine)
#include "tst_AutoLine.moc"
