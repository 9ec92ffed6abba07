/*
 * Checks the stored routines of the host database by calling them on a real PostgreSQL server and
 * comparing what they return, store and leave in the session with fixed expectations. Each test
 * function gets its own database through HOST, seeds the rows it needs, calls the routine and
 * reads the result back with plain SELECTs. Tests about isolation or locks open a further
 * PgSession on the same conninfo. Calls meant to succeed mostly go through Host::exec, which logs
 * a failure with its SQL; statements meant to fail go straight to a session's exec and are checked
 * there. Query values are compared as text.
 */
#include "HostRoutineCases.h"

#include "hostdb/Schema.h"

#include "testlib/PrivatePostgres.h"

#include <QDateTime>
#include <QTest>

using testlib::PgDatabase;
using testlib::PgResult;
using testlib::PgSession;

// The host's stored routines in PL/pgSQL, with the cases of tst_HostRoutines (the same routines
// on the embedded engine) where they apply, and the engine's own errors for the error texts.
namespace
{

// One text for four causes: a lock timeout, a NOWAIT refusal, a deadlock and a serialization
// failure must all come out as this sentence.
const QString kLocked = QStringLiteral("O registro está bloqueado por outro usuário ou estação. "
                                       "Aguarde alguns instantes e tente novamente.");

// A fresh host database and a session on it, for one test function.
struct Host {
    // The order of the two members matters: db is built first, so that session can use its
    // conninfo(), and session is destroyed first, so that no connection is open when the database
    // goes.
    PgDatabase db{PgDatabase::Content::HostDatabase};
    PgSession session{db.conninfo()};

    // Hands the result back even when the statement failed, so the caller still has to check ok()
    // or the value.
    PgResult exec(const QString &sql, const QVariantList &params = {}) const
    {
        const PgResult r = session.exec(sql, params);
        // A failed QVERIFY or QCOMPARE shows only the condition or the mismatch; the warning adds
        // the server's error and the SQL that caused it.
        if (!r.ok())
            qWarning("%s\n  in: %s", qPrintable(r.error), qPrintable(sql));
        return r;
    }
    // Gives the count as text, to be compared with literals such as "4". Table and condition are
    // pasted into the SQL, so they must be SQL text, not values; without a condition, TRUE counts
    // the whole table.
    QString count(const QString &table, const QString &where = QStringLiteral("TRUE")) const
    {
        return exec(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where)).value().toString();
    }
};

// A macro rather than a function because QVERIFY2 returns from the function it stands in: a
// database that can't be made or reached ends the test at once. It also declares h as a local of
// the test, so database and session live until the test returns.
#define HOST(h)                                                                                              \
    const Host h;                                                                                            \
    QVERIFY2(h.db.isValid(), qPrintable(h.db.errorString()));                                                \
    QVERIFY2(h.session.isOpen(), qPrintable(h.session.errorString()))

// The server's clock, cut to whole seconds: 09:41:07.8 reads as 09:41:07. Tests take it before and
// after a call and expect the stored time between the two, so the client's own clock plays no
// part.
QDateTime serverNow(const Host &h)
{
    return QDateTime::fromString(
        h.exec(QStringLiteral("SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')")).value().toString(),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Reads a timestamp column's text. The format has no fraction, so a NULL, or a value with
// fractional seconds, gives an invalid QDateTime.
QDateTime timestamp(const QVariant &v)
{
    return QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Qt Test runs the private slots as tests and calls X_data before X to fill its rows. Each test
// starts with HOST, and a data-driven one does so for each row, so no test sees what another one
// wrote.
class tst_HostRoutinesPg : public QObject
{
    Q_OBJECT

private slots:
    // The names the dialect calls: PACKAGE.NAME of a schema is "PACKAGE$NAME" there.
    void routinesExistWithTheirArguments_data()
    {
        // minArgs and maxArgs differ only where a trailing argument has a default; a call may then
        // pass any number of arguments between the two.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minArgs");
        QTest::addColumn<int>("maxArgs");
        QTest::addColumn<QString>("kind"); // f function, p procedure
        QTest::newRow("set_nls_parameters") << "korvo.set_nls_parameters" << 0 << 0 << "p";
        QTest::newRow("set_empresa") << "korvo.pkg_korvo$set_empresa" << 1 << 1 << "p";
        QTest::newRow("get_empresa") << "korvo.pkg_korvo$get_empresa" << 0 << 0 << "f";
        QTest::newRow("mensagem_erro") << "korvo.pkg_erro$mensagem_erro" << 1 << 1 << "f";
        QTest::newRow("grava_inconsistencia")
            << "korvo_fis.pkg_inconsistencia_contabil$grava_inconsistencia" << 0 << 0 << "p";
        QTest::newRow("zera_inconsistencia")
            << "korvo_fis.pkg_inconsistencia_contabil$zera_inconsistencia" << 0 << 0 << "p";
        QTest::newRow("setar_data_utilizacao")
            << "korvo_ven.pkg_layout_exp$setar_data_utilizacao" << 1 << 1 << "p";
        QTest::newRow("inserir_log_ecotrace")
            << "korvo_mat.pkg_integracao_log$inserir_log_ecotrace" << 8 << 8 << "p";
        // The only routine here with an optional argument: two are declared and one has a default,
        // hence 1 and 2.
        QTest::newRow("estorna_quart_pesagem_carcaca")
            << "korvo_pcp.pkg_quarteio$estorna_quart_pesagem_carcaca" << 1 << 2 << "p";
        QTest::newRow("quantidade_animais_lote")
            << "korvo_pec.pkg_lote_abate$quantidade_animais_lote" << 1 << 1 << "f";
    }
    void routinesExistWithTheirArguments()
    {
        QFETCH(QString, name);
        QFETCH(int, minArgs);
        QFETCH(int, maxArgs);
        QFETCH(QString, kind);
        HOST(h);
        // pronargs counts the input arguments and pronargdefaults those with a default, so two
        // arguments with one default give 2 - 1 = 1 and 2. The name is compared as text with the
        // catalogue's, which is lower case for unquoted identifiers.
        const PgResult r =
            h.exec(QStringLiteral("SELECT p.pronargs - p.pronargdefaults, p.pronargs, p.prokind "
                                  "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                                  "WHERE n.nspname || '.' || p.proname = $1"),
                   {name});
        // No row means the routine is missing, two mean an overload, which could make a call
        // ambiguous.
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0], (QList<QVariant>{QString::number(minArgs), QString::number(maxArgs), kind}));
    }

    void loadingTheRoutinesAgainReplacesThem()
    {
        HOST(h);
        // Sets a value before the reload, so that the last check can tell whether session state
        // survives it.
        QVERIFY(h.exec(QStringLiteral("CALL korvo.pkg_korvo$set_empresa(4)")).ok());
        // Runs the whole script in a session that has already used the routines; it must therefore
        // replace what exists and not fail on it.
        const PgResult again = h.session.exec(hostdb::pgRoutinesSql());
        QVERIFY2(again.ok(), qPrintable(again.error));
        QCOMPARE(h.exec(QStringLiteral("SELECT korvo.pkg_korvo$get_empresa()")).value().toString(),
                 QStringLiteral("4"));
    }

    // Each connection has its own company and NLS settings, as each Oracle session has.
    void sessionStateBelongsToTheSession()
    {
        HOST(h);
        // A second connection to the same database; what h sets must not show up here, nor the
        // other way round.
        const PgSession other(h.db.conninfo());
        // A session that has set no company reads 0, not NULL.
        QCOMPARE(h.exec(QStringLiteral("SELECT korvo.pkg_korvo$get_empresa()")).value().toString(),
                 QStringLiteral("0"));
        // The fraction is cut, not rounded: 7.9 is read back as 7 below.
        QVERIFY(h.exec(QStringLiteral("CALL korvo.pkg_korvo$set_empresa($1)"), {7.9}).ok());
        QVERIFY(other.exec(QStringLiteral("CALL korvo.pkg_korvo$set_empresa(2)")).ok());
        QCOMPARE(h.exec(QStringLiteral("SELECT korvo.pkg_korvo$get_empresa()")).value().toString(),
                 QStringLiteral("7"));
        QCOMPARE(other.exec(QStringLiteral("SELECT korvo.pkg_korvo$get_empresa()")).value().toString(),
                 QStringLiteral("2"));

        // NULL is refused, and the message shows it as an empty pair of quotes. The call goes past
        // Host::exec because its failure is expected.
        const PgResult bad = h.session.exec(QStringLiteral("CALL korvo.pkg_korvo$set_empresa(NULL)"));
        QVERIFY(!bad.ok());
        QCOMPARE(bad.primaryMessage, QStringLiteral("Empresa inválida: ''"));
        // A refused call must leave the company set before it in place.
        QCOMPARE(h.exec(QStringLiteral("SELECT korvo.pkg_korvo$get_empresa()")).value().toString(),
                 QStringLiteral("7"));

        // The settings must outlast the CALL, as the next statement reads them. With them,
        // oracle.to_char without a format writes 2026-03-17 09:41:07 as 17/03/2026: day first,
        // time dropped.
        QVERIFY(h.exec(QStringLiteral("CALL korvo.set_nls_parameters()")).ok());
        QCOMPARE(h.exec(QStringLiteral("SELECT current_setting('korvo.nls_date_format'), "
                                       "current_setting('korvo.nls_numeric_characters'), "
                                       "oracle.to_char(timestamp '2026-03-17 09:41:07')"))
                     .rows.value(0),
                 (QList<QVariant>{QStringLiteral("dd/mm/yyyy"), QStringLiteral(",."),
                                  QStringLiteral("17/03/2026")}));
        // The second argument of current_setting turns the error for an unknown setting into NULL,
        // which is what a session that never called set_nls_parameters must see.
        QVERIFY(other.exec(QStringLiteral("SELECT current_setting('korvo.nls_date_format', true)"))
                    .value()
                    .isNull());
    }

    // Stations sharing the server hand off at the same time: each reads and deletes only the
    // rows its own session wrote, committed or not.
    void handOffRowsArePrivateToTheSession()
    {
        HOST(h);
        const PgSession other(h.db.conninfo());
        const QString insert =
            QStringLiteral("INSERT INTO korvo.korvo_session (name, c_value, n_value) VALUES ($1, $2, $3)");
        // Both sessions write the same name with different values, so a row leaking from one to
        // the other would show as a wrong c_value or an extra row.
        QVERIFY(h.exec(insert, {QStringLiteral("*BDE*DEFAULT COMPANY"), QStringLiteral("1"), 1}).ok());
        QVERIFY(other.exec(insert, {QStringLiteral("*BDE*DEFAULT COMPANY"), QStringLiteral("2"), 1}).ok());
        QVERIFY(other.exec(insert, {QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 2}).ok());
        // The asterisks are ordinary characters to LIKE; only the percent sign is a wildcard.
        // Sorting by n_value gives the rows a fixed order.
        const QString read =
            QStringLiteral("select * from korvo.korvo_session where name like '*BDE*%' order by n_value");
        // These inserts ran outside an explicit transaction and are already committed, so it is
        // not the missing commit that hides the other session's two rows.
        QCOMPARE(h.exec(read).rows, (QList<QList<QVariant>>{{QStringLiteral("*BDE*DEFAULT COMPANY"),
                                                             QStringLiteral("1"), QStringLiteral("1")}}));
        QCOMPARE(other.exec(read).rows.size(), 2);
        // The pattern fits the rows of both sessions, yet h must still have its one row
        // afterwards.
        QVERIFY(other.exec(QStringLiteral("delete from korvo.korvo_session where name like '*BDE*%'")).ok());
        QCOMPARE(other.exec(read).rows.size(), 0);
        QCOMPARE(h.exec(read).rows.size(), 1);
    }

    // Errors the engine really raises, worded for the user; the text may come as the primary
    // message alone or as the server's whole report.
    void mensagemErroOnEngineErrors_data()
    {
        // The shared rows ask for each table name in the engine's spelling. PostgreSQL takes
        // SCHEMA.TABLE as it stands, so the function only converts the type. The rows added below
        // rely on the columns sql and expected being set up by this call.
        hostcases::engineErrorRows([](const char *table) { return QString::fromLatin1(table); });
        // PostgreSQL folds unquoted names to lower case and reports c.peso3; the user's text must
        // show C.PESO3.
        QTest::newRow("qualified column") << "SELECT c.PESO3 FROM KORVO_PEC.CARCACA_PESAGEM c"
                                          << "Coluna inexistente no banco de dados: C.PESO3.";
        // The constraint name is folded to lower case as well and must come back in capitals. Both
        // statements go in one exec, whose result is the failing insert's.
        QTest::newRow("check") << "CREATE TABLE KORVO_PEC.T (PESO1 NUMERIC CONSTRAINT PESO1_POSITIVO "
                                  "CHECK (PESO1 >= 0)); INSERT INTO KORVO_PEC.T VALUES (-1)"
                               << "Valor inválido: a regra de validação \"PESO1_POSITIVO\" não foi atendida.";
        // The test seeds company 1 only, so a row that refers to company 2 breaks the foreign key.
        QTest::newRow("foreign key")
            << "CREATE TABLE KORVO_PEC.T (ID_EMPRESA NUMERIC REFERENCES KORVO_FIS.EMPRESA); "
               "INSERT INTO KORVO_PEC.T VALUES (2)"
            << "Operação não permitida: o registro está relacionado a outros cadastros.";
        // Leaves its transaction open after the error, one reason why the failing SQL gets a
        // session of its own.
        QTest::newRow("read-only")
            << "BEGIN TRANSACTION READ ONLY; "
               "DELETE FROM KORVO_FIS.EMPRESA"
            << "O banco de dados está disponível somente para leitura: a alteração não foi "
               "gravada.";
        // A null QString as the expected text stands for the raw text itself, since the engine's
        // wording need not be repeated here.
        QTest::newRow("unknown passes through") << "SELECT 1/0" << QString(); // unchanged
    }
    void mensagemErroOnEngineErrors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        HOST(h);
        // Gives the failing statements rows to collide with or refer to: company 1 and one scale
        // setting for its station.
        QVERIFY(h.exec(QStringLiteral(
                           "INSERT INTO KORVO_FIS.EMPRESA (CODIGO_EMPRESA) VALUES (1); "
                           "INSERT INTO KORVO_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, "
                           "ESTACAO) VALUES (1, 1, 'ESTACAO01')"))
                    .ok());
        // The statement may leave its session inside an aborted transaction, where further queries
        // are refused. With a session of its own, h.session stays free to translate the error.
        const PgSession failing(h.db.conninfo());
        const PgResult failed = failing.exec(sql);
        QVERIFY2(!failed.ok(), "the statement should have failed");
        // The same failure goes in twice, as the full report and as the primary message alone, and
        // both must give the same user text.
        for (const QString &raw : {failed.error, failed.primaryMessage}) {
            const PgResult r = h.exec(QStringLiteral("SELECT korvo.pkg_erro$mensagem_erro($1)"), {raw});
            // isNull() is true for QString() but not for an empty literal, so only the rows marked
            // as unchanged expect the raw text.
            QCOMPARE(r.value().toString(), expected.isNull() ? raw : expected);
        }
    }

    void mensagemErroOnALockTimeout()
    {
        HOST(h);
        QVERIFY(h.exec(QStringLiteral("INSERT INTO KORVO_FIS.EMPRESA (CODIGO_EMPRESA) VALUES (1)")).ok());
        const PgSession holder(h.db.conninfo());
        // The BEGIN has no COMMIT, so the updated row stays locked until holder is destroyed at
        // the end of the test.
        QVERIFY(holder
                    .exec(QStringLiteral(
                        "BEGIN; UPDATE KORVO_FIS.EMPRESA SET CGC = '1' WHERE CODIGO_EMPRESA = 1"))
                    .ok());
        // Without the timeout this update would wait for holder, which never commits, and the test
        // would hang.
        const PgResult waited = h.session.exec(QStringLiteral(
            "SET lock_timeout = '100ms'; UPDATE KORVO_FIS.EMPRESA SET CGC = '2' WHERE CODIGO_EMPRESA = 1"));
        QVERIFY(!waited.ok());
        // The timeout is translated from its whole report, the NOWAIT refusal below from its
        // primary message, so each form is covered once.
        QCOMPARE(h.exec(QStringLiteral("SELECT korvo.pkg_erro$mensagem_erro($1)"), {waited.error})
                     .value()
                     .toString(),
                 kLocked);
        // NOWAIT fails at once with a wording of its own, different from the timeout's, and must
        // lead to the same sentence.
        const PgResult nowait = h.session.exec(
            QStringLiteral("SELECT 1 FROM KORVO_FIS.EMPRESA WHERE CODIGO_EMPRESA = 1 FOR UPDATE NOWAIT"));
        QVERIFY(!nowait.ok());
        QCOMPARE(h.exec(QStringLiteral("SELECT korvo.pkg_erro$mensagem_erro($1)"), {nowait.primaryMessage})
                     .value()
                     .toString(),
                 kLocked);
    }

    // Texts that are hard to provoke on a live server, such as a full disk, are passed in as
    // literals; the last rows hold texts that must come back unchanged.
    void mensagemErroOnOtherTexts_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        // A whole report, with its severity prefix and DETAIL line; the next row gives a bare
        // primary message.
        QTest::newRow("deadlock") << "ERROR:  deadlock detected\nDETAIL:  Process 1 waits for ShareLock"
                                  << kLocked;
        QTest::newRow("serialization") << "could not serialize access due to concurrent update" << kLocked;
        QTest::newRow("disk full")
            << "could not extend file \"base/1/2\": No space left on device"
            << "Espaço em disco esgotado: o banco de dados não pôde gravar a alteração.";
        // This text contains "read only" in the sense of a short read. It must be reported as a
        // disk error, not as the read-only database of the engine error rows.
        QTest::newRow("disk")
            << "could not read block 7 in file \"base/1/2\": read only 0 of 8192 bytes"
            << "Erro de leitura ou gravação no disco do banco de dados. Verifique o disco e tente "
               "novamente.";
        QTest::newRow("unknown passes through") << "Sequence X não existe!"
                                                << "Sequence X não existe!";
        QTest::newRow("own message passes through") << "Atenção! Problemas ao registrar peso desta carcaça!"
                                                    << "Atenção! Problemas ao registrar peso desta carcaça!";
        // No index of that name exists in the database, so its columns can't be looked up and the
        // raw text has to stand.
        QTest::newRow("unresolvable index passes through")
            << "duplicate key value violates unique constraint \"sumiu\""
            << "duplicate key value violates unique constraint \"sumiu\"";
        QTest::newRow("empty") << ""
                               << "";
    }
    void mensagemErroOnOtherTexts()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        HOST(h);
        QCOMPARE(h.exec(QStringLiteral("SELECT korvo.pkg_erro$mensagem_erro($1)"), {raw}).value().toString(),
                 expected);
        // NULL in gives NULL out, whereas the unknown texts above come back as they went in.
        QVERIFY(h.exec(QStringLiteral("SELECT korvo.pkg_erro$mensagem_erro(NULL)")).value().isNull());
    }

    void inserirLogEcotraceAppendsOneRow()
    {
        HOST(h);
        const QString call = QStringLiteral(
            "CALL korvo_mat.pkg_integracao_log$inserir_log_ecotrace($1, $2, $3, $4, $5, $6, $7, $8)");
        // The values stand in parameter order, $1 to $8. The numbers go in as doubles and are read
        // back as "7", without a decimal part.
        const QVariantList args{7.0,
                                QStringLiteral("17/03/2026  09:40:59"),
                                QStringLiteral("Lote 4711-3 - Banda 1 - Sequência 12"),
                                7.0,
                                QStringLiteral("Executada"),
                                QStringLiteral("{\"in_peso\":\"120.50\"}"),
                                QStringLiteral("{\"msg\":\"ok\",\"success\":true}"),
                                QStringLiteral("ok")};
        // Taken around both calls, so that DATA_REGISTRO, which no argument supplies, can be
        // checked against the server's time.
        const QDateTime before = serverNow(h);
        QVERIFY(h.exec(call, args).ok());
        // A failed integration: the identifier is empty text and the reply is NULL, and both must
        // be stored as NULL.
        QVERIFY(h.exec(call, {7.0, QStringLiteral("17/03/2026  09:41:00"), QString(), 7.0,
                              QStringLiteral("Falha na Execução"), QStringLiteral("{}"), QVariant(),
                              QStringLiteral("Socket Error - Servidor não Localizado")})
                    .ok());
        const QDateTime after = serverNow(h);
        // Sorting by the log's id puts the first call's row first, which the checks on rows[0] and
        // rows[1] depend on.
        const PgResult r =
            h.exec(QStringLiteral("SELECT ID_INTEGRACAO_RECURSO, DATAHORA, IDENTIFICADOR, CHAVE, SITUACAO, "
                                  "JSON_ENVIO, JSON_RETORNO, "
                                  "MENSAGEM_RETORNO, DATA_REGISTRO FROM KORVO_MAT.INTEGRACAO_LOG_ECOTRACE "
                                  "ORDER BY ID_INTEGRACAO_LOG_ECOTRACE"));
        QCOMPARE(r.rows.size(), 2);
        const auto &first = r.rows[0];
        QCOMPARE(first[0].toString(), QStringLiteral("7"));
        // The clock text is read day first and its two spaces are accepted: 17/03/2026  09:40:59
        // is 17 March.
        QCOMPARE(timestamp(first[1]), QDateTime(QDate(2026, 3, 17), QTime(9, 40, 59)));
        QCOMPARE(first[2].toString(), args[2].toString());
        QCOMPARE(first[3].toString(), QStringLiteral("7"));
        QCOMPARE(first[4].toString(), QStringLiteral("Executada"));
        QCOMPARE(first[5].toString(), args[5].toString());
        QCOMPARE(first[6].toString(), args[6].toString());
        QCOMPARE(first[7].toString(), QStringLiteral("ok"));
        // Both bounds are inclusive, as all three times may fall within the same second.
        QVERIFY2(timestamp(first[8]) >= before && timestamp(first[8]) <= after,
                 qPrintable(first[8].toString()));
        const auto &second = r.rows[1];
        QVERIFY(second[2].isNull()); // empty text is NULL
        QVERIFY(second[6].isNull());
        QCOMPARE(second[4].toString(), QStringLiteral("Falha na Execução"));
    }

    // The client's clock text depends on its regional settings; the entry is kept either way.
    void inserirLogEcotraceKeepsEntriesWithAnUnreadableClock_data()
    {
        // Supplies the columns datahora, the text sent, and stored, the time expected from it; an
        // invalid QDateTime there means that DATAHORA stays NULL.
        hostcases::clientClockRows();
        // PostgreSQL's own timestamp input takes 24:00:00 as midnight of the next day, so this row
        // makes sure that the log gets NULL and not 6 November.
        QTest::newRow("impossible hour") << "05/11/2026  24:00:00" << QDateTime();
    }
    void inserirLogEcotraceKeepsEntriesWithAnUnreadableClock()
    {
        QFETCH(QString, datahora);
        QFETCH(QDateTime, stored);
        HOST(h);
        QVERIFY(h.exec(QStringLiteral("CALL korvo_mat.pkg_integracao_log$inserir_log_ecotrace($1, $2, $3, "
                                      "$4, $5, $6, $7, $8)"),
                       {1, datahora, QStringLiteral("x"), 1, QStringLiteral("Executada"),
                        QStringLiteral("{}"), QVariant(), QStringLiteral("m")})
                    .ok());
        const PgResult r =
            h.exec(QStringLiteral("SELECT DATAHORA, DATAHORA_TEXTO FROM KORVO_MAT.INTEGRACAO_LOG_ECOTRACE"));
        QCOMPARE(r.rows.size(), 1);
        // NULL exactly when no time is expected: a readable clock must not be lost, and an
        // unreadable one must not be guessed.
        QCOMPARE(r.rows[0][0].isNull(), !stored.isValid());
        if (stored.isValid())
            QCOMPARE(timestamp(r.rows[0][0]), stored);
        // The text is kept as it was sent, whether or not it could be read as a time.
        QCOMPARE(r.rows[0][1].toString(), datahora);
    }

    // Each row gives the head counts per pen, the number of animals registered and the total the
    // function must return.
    void quantidadeAnimaisLote_data() { hostcases::headCountRows(); }
    void quantidadeAnimaisLote()
    {
        QFETCH(QList<int>, pens);
        QFETCH(int, animals);
        QFETCH(qlonglong, expected);
        HOST(h);
        const QString animal =
            QStringLiteral("INSERT INTO KORVO_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, "
                           "DATA_ABATE) VALUES ($1, $2, '2026-03-17')");
        QVERIFY(
            h.exec(QStringLiteral("INSERT INTO KORVO_PEC.LOTE_ABATE (ID_LOTE_ABATE) VALUES (1), (2)")).ok());
        // Belongs to lot 2, so it must not count for lot 1. Its id of 100 stays clear of the
        // loop's ids, which run from 1 to animals; a row with 100 or more animals would collide
        // with it.
        QVERIFY(h.exec(animal, {100, 2}).ok()); // another lot's animal
        // One pen row per entry, all for lot 1; an empty list leaves the lot without pens.
        for (int n : pens)
            QVERIFY(
                h.exec(QStringLiteral("INSERT INTO KORVO_PEC.LOTE_ABATE_CURRAL (ID_LOTE_ABATE, QUANTIDADE) "
                                      "VALUES (1, $1)"),
                       {n})
                    .ok());
        for (int i = 0; i < animals; ++i)
            QVERIFY(h.exec(animal, {i + 1, 1}).ok());
        // Selects from dual, so the test also needs that one-row table to exist on the server.
        const QString select =
            QStringLiteral("SELECT korvo_pec.pkg_lote_abate$quantidade_animais_lote($1) FROM dual");
        QCOMPARE(h.exec(select, {1.0}).value().toString(), QString::number(expected));
        // No lot gives NULL, not a count of 0.
        QVERIFY(h.exec(select, {QVariant()}).value().isNull());
    }

    void inconsistenciesArePublishedThenReset()
    {
        HOST(h);
        // Fills the pending table directly. The second entry has no document, which must not keep
        // it from being published.
        QVERIFY(h.exec(QStringLiteral("INSERT INTO KORVO_FIS.INCONSISTENCIA_CONTABIL_PENDENTE "
                                      "(CODIGO_EMPRESA, DATA, CHAVE, DOCUMENTO, DESCRICAO_ERRO) VALUES "
                                      "(1, '2026-03-17', '10', 'NF 1', 'Conta inexistente.'), "
                                      "(1, '2026-03-17', '11', NULL, 'Centro de custo inválido.')"))
                    .ok());
        // Copies the pending entries into INCONSISTENCIA_CONTABILIZACAO, where the next query
        // looks for them.
        QVERIFY(
            h.exec(QStringLiteral("CALL korvo_fis.pkg_inconsistencia_contabil$grava_inconsistencia()")).ok());
        const PgResult r = h.exec(QStringLiteral("SELECT CHAVE, DOCUMENTO, DESCRICAO_ERRO, DATA FROM "
                                                 "KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO ORDER BY CHAVE"));
        QCOMPARE(r.rows.size(), 2);
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("NF 1"));
        QCOMPARE(r.rows[1][2].toString(), QStringLiteral("Centro de custo inválido."));
        // The date was given without a time and is stored as midnight.
        QCOMPARE(r.rows[0][3].toString(), QStringLiteral("2026-03-17 00:00:00"));
        // Empties the pending table only; the last check still finds the two published rows.
        QVERIFY(
            h.exec(QStringLiteral("CALL korvo_fis.pkg_inconsistencia_contabil$zera_inconsistencia()")).ok());
        QCOMPARE(h.count(QStringLiteral("KORVO_FIS.INCONSISTENCIA_CONTABIL_PENDENTE")), QStringLiteral("0"));
        // A reset after publishing publishes nothing again.
        QVERIFY(
            h.exec(QStringLiteral("CALL korvo_fis.pkg_inconsistencia_contabil$grava_inconsistencia()")).ok());
        QCOMPARE(h.count(QStringLiteral("KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO")), QStringLiteral("2"));
    }

    void setarDataUtilizacaoMarksOnlyThatLayout()
    {
        HOST(h);
        // Two layouts, neither with a DATA_UTILIZACAO, so that a call which marks too many rows
        // shows on layout 2.
        QVERIFY(h.exec(QStringLiteral("INSERT INTO KORVO_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, SQL) VALUES "
                                      "(1, 'select 1 x from dual'), (2, 'select 2 x from dual')"))
                    .ok());
        const QDateTime before = serverNow(h);
        QVERIFY(
            h.exec(QStringLiteral("CALL korvo_ven.pkg_layout_exp$setar_data_utilizacao($1)"), {1.0}).ok());
        const QDateTime after = serverNow(h);
        const PgResult r = h.exec(
            QStringLiteral("SELECT ID_LAYOUT_EXP, DATA_UTILIZACAO FROM KORVO_VEN.LAYOUT_EXP ORDER BY 1"));
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("1"));
        const QDateTime marked = timestamp(r.rows[0][1]);
        // The stamp comes from the routine, not from an argument, so it can only be placed between
        // the two server times.
        QVERIFY2(marked >= before && marked <= after, qPrintable(r.rows[0][1].toString()));
        QCOMPARE(r.rows[1][0].toString(), QStringLiteral("2"));
        QVERIFY(r.rows[1][1].isNull());
        // A NULL id must be accepted without an error.
        QVERIFY(h.exec(QStringLiteral("CALL korvo_ven.pkg_layout_exp$setar_data_utilizacao(NULL)")).ok());
    }

    void estornaQuartPesagemCarcaca_data() { hostcases::quarteringReversalRows(); }
    void estornaQuartPesagemCarcaca()
    {
        // A QVariant, so that a row can pass NULL as well as a number for the side.
        QFETCH(QVariant, banda);
        QFETCH(qlonglong, remaining);
        HOST(h);
        // Crosses two carcasses, two sides and the pieces 1 and 3: 2 x 2 x 2 = 8 rows, which is
        // four for each carcass and two for each side.
        QVERIFY(h.exec(QStringLiteral(
                           "INSERT INTO KORVO_PCP.QUARTEIO_CARCACA (ID_CARCACA_PESAGEM, BANDA, PECA, PESO) "
                           "SELECT c, l, p, 60.5 FROM generate_series(1, 2) c, generate_series(1, 2) l, "
                           "unnest(ARRAY[1, 3]) p"))
                    .ok());
        QVERIFY(h.exec(QStringLiteral("CALL korvo_pcp.pkg_quarteio$estorna_quart_pesagem_carcaca($1, $2)"),
                       {1.0, banda})
                    .ok());
        const QString table = QStringLiteral("KORVO_PCP.QUARTEIO_CARCACA");
        QCOMPARE(h.count(table, QStringLiteral("ID_CARCACA_PESAGEM = 1")), QString::number(remaining));
        // Carcass 2 must keep its four rows whichever side of carcass 1 was reversed.
        QCOMPARE(h.count(table, QStringLiteral("ID_CARCACA_PESAGEM = 2")), QStringLiteral("4"));
        // The same number as for the whole carcass, so whatever is left belongs to side 1 and side
        // 2 has no rows.
        QCOMPARE(h.count(table, QStringLiteral("ID_CARCACA_PESAGEM = 1 AND BANDA = 1")),
                 QString::number(remaining));
        // The second argument may be left out: both sides.
        QVERIFY(h.exec(QStringLiteral("CALL korvo_pcp.pkg_quarteio$estorna_quart_pesagem_carcaca(2)")).ok());
        // With one argument all four rows of carcass 2 go, those of both sides.
        QCOMPARE(h.count(table, QStringLiteral("ID_CARCACA_PESAGEM = 2")), QStringLiteral("0"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_HostRoutinesPg)
#include "tst_HostRoutinesPg.moc"
