#include "testlib/Engines.h"

#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QTest>

#include <memory>

#include <sqlite3.h>

using namespace db;

namespace {
// The host's own session on the engine under test, handed to the library as a raw handle.
class HostSession {
public:
    explicit HostSession(const QString &target)
    {
        if (dbtest::onServer())
            pg_ = std::make_unique<testlib::PgSession>(target);
        else if (sqlite3_open(target.toUtf8().constData(), &sqlite_) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(target));
    }
    ~HostSession() { sqlite3_close(sqlite_); }
    void *handle() const { return pg_ ? static_cast<void *>(pg_->handle()) : static_cast<void *>(sqlite_); }
    bool exec(const char *sql) const
    {
        if (pg_)
            return pg_->exec(QString::fromUtf8(sql)).ok();
        return sqlite3_exec(sqlite_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3 *sqlite_ = nullptr;
    std::unique_ptr<testlib::PgSession> pg_;
};
} // namespace

// A server of the test's own (it restarts it) with a fresh host database.
struct OwnServer {
    testlib::PrivatePostgres server;
    std::unique_ptr<testlib::PgDatabase> pgdb;
    QString why;
    OwnServer()
    {
        if (!server.start(&why))
            return;
        pgdb = std::make_unique<testlib::PgDatabase>(server.conninfo());
        if (!pgdb->isValid())
            why = pgdb->errorString();
    }
    bool isValid() const { return pgdb && why.isEmpty(); }
};

class tst_Database : public QObject {
    Q_OBJECT
    std::unique_ptr<dbtest::ScratchDatabase> scratch;

    QString dbFile() const { return scratch->target(QStringLiteral("host.db")); }

private slots:
    void init()
    {
        scratch = std::make_unique<dbtest::ScratchDatabase>();
        QVERIFY2(scratch->isValid(), qPrintable(scratch->errorString()));
    }
    void cleanup() { scratch.reset(); }

    void parameterList()
    {
        Database d(QStringLiteral("Data_Base"));
        d.setParams(QStringLiteral("LANGUAGE=3\r\nDEFAULT COMPANY=7\r\nlanguage=1\r\nKEY=a=b\r\nEMPTY=\r\n"));
        QCOMPARE(d.params().size(), 5);
        QCOMPARE(d.paramValue(QStringLiteral("Language")), QStringLiteral("3")); // first match wins
        QCOMPARE(d.paramValue(QStringLiteral("key")), QStringLiteral("a=b"));   // split at the first "="
        QCOMPARE(d.paramValue(QStringLiteral("EMPTY")), QString());
        QCOMPARE(d.paramValue(QStringLiteral("MISSING")), QString());
        d.setParams(QStringLiteral("ONLY=1"));
        QCOMPARE(d.params(), QStringList{QStringLiteral("ONLY=1")}); // replaced whole
        d.setParams(QString());
        QVERIFY(d.params().isEmpty());
    }

    void registryIgnoresCase()
    {
        Database d(QStringLiteral("Data_Base"));
        QCOMPARE(Database::find(QStringLiteral("data_base")), &d);
        QCOMPARE(Database::find(QStringLiteral("DATA_BASE")), &d);
        QVERIFY(Database::find(QStringLiteral("DBEcotrace")) == nullptr);
    }

    void adoptDetachAndSelfConnect()
    {
        HostSession host(dbFile());
        QVERIFY(host.exec("CREATE TABLE s (v VARCHAR(10)); INSERT INTO s VALUES ('host');"));

        Database d(QStringLiteral("Data_Base"));
        int afterConnectRuns = 0;
        d.afterConnect = [&](Database &) { ++afterConnectRuns; };

        d.attachHandle(host.handle(), dbtest::engine());
        QVERIFY(d.connected());
        QCOMPARE(d.attachedHandle(), host.handle());
        QCOMPARE(d.connection().driver(), dbtest::engine());
        Query q;
        q.setSql(QStringLiteral("select v from s"));
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("v")).asString(), QStringLiteral("host"));
        QVERIFY_THROWS_EXCEPTION(Erro, d.setParams(QStringLiteral("X=1"))); // not while connected

        d.detachHandle();
        QVERIFY(!d.connected());
        QVERIFY(!q.active()); // detaching closes the datasets
        QCOMPARE(afterConnectRuns, 0);

        // The host's handle still works: we never closed it.
        QVERIFY(host.exec("INSERT INTO s VALUES ('again')"));

        d.setParams(QStringLiteral("DATABASE NAME=") + dbFile());
        q.open(); // connects by itself
        QVERIFY(d.connected());
        QVERIFY(d.attachedHandle() == nullptr);
        QCOMPARE(d.connection().driver(), dbtest::engine());
        QCOMPARE(afterConnectRuns, 1);
        QCOMPARE(q.recordCount(), 2);

        d.close();
        QVERIFY(!q.active());
        QVERIFY(host.exec("INSERT INTO s VALUES ('after')")); // closing ours left the host's alone
    }

    // A password in the target would end up in parameter lists, logs and process listings.
    void serverTargetWithPasswordIsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("uri") << "postgresql://korvo:S3gr3do@localhost/korvo";
        QTest::newRow("conninfo") << "host=localhost dbname=korvo password=S3gr3do";
    }
    void serverTargetWithPasswordIsRefused()
    {
        QFETCH(QString, target);
        Database d(QStringLiteral("Data_Base"));
        d.setParams(QStringLiteral("DATABASE NAME=") + target);
        try {
            d.open();
            QFAIL("opened a target that carries a password");
        } catch (const DatabaseError &e) {
            QVERIFY2(!e.mensagem().contains(QLatin1String("S3gr3do")), qPrintable(e.mensagem()));
            QVERIFY2(e.mensagem().contains(QLatin1String("senha")), qPrintable(e.mensagem()));
        }
        QVERIFY(!d.connected());
    }

    void targetChoosesTheDriver_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("server");
        QTest::newRow("file") << "/var/lib/korvo/korvo.db" << false;
        QTest::newRow("relative file") << "korvo.db" << false;
        QTest::newRow("sqlite uri") << "file:korvo.db?mode=rw" << false;
        QTest::newRow("postgresql uri") << "postgresql://estacao@servidor/korvo" << true;
        QTest::newRow("postgres uri") << "postgres:///korvo" << true;
        QTest::newRow("conninfo") << "host=/run/korvo dbname=korvo" << true;
        QTest::newRow("service") << "service=korvo" << true;
    }
    void targetChoosesTheDriver()
    {
        QFETCH(QString, target);
        QFETCH(bool, server);
        QCOMPARE(driverForTarget(target), server ? Driver::Postgresql : Driver::Sqlite);
    }

    void failingAfterConnectFailsTheOperationAndLeavesConnectionOpen()
    {
        Database d(QStringLiteral("Data_Base"));
        d.setParams(QStringLiteral("DATABASE NAME=") + dbFile());
        QStringList ran;
        d.afterConnect = [&](Database &self) {
            Query step1(self.name());
            step1.setSql(QStringLiteral("select 1 x"));
            step1.open();
            ran << QStringLiteral("first");
            Query step2(self.name());
            step2.setSql(QStringLiteral("select * from no_such_table"));
            step2.open();
            ran << QStringLiteral("third");
        };
        Query q;
        q.setSql(QStringLiteral("select 2 y"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.open());
        QCOMPARE(ran, QStringList{QStringLiteral("first")});
        QVERIFY(d.connected());
        q.open(); // later queries use the open connection without the handler
        QCOMPARE(q.fieldByName(QStringLiteral("y")).asInteger(), 2);
        QCOMPARE(ran, QStringList{QStringLiteral("first")});
    }

    void selfConnectWithoutFileIsAnError()
    {
        Database d(QStringLiteral("Data_Base"));
        Query q;
        q.setSql(QStringLiteral("select 1"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.open());
        QVERIFY(!d.connected());
    }

    // The server restarted under a running station: the step in flight fails with the database's
    // message and leaves nothing behind, the next one works on a new session set up again.
    void ownSessionReopensAfterServerRestart()
    {
        if (!dbtest::onServer())
            QSKIP("the embedded engine has no server to lose");
        OwnServer own;
        QVERIFY2(own.isValid(), qPrintable(own.why));
        testlib::PrivatePostgres &server = own.server;
        QString why;
        Database d(QStringLiteral("Data_Base"));
        d.setParams(QStringLiteral("DATABASE NAME=") + own.pgdb->conninfo());
        int afterConnectRuns = 0;
        d.afterConnect = [&](Database &) { ++afterConnectRuns; };
        d.connection().executeScript(QStringLiteral("CREATE TABLE w (v INTEGER PRIMARY KEY)"));
        QCOMPARE(afterConnectRuns, 1);

        QVERIFY2(server.restart(&why), qPrintable(why));
        Query q;
        q.setSql(QStringLiteral("insert into w values (:v)"));
        q.setParam(QStringLiteral("v"), 1);
        try {
            q.execSql();
            QFAIL("a statement ran on a session the server ended");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.mensagem().contains(QLatin1String("perdida")), qPrintable(e.mensagem()));
        }
        q.execSql(); // the next step: a new session, set up as the first one was
        QCOMPARE(afterConnectRuns, 2);
        Query n;
        n.setSql(QStringLiteral("select count(*) c from w"));
        n.open();
        QCOMPARE(n.fieldByName(QStringLiteral("c")).asInteger(), 1);
    }

    // The server restarted in the middle of a step: nothing of the step is done on a new
    // session (its rollback still holds the old one); the step fails whole, the next one works.
    void noNewSessionInsideAStep()
    {
        if (!dbtest::onServer())
            QSKIP("the embedded engine has no server to lose");
        OwnServer own;
        QVERIFY2(own.isValid(), qPrintable(own.why));
        testlib::PrivatePostgres &server = own.server;
        QString why;
        Database d(QStringLiteral("Data_Base"));
        d.setParams(QStringLiteral("DATABASE NAME=") + own.pgdb->conninfo());
        d.connection().executeScript(QStringLiteral("CREATE TABLE w (v INTEGER PRIMARY KEY)"));

        Query q;
        q.setSql(QStringLiteral("insert into w values (:v)"));
        {
            Transaction t(QStringLiteral("Data_Base"));
            q.setParam(QStringLiteral("v"), 1);
            q.execSql();
            QVERIFY2(server.restart(&why), qPrintable(why));
            q.setParam(QStringLiteral("v"), 2);
            QVERIFY_THROWS_EXCEPTION(DatabaseError, q.execSql());
            // What the step does next (a fallback, a log row) fails too instead of committing alone.
            q.setParam(QStringLiteral("v"), 3);
            QVERIFY_THROWS_EXCEPTION(DatabaseError, q.execSql());
        }
        q.setParam(QStringLiteral("v"), 4);
        q.execSql();
        Query n;
        n.setSql(QStringLiteral("select count(*) c, max(v) m from w"));
        n.open();
        QCOMPARE(n.fieldByName(QStringLiteral("c")).asInteger(), 1);
        QCOMPARE(n.fieldByName(QStringLiteral("m")).asInteger(), 4);
    }

    void transactionRollsBackUnlessCommitted()
    {
        Database d(QStringLiteral("Data_Base"));
        d.setParams(QStringLiteral("DATABASE NAME=") + dbFile());
        Connection &c = d.connection();
        c.executeScript(QStringLiteral("CREATE TABLE w (v INTEGER PRIMARY KEY)"));
        auto count = [&] { return c.executeRaw(QStringLiteral("SELECT count(*) FROM w"), {}).rows[0][0].toLongLong(); };
        {
            Transaction t(QStringLiteral("Data_Base"));
            c.executeRaw(QStringLiteral("INSERT INTO w VALUES (?1)"), {1});
        }
        QCOMPARE(count(), 0);
        QVERIFY(!c.inTransaction());
        {
            Transaction outer(c);
            c.executeRaw(QStringLiteral("INSERT INTO w VALUES (?1)"), {1});
            {
                // Inside open work: a savepoint, undone alone, even after a failed statement.
                Transaction inner(c);
                c.executeRaw(QStringLiteral("INSERT INTO w VALUES (?1)"), {2});
                QVERIFY_THROWS_EXCEPTION(DatabaseError, c.executeRaw(QStringLiteral("INSERT INTO w VALUES (?1)"), {2}));
            }
            QVERIFY(c.inTransaction());
            outer.commit();
        }
        QVERIFY(!c.inTransaction());
        QCOMPARE(count(), 1);
    }

    // A stamp's commit skips the disk wait; the session's own level comes back afterwards, and
    // open work keeps the level its commit needs.
    void lazyDurabilityIsScopedToOneWrite()
    {
        Database d(QStringLiteral("Data_Base"));
        d.setParams(QStringLiteral("DATABASE NAME=") + dbFile());
        Connection &c = d.connection();
        const bool sqlite = c.driver() == Driver::Sqlite;
        auto level = [&] {
            return c.executeRaw(sqlite ? QStringLiteral("PRAGMA synchronous")
                                       : QStringLiteral("SELECT current_setting('synchronous_commit')"),
                                {})
                .rows[0][0]
                .toString();
        };
        auto setLevel = [&](const char *sqliteLevel, const char *pgLevel) {
            c.executeScript(sqlite ? QStringLiteral("PRAGMA synchronous=") + QLatin1String(sqliteLevel)
                                   : QStringLiteral("SET synchronous_commit = ") + QLatin1String(pgLevel));
        };
        const QString waits = sqlite ? QStringLiteral("2") : QStringLiteral("on");
        const QString lazy = sqlite ? QStringLiteral("1") : QStringLiteral("off");
        c.executeScript(QStringLiteral("CREATE TABLE w (v INTEGER PRIMARY KEY)"));

        setLevel("FULL", "on");
        {
            LazyDurability l(c);
            QCOMPARE(level(), lazy);
            c.executeRaw(QStringLiteral("INSERT INTO w VALUES (?1)"), {1});
        }
        QCOMPARE(level(), waits);
        Database other(QStringLiteral("DBEcotrace"));
        other.setParams(QStringLiteral("DATABASE NAME=") + dbFile());
        QCOMPARE(other.connection().executeRaw(QStringLiteral("SELECT count(*) FROM w"), {}).rows[0][0].toLongLong(), 1);

        {
            Transaction t(c);
            LazyDurability l(c);
            QCOMPARE(level(), waits);
            t.commit();
        }
        QCOMPARE(level(), waits);

        // A session that never waits is left as it is.
        setLevel("NORMAL", "off");
        {
            LazyDurability l(c);
        }
        QCOMPARE(level(), lazy);
    }

    // Cells equal to the one above share its value; each still reads as its own.
    void repeatedCellsKeepTheirValues()
    {
        Database d(QStringLiteral("Data_Base"));
        d.setParams(QStringLiteral("DATABASE NAME=") + dbFile());
        Connection &c = d.connection();
        c.executeScript(QStringLiteral(
            "CREATE TABLE repetidas (n INTEGER, d TIMESTAMP(0), s VARCHAR(20), v NUMERIC);"
            "INSERT INTO repetidas VALUES (1, '2026-03-05 14:07:09', 'ab', 1.5), (2, '2026-03-05 14:07:09', 'ab', 1.5),"
            " (3, '2026-03-05 14:07:10', 'ba', 15), (4, NULL, NULL, NULL), (5, '2026-03-05 14:07:10', 'ba', 15),"
            " (6, '2026-03-05 14:07:10', 'ba ', 2.5)"));
        const Result r = c.execute(QStringLiteral("SELECT d, s, v FROM repetidas ORDER BY n"));
        const QDateTime at9(QDate(2026, 3, 5), QTime(14, 7, 9)), at10(QDate(2026, 3, 5), QTime(14, 7, 10));
        const QVector<QVariant> dates = {at9, at9, at10, QVariant(), at10, at10};
        const QStringList texts = {"ab", "ab", "ba", QString(), "ba", "ba "};
        const QVector<double> numbers = {1.5, 1.5, 15, 0, 15, 2.5};
        QCOMPARE(r.rows.size(), dates.size());
        for (int i = 0; i < r.rows.size(); ++i) {
            QCOMPARE(r.rows[i][0].toDateTime(), dates[i].toDateTime());
            QCOMPARE(r.rows[i][1].isNull(), texts[i].isNull());
            QCOMPARE(r.rows[i][1].toString(), texts[i]);
            QCOMPARE(r.rows[i][2].isNull(), i == 3);
            QCOMPARE(r.rows[i][2].toDouble(), numbers[i]);
        }
    }

    void secondConnectionWritesWhileFirstReads()
    {
        Database a(QStringLiteral("Data_Base"));
        Database b(QStringLiteral("DBEcotrace"));
        a.setParams(QStringLiteral("DATABASE NAME=") + dbFile());
        b.setParams(a.params());
        a.connection().executeScript(QStringLiteral("CREATE TABLE w (v INTEGER); INSERT INTO w VALUES (1);"));
        Query reader(QStringLiteral("Data_Base"));
        reader.setSql(QStringLiteral("select v from w"));
        reader.open();
        Query writer(QStringLiteral("DBEcotrace"));
        writer.setSql(QStringLiteral("insert into w values (:v)"));
        writer.setParam(QStringLiteral("v"), 2);
        writer.execSql();
        QCOMPARE(writer.rowsAffected(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_Database.moc"
