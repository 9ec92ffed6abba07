// The Oracle results the library's statements rely on, on whichever engine runs the test
// (KORVO_TEST_ENGINE): the same table passes on the embedded engine and on the server.
#include "testlib/Engines.h"

#include "core/Decimal.h"
#include "db/Clock.h"
#include "db/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/HostRoutines.h"

#include <QHash>
#include <QTest>

using namespace db;
using dbtest::params;

namespace {

// A value with its kind, numbers as their shortest exact decimal: 228.89999999999998 never
// passes for 228.9. (Whether a whole number arrives as an integer or a double is the
// engine's affair; the library reads both alike.)
QString exactText(const QVariant &v)
{
    // Checked first because a NULL can still carry a type, and must not print as 0 or as empty
    // text.
    if (v.isNull() || !v.isValid())
        return QStringLiteral("null");
    switch (v.typeId()) {
    // A double goes through Decimal, which prints the shortest decimal that reads back as it, so
    // 228.9 gives number:228.9 and 120.0 gives number:120.
    case QMetaType::Double:
        return QStringLiteral("number:")
               + QString::fromStdString(core::Decimal::fromDouble(v.toDouble()).toPlainString());
    case QMetaType::LongLong:
        // Carries the same tag as a double, so 5 and 5.0 both read number:5 and a row need not say
        // which one the engine returns.
        return QStringLiteral("number:") + v.toString();
    case QMetaType::QDateTime:
        // Printed to the whole second; a fraction of a second would not show here.
        return QStringLiteral("date:") + v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        // Whatever type is not listed above is tagged as text, so a number that arrives as a
        // string fails a row that expects number:.
        return QStringLiteral("text:") + v.toString();
    }
}

// A table of our own beside the host's, in one of its schemas.
const QString kTable = QStringLiteral("KORVO_PEC.TESTE_DIALETO");

} // namespace

// Declares Params as a meta type, since the binds columns of the data tables hold it and QFETCH
// reads it back by that type.
Q_DECLARE_METATYPE(db::Params)

class tst_OracleCompat : public QObject {
    Q_OBJECT
    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    std::unique_ptr<Connection> c;

    // Returns the first cell. A result without rows gives a marker text instead, so that exactText
    // keeps it apart from a row whose value is NULL.
    QVariant scalar(const QString &sql, const Params &p = {})
    {
        const Result r = c->execute(sql, p);
        if (r.rows.isEmpty() || r.rows[0].isEmpty())
            return QVariant(QStringLiteral("<no row>"));
        return r.rows[0][0];
    }
    // Counts rows of the test table; the default condition is true for each row, so count() gives
    // the size of the table.
    qint64 count(const QString &where = QStringLiteral("1 = 1"))
    {
        return scalar(QStringLiteral("select count(*) from %1 where %2").arg(kTable, where)).toLongLong();
    }

private slots:
    void initTestCase()
    {
        hostdb::registerHostRoutines();
        db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
        // The routines and the dialect are in place before init opens the first connection.
        db::sqlite::installOracleDialect();
    }
    void init()
    {
        scratch = std::make_unique<dbtest::ScratchDatabase>(dbtest::ScratchDatabase::Content::HostDatabase);
        QVERIFY2(scratch->isValid(), qPrintable(scratch->errorString()));
        c = openConnection(scratch->target());
        // The embedded engine holds schema and table as one quoted name, while the server has a
        // real schema, hence two scripts for one table. TIMESTAMP(0) keeps whole seconds, as
        // Oracle's DATE does.
        c->executeScript(dbtest::perEngine(
            QStringLiteral("CREATE TABLE \"KORVO_PEC.TESTE_DIALETO\" (ID NUMBER PRIMARY KEY, NOME VARCHAR2(40),"
                           " PESO NUMBER, DATA DATE)"),
            QStringLiteral("CREATE TABLE KORVO_PEC.TESTE_DIALETO (ID NUMERIC PRIMARY KEY, NOME VARCHAR(40),"
                           " PESO NUMERIC, DATA TIMESTAMP(0))")));
    }
    void cleanup()
    {
        c.reset();
        scratch.reset();
        // Runs after a test that failed halfway too, so a clock fixed by one test does not reach
        // the next.
        db::setClock({});
    }

    // Each row is a query of one value, its binds and the value as exactText prints it. The row
    // names are also the keys of the gaps table in results(), so a renamed row has to be renamed
    // there.
    void results_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Params>("binds");
        QTest::addColumn<QString>("expected");
        const Params none;
        QTest::newRow("'' is NULL") << "select '' from dual" << none << "null";
        // An empty string passed as a bind must count as NULL, just like the literal ''.
        QTest::newRow("empty bind is NULL") << "select count(*) from dual where :x is null" << params({{"x", ""}})
                                            << "number:1";
        QTest::newRow("nvl of empty bind") << "select nvl(:x, 'v') from dual" << params({{"x", ""}}) << "text:v";
        QTest::newRow("nvl keeps a value") << "select nvl(peso, 0) from dual, (select 5 peso from dual) t"
                                           << none << "number:5";
        QTest::newRow("concat skips NULL") << "select 'a' || null || 'b' from dual" << none << "text:ab";
        QTest::newRow("concat of NULLs is NULL") << "select null || '' from dual" << none << "null";
        QTest::newRow("concat of numbers") << "select 1 || 2 x from dual" << none << "text:12";
        // Oracle writes a number below one without its leading zero, so 0.5 joins as .5 and not as
        // 0.5.
        QTest::newRow("concat of a fraction") << "select 'x' || 0.5 from dual" << none << "text:x.5";
        QTest::newRow("concat of a bound fraction") << "select 'x' || :n from dual" << params({{"n", 0.25}})
                                                    << "text:x.25";
        QTest::newRow("concat with a bind") << "select 'lote ' || :n from dual" << params({{"n", 7}}) << "text:lote 7";
        QTest::newRow("division is exact") << "select 7 / 2 from dual" << none << "number:3.5";
        QTest::newRow("decimal sum") << "select 100.7 + 128.2 from dual" << none << "number:228.9";
        // Added as binary doubles, 100.7 and 128.2 give 228.89999999999998, and exactText would
        // show it.
        QTest::newRow("decimal binds") << "select :a + :b from dual" << params({{"a", 100.7}, {"b", 128.2}})
                                       << "number:228.9";
        QTest::newRow("round half away") << "select round(123.45, 1) from dual" << none << "number:123.5";
        QTest::newRow("round to integer") << "select round(2.5) from dual" << none << "number:3";
        QTest::newRow("round negative") << "select round(-2.5) from dual" << none << "number:-3";
        // Negative places round to the left of the point: 1234.5 to hundreds is 1200.
        QTest::newRow("round to hundreds") << "select round(1234.5, -2) from dual" << none << "number:1200";
        // 123.4 is 617 times 0.2, so nothing is left. A remainder taken on binary doubles would
        // come out just under 0.2.
        QTest::newRow("mod exact") << "select mod(123.4, 0.2) from dual" << none << "number:0";
        QTest::newRow("mod sign of m") << "select mod(-7, 3) from dual" << none << "number:-1";
        // Oracle returns the first argument here instead of raising an error, unlike the 1 / 0 in
        // errors_data().
        QTest::newRow("mod by zero") << "select mod(7, 0) from dual" << none << "number:7";
        // 483 times 0.5 is 241.5, which leaves 0.2.
        QTest::newRow("mod of a bound weight") << "select mod(:p, 0.5) from dual" << params({{"p", 241.7}})
                                               << "number:0.2";
        QTest::newRow("decode match") << "select decode(1, 1, 'um', 'outro') from dual" << none << "text:um";
        QTest::newRow("decode default") << "select decode(2, 1, 'um', 'outro') from dual" << none << "text:outro";
        // The equals operator would give no match here: DECODE treats two NULLs as equal.
        QTest::newRow("decode NULL matches NULL")
            << "select decode(nome, null, 'nulo', 'x') from (select cast(null as varchar(10)) nome from dual) t" << none
            << "text:nulo";
        QTest::newRow("to_char date") << "select to_char(:d, 'dd/mm/yyyy hh24:mi:ss') from dual"
                                      << params({{"d", QDateTime(QDate(2026, 3, 2), QTime(7, 5, 9))}})
                                      << "text:02/03/2026 07:05:09";
        QTest::newRow("to_date") << "select to_date('02/03/2026', 'dd/mm/yyyy') from dual" << none
                                 << "date:2026-03-02 00:00:00";
        QTest::newRow("trunc date") << "select trunc(to_date('02/03/2026 07:05', 'dd/mm/yyyy hh24:mi')) from dual"
                                    << none << "date:2026-03-02 00:00:00";
        QTest::newRow("user") << "select user from dual" << none << "text:KORVO";
        // The first of the two characters is the decimal mark and the second the group mark. The
        // mask has ten places and one more for the sign, so the eight characters of 1.234,50 get
        // three blanks in front.
        QTest::newRow("to_char with NLS characters")
            << "select to_char(1234.5, '999G990D00', 'NLS_NUMERIC_CHARACTERS='',.''') from dual" << none
            << "text:   1.234,50";
        // FM drops the padding, and 241.499 rounds to the mask's two decimals.
        QTest::newRow("to_char FM with NLS characters")
            << "select to_char(241.499, 'FM9990D00', 'NLS_NUMERIC_CHARACTERS='',.''') from dual" << none
            << "text:241,50";
        QTest::newRow("upper is unicode") << "select upper('égua') from dual" << none << "text:ÉGUA";
        QTest::newRow("to_char with the session's characters")
            << "select to_char(1234.5, 'FM9G990D00') from dual" << none << "text:1.234,50";
        QTest::newRow("to_char D and G keep the sign's place")
            << "select to_char(1234.5, '9G990D00') from dual" << none << "text: 1.234,50";
        // The sign stands right before the first digit, not at the left edge: six places plus the
        // sign give seven characters, two blanks and -0,50.
        QTest::newRow("to_char D of a negative fraction") << "select to_char(-0.5, '990D00') from dual" << none
                                                          << "text:  -0,50";
        // A comma and a point written in the mask print as they stand, while D and G take the
        // session's characters.
        QTest::newRow("to_char literal separators stay")
            << "select to_char(1234.5, '9,990.00') from dual" << none << "text: 1,234.50";
        QTest::newRow("to_char D of a bound number in a concatenation")
            << "select to_char(:p, 'FM990D0') || ' kg' from dual" << params({{"p", 241.45}}) << "text:241,5 kg";
        // 12345.6 has five whole digits and the mask four places. FM does not shorten the overflow
        // mark: seven mask places and the sign make eight characters.
        QTest::newRow("to_char overflow with NLS characters")
            << "select to_char(12345.6, 'FM9G990D0', 'NLS_NUMERIC_CHARACTERS=''.,''') from dual" << none
            << "text:########";
        QTest::newRow("to_char overflow with literal separators") << "select to_char(-12345, '9,990.0') from dual"
                                                                  << none << "text:########";
        // The minus uses the place kept for the sign, so four digits still fit; the five digits of
        // the next row do not.
        QTest::newRow("to_char within its places") << "select to_char(-1234, '9G990') from dual" << none
                                                   << "text:-1.234";
        QTest::newRow("to_char G overflow") << "select to_char(12345, '9G990') from dual" << none << "text:######";
        QTest::newRow("to_char of a fraction") << "select to_char(0.5) from dual" << none << "text:.5";
        QTest::newRow("to_char of a negative fraction") << "select to_char(-0.25) from dual" << none << "text:-.25";
        QTest::newRow("to_char of a whole number") << "select to_char(10) from dual" << none << "text:10";
        QTest::newRow("decode of untyped NULLs") << "select decode(null, null, 'a', 'b') from dual" << none << "text:a";
        // This bind has no type of its own, so the comparison with null must work without one.
        QTest::newRow("decode of a null bind") << "select decode(:p, null, 'vazio', 'cheio') from dual"
                                               << params({{"p", QVariant()}}) << "text:vazio";
        QTest::newRow("decode of an empty bind") << "select decode(:p, null, 'vazio', 'cheio') from dual"
                                                 << params({{"p", ""}}) << "text:vazio";
        QTest::newRow("decode of a bind that has a value") << "select decode(:p, null, 'vazio', 'cheio') from dual"
                                                           << params({{"p", "x"}}) << "text:cheio";
        // The type of the search value picks the comparison: against the number 1, '01' becomes 1
        // and matches; against the text '1' in the next row it stays '01' and does not.
        QTest::newRow("decode compares numbers when the search is one")
            << "select decode('01', 1, 'um', 'outro') from dual" << none << "text:um";
        QTest::newRow("decode compares texts as texts")
            << "select decode('01', '1', 'igual', 'diferente') from dual" << none << "text:diferente";
        // The first result is the text 'um', so the default 2 has to come back as the text 2.
        QTest::newRow("decode results take the first one's type") << "select decode(2, 1, 'um', 2) from dual"
                                                                  << none << "text:2";
        QTest::newRow("decode without a default") << "select decode('x', 'a', 1) from dual" << none << "null";
        // A NULL does not match 1, so the outer DECODE goes to its default, and the inner one
        // matches null and gives nenhum.
        QTest::newRow("decode nested in a concatenation")
            << "select 'lote ' || decode(:n, 1, 'um', decode(:n, null, 'nenhum', 'outro')) || '.' from dual"
            << params({{"n", QVariant()}}) << "text:lote nenhum.";
        QTest::newRow("decode with a subquery as the search")
            << "select decode(5, (select max(5) from dual), 'sim', 'nao') from dual" << none << "text:sim";
        QTest::newRow("number beside LIKE") << "select count(*) from dual where 1234 like '12%'" << none << "number:1";
        // Seven days from midnight to midnight plus half a day up to noon give 7.5.
        QTest::newRow("date minus date in days")
            << "select to_date('17/03/2026 12:00', 'dd/mm/yyyy hh24:mi') - to_date('10/03/2026', 'dd/mm/yyyy') from dual"
            << none << "number:7.5";
        QTest::newRow("date plus days") << "select to_date('17/03/2026', 'dd/mm/yyyy') + 1 from dual" << none
                                        << "date:2026-03-18 00:00:00";
        QTest::newRow("date minus days") << "select to_date('17/03/2026', 'dd/mm/yyyy') - 2 from dual" << none
                                         << "date:2026-03-15 00:00:00";
        // A quarter of a day is six hours, so the quotient has to keep its fraction.
        QTest::newRow("date plus hours") << "select to_date('17/03/2026', 'dd/mm/yyyy') + 6 / 24 from dual" << none
                                         << "date:2026-03-17 06:00:00";
        // The difference of these two is 7.5 days; the rows below reuse it as 180 hours, as 7
        // whole days and as a value above 7.4.
        const Params week = params({{"a", QDateTime(QDate(2026, 3, 17), QTime(12, 0))},
                                    {"b", QDateTime(QDate(2026, 3, 10), QTime(0, 0))}});
        QTest::newRow("bound date minus bound date") << "select :a - :b from dual" << week << "number:7.5";
        QTest::newRow("date difference in hours") << "select (:a - :b) * 24 from dual" << week << "number:180";
        QTest::newRow("date difference truncated") << "select trunc(:a - :b) from dual" << week << "number:7";
        QTest::newRow("date difference in a condition") << "select count(*) from dual where :a - :b > 7.4" << week
                                                        << "number:1";
        QTest::newRow("to_date minus a bound date")
            << "select to_date('17/03/2026 12:00', 'dd/mm/yyyy hh24:mi') - :b from dual" << week << "number:7.5";
        QTest::newRow("bound date minus half a day") << "select :b - 0.5 from dual" << week
                                                     << "date:2026-03-09 12:00:00";
        QTest::newRow("sysdate minus itself") << "select sysdate - sysdate from dual" << none << "number:0";
        // In Oracle || and + rank the same and run left to right: '1' || 2 is '12', and 12 + 3 is
        // 15.
        QTest::newRow("concat and plus left to right") << "select '1' || 2 + 3 from dual" << none << "number:15";
        QTest::newRow("plus then concat") << "select 1 + 2 || '0' from dual" << none << "text:30";
        // '12' less 3 is 9, and the last || turns that number into text again.
        QTest::newRow("concat, minus, concat left to right") << "select '1' || 2 - 3 || 'x' from dual" << none
                                                             << "text:9x";
        QTest::newRow("times binds before concat") << "select 'x' || 2 * 3 from dual" << none << "text:x6";
        // The NULL drops out of the joined text, which leaves '2', and 2 + 3 is 5.
        QTest::newRow("NULL concat then plus") << "select null || 2 + 3 from dual" << none << "number:5";
        // With n = 2 the joined text is '12', and 12 + 1 equals 13.
        QTest::newRow("concat then plus in a condition")
            << "select count(*) from dual where '1' || :n + 1 = 13" << params({{"n", 2}}) << "number:1";
    }
    void results()
    {
        QFETCH(QString, sql);
        QFETCH(Params, binds);
        QFETCH(QString, expected);
        QString got;
        try {
            // A refused statement becomes a value as well, so it fails the comparison below like a
            // wrong result, and a listed gap may be an error or a wrong value.
            got = exactText(scalar(sql, binds));
        } catch (const DatabaseError &e) {
            got = QStringLiteral("error:") + e.engineMessage();
        }
        // Gaps not mended yet, each on one engine: the case stays here and fails (XPASS) once
        // its engine gives Oracle's result.
        static const QHash<QString, Driver> gaps = {
            {QStringLiteral("date minus date in days"), Driver::Sqlite},
            {QStringLiteral("date plus days"), Driver::Sqlite},
            {QStringLiteral("date minus days"), Driver::Sqlite},
            {QStringLiteral("date plus hours"), Driver::Sqlite},
            {QStringLiteral("bound date minus bound date"), Driver::Sqlite},
            {QStringLiteral("date difference in hours"), Driver::Sqlite},
            {QStringLiteral("date difference truncated"), Driver::Sqlite},
            {QStringLiteral("date difference in a condition"), Driver::Sqlite},
            {QStringLiteral("to_date minus a bound date"), Driver::Sqlite},
            {QStringLiteral("bound date minus half a day"), Driver::Sqlite},
            {QStringLiteral("sysdate minus itself"), Driver::Sqlite},
            {QStringLiteral("decode results take the first one's type"), Driver::Sqlite},
        };
        const auto gap = gaps.constFind(QString::fromUtf8(QTest::currentDataTag()));
        // A gap counts for its own engine only; on the other one the same row must pass. The
        // expectation has to be set before the comparison it covers.
        if (gap != gaps.cend() && *gap == dbtest::engine())
            QEXPECT_FAIL("", "dialect gap not mended yet on this engine", Continue);
        QCOMPARE(got, expected);
    }

    // A bind that is only an operand of || is text, as Oracle binds it, and the server is told
    // so up front: a scale log growing by its frames, text and numbers alike, with nothing refused.
    void bindsInAConcatenation()
    {
        c->execute(QStringLiteral("insert into %1 (id, nome) values (1, 'E01')").arg(kTable));
        const QString append = QStringLiteral("update %1 set nome = nome || :s where id = :id").arg(kTable);
        c->execute(append, params({{"s", QStringLiteral("20500")}, {"id", 1}}));
        c->execute(append, params({{"s", 7}, {"id", 1}}));
        c->execute(append, params({{"s", 0.25}, {"id", 1}}));
        // E01, then 20500, 7 and .25 joined without separators.
        QCOMPARE(exactText(scalar(QStringLiteral("select nome from %1 where id = 1").arg(kTable))),
                 QStringLiteral("text:E01205007.25"));
        // The final text would look the same if the server had refused a statement first and a
        // second attempt had gone through, so its error list must be empty as well.
        const QStringList refused = scratch->serverErrors();
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(u'\n')));
    }

    // Oracle compares a number's TO_CHAR text with LIKE: "120.50" is 120.5, 0.5 is ".5".
    void numbersBesideLike_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<Params>("binds");
        QTest::addColumn<QString>("ids");
        const Params none;
        QTest::newRow("literal pattern") << "peso like '12%'" << none << "1,2";
        // The weights read as 120, 120.5 and .5, so the pattern finds rows 2 and 3.
        QTest::newRow("bound pattern") << "peso like :p" << params({{"p", "%.5"}}) << "2,3";
        // The weight written as 120.50 reads as 120.5 and does not end in 0.
        QTest::newRow("no trailing zeros") << "peso like '%0'" << none << "1";
        QTest::newRow("no zero before the point") << "peso like '0%'" << none << "";
        // Rows 2 and 3 end in 5. Row 4 has no weight, and NULL NOT LIKE is not true, so it is left
        // out even before the test on id.
        QTest::newRow("not like") << "peso not like '%5' and id not like '4'" << none << "1";
        // The whole product is the operand: 120.5 times 2 is 241.
        QTest::newRow("expression beside like") << "peso * 2 like '241'" << none << "2";
        QTest::newRow("text column unchanged") << "nome like 'B%' or peso like '.5'" << none << "1,3";
        QTest::newRow("number literal") << "12345 like '12%' and id = 1" << none << "1";
    }
    void numbersBesideLike()
    {
        QFETCH(QString, where);
        QFETCH(Params, binds);
        QFETCH(QString, ids);
        c->execute(QStringLiteral("insert into korvo_pec.teste_dialeto (id, nome, peso) values (1, 'Boi', 120)"));
        c->execute(QStringLiteral("insert into korvo_pec.teste_dialeto (id, nome, peso) values (2, 'vaca', 120.50)"));
        c->execute(QStringLiteral("insert into korvo_pec.teste_dialeto (id, nome, peso) values (3, null, 0.5)"));
        c->execute(QStringLiteral("insert into korvo_pec.teste_dialeto (id, nome, peso) values (4, null, null)"));
        // Inside open work too: the statement the server refused first must not spoil it.
        c->beginWrite();
        const Result r =
            c->execute(QStringLiteral("select id from korvo_pec.teste_dialeto where %1 order by id").arg(where), binds);
        QStringList got;
        for (const auto &row : r.rows)
            got << row[0].toString();
        // The order by in the query makes this joined list of ids comparable; no match gives an
        // empty text.
        QCOMPARE(got.join(u','), ids);
        QVERIFY(c->inTransaction());
        // A transaction that had broken off on the server would refuse this update, so it shows
        // that the open work can go on.
        c->execute(QStringLiteral("update korvo_pec.teste_dialeto set nome = 'x' where id = 4"));
        QCOMPARE(count(QStringLiteral("nome = 'x'")), 1);
    }

    void sysdateFollowsTheFixedClock()
    {
        const QDateTime fixed(QDate(2026, 3, 2), QTime(7, 30, 15));
        db::setClock([fixed] { return fixed; });
        QCOMPARE(exactText(scalar(QStringLiteral("select sysdate from dual"))), QStringLiteral("date:2026-03-02 07:30:15"));
        // One minute later than the first clock, 07:31:15, so a time kept from the first query
        // would show 07:30.
        db::setClock([fixed] { return fixed.addSecs(60); });
        QCOMPARE(exactText(scalar(QStringLiteral("select to_char(sysdate, 'hh24:mi') from dual"))),
                 QStringLiteral("text:07:31"));
    }

    // The host's routines stamp rows with the database clock: a fixed clock reaches them too,
    // each call with the clock's time of that moment, and a clock no longer fixed lets go.
    void routinesReadTheFixedClock()
    {
        c->execute(QStringLiteral("insert into korvo_ven.layout_exp (id_layout_exp, sql) values (1, 'x')"));
        const QString mark = QStringLiteral("BEGIN KORVO_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO(:id); END;");
        const QString used = QStringLiteral("select data_utilizacao from korvo_ven.layout_exp where id_layout_exp = 1");
        const QDateTime fixed(QDate(2025, 11, 4), QTime(6, 15, 30));
        db::setClock([fixed] { return fixed; });
        c->execute(mark, params({{"id", 1}}));
        QCOMPARE(exactText(scalar(used)), QStringLiteral("date:2025-11-04 06:15:30"));
        db::setClock([fixed] { return fixed.addDays(1); });
        c->execute(mark, params({{"id", 1}}));
        QCOMPARE(exactText(scalar(used)), QStringLiteral("date:2025-11-05 06:15:30"));
        db::setClock({});
        // The stamp may drop fractions of a second and so lie a little before the call; two
        // seconds on either side allow for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        c->execute(mark, params({{"id", 1}}));
        const QDateTime stamped = scalar(used).toDateTime();
        QVERIFY2(stamped >= before && stamped <= QDateTime::currentDateTime().addSecs(2),
                 qPrintable(stamped.toString(Qt::ISODate)));
    }

    void sequences()
    {
        const qint64 first = scalar(QStringLiteral("select korvo_pec.sq_carcaca_pesagem.nextval from dual")).toLongLong();
        // Written in upper case it still means the same sequence, so the numbers follow each
        // other.
        const qint64 second = scalar(QStringLiteral("SELECT KORVO_PEC.SQ_CARCACA_PESAGEM.NEXTVAL FROM DUAL")).toLongLong();
        QCOMPARE(second, first + 1);
    }

    void columnNames()
    {
        const Result r = c->execute(QStringLiteral("select 1 abc, 2 \"Espécie\", 3 AbC2 from dual"));
        // Unquoted names come back in upper case, as in Oracle; the quoted one keeps its spelling
        // and accent.
        QCOMPARE(r.columns, (QStringList{"ABC", "Espécie", "ABC2"}));
    }

    void bindsIntoTypedColumns()
    {
        c->execute(QStringLiteral("BEGIN KORVO.SET_NLS_PARAMETERS; END;"));
        // The weight and the date are texts here: the comma is read as the decimal mark, the date
        // as day, month, year, and the empty name is stored as NULL.
        c->execute(QStringLiteral("insert into korvo_pec.teste_dialeto (id, nome, peso, data) values (:id, :nome, :peso, :data)"),
                   params({{"id", 1}, {"nome", ""}, {"peso", "241,5"}, {"data", "02/03/2026"}}));
        c->execute(QStringLiteral("insert into korvo_pec.teste_dialeto (id, nome, peso, data) values (:id, :nome, :peso, :data)"),
                   params({{"id", 2}, {"nome", "Boi"}, {"peso", 120.0}, {"data", QDateTime(QDate(2026, 3, 2), QTime(7, 0))}}));
        QCOMPARE(count(QStringLiteral("nome is null")), 1);
        // The id is bound as the text 1 and still has to find the numeric key.
        QCOMPARE(exactText(scalar(QStringLiteral("select peso from korvo_pec.teste_dialeto where id = :id"),
                                  params({{"id", "1"}}))),
                 QStringLiteral("number:241.5"));
        QCOMPARE(exactText(scalar(QStringLiteral("select peso from korvo_pec.teste_dialeto where id = 2"))),
                 QStringLiteral("number:120"));
        QCOMPARE(exactText(scalar(QStringLiteral("select data from korvo_pec.teste_dialeto where id = 1"))),
                 QStringLiteral("date:2026-03-02 00:00:00"));
        // A date bind finds its row whatever its time part says.
        QCOMPARE(scalar(QStringLiteral("select id from korvo_pec.teste_dialeto where data = :d"),
                        params({{"d", QDateTime(QDate(2026, 3, 2), QTime(7, 0))}}))
                     .toLongLong(),
                 2);
        // Text that is no number must be refused, not stored as it is or taken as 0.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 c->execute(QStringLiteral("update korvo_pec.teste_dialeto set peso = :p where id = 1"),
                                            params({{"p", "abc"}})));
    }

    void errors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("contains");
        QTest::newRow("division by zero") << "select 1 / 0 from dual" << "ORA-01476";
        // The marker is refused, and the message names the form to write instead.
        QTest::newRow("outer join marker") << "select 1 from dual a, dual b where a.dummy = b.dummy(+)" << "LEFT JOIN";
        QTest::newRow("unknown routine") << "select korvo.pkg_nada.rotina(1) from dual" << "KORVO.PKG_NADA.ROTINA";
        QTest::newRow("unsupported block") << "BEGIN FOR i IN 1..2 LOOP NULL; END LOOP; END;" << "FOR";
    }
    void errors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, contains);
        try {
            c->execute(sql);
            QFAIL("the statement ran");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.mensagem().contains(contains), qPrintable(e.mensagem()));
        }
    }

    void sessionRoutines()
    {
        // The company is bound as a double and must read back as a plain whole number.
        c->execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;"), params({{"empresa", 7.0}}));
        QCOMPARE(exactText(scalar(QStringLiteral("select KORVO.PKG_KORVO.Get_Empresa EMPRESA from dual"))),
                 QStringLiteral("number:7"));
        // Another session has its own company.
        auto other = openConnection(scratch->target());
        // The first session's 7 must not show through: a session that has set nothing reads 0.
        QCOMPARE(other->execute(QStringLiteral("select korvo.pkg_korvo.get_empresa from dual")).rows[0][0].toLongLong(), 0);
    }

    void blockIsAtomic()
    {
        try {
            c->execute(QStringLiteral("BEGIN insert into korvo_pec.teste_dialeto (id) values (1);"
                                      " insert into korvo_pec.teste_dialeto (id) values (1); END;"));
            QFAIL("a duplicate key passed");
        } catch (const DatabaseError &) {
        }
        // The second insert breaks the primary key, and the first one must go with it.
        QCOMPARE(count(), 0);
        QVERIFY(!c->inTransaction());
        // The session goes on as before.
        c->execute(QStringLiteral("insert into korvo_pec.teste_dialeto (id) values (2)"));
        QCOMPARE(count(), 1);
    }

    void blockNotFoundBranch()
    {
        const QString upsert = QStringLiteral("BEGIN update korvo_pec.teste_dialeto set peso = :p where id = :id;"
                                              " IF SQL%NOTFOUND THEN insert into korvo_pec.teste_dialeto (id, peso)"
                                              " values (:id, :p); END IF; END;");
        // The first run updates no row, so the branch inserts 5 with 10; the second finds the row
        // and leaves the branch alone.
        c->execute(upsert, params({{"id", 5}, {"p", 10}}));
        c->execute(upsert, params({{"id", 5}, {"p", 20}}));
        QCOMPARE(count(), 1);
        QCOMPARE(scalar(QStringLiteral("select peso from korvo_pec.teste_dialeto where id = 5")).toLongLong(), 20);
    }

    void blockCommitEndsOpenWork()
    {
        c->beginWrite();
        c->execute(QStringLiteral("insert into korvo_pec.teste_dialeto (id) values (1)"));
        c->execute(QStringLiteral("BEGIN insert into korvo_pec.teste_dialeto (id) values (2); COMMIT; END;"));
        QVERIFY(!c->inTransaction());
        // A second connection sees committed rows only, so a count of 2 shows that the block's
        // COMMIT also took the insert made before the block.
        auto other = openConnection(scratch->target());
        QCOMPARE(other->execute(QStringLiteral("select count(*) from korvo_pec.teste_dialeto")).rows[0][0].toLongLong(), 2);
    }

    void setRoleHasNoEffect()
    {
        const Result r = c->execute(QStringLiteral("SET ROLE KORVO_USER IDENTIFIED BY X1Y2"));
        // The statement must pass without a result set and without changed rows, so a caller can
        // go on.
        QVERIFY(!r.isQuery);
        QCOMPARE(r.changes, 0);
    }
};

QTEST_GUILESS_MAIN(tst_OracleCompat)
#include "tst_OracleCompat.moc"
