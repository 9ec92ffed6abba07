// The plant's clock on a server that keeps UTC. The database's zone (its `timezone` setting) is
// the one clock every server-side time of the station follows: SYSDATE, a recorded side, a host
// routine's stamp. The station's clock check then passes on a PC in the plant's zone, and
// refuses when the database was left on the server's zone, nine hours away from this PC.
#include "db/Database.h"
#include "db/Query.h"
#include "host/Library.h"
#include "host/U_FuncoesGerais.h"
#include "hostdb/Fixture.h"
#include "testlib/PrivatePostgres.h"
#include "testlib/StationPlant.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using testlib::PgDatabase;
using testlib::PgSession;

namespace {

// The station PC's zone, and the plant's; the test process runs in it.
constexpr char kPlantZone[] = "Asia/Tokyo";
constexpr int kToleranceS = 5;

// The wall clock of `zone` now, as the library hands out a database date-time (local, no zone).
QDateTime wallClock(const QString &zone)
{
    const QDateTime t = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(zone.toUtf8()));
    return QDateTime(t.date(), t.time());
}

QString near(const QDateTime &got, const QDateTime &expected)
{
    return QStringLiteral("got %1, expected about %2")
        .arg(got.toString(Qt::ISODate), expected.toString(Qt::ISODate));
}

} // namespace

class tst_PlantClock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QString::fromUtf8(QTimeZone::systemTimeZoneId()), QString::fromLatin1(kPlantZone));
        host::setWorkstationClock({});
    }

    void serverTimesFollowTheDatabasesZone_data()
    {
        QTest::addColumn<QString>("databaseZone"); // empty: left on the server's
        QTest::addColumn<QString>("readsAs");
        QTest::addColumn<bool>("stationRefuses");
        QTest::newRow("set to the plant's zone") << QString::fromLatin1(kPlantZone) << QString::fromLatin1(kPlantZone)
                                                 << false;
        QTest::newRow("left on the server's zone") << QString() << QStringLiteral("UTC") << true;
    }
    void serverTimesFollowTheDatabasesZone()
    {
        QFETCH(QString, databaseZone);
        QFETCH(QString, readsAs);
        QFETCH(bool, stationRefuses);

        auto database = std::make_shared<PgDatabase>(PgDatabase::Content::HostDatabase);
        QVERIFY2(database->isValid(), qPrintable(database->errorString()));
        QString error;
        const QString server = testlib::PrivatePostgres::sharedConninfo(&error);
        QVERIFY2(!server.isEmpty(), qPrintable(error));
        {
            // The installation's one step; sessions opened after it take the zone.
            const PgSession admin(server + QStringLiteral(" dbname=postgres"));
            const auto statement = admin.exec(
                databaseZone.isEmpty() ? QStringLiteral("SELECT format('ALTER DATABASE %I RESET timezone', $1::text)")
                                       : QStringLiteral("SELECT format('ALTER DATABASE %I SET timezone = %L', $1::text, $2::text)"),
                databaseZone.isEmpty() ? QVariantList{database->name()} : QVariantList{database->name(), databaseZone});
            QVERIFY2(statement.ok(), qPrintable(statement.error));
            const auto altered = admin.exec(statement.value().toString());
            QVERIFY2(altered.ok(), qPrintable(altered.error));
        }
        QCOMPARE(PgSession(database->conninfo()).exec(QStringLiteral("SELECT current_setting('timezone')")).value(),
                 QVariant(readsAs));

        const QDate day = wallClock(readsAs).date();
        testlib::StationPlant plant(std::make_unique<hostdb::Fixture>(db::openConnection(database->conninfo()),
                                                                      database->conninfo(), database),
                                    {.day = day});
        const auto animal = plant.addClassified(plant.addLot(), QTime(0, 0));
        const auto layout = plant.f.addLabelLayout({});
        auto &c = plant.f.connection();

        // SYSDATE through the library's data layer.
        const QDateTime sysdate = c.execute(QStringLiteral("select sysdate from dual")).rows.value(0).value(0).toDateTime();
        QVERIFY2(qAbs(sysdate.secsTo(wallClock(readsAs))) <= kToleranceS, qPrintable(near(sysdate, wallClock(readsAs))));

        // A side recorded by the station's recording step: its mark and the station's note.
        testlib::SideRecorder station(day);
        station.readHead();
        QCOMPARE(station.weigh(120.5), weighing::Outcome::Recorded);
        const auto recorded =
            c.execute(QStringLiteral("select r.data_pesagem_banda_a, e.data_pesagem from korvo_pec.registro_abate r "
                                     "join korvo_pec.carcaca_pesagem_estacao e on e.id_registro_abate = r.id_registro_abate "
                                     "where r.id_registro_abate = :id"),
                      [&] {
                          db::Params p;
                          p.set(QStringLiteral("id"), animal);
                          return p;
                      }())
                .rows.value(0);
        QCOMPARE(recorded.size(), 2);
        for (const QVariant &v : recorded)
            QVERIFY2(qAbs(v.toDateTime().secsTo(wallClock(readsAs))) <= kToleranceS,
                     qPrintable(near(v.toDateTime(), wallClock(readsAs))));

        // A host routine that stamps with the server's clock.
        db::Params id;
        id.set(QStringLiteral("id"), layout);
        c.execute(QStringLiteral("BEGIN KORVO_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO(:id); END;"), id);
        const QDateTime used =
            c.execute(QStringLiteral("select data_utilizacao from korvo_ven.layout_exp where id_layout_exp = :id"), id)
                .rows.value(0)
                .value(0)
                .toDateTime();
        QVERIFY2(qAbs(used.secsTo(wallClock(readsAs))) <= kToleranceS, qPrintable(near(used, wallClock(readsAs))));

        // The station's check at opening: the server's clock against this PC's.
        const QDateTime servidor = DataHoraServidor();
        QVERIFY2(qAbs(servidor.secsTo(wallClock(readsAs))) <= kToleranceS, qPrintable(near(servidor, wallClock(readsAs))));
        QCOMPARE(host::clocksTooFarApart(servidor, host::workstationNow()), stationRefuses);
    }

    // Oracle cuts SYSDATE to the second: a side weighed half a second before midnight belongs
    // to the old day. Rounding would put SYSDATE ahead of the clock on about half the tries.
    void sysdateIsCutNotRounded()
    {
        PgDatabase database;
        QVERIFY2(database.isValid(), qPrintable(database.errorString()));
        const auto c = db::openConnection(database.conninfo());
        for (int i = 0; i < 16; ++i) {
            const auto row = c->execute(QStringLiteral("select case when sysdate <= localtimestamp then 1 else 0 end "
                                                       "not_ahead, to_char(localtimestamp, 'HH24:MI:SS.US') agora from dual"))
                                 .rows.value(0);
            QVERIFY2(row.value(0).toInt() == 1, qPrintable(row.value(1).toString()));
            QTest::qSleep(61);
        }
    }
};

int main(int argc, char **argv)
{
    // The PC runs in the plant's zone, whatever the harness set.
    qputenv("TZ", kPlantZone);
    tzset();
    QCoreApplication app(argc, argv);
    tst_PlantClock t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_PlantClock.moc"
