#include "testlib/Engines.h"

#include "db/Database.h"
#include "db/Query.h"

#include <QTest>

using namespace db;

class tst_CachedUpdates : public QObject {
    Q_OBJECT
    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    std::unique_ptr<Database> base;
    UpdateSql upd;

    QVariantList row(qlonglong id)
    {
        Query q;
        q.setSql(QStringLiteral("select carcaca1, peso1, peso2, obs from c where id = :id"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        if (q.isEmpty())
            return {};
        return {q.field(0).value(), q.field(1).value(), q.field(2).value(), q.field(3).value()};
    }

private slots:
    void init()
    {
        scratch = std::make_unique<dbtest::ScratchDatabase>();
        QVERIFY2(scratch->isValid(), qPrintable(scratch->errorString()));
        base = std::make_unique<Database>(QStringLiteral("Data_Base"));
        base->setParams(QStringLiteral("DATABASE NAME=") + scratch->target(QStringLiteral("c.db")));
        base->connection().executeScript(
            dbtest::perEngine(QStringLiteral("CREATE TABLE c (id INTEGER PRIMARY KEY, carcaca1 INTEGER, peso1 NUMBER, "
                                             "peso2 NUMBER, obs TEXT);"),
                              QStringLiteral("CREATE TABLE c (id INTEGER PRIMARY KEY, carcaca1 INTEGER, peso1 NUMERIC, "
                                             "peso2 NUMERIC, obs TEXT);"))
            + QStringLiteral("INSERT INTO c VALUES (10, 1, 120.5, 0, 'kept');"));
        upd.insertSql = {QStringLiteral("insert into c (id, carcaca1, peso1, peso2, obs)"),
                         QStringLiteral("values (:ID, :\"Número Carcaça1\", :Peso, :PESO2, :OBS)")};
        upd.modifySql = {QStringLiteral("update c set carcaca1 = :\"Número Carcaça1\", peso1 = :Peso,"),
                         QStringLiteral("peso2 = :PESO2, obs = :OBS where id = :OLD_ID")};
    }
    void cleanup() { base.reset(); }

    void emptyResultEditStartsNewRowAndInsertApplies()
    {
        Query q;
        q.setSql(QStringLiteral("select id, carcaca1 \"Número Carcaça1\", peso1 \"Peso\", peso2, obs from c where id = :id"));
        q.setUpdateSql(&upd);
        q.setCachedUpdates(true);
        q.setParam(QStringLiteral("ID"), 11);
        int afterInsert = 0;
        q.afterInsert = [&](Dataset &ds) {
            ++afterInsert;
            ds.fieldByName(QStringLiteral("PESO2")).setAsFloat(0);
        };
        q.open();
        QVERIFY(q.isEmpty());
        q.edit();
        QCOMPARE(q.state(), Dataset::State::Insert);
        QCOMPARE(afterInsert, 1);
        q.fieldByName(QStringLiteral("id")).setAsInteger(11);
        q.fieldByName(QStringLiteral("número carcaça1")).setAsInteger(0);
        q.fieldByName(QStringLiteral("Peso")).setAsFloat(0);
        q.fieldByName(QStringLiteral("PESO2")).setAsFloat(98.5);
        q.post();
        QVERIFY(q.updatesPending());
        QVERIFY(row(11).isEmpty()); // still only in the cache
        q.applyUpdates();
        QVERIFY(!q.updatesPending());
        QCOMPARE(row(11), (QVariantList{0LL, 0LL, 98.5, QVariant()}));
    }

    void modifyWritesBackUnchangedColumns()
    {
        Query q;
        q.setSql(QStringLiteral("select id, carcaca1 \"Número Carcaça1\", peso1 \"Peso\", peso2, obs from c where id = :id"));
        q.setUpdateSql(&upd);
        q.setCachedUpdates(true);
        q.setParam(QStringLiteral("id"), 10);
        q.open();
        q.edit();
        q.fieldByName(QStringLiteral("PESO2")).setAsFloat(119);
        q.post();
        q.applyUpdates();
        QCOMPARE(row(10), (QVariantList{1LL, 120.5, 119LL, QStringLiteral("kept")}));
    }

    void failedApplyKeepsCacheAndWritesNothing()
    {
        Query q;
        q.setSql(QStringLiteral("select id, carcaca1 \"Número Carcaça1\", peso1 \"Peso\", peso2, obs from c"));
        q.setUpdateSql(&upd);
        q.setCachedUpdates(true);
        q.open();
        q.edit();
        q.fieldByName(QStringLiteral("OBS")).setAsString(QStringLiteral("changed"));
        q.post();
        q.append();
        q.fieldByName(QStringLiteral("id")).setAsInteger(10); // duplicate key: the insert fails
        q.post();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.applyUpdates());
        QVERIFY(q.updatesPending());
        QCOMPARE(row(10).value(3).toString(), QStringLiteral("kept")); // the modify was rolled back
        q.cancelUpdates();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(QStringLiteral("OBS")).asString(), QStringLiteral("kept"));
    }

    void withoutCacheEachPostIsWritten()
    {
        Query q;
        q.setSql(QStringLiteral("select id, carcaca1 \"Número Carcaça1\", peso1 \"Peso\", peso2, obs from c where id = 10"));
        q.setUpdateSql(&upd);
        q.open();
        q.edit();
        q.fieldByName(QStringLiteral("Peso")).setAsFloat(121);
        q.post();
        QCOMPARE(row(10).value(1).toDouble(), 121.0);
    }

    void missingFieldInUpdateStatementIsAnError()
    {
        UpdateSql bad;
        bad.modifySql = {QStringLiteral("update c set obs = :NOPE where id = :OLD_ID")};
        Query q;
        q.setSql(QStringLiteral("select id, obs from c"));
        q.setUpdateSql(&bad);
        q.setCachedUpdates(true);
        q.open();
        q.edit();
        q.fieldByName(QStringLiteral("obs")).setAsString(QStringLiteral("x"));
        q.post();
        try {
            q.applyUpdates();
            QFAIL("expected an error");
        } catch (const Erro &e) {
            QVERIFY(e.mensagem().contains(QStringLiteral("NOPE")));
        }
    }
};

QTEST_GUILESS_MAIN(tst_CachedUpdates)
#include "tst_CachedUpdates.moc"
