/*
 * Runs the host's package routines on SQLite by calling their registered bodies directly and then
 * checking either the returned value or the rows they wrote. Registration and the clock are
 * process-wide and are set up once, before any lookup; the data comes from a new fixture in each
 * test that needs one. Several tests take their cases from HostRoutineCases.h, so the inputs and
 * expected values for those are kept there and only the calling and checking happens here.
 * Together the tests cover error wording, the integration log, head counts, accounting
 * inconsistencies, layout usage and quartering reversal.
 */
#include "HostRoutineCases.h"

#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"

#include "db/sqlite/Connection.h"
#include "db/sqlite/Routines.h"

#include <QTest>

using hostdb::Fixture;

namespace {

// The seconds matter: the log test passes a client time of 09:40:59, so the stored client time and
// the time of registration can be told apart.
const QDateTime kNow(QDate(2026, 3, 17), QTime(9, 41, 7));

// Looks a routine up by its full name and runs its body on the SQLite connection behind the
// generic one. An unknown name throws, so a missing registration ends the test with the name in
// the message instead of a null pointer.
QVariant call(db::Connection &c, const char *name, const QVector<QVariant> &args = {})
{
    const db::sqlite::Routine *r = db::sqlite::findRoutine(QString::fromLatin1(name));
    if (!r)
        throw std::runtime_error(std::string("routine not registered: ") + name);
    // The body is called directly with the given arguments, so the caller has to pass the complete
    // list in the routine's order.
    return r->body(db::sqlite::Connection::of(c), args);
}

// Returns the engine's message, or an empty text if the statement worked; the caller has to check
// for that. The SQL goes through executeRaw, so table names must already be quoted for SQLite.
QString engineError(db::Connection &c, const QString &sql)
{
    try {
        c.executeRaw(sql, {});
    } catch (const db::DatabaseError &e) {
        return e.mensagem();
    }
    return {};
}

} // namespace

class tst_HostRoutines : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Needed before the first call(), which throws for a routine that is not registered.
        hostdb::registerHostRoutines();
        db::sqlite::setClock([] { return kNow; });
    }
    void cleanupTestCase() { db::sqlite::setClock({}); }

    void registrationIsIdempotent()
    {
        // initTestCase has already registered everything once, so these are the second and third
        // time.
        hostdb::registerHostRoutines();
        hostdb::registerHostRoutines();
        for (const char *name : {"korvo.pkg_erro.mensagem_erro",
                                 "KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia",
                                 "KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia",
                                 "korvo_ven.pkg_layout_exp.setar_data_utilizacao",
                                 "korvo_mat.pkg_integracao_log.inserir_log_ecotrace",
                                 "KORVO_PCP.PKG_QUARTEIO.estorna_quart_pesagem_carcaca",
                                 "korvo_pec.pkg_lote_abate.quantidade_animais_lote"})
            QVERIFY2(db::sqlite::findRoutine(QString::fromLatin1(name)), name);
        // The same routine was found in lower case just above, so the lookup does not depend on
        // case.
        const db::sqlite::Routine *log = db::sqlite::findRoutine(QStringLiteral("KORVO_MAT.PKG_INTEGRACAO_LOG.INSERIR_LOG_ECOTRACE"));
        // Equal limits mean exactly eight arguments, with none optional.
        QCOMPARE(log->minArgs, 8);
        QCOMPARE(log->maxArgs, 8);
    }

    // Errors the engine really raises, worded for the user.
    void mensagemErroOnEngineErrors_data()
    {
        // The shared cases leave the spelling of table names to the caller. Here a name is wrapped
        // in double quotes, because SQLite stores schema and table as one identifier with a dot.
        hostcases::engineErrorRows([](const char *table) { return u'"' + QString::fromLatin1(table) + u'"'; });
    }
    void mensagemErroOnEngineErrors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        Fixture f;
        // The failing statements run against a database that already holds a company and a scale
        // set-up.
        f.addCompany();
        f.addScaleSetup();
        const QString raw = engineError(f.connection(), sql);
        // Without this check a statement that unexpectedly succeeds would pass an empty text on,
        // and the failure would look like a wording problem.
        QVERIFY2(!raw.isEmpty(), "the statement should have failed");
        QCOMPARE(call(f.connection(), "KORVO.PKG_ERRO.MENSAGEM_ERRO", {raw}).toString(), expected);
    }

    void mensagemErroOnOtherTexts_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        // Three different engine messages lead to this one text.
        const QString locked = QStringLiteral("O registro está bloqueado por outro usuário ou estação. "
                                              "Aguarde alguns instantes e tente novamente.");
        // The statement follows the message on a second line, so the routine cannot rely on the
        // whole text being equal.
        QTest::newRow("locked") << "database is locked\nUPDATE x" << locked;
        QTest::newRow("table locked") << "database table is locked" << locked;
        QTest::newRow("busy") << "database is busy" << locked;
        QTest::newRow("disk") << "disk I/O error"
                              << "Erro de leitura ou gravação no disco do banco de dados. Verifique o disco e tente "
                                 "novamente.";
        QTest::newRow("readonly") << "attempt to write a readonly database"
                                  << "O banco de dados está disponível somente para leitura: a alteração não foi "
                                     "gravada.";
        QTest::newRow("foreign key") << "FOREIGN KEY constraint failed"
                                     << "Operação não permitida: o registro está relacionado a outros cadastros.";
        // The rule in the user's text is copied from the engine's message: what follows the colon
        // appears between the quotes.
        QTest::newRow("check") << "CHECK constraint failed: PESO1 >= 0"
                               << "Valor inválido: a regra de validação \"PESO1 >= 0\" não foi atendida.";
        // Texts the routine does not know come back unchanged, so messages written by the
        // application itself reach the user as they are.
        QTest::newRow("unknown passes through") << "Sequence X não existe!" << "Sequence X não existe!";
        QTest::newRow("own message passes through") << "Atenção! Problemas ao registrar peso desta carcaça!"
                                                    << "Atenção! Problemas ao registrar peso desta carcaça!";
        // Only the engine's own lower-case spelling is translated.
        QTest::newRow("case matters") << "DATABASE IS LOCKED" << "DATABASE IS LOCKED";
        // Empty stays empty, while null stays null in the test after this one.
        QTest::newRow("empty") << "" << "";
    }
    void mensagemErroOnOtherTexts()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        Fixture f;
        // The fixture only provides a connection here; no rows are needed.
        QCOMPARE(call(f.connection(), "KORVO.PKG_ERRO.MENSAGEM_ERRO", {raw}).toString(), expected);
    }

    void mensagemErroOfNullIsNull()
    {
        Fixture f;
        QVERIFY(call(f.connection(), "KORVO.PKG_ERRO.MENSAGEM_ERRO", {QVariant()}).isNull());
    }

    void inserirLogEcotraceAppendsOneRow()
    {
        Fixture f;
        auto &c = f.connection();
        // The arguments have the order of the first eight columns selected below. The identifier
        // contains an accent and the time has two spaces after the date, and both must be handled.
        const QVector<QVariant> args{7.0, QStringLiteral("17/03/2026  09:40:59"), QStringLiteral("Lote 4711-3 - Banda 1 - Sequência 12"),
                                     7.0, QStringLiteral("Executada"), QStringLiteral("{\"in_peso\":\"120.50\"}"),
                                     QStringLiteral("{\"msg\":\"ok\",\"success\":true}"), QStringLiteral("ok")};
        call(c, "KORVO_MAT.PKG_INTEGRACAO_LOG.INSERIR_LOG_ECOTRACE", args);
        // The second entry is a failed call: no identifier and no reply, which are the two values
        // checked for null below.
        call(c, "KORVO_MAT.PKG_INTEGRACAO_LOG.INSERIR_LOG_ECOTRACE",
             {7.0, QStringLiteral("17/03/2026  09:41:00"), QString(), 7.0, QStringLiteral("Falha na Execução"),
              QStringLiteral("{}"), QVariant(), QStringLiteral("Socket Error - Servidor não Localizado")});
        // Ordered by the log's id, so the first row belongs to the first call.
        const auto r = c.executeRaw(QStringLiteral(
                                        "SELECT ID_INTEGRACAO_RECURSO, DATAHORA, IDENTIFICADOR, CHAVE, SITUACAO, JSON_ENVIO, "
                                        "JSON_RETORNO, MENSAGEM_RETORNO, DATA_REGISTRO "
                                        "FROM \"KORVO_MAT.INTEGRACAO_LOG_ECOTRACE\" ORDER BY ID_INTEGRACAO_LOG_ECOTRACE"),
                                    {});
        QCOMPARE(r.rows.size(), 2);
        const auto &first = r.rows[0];
        QCOMPARE(first[0].toLongLong(), 7);
        // The text is read day first, with the double space accepted.
        QCOMPARE(first[1].toDateTime(), QDateTime(QDate(2026, 3, 17), QTime(9, 40, 59)));
        QCOMPARE(first[2].toString(), args[2].toString());
        // The key was passed as 7.0 and must be stored as 7, without decimals.
        QCOMPARE(first[3].toString(), QStringLiteral("7"));
        QCOMPARE(first[4].toString(), QStringLiteral("Executada"));
        QCOMPARE(first[5].toString(), args[5].toString());
        QCOMPARE(first[6].toString(), args[6].toString());
        QCOMPARE(first[7].toString(), QStringLiteral("ok"));
        // The registration time comes from the clock and not from the client's text.
        QCOMPARE(first[8].toDateTime(), kNow);
        const auto &second = r.rows[1];
        // An empty identifier was passed; it is stored as null, as Oracle does with empty strings.
        QVERIFY(second[2].isNull());
        QVERIFY(second[6].isNull()); // a reply that was not JSON
        QCOMPARE(second[4].toString(), QStringLiteral("Falha na Execução"));
    }

    // The client's clock text depends on its regional settings; the entry is kept either way.
    void inserirLogEcotraceKeepsEntriesWithAnUnreadableClock_data() { hostcases::clientClockRows(); }
    void inserirLogEcotraceKeepsEntriesWithAnUnreadableClock()
    {
        QFETCH(QString, datahora);
        QFETCH(QDateTime, stored);
        Fixture f;
        // Only the time text varies between the cases; the other arguments are fillers.
        call(f.connection(), "KORVO_MAT.PKG_INTEGRACAO_LOG.INSERIR_LOG_ECOTRACE",
             {1, datahora, QStringLiteral("x"), 1, QStringLiteral("Executada"), QStringLiteral("{}"), QVariant(),
              QStringLiteral("m")});
        const auto r = f.connection().executeRaw(
            QStringLiteral("SELECT DATAHORA, DATAHORA_TEXTO FROM \"KORVO_MAT.INTEGRACAO_LOG_ECOTRACE\""), {});
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0][0].toDateTime(), stored);
        // An invalid expected value stands for a time that could not be read, and the column must
        // then be null.
        QCOMPARE(r.rows[0][0].isNull(), !stored.isValid());
        // The client's text is kept as it was sent, so an unreadable time is not lost.
        QCOMPARE(r.rows[0][1].toString(), datahora);
    }

    void quantidadeAnimaisLote_data() { hostcases::headCountRows(); }
    void quantidadeAnimaisLote()
    {
        QFETCH(QList<int>, pens);
        QFETCH(int, animals);
        QFETCH(qlonglong, expected);
        Fixture f;
        const auto especie = f.addSpecies();
        const auto lote = f.addLot();
        // A second lot with its own 7 head and one animal, which must not find their way into the
        // count of the lot under test.
        const auto outro = f.addLot({.cabecas = 7});
        f.addAnimal({.idLoteAbate = outro, .idEspecie = especie});
        // The pens are written directly to the table, so a case can choose their number and size
        // freely.
        for (int n : pens)
            hostdb::insertRow(f.connection(), QStringLiteral("KORVO_PEC.LOTE_ABATE_CURRAL"),
                              {{QStringLiteral("ID_LOTE_ABATE"), lote}, {QStringLiteral("QUANTIDADE"), n}});
        for (int i = 0; i < animals; ++i)
            f.addAnimal({.idLoteAbate = lote, .idEspecie = especie});
        QCOMPARE(call(f.connection(), "KORVO_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE", {double(lote)}).toLongLong(),
                 expected);
        // No lot gives null and not zero, which would mean a lot without animals.
        QVERIFY(call(f.connection(), "KORVO_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE", {QVariant()}).isNull());
    }

    void inconsistenciesArePublishedThenReset()
    {
        Fixture f;
        auto &c = f.connection();
        // Two pending entries with different fields set, so that the copied rows can be told
        // apart.
        f.addPendingInconsistency({.chave = QStringLiteral("10"), .documento = QStringLiteral("NF 1")});
        f.addPendingInconsistency({.chave = QStringLiteral("11"), .descricaoErro = QStringLiteral("Centro de custo inválido.")});
        // Publishing copies the pending entries to the table that is read next.
        call(c, "KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA");
        const auto r = c.executeRaw(QStringLiteral("SELECT CHAVE, DOCUMENTO, DESCRICAO_ERRO, DATA FROM "
                                                   "\"KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO\" ORDER BY CHAVE"),
                                    {});
        QCOMPARE(r.rows.size(), 2);
        QCOMPARE(r.rows[0][1].toString(), QStringLiteral("NF 1"));
        QCOMPARE(r.rows[1][2].toString(), QStringLiteral("Centro de custo inválido."));
        // Only the day is stored, although the clock says 09:41:07.
        QCOMPARE(r.rows[0][3].toDateTime(), QDateTime(kNow.date(), QTime(0, 0)));
        call(c, "KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.ZERA_INCONSISTENCIA");
        QCOMPARE(f.count(QStringLiteral("KORVO_FIS.INCONSISTENCIA_CONTABIL_PENDENTE")), 0);
        // A reset after publishing publishes nothing again.
        call(c, "KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA");
        // Still the two rows from the first call; 4 would mean that the reset had left the pending
        // entries in place.
        QCOMPARE(f.count(QStringLiteral("KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO")), 2);
    }

    void setarDataUtilizacaoMarksOnlyThatLayout()
    {
        Fixture f;
        // Two layouts, so that an update without a filter on the id would be noticed in the second
        // one.
        const auto usado = f.addLabelLayout({.sql = QStringLiteral("select 1 x from dual")});
        const auto outro = f.addLabelLayout({.sql = QStringLiteral("select 2 x from dual")});
        call(f.connection(), "KORVO_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO", {double(usado)});
        const auto r = f.connection().executeRaw(
            QStringLiteral("SELECT ID_LAYOUT_EXP, DATA_UTILIZACAO FROM \"KORVO_VEN.LAYOUT_EXP\" ORDER BY 1"), {});
        // Sorted by id, the layout created first comes first.
        QCOMPARE(r.rows[0][0].toLongLong(), usado);
        QCOMPARE(r.rows[0][1].toDateTime(), kNow);
        QCOMPARE(r.rows[1][0].toLongLong(), outro);
        QVERIFY(r.rows[1][1].isNull());
    }

    void estornaQuartPesagemCarcaca_data() { hostcases::quarteringReversalRows(); }
    void estornaQuartPesagemCarcaca()
    {
        // Held as a QVariant, so a case can pass a null side as well as a number.
        QFETCH(QVariant, banda);
        QFETCH(qlonglong, remaining);
        Fixture f;
        // Two carcasses with two sides of two pieces each make 8 rows: 4 per carcass and 2 per
        // side.
        for (int carcaca : {1, 2})
            for (int lado : {1, 2})
                for (int peca : {1, 3})
                    hostdb::insertRow(f.connection(), QStringLiteral("KORVO_PCP.QUARTEIO_CARCACA"),
                                      {{QStringLiteral("ID_CARCACA_PESAGEM"), carcaca},
                                       {QStringLiteral("BANDA"), lado},
                                       {QStringLiteral("PECA"), peca},
                                       {QStringLiteral("PESO"), 60.5}});
        call(f.connection(), "KORVO_PCP.PKG_QUARTEIO.ESTORNA_QUART_PESAGEM_CARCACA", {1.0, banda});
        QCOMPARE(f.count(QStringLiteral("KORVO_PCP.QUARTEIO_CARCACA"), QStringLiteral("ID_CARCACA_PESAGEM = 1")),
                 remaining);
        // The other carcass keeps all of its 4 pieces, whichever side was reversed.
        QCOMPARE(f.count(QStringLiteral("KORVO_PCP.QUARTEIO_CARCACA"), QStringLiteral("ID_CARCACA_PESAGEM = 2")), 4);
        // Whatever remains must belong to side 1. If reversing side 2 leaves 2 of the 4 rows, both
        // have BANDA = 1, so removing the wrong side fails here even though the number is right.
        if (remaining > 0)
            QCOMPARE(f.count(QStringLiteral("KORVO_PCP.QUARTEIO_CARCACA"),
                             QStringLiteral("ID_CARCACA_PESAGEM = 1 AND BANDA = 1")),
                     remaining);
    }
};

QTEST_GUILESS_MAIN(tst_HostRoutines)
#include "tst_HostRoutines.moc"
