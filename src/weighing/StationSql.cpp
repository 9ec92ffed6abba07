/*
 * Holds the weighing station's SQL as lists of lines: the queue of sides, the locks and holds
 * around a weighing, the recording, its reversal and the panels of totals. A classified side waits
 * in the queue while its weighing date is null; MarcaPesagem sets that date and links the carcass
 * row, and the reversals clear the date again. Longer statements are put together from shared
 * pieces when the program starts. The pieces must stand above the constants that use them, because
 * constants in one source file are initialised from top to bottom.
 */
#include "StationSql.h"

namespace weighing::sql {
namespace {

// Head count of an animal from its weighing dates: a side counts half an animal.
const QString kCabecasAnimal = QStringLiteral(
    "case when r.data_pesagem_banda_a is not null and r.data_pesagem_banda_b is not null then 1 "
    "when r.data_pesagem_banda_a is not null or r.data_pesagem_banda_b is not null then 0.5 else 0 end");

// Side A of the day panel in halves of an animal: 1 for a half, 2 for a single-piece species.
const QString kMeiosBandaA = QStringLiteral(
    "case when c.sem_peso1 = 1 then case when tg.pesagem_carcaca_dif = 1 then 1 else 0 end "
    "when esp.pesagem = 'U' then 2 when tg.graxaria = 1 then 0 else 1 end");

// The columns of the carcass weighing record, for one side ("A" or "B"). Side B shows its own
// quality and typing, or side A's when it has none.
QStringList recordColumns(bool ladoA)
{
    // gridPrincipal joins both variants with union all, which pairs columns by position and names
    // them after the first select, so the two must keep the same columns in the same order. "Peso"
    // is the weight of the row's own side, while peso1 and peso2 near the end are the same in both
    // rows of an animal.
    const QString banda = ladoA ? QStringLiteral("'A'") : QStringLiteral("'B'");
    return {
        QStringLiteral("select esp.descricao \"Espécie\","),
        QStringLiteral("       c.carcaca1 \"Número Carcaça1\", c.carcaca2 \"Número Carcaça2\","),
        ladoA ? QStringLiteral("       c.peso1 \"Peso\",") : QStringLiteral("       c.peso2 \"Peso\","),
        QStringLiteral("       %1 banda,").arg(banda),
        ladoA ? QStringLiteral("       r.data_pesagem_banda_a data_pesagem,")
              : QStringLiteral("       r.data_pesagem_banda_b data_pesagem,"),
        QStringLiteral("       c.peso1 + c.peso2 \"Total\","),
        QStringLiteral("       tg.sigla, tg.descricao \"Tipificação\", q.descricao \"Qualidade\","),
        QStringLiteral("       cl.descricao \"Classificação\","),
        QStringLiteral("       c.id_carcaca_pesagem, c.id_classificacao_pesagem, c.id_qualidade_carcaca,"),
        QStringLiteral("       c.id_tipificacao_gado, c.id_lote_abate, c.id_especie_gado, c.sequencia1, c.sequencia2,"),
        QStringLiteral("       esp.pesagem pesagem_unica, c.impresso, c.codigo_almoxarifado, c.id_endereco_almoxarifado,"),
        QStringLiteral("       c.id_tipificacao_carcaca, r.sexo, c.tara, c.nome_terminal, c.percentual_desconto_peso,"),
        QStringLiteral("       r.sequencia_abate \"Rastreabilidade\", c.id_raca, c.id_idade, c.id_destino_abate,"),
        QStringLiteral("       c.id_ocorrencia_abate, c.id_endereco_almoxarifado_b,"),
        QStringLiteral("       case when tg.gera_quarteio_virtual = 1 then 1 else 0 end gera_quarteio_virtual,"),
        QStringLiteral("       l.numero_lote, e.nome nome_pecuarista, c.peso1, c.peso2,"),
        QStringLiteral("       c.id_qualidade_carcaca_b, c.id_tipificacao_gado_b, esp.peso_minimo, c.local_pesagem_dif,"),
        QStringLiteral("       esp.id_grupo_especie"),
    };
}

// One select of the weighed grid: the sides of that letter weighed on the day (of one carcass
// when `umaCarcaca`).
QStringList gridSelect(bool ladoA, bool umaCarcaca = false)
{
    QStringList s = recordColumns(ladoA);
    // The day is tested in the join with registro_abate. Species and weight class are inner-joined
    // and must exist, while a missing owner, quality or typing only leaves its columns empty.
    s << QStringLiteral("  from korvo_pec.carcaca_pesagem c")
      << QStringLiteral("  join korvo_pec.registro_abate r on r.id_carcaca_pesagem = c.id_carcaca_pesagem")
      << QStringLiteral("                                 and r.data_abate = :data_abate")
      << QStringLiteral("  join korvo_pec.lote_abate l on l.id_lote_abate = c.id_lote_abate")
      << QStringLiteral("  join korvo_pec.ordem_compra_gado oc on oc.id_ordem_compra_gado = l.id_ordem_compra_gado")
      << QStringLiteral("                                     and oc.codigo_empresa = :codigo_empresa")
      << QStringLiteral("  left join korvo_ven.entidade e on e.id_entidade = oc.id_entidade_proprietario")
      << QStringLiteral("  join korvo_pec.especie_gado esp on esp.id_especie_gado = c.id_especie_gado")
      << QStringLiteral("  join korvo_pec.classificacao_pesagem cl on cl.id_classificacao_pesagem = c.id_classificacao_pesagem");
    // The weight, not the weighing date, puts a side in the grid: one that EstornoBandaDupla set
    // back to 0 drops out while the animal's other side stays.
    if (ladoA) {
        s << QStringLiteral("  left join korvo_pec.qualidade_carcaca q on q.id_qualidade_carcaca = c.id_qualidade_carcaca")
          << QStringLiteral("  left join korvo_pec.tipificacao_gado tg on tg.id_tipificacao_gado = c.id_tipificacao_gado")
          << QStringLiteral(" where c.peso1 > 0")
          << QStringLiteral("   and nvl(r.classificado_dif,0) = 0");
    } else {
        // The fallback to side A sits in these joins, so it reaches only what is read from q and
        // tg; the column id_qualidade_carcaca_b itself stays null in the row.
        s << QStringLiteral("  left join korvo_pec.qualidade_carcaca q")
          << QStringLiteral("    on q.id_qualidade_carcaca = nvl(c.id_qualidade_carcaca_b, c.id_qualidade_carcaca)")
          << QStringLiteral("  left join korvo_pec.tipificacao_gado tg")
          << QStringLiteral("    on tg.id_tipificacao_gado = nvl(c.id_tipificacao_gado_b, c.id_tipificacao_gado)")
          << QStringLiteral(" where c.peso2 > 0")
          << QStringLiteral("   and nvl(r.classificado_dif_banda_b,0) = 0");
    }
    // Both branches above end inside the where clause, so a further condition can simply be
    // appended.
    if (umaCarcaca)
        s << QStringLiteral("   and c.id_carcaca_pesagem = :id_carcaca_pesagem");
    return s;
}

// One select of the queue. Descriptions are outer-joined: an animal classified without one
// must still take its place in the line, or every following weight lands on the wrong carcass.
QStringList queueSelect(int which)
{
    // 1 is side A, 2 is side B under the animal's typing and quality, and 3 is side B under its
    // own.
    const bool sideA = which == 1;
    const bool own = which == 3; // side B classified on its own
    QStringList s;
    // The three selects are joined by union all, so a column added to one variant needs its
    // counterpart at the same place in the others. Side B takes its own classification time when
    // it has one, else the animal's, and that time decides its place in the line. Company
    // parameters, production line, owner and species are inner-joined: an animal lacking one of
    // them is not queued.
    s << QStringLiteral("select l.numero_lote, r.id_lote_abate, e.nome pecuarista, r.sequencia_abate,")
      << (sideA ? QStringLiteral("       'A' banda,") : QStringLiteral("       'B' banda,"))
      << QStringLiteral("       r.id_especie id_especie_gado, esp.descricao descricao_especie,")
      << (own ? QStringLiteral("       r.id_tipificacao_b id_tipificacao_gado,")
              : QStringLiteral("       r.id_tipificacao id_tipificacao_gado,"))
      << QStringLiteral("       tg.descricao descricao_destino, r.id_tipificacao_carcaca,")
      << QStringLiteral("       tc.descricao descricao_tipificacao,")
      << (own ? QStringLiteral("       r.id_qualidade_b id_qualidade_carcaca,")
              : QStringLiteral("       r.id_qualidade id_qualidade_carcaca,"))
      << QStringLiteral("       q.descricao descricao_qualidade, r.id_carcaca_pesagem,")
      << (sideA ? QStringLiteral("       r.data_classificacao,")
                : QStringLiteral("       nvl(r.data_class_banda_b , r.data_classificacao ) data_classificacao,"))
      << QStringLiteral("       esp.id_grupo_especie, r.id_idade,")
      << (sideA ? QStringLiteral("       r.id_endereco_almoxarifado,")
                : QStringLiteral("       r.id_endereco_almoxarifado_b id_endereco_almoxarifado,"))
      << QStringLiteral("       esp.peso_minimo, esp.pesagem, r.sexo, r.id_registro_abate, da.sigla, r.cracha")
      << QStringLiteral("  from korvo_pec.registro_abate r")
      << QStringLiteral("  join korvo_pec.lote_abate l on r.id_lote_abate = l.id_lote_abate")
      << QStringLiteral("  join korvo_pec.ordem_compra_gado o on l.id_ordem_compra_gado = o.id_ordem_compra_gado")
      << QStringLiteral("  join korvo_pec.parametros pr on pr.codigo_empresa = o.codigo_empresa")
      << QStringLiteral("  join korvo_pcp.linha_producao lp on lp.id_linha_producao = o.id_linha_producao")
      << QStringLiteral("  join korvo_ven.entidade e on e.id_entidade = o.id_entidade_proprietario")
      << QStringLiteral("  join korvo_pec.especie_gado esp on esp.id_especie_gado = r.id_especie")
      << (own ? QStringLiteral("  left join korvo_pec.tipificacao_gado tg on tg.id_tipificacao_gado = r.id_tipificacao_b")
              : QStringLiteral("  left join korvo_pec.tipificacao_gado tg on tg.id_tipificacao_gado = r.id_tipificacao"))
      << QStringLiteral("  left join korvo_pec.tipificacao_carcaca tc on tc.id_tipificacao_carcaca = r.id_tipificacao_carcaca")
      << (own ? QStringLiteral("  left join korvo_pec.qualidade_carcaca q on q.id_qualidade_carcaca = r.id_qualidade_b")
              : QStringLiteral("  left join korvo_pec.qualidade_carcaca q on q.id_qualidade_carcaca = r.id_qualidade"))
      << (own ? QStringLiteral("  left join korvo_pec.destino_abate da on da.id_destino_abate = nvl(r.procedencia_final_b, l.id_destino_abate)")
              : QStringLiteral("  left join korvo_pec.destino_abate da on da.id_destino_abate = nvl(r.procedencia_final, l.id_destino_abate)"))
      << QStringLiteral(" where r.data_abate = :data_abate")
      << QStringLiteral("   and o.codigo_empresa = :codigo_empresa");
    // utiliza_desclassificacao_banda lets through either select 2 (0 or null) or select 3 (1), so
    // a side B cannot appear twice. Select 3 tests classificado_banda_b, which makes side B wait
    // for its own classification. The text must go on ending in the where clause, because
    // CabecaFila appends a condition to it.
    if (which == 1)
        s << QStringLiteral("   and r.classificado = 1") << QStringLiteral("   and r.DATA_PESAGEM_BANDA_A IS NULL")
          << QStringLiteral("   and nvl(r.classificado_dif,0) = 0");
    else if (which == 2)
        s << QStringLiteral("   and r.classificado = 1") << QStringLiteral("   and r.DATA_PESAGEM_BANDA_B IS NULL")
          << QStringLiteral("   and nvl(r.classificado_dif_banda_b,0) = 0")
          << QStringLiteral("   and nvl(pr.utiliza_desclassificacao_banda,0) = 0");
    else
        s << QStringLiteral("   and r.classificado_banda_b = 1") << QStringLiteral("   and r.DATA_PESAGEM_BANDA_B IS NULL")
          << QStringLiteral("   and nvl(r.classificado_dif_banda_b,0) = 0")
          << QStringLiteral("   and nvl(pr.utiliza_desclassificacao_banda,0) = 1");
    return s;
}

// Puts the pieces one after another in the order given; a piece may be a braced list of literals
// or the result of a builder.
QStringList joinLists(std::initializer_list<QStringList> parts)
{
    QStringList out;
    for (const auto &p : parts)
        out << p;
    return out;
}

// The union is wrapped in a subquery so that the hour and the order apply to both sides together.
// SYSDATE counts whole seconds, so ties can occur: two sides of one carcass with the same date
// come out B first. The parameter :id_carcaca_pesagem is in the text only when `umaCarcaca` is
// set.
QStringList gridPrincipal(bool umaCarcaca)
{
    return joinLists({
        {QStringLiteral("/*PRG# 7184*/"),
         QStringLiteral("select g.*, to_char(g.data_pesagem, 'hh24:mi:ss') hora_pesagem,"),
         // The row's place: the dataset numbers the rows, as for the queue.
         QStringLiteral("       0 linha"),
         QStringLiteral("  from (")},
        gridSelect(true, umaCarcaca),
        {QStringLiteral(" union all")},
        gridSelect(false, umaCarcaca),
        {QStringLiteral("       ) g"),
         // A side whose weight has no weighing date (written by someone else without the mark)
         // is not the most recent: it goes last on every engine.
         QStringLiteral(" order by g.data_pesagem desc nulls last, g.id_carcaca_pesagem desc, g.banda desc")},
    });
}

// Each line opens with a comma because the list follows "select 3 prioridade" or "select 1
// prioridade". Sharing it keeps the two halves of the union in FatoresDesconto alike.
const QStringList kFatorColunas = {
    QStringLiteral("       ,Tipo_Fator"), QStringLiteral("       ,Fator"), QStringLiteral("       ,K"),
    QStringLiteral("       ,fator_macho"), QStringLiteral("       ,fator_femea")};

} // namespace

// The outer join keeps the parameter row of a company without a label layout, and layout_ativo is
// then 0 instead of null.
const QStringList Q_Parametro = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select p.*, nvl(etqClassificacao.Ativo,0) layout_ativo"),
    QStringLiteral("  from korvo_pec.parametros p"),
    QStringLiteral("  left join korvo_ven.layout_exp etqClassificacao"),
    QStringLiteral("    on etqClassificacao.id_layout_exp = p.layout_etiqueta_classificacao"),
    QStringLiteral(" where p.codigo_empresa = :codigo_empresa"),
};

// The set-up row of one station of one company. The scale is inner-joined, so a set-up that points
// to no existing scale returns no row.
const QStringList Q_Parametro_Balanca = {
    QStringLiteral("/*PRG# 7183*/"),
    QStringLiteral("SELECT P.*, B.NOME_MODELO_BALANCA, B.ROTINA, p.terminal_dif FROM KORVO_PCP.PARAMETRO_BALANCA P, "
                   "KORVO_PCP.BALANCA B WHERE P.ID_BALANCA = B.ID_BALANCA AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA "
                   "AND P.ESTACAO = :ESTACAO"),
};

// Returns no row unless an integration is registered under exactly this name.
const QStringList Q_TestaMetodo = {
    QStringLiteral("select id_integracao_api from korvo_mat.integracao_api where nome = 'ECOTRACE'"),
};

// Time comes before side, and side before slaughter sequence. An animal classified at 08:00:00
// gives A and then B at that time, both ahead of an animal classified at 08:00:05. If its side B
// has a time of its own, 08:00:10, that side falls behind both sides of the second animal.
const QStringList Q_ProxRegistroAbate = joinLists({
    {QStringLiteral("/*PRG# 7184*/"),
     QStringLiteral("select fila.*,"),
     QStringLiteral("       to_char(fila.data_classificacao, 'hh24:mi:ss') hora_classificacao,"),
     // The row's place in the order below. The station's dataset numbers its rows into this
     // column (its row-number field): numbering them here made the engine hold and sort every
     // wide row a second time, which was most of the refresh with the whole day waiting.
     QStringLiteral("       0 linha"),
     QStringLiteral("  from (")},
    queueSelect(1),
    {QStringLiteral(" union all")},
    queueSelect(2),
    {QStringLiteral(" union all")},
    queueSelect(3),
    {QStringLiteral("       ) fila"),
     QStringLiteral(" order by fila.data_classificacao, fila.banda, fila.sequencia_abate")},
});

// Reads one side again under the queue's own conditions, so it is found here only if the queue for
// that day and company would list it. The animal is tested inside each select, which keeps the
// union small; the letter is tested outside, where `banda` exists as a column.
const QStringList CabecaFila = joinLists({
    {QStringLiteral("select fila.* from (")},
    queueSelect(1),
    {QStringLiteral("   and r.id_registro_abate = :id_registro_abate"), QStringLiteral(" union all")},
    queueSelect(2),
    {QStringLiteral("   and r.id_registro_abate = :id_registro_abate"), QStringLiteral(" union all")},
    queueSelect(3),
    {QStringLiteral("   and r.id_registro_abate = :id_registro_abate"), QStringLiteral("       ) fila"),
     QStringLiteral(" where fila.banda = :banda")},
});

// Both sides of an animal share this row, so stations weighing A and B of the same animal wait for
// each other. The lock lasts until the transaction ends and is worth nothing outside one. The
// select reads a single table, so no lot or order row is locked with it. No row back means the
// animal is gone.
const QStringList TravaAnimal = {
    QStringLiteral("select r.id_carcaca_pesagem, r.id_lote_abate,"),
    QStringLiteral("       case when r.data_pesagem_banda_a is null then 0 else 1 end pesada_a,"),
    QStringLiteral("       case when r.data_pesagem_banda_b is null then 0 else 1 end pesada_b"),
    QStringLiteral("  from korvo_pec.registro_abate r"),
    QStringLiteral(" where r.id_registro_abate = :id_registro_abate"),
    QStringLiteral("   for update"),
};

// Read by the animal's own lot. The id_entidade_acessor of the order is the key by which
// FatoresDesconto looks for a discount rule of that agent.
const QStringList LoteDoAnimal = {
    QStringLiteral("select l.id_ordem_compra_gado, l.sequencia, o.id_entidade_acessor"),
    QStringLiteral("  from korvo_pec.lote_abate l"),
    QStringLiteral("  join korvo_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado"),
    QStringLiteral(" where l.id_lote_abate = :id_lote_abate"),
};

// `banda` is a number here, 1 for side A and 2 for side B as QueueHead::lado() gives it, and
// Q_UltimoPeso relies on that. Both the reading and the net weight are kept, with the tare and
// factor that lead from one to the other.
const QStringList GravaEstacao = {
    QStringLiteral("insert into korvo_pec.carcaca_pesagem_estacao"),
    QStringLiteral("  (id_registro_abate, banda, id_carcaca_pesagem, estacao, data_pesagem, peso_lido, tara, fator, peso)"),
    QStringLiteral("values"),
    QStringLiteral("  (:id_registro_abate, :banda, :id_carcaca_pesagem, :estacao, sysdate, :peso_lido, :tara, :fator, :peso)"),
};

// Takes back the note of one side, after which Q_UltimoPeso no longer finds that side for the
// station.
const QStringList ExcluiEstacao = {
    QStringLiteral("delete from korvo_pec.carcaca_pesagem_estacao"),
    QStringLiteral(" where id_registro_abate = :id_registro_abate"),
    QStringLiteral("   and banda = :banda"),
};

// Returns the letters or numbers stored in `banda`, so one query covers both sides of the animal.
// A hold counts only while it is newer than :limite, the exact opposite of the test in
// LiberaReservas: with a limit of 09:59:00, a hold from 09:59:01 still stands and one from
// 09:59:00 has run out.
const QStringList ReservasDeOutras = {
    QStringLiteral("select banda from korvo_pec.carcaca_pesagem_reserva"),
    QStringLiteral(" where id_registro_abate = :id_registro_abate"),
    QStringLiteral("   and estacao <> :estacao"),
    QStringLiteral("   and data_reserva > :limite"),
};

// Clears the station's own holds whatever their age, and the expired holds of any station, so that
// a station that stopped working does not block a side for good.
const QStringList LiberaReservas = {
    QStringLiteral("delete from korvo_pec.carcaca_pesagem_reserva"),
    QStringLiteral(" where estacao = :estacao or data_reserva <= :limite"),
};

// Needs no time limit: other stations' holds stay, expired or not, until a LiberaReservas removes
// them.
const QStringList LiberaReservasDaEstacao = {
    QStringLiteral("delete from korvo_pec.carcaca_pesagem_reserva where estacao = :estacao"),
};

// The time is a parameter rather than sysdate, so a hold can be stamped with the same moment from
// which the limit was worked out.
const QStringList Reserva = {
    QStringLiteral("insert into korvo_pec.carcaca_pesagem_reserva (id_registro_abate, banda, estacao, data_reserva)"),
    QStringLiteral("values (:id_registro_abate, :banda, :estacao, :agora)"),
};

// The database's time gives the stations one common clock; hold times taken from each machine's
// own clock could not be compared.
const QStringList Agora = {QStringLiteral("select sysdate agora from dual")};

// Only lots not yet closed on the given day, in the order of their sequence. A lot without an
// owner is still listed, with `pecuarista` empty.
const QStringList Q_LoteAbate = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select l.id_lote_abate, l.numero_lote, e.nome pecuarista, l.sequencia,"),
    QStringLiteral("       o.id_linha_producao, l.id_ordem_compra_gado"),
    QStringLiteral("  from korvo_pec.lote_abate l"),
    QStringLiteral("  join korvo_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado"),
    QStringLiteral("  left join korvo_ven.entidade e on e.id_entidade = o.id_entidade_proprietario"),
    QStringLiteral(" where l.data = :DATA_ABATE"),
    QStringLiteral("   and o.codigo_empresa = :codigo_empresa"),
    QStringLiteral("   and l.data_encerramento is null"),
    QStringLiteral(" order by L.SEQUENCIA"),
};

// Counts carcass rows, so an animal counts once from its first side on. Counting
// c.id_carcaca_pesagem instead of rows makes a lot without carcasses 0, where the outer join would
// otherwise yield 1. :pesagem_atual adds a weighing not yet stored: 11 rows and a 1 give 12, shown
// as "12 / 40" when the package function returns 40.
const QStringList Q_Cabecalho = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select t.*, t.quantidade_pesadas || ' / ' ||"),
    QStringLiteral("       korvo_pec.pkg_lote_abate.quantidade_animais_lote(t.id_lote_abate) andamento_lote"),
    QStringLiteral("  from (select e.nome pecuarista, o.id_ordem_compra_gado, o.id_entidade_acessor,"),
    QStringLiteral("               l.data data_abate, l.sequencia lote, l.id_lote_abate,"),
    QStringLiteral("               count(c.id_carcaca_pesagem) + nvl(:pesagem_atual,0) quantidade_pesadas"),
    QStringLiteral("          from korvo_pec.lote_abate l"),
    QStringLiteral("          join korvo_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado"),
    QStringLiteral("          left join korvo_ven.entidade e on e.id_entidade = o.id_entidade_proprietario"),
    QStringLiteral("          left join korvo_pec.carcaca_pesagem c on c.id_lote_abate = l.id_lote_abate"),
    QStringLiteral("         where l.id_lote_abate = :id_lote_abate"),
    QStringLiteral("         group by e.nome, o.id_ordem_compra_gado, o.id_entidade_acessor, l.data, l.sequencia,"),
    QStringLiteral("                  l.id_lote_abate) t"),
};

// The tare depends on company and species group together; when there is no row, loadTareAndRule
// falls back on the default tare it was given.
const QStringList qryTaraGrupoEspecie = {
    QStringLiteral("select tara from korvo_pec.tara_grupo_especie where id_grupo_especie = :id_grupo_especie "
                   "and codigo_empresa = :codigo_empresa"),
};

// The agent's own rule has priority 1 and the general one 3, so the first row is the rule to use.
// A null :id_entidade matches no agent row and leaves the general rule first. Inactive rules and
// those with the process switched off are not returned, so the result can be empty.
const QStringList FatoresDesconto = joinLists({
    {QStringLiteral(" select t.*"), QStringLiteral("   from ("), QStringLiteral(" select 3 prioridade")},
    kFatorColunas,
    {QStringLiteral("   from korvo_pec.parametro_pesagem p"), QStringLiteral("  where ativo = 1"),
     QStringLiteral("    and habilita_processo = 1"), QStringLiteral(" union all"),
     QStringLiteral(" select 1 prioridade")},
    kFatorColunas,
    {QStringLiteral("   from korvo_pec.parametro_pesagem_assessor p"), QStringLiteral("  where p.id_entidade = :id_entidade"),
     QStringLiteral("    and ativo = 1"), QStringLiteral("    and habilita_processo = 1"),
     QStringLiteral(" ) t order by prioridade")},
});

// Rounds :peso to the scale's step in the database. `intervalo` chooses the text of the statement;
// the step itself arrives in :fator_intervalo.
QStringList ArredondaPeso(int intervalo)
{
    // A weight that is already a multiple of the step after rounding to :decimais is left at that
    // value.
    QStringList s = {QStringLiteral("select "),
                     QStringLiteral("      case when mod(round(:peso,:decimais),:fator_intervalo) = 0 "),
                     QStringLiteral("           then round(:peso,:decimais)")};
    // Off the step, a step of 5 in the last decimal drops that decimal by rounding: with one
    // decimal and a factor of 0.5, 100.5 stays, 100.3 becomes 100 and 100.7 becomes 101. The other
    // branch adds the remainder: with a factor of 0.2, 100.3 leaves 0.1 and becomes 100.4.
    if (intervalo == 5)
        s << QStringLiteral("           else decode( :decimais, 1, round(:peso) , round(:peso, (:decimais - 1) ))");
    else
        s << QStringLiteral("           else round(:peso,:decimais) + mod(round(:peso,:decimais),:fator_intervalo)");
    s << QStringLiteral("      end peso") << QStringLiteral("  from dual");
    return s;
}

// The columns of side A are used for either side, because the statements below store the field
// "Peso" as PESO1 and "Peso2" as PESO2; with the columns of side B, "Peso" would carry the wrong
// weight into PESO1. The inner join with registro_abate finds a carcass only once an animal points
// to it, so an animal without a first weighing gets an empty result and a new row.
const QStringList Q_GravaPesagem = joinLists({
    {QStringLiteral("/*PRG# 7184*/")},
    recordColumns(true),
    {QStringLiteral("  from korvo_pec.carcaca_pesagem c"),
     QStringLiteral("  join korvo_pec.registro_abate r on r.id_carcaca_pesagem = c.id_carcaca_pesagem"),
     QStringLiteral("  join korvo_pec.lote_abate l on l.id_lote_abate = c.id_lote_abate"),
     QStringLiteral("  join korvo_pec.ordem_compra_gado oc on oc.id_ordem_compra_gado = l.id_ordem_compra_gado"),
     QStringLiteral("  join korvo_ven.entidade e on e.id_entidade = oc.id_entidade_proprietario"),
     QStringLiteral("  left join korvo_pec.especie_gado esp on esp.id_especie_gado = c.id_especie_gado"),
     QStringLiteral("  left join korvo_pec.classificacao_pesagem cl on cl.id_classificacao_pesagem = c.id_classificacao_pesagem"),
     QStringLiteral("  left join korvo_pec.qualidade_carcaca q on q.id_qualidade_carcaca = c.id_qualidade_carcaca"),
     QStringLiteral("  left join korvo_pec.tipificacao_gado tg on tg.id_tipificacao_gado = c.id_tipificacao_gado"),
     QStringLiteral(" where C.ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM"),
     QStringLiteral(" order by r.data_pesagem_banda_a desc")},
});

// The parameters bear the field names of Q_GravaPesagem, accents and quotes included, so renaming
// a column there means renaming it here. Columns and values are paired by position across several
// lines and must be changed together.
const QStringList Upd_Principal_Insert = {
    QStringLiteral("insert into KORVO_PEC.CARCACA_PESAGEM"),
    QStringLiteral("  (CARCACA1, PESO1, CARCACA2, PESO2, ID_CARCACA_PESAGEM, ID_CLASSIFICACAO_PESAGEM,"),
    QStringLiteral("   ID_QUALIDADE_CARCACA, ID_TIPIFICACAO_GADO, ID_TIPIFICACAO_CARCACA, ID_LOTE_ABATE,"),
    QStringLiteral("   ID_ESPECIE_GADO, SEQUENCIA1, SEQUENCIA2, IMPRESSO, CODIGO_ALMOXARIFADO,"),
    QStringLiteral("   ID_ENDERECO_ALMOXARIFADO, ID_ENDERECO_ALMOXARIFADO_B, TARA, NOME_TERMINAL,"),
    QStringLiteral("   PERCENTUAL_DESCONTO_PESO, ID_RACA, ID_IDADE, ID_DESTINO_ABATE, ID_OCORRENCIA_ABATE,"),
    QStringLiteral("   ID_QUALIDADE_CARCACA_B, ID_TIPIFICACAO_GADO_B, LOCAL_PESAGEM_DIF)"),
    QStringLiteral("values"),
    QStringLiteral("  (:\"Número Carcaça1\", :\"Peso\", :\"Número Carcaça2\", :\"Peso2\", :ID_CARCACA_PESAGEM,"),
    QStringLiteral("   :ID_CLASSIFICACAO_PESAGEM, :ID_QUALIDADE_CARCACA, :ID_TIPIFICACAO_GADO, :ID_TIPIFICACAO_CARCACA,"),
    QStringLiteral("   :ID_LOTE_ABATE, :ID_ESPECIE_GADO, :SEQUENCIA1, :SEQUENCIA2, :IMPRESSO, :CODIGO_ALMOXARIFADO,"),
    QStringLiteral("   :ID_ENDERECO_ALMOXARIFADO, :ID_ENDERECO_ALMOXARIFADO_B, :TARA, :NOME_TERMINAL,"),
    QStringLiteral("   :PERCENTUAL_DESCONTO_PESO, :ID_RACA, :ID_IDADE, :ID_DESTINO_ABATE, :ID_OCORRENCIA_ABATE,"),
    QStringLiteral("   :ID_QUALIDADE_CARCACA_B, :ID_TIPIFICACAO_GADO_B, :LOCAL_PESAGEM_DIF)"),
};

// Lot, CODIGO_ALMOXARIFADO and LOCAL_PESAGEM_DIF are written by the insert only; changing them in
// an existing row has no effect here. The row is found by the key's old value, so the key itself
// is not changed either.
const QStringList Upd_Principal_Modify = {
    QStringLiteral("update KORVO_PEC.CARCACA_PESAGEM"),
    QStringLiteral("   set CARCACA1 = :\"Número Carcaça1\", PESO1 = :\"Peso\", CARCACA2 = :\"Número Carcaça2\","),
    QStringLiteral("       PESO2 = :\"Peso2\", SEQUENCIA1 = :SEQUENCIA1, SEQUENCIA2 = :SEQUENCIA2,"),
    QStringLiteral("       ID_ESPECIE_GADO = :ID_ESPECIE_GADO, ID_CLASSIFICACAO_PESAGEM = :ID_CLASSIFICACAO_PESAGEM,"),
    QStringLiteral("       ID_QUALIDADE_CARCACA = :ID_QUALIDADE_CARCACA, ID_TIPIFICACAO_GADO = :ID_TIPIFICACAO_GADO,"),
    QStringLiteral("       ID_TIPIFICACAO_CARCACA = :ID_TIPIFICACAO_CARCACA, IMPRESSO = :IMPRESSO,"),
    QStringLiteral("       ID_ENDERECO_ALMOXARIFADO = :ID_ENDERECO_ALMOXARIFADO, TARA = :TARA,"),
    QStringLiteral("       NOME_TERMINAL = :NOME_TERMINAL, PERCENTUAL_DESCONTO_PESO = :PERCENTUAL_DESCONTO_PESO,"),
    QStringLiteral("       ID_RACA = :ID_RACA, ID_IDADE = :ID_IDADE, ID_DESTINO_ABATE = :ID_DESTINO_ABATE,"),
    QStringLiteral("       ID_OCORRENCIA_ABATE = :ID_OCORRENCIA_ABATE,"),
    QStringLiteral("       ID_ENDERECO_ALMOXARIFADO_B = :ID_ENDERECO_ALMOXARIFADO_B,"),
    QStringLiteral("       ID_TIPIFICACAO_GADO_B = :ID_TIPIFICACAO_GADO_B,"),
    QStringLiteral("       ID_QUALIDADE_CARCACA_B = :ID_QUALIDADE_CARCACA_B"),
    QStringLiteral(" where ID_CARCACA_PESAGEM = :OLD_ID_CARCACA_PESAGEM"),
};

// Counts sides, not animals: each weighing date adds 1. Three animals with both sides weighed and
// one with only side A give 7, so fillSide numbers the next side 8. It has to be read before
// MarcaPesagem sets the new date, or the side would count itself. For a lot with nothing weighed
// the sum is null.
const QStringList Q_TotalCarcaca = {
    QStringLiteral("select sum(qtde) qtde from( select 1 qtde from korvo_pec.registro_abate r where r.id_lote_abate "
                   "= :id_lote_abate and (r.data_pesagem_banda_a is not null ) union all select 1 qtde from "
                   "korvo_pec.registro_abate r where r.id_lote_abate = :id_lote_abate and "
                   "(r.data_pesagem_banda_b is not null ) ) tmp"),
};

// Both limits belong to the class: 228.9 falls in a class from 228.9 to 260, but
// 228.89999999999998 does not, which is why the total is passed through exato. A total between the
// end of one class and the start of the next finds no row, and fillSide then throws
// SemClassificacao.
const QStringList Q_ClassifPeso = {
    QStringLiteral("SELECT ID_CLASSIFICACAO_PESAGEM, DESCRICAO, PESO_INICIAL, PESO_FINAL, CODIGO_EMPRESA, "
                   "ID_ESPECIE_GADO, RENEGOCIAR FROM KORVO_PEC.CLASSIFICACAO_PESAGEM WHERE :PESO_TOTAL BETWEEN "
                   "PESO_INICIAL AND PESO_FINAL AND ATIVO = 1 AND ID_ESPECIE_GADO = :ID_ESPECIE_GADO AND "
                   "CODIGO_EMPRESA = :CODIGO_EMPRESA"),
};

// Runs inside the recording's transaction (no commit of its own), and only on a side nobody
// weighed meanwhile: the caller requires exactly one changed row.
QStringList MarcaPesagem(bool ladoA)
{
    // Date and link are set in one update, so a side never carries one without the other. The
    // second side writes the carcass id the first one already stored. Zero changed rows means the
    // date was no longer null or the animal is gone.
    return {QStringLiteral("  UPDATE  KORVO_PEC.REGISTRO_ABATE  "),
            ladoA ? QStringLiteral("    SET  DATA_PESAGEM_BANDA_A = SYSDATE    ")
                  : QStringLiteral("    SET  DATA_PESAGEM_BANDA_B = SYSDATE    "),
            QStringLiteral("      , ID_CARCACA_PESAGEM  = :ID_CARCACA_PESAGEM    "),
            QStringLiteral(" WHERE ID_REGISTRO_ABATE  = :ID_REGISTRO_ABATE "),
            ladoA ? QStringLiteral("   AND DATA_PESAGEM_BANDA_A IS NULL ")
                  : QStringLiteral("   AND DATA_PESAGEM_BANDA_B IS NULL ")};
}

// Run after MarcaPesagem in the same transaction, so it sees the link before the commit. No row
// means that no animal of that day points to the carcass, and applySide answers NotLinked.
const QStringList VerificaVinculo = {
    QStringLiteral(" SELECT 1 "),
    QStringLiteral("  FROM KORVO_PEC.REGISTRO_ABATE R "),
    QStringLiteral("  WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM "),
    QStringLiteral("    AND DATA_ABATE = :DATA_ABATE "),
};

// The first call with an id inserts the row; a later call with the same id appends its text to
// what is there. The carcass and side are stored by the insert alone and ignored when appending.
const QStringList Q_LogBalanca = {
    QStringLiteral("begin"),
    QStringLiteral("  update korvo_pec.carcaca_pesagem_log_balanca"),
    QStringLiteral("     set string_balanca = string_balanca || :p_log"),
    QStringLiteral("   where id_carcaca_pesagem_log_balanca = :p_id_carcaca_pesagem_log_balanca;"),
    QStringLiteral("  if sql%notfound then"),
    QStringLiteral("    insert into korvo_pec.carcaca_pesagem_log_balanca"),
    QStringLiteral("      (id_carcaca_pesagem_log_balanca, id_carcaca_pesagem, string_balanca, banda)"),
    QStringLiteral("    values"),
    QStringLiteral("      (:p_id_carcaca_pesagem_log_balanca, :p_id_carcaca_pesagem, :p_log, :p_banda);"),
    QStringLiteral("  end if;"),
    QStringLiteral("end;"),
};

// The newest side weighed by this station, as the first row. The inner join with
// carcaca_pesagem_estacao leaves out what other stations weighed and any side without a station
// note. possui_duas_bandas is 2 when both sides have a date, which tells whether the carcass row
// still serves another side. Sides of the same second are ordered by carcass id, then B before A.
const QStringList Q_UltimoPeso = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select u.* from ("),
    QStringLiteral("select 'A' banda, r.data_pesagem_banda_a data_pesagem, cp.peso1 peso,"),
    QStringLiteral("       cp.id_carcaca_pesagem, cp.peso1 + cp.peso2 peso_total, cp.id_especie_gado,"),
    QStringLiteral("       r.id_registro_abate, r.sequencia_abate, r.id_lote_abate,"),
    QStringLiteral("       case when r.data_pesagem_banda_a is not null and r.data_pesagem_banda_b is not null"),
    QStringLiteral("            then 2 else 1 end possui_duas_bandas"),
    QStringLiteral("  from korvo_pec.carcaca_pesagem cp"),
    QStringLiteral("  join korvo_pec.registro_abate r on r.id_carcaca_pesagem = cp.id_carcaca_pesagem"),
    QStringLiteral("  join korvo_pec.lote_abate l on l.id_lote_abate = r.id_lote_abate"),
    QStringLiteral("  join korvo_pec.ordem_compra_gado oc on l.id_ordem_compra_gado = oc.id_ordem_compra_gado"),
    QStringLiteral("  join korvo_pec.carcaca_pesagem_estacao pe on pe.id_registro_abate = r.id_registro_abate"),
    QStringLiteral("                                           and pe.banda = 1 and pe.estacao = :estacao"),
    QStringLiteral(" where oc.codigo_empresa = :codigo_empresa"),
    QStringLiteral("   and r.data_abate = :data_abate"),
    QStringLiteral("   and r.data_pesagem_banda_a is not null"),
    QStringLiteral("   and nvl(r.classificado_dif,0) = 0"),
    QStringLiteral(" union all"),
    QStringLiteral("select 'B' banda, r.data_pesagem_banda_b data_pesagem, cp.peso2 peso,"),
    QStringLiteral("       cp.id_carcaca_pesagem, cp.peso1 + cp.peso2 peso_total, cp.id_especie_gado,"),
    QStringLiteral("       r.id_registro_abate, r.sequencia_abate, r.id_lote_abate,"),
    QStringLiteral("       case when r.data_pesagem_banda_a is not null and r.data_pesagem_banda_b is not null"),
    QStringLiteral("            then 2 else 1 end possui_duas_bandas"),
    QStringLiteral("  from korvo_pec.carcaca_pesagem cp"),
    QStringLiteral("  join korvo_pec.registro_abate r on r.id_carcaca_pesagem = cp.id_carcaca_pesagem"),
    QStringLiteral("  join korvo_pec.lote_abate l on l.id_lote_abate = r.id_lote_abate"),
    QStringLiteral("  join korvo_pec.ordem_compra_gado oc on l.id_ordem_compra_gado = oc.id_ordem_compra_gado"),
    QStringLiteral("  join korvo_pec.carcaca_pesagem_estacao pe on pe.id_registro_abate = r.id_registro_abate"),
    QStringLiteral("                                           and pe.banda = 2 and pe.estacao = :estacao"),
    QStringLiteral(" where oc.codigo_empresa = :codigo_empresa"),
    QStringLiteral("   and r.data_abate = :data_abate"),
    QStringLiteral("   and r.data_pesagem_banda_b is not null"),
    QStringLiteral("   and nvl(r.classificado_dif_banda_b,0) = 0"),
    QStringLiteral(") u"),
    QStringLiteral(" order by u.data_pesagem desc, u.id_carcaca_pesagem desc, u.banda desc"),
};

// Gives the keys that ExcluiContaCorrente takes one at a time; a carcass can have several entries
// or none.
const QStringList BuscaContaCorrente = {
    QStringLiteral("select sequencial_conta_corrente "),
    QStringLiteral("  from korvo_ven.conta_corrente_produto "),
    QStringLiteral(" where id_carcaca_pesagem = :id_carcaca_pesagem"),
};

// Deletes an entry only when no carcass points to it through either of its two columns. It
// therefore has to run after the reversal has cleared the reference or deleted the carcass; before
// that it removes nothing and raises no error.
const QStringList ExcluiContaCorrente = {
    QStringLiteral("delete from korvo_ven.conta_corrente_produto"),
    QStringLiteral(" where sequencial_conta_corrente = :sequencial_conta_corrente"),
    QStringLiteral("   and not exists (select 1 from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("                    where c.sequencial_conta_corrente1 = :sequencial_conta_corrente)"),
    QStringLiteral("   and not exists (select 1 from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("                    where c.sequencial_conta_corrente2 = :sequencial_conta_corrente)"),
};

// `ladoA` names the side being reversed, and the query returns the weight of the opposite one, 0
// when it has none. That is all that remains of the animal's total after the reversal.
QStringList OutraBanda(bool ladoA)
{
    return {ladoA ? QStringLiteral("select nvl(peso2, 0) outra from korvo_pec.carcaca_pesagem")
                  : QStringLiteral("select nvl(peso1, 0) outra from korvo_pec.carcaca_pesagem"),
            QStringLiteral(" where id_carcaca_pesagem = :id_carcaca_pesagem")};
}

// For a carcass with a single weighed side: the row has nothing else to keep and is deleted.
// Clearing the date puts the side back in the queue, since queueSelect asks for a null date.
QStringList EstornoBandaUnica(bool ladoA)
{
    return {QStringLiteral("begin"),
            ladoA ? QStringLiteral("  update korvo_pec.registro_abate set DATA_PESAGEM_BANDA_A = null")
                  : QStringLiteral("  update korvo_pec.registro_abate set DATA_PESAGEM_BANDA_B = null"),
            QStringLiteral("   where ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM;"),
            QStringLiteral("  delete from korvo_pec.carcaca_pesagem where ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM;"),
            QStringLiteral("end;")};
}

// For a carcass whose other side stays weighed: the row and its link are kept and only this side
// is emptied. The weight becomes 0 rather than null, because peso1 + peso2 would be null with
// either part missing. The total has changed, so the weight class is bound anew.
QStringList EstornoBandaDupla(bool ladoA)
{
    return {QStringLiteral("begin"),
            QStringLiteral("  update korvo_pec.carcaca_pesagem"),
            ladoA ? QStringLiteral("     set PESO1 = 0, SEQUENCIAL_CONTA_CORRENTE1 = null,")
                  : QStringLiteral("     set PESO2 = 0, SEQUENCIAL_CONTA_CORRENTE2 = null,"),
            QStringLiteral("         ID_CLASSIFICACAO_PESAGEM = :ID_CLASSIFICACAO_PESAGEM"),
            QStringLiteral("   where ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM;"),
            ladoA ? QStringLiteral("  update korvo_pec.registro_abate set DATA_PESAGEM_BANDA_A = null")
                  : QStringLiteral("  update korvo_pec.registro_abate set DATA_PESAGEM_BANDA_B = null"),
            QStringLiteral("   where ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM;"),
            QStringLiteral("end;")};
}

const QStringList Q_GridPrincipal = gridPrincipal(false);
// The same rows for one carcass, at most two per linked animal, so a single weighing can be shown
// without reading the day again.
const QStringList Q_GridPrincipalCarcaca = gridPrincipal(true);

// Each side counts half an animal, as "Pesadas" or, when its typing has graxaria = 1, as
// "Graxaria". A side without weight still counts if its typing has pesagem_carcaca_dif = 1. With
// 40 heads in the pens, 12.5 weighed and 0.5 in "Graxaria", 27 remain. Two sides of 120 and 118 kg
// make one animal of 238 kg, or 15.9 after dividing by 15. A lot without any such side returns no
// row.
const QStringList Q_TotalLote = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select x.*,"),
    QStringLiteral("       (select sum(lc.quantidade) from korvo_pec.lote_abate_curral lc"),
    QStringLiteral("         where lc.id_lote_abate = :id_lote_abate) quantidade_lote,"),
    QStringLiteral("       (select sum(lc.quantidade) from korvo_pec.lote_abate_curral lc"),
    QStringLiteral("         where lc.id_lote_abate = :id_lote_abate) - x.\"Pesadas\" - x.\"Graxaria\" \"Restantes\""),
    QStringLiteral("  from (select t.id_ordem_compra_gado, t.numero_lote, t.id_linha_producao, t.pecuarista,"),
    QStringLiteral("               sum(t.quantidade) \"Pesadas\","),
    QStringLiteral("               case when sum(t.quantidade) = 0 then 0"),
    QStringLiteral("                    else round(sum(t.peso) / sum(t.quantidade) / 15, 1) end \"Média @\","),
    QStringLiteral("               case when sum(t.quantidade) = 0 then 0"),
    QStringLiteral("                    else round(sum(t.peso) / sum(t.quantidade), 1) end \"Média Kg\","),
    QStringLiteral("               sum(t.peso) \"Total Peso\","),
    QStringLiteral("               sum(t.graxaria) \"Graxaria\""),
    QStringLiteral("          from (select o.id_ordem_compra_gado, l.numero_lote, o.id_linha_producao, e.nome pecuarista,"),
    QStringLiteral("                       case when NVL( T.GRAXARIA ,0 ) = 1 then 0 else 0.5 end quantidade,"),
    QStringLiteral("                       case when NVL( T.GRAXARIA ,0 ) = 1 then 0.5 else 0 end graxaria,"),
    QStringLiteral("                       c.peso1 peso"),
    QStringLiteral("                  from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("                  join korvo_pec.lote_abate l on l.id_lote_abate = c.id_lote_abate"),
    QStringLiteral("                  join korvo_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado"),
    QStringLiteral("                  left join korvo_ven.entidade e on e.id_entidade = o.id_entidade_proprietario"),
    QStringLiteral("                  left join korvo_pec.tipificacao_gado t on t.id_tipificacao_gado = c.id_tipificacao_gado"),
    QStringLiteral("                 where c.id_lote_abate = :id_lote_abate"),
    QStringLiteral("                   and (c.peso1 > 0 or t.pesagem_carcaca_dif = 1)"),
    QStringLiteral("                union all"),
    QStringLiteral("                select o.id_ordem_compra_gado, l.numero_lote, o.id_linha_producao, e.nome pecuarista,"),
    QStringLiteral("                       case when NVL( T.GRAXARIA ,0 ) = 1 then 0 else 0.5 end quantidade,"),
    QStringLiteral("                       case when NVL( T.GRAXARIA ,0 ) = 1 then 0.5 else 0 end graxaria,"),
    QStringLiteral("                       c.peso2 peso"),
    QStringLiteral("                  from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("                  join korvo_pec.lote_abate l on l.id_lote_abate = c.id_lote_abate"),
    QStringLiteral("                  join korvo_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado"),
    QStringLiteral("                  left join korvo_ven.entidade e on e.id_entidade = o.id_entidade_proprietario"),
    QStringLiteral("                  left join korvo_pec.tipificacao_gado t on t.id_tipificacao_gado = c.id_tipificacao_gado_b"),
    QStringLiteral("                 where c.id_lote_abate = :id_lote_abate"),
    QStringLiteral("                   and (c.peso2 > 0 or t.pesagem_carcaca_dif = 1)) t"),
    QStringLiteral("         group by t.id_ordem_compra_gado, t.numero_lote, t.id_linha_producao, t.pecuarista) x"),
};

namespace {

// The heads of the day's lots on a production line, from their pens.
const QStringList kCabecasDia = {
    QStringLiteral("(select sum(lc.quantidade)"),
    QStringLiteral("                  from korvo_pec.lote_abate_curral lc"),
    QStringLiteral("                  join korvo_pec.lote_abate l2 on l2.id_lote_abate = lc.id_lote_abate"),
    QStringLiteral("                  join korvo_pec.ordem_compra_gado o2 on o2.id_ordem_compra_gado = l2.id_ordem_compra_gado"),
    QStringLiteral("                 where l2.data = :data_abate"),
    QStringLiteral("                   and o2.id_linha_producao = :id_linha_producao)"),
};

// Per lot and kind of carcass: the day's sides counted as animals and those gone to rendering.
// Narrowed to one lot (:id_lote_abate), it gives that lot's rows of the whole day's read.
QStringList totalDiaGrupos(bool umLote)
{
    // The inner select counts carcasses of one kind as n, and the outer one turns n into animals.
    // For 30 carcasses with two ordinary sides, (30 + 30) * 0.5 is 30; for 4 with side A only, 2;
    // for 5 of a single-piece species, 2 * 5 * 0.5 is 5. The weight class is part of the kind
    // because the species is looked up through it. kMeiosBandaA needs the aliases c, tg and esp. A
    // lot without carcasses has a null n, which nvl turns into 0.
    QStringList s;
    s << QStringLiteral("                select l.id_lote_abate,")
      << QStringLiteral("                       (nvl(sum(case when ") + kMeiosBandaA + QStringLiteral(" = 1 then c.n end),0)")
      << QStringLiteral("                        + 2 * nvl(sum(case when ") + kMeiosBandaA + QStringLiteral(" = 2 then c.n end),0)")
      << QStringLiteral("                        + nvl(sum(case when c.sem_peso2 = 1")
      << QStringLiteral("                                       then case when tg2.pesagem_carcaca_dif = 1 then c.n end")
      << QStringLiteral("                                       when tg2.graxaria = 1 then null")
      << QStringLiteral("                                       else c.n end),0)) * 0.5 pesadas,")
      << QStringLiteral("                       case when tg.graxaria = 1 then 0.5 else 0 end")
      << QStringLiteral("                         + case when tg2.graxaria = 1 then 0.5 else 0 end graxaria")
      << QStringLiteral("                  from korvo_pec.lote_abate l")
      << QStringLiteral("                  join korvo_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado")
      << QStringLiteral("                  left join (select c.id_lote_abate, c.id_classificacao_pesagem, c.id_tipificacao_gado,")
      << QStringLiteral("                                    c.id_tipificacao_gado_b,")
      << QStringLiteral("                                    case when nvl(c.peso1,0) = 0 then 1 else 0 end sem_peso1,")
      << QStringLiteral("                                    case when nvl(c.peso2,0) = 0 then 1 else 0 end sem_peso2,")
      << QStringLiteral("                                    count(*) n")
      << QStringLiteral("                               from korvo_pec.carcaca_pesagem c")
      << QStringLiteral("                               join korvo_pec.lote_abate l3 on l3.id_lote_abate = c.id_lote_abate")
      << QStringLiteral("                               join korvo_pec.ordem_compra_gado o3")
      << QStringLiteral("                                 on o3.id_ordem_compra_gado = l3.id_ordem_compra_gado")
      << QStringLiteral("                              where l3.data = :data_abate")
      << QStringLiteral("                                and o3.id_linha_producao = :id_linha_producao");
    // Narrowing here as well spares the count over the other lots' carcasses.
    if (umLote)
        s << QStringLiteral("                                and c.id_lote_abate = :id_lote_abate");
    // The two case expressions must stay the same as those in the select list, or the database
    // refuses the statement.
    s << QStringLiteral("                              group by c.id_lote_abate, c.id_classificacao_pesagem, c.id_tipificacao_gado,")
      << QStringLiteral("                                       c.id_tipificacao_gado_b,")
      << QStringLiteral("                                       case when nvl(c.peso1,0) = 0 then 1 else 0 end,")
      << QStringLiteral("                                       case when nvl(c.peso2,0) = 0 then 1 else 0 end) c")
      << QStringLiteral("                         on c.id_lote_abate = l.id_lote_abate")
      << QStringLiteral("                  left join korvo_pec.classificacao_pesagem cl")
      << QStringLiteral("                         on cl.id_classificacao_pesagem = c.id_classificacao_pesagem")
      << QStringLiteral("                  left join korvo_pec.especie_gado esp on esp.id_especie_gado = cl.id_especie_gado")
      << QStringLiteral("                  left join korvo_pec.tipificacao_gado tg on tg.id_tipificacao_gado = c.id_tipificacao_gado")
      << QStringLiteral("                  left join korvo_pec.tipificacao_gado tg2 on tg2.id_tipificacao_gado = c.id_tipificacao_gado_b")
      << QStringLiteral("                 where l.data = :data_abate")
      << QStringLiteral("                   and o.id_linha_producao = :id_linha_producao");
    // Without this second condition the outer join would still return the day's other lots, with
    // nothing weighed.
    if (umLote)
        s << QStringLiteral("                   and l.id_lote_abate = :id_lote_abate");
    // A lot can come back as several rows, so both users of this piece sum them again.
    s << QStringLiteral("                 group by l.id_lote_abate, l.qtde_graxa_boi, l.qtde_graxa_vaca, tg.graxaria, tg2.graxaria");
    return s;
}

} // namespace

// There is no outer group by, so one row comes back even on a day without lots. With 250 heads,
// 117.5 weighed and 1 in graxaria, 131.5 remain. When the pens hold no figures, `cabecas` is null
// and so is `restantes`, while the other two are 0.
const QStringList Q_TotalDia = joinLists({
    {QStringLiteral("/*PRG# 7184*/"),
     QStringLiteral("select k.cabecas, k.pesadas, k.graxaria, k.cabecas - k.pesadas - k.graxaria restantes"),
     QStringLiteral("  from (select")},
    kCabecasDia,
    {QStringLiteral("               cabecas,"),
     QStringLiteral("               nvl(sum(g.pesadas),0) pesadas, nvl(sum(g.graxaria),0) graxaria"),
    // Each side is worth 0, a half or (a single-piece species) a whole animal: counting the
    // halves and the wholes gives the same exact sum without adding decimals row by row. The
    // day's carcasses are first counted per kind (lot, weight class, typings, sides without a
    // weight), so the descriptions are looked up once per kind instead of once per carcass:
    // the panel is refreshed with every side, and its cost followed the day's length.
     QStringLiteral("          from (")},
    totalDiaGrupos(false),
    {QStringLiteral("               ) g"), QStringLiteral("       ) k")},
});

// The same figures split by lot: added up over the lots they equal those of Q_TotalDia. After a
// weighing, reading one lot again is enough to bring the sum up to date. The heads are not
// included; Q_CabecasDia has them.
QStringList Q_TotalDiaLotes(bool umLote)
{
    return joinLists({
        {QStringLiteral("/*PRG# 7184*/"),
         QStringLiteral("select g.id_lote_abate, nvl(sum(g.pesadas),0) pesadas, nvl(sum(g.graxaria),0) graxaria"),
         QStringLiteral("  from (")},
        totalDiaGrupos(umLote),
        {QStringLiteral("       ) g"), QStringLiteral(" group by g.id_lote_abate")},
    });
}

// Reads pens, lots and orders but no carcass, so recording a side does not change its result.
const QStringList Q_CabecasDia = joinLists({
    {QStringLiteral("/*PRG# 7184*/"), QStringLiteral("select")},
    kCabecasDia,
    {QStringLiteral("       cabecas"), QStringLiteral("  from dual")},
});

// Each weighed side is half a head under its own typing, so an animal with two different typings
// adds a half to each. Sides of 120, 118 and 125 kg make 363 kg on 1.5 heads, an average of 242. A
// group exists only through its sides, so the divisor is at least 0.5.
const QStringList Q_Tipificacao = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select t.\"Tipificação\", sum(t.cabecas) \"Cabeças\", sum(t.peso) \"Total\","),
    QStringLiteral("       round(sum(t.peso) / sum(t.cabecas), 2) \"Média\""),
    QStringLiteral("  from (select tg.descricao \"Tipificação\", 0.5 cabecas, c.peso1 peso"),
    QStringLiteral("          from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("          join korvo_pec.registro_abate r on r.id_carcaca_pesagem = c.id_carcaca_pesagem"),
    QStringLiteral("          left join korvo_pec.tipificacao_gado tg on tg.id_tipificacao_gado = c.id_tipificacao_gado"),
    QStringLiteral("         where c.id_lote_abate = :id_lote_abate"),
    QStringLiteral("           and R.DATA_PESAGEM_BANDA_A IS NOT NULL"),
    QStringLiteral("        union all"),
    QStringLiteral("        select tg.descricao, 0.5, c.peso2"),
    QStringLiteral("          from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("          join korvo_pec.registro_abate r on r.id_carcaca_pesagem = c.id_carcaca_pesagem"),
    QStringLiteral("          left join korvo_pec.tipificacao_gado tg on tg.id_tipificacao_gado = C.ID_TIPIFICACAO_GADO_B"),
    QStringLiteral("         where c.id_lote_abate = :id_lote_abate"),
    QStringLiteral("           and R.DATA_PESAGEM_BANDA_B IS NOT NULL) t"),
    QStringLiteral(" group by t.\"Tipificação\""),
    QStringLiteral(" order by t.\"Tipificação\""),
};

// Here the animal is taken as a whole, since both sides share one weight class. kCabecasAnimal
// reads the dates through the alias r, which registro_abate must have in the query. A carcass
// whose animal has no date adds 0 heads, hence the test before the division.
const QStringList Q_Classificacao = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select t.\"Classificação\", sum(t.cabecas) \"Cabeças\", sum(t.total) \"Total\","),
    QStringLiteral("       case when sum(t.cabecas) = 0 then 0"),
    QStringLiteral("            else round(sum(t.total) / sum(t.cabecas), 2) end \"Média\""),
    QStringLiteral("  from (select cl.descricao \"Classificação\", c.peso1 + c.peso2 total,"),
    QStringLiteral("               ") + kCabecasAnimal + QStringLiteral(" cabecas"),
    QStringLiteral("          from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("          join korvo_pec.registro_abate r on r.id_carcaca_pesagem = c.id_carcaca_pesagem"),
    QStringLiteral("          left join korvo_pec.classificacao_pesagem cl"),
    QStringLiteral("                 on cl.id_classificacao_pesagem = c.id_classificacao_pesagem"),
    QStringLiteral("         where c.id_lote_abate = :id_lote_abate) t"),
    QStringLiteral(" group by t.\"Classificação\""),
    QStringLiteral(" order by t.\"Classificação\""),
};

// Divides by carcass rows, so a carcass with one side weighed counts in full: 240 kg and a lone
// side of 120 kg average 180. `ordem` keeps the general line below the species, whatever their
// names.
const QStringList Q_Media = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select x.media, x.kg, x.arroba from ("),
    QStringLiteral("select 1 ordem, esp.descricao media,"),
    QStringLiteral("       case when sum(c.peso1 + c.peso2) = 0 then 0"),
    QStringLiteral("            else round(sum(c.peso1 + c.peso2) / count(*), 2) end kg,"),
    QStringLiteral("       case when sum(c.peso1 + c.peso2) = 0 then 0"),
    QStringLiteral("            else round(sum(c.peso1 + c.peso2) / count(*) / 15, 2) end arroba"),
    QStringLiteral("  from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("  join korvo_pec.especie_gado esp on esp.id_especie_gado = c.id_especie_gado"),
    QStringLiteral(" where c.id_lote_abate = :id_lote_abate"),
    QStringLiteral(" group by esp.descricao"),
    QStringLiteral("union all"),
    QStringLiteral("select 2, 'Média Geral',"),
    QStringLiteral("       case when sum(c.peso1 + c.peso2) = 0 then 0"),
    QStringLiteral("            else round(sum(c.peso1 + c.peso2) / count(*), 2) end,"),
    QStringLiteral("       case when sum(c.peso1 + c.peso2) = 0 then 0"),
    QStringLiteral("            else round(sum(c.peso1 + c.peso2) / count(*) / 15, 2) end"),
    QStringLiteral("  from korvo_pec.carcaca_pesagem c"),
    QStringLiteral(" where c.id_lote_abate = :id_lote_abate"),
    QStringLiteral(") x order by x.ordem, x.media"),
};

const QStringList Q_MediaSexo = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select x.descricao, x.cabecas, x.kg, x.media_kg, x.media_arroba from ("),
    QStringLiteral("select 1 ordem, t.descricao, t.sexo, sum(t.cabecas) cabecas, sum(t.peso) kg,"),
    QStringLiteral("       case when sum(t.cabecas) = 0 then 0 else round(sum(t.peso) / sum(t.cabecas), 2) end media_kg,"),
    QStringLiteral("       case when sum(t.cabecas) = 0 then 0"),
    QStringLiteral("            else round(sum(t.peso) / sum(t.cabecas) / 15, 2) end media_arroba"),
    QStringLiteral("  from (select esp.descricao, esp.sexo, c.peso1 + c.peso2 peso,"),
    QStringLiteral("               ") + kCabecasAnimal + QStringLiteral(" cabecas"),
    QStringLiteral("          from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("          join korvo_pec.registro_abate r on r.id_carcaca_pesagem = c.id_carcaca_pesagem"),
    QStringLiteral("          join korvo_pec.especie_gado esp on esp.id_especie_gado = c.id_especie_gado"),
    QStringLiteral("         where c.id_lote_abate = :id_lote_abate) t"),
    QStringLiteral(" group by t.descricao, t.sexo"),
    QStringLiteral("union all"),
    QStringLiteral("select 2, 'Média Geral', null, sum(t.cabecas), sum(t.peso),"),
    QStringLiteral("       case when sum(t.cabecas) = 0 then 0 else round(sum(t.peso) / sum(t.cabecas), 2) end,"),
    QStringLiteral("       case when sum(t.cabecas) = 0 then 0 else round(sum(t.peso) / sum(t.cabecas) / 15, 2) end"),
    QStringLiteral("  from (select c.peso1 + c.peso2 peso,"),
    QStringLiteral("               ") + kCabecasAnimal + QStringLiteral(" cabecas"),
    QStringLiteral("          from korvo_pec.carcaca_pesagem c"),
    QStringLiteral("          join korvo_pec.registro_abate r on r.id_carcaca_pesagem = c.id_carcaca_pesagem"),
    QStringLiteral("         where c.id_lote_abate = :id_lote_abate) t"),
    QStringLiteral(") x order by x.ordem, x.descricao, x.sexo"),
};

// Starts from the animals rather than the carcasses, so a nomenclature whose animals are all still
// unweighed is listed with 0. Animals without one are gathered under 'Sem Linha'. The cross join
// puts the lot's total beside each row, so it has to be in the group by too; it is 0 before the
// first weighing, and the division is then skipped.
const QStringList Q_Nomenclatura = {
    QStringLiteral("/*PRG# 7184*/"),
    QStringLiteral("select x.nomenclatura, x.quantidade, x.percentual from ("),
    QStringLiteral("select 1 ordem, t.nomenclatura, sum(t.cabecas) quantidade,"),
    QStringLiteral("       case when tot.total = 0 then 0 else round(sum(t.cabecas) / tot.total, 2) end percentual"),
    QStringLiteral("  from (select NVL(N.NOMENCLATURA, 'Sem Linha') nomenclatura,"),
    QStringLiteral("               ") + kCabecasAnimal + QStringLiteral(" cabecas"),
    QStringLiteral("          from korvo_pec.registro_abate r"),
    QStringLiteral("          left join korvo_pec.nomenclatura_abate n on n.id_nomenclatura_abate = r.id_nomenclatura_abate"),
    QStringLiteral("         where r.id_lote_abate = :id_lote_abate) t"),
    QStringLiteral("  cross join (select nvl(sum(") + kCabecasAnimal + QStringLiteral("), 0) total"),
    QStringLiteral("                from korvo_pec.registro_abate r"),
    QStringLiteral("               where r.id_lote_abate = :id_lote_abate) tot"),
    QStringLiteral(" group by t.nomenclatura, tot.total"),
    QStringLiteral("union all"),
    QStringLiteral("select 2, 'Total Lote', nvl(sum(") + kCabecasAnimal + QStringLiteral("), 0), 100"),
    QStringLiteral("  from korvo_pec.registro_abate r"),
    QStringLiteral(" where r.id_lote_abate = :id_lote_abate"),
    QStringLiteral(") x order by x.ordem, x.nomenclatura"),
};

} // namespace weighing::sql
