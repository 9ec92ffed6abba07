/*
 * Turns plain structs into rows of the host database, with one add function per kind of record, so
 * a caller can build a consistent set of data step by step. An add function settles the key,
 * replaces unset values with defaults or NULL, and passes column and value pairs to insertRow,
 * which builds the SQL and runs it on the given connection. Keys come from the caller, from the
 * highest key in the table, or, for carcass weighings and outbox entries, from a host sequence.
 * Referenced ids are written as given, so parent rows should be added first; addAnimal even reads
 * its lot back. No function here opens or commits a transaction, so that stays with the caller.
 */
#include "hostdb/Rows.h"

#include "db/Clock.h"
#include "db/Connection.h"
#include "db/Types.h"

namespace hostdb {
namespace {

using Cols = QVector<QPair<QString, QVariant>>;

// The last value a host sequence gave (0 before its first).
qint64 sequenceValue(db::Connection &c, const QString &name)
{
    // SQLite has no sequences, so their last values sit in the KORVO_SEQUENCES table under
    // upper-case names, hence the toUpper. A name without a row gives an empty result, which the
    // chained value(0) calls turn into 0.
    if (c.driver() == db::Driver::Sqlite)
        return c.executeRaw(QStringLiteral("SELECT LAST_VALUE FROM KORVO_SEQUENCES WHERE NAME = ?1"), {name.toUpper()})
            .rows.value(0)
            .value(0)
            .toLongLong();
    // PostgreSQL lets a sequence be read like a one-row table. The name is spliced into the SQL
    // because an object name cannot be a bind parameter.
    const auto r = c.executeRaw(QStringLiteral("SELECT last_value, is_called FROM %1").arg(name), {});
    const qint64 last = r.rows.value(0).value(0).toLongLong();
    // While is_called is false, last_value is the number the sequence will hand out next, not one
    // it has already given. A fresh sequence reads 1 and false, so the result is 0; after its
    // first nextval it reads 1 and true, so the result is 1.
    return r.rows.value(0).value(1).toLongLong() != 0 ? last : last - 1;
}

// Gives a day in the same text form as a full timestamp, with the time set to midnight. An invalid
// date becomes today by db::now(), so this never yields NULL; use optionalDate where a missing
// date has to stay missing.
QVariant dateValue(const QDate &d)
{
    const QDate day = d.isValid() ? d : db::now().date();
    return QDateTime(day, QTime(0, 0)).toString(QString::fromLatin1(db::kDateTimeFormat));
}

// An invalid time becomes the current moment by db::now(), so the column is filled even when the
// caller set nothing.
QVariant dateTimeValue(const QDateTime &t)
{
    return (t.isValid() ? t : db::now()).toString(QString::fromLatin1(db::kDateTimeFormat));
}

// Dates given as QDate/QDateTime in a QVariant field are stored in the engine's text form.
QVariant optionalDate(const QVariant &v)
{
    // An unset variant matches neither type and is returned as it is, so the column becomes NULL.
    // A variant that does hold a QDate or QDateTime, but an invalid one, gets the today or now
    // default of the helper it is passed to. Text passes through unchanged and must already be in
    // the engine's form.
    if (v.typeId() == QMetaType::QDate)
        return dateValue(v.toDate());
    if (v.typeId() == QMetaType::QDateTime)
        return dateTimeValue(v.toDateTime());
    return v;
}

// Null and empty strings both become an SQL NULL, so queries can test these columns with IS NULL.
// Columns written without this helper receive the string as the caller gave it.
QVariant textOrNull(const QString &s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// An id of 0 means "choose one for me". Any other id is used without checking whether it is
// already taken, so a duplicate shows up only when the insert runs.
Id idOrNext(db::Connection &c, Id id, const QString &table, const QString &key)
{
    return id != 0 ? id : nextId(c, table, key);
}

} // namespace

// On SQLite the whole dotted name is quoted and becomes a single table name with a dot in it:
// "KORVO_PEC.LOTE_ABATE". On the other driver the unquoted text means table LOTE_ABATE in schema
// KORVO_PEC. SQL written by hand must go through this function to work on both, and the name
// passed in must not be quoted yet.
QString tableName(const db::Connection &c, const QString &table)
{
    return c.driver() == db::Driver::Sqlite ? u'"' + table + u'"' : table;
}

// These are the resources addTraceabilityIntegration registers when the caller lists none. They
// are inserted in this order, so the order also decides which gets the lower key.
QStringList traceabilityResourceNames()
{
    return {QStringLiteral("AtualizaPeso"),        QStringLiteral("AtualizaPesoResgate"),
            QStringLiteral("CancelaPeso"),         QStringLiteral("CancelaPesoMorto"),
            QStringLiteral("ConsultaSequencial"),  QStringLiteral("EnviaClassificacaoAbate"),
            QStringLiteral("EnviaCorrelacionamentoAbate"), QStringLiteral("EscalaAbate"),
            QStringLiteral("SolicitaCodigoBarras")};
}

// Column names are spliced into the statement and values are bound, so names must be plain SQL
// identifiers while values can hold any text. At least one column is needed, since an empty list
// would produce an INSERT without columns.
void insertRow(db::Connection &c, const QString &table, const Cols &columns)
{
    QStringList names, marks;
    QVector<QVariant> binds;
    // The placeholder number is taken after the value is appended, so it starts at 1 and matches
    // the bind position. Columns ID and NOME give "ID, NOME" and "?1, ?2", with two binds in the
    // same order.
    for (const auto &[name, value] : columns) {
        names << name;
        binds << value;
        marks << u'?' + QString::number(binds.size());
    }
    // The three-argument form of arg fills the markers in one pass, so a percent sign inside a
    // name would not be taken for another marker.
    c.executeRaw(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                     .arg(tableName(c, table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                 binds);
}

// Returns one more than the highest key: keys 1, 2 and 7 give 8, and an empty table gives 1
// through COALESCE. Nothing is reserved, so a second call before the insert returns the same
// number. Call it right before inserting, and once per row. The name and key column go into the
// SQL as text.
Id nextId(db::Connection &c, const QString &table, const QString &keyColumn)
{
    const auto r = c.executeRaw(
        QStringLiteral("SELECT COALESCE(MAX(%1), 0) + 1 FROM %2").arg(keyColumn, tableName(c, table)), {});
    return r.rows.value(0).value(0).toLongLong();
}

// The company code is the key and has to come from the caller; unlike most of the other add
// functions, 0 is stored as 0 and not replaced by a new number.
Id addCompany(db::Connection &c, const Company &v)
{
    insertRow(c, QStringLiteral("KORVO_FIS.EMPRESA"),
              {{QStringLiteral("CODIGO_EMPRESA"), v.codigoEmpresa},
               {QStringLiteral("RAZAO_SOCIAL"), v.razaoSocial},
               {QStringLiteral("NOME_FANTASIA"), v.nomeFantasia},
               {QStringLiteral("CGC"), textOrNull(v.cgc)}});
    return v.codigoEmpresa;
}

// Writes the settings row that belongs to a company code and generates no key. Values are copied
// as given, except that an empty label printer port becomes NULL. A second call for the same
// company attempts another insert; it does not update the first row.
void addCompanyParameters(db::Connection &c, const CompanyParameters &v)
{
    insertRow(c, QStringLiteral("KORVO_PEC.PARAMETROS"),
              {{QStringLiteral("CODIGO_EMPRESA"), v.codigoEmpresa},
               {QStringLiteral("MODO_CLASSIFICACAO_FINAL"), v.modoClassificacaoFinal},
               {QStringLiteral("TARA_PESAGEM_CARCACA"), v.taraPesagemCarcaca},
               {QStringLiteral("PERC_DESCONTO_ACERTO_PRECO"), v.percDescontoAcertoPreco},
               {QStringLiteral("UTILIZA_DESCONTO_DEFAULT_PRECO"), v.utilizaDescontoDefaultPreco},
               {QStringLiteral("ETQ_ABATE_SEM_RASTREABILIDADE"), v.etqAbateSemRastreabilidade},
               {QStringLiteral("LOCAL_IMP_ETQ_RASTREABILIDADE"), v.localImpEtqRastreabilidade},
               {QStringLiteral("UTILIZA_ETIQUETAS_SIMULTANEAS"), v.utilizaEtiquetasSimultaneas},
               {QStringLiteral("PORTA_IMPRESSAO_ETQ_ABATE"), textOrNull(v.portaImpressaoEtqAbate)},
               {QStringLiteral("ID_LAYOUT_ETQ_ABATE"), v.idLayoutEtqAbate},
               {QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO"), v.layoutEtiquetaClassificacao},
               {QStringLiteral("IMPRIMIR_P1_TRASEIRO"), v.imprimirP1Traseiro},
               {QStringLiteral("IMPRIMIR_P1_PONTA_AGULHA"), v.imprimirP1PontaAgulha},
               {QStringLiteral("IMPRIMIR_P1_DIANTEIRO"), v.imprimirP1Dianteiro},
               {QStringLiteral("IMPRIMIR_P2_TRASEIRO"), v.imprimirP2Traseiro},
               {QStringLiteral("IMPRIMIR_P2_PONTA_AGULHA"), v.imprimirP2PontaAgulha},
               {QStringLiteral("IMPRIMIR_P2_DIANTEIRO"), v.imprimirP2Dianteiro},
               {QStringLiteral("EXIBIR_RESUMO_ABATE_DESTINO"), v.exibirResumoAbateDestino},
               {QStringLiteral("EXIBIR_RESUMO_ABATE_PESO"), v.exibirResumoAbatePeso},
               {QStringLiteral("EXIBIR_RESUMO_ABATE_ESPECIE"), v.exibirResumoAbateEspecie},
               {QStringLiteral("EXIBIR_RESUMO_ABATE_SEXO"), v.exibirResumoAbateSexo},
               {QStringLiteral("EXIBIR_RESUMO_ABATE_CLASSIF"), v.exibirResumoAbateClassif},
               {QStringLiteral("UTILIZA_DESCLASSIFICACAO_BANDA"), v.utilizaDesclassificacaoBanda}});
}

// Returns the key used, which matters when it was generated: addLot calls this with just a name
// and stores the result as the order's owner.
Id addEntity(db::Connection &c, const Entity &v)
{
    const QString t = QStringLiteral("KORVO_VEN.ENTIDADE");
    const Id id = idOrNext(c, v.idEntidade, t, QStringLiteral("ID_ENTIDADE"));
    insertRow(c, t, {{QStringLiteral("ID_ENTIDADE"), id}, {QStringLiteral("NOME"), v.nome}});
    return id;
}

Id addProductionLine(db::Connection &c, const ProductionLine &v)
{
    const QString t = QStringLiteral("KORVO_PCP.LINHA_PRODUCAO");
    const Id id = idOrNext(c, v.idLinhaProducao, t, QStringLiteral("ID_LINHA_PRODUCAO"));
    insertRow(c, t,
              {{QStringLiteral("ID_LINHA_PRODUCAO"), id},
               {QStringLiteral("CODIGO_EMPRESA"), v.codigoEmpresa},
               {QStringLiteral("DESCRICAO"), v.descricao}});
    return id;
}

// Sex and weighing mode become NULL when empty, while the minimum weight and species group are
// written exactly as given, including 0.
Id addSpecies(db::Connection &c, const Species &v)
{
    const QString t = QStringLiteral("KORVO_PEC.ESPECIE_GADO");
    const Id id = idOrNext(c, v.idEspecieGado, t, QStringLiteral("ID_ESPECIE_GADO"));
    insertRow(c, t,
              {{QStringLiteral("ID_ESPECIE_GADO"), id},
               {QStringLiteral("DESCRICAO"), v.descricao},
               {QStringLiteral("SEXO"), textOrNull(v.sexo)},
               {QStringLiteral("PESAGEM"), textOrNull(v.pesagem)},
               {QStringLiteral("PESO_MINIMO"), v.pesoMinimo},
               {QStringLiteral("ID_GRUPO_ESPECIE"), v.idGrupoEspecie}});
    return id;
}

Id addWeightClass(db::Connection &c, const WeightClass &v)
{
    const QString t = QStringLiteral("KORVO_PEC.CLASSIFICACAO_PESAGEM");
    const Id id = idOrNext(c, v.idClassificacaoPesagem, t, QStringLiteral("ID_CLASSIFICACAO_PESAGEM"));
    // Without a description, the class is named after its weight range: 180 and 225 give "180 a
    // 225 kg". The bounds are not compared or checked for overlap with other classes, so the
    // caller has to pass a sensible range.
    const QString descricao = v.descricao.isEmpty()
                                  ? QStringLiteral("%1 a %2 kg").arg(v.pesoInicial).arg(v.pesoFinal)
                                  : v.descricao;
    insertRow(c, t,
              {{QStringLiteral("ID_CLASSIFICACAO_PESAGEM"), id},
               {QStringLiteral("DESCRICAO"), descricao},
               {QStringLiteral("PESO_INICIAL"), v.pesoInicial},
               {QStringLiteral("PESO_FINAL"), v.pesoFinal},
               {QStringLiteral("CODIGO_EMPRESA"), v.codigoEmpresa},
               {QStringLiteral("ID_ESPECIE_GADO"), v.idEspecieGado},
               {QStringLiteral("RENEGOCIAR"), v.renegociar},
               {QStringLiteral("ATIVO"), v.ativo}});
    return id;
}

// The three flags are stored as given and not checked against each other; an empty abbreviation
// becomes NULL.
Id addTyping(db::Connection &c, const Typing &v)
{
    const QString t = QStringLiteral("KORVO_PEC.TIPIFICACAO_GADO");
    const Id id = idOrNext(c, v.idTipificacaoGado, t, QStringLiteral("ID_TIPIFICACAO_GADO"));
    insertRow(c, t,
              {{QStringLiteral("ID_TIPIFICACAO_GADO"), id},
               {QStringLiteral("DESCRICAO"), v.descricao},
               {QStringLiteral("SIGLA"), textOrNull(v.sigla)},
               {QStringLiteral("GRAXARIA"), v.graxaria},
               {QStringLiteral("PESAGEM_CARCACA_DIF"), v.pesagemCarcacaDif},
               {QStringLiteral("GERA_QUARTEIO_VIRTUAL"), v.geraQuarteioVirtual}});
    return id;
}

Id addCarcassTyping(db::Connection &c, const CarcassTyping &v)
{
    const QString t = QStringLiteral("KORVO_PEC.TIPIFICACAO_CARCACA");
    const Id id = idOrNext(c, v.idTipificacaoCarcaca, t, QStringLiteral("ID_TIPIFICACAO_CARCACA"));
    insertRow(c, t, {{QStringLiteral("ID_TIPIFICACAO_CARCACA"), id}, {QStringLiteral("DESCRICAO"), v.descricao}});
    return id;
}

Id addQuality(db::Connection &c, const Quality &v)
{
    const QString t = QStringLiteral("KORVO_PEC.QUALIDADE_CARCACA");
    const Id id = idOrNext(c, v.idQualidadeCarcaca, t, QStringLiteral("ID_QUALIDADE_CARCACA"));
    insertRow(c, t, {{QStringLiteral("ID_QUALIDADE_CARCACA"), id}, {QStringLiteral("DESCRICAO"), v.descricao}});
    return id;
}

Id addNomenclature(db::Connection &c, const Nomenclature &v)
{
    const QString t = QStringLiteral("KORVO_PEC.NOMENCLATURA_ABATE");
    const Id id = idOrNext(c, v.idNomenclaturaAbate, t, QStringLiteral("ID_NOMENCLATURA_ABATE"));
    insertRow(c, t,
              {{QStringLiteral("ID_NOMENCLATURA_ABATE"), id}, {QStringLiteral("NOMENCLATURA"), v.nomenclatura}});
    return id;
}

// The returned key is what a lot expects in idDestinoAbate, so add the destination before the lot
// that uses it.
Id addDestination(db::Connection &c, const Destination &v)
{
    const QString t = QStringLiteral("KORVO_PEC.DESTINO_ABATE");
    const Id id = idOrNext(c, v.idDestinoAbate, t, QStringLiteral("ID_DESTINO_ABATE"));
    insertRow(c, t,
              {{QStringLiteral("ID_DESTINO_ABATE"), id},
               {QStringLiteral("SIGLA"), textOrNull(v.sigla)},
               {QStringLiteral("DESCRICAO"), v.descricao}});
    return id;
}

// The row has no key of its own; the species group and company together tell it apart. It is a
// plain insert, so calling it again for the same pair does not change the tare already stored.
void addSpeciesGroupTare(db::Connection &c, Id idGrupoEspecie, Id codigoEmpresa, double tara)
{
    insertRow(c, QStringLiteral("KORVO_PEC.TARA_GRUPO_ESPECIE"),
              {{QStringLiteral("ID_GRUPO_ESPECIE"), idGrupoEspecie},
               {QStringLiteral("CODIGO_EMPRESA"), codigoEmpresa},
               {QStringLiteral("TARA"), tara}});
}

// Adds a lot together with what it hangs on: an owner if none is given, a purchase order if it
// does not exist yet, and a pen row if there are head to count. The order goes in before the lot
// because the lot row stores the order's key.
Id addLot(db::Connection &c, const Lot &v)
{
    // With no owner id, a new entity is created under the name in pecuarista. The owner is stored
    // on the order row, so it takes effect just when this call inserts the order; an existing
    // order keeps the owner it has.
    const Id owner = v.idEntidadeProprietario != 0 ? v.idEntidadeProprietario
                                                   : addEntity(c, {.nome = v.pecuarista});
    const QString ordens = QStringLiteral("KORVO_PEC.ORDEM_COMPRA_GADO");
    Id ordem = v.idOrdemCompraGado;
    // Separates three cases. An id of 0 skips the query and leads to a new order with a generated
    // key; an unknown id leads to a new order under exactly that id; a known id is reused, which
    // lets several lots share one order.
    const bool orderExists = ordem != 0
                             && !c.executeRaw(QStringLiteral("SELECT 1 FROM %1 WHERE ID_ORDEM_COMPRA_GADO = ?1")
                                                  .arg(tableName(c, ordens)),
                                              {ordem})
                                     .rows.isEmpty();
    if (!orderExists) {
        // idOrNext leaves an id chosen by the caller alone and generates one just for 0, so the
        // lot below refers to the right order in both cases.
        ordem = idOrNext(c, ordem, ordens, QStringLiteral("ID_ORDEM_COMPRA_GADO"));
        insertRow(c, ordens,
                  {{QStringLiteral("ID_ORDEM_COMPRA_GADO"), ordem},
                   {QStringLiteral("CODIGO_EMPRESA"), v.codigoEmpresa},
                   {QStringLiteral("ID_ENTIDADE_PROPRIETARIO"), owner},
                   {QStringLiteral("ID_ENTIDADE_ACESSOR"), v.idEntidadeAcessor},
                   {QStringLiteral("ID_LINHA_PRODUCAO"), v.idLinhaProducao},
                   {QStringLiteral("DATA_ORDEM"), dateValue(v.data)}});
    }
    const QString lotes = QStringLiteral("KORVO_PEC.LOTE_ABATE");
    const Id id = idOrNext(c, v.idLoteAbate, lotes, QStringLiteral("ID_LOTE_ABATE"));
    // A lot number of 0 falls back to the key, so a lot stored under key 7 is also numbered 7. A
    // missing lot date becomes today, as on the order, while a missing closing date stays NULL.
    insertRow(c, lotes,
              {{QStringLiteral("ID_LOTE_ABATE"), id},
               {QStringLiteral("NUMERO_LOTE"), v.numeroLote != 0 ? v.numeroLote : id},
               {QStringLiteral("SEQUENCIA"), v.sequencia},
               {QStringLiteral("DATA"), dateValue(v.data)},
               {QStringLiteral("DATA_ENCERRAMENTO"), optionalDate(v.dataEncerramento)},
               {QStringLiteral("ID_ORDEM_COMPRA_GADO"), ordem},
               {QStringLiteral("ID_DESTINO_ABATE"), v.idDestinoAbate},
               {QStringLiteral("QTDE_GRAXA_BOI"), v.qtdeGraxaBoi},
               {QStringLiteral("QTDE_GRAXA_VACA"), v.qtdeGraxaVaca}});
    // The whole head count goes into a single row for pen number 1. With zero or fewer head no row
    // is written, so a sum over the pens of such a lot finds nothing.
    if (v.cabecas > 0)
        insertRow(c, QStringLiteral("KORVO_PEC.LOTE_ABATE_CURRAL"),
                  {{QStringLiteral("ID_LOTE_ABATE"), id},
                   {QStringLiteral("NUMERO_CURRAL"), 1},
                   {QStringLiteral("QUANTIDADE"), v.cabecas}});
    return id;
}

// Adds an animal to a lot, filling in the slaughter date and the sequence from what is already
// stored. Add the lot first if either is left unset, since the date is looked up there.
Id addAnimal(db::Connection &c, const Animal &v)
{
    const QString t = QStringLiteral("KORVO_PEC.REGISTRO_ABATE");
    const Id id = idOrNext(c, v.idRegistroAbate, t, QStringLiteral("ID_REGISTRO_ABATE"));
    // The date is settled in order: the animal's own date, then the lot's date, then today if the
    // lot is not found. The null state of the variant is what tells the next step that no date was
    // given.
    QVariant dataAbate = v.dataAbate.isValid() ? dateValue(v.dataAbate) : QVariant();
    if (dataAbate.isNull()) {
        const auto r = c.executeRaw(QStringLiteral("SELECT DATA FROM %1 WHERE ID_LOTE_ABATE = ?1")
                                        .arg(tableName(c, QStringLiteral("KORVO_PEC.LOTE_ABATE"))),
                                    {v.idLoteAbate});
        dataAbate = r.rows.isEmpty() ? dateValue({}) : r.rows[0][0];
        // A driver may return the column as a QDateTime instead of text. It is converted back to
        // the engine's text form so the animal's date is stored in the same way as one the caller
        // supplied.
        if (dataAbate.typeId() == QMetaType::QDateTime)
            dataAbate = dateTimeValue(dataAbate.toDateTime());
    }
    Id sequencia = v.sequenciaAbate;
    // Numbering runs per lot: a lot with animals 1, 2 and 5 gives the next one 6, and an empty lot
    // starts at 1. As with nextId, the number is not reserved, so insert one animal before asking
    // for the next. An explicit sequence is not checked for duplicates.
    if (sequencia == 0) {
        const auto r = c.executeRaw(QStringLiteral("SELECT COALESCE(MAX(SEQUENCIA_ABATE), 0) + 1 FROM %1 "
                                                   "WHERE ID_LOTE_ABATE = ?1")
                                        .arg(tableName(c, t)),
                                    {v.idLoteAbate});
        sequencia = r.rows.value(0).value(0).toLongLong();
    }
    // The date columns treat missing values differently. DATA_CLASSIFICACAO becomes the current
    // time even if CLASSIFICADO is not set, so it does not show by itself that the animal was
    // classified; the band B classification date and both weighing dates stay NULL when unset.
    insertRow(c, t,
              {{QStringLiteral("ID_REGISTRO_ABATE"), id},
               {QStringLiteral("ID_LOTE_ABATE"), v.idLoteAbate},
               {QStringLiteral("CODIGO_EMPRESA"), v.codigoEmpresa},
               {QStringLiteral("DATA_ABATE"), dataAbate},
               {QStringLiteral("SEQUENCIA_ABATE"), sequencia},
               {QStringLiteral("ID_ESPECIE"), v.idEspecie},
               {QStringLiteral("SEXO"), textOrNull(v.sexo)},
               {QStringLiteral("ID_IDADE"), v.idIdade},
               {QStringLiteral("ID_RACA"), v.idRaca},
               {QStringLiteral("ID_TIPIFICACAO"), v.idTipificacao},
               {QStringLiteral("ID_TIPIFICACAO_B"), v.idTipificacaoB},
               {QStringLiteral("ID_TIPIFICACAO_CARCACA"), v.idTipificacaoCarcaca},
               {QStringLiteral("ID_QUALIDADE"), v.idQualidade},
               {QStringLiteral("ID_QUALIDADE_B"), v.idQualidadeB},
               {QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), v.idEnderecoAlmoxarifado},
               {QStringLiteral("ID_ENDERECO_ALMOXARIFADO_B"), v.idEnderecoAlmoxarifadoB},
               {QStringLiteral("PROCEDENCIA_FINAL"), v.procedenciaFinal},
               {QStringLiteral("PROCEDENCIA_FINAL_B"), v.procedenciaFinalB},
               {QStringLiteral("CLASSIFICADO"), v.classificado},
               {QStringLiteral("CLASSIFICADO_BANDA_B"), v.classificadoBandaB},
               {QStringLiteral("CLASSIFICADO_DIF"), v.classificadoDif},
               {QStringLiteral("CLASSIFICADO_DIF_BANDA_B"), v.classificadoDifBandaB},
               {QStringLiteral("DATA_CLASSIFICACAO"), dateTimeValue(v.dataClassificacao)},
               {QStringLiteral("DATA_CLASS_BANDA_B"), optionalDate(v.dataClassBandaB)},
               {QStringLiteral("DATA_PESAGEM_BANDA_A"), optionalDate(v.dataPesagemBandaA)},
               {QStringLiteral("DATA_PESAGEM_BANDA_B"), optionalDate(v.dataPesagemBandaB)},
               {QStringLiteral("ID_CARCACA_PESAGEM"), v.idCarcacaPesagem},
               {QStringLiteral("ID_NOMENCLATURA_ABATE"), v.idNomenclaturaAbate},
               {QStringLiteral("CRACHA"), textOrNull(v.cracha)}});
    return id;
}

// Writes up to three linked rows: an optional scale model, the station's scale parameters, and an
// optional item with the connection details. The result is the key of the parameter row, not of
// the model.
Id addScaleSetup(db::Connection &c, const ScaleSetup &v)
{
    const bool tcp = v.link == ScaleSetup::Link::Tcp;
    // Zero stands for "no model" from here on. Both later rows turn it into NULL, so they never
    // point to a model with key 0.
    Id model = 0;
    if (v.withModel) {
        const QString t = QStringLiteral("KORVO_PCP.BALANCA");
        model = idOrNext(c, v.idBalanca, t, QStringLiteral("ID_BALANCA"));
        insertRow(c, t,
                  {{QStringLiteral("ID_BALANCA"), model},
                   {QStringLiteral("NOME_MODELO_BALANCA"), v.nomeModeloBalanca},
                   {QStringLiteral("ROTINA"), textOrNull(v.rotina)},
                   {QStringLiteral("FORMA_ENVIO_PESO"), v.formaEnvioPeso},
                   {QStringLiteral("POSICAO_INICIO_SEQ_PESAGEM"), v.posicaoInicioSeqPesagem},
                   {QStringLiteral("TAMANHO_SEQ_PESAGEM"), v.tamanhoSeqPesagem}});
    }
    const QString t = QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA");
    const Id id = idOrNext(c, v.idParametroBalanca, t, QStringLiteral("ID_PARAMETRO_BALANCA"));
    // The model name is written here even when no model row was added. ARMAZENA_BUFFER is fixed at
    // 0 and UTILIZA_ESTABILIZACAO_BALANCAO at 1, whatever the struct says; the similarly named
    // UTILIZA_ESTABILIZACAO_BALANCA does follow the struct.
    insertRow(c, t,
              {{QStringLiteral("ID_PARAMETRO_BALANCA"), id},
               {QStringLiteral("CODIGO_EMPRESA"), v.codigoEmpresa},
               {QStringLiteral("ESTACAO"), v.estacao},
               {QStringLiteral("ID_BALANCA"), model != 0 ? QVariant(model) : QVariant()},
               {QStringLiteral("BALANCA"), v.nomeModeloBalanca},
               {QStringLiteral("ARMAZENA_BUFFER"), 0},
               {QStringLiteral("BITS_DADOS"), v.bitsDados},
               {QStringLiteral("BITS_PARADA"), v.bitsParada},
               {QStringLiteral("BITS_SEGUNDOS"), v.bitsSegundos},
               {QStringLiteral("CARACTER_ESTAB"), textOrNull(v.caracterEstab)},
               {QStringLiteral("CONTROLE_FLUXO"), textOrNull(v.controleFluxo)},
               {QStringLiteral("INICIO_STRING"), v.inicioString},
               {QStringLiteral("INTERVALO_PESO"), v.intervaloPeso},
               {QStringLiteral("NUMERO_DECIMAIS"), v.numeroDecimais},
               {QStringLiteral("PARIDADE"), textOrNull(v.paridade)},
               {QStringLiteral("PORTA"), textOrNull(v.porta)},
               {QStringLiteral("POSICOES_ESTAB"), v.posicoesEstab},
               {QStringLiteral("POSICOES_PESO"), v.posicoesPeso},
               {QStringLiteral("QUANTIDADE_VERIFICACAO_PESO"), v.quantidadeVerificacaoPeso},
               {QStringLiteral("SLEEP"), v.sleep},
               {QStringLiteral("TAMANHO_STRING"), v.tamanhoString},
               {QStringLiteral("UTILIZA_ESTABILIZACAO_BALANCA"), v.utilizaEstabilizacaoBalanca},
               {QStringLiteral("UTILIZA_ESTABILIZACAO_BALANCAO"), 1},
               {QStringLiteral("PORTA_IMPRESSORA_1"), textOrNull(v.portaImpressora1)},
               {QStringLiteral("PORTA_IMPRESSORA_2"), textOrNull(v.portaImpressora2)},
               {QStringLiteral("RESOLUCAO_IMPRESSORA_ZEBRA"), v.resolucaoImpressoraZebra},
               {QStringLiteral("TERMINAL_DIF"), v.terminalDif}});
    if (v.withItem) {
        const QString ti = QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA_ITEM");
        // Chooses the connection code: "S" for any link other than TCP, "I" for TCP that
        // reconnects after a weighing, and "T" for TCP that does not. The reconnect flag has no
        // effect without TCP.
        const QString comunicacao = !tcp ? QStringLiteral("S")
                                         : (v.reconnectAfterWeighing ? QStringLiteral("I") : QStringLiteral("T"));
        // Address and port are stored just for a TCP link and are NULL otherwise, even if the
        // struct holds values for them. The key is read while the column list is being built,
        // before the insert runs, so it is still free in this connection's view.
        insertRow(c, ti,
                  {{QStringLiteral("ID_PARAMETRO_BALANCA_ITEM"), nextId(c, ti, QStringLiteral("ID_PARAMETRO_BALANCA_ITEM"))},
                   {QStringLiteral("ID_PARAMETRO_BALANCA"), id},
                   {QStringLiteral("ID_BALANCA"), model != 0 ? QVariant(model) : QVariant()},
                   {QStringLiteral("PADRAO"), 1},
                   {QStringLiteral("PROTOCOLO_CAPTURA_PESO"), v.protocoloCapturaPeso},
                   {QStringLiteral("COMUNICACAO"), comunicacao},
                   {QStringLiteral("IP"), tcp ? QVariant(v.ip) : QVariant()},
                   {QStringLiteral("IP_PORTA"), tcp ? QVariant(v.ipPorta) : QVariant()},
                   {QStringLiteral("TAMANHO_BUFFER"), v.tamanhoBuffer},
                   {QStringLiteral("DETECTAR_PORTA_SERIAL"), 0}});
    }
    return id;
}

// The counterpart of sequenceValue: after setting a value of 0 or more, reading it back gives the
// same number, and the next key is one higher.
void setSequence(db::Connection &c, const QString &name, qint64 lastValue)
{
    // On SQLite this is an update, so a name without a row in KORVO_SEQUENCES is left without one.
    // On PostgreSQL, setval with 10 makes the next value 11. Zero lies below the default minimum
    // of a sequence, so it is expressed as 1 with is_called false: the next value is 1, and
    // sequenceValue reads 0.
    if (c.driver() == db::Driver::Sqlite)
        c.executeRaw(QStringLiteral("UPDATE KORVO_SEQUENCES SET LAST_VALUE = ?2 WHERE NAME = ?1"),
                     {name.toUpper(), lastValue});
    else if (lastValue > 0)
        c.executeRaw(QStringLiteral("SELECT setval(?1, ?2)"), {name, lastValue});
    else
        c.executeRaw(QStringLiteral("SELECT setval(?1, 1, false)"), {name});
}

// Takes its key from the host sequence instead of the table's maximum, and keeps the sequence in
// step, so that code drawing from the sequence later does not hit a key used here.
Id addCarcassWeighing(db::Connection &c, const CarcassWeighing &v)
{
    const QString seq = QStringLiteral("KORVO_PEC.SQ_CARCACA_PESAGEM");
    const qint64 lastValue = sequenceValue(c, seq);
    const Id id = v.idCarcacaPesagem != 0 ? v.idCarcacaPesagem : lastValue + 1;
    // The sequence moves forward but never back. With a last value of 10, an unset id becomes 11
    // and moves it to 11, an explicit 15 moves it to 15, and an explicit 4 leaves it at 10.
    // Lowering it would make it hand out used keys again.
    if (id > lastValue)
        setSequence(c, seq, id);
    // Columns ending in 1 and 2, or without and with _B, hold the two sides of the carcass in one
    // row. The references to lot, species and classification are stored as given, and
    // LOCAL_PESAGEM_DIF is always "B".
    insertRow(c, QStringLiteral("KORVO_PEC.CARCACA_PESAGEM"),
              {{QStringLiteral("ID_CARCACA_PESAGEM"), id},
               {QStringLiteral("ID_LOTE_ABATE"), v.idLoteAbate},
               {QStringLiteral("ID_ESPECIE_GADO"), v.idEspecieGado},
               {QStringLiteral("CARCACA1"), v.carcaca1},
               {QStringLiteral("CARCACA2"), v.carcaca2},
               {QStringLiteral("PESO1"), v.peso1},
               {QStringLiteral("PESO2"), v.peso2},
               {QStringLiteral("SEQUENCIA1"), v.sequencia1},
               {QStringLiteral("SEQUENCIA2"), v.sequencia2},
               {QStringLiteral("ID_CLASSIFICACAO_PESAGEM"), v.idClassificacaoPesagem},
               {QStringLiteral("ID_QUALIDADE_CARCACA"), v.idQualidadeCarcaca},
               {QStringLiteral("ID_QUALIDADE_CARCACA_B"), v.idQualidadeCarcacaB},
               {QStringLiteral("ID_TIPIFICACAO_GADO"), v.idTipificacaoGado},
               {QStringLiteral("ID_TIPIFICACAO_GADO_B"), v.idTipificacaoGadoB},
               {QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), v.idEnderecoAlmoxarifado},
               {QStringLiteral("ID_ENDERECO_ALMOXARIFADO_B"), v.idEnderecoAlmoxarifadoB},
               {QStringLiteral("ID_TIPIFICACAO_CARCACA"), v.idTipificacaoCarcaca},
               {QStringLiteral("ID_IDADE"), v.idIdade},
               {QStringLiteral("TARA"), v.tara},
               {QStringLiteral("NOME_TERMINAL"), textOrNull(v.nomeTerminal)},
               {QStringLiteral("PERCENTUAL_DESCONTO_PESO"), v.percentualDescontoPeso},
               {QStringLiteral("IMPRESSO"), v.impresso},
               {QStringLiteral("LOCAL_PESAGEM_DIF"), QStringLiteral("B")},
               {QStringLiteral("SEQUENCIAL_CONTA_CORRENTE1"), v.sequencialContaCorrente1},
               {QStringLiteral("SEQUENCIAL_CONTA_CORRENTE2"), v.sequencialContaCorrente2}});
    return id;
}

// Writes a layout as a three-level tree: the layout, its lines, and the fields of each line.
// Parents are inserted first because children store their key. Empty texts for the query and for
// the per-resolution layouts become NULL.
Id addLabelLayout(db::Connection &c, const LabelLayout &v)
{
    const QString t = QStringLiteral("KORVO_VEN.LAYOUT_EXP");
    const Id id = idOrNext(c, v.idLayoutExp, t, QStringLiteral("ID_LAYOUT_EXP"));
    insertRow(c, t,
              {{QStringLiteral("ID_LAYOUT_EXP"), id},
               {QStringLiteral("DESCRICAO"), v.descricao},
               {QStringLiteral("PREFIXO"), QStringLiteral("etiqueta_")},
               {QStringLiteral("EXTENSAO"), QStringLiteral("txt")},
               {QStringLiteral("TIPO"), QStringLiteral("E")},
               {QStringLiteral("SQL"), textOrNull(v.sql)},
               {QStringLiteral("ATIVO"), v.ativo},
               {QStringLiteral("NOVO_LAYOUT"), v.novoLayout},
               {QStringLiteral("LAYOUT_ETIQUETA"), textOrNull(v.layoutEtiqueta)},
               {QStringLiteral("LAYOUT_ETIQUETA_300DPI"), textOrNull(v.layoutEtiqueta300dpi)},
               {QStringLiteral("LAYOUT_ETIQUETA_600DPI"), textOrNull(v.layoutEtiqueta600dpi)}});
    const QString tr = QStringLiteral("KORVO_VEN.LAYOUT_EXP_REGISTRO");
    const QString tc = QStringLiteral("KORVO_VEN.LAYOUT_EXP_CAMPO");
    int ordemLinha = 0;
    for (const LayoutLine &linha : v.linhas) {
        // Asked for inside the loop, after the previous line has been inserted, so the maximum has
        // moved on and each line gets its own key. Fetching the keys up front would return the
        // same number every time.
        const Id idLinha = nextId(c, tr, QStringLiteral("ID_LAYOUT_EXP_REGISTRO"));
        insertRow(c, tr,
                  {{QStringLiteral("ID_LAYOUT_EXP_REGISTRO"), idLinha},
                   {QStringLiteral("ID_LAYOUT_EXP"), id},
                   {QStringLiteral("ORDEM"), ++ordemLinha},
                   {QStringLiteral("FIXO"), linha.fixo}});
        int ordemCampo = 0;
        for (const LayoutField &campo : linha.campos)
            insertRow(c, tc,
                      {{QStringLiteral("ID_LAYOUT_EXP_CAMPO"), nextId(c, tc, QStringLiteral("ID_LAYOUT_EXP_CAMPO"))},
                       {QStringLiteral("ID_LAYOUT_EXP_REGISTRO"), idLinha},
                       {QStringLiteral("ORDEM"), ++ordemCampo},
                       {QStringLiteral("TIPO"), campo.tipo},
                       {QStringLiteral("FORMATO"), campo.formato},
                       {QStringLiteral("TAMANHO"), campo.tamanho},
                       {QStringLiteral("CONTEUDO"), campo.conteudo},
                       {QStringLiteral("NOME"), textOrNull(campo.nome)},
                       {QStringLiteral("ELIMINA_ESPACO_VAZIO"), campo.eliminaEspacoVazio}});
    }
    return id;
}

// Stores the API connection, then one row per resource that points to it. Empty credentials and an
// empty URL become NULL.
Id addTraceabilityIntegration(db::Connection &c, const TraceabilityIntegration &v)
{
    const QString t = QStringLiteral("KORVO_MAT.INTEGRACAO_API");
    const Id id = idOrNext(c, v.idIntegracaoApi, t, QStringLiteral("ID_INTEGRACAO_API"));
    insertRow(c, t,
              {{QStringLiteral("ID_INTEGRACAO_API"), id},
               {QStringLiteral("NOME"), v.nome},
               {QStringLiteral("USUARIO"), textOrNull(v.usuario)},
               {QStringLiteral("SENHA"), textOrNull(v.senha)},
               {QStringLiteral("URL"), textOrNull(v.url)}});
    // Works on a copy because the struct is const and the defaults may have to be filled in.
    QVector<QPair<QString, QString>> recursos = v.recursos;
    // The defaults apply just when the list is empty; a caller who gives even one resource gets
    // exactly that list and no merge. A default path is the fixed prefix followed by the name, as
    // in "/Ecotrace/EscalaAbate".
    if (recursos.isEmpty())
        for (const QString &name : traceabilityResourceNames())
            recursos.push_back({name, QStringLiteral("/Ecotrace/") + name});
    const QString tr = QStringLiteral("KORVO_MAT.INTEGRACAO_RECURSO");
    // The resource path is stored in the STORED_PROCEDURE column, and an empty one becomes NULL.
    // The key is fetched anew for each row, after the previous insert.
    for (const auto &[nome, caminho] : recursos)
        insertRow(c, tr,
                  {{QStringLiteral("ID_INTEGRACAO_RECURSO"), nextId(c, tr, QStringLiteral("ID_INTEGRACAO_RECURSO"))},
                   {QStringLiteral("ID_INTEGRACAO_API"), id},
                   {QStringLiteral("NOME_RECURSO"), nome},
                   {QStringLiteral("STORED_PROCEDURE"), textOrNull(caminho)}});
    return id;
}

// No key is generated or returned; the caller's values identify the row. A missing date becomes
// today, and an empty document becomes NULL.
void addPendingInconsistency(db::Connection &c, const PendingInconsistency &v)
{
    insertRow(c, QStringLiteral("KORVO_FIS.INCONSISTENCIA_CONTABIL_PENDENTE"),
              {{QStringLiteral("CODIGO_EMPRESA"), v.codigoEmpresa},
               {QStringLiteral("DATA"), dateValue(v.data)},
               {QStringLiteral("CHAVE"), v.chave},
               {QStringLiteral("ESPECIE"), v.especie},
               {QStringLiteral("DOCUMENTO"), textOrNull(v.documento)},
               {QStringLiteral("DESCRICAO_ERRO"), v.descricaoErro}});
}

// Adds a queue entry in any state the caller wants, including one already tried or reserved. The
// key comes from the entry's own sequence, under the same rule as in addCarcassWeighing.
Id addOutboxEntry(db::Connection &c, const OutboxEntry &v)
{
    const QString seq = QStringLiteral("KORVO_MAT.SQ_INTEGRACAO_FILA_ECOTRACE");
    const qint64 lastValue = sequenceValue(c, seq);
    const Id id = v.idIntegracaoFilaEcotrace != 0 ? v.idIntegracaoFilaEcotrace : lastValue + 1;
    // An explicit id above the last value pulls the sequence up to it; a lower one leaves it
    // alone, so later draws still start above the keys handed out so far.
    if (id > lastValue)
        setSequence(c, seq, id);
    // An empty idempotency key is derived from the id: entry 12 gets "fixture:12", so entries with
    // different ids do not collide by default. The creation time defaults to now, while the next
    // attempt and the reservation end stay NULL unless given.
    insertRow(c, QStringLiteral("KORVO_MAT.INTEGRACAO_FILA_ECOTRACE"),
              {{QStringLiteral("ID_INTEGRACAO_FILA_ECOTRACE"), id},
               {QStringLiteral("RECURSO"), v.recurso},
               {QStringLiteral("JSON_ENVIO"), v.jsonEnvio},
               {QStringLiteral("IDENTIFICADOR"), textOrNull(v.identificador)},
               {QStringLiteral("CHAVE_IDEMPOTENCIA"),
                v.chaveIdempotencia.isEmpty() ? QStringLiteral("fixture:%1").arg(id) : v.chaveIdempotencia},
               {QStringLiteral("ID_CARCACA_PESAGEM"), v.idCarcacaPesagem},
               {QStringLiteral("BANDA"), v.banda},
               {QStringLiteral("DATA_CRIACAO"), dateTimeValue(v.dataCriacao)},
               {QStringLiteral("TENTATIVAS"), v.tentativas},
               {QStringLiteral("PROXIMA_TENTATIVA"), optionalDate(v.proximaTentativa)},
               {QStringLiteral("SITUACAO"), v.situacao},
               {QStringLiteral("ULTIMO_RETORNO"), textOrNull(v.ultimoRetorno)},
               {QStringLiteral("RESERVADO_POR"), textOrNull(v.reservadoPor)},
               {QStringLiteral("RESERVADO_ATE"), optionalDate(v.reservadoAte)}});
    return id;
}

// Replaces the whole configuration. The table is emptied first because the new row always has ID
// 1; without the delete, a second call would try to add another row with that ID. An empty scale
// file name is stored as NULL.
void setConfig(db::Connection &c, const QString &arquivoBalanca)
{
    c.executeRaw(QStringLiteral("DELETE FROM %1").arg(tableName(c, QStringLiteral("KORVO.CONFIG_KORVO"))), {});
    insertRow(c, QStringLiteral("KORVO.CONFIG_KORVO"),
              {{QStringLiteral("ID_CONFIG_KORVO"), 1},
               {QStringLiteral("ARQUIVO_BALANCA"), textOrNull(arquivoBalanca)},
               {QStringLiteral("NOME_SISTEMA"), QStringLiteral("KORVO ERP")}});
}

} // namespace hostdb
