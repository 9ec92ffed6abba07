/*
 * Checks how Oracle SQL is rewritten for the embedded engine and for the server, and what the
 * rewritten SQL then returns on the embedded one. The rewrite tests compare text alone and run no
 * statement; the other tests run Oracle SQL on a SQLite file. init() makes a new file with three
 * animals for each test function or data row, so tests may change data freely, while the routine
 * registry and the clock are shared by the process. The dialect is installed before the first
 * connection opens, and a test that fixes the clock puts it back.
 */
#include "core/Decimal.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/pg/OracleDialect.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/OracleRewrite.h"
#include "db/sqlite/Routines.h"
#include "testlib/TestSupport.h"

#include <QTest>

#include <sqlite3.h>

using namespace db;
using namespace db::sqlite;

namespace {
// Prints 1 and 1.0 alike, for a test that cares about the value and not about integer or real.
// QString::number keeps six significant digits.
QString numberTextOf(const QVariant &v)
{
    return v.isNull() ? QStringLiteral("null") : QString::number(v.toDouble());
}

// A result as the engine holds it: its type and the shortest text that reads back as it,
// so 228.89999999999998 never passes for 228.9.
QString exactText(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("null");
    // Unlike numberTextOf, this keeps real and integer apart, because several tests check which of
    // the two a result is: 24 from integers, but 435 as a real.
    if (v.typeId() == QMetaType::Double)
        return QStringLiteral("real:") + QString::fromStdString(core::Decimal::fromDouble(v.toDouble()).toPlainString());
    if (v.typeId() == QMetaType::LongLong)
        return QStringLiteral("integer:") + v.toString();
    return QStringLiteral("text:") + v.toString();
}

Params params(std::initializer_list<std::pair<QString, QVariant>> values)
{
    Params p;
    for (const auto &[k, v] : values)
        p.set(k, v);
    return p;
}
} // namespace

class tst_OracleDialect : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;
    std::unique_ptr<sqlite::Connection> c;
    // Numbers the files o1.db, o2.db and so on, so that no test finds rows another one left
    // behind.
    int fileNo = 0;

    // Gives a marker text when there is no row, so a missing row is not taken for a NULL.
    QVariant scalar(const QString &sql, const Params &p = {})
    {
        const Result r = c->execute(sql, p);
        if (r.rows.isEmpty() || r.rows[0].isEmpty())
            return QVariant(QStringLiteral("<no row>"));
        return r.rows[0][0];
    }

private slots:
    void initTestCase()
    {
        installOracleDialect();
        // With 1, 1 the routine takes exactly one argument.
        registerRoutine({QStringLiteral("KORVO_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE"), 1, 1,
                         [](sqlite::Connection &conn, const QVector<QVariant> &args) {
                             // Raw SQL is not translated, so it names the table as stored: schema
                             // and table in one quoted name.
                             return conn.executeRaw(QStringLiteral("SELECT COUNT(*) FROM \"KORVO_PEC.ANIMAL\" WHERE LOTE = ?1"),
                                                    {args[0]})
                                 .rows[0][0];
                         }});
    }

    void init()
    {
        c = sqlite::Connection::open(tmp.file(QStringLiteral("o%1.db").arg(++fileNo)));
        // Later tests count on these rows: lot 7 has animals 1 and 2 with 120 and 241.5, lot 8 has
        // animal 3 without a weight, and the sequence stands at 100, so its next value is 101.
        c->executeScript(QStringLiteral(
            "CREATE TABLE KORVO_SEQUENCES (NAME TEXT PRIMARY KEY, LAST_VALUE INTEGER NOT NULL,"
            " INCREMENT_BY INTEGER NOT NULL DEFAULT 1);"
            "INSERT INTO KORVO_SEQUENCES VALUES ('KORVO_PEC.SQ_CARCACA_PESAGEM', 100, 1);"
            "CREATE TABLE \"KORVO_PEC.ANIMAL\" (ID NUMBER PRIMARY KEY, LOTE NUMBER, NOME VARCHAR2(40),"
            " PESO NUMBER, DATA_ABATE DATE);"
            "INSERT INTO \"KORVO_PEC.ANIMAL\" VALUES (1, 7, 'Boi', 120, '2026-03-02 00:00:00');"
            "INSERT INTO \"KORVO_PEC.ANIMAL\" VALUES (2, 7, 'vaca', 241.5, '2026-03-02 00:00:00');"
            "INSERT INTO \"KORVO_PEC.ANIMAL\" VALUES (3, 8, 'Égua', NULL, '2026-03-03 00:00:00');"));
    }
    void cleanup() { c.reset(); }

    void rewrites_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Case matters in the text 'Boi' and not in names, so names go to upper case and literals
        // are left alone.
        QTest::newRow("identifiers fold, literals stay")
            << "select nome, 'abc' x from t where Nome = 'Boi'" << "SELECT NOME, 'abc' X FROM T WHERE NOME = 'Boi'";
        QTest::newRow("quoted identifier stays") << "select \"Espécie\", a.\"Peso\" from t a"
                                                 << "SELECT \"Espécie\", A.\"Peso\" FROM T A";
        // The tables here are stored without schemas, so schema and table become one quoted name;
        // the alias keeps working as before.
        QTest::newRow("schema table") << "select r.id from korvo_pec.registro_abate r"
                                      << "SELECT R.ID FROM \"KORVO_PEC.REGISTRO_ABATE\" R";
        QTest::newRow("schema table column") << "select korvo_pec.registro_abate.id from Korvo_Pec.Registro_Abate"
                                             << "SELECT \"KORVO_PEC.REGISTRO_ABATE\".ID FROM \"KORVO_PEC.REGISTRO_ABATE\"";
        // Looks like schema and table, but p is declared as an alias in this statement, so the
        // name stays in two parts.
        QTest::newRow("alias is not a schema") << "select p.codigo_empresa from x p" << "SELECT P.CODIGO_EMPRESA FROM X P";
        QTest::newRow("sequence") << "SELECT korvo_pec.sq_carcaca_pesagem.nextval SEQUENCIAL FROM DUAL"
                                  << "SELECT NEXTVAL('KORVO_PEC.SQ_CARCACA_PESAGEM') SEQUENCIAL FROM DUAL";
        // Oracle lets a function be called without parentheses; the engine needs them, or it would
        // look for a column.
        QTest::newRow("routine without parentheses") << "select KORVO.PKG_KORVO.Get_Empresa EMPRESA from dual"
                                                     << "SELECT \"KORVO.PKG_KORVO.GET_EMPRESA\"() EMPRESA FROM DUAL";
        QTest::newRow("routine with arguments")
            << "select korvo_pec.pkg_lote_abate.quantidade_animais_lote(t.id) from t"
            << "SELECT \"KORVO_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE\"(T.ID) FROM T";
        QTest::newRow("two-part routine") << "select korvo.set_nls_parameters from dual"
                                          << "SELECT \"KORVO.SET_NLS_PARAMETERS\"() FROM DUAL";
        // Both are plain words in Oracle and become calls, also when they stand inside another
        // call like TRIM.
        QTest::newRow("sysdate and user") << "update t set d = sysdate, u = TRIM(USER)"
                                          << "UPDATE T SET D = SYSDATE(), U = TRIM(USER())";
        QTest::newRow("nvl") << "select nvl(a,0) from t" << "SELECT IFNULL(A,0) FROM T";
        // Followed by no parenthesis, the word is an ordinary name and must not turn into IFNULL.
        QTest::newRow("nvl as a column name") << "select nvl from t" << "SELECT NVL FROM T";
        // FROM is put in, because the engine requires it. The operand of LIKE passes through
        // ORA_CONCAT with one argument, which turns a number into Oracle's text for it.
        QTest::newRow("delete without from") << "delete korvo.korvo_session where name like '*BDE*%'"
                                             << "DELETE FROM \"KORVO.KORVO_SESSION\" WHERE ORA_CONCAT(NAME) LIKE '*BDE*%'";
        QTest::newRow("delete with from") << "DELETE FROM t" << "DELETE FROM T";
        // Only the empty literal becomes NULL; a doubled quote inside a literal, even as its whole
        // content, is left alone.
        QTest::newRow("empty literal") << "select '' a, 'it''s' b, '''' c from dual"
                                       << "SELECT NULL A, 'it''s' B, '''' C FROM DUAL";
        // The engine's own / would cut 7 / 2 to 3 for integers, so division becomes a call. A
        // slash in a text or a comment is not an operator.
        QTest::newRow("division") << "select a / b, '1/2' from t /* a/b */" << "SELECT ORA_DIV(A, B), '1/2' FROM T /* a/b */";
        QTest::newRow("concat") << "select a || 'x' || b from t" << "SELECT ORA_CONCAT(A, 'x', B) FROM T";
        // The sum goes into the call as one operand, since + and || have the same rank and run
        // left to right.
        QTest::newRow("concat after addition, Oracle precedence")
            << "select count(*) + nvl(?1,0) || ' / ' || f(t.id) x from t"
            << "SELECT ORA_CONCAT(ORA_ADD(COUNT(*), IFNULL(?1,0)), ' / ', F(T.ID)) X FROM T";
        // The other way round: the joined text is the operand of the subtraction, so || must be
        // closed before the minus.
        QTest::newRow("concat then subtraction") << "select a || b - 1 from t" << "SELECT ORA_SUB(ORA_CONCAT(A, B), 1) FROM T";
        QTest::newRow("concat with multiplication") << "select a * 2 || b from t" << "SELECT ORA_CONCAT(ORA_MUL(A, 2), B) FROM T";
        // A comparison with a number gets the number as CAST AS NUMERIC, which gives it numeric
        // affinity, so the engine converts a text on the other side before comparing.
        QTest::newRow("concat inside case and call")
            << "select case when a = 1 then b || c else upper(d || 'x') end from t"
            << "SELECT CASE WHEN A = CAST(1 AS NUMERIC) THEN ORA_CONCAT(B, C) ELSE UPPER(ORA_CONCAT(D, 'x')) END FROM T";
        // The whole CASE is the operand; starting at END or at the 1 would break the expression.
        QTest::newRow("concat of case") << "select case when a then 1 end || 'x' from t"
                                        << "SELECT ORA_CONCAT(CASE WHEN A THEN 1 END, 'x') FROM T";
        // The comparison ranks below ||, so it stays outside the call, while the minus sign
        // belongs to c and goes inside.
        QTest::newRow("concat in comparison") << "where x = a || b and y = -c || d"
                                              << "WHERE X = ORA_CONCAT(A, B) AND Y = ORA_CONCAT(-C, D)";
        QTest::newRow("nothing inside comments") << "select a -- nvl(b) || c\nfrom t"
                                                 << "SELECT A -- nvl(b) || c\nFROM T";
        QTest::newRow("parameters untouched") << "where a = ?1 and b = ?12" << "WHERE A = ?1 AND B = ?12";
        QTest::newRow("row lock: the step's transaction holds the lock")
            << "select id from korvo_pec.registro_abate where id = ?1 for update"
            << "SELECT ID FROM \"KORVO_PEC.REGISTRO_ABATE\" WHERE ID = ?1";
        QTest::newRow("row lock with columns and nowait") << "select a from t for update of a nowait" << "SELECT A FROM T";
        // A quoted name and a column starting with update must not be mistaken for the lock clause
        // and cut off.
        QTest::newRow("for and update elsewhere stay") << "select \"for\", x from t where y in (select update_at from u)"
                                                    << "SELECT \"for\", X FROM T WHERE Y IN (SELECT UPDATE_AT FROM U)";
    }
    void rewrites()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        // The rewriter asks this set whether a dotted name is a routine. Without it
        // korvo.set_nls_parameters could not be told from a table in a schema.
        const QSet<QString> routines{QStringLiteral("KORVO.PKG_KORVO.GET_EMPRESA"),
                                     QStringLiteral("KORVO_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE"),
                                     QStringLiteral("KORVO.SET_NLS_PARAMETERS")};
        const auto r = oracle::rewriteStatement(in, [&](const QString &n) { return routines.contains(n); });
        QCOMPARE(r.sql, out);
    }

    // The server's text for what it would otherwise type or group differently from Oracle.
    void serverRewrites_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The second form of the statement, with the operands before LIKE turned to text; empty
        // where the statement has no LIKE.
        QTest::addColumn<QString>("likeAsText");
        // The operand before LIKE as Oracle's text, whatever its type on the server.
        const QString x =
            QStringLiteral("CASE WHEN pg_typeof(%1)::text IN ('numeric', 'integer', 'bigint', 'smallint', "
                           "'double precision', 'real') THEN regexp_replace(regexp_replace(CAST(%1 AS "
                           "TEXT), '(\\.[0-9]*[1-9])0+$|\\.0+$', '\\1'), '^(-?)0\\.', '\\1.') ELSE "
                           "CAST(%1 AS TEXT) END");
        // IS NOT DISTINCT FROM is the comparison that lets NULL match NULL, as DECODE does; a
        // plain = would never choose 'n'.
        QTest::newRow("decode as case") << "select decode(a, null, 'n', 'x', 'y', 'z') from t"
                                        << "select (CASE WHEN a IS NOT DISTINCT FROM null THEN 'n' WHEN a IS NOT "
                                           "DISTINCT FROM 'x' THEN 'y' ELSE 'z' END) from t"
                                        << "";
        // Against a number the first argument is cast to NUMERIC, so a text '01' can match 1. The
        // inner DECODE has no default and therefore gets no ELSE, which gives NULL.
        QTest::newRow("decode by number, nested")
            << "select decode($1, 1, decode(b, 2, 'c'), 'd') from t"
            << "select (CASE WHEN CAST(($1) AS NUMERIC) IS NOT DISTINCT FROM 1 THEN (CASE WHEN CAST((b) AS NUMERIC) IS "
               "NOT DISTINCT FROM 2 THEN 'c' END) ELSE 'd' END) from t"
            << "";
        QTest::newRow("decode against a subquery needs no alias")
            << "select decode(a, (select max(b) from u), 1, 0) from t"
            << "select (CASE WHEN a IS NOT DISTINCT FROM (select max(b) from u) THEN 1 ELSE 0 END) from t" << "";
        // The first text leaves LIKE as written and the second wraps the operand. The wrapped part
        // is the whole n + 1, but not the NOT in front of m.
        QTest::newRow("like operands") << "select a from t where n + 1 like '1%' and not m not like $1"
                                       << "select a from t where n + 1 like '1%' and not m not like $1"
                                       << QStringLiteral("select a from t where %1 like '1%' and not %2 not like $1")
                                              .arg(x.arg(QStringLiteral("n + 1")), x.arg(QStringLiteral("m")));
        QTest::newRow("like inside parentheses")
            << "select a from t where (f(n) like 'a' or nome like 'b')"
            << "select a from t where (f(n) like 'a' or nome like 'b')"
            << QStringLiteral("select a from t where (%1 like 'a' or %2 like 'b')")
                   .arg(x.arg(QStringLiteral("f(n)")), x.arg(QStringLiteral("nome")));
        // Built from the inside out: a and b are joined and cast to NUMERIC, c is added and d
        // taken away, and the result becomes text again to be joined with e. NULLIF turns the
        // empty text that CONCAT gives for NULLs into NULL.
        QTest::newRow("concat then plus")
            << "select a || b + c - d || e x from t"
            << QStringLiteral("select NULLIF(CONCAT(%1, %2), '') x from t")
                   .arg(x.arg(QStringLiteral("CAST(NULLIF(CONCAT(%1, %2), '') AS NUMERIC) + c - d")
                                  .arg(x.arg(QStringLiteral("a")), x.arg(QStringLiteral("b")))),
                        x.arg(QStringLiteral("e")))
            << "";
        QTest::newRow("plus then concat")
            << "select a + b || c from t"
            << QStringLiteral("select NULLIF(CONCAT(%1, %2), '') from t")
                   .arg(x.arg(QStringLiteral("a + b")), x.arg(QStringLiteral("c")))
            << "";
        // Literals are converted while rewriting, with no expression left for the server: 0.50
        // becomes .5, -00.25 becomes -.25 and 10 stays 10. The null stays, since CONCAT skips it.
        QTest::newRow("literals concatenate as Oracle prints them")
            << "select 'x' || 0.50 || null || -00.25 || 10 from t"
            << "select NULLIF(CONCAT('x', '.5', null, '-.25', '10'), '') from t" << "";
        // The first result is a text, so the default 3 is quoted; a CASE that mixes 'um' with a
        // number would be refused by the server. The null in between needs no change.
        QTest::newRow("decode results follow the first one")
            << "select decode(a, 1, 'um', 2, null, 3) from t"
            << "select (CASE WHEN CAST((a) AS NUMERIC) IS NOT DISTINCT FROM 1 THEN 'um' WHEN CAST((a) AS NUMERIC) IS "
               "NOT DISTINCT FROM 2 THEN null ELSE '3' END) from t"
            << "";
        // TRANSLATE puts the session's decimal and group marks in place of the point and comma,
        // with ',.' when none is set. If a # comes out, the whole text becomes nine of them: eight
        // mask places and the sign.
        QTest::newRow("to_char overflow") << "select to_char(n, 'FM9G990D00') from t"
                                          << "select REGEXP_REPLACE(TRANSLATE(to_char(n, 'FM9G990D00'), '.,', "
                                             "COALESCE(NULLIF(current_setting('korvo.nls_numeric_characters', true), "
                                             "''), ',.')), '^.*#.*$', '#########') from t"
                                          << "";
    }
    void serverRewrites()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(QString, likeAsText);
        const pg::Rewrite r = pg::rewriteOracle(in, [](const QString &) { return QString(); });
        QCOMPARE(r.sql, out);
        QCOMPARE(r.likeAsText, likeAsText);
    }

    void rejectedConstructs_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("names");
        QTest::newRow("old outer join") << "select * from a, b where a.id = b.id (+)" << "(+)";
        QTest::newRow("unknown routine") << "select korvo.pkg_x.nada(1) from dual" << "KORVO.PKG_X.NADA";
    }
    void rejectedConstructs()
    {
        QFETCH(QString, sql);
        QFETCH(QString, names);
        try {
            c->execute(sql);
            QFAIL("accepted");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.engineMessage().contains(names), qPrintable(e.engineMessage()));
        }
    }

    void connectionSetUp()
    {
        QCOMPARE(scalar(QStringLiteral("select dummy from dual")), QVariant(QStringLiteral("X")));
        // LIKE is case-sensitive and '*' is a plain character.
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal where nome like 'b%'")), QVariant(0LL));
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal where nome like 'B%'")), QVariant(1LL));
        // The first text matches and the second must not. If * were a wildcard both would match,
        // and the count would be 1.
        QCOMPARE(scalar(QStringLiteral("select count(*) from dual where '*BDE*x' like '*BDE*%' and 'aBDEbx' like '*BDE*%'")),
                 QVariant(0LL));
        // A misspelt quoted column is an error, not a text.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c->execute(QStringLiteral("select \"NOMEX\" from korvo_pec.animal")));
        // A handle opened directly gets the set-up on request, and only then: no engine-wide hook.
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(tmp.file(QStringLiteral("raw.db")).toUtf8().constData(), &raw), SQLITE_OK);
        // Fails because DUAL does not exist on a handle that was not prepared.
        QCOMPARE(sqlite3_exec(raw, "SELECT UPPER(DUMMY) FROM DUAL", nullptr, nullptr, nullptr), SQLITE_ERROR);
        prepareOracleConnection(raw);
        // The code is kept and compared after the close, because QCOMPARE returns on failure and
        // would leave the handle open.
        const int rc = sqlite3_exec(raw, "SELECT UPPER(DUMMY) FROM DUAL", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        QCOMPARE(rc, SQLITE_OK);
    }

    void upperCaseColumnNames()
    {
        const Result r = c->execute(QStringLiteral("select nome, peso as \"Peso\", id, id from korvo_pec.animal a where a.id = 1"));
        // Unquoted names come back in upper case, and the second ID gets a suffix so that a lookup
        // by name stays unambiguous.
        QCOMPARE(r.columns, (QStringList{"NOME", "Peso", "ID", "ID_1"}));
    }

    void sequences()
    {
        QCOMPARE(scalar(QStringLiteral("SELECT KORVO_PEC.SQ_CARCACA_PESAGEM.NEXTVAL SEQUENCIAL FROM DUAL")), QVariant(101LL));
        // Each call moves the stored value on by its increment: 100, then 101 and 102.
        QCOMPARE(scalar(QStringLiteral("select korvo_pec.sq_carcaca_pesagem.nextval from dual")), QVariant(102LL));
        try {
            c->execute(QStringLiteral("select korvo_pec.sq_nada.nextval from dual"));
            QFAIL("missing sequence accepted");
        } catch (const DatabaseError &e) {
            // A missing sequence is an error that names it, not a sequence started on the fly.
            QVERIFY2(e.engineMessage().contains(QStringLiteral("KORVO_PEC.SQ_NADA")), qPrintable(e.engineMessage()));
        }
    }

    void sysdateAndUser()
    {
        // The 900 ms must vanish: Oracle's SYSDATE has whole seconds, so 08:30:15 is expected.
        setClock([] { return QDateTime(QDate(2026, 3, 2), QTime(8, 30, 15, 900)); });
        const Result r = c->execute(QStringLiteral("SELECT SYSDATE \"Data\", USER u FROM DUAL"));
        // Put back before the first comparison, because a failing one leaves the function at once.
        setClock({});
        QCOMPARE(r.columns, (QStringList{"Data", "U"}));
        QCOMPARE(r.kinds[0], FieldKind::DateTime);
        QCOMPARE(r.rows[0][0].toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(8, 30, 15)));
        QCOMPARE(r.rows[0][1], QVariant(QStringLiteral("KORVO")));
    }

    void sessionRoutines()
    {
        // Before a company is set the function gives 0, not NULL.
        QCOMPARE(scalar(QStringLiteral("select KORVO.PKG_KORVO.Get_Empresa EMPRESA from dual")), QVariant(0LL));
        // The bind is called EMPRESA and the block says :empresa, so names match without regard to
        // case. The double 3.0 is read back as the integer 3.
        c->execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;"), params({{"EMPRESA", 3.0}}));
        QCOMPARE(scalar(QStringLiteral("select KORVO.PKG_KORVO.Get_Empresa EMPRESA from dual")), QVariant(3LL));
        c->execute(QStringLiteral("BEGIN korvo.pkg_korvo.Set_Empresa(:codigo_empresa); END; "), params({{"codigo_empresa", 5}}));
        QCOMPARE(session(*c).company, 5);
        QVERIFY(!session(*c).nlsSet);
        c->execute(QStringLiteral("BEGIN KORVO.SET_NLS_PARAMETERS; END;"));
        QVERIFY(session(*c).nlsSet);
        // Another connection has its own session.
        auto other = sqlite::Connection::open(c->fileName());
        QCOMPARE(session(*other).company, 0);
        // A second wrapper of the same handle sees the same session.
        auto same = sqlite::Connection::adopt(c->handle());
        QCOMPARE(session(*same).company, 5);
    }

    void routinesAsFunctions()
    {
        QCOMPARE(scalar(QStringLiteral("select korvo_pec.pkg_lote_abate.quantidade_animais_lote(7) n from dual")),
                 QVariant(2LL));
        // Registered after the connection was prepared: still callable.
        registerRoutine({QStringLiteral("KORVO.PKG_TESTE.DOBRO"), 1, 1,
                         [](sqlite::Connection &, const QVector<QVariant> &a) { return QVariant(a[0].toLongLong() * 2); }});
        QCOMPARE(scalar(QStringLiteral("select korvo.pkg_teste.dobro(21) from dual")), QVariant(42LL));
        // The routine was registered for exactly one argument, so two are refused instead of the
        // second being ignored.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c->execute(QStringLiteral("select korvo.pkg_teste.dobro(1, 2) from dual")));
    }

    void emptyTextIsNull()
    {
        QCOMPARE(scalar(QStringLiteral("select count(*) from dual where '' is null")), QVariant(1LL));
        // The empty bind is NULL, and = with NULL is not true, so no row is found; the next query
        // uses is null and finds its row.
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal where nome = :n"), params({{"n", QString("")}})),
                 QVariant(0LL));
        QCOMPARE(scalar(QStringLiteral("select count(*) from dual where :n is null"), params({{"n", QString("")}})),
                 QVariant(1LL));
        // The empty text must be stored as NULL, not as a text of length zero.
        c->execute(QStringLiteral("update korvo_pec.animal set nome = :n where id = 1"), params({{"n", QString("")}}));
        QVERIFY(scalar(QStringLiteral("select nome from korvo_pec.animal where id = 1")).isNull());
    }

    void toCharNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("nls");
        QTest::addColumn<QString>("expected");
        // The decimal mark comes first and the group mark second, so br prints 1.234,50 and us
        // 1,234.50.
        const QString br = QStringLiteral("NLS_NUMERIC_CHARACTERS=',.'");
        const QString us = QStringLiteral("NLS_NUMERIC_CHARACTERS='.,'");
        // Layout formats with the layouts' NLS argument.
        QTest::newRow("999G990D00") << 1234.5 << "999G990D00" << br << "   1.234,50";
        // Places in front that hold no digit turn blank, the group mark among them, so the width
        // stays at eleven.
        QTest::newRow("999G990D00 small") << 0.5 << "999G990D00" << br << "       0,50";
        QTest::newRow("999G990D00 negative") << -1234.5 << "999G990D00" << br << "  -1.234,50";
        QTest::newRow("999G990D00 rounds half up") << 2.345 << "999G990D00" << br << "       2,35";
        QTest::newRow("999G990D00 US") << 1234.5 << "999G990D00" << us << "   1,234.50";
        // Seven whole digits do not fit six places, so the full width of eleven is filled with #
        // rather than a cut number.
        QTest::newRow("999G990D00 overflow") << 1234567.0 << "999G990D00" << br << "###########";
        QTest::newRow("FM9990D00") << 1234.5 << "FM9990D00" << br << "1234,50";
        // The 0 before D asks for a digit, so the zero is printed; 99.99 below leaves it out.
        QTest::newRow("FM9990D00 below one") << 0.5 << "FM9990D00" << br << "0,50";
        QTest::newRow("FM9990D00 negative") << -0.5 << "FM9990D00" << br << "-0,50";
        QTest::newRow("FM9990D00 rounds") << 241.499 << "FM9990D00" << br << "241,50";
        QTest::newRow("0000") << 12.0 << "0000" << br << " 0012";
        QTest::newRow("0000 rounds") << 12.5 << "0000" << br << " 0013";
        QTest::newRow("0000 overflow") << 12345.0 << "0000" << br << "#####";
        // Literal ',' and '.' ignore the NLS argument.
        QTest::newRow("9,999.99") << 1234.5 << "9,999.99" << br << " 1,234.50";
        QTest::newRow("9,999.99 no group") << 5.0 << "9,999.99" << br << "     5.00";
        QTest::newRow("9,999.99 negative") << -1234.567 << "9,999.99" << br << "-1,234.57";
        QTest::newRow("9,999.99 overflow") << 12345.0 << "9,999.99" << br << "#########";
        // Oracle's documented conversions.
        QTest::newRow("doc 0 99.99") << 0.0 << "99.99" << us << "   .00";
        QTest::newRow("doc .1 99.99") << 0.1 << "99.99" << us << "   .10";
        QTest::newRow("doc -.2 99.99") << -0.2 << "99.99" << us << "  -.20";
        QTest::newRow("doc 0 90.99") << 0.0 << "90.99" << us << "  0.00";
        QTest::newRow("doc 0 9999") << 0.0 << "9999" << us << "    0";
        QTest::newRow("doc -1 99.99") << -1.0 << "99.99" << us << " -1.00";
        QTest::newRow("doc 123.456 999.999") << 123.456 << "999.999" << us << " 123.456";
        // With FM a 9 after the point drops a trailing zero and a 0 keeps it: 123.450 loses its
        // last digit, and the 123.000 of the next row stops at 123.00.
        QTest::newRow("doc FM999.009 trims 9s") << 123.45 << "FM999.009" << us << "123.45";
        QTest::newRow("doc FM999.009 keeps 0s") << 123.0 << "FM999.009" << us << "123.00";
        QTest::newRow("doc 666.66 99.99") << 666.66 << "99.99" << us << "######";
        // S prints a plus as well and stands next to the digit. MI in the next row puts the minus
        // at the end.
        QTest::newRow("S prefix") << 5.0 << "S999" << us << "  +5";
        QTest::newRow("MI suffix") << -5.0 << "999MI" << us << "  5-";
    }
    void toCharNumber()
    {
        QFETCH(double, value);
        QFETCH(QString, format);
        QFETCH(QString, nls);
        QFETCH(QString, expected);
        QCOMPARE(scalar(QStringLiteral("select to_char(:v, :f, :n) from dual"),
                        params({{"v", value}, {"f", format}, {"n", nls}})),
                 QVariant(expected));
    }

    void toCharNumberFollowsSessionWithoutNls()
    {
        // No third argument is given, so the session's marks count, which are comma and point from
        // the start: no routine has set them here.
        QCOMPARE(scalar(QStringLiteral("select to_char(1234.5, '9G990D0') from dual")), QVariant(QStringLiteral(" 1.234,5")));
        // A mask that cannot be read is an error, not a text with the stray letter in it.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c->execute(QStringLiteral("select to_char(1, '9X9') from dual")));
    }

    void toCharDate_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dd/mm/yyyy") << "dd/mm/yyyy" << "05/03/2026";
        QTest::newRow("time") << "hh24:mi:ss" << "14:07:09";
        QTest::newRow("short year, dashes") << "DD-MM-YY HH24MI" << "05-03-26 1407";
        // The fm prefix takes away leading zeros for the elements after it.
        QTest::newRow("fill mode") << "fmdd/mm/yyyy" << "5/3/2026";
        // hh counts to twelve, so 14 becomes 02, and AM in the mask prints whichever half of the
        // day it is.
        QTest::newRow("12 hours") << "hh:mi AM" << "02:07 PM";
        QTest::newRow("quoted text") << "dd \"de\" MON" << "05 de MAR";
        // Numeric elements come straight from the stored digits; these look alike and are not.
        QTest::newRow("digits, dots") << "dd.mm.yyyy hh24:mi" << "05.03.2026 14:07";
        QTest::newRow("digits, no separators") << "yyyymmdd" << "20260305";
        // 14 hours, 7 minutes and 9 seconds: 50400 + 420 + 9 = 50829.
        QTest::newRow("seconds of the day") << "sssss" << "50829";
        // 31 days of January, 28 of February and 5 of March make 64, padded to three digits.
        QTest::newRow("day of the year") << "ddd" << "064";
        QTest::newRow("month name after digits") << "mm mon" << "03 mar";
    }
    void toCharDate()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 9));
        QCOMPARE(scalar(QStringLiteral("select to_char(:d, :f) from dual"), params({{"d", when}, {"f", format}})),
                 QVariant(expected));
        // The same date again, now from a DATE column, where it is kept as text: both ways have to
        // print the same.
        c->execute(QStringLiteral("update korvo_pec.animal set data_abate = :d where id = 1"), params({{"d", when}}));
        QCOMPARE(scalar(QStringLiteral("select to_char(data_abate, :f) from korvo_pec.animal where id = 1"),
                        params({{"f", format}})),
                 QVariant(expected));
    }

    void roundAndMod_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("round half away, exact decimal") << "round(123.45, 1)" << QVariant(123.5);
        // The double nearest to 1.005 lies a little below it, so rounding the binary value would
        // give 1. The same holds for 2.675 in the next row.
        QTest::newRow("round 1.005") << "round(1.005, 2)" << QVariant(1.01);
        QTest::newRow("round 2.675") << "round(2.675, 2)" << QVariant(2.68);
        QTest::newRow("round negative half") << "round(-2.5)" << QVariant(-3.0);
        // 1250 is an integer and a half at this place, so it goes away from zero to 1300. 1249.9
        // in the next row lies below the half.
        QTest::newRow("round negative places") << "round(1250, -2)" << QVariant(1300LL);
        QTest::newRow("round real negative places") << "round(1249.9, -2)" << QVariant(1200.0);
        QTest::newRow("round integer stays") << "round(7, 2)" << QVariant(7LL);
        QTest::newRow("round text number") << "round('2.5')" << QVariant(3.0);
        QTest::newRow("round null") << "round(null, 1)" << QVariant();
        QTest::newRow("mod exact") << "mod(123.4, 0.2)" << QVariant(0.0);
        // 617 times 0.2 is 123.4, which leaves 0.1.
        QTest::newRow("mod exact remainder") << "mod(123.5, 0.2)" << QVariant(0.1);
        // The sign comes from the first argument: -7 leaves -1 here, and 7 by -3 leaves 1 in the
        // next row.
        QTest::newRow("mod sign follows m") << "mod(-7, 3)" << QVariant(-1LL);
        QTest::newRow("mod sign follows m, n negative") << "mod(7, -3)" << QVariant(1LL);
        QTest::newRow("mod real sign") << "mod(-1.5, 0.4)" << QVariant(-0.3);
        QTest::newRow("mod by zero") << "mod(5.5, 0)" << QVariant(5.5);
        QTest::newRow("mod null") << "mod(5, null)" << QVariant();
        QTest::newRow("trunc") << "trunc(-2.79, 1)" << QVariant(-2.7);
    }
    void roundAndMod()
    {
        QFETCH(QString, expr);
        QFETCH(QVariant, expected);
        const QVariant v = scalar(QStringLiteral("select ") + expr + QStringLiteral(" from dual"));
        QCOMPARE(v, expected);
    }

    void stringFunctions_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("rpad pads") << "rpad('ab', 5) || '|'" << QVariant("ab   |");
        QTest::newRow("rpad truncates") << "rpad('abcdef', 3)" << QVariant("abc");
        QTest::newRow("rpad with text") << "rpad('7', 4, '0')" << QVariant("7000");
        // A length of 0 leaves no text, and an empty text is NULL.
        QTest::newRow("rpad empty is null") << "rpad('ab', 0)" << QVariant();
        QTest::newRow("rpad of a number") << "rpad(0.5, 4, '*')" << QVariant(".5**");
        QTest::newRow("lpad") << "lpad(42, 5, '0')" << QVariant("00042");
        QTest::newRow("trim") << "'[' || trim('  a b  ') || ']'" << QVariant("[a b]");
        QTest::newRow("trim blank is null") << "trim('   ')" << QVariant();
        // Oracle takes position 0 as 1. Counting from the place before the text would give only
        // three characters.
        QTest::newRow("substr from 0 is from 1") << "substr('12345678', 0, 4)" << QVariant("1234");
        QTest::newRow("substr") << "substr('12345678', 3, 2)" << QVariant("34");
        QTest::newRow("substr from the end") << "substr('12345678', -3)" << QVariant("678");
        QTest::newRow("substr past the end is null") << "substr('abc', 5)" << QVariant();
        QTest::newRow("upper unicode") << "upper('espécie í')" << QVariant("ESPÉCIE Í");
        QTest::newRow("lower unicode") << "lower('ÉGUA')" << QVariant("égua");
        // The search value is a number, so the text '1' is converted before the comparison; with a
        // text search value, as in the last row, '01' and '1' stay different.
        QTest::newRow("decode numeric") << "decode('1', 1, 'um', 2, 'dois', 'outro')" << QVariant("um");
        QTest::newRow("decode 1.0 equals 1") << "decode(1.0, 1, 'um', 'outro')" << QVariant("um");
        QTest::newRow("decode null matches null") << "decode(null, 1, 'um', null, 'nulo', 'outro')" << QVariant("nulo");
        QTest::newRow("decode default") << "decode('x', 'a', 1, 2)" << QVariant(2LL);
        QTest::newRow("decode no default") << "decode('x', 'a', 1)" << QVariant();
        QTest::newRow("decode text compares as text") << "decode('01', '1', 'igual', 'diferente')" << QVariant("diferente");
    }
    void stringFunctions()
    {
        QFETCH(QString, expr);
        QFETCH(QVariant, expected);
        const QVariant v = scalar(QStringLiteral("select ") + expr + QStringLiteral(" from dual"));
        // Compared as text so that a row need not give the number type. A NULL also reads as an
        // empty text, which is why the next line checks it separately.
        QCOMPARE(v.toString(), expected.toString());
        QCOMPARE(v.isNull(), expected.isNull());
    }

    // The traps that give silently wrong results.
    void concatenation_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("null is empty") << "null || 'x' || null" << QVariant("x");
        QTest::newRow("all null is null") << "null || ''" << QVariant();
        QTest::newRow("numbers the Oracle way") << "1 || '/' || 0.5 || '/' || -0.5 || '/' || 120.0" << QVariant("1/.5/-.5/120");
        QTest::newRow("addition first, left to right") << "1 + 2 || 3" << QVariant("33");
        QTest::newRow("column values") << "(select peso from korvo_pec.animal where id = 1) || ' kg'" << QVariant("120 kg");
        // The binary sum is 0.30000000000000004, and none of that may reach the text.
        QTest::newRow("arithmetic noise hidden") << "(0.1 + 0.2) || ''" << QVariant(".3");
    }
    void concatenation()
    {
        QFETCH(QString, expr);
        QFETCH(QVariant, expected);
        const QVariant v = scalar(QStringLiteral("select ") + expr + QStringLiteral(" from dual"));
        QCOMPARE(v.toString(), expected.toString());
        QCOMPARE(v.isNull(), expected.isNull());
    }

    void divisionIsReal()
    {
        // 120 is stored as the integer 120 in a NUMBER column.
        QCOMPARE(scalar(QStringLiteral("select peso / 100 from korvo_pec.animal where id = 1")), QVariant(1.2));
        QCOMPARE(scalar(QStringLiteral("select 7/2 from dual")), QVariant(3.5));
        // 361.5 by 2 is 180.75, by 15 is 12.05, and the half rounds up to 12.1. An error in the
        // last binary digit could tip it to 12.
        QCOMPARE(scalar(QStringLiteral("select round(sum(peso) / count(*) / 15, 1) from korvo_pec.animal where lote = 7")),
                 QVariant(12.1));
    }

    // Oracle's NUMBER arithmetic is decimal: operands are the decimals written, results the
    // exact decimal (a quotient to the nearest double).
    void exactArithmetic_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<double>("a"); // bound as :a and :b
        QTest::addColumn<double>("b");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sum of sides") << "100.7 + 128.2" << 0.0 << 0.0 << "real:228.9";
        QTest::newRow("sum of bound sides") << ":a + :b" << 100.7 << 128.2 << "real:228.9";
        QTest::newRow("tenths") << "0.1 + 0.2" << 0.0 << 0.0 << "real:0.3";
        // 467.05 rounds to 467.1, which leaves 0.1 by 0.2, and the two add up to 467.2.
        QTest::newRow("weight rounding to an even tenth")
            << "round(:a, 1) + mod(round(:a, 1), 0.2)" << 467.05 << 0.0 << "real:467.2";
        QTest::newRow("difference") << ":a - :b" << 228.9 << 128.2 << "real:100.7";
        QTest::newRow("difference below one") << "0.3 - 0.1" << 0.0 << 0.0 << "real:0.2";
        QTest::newRow("minus a negative") << "2.2 - -1.1" << 0.0 << 0.0 << "real:3.3";
        QTest::newRow("negative sum") << "-0.1 - 0.2" << 0.0 << 0.0 << "real:-0.3";
        QTest::newRow("product") << "1.1 * 1.1" << 0.0 << 0.0 << "real:1.21";
        // In binary 4.35 times 100 is 434.99999999999994. The result is still a real, because the
        // bind is one.
        QTest::newRow("product by integer") << ":a * 100" << 4.35 << 0.0 << "real:435";
        QTest::newRow("discount of a tare") << "(:a - 1.5) * 0.97" << 230.1 << 0.0 << "real:221.742";
        QTest::newRow("quotient exact") << "0.3 / 0.1" << 0.0 << 0.0 << "real:3";
        QTest::newRow("quotient of sums") << "(:a + :b) / 2" << 100.7 << 128.2 << "real:114.45";
        // A quotient without an end cannot be exact, so the nearest double is what counts.
        QTest::newRow("quotient, nearest double") << "1 / 3" << 0.0 << 0.0 << "real:0.3333333333333333";
        QTest::newRow("arrobas") << "(:a + :b) / 15" << 110.3 << 114.7 << "real:15";
        QTest::newRow("products before sums") << "1.1 + 2.2 * 3" << 0.0 << 0.0 << "real:7.7";
        QTest::newRow("left to right") << "10.1 - 0.1 - 0.2" << 0.0 << 0.0 << "real:9.8";
        QTest::newRow("text operand is a number") << "'1.1' + 2.2" << 0.0 << 0.0 << "real:3.3";
        // What must not change.
        QTest::newRow("integers stay integers") << "7 * 6 - :a" << 2.0 << 0.0 << "real:40";
        // Adding must not turn an integer column into a real: the highest id is 3, and the sum is
        // the integer 4.
        QTest::newRow("integer columns stay integers") << "(select max(id) + 1 from korvo_pec.animal)" << 0.0 << 0.0
                                                       << "integer:4";
        QTest::newRow("integer quotient is real") << "7 / 2" << 0.0 << 0.0 << "real:3.5";
        QTest::newRow("null operand") << "1.5 + null" << 0.0 << 0.0 << "null";
        // NULL wins over the check for zero, so there is no error; the cases that do fail are in
        // divisionByZero_data().
        QTest::newRow("null divided by zero") << "null / 0" << 0.0 << 0.0 << "null";
    }
    void exactArithmetic()
    {
        QFETCH(QString, expr);
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(QString, expected);
        Params p;
        if (expr.contains(QLatin1String(":a")))
            p.set(QStringLiteral("a"), a);
        if (expr.contains(QLatin1String(":b")))
            p.set(QStringLiteral("b"), b);
        QCOMPARE(exactText(scalar(QStringLiteral("select ") + expr + QStringLiteral(" from dual"), p)), expected);
    }

    // SUM and AVG add as NUMBER does: a day of one-decimal weights totals to its exact decimal.
    void exactAggregates_data()
    {
        QTest::addColumn<QVariantList>("values"); // rows of V, in order of N
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QString>("expected");
        // Ten binary additions of 0.1 end at 0.9999999999999999.
        const QVariantList tenths(10, QVariant(0.1));
        QTest::newRow("ten tenths") << tenths << "sum(v)" << "real:1";
        QTest::newRow("two sides") << QVariantList{100.7, 128.2} << "sum(v)" << "real:228.9";
        QTest::newRow("average") << QVariantList{0.1, 0.2} << "avg(v)" << "real:0.15";
        // The sum is 4 over three rows of whole numbers, and the average must still be a real.
        QTest::newRow("average of thirds") << QVariantList{1, 1, 2} << "avg(v)" << "real:1.3333333333333333";
        QTest::newRow("integers stay integers") << QVariantList{7, 8, 9} << "sum(v)" << "integer:24";
        QTest::newRow("nulls skipped") << QVariantList{QVariant(), 1.5, QVariant()} << "sum(v)" << "real:1.5";
        // A group with no value but NULL gives NULL and not 0.
        QTest::newRow("nothing to add") << QVariantList{QVariant()} << "sum(v)" << "null";
        QTest::newRow("no rows average") << QVariantList{QVariant()} << "avg(v)" << "null";
        QTest::newRow("distinct") << QVariantList{0.1, 0.1, 0.2} << "sum(distinct v)" << "real:0.3";
        // 1000.001 less 0.3: the total has to keep three decimals although the values come with
        // none, one and three.
        QTest::newRow("mixed scales") << QVariantList{0.001, 1000, -0.3} << "sum(v)" << "real:999.701";
        // Groups rows 1 and 2 apart from row 3. Their totals are 228.9 and 110.3, and the outer
        // query takes the larger.
        QTest::newRow("grouped total per animal")
            << QVariantList{100.7, 128.2, 110.3} << "(select max(t) from (select sum(v) t from agregado group by n < 3))"
            << "real:228.9";
        // Each frame holds the row and the one before: 0.1, 0.3, 0.5, 0.7, which is n * 0.2 - 0.1.
        // Values also leave the frame, so they have to be taken out of the total without a trace.
        QTest::newRow("running window") << QVariantList{0.1, 0.2, 0.3, 0.4}
                                        << "(select count(*) from (select n, sum(v) over (order by n rows between 1 "
                                           "preceding and current row) s from agregado) where s <> n * 0.2 - 0.1)"
                                        << "integer:0";
    }
    void exactAggregates()
    {
        QFETCH(QVariantList, values);
        QFETCH(QString, expr);
        QFETCH(QString, expected);
        c->executeScript(QStringLiteral("CREATE TABLE AGREGADO (N INTEGER, V NUMBER);"));
        for (qsizetype i = 0; i < values.size(); ++i)
            c->execute(QStringLiteral("insert into agregado (n, v) values (:n, :v)"),
                       params({{"n", static_cast<int>(i + 1)}, {"v", values[i]}}));
        // An expression in parentheses is a subquery with its own from, so the outer query reads
        // DUAL and gives one row.
        const QString from = expr.startsWith(u'(') ? QStringLiteral(" from dual") : QStringLiteral(" from agregado");
        QCOMPARE(exactText(scalar(QStringLiteral("select ") + expr + from)), expected);
    }

    // Every pair of one-decimal sides from 95.0 to 165.0 kg, bound as the station binds them:
    // the total, the difference and the weight class must see the exact decimal.
    void sidesAgainstExactBounds_data()
    {
        QTest::addColumn<QString>("mismatch"); // condition on sides a, b that must hold for no pair
        // decimos is the weight in tenths as an integer, so the bound does not depend on adding
        // decimals. With both bounds equal, between asks for the exact value.
        QTest::newRow("sum below or above its exact value")
            << "not (a.peso + b.peso between (a.decimos + b.decimos) / 10 and (a.decimos + b.decimos) / 10)";
        QTest::newRow("difference off its exact value") << "a.peso - b.peso <> (a.decimos - b.decimos) / 10";
        // Neighbouring classes are a tenth apart, so a sum a hair above one end and below the next
        // start would belong to no class.
        QTest::newRow("total outside every class")
            << "not exists (select 1 from classe c where a.peso + b.peso between c.peso_inicial and c.peso_final)";
    }
    void sidesAgainstExactBounds()
    {
        QFETCH(QString, mismatch);
        c->executeScript(QStringLiteral("CREATE TABLE LADO (DECIMOS INTEGER, PESO NUMBER);"
                                        "CREATE TABLE CLASSE (PESO_INICIAL NUMBER, PESO_FINAL NUMBER);"));
        // One transaction for the inserts; without it each of the more than 700 would commit on
        // its own.
        c->execute(QStringLiteral("begin"));
        for (int decimos = 950; decimos <= 1650; ++decimos)
            c->execute(QStringLiteral("insert into lado (decimos, peso) values (:d, :p)"),
                       params({{"d", decimos}, {"p", decimos / 10.0}}));
        // Classes of about 10 kg with bounds off the whole kilo (a whole sum is never off):
        // 180.0-190.2, 190.3-200.6, 200.7-210.2, 210.3-220.6 ... 330.3-350.0.
        QVector<int> inicios{1800};
        // Odd k adds four tenths: k = 0 gives 1903, k = 1 gives 2007, k = 2 gives 2103, up to 3303
        // for k = 14.
        for (int k = 0; k < 15; ++k)
            inicios << 1903 + 100 * k + (k % 2 ? 4 : 0);
        // Each class ends one tenth before the next begins, and the last one at 350.0. The sums
        // run from 190.0 to 330.0, so they lie within the classes.
        for (qsizetype k = 0; k < inicios.size(); ++k)
            c->execute(QStringLiteral("insert into classe (peso_inicial, peso_final) values (:i, :f)"),
                       params({{"i", inicios[k] / 10.0},
                               {"f", (k + 1 < inicios.size() ? inicios[k + 1] - 1 : 3500) / 10.0}}));
        c->execute(QStringLiteral("commit"));
        // Shows that the pairs are there, so that the 0 below does not come from an empty table.
        QCOMPARE(scalar(QStringLiteral("select count(*) from lado a, lado b")), QVariant(701LL * 701LL));
        QCOMPARE(scalar(QStringLiteral("select count(*) from lado a, lado b where ") + mismatch), QVariant(0LL));
    }

    void divisionByZero_data()
    {
        QTest::addColumn<QString>("expr");
        // The value for :b; an invalid variant means that the expression has no bind.
        QTest::addColumn<QVariant>("b");
        QTest::newRow("integers") << "1 / 0" << QVariant();
        QTest::newRow("decimal by zero") << "1.5 / 0" << QVariant();
        QTest::newRow("zero by zero") << "0 / 0.0" << QVariant();
        QTest::newRow("bound zero") << "(select peso from korvo_pec.animal where id = 1) / :b" << QVariant(0.0);
        QTest::newRow("bound integer zero") << "241.5 / :b" << QVariant(0);
        QTest::newRow("in an average") << "round(sum(peso) / count(nome) / :b, 1)" << QVariant(0);
    }
    void divisionByZero()
    {
        QFETCH(QString, expr);
        QFETCH(QVariant, b);
        // The row with count needs the animals; the others bring their own subquery or use none,
        // and read DUAL.
        const QString sql = QStringLiteral("select ") + expr
                            + (expr.contains(QLatin1String("count")) ? QStringLiteral(" from korvo_pec.animal")
                                                                      : QStringLiteral(" from dual"));
        try {
            const QVariant v = scalar(sql, b.isValid() ? params({{"b", b}}) : Params{});
            // SQLite's own division by zero gives NULL without an error, so getting here fails the
            // test and prints what came back.
            QFAIL(qPrintable(QStringLiteral("gave ") + exactText(v)));
        } catch (const DatabaseError &e) {
            QVERIFY2(e.engineMessage().contains(QStringLiteral("ORA-01476")), qPrintable(e.engineMessage()));
        }
    }

    // Oracle converts the text side of a comparison with a number to a number.
    void textComparedWithNumber_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QVariant>("t"); // bound as :t, read with the session's decimal comma
        QTest::addColumn<int>("count");  // rows of DUAL, or of CODIGO ('007', '7.0', '12')
        QTest::newRow("text bind equals a number") << "from dual where :t = 7" << QVariant("7") << 1;
        QTest::newRow("text bind with a fraction") << "from dual where 7.5 = :t" << QVariant("7,50") << 1;
        // As texts '9' would come after '10'; as numbers 9 is below 10.
        QTest::newRow("text bind below a number") << "from dual where :t < 10" << QVariant("9") << 1;
        // The engine by itself ranks a text above a number, which would make this true. The :t is
        // null keeps the bind in use in a row that has no need of it.
        QTest::newRow("text literal below a number") << "from dual where '8' > 9 and :t is null" << QVariant() << 0;
        QTest::newRow("text bind against a sum") << "from dual where :t = 100.7 + 128.2" << QVariant("228,9") << 1;
        QTest::newRow("text bind between numbers") << "from dual where :t between 9 and 10" << QVariant("9,5") << 1;
        // Both '007' and '7.0' are 7 as numbers; as texts neither equals '7'.
        QTest::newRow("text column equals a number") << "from codigo where cod = 7 and :t is null" << QVariant() << 2;
        QTest::newRow("text column above a number") << "from codigo where cod > 10 and :t is null" << QVariant() << 1;
        // The comma in the bind is read as the decimal mark, which finds animal 2.
        QTest::newRow("number column, text bind") << "from korvo_pec.animal a where a.peso = :t" << QVariant("241,5") << 1;
    }
    void textComparedWithNumber()
    {
        QFETCH(QString, condition);
        QFETCH(QVariant, t);
        QFETCH(int, count);
        c->executeScript(QStringLiteral("CREATE TABLE CODIGO (COD VARCHAR2(10));"
                                        "INSERT INTO CODIGO VALUES ('007'), ('7.0'), ('12');"));
        QCOMPARE(scalar(QStringLiteral("select count(*) ") + condition, params({{"t", t}})), QVariant(qlonglong(count)));
    }

    void invalidNumberText_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("t");
        QTest::newRow("text bind against a number") << "from dual where :t = 7" << "sete";
        // A number at the start is not enough: the x behind it makes the whole text invalid.
        QTest::newRow("text bind against a sum") << "from dual where 1.5 + 1 < :t" << "2,5x";
        QTest::newRow("text bind against a number column") << "from korvo_pec.animal where peso = :t" << "120 kg";
        QTest::newRow("text in arithmetic") << "from dual where :t + 1 > 0" << "um";
    }
    void invalidNumberText()
    {
        QFETCH(QString, condition);
        QFETCH(QString, t);
        try {
            const QVariant v = scalar(QStringLiteral("select count(*) ") + condition, params({{"t", t}}));
            QFAIL(qPrintable(QStringLiteral("gave ") + exactText(v)));
        } catch (const DatabaseError &e) {
            QVERIFY2(e.engineMessage().contains(QStringLiteral("ORA-01722")), qPrintable(e.engineMessage()));
        }
    }

    // A number used as text is written the way TO_CHAR writes it.
    void numbersAsText_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QVariant>("n"); // bound as :n
        QTest::addColumn<QString>("expected");
        QTest::newRow("like, below one") << "case when 0.5 like '.5' then 'sim' else 'nao' end" << QVariant() << "text:sim";
        // The real 120.0 must read as 120, without a point.
        QTest::newRow("like, whole real") << "case when :n like '120' then 'sim' else 'nao' end" << QVariant(120.0)
                                          << "text:sim";
        QTest::newRow("like, negative") << "case when :n like '-.5%' then 'sim' else 'nao' end" << QVariant(-0.5)
                                        << "text:sim";
        // 241.5 ends in .5 and 120 does not; the NULL weight matches nothing.
        QTest::newRow("like, column") << "(select count(*) from korvo_pec.animal where peso like '%.5')" << QVariant()
                                      << "integer:1";
        QTest::newRow("like, sum") << "case when 0.25 + 0.25 like '.5' then 'sim' else 'nao' end" << QVariant()
                                   << "text:sim";
        QTest::newRow("concat, bound real") << "'[' || :n || ']'" << QVariant(120.0) << "text:[120]";
        QTest::newRow("concat, negative") << "'x' || -0.5" << QVariant() << "text:x-.5";
        QTest::newRow("concat, sum") << "'total ' || (100.7 + 128.2)" << QVariant() << "text:total 228.9";
        QTest::newRow("concat, quotient") << "(0.3 / 0.1) || ' kg'" << QVariant() << "text:3 kg";
    }
    void numbersAsText()
    {
        QFETCH(QString, expr);
        QFETCH(QVariant, n);
        QFETCH(QString, expected);
        QCOMPARE(exactText(scalar(QStringLiteral("select ") + expr + QStringLiteral(" from dual"), params({{"n", n}}))),
                 expected);
    }

    void textComparedWithNumbers()
    {
        // The column's type makes '7' a number; DECODE compares numbers as numbers.
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal where lote = :l"), params({{"l", "7"}})),
                 QVariant(2LL));
        // The text '1' equals the number 1, so the first result is chosen: 2.5 rounded is 3.
        QCOMPARE(scalar(QStringLiteral("select decode(:d, 1, round(2.5), round(2.45, 1)) from dual"), params({{"d", "1"}})),
                 QVariant(3.0));
    }

    void sysdateMovesWithTheClock()
    {
        // Weighing times order rows: a clock that moves gives distinct, ordered SYSDATEs.
        QDateTime t(QDate(2026, 3, 2), QTime(8, 0, 0));
        // Each read moves t one second on, so two statements get different times. Reading the
        // clock is what changes it.
        setClock([&t] { return t = t.addSecs(1); });
        const QVariant a = scalar(QStringLiteral("select sysdate from dual"));
        const QVariant b = scalar(QStringLiteral("select sysdate from dual"));
        // The clock holds a reference to the local t, so it has to go before the function ends.
        setClock({});
        QVERIFY(a.toDateTime() < b.toDateTime());
    }

    void bindConversions_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariant>("bound");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stored");
        const QString ins = QStringLiteral("insert into korvo_pec.animal (id, peso, data_abate, nome) values (9, :p, :d, :n)");
        // The comma is the session's decimal mark, and the column then holds a real and not the
        // text.
        QTest::newRow("number text with decimal comma")
            << "insert into korvo_pec.animal (id, peso) values (9, :v)" << QVariant("241,5") << "PESO" << QVariant("real:241.5");
        QTest::newRow("integer text") << ins << QVariant("120") << "PESO" << QVariant("integer:120");
        QTest::newRow("date text in the session format")
            << "insert into korvo_pec.animal (id, data_abate) values (9, :v)" << QVariant("02/03/2026") << "DATA_ABATE"
            << QVariant("text:2026-03-02 00:00:00");
        // A text already in the stored order of year, month, day is taken too and gets its
        // midnight.
        QTest::newRow("stored date text") << "insert into korvo_pec.animal (id, data_abate) values (9, :v)"
                                          << QVariant("2026-03-02") << "DATA_ABATE" << QVariant("text:2026-03-02 00:00:00");
        // The 120 ms are cut, because a DATE holds whole seconds; kept, they would stop = from
        // finding the row.
        QTest::newRow("ISO date time")
            << "insert into korvo_pec.animal (id, data_abate) values (9, :v)"
            << QVariant(QDateTime(QDate(2026, 3, 2), QTime(8, 30, 0, 120))) << "DATA_ABATE" << QVariant("text:2026-03-02 08:30:00");
        // Two statements in one row, split at the semicolon by the test: this covers a bind in
        // SET.
        QTest::newRow("update set") << "insert into korvo_pec.animal (id) values (9); update korvo_pec.animal set peso = :v where id = 9"
                                    << QVariant("0,25") << "PESO" << QVariant("real:0.25");
        QTest::newRow("text column untouched") << "insert into korvo_pec.animal (id, nome) values (9, :v)" << QVariant("02/03/2026")
                                               << "NOME" << QVariant("text:02/03/2026");
        QTest::newRow("empty text is null") << "insert into korvo_pec.animal (id, nome) values (9, :v)" << QVariant("")
                                            << "NOME" << QVariant();
    }
    void bindConversions()
    {
        QFETCH(QString, sql);
        QFETCH(QVariant, bound);
        QFETCH(QString, column);
        QFETCH(QVariant, stored);
        // Both names get the same value, because the rows use either :v or :p.
        for (const QString &statement : sql.split(QStringLiteral("; ")))
            c->execute(statement, params({{"v", bound}, {"p", bound}}));
        // The stored type and text, as the engine holds them.
        const Result r = c->executeRaw(
            QStringLiteral("SELECT typeof(%1) || ':' || %1 FROM \"KORVO_PEC.ANIMAL\" WHERE ID = 9").arg(column), {});
        QCOMPARE(r.rows.size(), 1);
        // The stored type comes before the colon. If the column is NULL the joined text is NULL as
        // a whole, which is what the last row expects.
        QCOMPARE(r.rows[0][0], stored);
    }

    void badTextIntoTypedColumns()
    {
        // Oracle refuses these rather than store a text in a NUMBER or DATE column.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c->execute(QStringLiteral("insert into korvo_pec.animal (id, peso) values (9, :v)"),
                                                           params({{"v", "241.5"}})));
        // The form is right, but February has no 31st; the date must not roll over into March.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c->execute(QStringLiteral("insert into korvo_pec.animal (id, data_abate) values (9, :v)"),
                                                           params({{"v", "31/02/2026"}})));
        // The session's date format has no time: Oracle rejects the extra text.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c->execute(QStringLiteral("insert into korvo_pec.animal (id, data_abate) values (9, :v)"),
                                                           params({{"v", "02/03/2026 08:30:00"}})));
    }

    void datesMatchInEitherForm()
    {
        // A QDate and a QDateTime with milliseconds both find the stored date.
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal where data_abate = :d"),
                        params({{"d", QDate(2026, 3, 2)}})),
                 QVariant(2LL));
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal where data_abate = :d"),
                        params({{"d", QDateTime(QDate(2026, 3, 3), QTime(0, 0, 0, 0))}})),
                 QVariant(1LL));
        const Result r = c->execute(QStringLiteral("select data_abate from korvo_pec.animal where id = 1"));
        QCOMPARE(r.kinds[0], FieldKind::DateTime);
        QCOMPARE(r.rows[0][0].toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(0, 0)));
    }

    void resultKinds()
    {
        // The kinds must survive a subquery with select *, where the columns are reached through
        // the alias t. The sum with 0.5 has no column to take a type from and is Float.
        const Result r = c->execute(QStringLiteral(
            "select t.peso, t.data_abate, t.nome, t.id + 0.5 x, sysdate s from (select * from korvo_pec.animal) t where id = 1"));
        QCOMPARE(r.kinds, (QVector<FieldKind>{FieldKind::Float, FieldKind::DateTime, FieldKind::Text, FieldKind::Float,
                                              FieldKind::DateTime}));
    }

    // Cells equal to the one above share its value; each cell still reads as its own text.
    void repeatedCellsKeepTheirValues()
    {
        // Rows 1 and 2 are equal, row 3 differs in the last digit of the time, row 4 breaks the
        // run with NULL, and 'ba ' in row 6 differs from 'ba' by a blank. Each would show a value
        // carried over by mistake.
        c->executeScript(QStringLiteral(
            "CREATE TABLE repetidas (n INTEGER, d DATE, s TEXT);"
            "INSERT INTO repetidas VALUES (1, '2026-03-05 14:07:09', 'ab'), (2, '2026-03-05 14:07:09', 'ab'),"
            " (3, '2026-03-05 14:07:10', 'ba'), (4, NULL, NULL), (5, '2026-03-05 14:07:10', 'ba'),"
            " (6, 'não é data', 'ba '), (7, '2026-03-05 14:07:10', 'ba')"));
        const Result r = c->executeRaw(QStringLiteral("SELECT d, s FROM repetidas ORDER BY n"), {});
        const QDateTime at9(QDate(2026, 3, 5), QTime(14, 7, 9)), at10(QDate(2026, 3, 5), QTime(14, 7, 10));
        // A DATE cell that is no date comes back as its text, and the next row is a date again.
        const QVector<QVariant> dates = {at9, at9, at10, QVariant(), at10, QStringLiteral("não é data"), at10};
        const QStringList texts = {"ab", "ab", "ba", QString(), "ba", "ba ", "ba"};
        QCOMPARE(r.rows.size(), dates.size());
        for (int i = 0; i < r.rows.size(); ++i) {
            QCOMPARE(r.rows[i][0], dates[i]);
            // toString() gives an empty text for NULL, so this is checked by itself.
            QCOMPARE(r.rows[i][1].isNull(), texts[i].isNull());
            QCOMPARE(r.rows[i][1].toString(), texts[i]);
        }
    }

    void blockAtomicity_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("namesAfter"); // NOME of animals 1 and 2 after the failing block
        // The second update fails (ID is the primary key).
        QTest::newRow("no commit: all undone")
            << "BEGIN UPDATE korvo_pec.animal SET nome = 'x' WHERE id = 1; UPDATE korvo_pec.animal SET id = 2 WHERE id = 1; END;"
            << "Boi,vaca";
        // The COMMIT closes the first update for good; the failure undoes what came after it, so
        // animal 2 is vaca again and not y.
        QTest::newRow("commit between: first kept")
            << "BEGIN UPDATE korvo_pec.animal SET nome = 'x' WHERE id = 1; COMMIT; "
               "UPDATE korvo_pec.animal SET nome = 'y' WHERE id = 2; UPDATE korvo_pec.animal SET id = 2 WHERE id = 1; END;"
            << "x,vaca";
        // This routine raises an error when given NULL, and the block must undo the insert and the
        // update before it.
        QTest::newRow("failing routine call undoes the insert")
            << "BEGIN INSERT INTO korvo_pec.animal (id, nome) VALUES (5, 'z'); UPDATE korvo_pec.animal SET nome = 'x' "
               "WHERE id = 1; korvo.pkg_korvo.set_empresa(NULL); END;"
            << "Boi,vaca";
    }
    void blockAtomicity()
    {
        QFETCH(QString, block);
        QFETCH(QString, namesAfter);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c->execute(block));
        QVERIFY(sqlite3_get_autocommit(c->handle())); // nothing left open
        const Result r = c->execute(QStringLiteral("select nome from korvo_pec.animal where id in (1, 2) order by id"));
        QCOMPARE(r.rows[0][0].toString() + u',' + r.rows[1][0].toString(), namesAfter);
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal where id = 5")), QVariant(0LL));
    }

    void blockCommitsOpenWork()
    {
        // Work the session left open before the block is committed by the block's COMMIT.
        c->executeRaw(QStringLiteral("BEGIN"), {});
        c->execute(QStringLiteral("update korvo_pec.animal set nome = 'antes' where id = 2"));
        // Odd spacing, DELETE without FROM and a blank after the last semicolon must not keep the
        // text from being read as a block.
        c->execute(QStringLiteral("BEGIN \n delete korvo_pec.animal \n where id = :id; \n  COMMIT ;   \n END ; "),
                   params({{"id", 1}}));
        QVERIFY(sqlite3_get_autocommit(c->handle()));
        // A second connection sees what was committed: animal 1 gone, and the change made before
        // the block in place.
        auto other = sqlite::Connection::open(c->fileName());
        const Result r = other->execute(QStringLiteral("select id, nome from korvo_pec.animal order by id"));
        QCOMPARE(r.rows.size(), 2);
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("antes"));
    }

    void blockWithoutCommitJoinsOpenWork()
    {
        c->executeRaw(QStringLiteral("BEGIN"), {});
        c->execute(QStringLiteral("BEGIN INSERT INTO korvo_pec.animal (id, nome) VALUES (:id, :nome); END;"),
                   params({{"id", 5}, {"nome", "novo"}}));
        // Without a COMMIT of its own the block leaves the transaction to the caller, whose
        // ROLLBACK then takes the insert back.
        QVERIFY(!sqlite3_get_autocommit(c->handle()));
        c->executeRaw(QStringLiteral("ROLLBACK"), {});
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal where id = 5")), QVariant(0LL));
    }

    void blockNotFound_data()
    {
        QTest::addColumn<int>("imprimiu");
        QTest::addColumn<QString>("expected"); // SEGUNDA (IMPRIMIU, NOME) after the block
        // The first update finds its row and sets the name, so SQL%NOTFOUND is false and IMPRIMIU
        // stays 1.
        QTest::newRow("first update matched") << 1 << "1,2via";
        // The first update skips the row, so the IF branch sets IMPRIMIU to 1 and the name stays
        // Boi.
        QTest::newRow("nothing matched: the IF branch runs") << 0 << "1,Boi";
    }
    void blockNotFound()
    {
        QFETCH(int, imprimiu);
        QFETCH(QString, expected);
        c->executeScript(QStringLiteral("ALTER TABLE \"KORVO_PEC.ANIMAL\" ADD COLUMN IMPRIMIU NUMBER;"
                                        "UPDATE \"KORVO_PEC.ANIMAL\" SET IMPRIMIU = %1 WHERE ID = 1;")
                             .arg(imprimiu));
        c->execute(QStringLiteral("BEGIN\n"
                                  "  UPDATE KORVO_PEC.ANIMAL SET NOME = '2via' WHERE ID = :ID AND NVL(IMPRIMIU,0) = 1;\n"
                                  "  IF SQL%NOTFOUND THEN\n"
                                  "    UPDATE KORVO_PEC.ANIMAL SET IMPRIMIU = 1 WHERE ID = :ID;\n"
                                  "  END IF;\n"
                                  "END;"),
                   params({{"ID", 1}}));
        const Result r = c->execute(QStringLiteral("select imprimiu, nome from korvo_pec.animal where id = 1"));
        QCOMPARE(numberTextOf(r.rows[0][0]) + u',' + r.rows[0][1].toString(), expected);
    }

    void blockProcedureCalls()
    {
        // The routines outlive this test in the registry: they keep their own state.
        auto calls = std::make_shared<int>(0);
        auto seen = std::make_shared<QVector<QVariant>>();
        registerRoutine({QStringLiteral("KORVO_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO"), 1, 1,
                         [calls, seen](sqlite::Connection &, const QVector<QVariant> &a) {
                             ++*calls;
                             *seen = a;
                             return QVariant();
                         }});
        // With 0, 0 the routine takes no argument and is called in the block without parentheses.
        registerRoutine({QStringLiteral("KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.ZERA_INCONSISTENCIA"), 0, 0,
                         [calls](sqlite::Connection &, const QVector<QVariant> &) {
                             ++*calls;
                             return QVariant();
                         }});
        c->execute(QStringLiteral(" begin \n   korvo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; "),
                   params({{"ID_LAYOUT_EXP", 12.0}}));
        // The argument arrives as the double that was bound, and the bind is found although its
        // name is in upper case.
        QCOMPARE(*seen, QVector<QVariant>{QVariant(12.0)});
        c->execute(QStringLiteral("BEGIN\n  KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;\n"
                                  "  DELETE KORVO_PEC.ANIMAL;\nEND;"));
        QCOMPARE(*calls, 2);
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal")), QVariant(0LL));
        c->execute(QStringLiteral("BEGIN KORVO.SET_NLS_PARAMETERS; END;"));
        QVERIFY(session(*c).nlsSet);
    }

    void unsupportedBlocks_data()
    {
        QTest::addColumn<QString>("block");
        // What the message has to contain: the word or name the block fails on, in upper case.
        QTest::addColumn<QString>("named");
        QTest::newRow("declare") << "DECLARE x NUMBER; BEGIN NULL; END;" << "DECLARE";
        QTest::newRow("assignment") << "BEGIN x := 1; END;" << "X";
        QTest::newRow("loop") << "BEGIN LOOP NULL; END LOOP; END;" << "LOOP";
        QTest::newRow("select into") << "BEGIN SELECT 1 INTO x FROM dual; END;" << "SELECT";
        QTest::newRow("exception handler") << "BEGIN NULL; EXCEPTION WHEN OTHERS THEN NULL; END;" << "EXCEPTION";
        // No test creates a table t, so the message can name X only if the block is refused before
        // its UPDATE runs.
        QTest::newRow("other condition") << "BEGIN UPDATE t SET a = 1; IF x = 1 THEN NULL; END IF; END;" << "X";
        QTest::newRow("unknown procedure") << "BEGIN korvo.pkg_nada.faz(1); END;" << "KORVO.PKG_NADA.FAZ";
        QTest::newRow("missing end") << "BEGIN UPDATE t SET a = 1;" << "END";
    }
    void unsupportedBlocks()
    {
        QFETCH(QString, block);
        QFETCH(QString, named);
        try {
            c->execute(block);
            QFAIL("accepted");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.engineMessage().contains(named), qPrintable(e.engineMessage()));
        }
        QVERIFY(sqlite3_get_autocommit(c->handle()));
    }

    void engineTransactionsAreNotBlocks()
    {
        // BEGIN can open a PL/SQL block or a transaction. With TRANSACTION behind it, or with
        // nothing, it is the engine's own statement.
        c->execute(QStringLiteral("BEGIN TRANSACTION"));
        QVERIFY(!sqlite3_get_autocommit(c->handle()));
        c->execute(QStringLiteral("COMMIT"));
        c->execute(QStringLiteral("begin"));
        QVERIFY(!sqlite3_get_autocommit(c->handle()));
        c->execute(QStringLiteral("rollback"));
    }

    void setRoleIsAccepted()
    {
        // SQLite has no roles, so the statement must pass quietly and not be reported as a query.
        const Result r = c->execute(QStringLiteral("SET ROLE KORVO_USER IDENTIFIED BY segredo"));
        QVERIFY(!r.isQuery);
    }
};

QTEST_GUILESS_MAIN(tst_OracleDialect)
#include "tst_OracleDialect.moc"
