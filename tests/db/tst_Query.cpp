/*
 * Runs the SQL parser, the stored-date reader, Query and MemDataset through Qt Test against a
 * scratch database that init() builds and cleanup() drops around each test function and data row.
 * Tests may therefore change table t freely. A Query is never handed its Database: it finds the
 * one init() creates by name, or without a name when built empty. A function ending in _data
 * supplies rows of input and expected output to the function of the same name. Where the two
 * engines differ in SQL, name case or messages, the dbtest helpers pick the right form.
 */
#include "testlib/Engines.h"

#include "db/Database.h"
#include "db/Query.h"
#include "db/Statement.h"

#include <QTest>

using namespace db;

namespace {
// Unquoted names come back as the engine folds them: as typed here, upper case on the server
// (which speaks the Oracle dialect always).
QStringList named(const QStringList &asTyped)
{
    if (!dbtest::onServer())
        return asTyped;
    QStringList out;
    for (const QString &n : asTyped)
        out << n.toUpper();
    return out;
}
} // namespace

class tst_Query : public QObject {
    Q_OBJECT
    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    // Declared after scratch, so implicit destruction also closes the database before the scratch
    // storage beneath it goes away.
    std::unique_ptr<Database> base;

private slots:
    void init()
    {
        scratch = std::make_unique<dbtest::ScratchDatabase>();
        // A failed check returns from init() and Qt Test skips the test body, so base stays null;
        // cleanup() copes, since resetting a null pointer does nothing.
        QVERIFY2(scratch->isValid(), qPrintable(scratch->errorString()));
        base = std::make_unique<Database>(QStringLiteral("Data_Base"));
        base->setParams(QStringLiteral("DATABASE NAME=%1").arg(scratch->target(QStringLiteral("q.db"))));
        // Only the CREATE differs per engine; the inserts are shared. Row 2 carries a fractional
        // peso and a null date, which the field access and count tests depend on.
        base->connection().executeScript(
            dbtest::perEngine(QStringLiteral("CREATE TABLE t (id INTEGER, peso NUMBER, nome VARCHAR2(40), data DATE);"),
                              QStringLiteral("CREATE TABLE t (id INTEGER, peso NUMERIC, nome VARCHAR(40), data TIMESTAMP(0));"))
            + QStringLiteral("INSERT INTO t VALUES (1, 120, 'A', '2026-12-15 08:30:00');"
                             "INSERT INTO t VALUES (2, 241.5, 'B', NULL);"));
    }
    void cleanup()
    {
        // The connection must close before its storage is removed, hence this order.
        base.reset();
        scratch.reset();
    }

    // Each row pairs SQL with the names expected, upper-cased and without repeats in order of
    // first appearance, and with the text after each parameter became a numbered placeholder.
    void parameterParsing_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("positional");
        // All three spellings fold to PESO, so one name is listed and every occurrence becomes ?1.
        QTest::newRow("repeated mixed case") << "select :peso, :PESO, :Peso from dual" << QStringList{"PESO"}
                                             << "select ?1, ?1, ?1 from dual";
        QTest::newRow("numeric name") << "where a = :1 and b = :2" << QStringList{"1", "2"} << "where a = ?1 and b = ?2";
        // Text inside comments is copied untouched: :b follows the dashes, so it is neither listed
        // nor numbered.
        QTest::newRow("line comment") << "select :a -- :b\nfrom x" << QStringList{"A"} << "select ?1 -- :b\nfrom x";
        QTest::newRow("block comment") << "/*PRG# 7184 :x*/ select :a" << QStringList{"A"} << "/*PRG# 7184 :x*/ select ?1";
        QTest::newRow("literal") << "select 'hh24:mi', ':a' || :b" << QStringList{"B"} << "select 'hh24:mi', ':a' || ?1";
        // The doubled quote does not end the literal for good, so :x stays plain text and :y
        // becomes the first parameter.
        QTest::newRow("quoted literal with doubled quote") << "select 'it''s :x', :y" << QStringList{"Y"}
                                                           << "select 'it''s :x', ?1";
        QTest::newRow("quoted identifier") << "select \":x\" from t where c = :c" << QStringList{"C"}
                                           << "select \":x\" from t where c = ?1";
        QTest::newRow("assignment is not a parameter") << "begin x := :v; end;" << QStringList{"V"}
                                                       << "begin x := ?1; end;";
        // Quotes allow spaces and accents in a name. They are dropped from the listed name, and
        // upper-casing reaches accented letters too.
        QTest::newRow("quoted parameter name") << "values (:\"Número Carcaça1\", :peso)"
                                               << QStringList{"NÚMERO CARCAÇA1", "PESO"} << "values (?1, ?2)";
    }
    void parameterParsing()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QFETCH(QString, positional);
        const ParsedStatement p = parseStatement(sql);
        QCOMPARE(p.names, names);
        QCOMPARE(p.sql, positional);
    }

    void repeatedParameterGetsOneValue()
    {
        Query q(QStringLiteral("data_base")); // the name matches without regard to case
        // With p = 2 the limits are peso >= 200 and id <= 2, so only row 2 (241.5) counts. An
        // occurrence left unbound would compare as null and bring the count to 0.
        q.setSql(QStringLiteral("select count(*) n from t where peso >= :p * 100 and id <= :P and :p = :p"));
        q.paramByName(QStringLiteral("p")).setAsFloat(2);
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("n")).asInteger(), 1);
    }

    void typedBindsAndFieldAccess()
    {
        Query q;
        // The list items are joined with a separator; otherwise "t" and "where" would run
        // together. Row 1 matches by date and row 2 by id.
        q.setSql({QStringLiteral("select id, peso, nome, data from t"), QStringLiteral("where id = :1 or data = :d")});
        q.setParam(QStringLiteral("1"), 2);
        q.setParam(QStringLiteral("d"), QDateTime(QDate(2026, 12, 15), QTime(8, 30)));
        q.open();
        QCOMPARE(q.recordCount(), 2);
        QCOMPARE(q.fieldNames(), named({"id", "peso", "nome", "data"}));
        QCOMPARE(q.fieldByName(QStringLiteral("PESO")).kind(), FieldKind::Float);
        QCOMPARE(q.fieldByName(QStringLiteral("data")).kind(), FieldKind::DateTime);
        QCOMPARE(q.fieldByName(QStringLiteral("Nome")).kind(), FieldKind::Text);
        QCOMPARE(q.fieldByName(QStringLiteral("data")).asDateTime(), QDateTime(QDate(2026, 12, 15), QTime(8, 30)));
        // A whole number in a Float field turns into text without a decimal part.
        QCOMPARE(q.fieldByName(QStringLiteral("peso")).asString(), QStringLiteral("120"));
        q.next();
        QVERIFY(!q.eof());
        QCOMPARE(q.fieldByName(QStringLiteral("peso")).asFloat(), 241.5);
        QVERIFY(q.fieldByName(QStringLiteral("data")).isNull());
        // A null reads as empty text, so isNull() is what tells it from a stored empty value.
        QCOMPARE(q.fieldByName(QStringLiteral("data")).asString(), QString());
        // eof() was still false on the last row; it turns true only when next() moves past it.
        q.next();
        QVERIFY(q.eof());
        q.first();
        QCOMPARE(q.recNo(), 1);
        q.last();
        QCOMPARE(q.fieldByName(QStringLiteral("id")).asInteger(), 2);
    }

    // An invalid QDateTime stands for rejected text. Lenient reading accepts two more forms than
    // strict: the T separator and a fraction of a second.
    void storedDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("strict");
        QTest::addColumn<QDateTime>("lenient");
        const QDateTime noon(QDate(2024, 2, 29), QTime(12, 0, 5));
        const QDateTime midnight(QDate(2024, 2, 29), QTime(0, 0));
        QTest::newRow("date and time") << "2024-02-29 12:00:05" << noon << noon;
        QTest::newRow("date only") << "2024-02-29" << midnight << midnight;
        QTest::newRow("T separator") << "2024-02-29T12:00:05" << QDateTime() << noon;
        // The fraction is dropped, not rounded or kept: 05.250 reads as 05.
        QTest::newRow("fraction") << "2024-02-29 12:00:05.250" << QDateTime() << noon;
        QTest::newRow("bare dot") << "2024-02-29 12:00:05." << QDateTime() << QDateTime();
        QTest::newRow("no such day") << "2023-02-29 12:00:05" << QDateTime() << QDateTime();
        QTest::newRow("no such hour") << "2024-02-29 24:00:00" << QDateTime() << QDateTime();
        QTest::newRow("minutes only") << "2024-02-29 12:00" << QDateTime() << QDateTime();
        // This has the length of a proper date, and a plain number conversion would take "+2" as
        // 2, so each position has to be checked for a digit.
        QTest::newRow("sign in a digit") << "2024-+2-29" << QDateTime() << QDateTime();
        QTest::newRow("trailing text") << "2024-02-29 12:00:05 x" << QDateTime() << QDateTime();
        QTest::newRow("national form") << "29/02/2024" << QDateTime() << QDateTime();
    }
    void storedDates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, strict);
        QFETCH(QDateTime, lenient);
        QCOMPARE(parseStoredDateTime(text), strict);
        QCOMPARE(parseStoredDateTime(text, true), lenient);
        if (dbtest::onServer())
            return; // the server types its columns itself
        // An expression column is a date column only when every text in it is a stored date.
        Query q;
        // The id filter leaves one row, so the bound text alone decides the kind of column d,
        // while j is a date in every run.
        q.setSql(QStringLiteral("select :v d, '2024-01-01' j from t where id = 1"));
        q.setParam(QStringLiteral("v"), text);
        q.open();
        // Column typing follows the strict reading: text with a T separator stays Text although
        // the lenient reader accepts it.
        QCOMPARE(q.fieldByName(QStringLiteral("d")).kind(), strict.isValid() ? FieldKind::DateTime : FieldKind::Text);
        QCOMPARE(q.fieldByName(QStringLiteral("j")).asDateTime(), QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    }

    void nullAndEmptyBinds()
    {
        Query q;
        q.setSql(QStringLiteral("select count(*) c from t where nome = :n"));
        // Comparing with null is never true in SQL, so no row matches; the count still returns its
        // one row holding 0.
        q.paramByName(QStringLiteral("n")).setNull();
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("c")).asInteger(), 0);
    }

    void duplicateColumnNamesGetSuffixes()
    {
        Query q;
        // The first column keeps its name and later ones are numbered from 1, which keeps every
        // field reachable by name.
        q.setSql(QStringLiteral("select id, id, id from t"));
        q.open();
        QCOMPARE(q.fieldNames(), named({"id", "id_1", "id_2"}));
    }

    void errors()
    {
        Query q;
        // The line break matters: the error is expected to quote only the text before it.
        q.setSql(QStringLiteral("select nada from t\nwhere 1 = 1"));
        try {
            q.open();
            QFAIL("expected a database error");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.engineMessage().contains(dbtest::perEngine(QStringLiteral("no such column"),
                                                                  QStringLiteral("column \"nada\" does not exist"))),
                     qPrintable(e.engineMessage()));
            QCOMPARE(e.statementFirstLine(), QStringLiteral("select nada from t"));
        }
        // A failed open leaves the query inactive, and the same object is then reused with new
        // SQL.
        QVERIFY(!q.active());

        q.setSql(QStringLiteral("select id from t where id = :id"));
        // Asking for a name the SQL lacks throws instead of creating a parameter.
        QVERIFY_THROWS_EXCEPTION(Erro, q.paramByName(QStringLiteral("other")));
        q.setParam(QStringLiteral("id"), 1);
        q.open();
        try {
            q.fieldByName(QStringLiteral("missing"));
            QFAIL("expected an error naming the field");
        } catch (const Erro &e) {
            QVERIFY(e.mensagem().contains(QStringLiteral("missing")));
        }
        QVERIFY_THROWS_EXCEPTION(Erro, q.fieldByName(QStringLiteral("id")).setValue(3)); // not editing

        Query bad;
        // No row has id 99, so the data stays the same whether or not the refused open() ran the
        // update.
        bad.setSql(QStringLiteral("update t set peso = 1 where id = 99"));
        QVERIFY_THROWS_EXCEPTION(Erro, bad.open()); // no result set
        QVERIFY(!bad.active());
        bad.execSql();
        QCOMPARE(bad.rowsAffected(), 0);

        // An unknown database name passes the constructor and setSql(); the error comes at open().
        Query unknownDb(QStringLiteral("Nowhere"));
        unknownDb.setSql(QStringLiteral("select 1"));
        QVERIFY_THROWS_EXCEPTION(Erro, unknownDb.open());
    }

    void rowsAffectedCountsOnlyThisStatement_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rows");
        QTest::newRow("update") << "update t set peso = 1" << 4;
        QTest::newRow("update matching nothing") << "update t set peso = 1 where id = 99" << 0;
        QTest::newRow("create table") << "create table u (x integer)" << 0;
        QTest::newRow("create index") << "create index t_peso on t (peso)" << 0;
    }
    void rowsAffectedCountsOnlyThisStatement()
    {
        QFETCH(QString, sql);
        QFETCH(int, rows);
        Query before;
        // Doubles t to four rows, ids 1, 2, 11 and 12, which is why the plain update expects 4.
        // The count of 2 left here would show through if a later statement that changes no rows
        // reported a stale figure.
        before.setSql(QStringLiteral("insert into t (id) select id + 10 from t"));
        before.execSql();
        QCOMPARE(before.rowsAffected(), 2);
        Query q;
        q.setSql(sql);
        q.execSql();
        QCOMPARE(q.rowsAffected(), rows);
    }

    void textChangeKeepsNamedValues()
    {
        Query q;
        q.setSql(QStringLiteral("select id from t where id = :id"));
        q.setParam(QStringLiteral("ID"), 2);
        // Adding text after the value was set must not lose it: both :id occurrences use 2, though
        // it was set as ID.
        q.addSql(QStringLiteral("and :id > 0"));
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("id")).asInteger(), 2);
    }

    void memDataset()
    {
        MemDataset m;
        m.addField(QStringLiteral("PESO"), FieldKind::Float);
        m.addField(QStringLiteral("CARCACA"), FieldKind::Integer);
        // The size limits text to five characters, so "4711-3-X" is cut to "4711-" without an
        // error.
        m.addField(QStringLiteral("ID_LOTE_ECOTRACE"), FieldKind::Text, 5);
        m.createDataSet();
        m.append();
        m.fieldByName(QStringLiteral("peso")).setAsFloat(120.5);
        m.fieldByName(QStringLiteral("carcaca")).setAsString(QStringLiteral("2"));
        m.fieldByName(QStringLiteral("id_lote_ecotrace")).setAsString(QStringLiteral("4711-3-X"));
        m.post();
        QCOMPARE(m.recordCount(), 1);
        QCOMPARE(m.fieldByName(QStringLiteral("CARCACA")).asInteger(), 2);
        QCOMPARE(m.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).asString(), QStringLiteral("4711-"));
        m.append();
        // Text that is no number throws, but the appended row stays pending until cancel()
        // discards it, leaving the count at 1.
        QVERIFY_THROWS_EXCEPTION(Erro, m.fieldByName(QStringLiteral("CARCACA")).setAsString(QStringLiteral("x")));
        m.cancel();
        QCOMPARE(m.recordCount(), 1);
        m.emptyDataSet();
        QVERIFY(m.isEmpty());
        QVERIFY(m.eof());
    }

    // Whatever a row-number column holds, every reader sees the row's place.
    void rowNumberField()
    {
        Query q;
        // The constant 7 can never be mistaken for a row's place here, as t has two rows.
        q.setSql(QStringLiteral("select id, 7 linha, nome from t order by id"));
        q.setRowNumberField(QStringLiteral("LINHA"));
        q.open();
        // valueAt() takes row and column from 0, while the row number shown starts at 1.
        QCOMPARE(q.valueAt(0, 1).toLongLong(), 1);
        QCOMPARE(q.valueAt(1, 1).toLongLong(), 2);
        q.last();
        QCOMPARE(q.fieldByName(QStringLiteral("LINHA")).asInteger(), 2);
        QCOMPARE(q.fieldByName(QStringLiteral("LINHA")).oldValue().toLongLong(), 2);
        QVERIFY(q.locate(QStringLiteral("LINHA"), 1));
        QCOMPARE(q.fieldByName(QStringLiteral("ID")).asInteger(), 1);
        // The search sees row numbers, not the 7 that was read, so it fails and leaves the current
        // row at the first.
        QVERIFY(!q.locate(QStringLiteral("LINHA"), 7));
        q.edit();
        QCOMPARE(q.fieldByName(QStringLiteral("LINHA")).asInteger(), 1);
        q.cancel();
        // Without it, the column is what was read.
        q.setRowNumberField({});
        // Clearing the name acts on the open query at once, with no need to reopen it.
        QCOMPARE(q.valueAt(1, 1).toLongLong(), 7);
    }
};

// Supplies a main() without a GUI, so no display is needed. The moc include after it is required
// because the Q_OBJECT class lives in a source file.
QTEST_GUILESS_MAIN(tst_Query)
#include "tst_Query.moc"
