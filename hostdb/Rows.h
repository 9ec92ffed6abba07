#pragma once

// Typed rows of the host database, for fixtures and the demo plant. Field names follow the
// host's column names; every field has a usable default, so a test names only what it cares
// about: addAnimal(c, {.idLoteAbate = lot, .idEspecie = boi, .cracha = "0001"}).
// An id of 0 means "give me the next free one"; the writers return the id used.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

namespace db {
class Connection;
}

namespace hostdb {

using Id = qint64;

struct Company {
    Id codigoEmpresa = 1;
    QString razaoSocial = QStringLiteral("Frigorífico Modelo Ltda");
    QString nomeFantasia = QStringLiteral("Frigorífico Modelo");
    QString cgc = QStringLiteral("12.345.678/0001-90");
};

// KORVO_PEC.PARAMETROS: the flags the station obeys. Defaults: normal weighing, no labels,
// every summary panel shown.
struct CompanyParameters {
    Id codigoEmpresa = 1;
    int modoClassificacaoFinal = 0;
    double taraPesagemCarcaca = 0;
    double percDescontoAcertoPreco = 0;
    int utilizaDescontoDefaultPreco = 0;
    int etqAbateSemRastreabilidade = 0;
    int localImpEtqRastreabilidade = 0;
    int utilizaEtiquetasSimultaneas = 0;
    QString portaImpressaoEtqAbate{};
    QVariant idLayoutEtqAbate{};
    QVariant layoutEtiquetaClassificacao{};
    int imprimirP1Traseiro = 0;
    int imprimirP1PontaAgulha = 0;
    int imprimirP1Dianteiro = 0;
    int imprimirP2Traseiro = 0;
    int imprimirP2PontaAgulha = 0;
    int imprimirP2Dianteiro = 0;
    int exibirResumoAbateDestino = 1;
    int exibirResumoAbatePeso = 1;
    int exibirResumoAbateEspecie = 1;
    int exibirResumoAbateSexo = 1;
    int exibirResumoAbateClassif = 1;
    int utilizaDesclassificacaoBanda = 0;
};

struct Entity {
    Id idEntidade = 0;
    QString nome = QStringLiteral("Pecuarista");
};

struct ProductionLine {
    Id idLinhaProducao = 1;
    Id codigoEmpresa = 1;
    QString descricao = QStringLiteral("Linha de Abate Bovinos");
};

// ESPECIE_GADO. PESAGEM "U" = weighed as a single piece.
struct Species {
    Id idEspecieGado = 0;
    QString descricao = QStringLiteral("Boi");
    QString sexo = QStringLiteral("M");
    QString pesagem = QStringLiteral("D");
    double pesoMinimo = 30;
    Id idGrupoEspecie = 1;
};

// CLASSIFICACAO_PESAGEM: a weight class of a species for a company, PESO_INICIAL..PESO_FINAL kg.
struct WeightClass {
    Id idClassificacaoPesagem = 0;
    QString descricao{};
    double pesoInicial = 0;
    double pesoFinal = 9999;
    Id codigoEmpresa = 1;
    Id idEspecieGado = 0;
    int renegociar = 0;
    int ativo = 1;
};

// TIPIFICACAO_GADO: the destination typing of a side.
struct Typing {
    Id idTipificacaoGado = 0;
    QString descricao = QStringLiteral("Mercado Interno");
    QString sigla = QStringLiteral("MI");
    int graxaria = 0;
    int pesagemCarcacaDif = 0;
    int geraQuarteioVirtual = 0;
};

// The small code tables: TIPIFICACAO_CARCACA, QUALIDADE_CARCACA, NOMENCLATURA_ABATE, DESTINO_ABATE.
struct CarcassTyping {
    Id idTipificacaoCarcaca = 0;
    QString descricao = QStringLiteral("Carcaça Padrão");
};
struct Quality {
    Id idQualidadeCarcaca = 0;
    QString descricao = QStringLiteral("Boa");
};
struct Nomenclature {
    Id idNomenclaturaAbate = 0;
    QString nomenclatura = QStringLiteral("Linha A");
};
struct Destination {
    Id idDestinoAbate = 0;
    QString sigla = QStringLiteral("SIF");
    QString descricao = QStringLiteral("Mercado Interno SIF");
};

// A slaughter lot with its cattle purchase order, owner and pen. Owner and order are created
// when their ids are 0; the pen row (LOTE_ABATE_CURRAL) only when cabecas > 0.
struct Lot {
    Id idLoteAbate = 0;
    Id numeroLote = 0;            // 0: same as the lot id
    Id sequencia = 1;             // order within the day
    QDate data{};                   // invalid: the engine clock's date
    QVariant dataEncerramento{};    // null while the lot is open
    Id codigoEmpresa = 1;
    Id idOrdemCompraGado = 0;
    Id idEntidadeProprietario = 0;
    QString pecuarista = QStringLiteral("João Batista Pereira");
    QVariant idEntidadeAcessor{};
    Id idLinhaProducao = 1;
    QVariant idDestinoAbate{};
    int cabecas = 0;
    QVariant qtdeGraxaBoi{};
    QVariant qtdeGraxaVaca{};
};

// REGISTRO_ABATE: one slaughtered animal, classified for side A (and side B with it) by default.
struct Animal {
    Id idRegistroAbate = 0;
    Id idLoteAbate = 0;
    QDate dataAbate{};              // invalid: the lot's date
    Id codigoEmpresa = 1;
    Id sequenciaAbate = 0;        // 0: next in the lot
    Id idEspecie = 0;
    QString sexo = QStringLiteral("M");
    QVariant idIdade{};
    QVariant idRaca{};
    QVariant idTipificacao{};
    QVariant idTipificacaoB{};
    QVariant idTipificacaoCarcaca{};
    QVariant idQualidade{};
    QVariant idQualidadeB{};
    QVariant idEnderecoAlmoxarifado{};
    QVariant idEnderecoAlmoxarifadoB{};
    QVariant procedenciaFinal{};
    QVariant procedenciaFinalB{};
    int classificado = 1;
    int classificadoBandaB = 0;
    int classificadoDif = 0;
    int classificadoDifBandaB = 0;
    QDateTime dataClassificacao{};  // invalid: the engine clock
    QVariant dataClassBandaB{};
    QVariant dataPesagemBandaA{};
    QVariant dataPesagemBandaB{};
    QVariant idCarcacaPesagem{};
    QVariant idNomenclaturaAbate{};
    QString cracha{};
};

// CARCACA_PESAGEM: a weighed animal, both sides in one row (PESO1/PESO2 = 0: side not weighed).
// The animal's REGISTRO_ABATE row points to it through ID_CARCACA_PESAGEM and carries the
// weighing dates (Animal::idCarcacaPesagem, dataPesagemBandaA/B).
struct CarcassWeighing {
    Id idCarcacaPesagem = 0;      // 0: next value of KORVO_PEC.SQ_CARCACA_PESAGEM
    Id idLoteAbate = 0;
    Id idEspecieGado = 0;
    int carcaca1 = 0;
    int carcaca2 = 0;
    double peso1 = 0;
    double peso2 = 0;
    double sequencia1 = 0;
    double sequencia2 = 0;
    QVariant idClassificacaoPesagem{};
    QVariant idQualidadeCarcaca{};
    QVariant idQualidadeCarcacaB{};
    QVariant idTipificacaoGado{};
    QVariant idTipificacaoGadoB{};
    QVariant idEnderecoAlmoxarifado{};
    QVariant idEnderecoAlmoxarifadoB{};
    QVariant idTipificacaoCarcaca{};
    QVariant idIdade{};
    double tara = 0;
    QString nomeTerminal = QStringLiteral("ESTACAO01");
    double percentualDescontoPeso = 0;
    int impresso = 0;
    QVariant sequencialContaCorrente1{};
    QVariant sequencialContaCorrente2{};
};

// A station's scale set-up: KORVO_PCP.PARAMETRO_BALANCA, its default item and the scale model.
// The frame defaults describe a generic scale: STX, then 12 characters with the stability
// character "E" at 1 and a 6-digit weight with one implied decimal at 2 ("E0123450    ").
struct ScaleSetup {
    enum class Link { Serial, Tcp };

    Id idParametroBalanca = 0;
    Id codigoEmpresa = 1;
    QString estacao = QStringLiteral("ESTACAO01");
    Link link = Link::Serial;
    bool reconnectAfterWeighing = false; // TCP only: COMUNICACAO "I" instead of "T"
    // serial link (station level)
    QString porta = QStringLiteral("ttyS0");
    int bitsSegundos = 9600;
    int bitsDados = 8;
    double bitsParada = 1;
    QString paridade = QStringLiteral("Nenhum");
    QString controleFluxo = QStringLiteral("Nenhum");
    // TCP link (item level)
    QString ip = QStringLiteral("127.0.0.1");
    int ipPorta = 0;
    // frames
    int inicioString = 2;
    int tamanhoBuffer = 12;
    QString caracterEstab = QStringLiteral("E");
    int posicoesEstab = 1;
    int posicoesPeso = 2;
    int tamanhoString = 6;
    int numeroDecimais = 1;
    int intervaloPeso = 1;
    int utilizaEstabilizacaoBalanca = 1;
    int quantidadeVerificacaoPeso = 3;
    int sleep = 0;
    int protocoloCapturaPeso = 0; // 2 = Tru-Test
    QVariant formaEnvioPeso{};
    QVariant posicaoInicioSeqPesagem{};
    QVariant tamanhoSeqPesagem{};
    // model
    bool withModel = true;
    Id idBalanca = 0;
    QString nomeModeloBalanca = QStringLiteral("GENERICA");
    QString rotina = QStringLiteral("G");
    bool withItem = true;
    // label printers, station kind
    QString portaImpressora1{};
    QString portaImpressora2{};
    QVariant resolucaoImpressoraZebra = QStringLiteral("1");
    int terminalDif = 0;
};

// A label layout (KORVO_VEN.LAYOUT_EXP). New layouts (novoLayout = 1) carry ZPL templates;
// old ones carry lines of fields.
struct LayoutField {
    QString tipo = QStringLiteral("V"); // V column value, U hex UTF-16 column, else constant
    QString conteudo{};                   // column name (upper case) or constant text
    QVariant formato{};                   // TO_CHAR format for numbers and dates
    int tamanho = 0;
    int eliminaEspacoVazio = 0;
    QString nome{};
};
struct LayoutLine {
    int fixo = 0;
    QVector<LayoutField> campos{};
};
struct LabelLayout {
    Id idLayoutExp = 0;
    QString descricao = QStringLiteral("Etiqueta de Carcaça");
    QString sql{};
    int ativo = 1;
    int novoLayout = 0;
    QString layoutEtiqueta{};      // ZPL, 203 dpi
    QString layoutEtiqueta300dpi{};
    QString layoutEtiqueta600dpi{};
    QVector<LayoutLine> linhas{};  // old layouts
};

// KORVO_MAT.INTEGRACAO_API with its resources. Empty recursos: every operation the client
// knows, at "/Ecotrace/<name>".
struct TraceabilityIntegration {
    Id idIntegracaoApi = 0;
    QString nome = QStringLiteral("ECOTRACE");
    QString usuario = QStringLiteral("integracao@frigorifico.example");
    QString senha = QStringLiteral("senha-de-teste");
    QString url = QStringLiteral("http://127.0.0.1:8080");
    QVector<QPair<QString, QString>> recursos{}; // NOME_RECURSO, STORED_PROCEDURE
};

// The resource names the traceability client looks up.
QStringList traceabilityResourceNames();

// KORVO_MAT.INTEGRACAO_FILA_ECOTRACE: a report in the outbox, in any state (say, one a station
// left half-way through its attempts).
struct OutboxEntry {
    Id idIntegracaoFilaEcotrace = 0; // 0: next value of KORVO_MAT.SQ_INTEGRACAO_FILA_ECOTRACE
    QString recurso = QStringLiteral("AtualizaPeso");
    QString jsonEnvio = QStringLiteral("{\"sequencia\":1}");
    QString identificador = QStringLiteral("Lote 1-1 - Banda 1 - Sequência 1");
    QString chaveIdempotencia{};     // empty: "fixture:<id>"
    QVariant idCarcacaPesagem{};
    int banda = 1;
    QDateTime dataCriacao{};         // invalid: the engine clock
    int tentativas = 0;
    QVariant proximaTentativa{};     // QDateTime or null
    QString situacao = QStringLiteral("PENDENTE");
    QString ultimoRetorno{};
    QString reservadoPor{};
    QVariant reservadoAte{};         // QDateTime or null
};

// One pending accounting inconsistency (published by grava_inconsistencia).
struct PendingInconsistency {
    Id codigoEmpresa = 1;
    QDate data{};                  // invalid: the engine clock's date
    QString chave = QStringLiteral("1");
    QString especie = QStringLiteral("PESAGEM");
    QString documento{};
    QString descricaoErro = QStringLiteral("Conta contábil não parametrizada.");
};

// Writers: each inserts its rows on the connection (raw SQL, no dialect needed) and returns the
// key used. Ids of 0 take the next free value of the table.
Id addCompany(db::Connection &c, const Company &v = {});
void addCompanyParameters(db::Connection &c, const CompanyParameters &v = {});
Id addEntity(db::Connection &c, const Entity &v = {});
Id addProductionLine(db::Connection &c, const ProductionLine &v = {});
Id addSpecies(db::Connection &c, const Species &v = {});
Id addWeightClass(db::Connection &c, const WeightClass &v);
Id addTyping(db::Connection &c, const Typing &v = {});
Id addCarcassTyping(db::Connection &c, const CarcassTyping &v = {});
Id addQuality(db::Connection &c, const Quality &v = {});
Id addNomenclature(db::Connection &c, const Nomenclature &v = {});
Id addDestination(db::Connection &c, const Destination &v = {});
void addSpeciesGroupTare(db::Connection &c, Id idGrupoEspecie, Id codigoEmpresa, double tara);
Id addLot(db::Connection &c, const Lot &v = {});
Id addAnimal(db::Connection &c, const Animal &v);
Id addScaleSetup(db::Connection &c, const ScaleSetup &v = {});
// Takes the id from the sequence when it is 0 and moves the sequence past an explicit id.
Id addCarcassWeighing(db::Connection &c, const CarcassWeighing &v);
// Sets a sequence's last value ("KORVO_PEC.SQ_CARCACA_PESAGEM").
void setSequence(db::Connection &c, const QString &name, qint64 lastValue);
Id addLabelLayout(db::Connection &c, const LabelLayout &v);
Id addTraceabilityIntegration(db::Connection &c, const TraceabilityIntegration &v = {});
void addPendingInconsistency(db::Connection &c, const PendingInconsistency &v = {});
// Takes the id from the sequence when it is 0 and moves the sequence past an explicit id.
Id addOutboxEntry(db::Connection &c, const OutboxEntry &v = {});
void setConfig(db::Connection &c, const QString &arquivoBalanca);

// A host table ("KORVO_PEC.LOTE_ABATE") in the engine's own SQL: one quoted name in the
// embedded file, a schema and a table on the server.
QString tableName(const db::Connection &c, const QString &table);
// Inserts one row: INSERT INTO <table> (columns...) VALUES (...). Null variants store NULL.
void insertRow(db::Connection &c, const QString &table,
               const QVector<QPair<QString, QVariant>> &columns);
// The next free value of an integer key column (max + 1).
Id nextId(db::Connection &c, const QString &table, const QString &keyColumn);

} // namespace hostdb
