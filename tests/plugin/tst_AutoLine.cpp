// The headless line end to end: korvo-host weighs sides from the simulated scale on a fresh
// demo plant, and the plant's database is checked here on its own. On the embedded engine the
// plant is a new file; on the server, a new empty database that korvo-host fills.
#include "db/sqlite/OracleDialect.h"
#include "hostdb/DemoPlant.h"
#include "hostdb/HostRoutines.h"
#include "testlib/Engines.h"
#include "testlib/TestSupport.h"

#include <QTest>

namespace {

using Run = testlib::ProgramRun;

Run korvoHost(const QStringList &args)
{
    return testlib::runProgram(QStringLiteral(KORVO_HOST_FILE), args, {}, 120000);
}

qint64 scalar(const QString &target, const QString &sql)
{
    const auto c = db::openConnection(target);
    return c->execute(sql).rows.value(0).value(0).toLongLong();
}

const QString kWeighedSides = QStringLiteral("SELECT COUNT(data_pesagem_banda_a) + COUNT(data_pesagem_banda_b) "
                                             "FROM korvo_pec.registro_abate");
const QString kScaleLogs = QStringLiteral("SELECT COUNT(*) FROM korvo_pec.carcaca_pesagem_log_balanca");
const QString kAnimals = QStringLiteral("SELECT COUNT(*) FROM korvo_pec.registro_abate");

} // namespace

class tst_AutoLine : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;

private slots:
    void initTestCase()
    {
        hostdb::registerHostRoutines();
        db::sqlite::installOracleDialect();
    }

    void sidesOnAFreshPlant()
    {
        // The same seed gives the same plant on either engine: what it had weighed before the line ran.
        const QString reference = tmp.file(QStringLiteral("reference.db"));
        hostdb::createDemoPlant(reference, 1);
        const qint64 weighedBefore = scalar(reference, kWeighedSides);
        const qint64 logsBefore = scalar(reference, kScaleLogs);
        QVERIFY(weighedBefore > 0);

        const dbtest::ScratchDatabase plant;
        QVERIFY2(plant.isValid(), qPrintable(plant.errorString()));
        const QString db = plant.target(QStringLiteral("plant.db"));
        const int sides = dbtest::onServer() ? 20 : 10;
        const Run r = korvoHost({QStringLiteral("--auto"), QString::number(sides), QStringLiteral("--database"), db,
                                 QStringLiteral("--seed"), QStringLiteral("1")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(QStringLiteral("sides recorded:              %1 of %1").arg(sides)), qPrintable(r.out));
        QVERIFY(r.out.contains(QLatin1String("line OK")));
        QVERIFY(r.out.contains(db::driverName(dbtest::engine())));
        QCOMPARE(scalar(db, kWeighedSides), weighedBefore + sides);
        QCOMPARE(scalar(db, kScaleLogs), logsBefore + sides);
        // A line that went well had nothing refused by the server on the way.
        const QStringList refused = plant.serverErrors();
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(u'\n')));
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
        // An existing host database with no animals: whatever korvo-host wrote would show.
        const dbtest::ScratchDatabase existing(dbtest::ScratchDatabase::Content::HostDatabase);
        QVERIFY2(existing.isValid(), qPrintable(existing.errorString()));
        const QString db = existing.target();
        const Run r = korvoHost(args + QStringList{QStringLiteral("--database"), db});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(scalar(db, kAnimals), 0);
    }
};

QTEST_MAIN(tst_AutoLine)
#include "tst_AutoLine.moc"
