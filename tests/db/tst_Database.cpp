#include "db/Database.h"
#include "db/Query.h"
#include "testlib/TestSupport.h"

#include <QTest>

#include <sqlite3.h>

using namespace db;

class tst_Database : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;

    QString dbFile() const { return tmp.file(QStringLiteral("host.db")); }

private slots:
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
        sqlite3 *host = nullptr;
        QCOMPARE(sqlite3_open(dbFile().toUtf8().constData(), &host), SQLITE_OK);
        sqlite3_exec(host, "CREATE TABLE IF NOT EXISTS s (v TEXT); DELETE FROM s; INSERT INTO s VALUES ('host');",
                     nullptr, nullptr, nullptr);

        Database d(QStringLiteral("Data_Base"));
        int afterConnectRuns = 0;
        d.afterConnect = [&](Database &) { ++afterConnectRuns; };

        d.attachHandle(host);
        QVERIFY(d.connected());
        QCOMPARE(d.attachedHandle(), host);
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
        QCOMPARE(sqlite3_exec(host, "INSERT INTO s VALUES ('again')", nullptr, nullptr, nullptr), SQLITE_OK);

        d.setParams(QStringLiteral("DATABASE NAME=") + dbFile());
        q.open(); // connects by itself
        QVERIFY(d.connected());
        QVERIFY(d.attachedHandle() == nullptr);
        QCOMPARE(afterConnectRuns, 1);
        QCOMPARE(q.recordCount(), 2);

        d.close();
        QVERIFY(!q.active());
        sqlite3_close(host);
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

    void secondConnectionWritesWhileFirstReads()
    {
        Database a(QStringLiteral("Data_Base"));
        Database b(QStringLiteral("DBEcotrace"));
        a.setParams(QStringLiteral("DATABASE NAME=") + dbFile());
        b.setParams(a.params());
        a.connection().executeScript(QStringLiteral("CREATE TABLE IF NOT EXISTS w (v INTEGER); INSERT INTO w VALUES (1);"));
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
