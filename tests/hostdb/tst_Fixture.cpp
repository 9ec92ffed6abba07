/*
 * Checks the test fixture itself: that its add functions write the rows they promise, fill in
 * sensible defaults and keep one fixture apart from another. Tests create their own fixture, set
 * only the fields they care about and read the rows back with Oracle-style SQL, so the joins also
 * prove that related rows point at each other. The clock and the dialect are installed once for
 * the whole class and must be there before the first fixture. The later tests turn to sessions,
 * covering what an attached database shares and what a second connection may see.
 */
#include "hostdb/Fixture.h"

#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "testlib/Engines.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace hostdb;

namespace {
// The time is deliberately not midnight, so columns that hold only a day can be told from those
// that hold the full moment: DATA_ABATE is expected at 00:00, DATA_CLASSIFICACAO at 06:30.
const QDateTime kNow(QDate(2026, 3, 17), QTime(6, 30, 0));

// Returns the first row, or an empty vector when the query finds none, since value(0) does not
// fail on an empty list. Tests that index the result compare its size first or use value() again
// where a missing row is plausible.
QVector<QVariant> row(Fixture &f, const QString &sql, const db::Params &binds = {})
{
    const auto r = f.connection().execute(sql, binds);
    return r.rows.value(0);
}
} // namespace

class tst_Fixture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The SQL in this class uses unquoted schema.table names and :name binds, which the
        // dialect has to handle when the engine is SQLite.
        db::sqlite::installOracleDialect();
        db::sqlite::setClock([] { return kNow; });
    }
    void cleanupTestCase() { db::sqlite::setClock({}); }

    void eachFixtureHasItsOwnFileRemovedAfterwards()
    {
        // Declared outside the block because it is needed after both fixtures are gone.
        QString folder;
        {
            // The inner block ends the lifetime of both fixtures, so that the clean-up can be
            // checked after it.
            dbtest::Fixture a;
            dbtest::Fixture b;
            QVERIFY(a.target() != b.target());
            a.addCompany();
            QCOMPARE(a.count(QStringLiteral("KORVO_FIS.EMPRESA")), 1);
            // Only the first fixture got a company; a zero here shows that the second does not
            // share its tables.
            QCOMPARE(b.count(QStringLiteral("KORVO_FIS.EMPRESA")), 0);
            folder = a.folder();
            // The target is a path only with SQLite; with another driver there is no file to look
            // for.
            if (a.driver() == db::Driver::Sqlite)
                QVERIFY(QFileInfo(a.target()).isFile());
            // Masking with both bits leaves an empty set only if other users may neither read nor
            // write the folder.
            QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
        }
        // The folder must go together with the fixture, not just the database file in it.
        QVERIFY(!QDir(folder).exists());
    }

    void lotBringsItsOrderOwnerAndPen()
    {
        dbtest::Fixture f;
        // The agent has to exist first, because the lot refers to it by id. The owner needs no
        // such step: the lot takes a name and creates the entity itself.
        const Id agente = f.addEntity({.nome = QStringLiteral("Agente Comprador")});
        const Id lot = f.addLot({.sequencia = 2, .pecuarista = QStringLiteral("Maria Aparecida"),
                                 .idEntidadeAcessor = agente, .idLinhaProducao = 3, .cabecas = 40});
        // The inner joins return the lot only if its order and its owner exist and are linked.
        // Pens are summed in a subquery, so the 40 head are checked without assuming how many pens
        // they are spread over.
        const auto r = row(f, QStringLiteral(
                                  "SELECT L.NUMERO_LOTE, L.SEQUENCIA, L.DATA, L.DATA_ENCERRAMENTO, O.CODIGO_EMPRESA, "
                                  "E.NOME, O.ID_ENTIDADE_ACESSOR, O.ID_LINHA_PRODUCAO, "
                                  "(SELECT SUM(QUANTIDADE) FROM KORVO_PEC.LOTE_ABATE_CURRAL C "
                                  "  WHERE C.ID_LOTE_ABATE = L.ID_LOTE_ABATE) "
                                  "FROM KORVO_PEC.LOTE_ABATE L "
                                  "JOIN KORVO_PEC.ORDEM_COMPRA_GADO O ON O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO "
                                  "JOIN KORVO_VEN.ENTIDADE E ON E.ID_ENTIDADE = O.ID_ENTIDADE_PROPRIETARIO "
                                  "WHERE L.ID_LOTE_ABATE = :id"),
                          dbtest::params({{QStringLiteral("id"), lot}}));
        // Nine columns prove that a row came back, which makes the indexing below valid.
        QCOMPARE(r.size(), 9);
        // No lot number was given, so the lot's own id serves as its number.
        QCOMPARE(r[0].toLongLong(), lot);
        QCOMPARE(r[1].toLongLong(), 2);
        // The day defaults to the clock's date, at midnight.
        QCOMPARE(r[2].toDateTime(), QDateTime(kNow.date(), QTime(0, 0)));
        QVERIFY(r[3].isNull());
        QCOMPARE(r[4].toLongLong(), 1);
        QCOMPARE(r[5].toString(), QStringLiteral("Maria Aparecida"));
        QCOMPARE(r[6].toLongLong(), agente);
        QCOMPARE(r[7].toLongLong(), 3);
        QCOMPARE(r[8].toLongLong(), 40);
    }

    void lotsCanShareAPurchaseOrder()
    {
        dbtest::Fixture f;
        // With an explicit order number the first lot creates the order and the second one finds
        // it there.
        const Id first = f.addLot({.idOrdemCompraGado = 4711});
        const Id second = f.addLot({.sequencia = 2, .idOrdemCompraGado = 4711});
        QVERIFY(first != second);
        // A second order row would mean that the lots only look as if they share one.
        QCOMPARE(f.count(QStringLiteral("KORVO_PEC.ORDEM_COMPRA_GADO")), 1);
        QCOMPARE(f.count(QStringLiteral("KORVO_PEC.LOTE_ABATE"), QStringLiteral("ID_ORDEM_COMPRA_GADO = 4711")), 2);
    }

    void animalsTakeTheLotsDateAndTheNextSequence()
    {
        dbtest::Fixture f;
        const Id especie = f.addSpecies();
        // One lot for yesterday and, by default, one for today, so that an animal's date can be
        // traced to its lot and not to the clock.
        const Id ontem = f.addLot({.data = kNow.date().addDays(-1)});
        const Id hoje = f.addLot();
        const Id a1 = f.addAnimal({.idLoteAbate = ontem, .idEspecie = especie});
        // Second animal of the same lot: it must get sequence 2, while the first animal of today's
        // lot starts at 1 again.
        const Id a2 = f.addAnimal({.idLoteAbate = ontem, .idEspecie = especie, .cracha = QStringLiteral("0002")});
        // Overrides the default, which is a classified animal.
        const Id b1 = f.addAnimal({.idLoteAbate = hoje, .idEspecie = especie, .classificado = 0});
        const QString sql = QStringLiteral("SELECT DATA_ABATE, SEQUENCIA_ABATE, CLASSIFICADO, DATA_CLASSIFICACAO, "
                                           "DATA_PESAGEM_BANDA_A, CRACHA FROM KORVO_PEC.REGISTRO_ABATE "
                                           "WHERE ID_REGISTRO_ABATE = :id");
        QCOMPARE(row(f, sql, dbtest::params({{QStringLiteral("id"), a1}}))[0].toDateTime(), QDateTime(kNow.date().addDays(-1), QTime(0, 0)));
        QCOMPARE(row(f, sql, dbtest::params({{QStringLiteral("id"), a1}}))[1].toLongLong(), 1);
        QCOMPARE(row(f, sql, dbtest::params({{QStringLiteral("id"), a2}}))[1].toLongLong(), 2);
        QCOMPARE(row(f, sql, dbtest::params({{QStringLiteral("id"), a2}}))[5].toString(), QStringLiteral("0002"));
        QCOMPARE(row(f, sql, dbtest::params({{QStringLiteral("id"), b1}}))[0].toDateTime(), QDateTime(kNow.date(), QTime(0, 0)));
        QCOMPARE(row(f, sql, dbtest::params({{QStringLiteral("id"), b1}}))[1].toLongLong(), 1);
        QCOMPARE(row(f, sql, dbtest::params({{QStringLiteral("id"), b1}}))[2].toLongLong(), 0);
        QCOMPARE(row(f, sql, dbtest::params({{QStringLiteral("id"), a1}}))[2].toLongLong(), 1);
        // Nobody passed a classification time, so it comes from the clock, with hours and minutes.
        QCOMPARE(row(f, sql, dbtest::params({{QStringLiteral("id"), a1}}))[3].toDateTime(), kNow);
        // Classified but not yet weighed is the state a new animal starts in.
        QVERIFY(row(f, sql, dbtest::params({{QStringLiteral("id"), a1}}))[4].isNull());
    }

    void scaleSetup_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<QString>("comunicacao");
        QTest::newRow("serial") << false << false << "S";
        QTest::newRow("tcp") << true << false << "T";
        QTest::newRow("tcp reconnecting") << true << true << "I";
    }
    void scaleSetup()
    {
        QFETCH(bool, tcp);
        QFETCH(bool, reconnect);
        QFETCH(QString, comunicacao);
        dbtest::Fixture f;
        // The port number is passed in the serial case too, to show that it is not stored there.
        const Id id = f.addScaleSetup({.estacao = QStringLiteral("BALANCA02"),
                                       .link = tcp ? ScaleSetup::Link::Tcp : ScaleSetup::Link::Serial,
                                       .reconnectAfterWeighing = reconnect,
                                       .ipPorta = 4001});
        // The station-and-model join the screen opens, and the optional item join of the loader.
        const auto r = row(f, QStringLiteral(
                                  "SELECT B.ROTINA, B.NOME_MODELO_BALANCA, P.PORTA, P.BITS_SEGUNDOS, I.COMUNICACAO, "
                                  "I.IP, I.IP_PORTA, I.TAMANHO_BUFFER, I.PADRAO, P.INICIO_STRING "
                                  "FROM KORVO_PCP.PARAMETRO_BALANCA P "
                                  "JOIN KORVO_PCP.BALANCA B ON B.ID_BALANCA = P.ID_BALANCA "
                                  "LEFT JOIN KORVO_PCP.PARAMETRO_BALANCA_ITEM I "
                                  "  ON I.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA "
                                  "WHERE P.CODIGO_EMPRESA = 1 AND P.ESTACAO = 'BALANCA02'"));
        QCOMPARE(r.size(), 10);
        QCOMPARE(r[0].toString(), QStringLiteral("G"));
        QCOMPARE(r[2].toString(), QStringLiteral("ttyS0"));
        QCOMPARE(r[3].toLongLong(), 9600);
        QCOMPARE(r[4].toString(), comunicacao);
        // An address exists exactly when the link is TCP.
        QCOMPARE(r[5].isNull(), !tcp);
        // For serial the column reads as 0, although 4001 was passed above.
        QCOMPARE(r[6].toLongLong(), tcp ? 4001 : 0);
        // The call sets no buffer size, so this value and the serial settings come from the
        // fixture's defaults.
        QCOMPARE(r[7].toLongLong(), 12);
        QCOMPARE(r[8].toLongLong(), 1);
        QCOMPARE(r[9].toLongLong(), 2);
        QVERIFY(id > 0);
    }

    void stationWithoutModelOrItem()
    {
        dbtest::Fixture f;
        // The station row must still be written, with a null model id, and neither a model nor an
        // item row may appear beside it.
        f.addScaleSetup({.withModel = false, .withItem = false});
        QCOMPARE(f.count(QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA"), QStringLiteral("ID_BALANCA IS NULL")), 1);
        QCOMPARE(f.count(QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA_ITEM")), 0);
        QCOMPARE(f.count(QStringLiteral("KORVO_PCP.BALANCA")), 0);
    }

    void oldLayoutKeepsLineAndFieldOrder()
    {
        dbtest::Fixture f;
        // Two lines: the first is marked fixed and has two fields, the second has one field and
        // leaves the rest to the defaults. This gives three field rows in the query below.
        const Id id = f.addLabelLayout(
            {.sql = QStringLiteral("select peso1 PESO from korvo_pec.carcaca_pesagem where id_carcaca_pesagem = :ID_CARCACA_PESAGEM"),
             .linhas = {{.fixo = 1, .campos = {{.tipo = QStringLiteral("C"), .conteudo = QStringLiteral("^XA"), .tamanho = 3},
                                               {.conteudo = QStringLiteral("PESO"), .formato = QStringLiteral("990D00"), .tamanho = 8}}},
                        {.campos = {{.tipo = QStringLiteral("C"), .conteudo = QStringLiteral("^XZ")}}}}});
        // Sorted by the stored order of line and field, so the checks depend on ORDEM and not on
        // the order in which the rows were inserted.
        const auto r = f.connection().execute(
            QStringLiteral("SELECT r.ORDEM, r.FIXO, l.ORDEM, l.TIPO, l.CONTEUDO, l.FORMATO, l.TAMANHO "
                           "FROM KORVO_VEN.LAYOUT_EXP_CAMPO l JOIN KORVO_VEN.LAYOUT_EXP_REGISTRO r "
                           "ON l.ID_LAYOUT_EXP_REGISTRO = r.ID_LAYOUT_EXP_REGISTRO WHERE r.ID_LAYOUT_EXP = :id "
                           "ORDER BY r.ORDEM, l.ORDEM"),
            dbtest::params({{QStringLiteral("id"), id}}));
        QCOMPARE(r.rows.size(), 3);
        QCOMPARE(r.rows[0][4].toString(), QStringLiteral("^XA"));
        QCOMPARE(r.rows[1][4].toString(), QStringLiteral("PESO"));
        QCOMPARE(r.rows[1][5].toString(), QStringLiteral("990D00"));
        QCOMPARE(r.rows[1][6].toLongLong(), 8);
        QCOMPARE(r.rows[2][0].toLongLong(), 2);
        QCOMPARE(r.rows[2][1].toLongLong(), 0);
        // A format that was not given is stored as null.
        QVERIFY(r.rows[2][5].isNull());
    }

    void traceabilityIntegrationHasEveryResource()
    {
        dbtest::Fixture f;
        const Id api = f.addTraceabilityIntegration({.url = QStringLiteral("http://127.0.0.1:18080")});
        // Filtering by the returned id ties the resources to this integration, and the library's
        // own list gives the expected number.
        QCOMPARE(f.count(QStringLiteral("KORVO_MAT.INTEGRACAO_RECURSO"),
                         QStringLiteral("ID_INTEGRACAO_API = %1").arg(api)),
                 traceabilityResourceNames().size());
        const auto r = row(f, QStringLiteral("SELECT R.STORED_PROCEDURE, A.URL FROM KORVO_MAT.INTEGRACAO_RECURSO R "
                                             "JOIN KORVO_MAT.INTEGRACAO_API A ON A.ID_INTEGRACAO_API = R.ID_INTEGRACAO_API "
                                             "WHERE UPPER(A.NOME) = 'ECOTRACE' AND R.NOME_RECURSO = 'AtualizaPeso'"));
        // The path is built from the resource name. Reading it with value() makes a missing row
        // fail the comparison instead of indexing past the end.
        QCOMPARE(r.value(0).toString(), QStringLiteral("/Ecotrace/AtualizaPeso"));
        QCOMPARE(r.value(1).toString(), QStringLiteral("http://127.0.0.1:18080"));
    }

    // The fixture hands its session over like the host does: queries on "Data_Base" see its rows
    // and its writes, and a second connection opened from the parameters sees committed rows.
    void attachSharesTheSession()
    {
        dbtest::Fixture f;
        // The accented letter also shows that text survives both ways of reading it back.
        f.addCompany({.razaoSocial = QStringLiteral("Frigorífico Teste")});
        f.addSessionRow(QStringLiteral("LANGUAGE"), QStringLiteral("1"), 1);
        // The returned database has to stay alive while the query below uses it by name.
        auto base = f.attach();
        // The same handle means the same session, not a second connection to the same data.
        QCOMPARE(base->attachedHandle(), f.handle());
        db::Query q;
        q.setSql(QStringLiteral("SELECT RAZAO_SOCIAL FROM KORVO_FIS.EMPRESA WHERE CODIGO_EMPRESA = :empresa"));
        q.setParam(QStringLiteral("empresa"), 1.0);
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("RAZAO_SOCIAL")).asString(), QStringLiteral("Frigorífico Teste"));

        // A different name keeps this database apart from the attached Data_Base, so it opens a
        // connection of its own from the parameters.
        db::Database segunda(QStringLiteral("Segunda"));
        segunda.setParams(f.params());
        // Session rows are each session's own on the server; the host's tables are shared.
        const auto r = segunda.connection().execute(QStringLiteral("SELECT RAZAO_SOCIAL FROM KORVO_FIS.EMPRESA"));
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("Frigorífico Teste"));
        const auto own = f.connection().execute(QStringLiteral("SELECT NAME, C_VALUE FROM KORVO.KORVO_SESSION"));
        QCOMPARE(own.rows.size(), 1);
        // The fixture was given LANGUAGE and adds the prefix itself.
        QCOMPARE(own.rows[0][0].toString(), QStringLiteral("*BDE*LANGUAGE"));
    }

    // Two hosts handing off on one database at once: each session reads and takes only the rows
    // it wrote (one carries a password), whatever the other wrote or deleted.
    void handOffRowsAreEachSessionsOwn()
    {
        dbtest::Fixture f;
        // Declared after the fixture, so it is closed first, before the fixture removes its files.
        const auto other = db::openConnection(f.target());
        const QString insert = QStringLiteral("insert into korvo.korvo_session (name, c_value, n_value) values (:n, :v, 1)");
        const QString read = QStringLiteral("select name, c_value from korvo.korvo_session where name like '*BDE*%'");
        // Both sessions write the same name with different values, so the value tells whose row is
        // being read.
        f.connection().execute(insert, dbtest::params({{QStringLiteral("n"), QStringLiteral("*BDE*PASSWORD")},
                                                       {QStringLiteral("v"), QStringLiteral("da-primeira")}}));
        other->execute(insert, dbtest::params({{QStringLiteral("n"), QStringLiteral("*BDE*PASSWORD")},
                                               {QStringLiteral("v"), QStringLiteral("da-segunda")}}));

        const auto mine = f.connection().execute(read);
        QCOMPARE(mine.rows.size(), 1);
        QCOMPARE(mine.rows[0][1].toString(), QStringLiteral("da-primeira"));
        // The statement names no session. It must still remove only the rows of the connection
        // that runs it.
        other->execute(QStringLiteral("delete korvo.korvo_session where name like '*BDE*%'"));
        QCOMPARE(f.connection().execute(read).rows.size(), 1);
        QCOMPARE(other->execute(read).rows.size(), 0);
        // Both rows are in the one table underneath: the view, not luck, kept them apart.
        QCOMPARE(f.count(QStringLiteral("KORVO.KORVO_SESSION_DADOS")), 1);
    }

    void unknownTableIsAnError()
    {
        dbtest::Fixture f;
        // A mistyped table name has to raise an error, since a count of 0 would let a wrong test
        // pass.
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, f.count(QStringLiteral("KORVO_PEC.NADA")));
    }
};

QTEST_GUILESS_MAIN(tst_Fixture)
#include "tst_Fixture.moc"
