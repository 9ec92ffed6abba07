/*
 * Runs Oracle-style SQL against a test host database and compares what comes back, or what
 * changed, with literal expectations. statements_data() builds a table of cases: statement lines,
 * binds, and either expected rows, chosen fields of a single row, or a follow-up query with its
 * value. For each case, run() builds and seeds a new fixture, sets the binds, then opens a select
 * or executes anything else. initTestCase() has to come first, since it registers the host
 * routines, installs the dialect and pins the clock. Expected values lean on the ids and texts in
 * seed(), so changing a seeded row can break cases far below.
 */
#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"

#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "testlib/Engines.h"

#include <QTest>

// The library's statements, as it sends them, run through the Oracle dialect on a host
// database built from the schema, with sample binds; each checks its rows or its effect.
using namespace hostdb;

namespace {

// Serves as the pinned clock and as the expected value wherever a statement writes or returns
// SYSDATE.
const QDateTime kNow(QDate(2026, 3, 17), QTime(10, 15, 30));
// Must stay the calendar day of kNow: the lot is dated with it, and the statements that filter on
// DATA_ABATE bind it.
const QDate kDia(2026, 3, 17);

// The few rows every statement finds: company 1 with its parameters, lot 10 (order 4711,
// sequence 3, 40 head) with three animals of which the first has side A weighed (row 501).
void seed(Fixture &f)
{
    // Rows go in from the referenced to the referring: species before weight classes, agent before
    // lot, lot and weighing before the animals that name them. Keep that order when adding rows.
    f.addCompany();
    f.addCompanyParameters({.taraPesagemCarcaca = 2.5, .percDescontoAcertoPreco = 10, .utilizaDescontoDefaultPreco = 1,
                            .idLayoutEtqAbate = 7, .layoutEtiquetaClassificacao = 8});
    f.addProductionLine();
    const Id boi = f.addSpecies({.idEspecieGado = 1, .pesoMinimo = 30});
    f.addWeightClass({.idClassificacaoPesagem = 1, .descricao = QStringLiteral("Até 200 kg"), .pesoInicial = 0,
                      .pesoFinal = 199.9999, .idEspecieGado = boi});
    // The classes are searched with BETWEEN, which includes both ends. Ending the lower class at
    // 199.9999 and starting this one at 200 keeps a weight of exactly 200 from matching twice.
    f.addWeightClass({.idClassificacaoPesagem = 2, .descricao = QStringLiteral("200 a 300 kg"), .pesoInicial = 200,
                      .pesoFinal = 299.9999, .idEspecieGado = boi});
    // A trap for the class lookup: it spans 0 to 9999 but is inactive. If the statement's ATIVO =
    // 1 condition were lost, this row would turn up as an extra match at 180 and 241.5, and as a
    // false match at 301.
    f.addWeightClass({.idClassificacaoPesagem = 3, .descricao = QStringLiteral("Tabela antiga"), .pesoInicial = 0,
                      .pesoFinal = 9999, .idEspecieGado = boi, .ativo = 0});
    f.addTyping({.idTipificacaoGado = 1});
    f.addQuality({.idQualidadeCarcaca = 1});
    f.addSpeciesGroupTare(1, 2.5);
    const Id agente = f.addEntity({.idEntidade = 50, .nome = QStringLiteral("Assessor")});
    f.addLot({.idLoteAbate = 10, .sequencia = 3, .data = kDia, .idOrdemCompraGado = 4711,
              .idEntidadeAcessor = agente, .cabecas = 40});
    // Weighing 501 is the hub of the seed: animal 1 points to it, and its stock account number 900
    // is the one inserted below for KORVO_VEN.CONTA_CORRENTE_PRODUTO.
    f.addCarcassWeighing({.idCarcacaPesagem = 501, .idLoteAbate = 10, .idEspecieGado = boi, .carcaca1 = 1,
                          .peso1 = 120.5, .idClassificacaoPesagem = 1, .sequencialContaCorrente1 = 900});
    // Weighed ten minutes before kNow, so this stored time cannot be mistaken for one that a
    // statement under test writes from SYSDATE.
    f.addAnimal({.idRegistroAbate = 1, .idLoteAbate = 10, .idEspecie = boi, .idTipificacao = 1, .idQualidade = 1,
                 .dataPesagemBandaA = kNow.addSecs(-600), .idCarcacaPesagem = 501, .cracha = QStringLiteral("0001A")});
    // Shares the first four badge characters, 0001, with animal 1, while animal 3 has 0003. The
    // print marks select by that prefix and should therefore reach animals 1 and 2 together.
    f.addAnimal({.idRegistroAbate = 2, .idLoteAbate = 10, .idEspecie = boi, .idTipificacao = 1,
                 .cracha = QStringLiteral("0001B")});
    f.addAnimal({.idRegistroAbate = 3, .idLoteAbate = 10, .idEspecie = boi, .classificado = 0,
                 .cracha = QStringLiteral("0003")});
    insertRow(f.connection(), QStringLiteral("KORVO_VEN.CONTA_CORRENTE_PRODUTO"),
              {{QStringLiteral("SEQUENCIAL_CONTA_CORRENTE"), 900}, {QStringLiteral("ID_CARCACA_PESAGEM"), 501}});
    // The general discount, which applies without an agent. The agent's own row follows with a
    // different type and factor, so the discount cases can tell which of the two came first.
    insertRow(f.connection(), QStringLiteral("KORVO_PEC.PARAMETRO_PESAGEM"),
              {{QStringLiteral("TIPO_FATOR"), QStringLiteral("K")}, {QStringLiteral("FATOR"), 2},
               {QStringLiteral("ATIVO"), 1}, {QStringLiteral("HABILITA_PROCESSO"), 1}});
    insertRow(f.connection(), QStringLiteral("KORVO_PEC.PARAMETRO_PESAGEM_ASSESSOR"),
              {{QStringLiteral("ID_ENTIDADE"), agente}, {QStringLiteral("TIPO_FATOR"), QStringLiteral("A")},
               {QStringLiteral("FATOR"), 10}, {QStringLiteral("FATOR_MACHO"), 2.5}, {QStringLiteral("ATIVO"), 1},
               {QStringLiteral("HABILITA_PROCESSO"), 1}});
    f.addScaleSetup({.idParametroBalanca = 3, .estacao = QStringLiteral("ESTACAO01"),
                     .resolucaoImpressoraZebra = QStringLiteral("2")});
    // Layout 7 is of the new kind and has no 600 dpi text, which the layout query should return as
    // NULL. Layout 8 leaves novoLayout out and is built from records and fields instead.
    f.addLabelLayout({.idLayoutExp = 7, .sql = QStringLiteral("select 1 x from dual"), .novoLayout = 1,
                      .layoutEtiqueta = QStringLiteral("^XA<<X>>^XZ"), .layoutEtiqueta300dpi = QStringLiteral("^XA300^XZ")});
    f.addLabelLayout({.idLayoutExp = 8, .descricao = QStringLiteral("Classificação"),
                      .sql = QStringLiteral("select 1 ORIGEM from dual"),
                      .linhas = {{.fixo = 1, .campos = {{.conteudo = QStringLiteral("ORIGEM"), .tamanho = 2}}},
                                 {.campos = {{.tipo = QStringLiteral("C"), .conteudo = QStringLiteral("^XZ")}}}}});
    f.addTraceabilityIntegration({.idIntegracaoApi = 4, .url = QStringLiteral("http://127.0.0.1:18080")});
    // Only pending at this point. The table of recorded inconsistencies stays empty until the
    // recording routine runs, which is why the list case expects columns but no rows.
    f.addPendingInconsistency({.chave = QStringLiteral("77")});
    f.setConfig(QStringLiteral("PORT.INI"));
    // Added in the opposite order to their numbers, 2 then 1, so the hand-off read returns them
    // correctly only if its ORDER BY takes effect.
    f.addSessionRow(QStringLiteral("LANGUAGE"), QStringLiteral("3"), 2);
    f.addSessionRow(QStringLiteral("DEFAULT COMPANY"), QStringLiteral("1"), 1);
    // Carries the *BDE* marker in the middle of the name rather than at its start. The pattern
    // '*BDE*%' must pass it over, both when reading and when deleting.
    insertRow(f.connection(), QStringLiteral("KORVO.KORVO_SESSION"),
              {{QStringLiteral("NAME"), QStringLiteral("OUTRO*BDE*")}, {QStringLiteral("C_VALUE"), QStringLiteral("x")}});
}

// Compares by the type of the expected value, because a driver may hand back a number or a date in
// another type. An expected null accepts only null, so an empty string or a zero does not pass for
// it.
bool same(const QVariant &actual, const QVariant &expected)
{
    if (expected.isNull())
        return actual.isNull();
    if (actual.isNull())
        return false;
    // Without this branch a date would fall through to the text comparison and depend on how each
    // side prints it.
    if (expected.typeId() == QMetaType::QDateTime)
        return actual.toDateTime() == expected.toDateTime();
    // Integers and doubles are compared as doubles within 1e-9, which absorbs binary rounding in
    // results such as 123.6. Text that does not parse as a number fails through ok instead of
    // counting as 0.
    if (expected.typeId() == QMetaType::Double || expected.typeId() == QMetaType::Int
        || expected.typeId() == QMetaType::LongLong) {
        bool ok = false;
        const double a = actual.toDouble(&ok);
        return ok && std::abs(a - expected.toDouble()) < 1e-9;
    }
    return actual.toString() == expected.toString();
}

// Used only in failure messages. It spells out NULL so that a null can be told from an empty
// string.
QString show(const QVariantList &row)
{
    QStringList s;
    for (const QVariant &v : row)
        s << (v.isNull() ? QStringLiteral("NULL") : v.toString());
    return s.join(QStringLiteral(" | "));
}

using Binds = QVariantMap;
using Rows = QList<QVariantList>;

} // namespace

class tst_HostStatements : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The routines have to be known before statements call packages such as korvo.pkg_erro or
        // korvo_pec.pkg_lote_abate, which the cases use as if they were on the server.
        db::sqlite::setRoutineInstaller(&registerHostRoutines);
        db::sqlite::installOracleDialect();
        // Makes SYSDATE predictable. Cases that expect kNow, such as "server clock" and "mark side
        // B weighed", compare to the exact second and would fail against real time.
        db::sqlite::setClock([] { return kNow; });
    }
    // An empty function takes the pinned clock away again, so it does not outlast the test object.
    void cleanupTestCase() { db::sqlite::setClock({}); }

    void statements_data()
    {
        // The columns are filled by position: the << chains in add and addWide must supply values
        // in this same order and with these types.
        QTest::addColumn<QStringList>("sql");     // the statement's lines
        QTest::addColumn<Binds>("binds");
        QTest::addColumn<QStringList>("columns"); // expected result column names (empty: not checked)
        QTest::addColumn<Rows>("rows");           // expected rows of a select
        QTest::addColumn<Binds>("fields");        // or: expected fields of its only row
        QTest::addColumn<QString>("check");       // SQL run afterwards (empty: none)
        QTest::addColumn<QVariant>("checkValue");

        // For a select, an empty rows list means that no row may come back; it does not switch the
        // comparison off. For other statements rows is ignored, and only check can verify an
        // effect.
        auto add = [](const char *name, QStringList sql, Binds binds, QStringList columns, Rows rows,
                      QString check = {}, QVariant checkValue = {}) {
            QTest::newRow(name) << sql << binds << columns << rows << Binds() << check << checkValue;
        };
        // For selects with P.* and the like, where listing every column would tie the case to the
        // whole table. A non-empty fields map makes run() require exactly one row and look at the
        // named fields alone.
        auto addWide = [](const char *name, QStringList sql, Binds binds, Binds fields) {
            QTest::newRow(name) << sql << binds << QStringList() << Rows() << fields << QString() << QVariant();
        };
        // Midnight, because DATA_ABATE is compared with plain equality and a time of day in the
        // bind would match nothing.
        const QVariant dia = QDateTime(kDia, QTime(0, 0));

        // Hand-off and session set-up.
        add("hand-off read", {"select * from korvo.korvo_session where name like '*BDE*%' order by n_value"}, {},
            {"NAME", "C_VALUE", "N_VALUE"}, {{"*BDE*DEFAULT COMPANY", "1", 1}, {"*BDE*LANGUAGE", "3", 2}});
        // Count and smallest name together show that exactly one row survived and that it is the
        // one with the marker in mid-name.
        add("hand-off delete", {"delete korvo.korvo_session where name like '*BDE*%'"}, {}, {}, {},
            "SELECT COUNT(*) || ':' || MIN(NAME) FROM KORVO.KORVO_SESSION", "1:OUTRO*BDE*");
        // This and the following session cases have neither rows nor a check: they pass if the
        // dialect accepts the statement without throwing. The variants differ in leading blanks,
        // letter case and line breaks, which the dialect must tolerate.
        add("role", {"SET ROLE KORVO_USER IDENTIFIED BY ABCDEFGHIJKLMNOPQRSTUVWXYZ012"}, {}, {}, {});
        add("role, second connection", {"  SET ROLE KORVO_USER IDENTIFIED BY ABCDEFGHIJKLMNOPQRSTUVWXYZ012"}, {}, {}, {});
        add("nls", {"BEGIN KORVO.SET_NLS_PARAMETERS; END;"}, {}, {}, {});
        add("nls, three lines", {"BEGIN", "KORVO.SET_NLS_PARAMETERS;", "END;"}, {}, {}, {});
        add("set company", {"BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;"}, {{"empresa", 1.0}}, {}, {});
        add("set company, second connection", {"BEGIN korvo.pkg_korvo.Set_Empresa(:codigo_empresa); END; "},
            {{"codigo_empresa", 1}}, {}, {});

        // Shared routines.
        add("server clock", {"SELECT SYSDATE \"Data\" FROM DUAL"}, {}, {"Data"}, {{kNow}});
        add("company name", {"select RAZAO_SOCIAL NOME from KORVO_FIS.EMPRESA WHERE Codigo_Empresa=:empresa"},
            {{"empresa", 1.0}}, {"NOME"}, {{"Frigorífico Modelo Ltda"}});
        // The seed already holds weighing 501, so the next number must be 502; a sequence starting
        // at 1 would not have moved past the existing rows.
        add("weighing sequence", {"SELECT KORVO_PEC.SQ_CARCACA_PESAGEM.NEXTVAL SEQUENCIAL FROM DUAL"}, {},
            {"SEQUENCIAL"}, {{502}});
        // The statement takes 1 and the check draws again and gets 2, which shows that the
        // sequence advances and keeps its position between calls.
        add("scale log sequence", {"SELECT korvo_pec.sq_carcaca_pesagem_log_balanca.NEXTVAL SEQUENCIAL FROM DUAL"}, {},
            {"SEQUENCIAL"}, {{1}}, "SELECT korvo_pec.sq_carcaca_pesagem_log_balanca.NEXTVAL FROM DUAL", 2);
        // The column is raised to upper case but the bind is not, so the caller has to pass the
        // station name in capitals.
        add("field lookup, station", {"SELECT ID_PARAMETRO_BALANCA FROM KORVO_PCP.PARAMETRO_BALANCA WHERE upper(ESTACAO) = :1"},
            {{"1", "ESTACAO01"}}, {"ID_PARAMETRO_BALANCA"}, {{3}});
        // The line id is bound as text against a numeric key and must still match.
        add("field lookup, line as text", {"SELECT CODIGO_EMPRESA FROM KORVO_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :1"},
            {{"1", "1"}}, {"CODIGO_EMPRESA"}, {{1}});
        add("configuration", {"SELECT arquivo_balanca FROM KORVO.CONFIG_KORVO"}, {}, {"ARQUIVO_BALANCA"}, {{"PORT.INI"}});
        // The bind is set as ID_LAYOUT_EXP while the block says :id_layout_exp, so parameter names
        // have to match regardless of case.
        add("layout use", {" begin ", "   korvo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); ", " end; "},
            {{"ID_LAYOUT_EXP", 7.0}}, {}, {}, "SELECT DATA_UTILIZACAO FROM KORVO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 7",
            kNow);

        // Error dialog.
        add("error text", {"select korvo.pkg_erro.mensagem_erro(:1) mensagem from dual"},
            {{"1", dbtest::perEngine(QStringLiteral("database is locked"),
                                     QStringLiteral("could not obtain lock on row in relation \"registro_abate\""))}},
            {"MENSAGEM"},
            {{"O registro está bloqueado por outro usuário ou estação. Aguarde alguns instantes e tente novamente."}});
        // A message the routine has no translation for must be returned unchanged, code included.
        add("error text passes through", {"select korvo.pkg_erro.mensagem_erro(:1) mensagem from dual"},
            {{"1", "ORA-20001: CTB_ONLINE conta sem centro de custo"}}, {"MENSAGEM"},
            {{"ORA-20001: CTB_ONLINE conta sem centro de custo"}});
        add("inconsistencies recorded", {"BEGIN  KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;"}, {}, {}, {},
            "SELECT CHAVE FROM KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO", "77");
        // The block deletes the recorded rows itself, so checking those would say nothing about
        // the routine. The check counts the pending table instead, which only zera_inconsistencia
        // can have emptied: the seed put one row there.
        add("inconsistencies reset",
            {"BEGIN  KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO;END;"},
            {}, {}, {}, "SELECT COUNT(*) FROM KORVO_FIS.INCONSISTENCIA_CONTABIL_PENDENTE", 0);
        // Returns no rows, so its worth lies in the column names: i.* has to expand in table
        // order, with the computed DESCRICAO last.
        add("inconsistency list",
            {"select i.*,", "substr(i.descricao_erro, 1, 250) descricao", "from korvo_fis.inconsistencia_contabilizacao i",
             "order by i.data, i.especie"},
            {}, {"ID_INCONSISTENCIA", "CODIGO_EMPRESA", "DATA", "CHAVE", "ESPECIE", "DOCUMENTO", "DESCRICAO_ERRO", "DESCRICAO"},
            {});

        // Station start-up.
        addWide("station scale row",
                {"SELECT /*PRG# 7183*/ P.*, B.NOME_MODELO_BALANCA, B.ROTINA, p.terminal_dif FROM KORVO_PCP.PARAMETRO_BALANCA P, "
                 "KORVO_PCP.BALANCA B WHERE P.ID_BALANCA = B.ID_BALANCA AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA AND P.ESTACAO = :ESTACAO"},
                {{"CODIGO_EMPRESA", 1.0}, {"ESTACAO", "ESTACAO01"}},
                {{"ROTINA", "G"}, {"Porta", "ttyS0"}, {"Bits_Segundos", 9600}, {"Paridade", "Nenhum"},
                 {"TERMINAL_DIF_1", 0}, {"NOME_MODELO_BALANCA", "GENERICA"}});
        add("traceability configured", {"select id_integracao_api from korvo_mat.integracao_api where nome = 'ECOTRACE'"}, {},
            {"ID_INTEGRACAO_API"}, {{4}});
        // The total is the lot's head count of 40, not the three animal rows present. The number
        // joined with text must print as "40", without decimals.
        add("lot progress",
            {"select 1 || ' / ' || korvo_pec.pkg_lote_abate.quantidade_animais_lote(l.id_lote_abate) andamento_lote",
             "  from korvo_pec.lote_abate l where l.id_lote_abate = :id_lote_abate"},
            {{"id_lote_abate", 10.0}}, {"ANDAMENTO_LOTE"}, {{"1 / 40"}});

        // Weight capture.
        add("species group tare",
            {"select tara from korvo_pec.tara_grupo_especie where id_grupo_especie = :id_grupo_especie and codigo_empresa = :codigo_empresa"},
            {{"id_grupo_especie", 1}, {"codigo_empresa", 1}}, {"TARA"}, {{2.5}});
        // Shared by both halves of the union, which pairs columns by position. A column added for
        // one half only would break the statement or shift its values.
        const QStringList columns{"       ,Tipo_Fator", "       ,Fator", "       ,K", "       ,fator_macho", "       ,fator_femea"};
        QStringList desconto{" select t.*", "   from (", " select 3 prioridade"};
        desconto << columns << "   from korvo_pec.parametro_pesagem p" << "  where ativo = 1" << "    and habilita_processo = 1"
                 << " union all" << " select 1 prioridade" << columns << "   from korvo_pec.parametro_pesagem_assessor p"
                 << "  where p.id_entidade = :id_entidade" << "    and ativo = 1" << "    and habilita_processo = 1"
                 << " ) t order by prioridade";
        // Pads each line with trailing blanks to 60 characters. leftJustified does not cut longer
        // text, so the SQL keeps its meaning and the dialect has to cope with the padding.
        for (QString &line : desconto)
            line = line.leftJustified(60);
        // Agent 50 has a row of priority 1 and the general one has 3, so both come back with the
        // agent's on top. A caller reading just the first row gets the agent's discount.
        add("discount, agent first", desconto, {{"id_entidade", 50}},
            {"PRIORIDADE", "TIPO_FATOR", "FATOR", "K", "FATOR_MACHO", "FATOR_FEMEA"},
            {{1, "A", 10, QVariant(), 2.5, QVariant()}, {3, "K", 2, QVariant(), QVariant(), QVariant()}});
        // No agent has id 0, so the first-priority half is empty and the general row moves to the
        // top.
        add("discount, general only", desconto, {{"id_entidade", 0}}, {}, {{3, "K", 2, QVariant(), QVariant(), QVariant()}});

        // Weight rounding to the scale step.
        auto arredonda = [&](const char *name, int intervalo, int decimais, double peso, double esperado) {
            QStringList s{"select ", "      case when mod(round(:peso,:decimais),:fator_intervalo) = 0 ",
                          "           then round(:peso,:decimais)"};
            // Step 5 drops one decimal: 123.3 leaves 0.3 over 0.5 and becomes 123, and with two
            // decimals 10.07 leaves 0.02 over 0.05 and becomes 10.1. Other steps add the
            // remainder: 123.45 rounds to 123.5, leaves 0.1 over 0.2 and becomes 123.6.
            s << (intervalo == 5
                      ? "           else decode( :decimais, 1, round(:peso) , round(:peso, (:decimais - 1) ))"
                      : "           else round(:peso,:decimais) + mod(round(:peso,:decimais),:fator_intervalo)");
            s << "      end peso" << "  from dual";
            add(name, s, {{"peso", peso}, {"decimais", decimais}, {"fator_intervalo", intervalo / std::pow(10.0, decimais)}},
                {"PESO"}, {{esperado}});
        };
        arredonda("step 2: 123.45 -> 123.6", 2, 1, 123.45, 123.6);
        arredonda("step 2: 123.4 kept", 2, 1, 123.4, 123.4);
        arredonda("step 5: 123.5 kept", 5, 1, 123.5, 123.5);
        arredonda("step 5: 123.3 -> 123", 5, 1, 123.3, 123);
        arredonda("step 5: 123.7 -> 124", 5, 1, 123.7, 124);
        // With a step of 0.1 a weight rounded to one decimal is already on a step, so 123.45
        // simply becomes 123.5. This relies on an exact decimal remainder: in binary arithmetic
        // mod(123.5, 0.1) need not be 0.
        arredonda("step 1: rounds to one decimal", 1, 1, 123.45, 123.5);
        arredonda("step 5, two decimals: 10.07 -> 10.1", 5, 2, 10.07, 10.1);

        // Recording.
        add("sides weighed in the lot",
            {"select sum(qtde) qtde from( select 1 qtde from korvo_pec.registro_abate r where r.id_lote_abate = :id_lote_abate "
             "and (r.data_pesagem_banda_a is not null ) union all select 1 qtde from korvo_pec.registro_abate r where "
             "r.id_lote_abate = :id_lote_abate and (r.data_pesagem_banda_b is not null ) ) tmp"},
            {{"id_lote_abate", 10.0}}, {"QTDE"}, {{1}});
        const QString classif = "SELECT ID_CLASSIFICACAO_PESAGEM, DESCRICAO, PESO_INICIAL, PESO_FINAL, CODIGO_EMPRESA, "
                                "ID_ESPECIE_GADO, RENEGOCIAR FROM KORVO_PEC.CLASSIFICACAO_PESAGEM WHERE :PESO_TOTAL BETWEEN "
                                "PESO_INICIAL AND PESO_FINAL AND ATIVO = 1 AND ID_ESPECIE_GADO = :ID_ESPECIE_GADO AND "
                                "CODIGO_EMPRESA = :CODIGO_EMPRESA";
        // 200 less 10% is 180, which belongs to class 1, whereas the undiscounted 200 would belong
        // to class 2. The discount is already in the bind; the statement does not apply it.
        add("weight class, 200 kg less 10%", {classif}, {{"PESO_TOTAL", 180.0}, {"ID_ESPECIE_GADO", 1.0}, {"CODIGO_EMPRESA", 1}},
            {}, {{1, "Até 200 kg", 0, 199.9999, 1, 1, 0}});
        add("weight class, upper band", {classif}, {{"PESO_TOTAL", 241.5}, {"ID_ESPECIE_GADO", 1.0}, {"CODIGO_EMPRESA", 1}},
            {}, {{2, "200 a 300 kg", 200, 299.9999, 1, 1, 0}});
        // 301 lies above the last active class, which ends at 299.9999. Only the inactive class
        // would cover it, so the result must be empty.
        add("weight class, none", {classif}, {{"PESO_TOTAL", 301.0}, {"ID_ESPECIE_GADO", 1.0}, {"CODIGO_EMPRESA", 1}}, {}, {});
        // The block carries its own commit, so the dialect has to run transaction control inside
        // BEGIN and END. The time comes from SYSDATE and therefore must equal kNow.
        add("mark side B weighed",
            {"BEGIN ", "  UPDATE  KORVO_PEC.REGISTRO_ABATE  ", "    SET  DATA_PESAGEM_BANDA_B = SYSDATE    ",
             "      , ID_CARCACA_PESAGEM  = :ID_CARCACA_PESAGEM    ", " WHERE ID_REGISTRO_ABATE  = :ID_REGISTRO_ABATE ; ",
             " commit;  ", "end ;  "},
            {{"ID_CARCACA_PESAGEM", 501.0}, {"ID_REGISTRO_ABATE", 1.0}}, {}, {},
            "SELECT DATA_PESAGEM_BANDA_B FROM KORVO_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 1", kNow);
        // A bare literal without an alias must be named after its text, so the column is called
        // "1".
        add("link check", {" SELECT 1 ", "  FROM KORVO_PEC.REGISTRO_ABATE R ", "  WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM ",
                           "    AND DATA_ABATE = :DATA_ABATE "},
            {{"ID_CARCACA_PESAGEM", 501.0}, {"DATA_ABATE", dia}}, {"1"}, {{1}});
        // The same weighing with the next day's date finds nothing, which shows that the date
        // condition is really applied.
        add("link check, other day", {" SELECT 1 ", "  FROM KORVO_PEC.REGISTRO_ABATE R ",
                                      "  WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM ", "    AND DATA_ABATE = :DATA_ABATE "},
            {{"ID_CARCACA_PESAGEM", 501.0}, {"DATA_ABATE", QDateTime(kDia.addDays(1), QTime(0, 0))}}, {}, {});
        add("unlinked row deleted", {"BEGIN  ", " delete korvo_pec.carcaca_pesagem ", " where id_carcaca_pesagem = :id_carcaca_pesagem; ",
                                     "  COMMIT ;   ", " END ; "},
            {{"id_carcaca_pesagem", 501.0}}, {}, {}, "SELECT COUNT(*) FROM KORVO_PEC.CARCACA_PESAGEM", 0);
        // Update first, insert if nothing was updated: repeated calls with the same log id append
        // to string_balanca instead of adding rows. sql%notfound must refer to the update just
        // above it, so nothing may be put between the two.
        const QStringList logBlock{"begin",
                                   "  update korvo_pec.carcaca_pesagem_log_balanca",
                                   "     set string_balanca = string_balanca || :p_log",
                                   "   where id_carcaca_pesagem_log_balanca = :p_id_carcaca_pesagem_log_balanca;",
                                   "  if sql%notfound then",
                                   "    insert into korvo_pec.carcaca_pesagem_log_balanca",
                                   "      (id_carcaca_pesagem_log_balanca, id_carcaca_pesagem, string_balanca, banda)",
                                   "    values (:p_id_carcaca_pesagem_log_balanca, :p_id_carcaca_pesagem, :p_log, :p_banda);",
                                   "  end if;",
                                   "end;"};
        // No log row exists yet, so the insert branch runs. The literal is split after \x02
        // because the E and digits that follow would otherwise be read as part of the hex escape.
        // The length is 1 + 8 + 2 = 11, which shows that the control characters are stored too.
        add("scale log", logBlock,
            {{"p_id_carcaca_pesagem_log_balanca", 1.0}, {"p_id_carcaca_pesagem", 501.0}, {"p_banda", 1}, {"p_log", "\x02""E0120500\r\n"}},
            {}, {}, "SELECT ID_CARCACA_PESAGEM || '/' || BANDA || '/' || LENGTH(STRING_BALANCA) FROM KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA",
            "501/1/11");

        // Reversal.
        add("stock account entry", {"select sequencial_conta_corrente ", "  from korvo_ven.conta_corrente_produto ",
                                    " where id_carcaca_pesagem = :id_carcaca_pesagem"},
            {{"id_carcaca_pesagem", 501.0}}, {"SEQUENCIAL_CONTA_CORRENTE"}, {{900}});

        // Labels.
        add("printer resolution", {" select B.RESOLUCAO_IMPRESSORA_ZEBRA ", "   from korvo_pcp.parametro_balanca b ",
                                   "  where b.codigo_empresa = :codigo_empresa ", "    and b.estacao = :estacao "},
            {{"codigo_empresa", 1}, {"estacao", "ESTACAO01"}}, {"RESOLUCAO_IMPRESSORA_ZEBRA"}, {{"2"}});
        // NOVO_LAYOUT = 1 lets layout 7 through and would keep layout 8 out. The unquoted 300dpi
        // and 600dpi names must come back in capitals.
        add("zpl layout", {"SELECT L.SQL, L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi ",
                           "  FROM KORVO_VEN.LAYOUT_EXP L ", " WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP ", "   AND L.NOVO_LAYOUT = 1 "},
            {{"ID_LAYOUT_EXP", 7.0}}, {"SQL", "LAYOUT_ETIQUETA", "LAYOUT_ETIQUETA_300DPI", "LAYOUT_ETIQUETA_600DPI"},
            {{"select 1 x from dual", "^XA<<X>>^XZ", "^XA300^XZ", QVariant()}});
        add("classification layout sql", {" select sql from korvo_ven.layout_exp where id_layout_exp = :id_layout_exp "},
            {{"id_layout_exp", 8}}, {"SQL"}, {{"select 1 ORIGEM from dual"}});
        // Prefix, extension and type are not set in seed(); the expected values are the fixture's
        // defaults, so changing those breaks this case.
        add("layout header",
            {"SELECT /*PRG #8214*/ L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA, L.SQL, L.ATIVO, "
             "NVL(L.NOVO_LAYOUT, 0) NOVO_LAYOUT FROM KORVO_VEN.LAYOUT_EXP L WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT"},
            {{"ID_LAYOUT", 8.0}},
            {"ID_LAYOUT_EXP", "DESCRICAO", "PREFIXO", "EXTENSAO", "TIPO", "ID_IDIOMA", "SQL", "ATIVO", "NOVO_LAYOUT"},
            {{8, "Classificação", "etiqueta_", "txt", "E", QVariant(), "select 1 ORIGEM from dual", 1, 0}});
        // Sorted by record and then by field. ORDEM starts again at 1 in each record, so sorting
        // by it alone would mix the fields of different lines.
        add("layout fields",
            {"SELECT /*PRG #8214*/ r.ordem ordem_registro , l.ID_LAYOUT_EXP_CAMPO , l.ID_LAYOUT_EXP_REGISTRO , l.ORDEM , "
             "l.TIPO , l.FORMATO , l.TAMANHO , l.CONTEUDO , l.NOME , l.ELIMINA_ESPACO_VAZIO , r.FIXO FROM "
             "KORVO_VEN.LAYOUT_EXP_CAMPO l, korvo_ven.layout_exp_registro r WHERE l.id_layout_exp_registro = "
             "r.id_layout_exp_registro AND r.id_layout_exp = :id_layout_exp ORDER BY r.ordem, l.ordem"},
            {{"id_layout_exp", 8.0}}, {},
            {{1, 1, 1, 1, "V", QVariant(), 2, "ORIGEM", QVariant(), 0, 1}, {2, 2, 2, 1, "C", QVariant(), 0, "^XZ", QVariant(), 0, 0}});
        // Both columns are aliased X1, and the second must become X1_1. The format gives 120.5 a
        // decimal comma, TRIM removes the blank kept for the sign, and RPAD fills "120,50" up to
        // eight characters, hence the two trailing blanks.
        add("old layout columns",
            {"SELECT RPAD(TRIM(TO_CHAR(\"PESO\", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')), 8) AS X1, ",
             " RPAD('kg', 3) AS X1   FROM (select peso1 PESO from korvo_pec.carcaca_pesagem where id_carcaca_pesagem = :ID_CARCACA_PESAGEM)"},
            {{"ID_CARCACA_PESAGEM", 501.0}}, {"X1", "X1_1"}, {{"120,50  ", "kg "}});
        const QString imprimiu = "UPDATE KORVO_PEC.REGISTRO_ABATE SET IMPRIMIU = 1 WHERE SUBSTR(CRACHA,1,4) = SUBSTR(:CRACHA,1,4) "
                                 "AND DATA_ABATE = :DATA_ABATE AND CODIGO_EMPRESA = :CODIGO_EMPRESA";
        // Badge 0001 has to mark both 0001A and 0001B. The check joins count, lowest and highest
        // id, so "2:1,2" means exactly animals 1 and 2.
        add("printed mark, badge prefix", {imprimiu}, {{"CRACHA", "0001"}, {"DATA_ABATE", dia}, {"CODIGO_EMPRESA", 1.0}}, {}, {},
            "SELECT COUNT(*) || ':' || MIN(ID_REGISTRO_ABATE) || ',' || MAX(ID_REGISTRO_ABATE) FROM KORVO_PEC.REGISTRO_ABATE "
            "WHERE IMPRIMIU = 1", "2:1,2");
        // Animal 3 has not been printed, so the first update hits no row and the fallback records
        // a first print: IMPRIMIU becomes 1 and SEGUNDA_VIA stays 0. Only an animal already marked
        // as printed gets the second copy mark.
        add("second copy mark",
            {"BEGIN",
             "UPDATE KORVO_PEC.REGISTRO_ABATE SET SEGUNDA_VIA = 1, USUARIO_SEGUNDA_VIA = TRIM(USER) WHERE SUBSTR(CRACHA,1,4) = "
             "SUBSTR(:CRACHA,1,4) AND DATA_ABATE = :DATA_ABATE AND CODIGO_EMPRESA = :CODIGO_EMPRESA AND NVL(IMPRIMIU,0) = 1;",
             "IF SQL%NOTFOUND THEN", imprimiu + ";", "END IF;", "END;"},
            {{"CRACHA", "0003"}, {"DATA_ABATE", dia}, {"CODIGO_EMPRESA", 1.0}}, {}, {},
            "SELECT IMPRIMIU || '/' || SEGUNDA_VIA FROM KORVO_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 3", "1/0");

        // Traceability client.
        add("company tax number", {"SELECT CGC FROM KORVO_FIS.EMPRESA WHERE CODIGO_EMPRESA = :CODIGO_EMPRESA"},
            {{"CODIGO_EMPRESA", 1}}, {"CGC"}, {{"12.345.678/0001-90"}});
        // The two halves exclude each other: the first works only when the id bind is 0, the
        // second only finds a row with that id. Both binds are shared across the union, and
        // :ID_INTEGRACAO_API appears in each half.
        const QStringList credenciais{"SELECT USUARIO, SENHA, URL FROM KORVO_MAT.INTEGRACAO_API",
                                      " WHERE Upper(NOME) = :NOME AND :ID_INTEGRACAO_API = 0", "UNION ALL",
                                      "SELECT USUARIO, SENHA, URL FROM KORVO_MAT.INTEGRACAO_API",
                                      " WHERE ID_INTEGRACAO_API = :ID_INTEGRACAO_API"};
        add("credentials by name", credenciais, {{"NOME", "ECOTRACE"}, {"ID_INTEGRACAO_API", 0}}, {"USUARIO", "SENHA", "URL"},
            {{"integracao@frigorifico.example", "senha-de-teste", "http://127.0.0.1:18080"}});
        // The name matches as well, but a nonzero id turns the first half off. Without that
        // condition the same row would come back twice.
        add("credentials by id", credenciais, {{"NOME", "ECOTRACE"}, {"ID_INTEGRACAO_API", 4}}, {},
            {{"integracao@frigorifico.example", "senha-de-teste", "http://127.0.0.1:18080"}});
        const QStringList recurso{"SELECT R.ID_INTEGRACAO_RECURSO, A.ID_INTEGRACAO_API, R.NOME_RECURSO, R.STORED_PROCEDURE",
                                  "  FROM KORVO_MAT.INTEGRACAO_RECURSO R INNER JOIN KORVO_MAT.INTEGRACAO_API A",
                                  "    ON R.ID_INTEGRACAO_API = A.ID_INTEGRACAO_API",
                                  " WHERE Upper(A.NOME) = Upper('ECOTRACE') AND R.NOME_RECURSO = :NOME_RECURSO AND 0 = 0",
                                  "UNION ALL",
                                  "SELECT R.ID_INTEGRACAO_RECURSO, A.ID_INTEGRACAO_API, R.NOME_RECURSO, R.STORED_PROCEDURE",
                                  "  FROM KORVO_MAT.INTEGRACAO_RECURSO R INNER JOIN KORVO_MAT.INTEGRACAO_API A",
                                  "    ON R.ID_INTEGRACAO_API = A.ID_INTEGRACAO_API",
                                  " WHERE A.ID_INTEGRACAO_API = 0 AND R.NOME_RECURSO = :NOME_RECURSO"};
        add("resource", recurso, {{"NOME_RECURSO", "CancelaPeso"}}, {}, {{3, 4, "CancelaPeso", "/Ecotrace/CancelaPeso"}});
        // Only the integration's name is raised to upper case. NOME_RECURSO is compared as stored,
        // so another spelling of the case finds nothing.
        add("resource name is exact", recurso, {{"NOME_RECURSO", "cancelapeso"}}, {}, {});
        // The time goes in as day/month/year text with two blanks before the hour, and must still
        // be stored as 10:15:29. The accented identifier also has to survive the round trip.
        add("integration log",
            {"begin", "  korvo_mat.pkg_integracao_log.inserir_log_ecotrace(:id_integracao_recurso, :datahora, :identificador,",
             "    :chave, :situacao, :json_envio, :json_retorno, :mensagem_retorno);", "end;"},
            {{"id_integracao_recurso", 1}, {"datahora", "17/03/2026  10:15:29"}, {"identificador", "Lote 4711-3 - Banda 1 - Sequência 1"},
             {"chave", 1}, {"situacao", "Executada"}, {"json_envio", "{\"in_peso\":\"120.50\"}"},
             {"json_retorno", "{\"msg\":\"ok\",\"success\":true}"}, {"mensagem_retorno", "ok"}},
            {}, {}, "SELECT IDENTIFICADOR || '|' || TO_CHAR(DATAHORA, 'yyyy-mm-dd hh24:mi:ss') || '|' || MENSAGEM_RETORNO FROM KORVO_MAT.INTEGRACAO_LOG_ECOTRACE",
            "Lote 4711-3 - Banda 1 - Sequência 1|2026-03-17 10:15:29|ok");
        // Date and weights are bound as text: 17/03/2026 has to be read day first and become
        // midnight, and "480,5" with its decimal comma has to be stored as 480.5.
        add("barcode record",
            {"BEGIN",
             "INSERT INTO KORVO_PEC.CARCACA_PESAGEM_ECOTRACE (ID_CARCACA_PESAGEM, CODIGO_BARRA, DATA_ABATE, SEQUENCIAL, "
             "NUMERO_LOTE_ABATE, TIPO_SELO, PESO_VIVO, PESO_CARCACA, PESO_PAGADORIA, NUMERO_LADO) VALUES (:ID_CARCACA_PESAGEM, "
             ":CODIGO_BARRA, :DATA_ABATE, :SEQUENCIAL, :NUMERO_LOTE_ABATE, :TIPO_SELO, :PESO_VIVO, :PESO_CARCACA, "
             ":PESO_PAGADORIA, :NUMERO_LADO);",
             "END;"},
            {{"ID_CARCACA_PESAGEM", 501}, {"CODIGO_BARRA", "7891234567895"}, {"DATA_ABATE", "17/03/2026"}, {"SEQUENCIAL", "1"},
             {"NUMERO_LOTE_ABATE", "4711-3"}, {"TIPO_SELO", "SISBOV"}, {"PESO_VIVO", "480,5"}, {"PESO_CARCACA", "241,5"},
             {"PESO_PAGADORIA", "0"}, {"NUMERO_LADO", "1"}},
            {}, {}, "SELECT TO_CHAR(DATA_ABATE, 'yyyy-mm-dd hh24:mi:ss') || '|' || PESO_VIVO || '|' || PESO_CARCACA FROM KORVO_PEC.CARCACA_PESAGEM_ECOTRACE",
            "2026-03-17 00:00:00|480.5|241.5");

        // Lookup dialogs wrap the caller's statement.
        add("lookup wrapper",
            {"SELECT * FROM (", "select id_especie_gado, descricao from korvo_pec.especie_gado", ")", "/* Clausula WHERE */",
             "WHERE Upper(\"DESCRICAO\") LIKE '%BO%'", "/* Clausula ORDER BY */", "ORDER BY \"DESCRICAO\""},
            {}, {"ID_ESPECIE_GADO", "DESCRICAO"}, {{1, "Boi"}});
    }

    void statements()
    {
        // Turns an exception from the database layer into a failure of this one case, with its
        // message. Left uncaught, it would cut the run short before the remaining cases.
        try {
            run();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

private:
    // Not a slot, so Qt Test does not call it as a test of its own. A failed QCOMPARE or QVERIFY2
    // returns from here at once, and the locals are cleaned up on the way out.
    void run()
    {
        QFETCH(QStringList, sql);
        QFETCH(Binds, binds);
        QFETCH(QStringList, columns);
        QFETCH(Rows, rows);
        QFETCH(Binds, fields);
        QFETCH(QString, check);
        QFETCH(QVariant, checkValue);

        // A new database for each case, so deletes, updates and sequence draws cannot leak into
        // the next one and the cases may run alone or in any order.
        dbtest::Fixture f;
        seed(f);
        // Held until the end of the function, since q is given no connection of its own. Locals
        // are destroyed in reverse, so q goes before base, and base before the fixture.
        auto base = f.attach();
        db::Query q;
        q.setSql(sql);
        for (auto it = binds.cbegin(); it != binds.cend(); ++it)
            q.setParam(it.key(), it.value());
        // The lines are joined only to classify the statement, while the query received them as a
        // list. Trimming matters because several selects start with a blank; anything not starting
        // with select, such as begin, delete or set, is executed without a result.
        if (sql.join(u' ').trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
            q.open();
            QStringList names;
            for (int i = 0; i < q.fieldCount(); ++i)
                names << q.field(i).name();
            // Order and letter case both count here. The names are checked before any rows, so a
            // select that returns nothing can still be verified.
            if (!columns.isEmpty())
                QCOMPARE(names, columns);
            if (!fields.isEmpty()) {
                // Wide rows: the named fields of the only row.
                QCOMPARE(q.recordCount(), 1);
                for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                    QVERIFY2(same(q.fieldByName(it.key()).value(), it.value()), qPrintable(it.key()));
            } else {
                QList<QVariantList> actual;
                for (q.first(); !q.eof(); q.next()) {
                    QVariantList r;
                    for (int i = 0; i < q.fieldCount(); ++i)
                        r << q.field(i).value();
                    actual << r;
                }
                // The row count comes first because the loop below indexes actual by the expected
                // rows; a missing row would otherwise be read out of range. The column count
                // guards the inner loop in the same way.
                QCOMPARE(actual.size(), rows.size());
                for (qsizetype r = 0; r < rows.size(); ++r) {
                    QCOMPARE(actual[r].size(), rows[r].size());
                    for (qsizetype c = 0; c < rows[r].size(); ++c)
                        QVERIFY2(same(actual[r][c], rows[r][c]),
                                 qPrintable(QStringLiteral("row %1: %2, expected %3").arg(r).arg(show(actual[r]), show(rows[r]))));
                }
            }
        } else {
            q.execSql();
        }
        // Runs after selects as well as after executed statements, on the fixture's own connection
        // rather than through q.
        if (!check.isEmpty()) {
            const auto r = f.connection().execute(check);
            // value(0) gives a null when the check returns no row, so a missing row fails the
            // comparison instead of causing an access out of range.
            QVERIFY2(same(r.rows.value(0).value(0), checkValue),
                     qPrintable(QStringLiteral("%1 gave %2").arg(check, r.rows.value(0).value(0).toString())));
        }
    }
};

// Supplies main() with a core application and no GUI, so the test runs without a display. The moc
// include below is needed because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_HostStatements)
#include "tst_HostStatements.moc"
