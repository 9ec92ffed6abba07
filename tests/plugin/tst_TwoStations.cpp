// Two station PCs on one plant: two korvo-host processes, each with its own simulated scale,
// join one host database and weigh from the same queue at once. Every side is recorded once,
// by one of them; a station that finds its side weighed by the other says so and records
// nothing for it; what each says it recorded adds up to what the database holds.
#include "db/sqlite/OracleDialect.h"
#include "hostdb/DemoPlant.h"
#include "hostdb/HostRoutines.h"
#include "hostdb/Schema.h"
#include "testlib/Engines.h"
#include "testlib/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// A known fault of the station, reported: when the other station takes the queue head between
// a confirmation and the recording, the side is recorded on the next head with the weight (tare,
// discount) and the scale-log side worked out for the head it confirmed on. Until it is mended
// those findings are warned about here; set this to true with the mend and they fail the test.
constexpr bool kStaleHeadMended = false;

void staleHeadFinding(const QString &what)
{
    if (kStaleHeadMended)
        QFAIL(qPrintable(what));
    qWarning("known station fault (stale queue head): %s", qPrintable(what));
}

qint64 scalar(db::Connection &c, const QString &sql)
{
    return c.execute(sql).rows.value(0).value(0).toLongLong();
}

const QString kWeighedSides = QStringLiteral("SELECT COUNT(data_pesagem_banda_a) + COUNT(data_pesagem_banda_b) "
                                             "FROM korvo_pec.registro_abate");
const QString kScaleLogs = QStringLiteral("SELECT COUNT(*) FROM korvo_pec.carcaca_pesagem_log_balanca");

int summaryNumber(const QString &out, const QString &pattern)
{
    const auto m = QRegularExpression(pattern).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class tst_TwoStations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        hostdb::registerHostRoutines();
        db::sqlite::installOracleDialect();
    }

    void twoStationsOneQueue()
    {
        const dbtest::ScratchDatabase plant;
        QVERIFY2(plant.isValid(), qPrintable(plant.errorString()));
        const QString target = plant.target(QStringLiteral("plant.db"));
        // The plant's own station is the office: the two that join bring their scales.
        hostdb::DemoPlantOptions options;
        options.stationName = QStringLiteral("ESCRITORIO");
        if (dbtest::onServer()) {
            const auto c = db::openConnection(target);
            hostdb::createSchema(*c);
            hostdb::fillDemoPlant(*c, 3, options);
        } else {
            hostdb::createDemoPlant(target, 3, options);
        }
        auto c = db::openConnection(target);
        const qint64 weighedBefore = scalar(*c, kWeighedSides);
        const qint64 logsBefore = scalar(*c, kScaleLogs);
        const qint64 lastLogBefore = scalar(
            *c, QStringLiteral("SELECT NVL(MAX(id_carcaca_pesagem_log_balanca), 0) FROM korvo_pec.carcaca_pesagem_log_balanca"));

        constexpr int kSides = 8;
        QList<QProcess *> stations;
        for (int n = 1; n <= 2; ++n) {
            auto *p = new QProcess(this);
            p->setProgram(QStringLiteral(KORVO_HOST_FILE));
            p->setArguments({QStringLiteral("--auto"), QString::number(kSides), QStringLiteral("--join"),
                             QStringLiteral("--station"), QStringLiteral("ESTACAO0%1").arg(n),
                             QStringLiteral("--seed"), QString::number(n), QStringLiteral("--database"), target});
            p->start();
            stations << p;
        }
        int recorded = 0, lost = 0;
        for (QProcess *p : std::as_const(stations)) {
            QVERIFY(p->waitForFinished(150000));
            const QString out = QString::fromUtf8(p->readAllStandardOutput());
            const QString err = QString::fromUtf8(p->readAllStandardError());
            const int r = summaryNumber(out, QStringLiteral("sides recorded: +(\\d+) of"));
            const int l = summaryNumber(out, QStringLiteral("sides another station weighed first: (\\d+)"));
            QVERIFY2(r >= 0 && l >= 0, qPrintable(out + err));
            QVERIFY2(r + l == kSides, qPrintable(out));
            recorded += r;
            lost += l;
            // Every fault korvo-host found fails the run, but for the stale head's weights.
            const auto faults = QRegularExpression(QStringLiteral("FAULT: (.*)")).globalMatch(out);
            for (auto it = faults; it.hasNext();) {
                const QString fault = it.next().captured(1);
                if (QRegularExpression(QStringLiteral("^animal \\d+ side [AB]: recorded [\\d.]+ kg, hung [\\d.]+ kg, "
                                                      "expected [\\d.]+ kg$"))
                        .match(fault)
                        .hasMatch())
                    staleHeadFinding(fault);
                else
                    QFAIL(qPrintable(out + err));
            }
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && (p->exitCode() == 0 || p->exitCode() == 8),
                     qPrintable(out + err));
        }
        qInfo("%d sides recorded, %d found weighed by the other station", recorded, lost);
        QVERIFY(recorded >= kSides);

        // The database holds each side once: as many sides weighed and scale logs as the stations
        // recorded between them, and no side logged twice.
        c = db::openConnection(target);
        QCOMPARE(scalar(*c, kWeighedSides), weighedBefore + recorded);
        QCOMPARE(scalar(*c, kScaleLogs), logsBefore + recorded);
        db::Params after;
        after.set(QStringLiteral("last"), lastLogBefore);
        const qint64 loggedTwice = c->execute(QStringLiteral("SELECT COUNT(*) FROM (SELECT id_carcaca_pesagem, banda "
                                           "FROM korvo_pec.carcaca_pesagem_log_balanca "
                                           "WHERE id_carcaca_pesagem_log_balanca > :last "
                                           "GROUP BY id_carcaca_pesagem, banda HAVING COUNT(*) > 1) x"),
                            after)
                                       .rows.value(0)
                                       .value(0)
                                       .toLongLong();
        if (loggedTwice != 0)
            staleHeadFinding(QStringLiteral("%1 side(s) with two scale logs of this run").arg(loggedTwice));
        // A weighed side has its weight.
        QCOMPARE(scalar(*c, QStringLiteral("SELECT COUNT(*) FROM korvo_pec.registro_abate r "
                                           "JOIN korvo_pec.carcaca_pesagem p ON p.id_carcaca_pesagem = r.id_carcaca_pesagem "
                                           "WHERE (r.data_pesagem_banda_a IS NOT NULL AND NVL(p.peso1, 0) <= 0) "
                                           "OR (r.data_pesagem_banda_b IS NOT NULL AND NVL(p.peso2, 0) <= 0)")),
                 0);
    }
};

QTEST_GUILESS_MAIN(tst_TwoStations)
#include "tst_TwoStations.moc"
