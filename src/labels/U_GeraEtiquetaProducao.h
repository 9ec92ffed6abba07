/*
 * Gathers what one label print needs into a single plain struct: layout, destination, query
 * values, and the screen objects and queries other label programs use. It has no methods and
 * enforces no rule between its members, so whoever fills it must keep them consistent. Copies are
 * independent in their values but share whatever the pointers refer to.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// Forward declarations are enough because the struct holds just pointers to these types; code that
// uses the objects must include their headers.
class QProgressBar;
class QStatusBar;
class QTimer;
class QWidget;

namespace db {
class Query;
}

// One label print request. A value type: copies carry their texts and variants; the
// object pointers are borrowed, never owned. Every member starts zero, empty, false,
// null or unassigned.
struct TEtiqueta {
    // --- What the label printer reads ---------------------------------------------
    // Layout, destination and the data query.
    double idLayoutImpressao = 0;
    QString portaImpressora;
    QString sqlFixaImpressao; // when not blank, replaces the layout's SQL
    QString numeroCaixa;      // also names the temporary label file
    QString dataBaseName;
    // Slaughter-record print mark.
    bool setaImpressaoClassificacaoFinalRastreabilidade = false;
    bool seta2ViaImpressa = false;
    // Values offered to the layout's query as parameters.
    QString cracha;
    QVariant dataAbate;
    QVariant idCarcacaPesagem;
    // Plain numbers, flags and pointers need an initialiser here, or a local TEtiqueta would hold
    // indeterminate values; QString, QVariant and QDateTime start null by themselves.
    qint32 banda = 0;
    QVariant codigoEmpresa;
    // Held as a double, which is exact for whole numbers up to 2^53. Zero is also the starting
    // value, so an unset id looks the same as 0, whereas the QVariant ids can be told apart while
    // unassigned.
    double idLinhaProducao = 0;
    QVariant idLoteEntrada;
    QVariant idIdioma;
    QVariant codigoCliente;
    QVariant codigoProdutoSimilar;
    QVariant sequencialProdutoSimilar;
    QVariant idPallet;
    QVariant idGancheira;
    QVariant idTabelaPcp;
    QVariant idItemTabelaPcp;
    QString codigoProduto;
    QString codigoFabricaCodBar;
    QString rastreabilidade;
    QString codigoBarrasEtiquetaInterna;
    bool etiquetaInterna = false;
    double pesoLiquido = 0;
    double pesoBruto = 0;
    double taraCaixa = 0;
    double taraEmbalagem = 0;
    double sequencialProduto = 0;
    double numeroLote = 0;
    qint32 qtdPC = 0;
    // Starts as an invalid QDateTime, not as the current time.
    QDateTime dataProducao;
    QDateTime dataImpressa;
    QDateTime dataValidade;
    db::Query *Q_ParametrosAdicionais = nullptr; // rows "parametro"/"valor", new layouts only

    // --- Carried for other label programs -----------------------------------------
    QProgressBar *BarraProgressao = nullptr;
    QStatusBar *BarraStatus = nullptr;
    // Copies of the request point to the same query object, so moving through its rows from one
    // copy moves it for the others.
    db::Query *Q_Rastreabilidade = nullptr;
    db::Query *Q_Resumo = nullptr;
    db::Query *Q_BuscaPallet = nullptr;
    db::Query *Q_SaldoProducao = nullptr;
    qint32 iteracaoEtiquetas = 0;
    bool geraLoteEntrada = false;
    bool geraProducaoAutomatica = false;
    bool validaTesteira = false;
    QVariant idMotivoSegundaVia;
    bool validaPcPrdRastreabilidade = false;
    bool atualizaPrateleira = false;
    bool usaSpoolImpressora = false;
    bool imprimeTesteira = false;
    bool utilizaRendimento = false;
    bool OrdemProducaoGenerica = false;
    bool retornoValidacaoTesteira = false;
    qint32 qtdEtiquetas = 0;
    bool validaQtdMinima = false;
    qint32 qtdPcMinima = 0;
    bool validaQtdMaxima = false;
    qint32 qtdPcMaxima = 0;
    bool validaPesoMinimoMaximo = false;
    double pesoMinimo = 0;
    double pesoMaximo = 0;
    bool ImprimePallet = false;
    double PreEtiquetaID = 0;
    double PreEtiquetaQtdePecas = 0;
    QString PreEtiquetasLeitura;
    QVariant idLoteEntradaGerado;
    QString origemProcessoLinha;
    QString operacaoProcessoTela;
    QString unidadeMedidaProduto;
    QString tipoPrateleira;
    bool validaTara = false;
    double tara = 0;
    bool validaPeso = false;
    bool validarDataValidade = false;
    QVariant dataCongelamento;
    QVariant sexo;
    qint32 producao = 0;
    qint32 reimpressao = 0;
    qint32 reprocessamento = 0;
    qint32 reclassificacao = 0;
    double tipoMovimento = 0;
    QString especieMovimento;
    QString codigoSif;
    double idParametroLote = 0;
    QVariant idLocalProducao;
    QVariant tipoEmbalagem;
    QVariant idOrdemVenda;
    QVariant sequencialPedido;
    QVariant idLoteAnteriorRep;
    bool validaIdiomaProduto = false;
    double idLayoutImpressaoSecundaria = 0;
    bool imprimeCodigoFabricaCodBar = false;
    // A 16-bit field, unlike the 32-bit counters around it: values outside -32768 to 32767 do not
    // fit.
    qint16 atualizaLoteAbate = 0;
    QString nomeTerminal;
    QStringList listaLoteAbate;
    double pesoPadraoReal = 0;
    bool utilizaProcessoProducao = false;
    double idProcesso = 0;
    QString agruparProcesso;
    // The widget must outlive every copy that uses it; deleting it does not reset this pointer to
    // null.
    QWidget *pnlConfirmaPesagem = nullptr;
    QTimer *TimerConfirmaPesagem = nullptr;
    double qtdeVara = 0;
    double idRecipienteIndustrial = 0;
    double taraTotalVara = 0;
    double pesoRecipiente = 0;
    db::Query *Q_EtiquetaInterna = nullptr;
    bool atualizarQuantidadeEtiquetasInternasImpressas = false;
    QVariant idRecepcaoOrigem;
    QVariant idRastreioOrigem;
    bool etiquetaRetornoMateriaPrima = false;
    double pesoRetornoMateriaPrima = 0;
    double qtdeEtiquetaRetorno = 0;
};
