#include "db/Database.h"
#include "db/Query.h"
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
    std::unique_ptr<Connection> c;
    int fileNo = 0;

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
        registerRoutine({QStringLiteral("KORVO_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE"), 1, 1,
                         [](Connection &conn, const QVector<QVariant> &args) {
                             return conn.executeRaw(QStringLiteral("SELECT COUNT(*) FROM \"KORVO_PEC.ANIMAL\" WHERE LOTE = ?1"),
                                                    {args[0]})
                                 .rows[0][0];
                         }});
    }

    void init()
    {
        c = Connection::open(tmp.file(QStringLiteral("o%1.db").arg(++fileNo)));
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
        QTest::newRow("identifiers fold, literals stay")
            << "select nome, 'abc' x from t where Nome = 'Boi'" << "SELECT NOME, 'abc' X FROM T WHERE NOME = 'Boi'";
        QTest::newRow("quoted identifier stays") << "select \"Espécie\", a.\"Peso\" from t a"
                                                 << "SELECT \"Espécie\", A.\"Peso\" FROM T A";
        QTest::newRow("schema table") << "select r.id from korvo_pec.registro_abate r"
                                      << "SELECT R.ID FROM \"KORVO_PEC.REGISTRO_ABATE\" R";
        QTest::newRow("schema table column") << "select korvo_pec.registro_abate.id from Korvo_Pec.Registro_Abate"
                                             << "SELECT \"KORVO_PEC.REGISTRO_ABATE\".ID FROM \"KORVO_PEC.REGISTRO_ABATE\"";
        QTest::newRow("alias is not a schema") << "select p.codigo_empresa from x p" << "SELECT P.CODIGO_EMPRESA FROM X P";
        QTest::newRow("sequence") << "SELECT korvo_pec.sq_carcaca_pesagem.nextval SEQUENCIAL FROM DUAL"
                                  << "SELECT NEXTVAL('KORVO_PEC.SQ_CARCACA_PESAGEM') SEQUENCIAL FROM DUAL";
        QTest::newRow("routine without parentheses") << "select KORVO.PKG_KORVO.Get_Empresa EMPRESA from dual"
                                                     << "SELECT \"KORVO.PKG_KORVO.GET_EMPRESA\"() EMPRESA FROM DUAL";
        QTest::newRow("routine with arguments")
            << "select korvo_pec.pkg_lote_abate.quantidade_animais_lote(t.id) from t"
            << "SELECT \"KORVO_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE\"(T.ID) FROM T";
        QTest::newRow("two-part routine") << "select korvo.set_nls_parameters from dual"
                                          << "SELECT \"KORVO.SET_NLS_PARAMETERS\"() FROM DUAL";
        QTest::newRow("sysdate and user") << "update t set d = sysdate, u = TRIM(USER)"
                                          << "UPDATE T SET D = SYSDATE(), U = TRIM(USER())";
        QTest::newRow("nvl") << "select nvl(a,0) from t" << "SELECT IFNULL(A,0) FROM T";
        QTest::newRow("nvl as a column name") << "select nvl from t" << "SELECT NVL FROM T";
        QTest::newRow("delete without from") << "delete korvo.korvo_session where name like '*BDE*%'"
                                             << "DELETE FROM \"KORVO.KORVO_SESSION\" WHERE NAME LIKE '*BDE*%'";
        QTest::newRow("delete with from") << "DELETE FROM t" << "DELETE FROM T";
        QTest::newRow("empty literal") << "select '' a, 'it''s' b, '''' c from dual"
                                       << "SELECT NULL A, 'it''s' B, '''' C FROM DUAL";
        QTest::newRow("division") << "select a / b, '1/2' from t /* a/b */" << "SELECT A * 1.0 / B, '1/2' FROM T /* a/b */";
        QTest::newRow("concat") << "select a || 'x' || b from t" << "SELECT ORA_CONCAT(A, 'x', B) FROM T";
        QTest::newRow("concat after addition, Oracle precedence")
            << "select count(*) + nvl(?1,0) || ' / ' || f(t.id) x from t"
            << "SELECT ORA_CONCAT(COUNT(*) + IFNULL(?1,0), ' / ', F(T.ID)) X FROM T";
        QTest::newRow("concat then subtraction") << "select a || b - 1 from t" << "SELECT ORA_CONCAT(A, B) - 1 FROM T";
        QTest::newRow("concat with multiplication") << "select a * 2 || b from t" << "SELECT ORA_CONCAT(A * 2, B) FROM T";
        QTest::newRow("concat inside case and call")
            << "select case when a = 1 then b || c else upper(d || 'x') end from t"
            << "SELECT CASE WHEN A = 1 THEN ORA_CONCAT(B, C) ELSE UPPER(ORA_CONCAT(D, 'x')) END FROM T";
        QTest::newRow("concat of case") << "select case when a then 1 end || 'x' from t"
                                        << "SELECT ORA_CONCAT(CASE WHEN A THEN 1 END, 'x') FROM T";
        QTest::newRow("concat in comparison") << "where x = a || b and y = -c || d"
                                              << "WHERE X = ORA_CONCAT(A, B) AND Y = ORA_CONCAT(-C, D)";
        QTest::newRow("nothing inside comments") << "select a -- nvl(b) || c\nfrom t"
                                                 << "SELECT A -- nvl(b) || c\nFROM T";
        QTest::newRow("parameters untouched") << "where a = ?1 and b = ?12" << "WHERE A = ?1 AND B = ?12";
    }
    void rewrites()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        const QSet<QString> routines{QStringLiteral("KORVO.PKG_KORVO.GET_EMPRESA"),
                                     QStringLiteral("KORVO_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE"),
                                     QStringLiteral("KORVO.SET_NLS_PARAMETERS")};
        const auto r = oracle::rewriteStatement(in, [&](const QString &n) { return routines.contains(n); });
        QCOMPARE(r.sql, out);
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
        QCOMPARE(scalar(QStringLiteral("select count(*) from dual where '*BDE*x' like '*BDE*%' and 'aBDEbx' like '*BDE*%'")),
                 QVariant(0LL));
        // A misspelt quoted column is an error, not a text.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c->execute(QStringLiteral("select \"NOMEX\" from korvo_pec.animal")));
        // Set-up also reaches handles opened directly.
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(tmp.file(QStringLiteral("raw.db")).toUtf8().constData(), &raw), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "SELECT UPPER(DUMMY) FROM DUAL", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }

    void upperCaseColumnNames()
    {
        const Result r = c->execute(QStringLiteral("select nome, peso as \"Peso\", id, id from korvo_pec.animal a where a.id = 1"));
        QCOMPARE(r.columns, (QStringList{"NOME", "Peso", "ID", "ID_1"}));
    }

    void sequences()
    {
        QCOMPARE(scalar(QStringLiteral("SELECT KORVO_PEC.SQ_CARCACA_PESAGEM.NEXTVAL SEQUENCIAL FROM DUAL")), QVariant(101LL));
        QCOMPARE(scalar(QStringLiteral("select korvo_pec.sq_carcaca_pesagem.nextval from dual")), QVariant(102LL));
        try {
            c->execute(QStringLiteral("select korvo_pec.sq_nada.nextval from dual"));
            QFAIL("missing sequence accepted");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.engineMessage().contains(QStringLiteral("KORVO_PEC.SQ_NADA")), qPrintable(e.engineMessage()));
        }
    }

    void sysdateAndUser()
    {
        setClock([] { return QDateTime(QDate(2026, 3, 2), QTime(8, 30, 15, 900)); });
        const Result r = c->execute(QStringLiteral("SELECT SYSDATE \"Data\", USER u FROM DUAL"));
        setClock({});
        QCOMPARE(r.columns, (QStringList{"Data", "U"}));
        QCOMPARE(r.kinds[0], FieldKind::DateTime);
        QCOMPARE(r.rows[0][0].toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(8, 30, 15)));
        QCOMPARE(r.rows[0][1], QVariant(QStringLiteral("KORVO")));
    }

    void sessionRoutines()
    {
        QCOMPARE(scalar(QStringLiteral("select KORVO.PKG_KORVO.Get_Empresa EMPRESA from dual")), QVariant(0LL));
        c->execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;"), params({{"EMPRESA", 3.0}}));
        QCOMPARE(scalar(QStringLiteral("select KORVO.PKG_KORVO.Get_Empresa EMPRESA from dual")), QVariant(3LL));
        c->execute(QStringLiteral("BEGIN korvo.pkg_korvo.Set_Empresa(:codigo_empresa); END; "), params({{"codigo_empresa", 5}}));
        QCOMPARE(session(*c).company, 5);
        QVERIFY(!session(*c).nlsSet);
        c->execute(QStringLiteral("BEGIN KORVO.SET_NLS_PARAMETERS; END;"));
        QVERIFY(session(*c).nlsSet);
        // Another connection has its own session.
        auto other = Connection::open(c->fileName());
        QCOMPARE(session(*other).company, 0);
        // A second wrapper of the same handle sees the same session.
        auto same = Connection::adopt(c->handle());
        QCOMPARE(session(*same).company, 5);
    }

    void routinesAsFunctions()
    {
        QCOMPARE(scalar(QStringLiteral("select korvo_pec.pkg_lote_abate.quantidade_animais_lote(7) n from dual")),
                 QVariant(2LL));
        // Registered after the connection was prepared: still callable.
        registerRoutine({QStringLiteral("KORVO.PKG_TESTE.DOBRO"), 1, 1,
                         [](Connection &, const QVector<QVariant> &a) { return QVariant(a[0].toLongLong() * 2); }});
        QCOMPARE(scalar(QStringLiteral("select korvo.pkg_teste.dobro(21) from dual")), QVariant(42LL));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c->execute(QStringLiteral("select korvo.pkg_teste.dobro(1, 2) from dual")));
    }

    void emptyTextIsNull()
    {
        QCOMPARE(scalar(QStringLiteral("select count(*) from dual where '' is null")), QVariant(1LL));
        QCOMPARE(scalar(QStringLiteral("select count(*) from korvo_pec.animal where nome = :n"), params({{"n", QString("")}})),
                 QVariant(0LL));
        QCOMPARE(scalar(QStringLiteral("select count(*) from dual where :n is null"), params({{"n", QString("")}})),
                 QVariant(1LL));
        c->execute(QStringLiteral("update korvo_pec.animal set nome = :n where id = 1"), params({{"n", QString("")}}));
        QVERIFY(scalar(QStringLiteral("select nome from korvo_pec.animal where id = 1")).isNull());
    }

    void setRoleIsAccepted()
    {
        const Result r = c->execute(QStringLiteral("SET ROLE KORVO_USER IDENTIFIED BY segredo"));
        QVERIFY(!r.isQuery);
    }
};

QTEST_GUILESS_MAIN(tst_OracleDialect)
#include "tst_OracleDialect.moc"
