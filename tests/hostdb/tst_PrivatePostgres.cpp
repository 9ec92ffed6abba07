/*
 * Tests PgDatabase, PgSession and PrivatePostgres against a live PostgreSQL server. Tests create
 * their own PgDatabase, check isValid() so that a setup failure prints errorString(), and then
 * open sessions on its conninfo(). The databases come from the server behind sharedConninfo(),
 * apart from the restart test, which starts a server of its own. The last test changes the
 * environment variables behind server start and lookup, and ScopedEnv puts them back.
 */
#include "testlib/PrivatePostgres.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using testlib::PgDatabase;
using testlib::PgResult;
using testlib::PgSession;
using testlib::PrivatePostgres;

namespace
{

// Asks the catalogue through the postgres database, so the answer does not depend on connecting to
// the database in question. The name travels as $1 and needs no quoting.
bool databaseExists(const QString &name)
{
    QString error;
    const PgSession admin(PrivatePostgres::sharedConninfo(&error) + QStringLiteral(" dbname=postgres"));
    const PgResult r = admin.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"), {name});
    // A failed query has no rows and would read as "database gone", letting the check after
    // destruction pass wrongly; hence the abort.
    if (!r.ok())
        qFatal("cannot read pg_database: %s", qPrintable(r.error));
    return !r.rows.isEmpty();
}

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // The old state is captured in the initialiser list, before the body changes the variable.
    // had_ lets the destructor remove a variable that did not exist instead of leaving it set to
    // empty.
    ScopedEnv(const char *name, const QByteArray &value) :
        name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        // Null and empty differ: QByteArray() removes the variable, while QByteArray("") would set
        // it to an empty value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char *name_;
    bool had_;
    QByteArray old_;
};

} // namespace

class tst_PrivatePostgres : public QObject
{
    Q_OBJECT

private slots:
    void twoDatabasesAtOnceAreIsolated()
    {
        PgDatabase a;
        PgDatabase b;
        QVERIFY2(a.isValid(), qPrintable(a.errorString()));
        QVERIFY2(b.isValid(), qPrintable(b.errorString()));
        QVERIFY(a.name() != b.name());
        const PgSession sa(a.conninfo());
        const PgSession sb(b.conninfo());
        QVERIFY2(sa.isOpen(), qPrintable(sa.errorString()));
        QVERIFY2(sb.isOpen(), qPrintable(sb.errorString()));
        QVERIFY(sa.exec(QStringLiteral("CREATE TABLE t (x numeric); INSERT INTO t VALUES (1)")).ok());
        // current_database() and x come from one row, so this shows both where the session is and
        // that the table is there.
        QCOMPARE(sa.exec(QStringLiteral("SELECT current_database(), x FROM t")).value(0, 0).toString(),
                 a.name());
        // to_regclass gives NULL for an unknown table where a plain SELECT would raise an error.
        // The t created through sa must not be visible here.
        QVERIFY(sb.exec(QStringLiteral("SELECT to_regclass('t')")).value().isNull());
        QCOMPARE(sb.exec(QStringLiteral("SELECT current_database()")).value().toString(), b.name());
    }

    void orafceIsThere_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("oracle.nvl") << "SELECT oracle.nvl(NULL::text, 'x')" << QVariant(QStringLiteral("x"));
        // The function carries no schema, so this row depends on the database's search path and
        // not just on the extension being installed.
        QTest::newRow("nvl on the search path")
            << "SELECT nvl(NULL::numeric, 2.5)" << QVariant(QStringLiteral("2.5"));
        QTest::newRow("dual") << "SELECT dummy FROM dual" << QVariant(QStringLiteral("X"));
        // decode compares 2 with 1, then with 2, and returns the result paired with the match,
        // 'dois'; 'outro' is the default.
        QTest::newRow("decode") << "SELECT decode(2, 1, 'um', 2, 'dois', 'outro')"
                                << QVariant(QStringLiteral("dois"));
        QTest::newRow("exact numeric") << "SELECT 100.7 + 128.2" << QVariant(QStringLiteral("228.9"));
        QTest::newRow("unicode upper") << "SELECT upper('espécie')" << QVariant(QStringLiteral("ESPÉCIE"));
    }
    void orafceIsThere()
    {
        QFETCH(QString, sql);
        QFETCH(QVariant, expected);
        PgDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        // The session is a temporary that ends with this statement, so r has to hold the result by
        // itself.
        const PgResult r = PgSession(db.conninfo()).exec(sql);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.value(), expected);
    }

    // The server keeps UTC, as many do; a test's database reads the test's wall clock, as a
    // plant's database reads the plant's.
    void theServerKeepsUtcAndTheDatabaseTheTestsZone()
    {
        PgDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        QString error;
        const QString server = PrivatePostgres::sharedConninfo(&error);
        QVERIFY2(!server.isEmpty(), qPrintable(error));
        QCOMPARE(PgSession(server + QStringLiteral(" dbname=postgres"))
                     .exec(QStringLiteral("SELECT current_setting('timezone')"))
                     .value()
                     .toString(),
                 QStringLiteral("UTC"));
        const QDateTime local = QDateTime::currentDateTime();
        // Both times are parsed as local wall-clock time. A database left on UTC would differ by
        // the zone offset, for example 10800 seconds at UTC-3, far beyond the 60 allowed for delay
        // and dropped fractions.
        const QDateTime database = QDateTime::fromString(
            PgSession(db.conninfo())
                .exec(QStringLiteral("SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')"))
                .value()
                .toString(),
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(qAbs(database.secsTo(local)) < 60, qPrintable(database.toString(Qt::ISODate)));
    }

    // Sessions a test leaves open must not keep its database alive.
    void theDatabaseIsGoneAfterDestruction()
    {
        QString name;
        // Declared outside the block so that the session outlives db, yet is opened while the
        // database still exists.
        std::optional<PgSession> leftOpen;
        {
            PgDatabase db;
            QVERIFY2(db.isValid(), qPrintable(db.errorString()));
            name = db.name();
            QVERIFY(databaseExists(name));
            leftOpen.emplace(db.conninfo());
            QVERIFY(leftOpen->isOpen());
        }
        // PostgreSQL refuses a plain DROP DATABASE while sessions are connected, so destruction
        // has to end the open one too. That is why the next query on leftOpen must fail.
        QVERIFY(!databaseExists(name));
        QVERIFY(!leftOpen->exec(QStringLiteral("SELECT 1")).ok());
    }

    void parameterTextAndNulls()
    {
        PgDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        const PgResult r =
            PgSession(db.conninfo())
                .exec(QStringLiteral("SELECT $1::numeric * 2, $2::text IS NULL, $3::timestamp(0)"),
                      {QVariant(60.25), QVariant(), QDateTime(QDate(2026, 3, 17), QTime(9, 41, 7))});
        QVERIFY2(r.ok(), qPrintable(r.error));
        // numeric keeps the scale of its operands, so 60.25 * 2 arrives as "120.50" and not
        // "120.5". The invalid QVariant arrives as SQL NULL, which makes IS NULL the text "t".
        // rows.value(0) gives an empty list when there is no row, so the comparison fails without
        // an out-of-range access.
        QCOMPARE(r.rows.value(0), (QList<QVariant>{QStringLiteral("120.50"), QStringLiteral("t"),
                                                   QStringLiteral("2026-03-17 09:41:07")}));
        const PgResult bad = PgSession(db.conninfo()).exec(QStringLiteral("SELECT 1/0"));
        QVERIFY(!bad.ok());
        QCOMPARE(bad.sqlState, QStringLiteral("22012"));
    }

    // A server of the test's own, for faults that would disturb the run's server.
    void anOwnServerRestartsAndStops()
    {
        PrivatePostgres server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        // Destroyed before server, but after server.stop() has run, so its destructor meets a
        // server that is already down.
        PgDatabase db(server.conninfo());
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        PgSession before(db.conninfo());
        QVERIFY(before.exec(QStringLiteral("CREATE TABLE t (x numeric); INSERT INTO t VALUES (42)")).ok());

        QVERIFY2(server.restart(&error), qPrintable(error));
        // The restart cuts existing connections. A new session on the same conninfo must work and
        // find the row, so neither the address nor the data may change.
        QVERIFY(!before.exec(QStringLiteral("SELECT x FROM t")).ok());
        QCOMPARE(PgSession(db.conninfo()).exec(QStringLiteral("SELECT x FROM t")).value().toString(),
                 QStringLiteral("42"));

        server.stop();
        QVERIFY(!server.running());
        QVERIFY(!PgSession(db.conninfo()).isOpen());
    }

    void failuresSayWhatToDo()
    {
        {
            const QTemporaryDir empty;
            // Points the server start at a folder without programs; the error has to tell the
            // reader which script to run.
            const ScopedEnv bindir("KORVO_PG_BINDIR", empty.path().toUtf8());
            PrivatePostgres server;
            QString error;
            QVERIFY(!server.start(&error));
            QVERIFY2(error.contains(QLatin1String("run scripts/bootstrap")), qPrintable(error));
        }
        {
            // The null value removes the variable for this block. Tests before this one may
            // already have obtained a conninfo in the same process, so an earlier success must not
            // hide the missing variable.
            const ScopedEnv dir("KORVO_PG_DIR", QByteArray());
            QString error;
            QVERIFY(PrivatePostgres::sharedConninfo(&error).isEmpty());
            QVERIFY2(error.contains(QLatin1String("ctest")), qPrintable(error));
            const PgDatabase db;
            QVERIFY(!db.isValid());
            // A default PgDatabase passes on the text from sharedConninfo() unchanged, so the hint
            // reaches tests that print only errorString().
            QCOMPARE(db.errorString(), error);
        }
    }
};

QTEST_GUILESS_MAIN(tst_PrivatePostgres)
#include "tst_PrivatePostgres.moc"
