#pragma once

// The carcass weighing station screen.
//
// The class is implemented in two files:
//   U_PesagemAbateNovo.cpp         the screen: creation, show, close, layout, run control
//                                  (start/stop, scale link), the queue and lot header, the
//                                  weighed grid and the summary panels, the message line;
//   U_PesagemAbateNovo_Pesagem.cpp the work: frames from the scale, weight capture and
//                                  confirmation, recording a side, the labels, the reversal,
//                                  and the traceability link.
// Each file adds its private helpers in its own section below.

#include "host/C_Form5.h"
#include "scale/Rotinas.h"
#include "weighing/Capture.h"
#include "weighing/WeightDisplay.h"

#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "grid/KeyedQuery.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QSerialPort;
class QTableView;
class QTcpSocket;
class QTimer;
class QToolButton;
class TBalanca;
class TTruTest;
class TImprimeEtqClass;
class TFMXAutenticacao;
class TFMXEcoTrace;
namespace traceability {
class OutboxSender;
struct OutboxBacklog;
}

namespace grid {
class DatasetModel;
struct CellStyle;
}
namespace weighing {
class StationModel;
}
namespace scale {
class Receiver;
class DialectReader;
class LinkWatch;
}

class TF_PesagemAbateNovo : public TF_Single_Form5 {
    Q_OBJECT
    // How deep frame handling was ever nested (1 when every frame ran to its end on its own).
    Q_PROPERTY(int captureDepthPeak READ captureDepthPeak)
public:
    // Runs FormCreate; errors there (the traceability link, say) propagate to the caller.
    explicit TF_PesagemAbateNovo(QWidget *parent = nullptr);
    ~TF_PesagemAbateNovo() override;

    static inline const QString kCaptionIniciar = QStringLiteral("&Iniciar Pesagem");
    static inline const QString kCaptionParar = QStringLiteral("&Parar Pesagem");

    // ---- Components (object names as the screen names them) -------------------------
    QFrame *pnlIniciar = nullptr;
    QPushButton *btnIniciarPesagem = nullptr;
    QToolButton *btnEstornar = nullptr;
    QFrame *pnlSeparador = nullptr;
    // Header fed by Q_Cabecalho.
    QLabel *lblPecuarista = nullptr;
    QLabel *lblOrdemCompra = nullptr;
    QLabel *lblDataAbate = nullptr;
    QLabel *lblLote = nullptr;
    QLabel *lblPesagem = nullptr;
    // Scale panel.
    QLabel *lblMensagem = nullptr;
    weighing::WeightDisplay *lblPesoLiquido = nullptr;
    QLabel *lblTara = nullptr;
    // Grids.
    QTableView *grdClassificadas = nullptr; // view cxGridDBTableView5
    QTableView *grdPrincipal = nullptr;     // view grdPrincipalDBTableView1
    grid::DatasetModel *cxGridDBTableView5 = nullptr;
    grid::DatasetModel *grdPrincipalDBTableView1 = nullptr;
    // Summaries.
    QLabel *lblResumo = nullptr;
    QFrame *pnlTipificacao = nullptr;
    QFrame *pnlEspecie = nullptr;
    QFrame *pnlNomenclatura = nullptr;
    QFrame *pnlClassificacao = nullptr;
    QFrame *pnlSexo = nullptr;
    QFrame *pnlResumo = nullptr;
    QFrame *pnlResumoDia = nullptr;
    QTimer *TimerProximaSequencia = nullptr;

    // ---- Statements -------------------------------------------------------------------
    db::Query Q_Parametro;
    db::Query Q_Parametro_Balanca;
    db::Query Q_TestaMetodo;
    db::Query Q_ProxRegistroAbate;
    db::Query Q_LoteAbate;
    db::Query Q_Cabecalho;
    db::Query qryTaraGrupoEspecie;
    db::Query Q_GravaPesagem;
    db::UpdateSql Upd_Principal;
    db::Query Q_TotalCarcaca;
    db::Query Q_ClassifPeso;
    db::Query Q_LogBalanca;
    db::Query Q_UltimoPeso;
    grid::KeyedQuery Q_GridPrincipal; // follows the station's own changes one carcass at a time
    db::Query Q_TotalLote;
    db::MemDataset Q_TotalDia; // the day's totals, summed from totaisDia_
    db::Query Q_Tipificacao;
    db::Query Q_Classificacao;
    db::Query Q_Media;
    db::Query Q_MediaSexo;
    db::Query Q_Nomenclatura;

    // ---- Station state ------------------------------------------------------------------
    QDate vDataAbate;
    int vCodigoEmpresa = 0;
    QString vNomeTerminal;
    // The day's totals per lot as last read. The day's read costs with every side of the day:
    // after its own recording the station reads the recorded lot alone; every other refresh
    // (the periodic one included) reads the whole day.
    struct TotaisDoDia {
        QDate dia;
        double linhaProducao = 0;
        bool lido = false;
        QVariant cabecas;
        QHash<qlonglong, std::pair<double, double>> lotes; // sides counted as animals, rendering
    } totaisDia_;
    QVariant loteGravado_; // the lot of the side just recorded, for the refresh that follows
    TParametrizacaoPeriferico parametroPeriferico;
    std::unique_ptr<TBalanca> objBalanca;
    std::unique_ptr<TTruTest> oTruTest;
    bool pausa_leitura = true;
    bool vConfirmouPesagem = false;
    int vIgnorarInteracoesBufferBalanca = 5;
    // The capture rules and the state they keep; the station's names refer into it.
    weighing::Capture captura;
    bool &Nova_Pesagem = captura.Nova_Pesagem;
    QString &tipo_fator = captura.regra.tipo;
    int &fator = captura.regra.fator;
    double &k = captura.regra.k;
    double &fator_macho = captura.regra.fatorMacho;
    double &fator_femea = captura.regra.fatorFemea;
    double &fator_gravar = captura.fator_gravar;
    double &vTara = captura.vTara;
    double &PesoMinimo = captura.PesoMinimo;
    double &Peso_Gravar = captura.Peso_Gravar;
    QStringList stringbalancaLog;
    std::unique_ptr<TImprimeEtqClass> vImpressaoEtq;

    // Scale link.
    QSerialPort *ComPort = nullptr;
    QTcpSocket *ssClientBalanca = nullptr;
    scale::Receiver *receiver = nullptr;
    // The named dialect of the set-up's capture protocol; none for the generic parser.
    std::unique_ptr<scale::DialectReader> dialeto;
    // Age of the last frame, link state and reopening; shown on lblEstadoBalanca.
    scale::LinkWatch *estadoBalanca = nullptr;
    QLabel *lblEstadoBalanca = nullptr;

    // Traceability link (absent when the integration is not configured).
    std::unique_ptr<db::Database> DBEcotrace;
    std::unique_ptr<TFMXAutenticacao> oFMXAutenticacao;
    std::unique_ptr<TFMXEcoTrace> oLEcoTrace;
    db::MemDataset CDS_AtualizaPesoResgate;
    db::MemDataset CDS_CancelaPeso;
    // Delivers the queued reports off the capture path; the screen shows what waits.
    std::unique_ptr<traceability::OutboxSender> envioRastreabilidade;
    QLabel *lblFilaRastreabilidade = nullptr;
    std::chrono::minutes alertaFila_{10}; // a report waiting longer shows red

    // ---- Screen (U_PesagemAbateNovo.cpp) -------------------------------------------------
    void FormCreate();
    void FormShow() override;
    bool FormCloseQuery();
    void FormDestroy();
    void B_SairClick();
    void btnIniciarPesagemClick();
    bool pesagemEmAndamento() const; // the start/stop button reads "&Parar Pesagem"
    void ExibeMensagem(bool erro, const QString &texto);
    void AjustaSeparadores();
    void TocaSomOk();
    void TocaSomErro();
    void ConfiguraBalanca();
    void ConfigurarPortaBalanca();
    void PararPesagem(); // the stop half of the start/stop button
    bool abrePortaSerial(); // the station row's serial port; false when it is missing or busy
    void reabreBalanca();   // one quick try at the lost link, for the link watch
    void balancaPerdida();
    void balancaReaberta();
    void mostraEstadoBalanca();
    void AtualizaFila();
    void Q_ProxRegistroAbateAfterOpen();
    void TimerProximaSequenciaTimer();
    void AbreGridPrincipal();
    // The weighed grid after this station changed one carcass: only its rows are read again
    // (other stations' changes arrive with the periodic refresh).
    void AtualizaGridCarcaca(double idCarcaca);
    void AtualizaResumos(const QVariant &lote);
    void AtualizaTotalDia(const QVariant &linhaProducao);
    void ConfiguraPaineisResumo();
    void grdPrincipalDBTableView1CellClick(int row);
    void setCorPeso(const QColor &cor);
    int captureDepthPeak() const { return profundidadeMaxima_; }
    // Cell highlights of the queue and the weighed grid.
    void cxGridDBTableView5CustomDrawCell(int row, int column, grid::CellStyle &style);
    void grdPrincipalDBTableView1CustomDrawCell(int row, int column, grid::CellStyle &style);
    // After-open handlers: display formats and the data-bound labels.
    void Q_CabecalhoAfterOpen();
    void Q_GridPrincipalAfterOpen();
    void Q_TotalLoteAfterOpen();
    void Q_TotalDiaAfterOpen();
    void Q_TipificacaoAfterOpen();
    void Q_ClassificacaoAfterOpen();
    void Q_MediaAfterOpen();
    void Q_MediaSexoAfterOpen();

    // ---- Work (U_PesagemAbateNovo_Pesagem.cpp) ------------------------------------------
    void ComPortRxChar(const QString &frame);       // a serial frame from the receiver
    void ssClientBalancaRead(const QString &frame); // a TCP frame from the receiver
    void RecebeLeitura(const QString &frame);
    void AcumulaLeitura(const QString &frame);
    void ProcessaLeitura(const QString &frame);
    double AplicaFator(double peso);
    double ArredondaPeso(int decimais, int intervalo, double peso);
    void CarregaTaraEFatores();
    void GravaPesagem();
    void Q_GravaPesagemAfterInsert();
    void GravaLogBalanca(const QStringList &leituras, int banda, double idCarcaca);
    bool ImprimeEtiquetaAbate();
    bool ImprimeEtiquetasSimultaneas();
    void ConfiguraEtiquetasSimultaneas();
    void ImprimeEtiquetasCracha(const QString &cracha, const QString &banda);
    void btnEstornarClick();
    double BuscaContaCorrente(double idCarcaca);
    bool outraBandaPesada(double idCarcaca, bool ladoA); // the side's other half has a weight now
    void ExcluiContaCorrente(double sequencial);
    void IniciaRastreabilidade();
    void DBEcotraceAfterConnect();
    bool RastreabilidadeAtiva();
    void PreparaAtualizacaoPeso(int lado, double peso, double sequencia);
    // Queues the prepared report in the step's open transaction; the sender delivers it.
    void EnviaAtualizacaoPeso(double idCarcaca);
    void PreparaCancelamentoPeso(int lado, double sequencia);
    void EnviaCancelamentoPeso(double idCarcaca);
    void mostraFilaRastreabilidade(const traceability::OutboxBacklog &fila);
    // Raises the client's error when the service has no such resource set up.
    void recursoRastreabilidade(const QString &recurso);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // ---- Screen helpers (U_PesagemAbateNovo.cpp) ----------------------------------------
    void montaTela();
    QWidget *montaCabecalho();
    QWidget *montaAreaTrabalho();
    QWidget *montaResumos();
    void ligaEventos();
    void reabreFila();
    void abreCabecalho(const QVariant &lote, int pesagemAtual);
    void fechaQuandoExibido();

    // Summary grids over Q_Tipificacao, Q_Media, Q_Nomenclatura, Q_Classificacao, Q_MediaSexo.
    QTableView *grdTipificacao = nullptr;
    QTableView *grdEspecie = nullptr;
    QTableView *grdNomenclatura = nullptr;
    QTableView *grdClassificacao = nullptr;
    QTableView *grdSexo = nullptr;
    // Lot and day totals: "Totais", "Pesadas", "Graxaria", "Restantes".
    QLabel *lblTotaisLote[4] = {};
    QLabel *lblTotaisDia[4] = {};
    QWidget *pnlResumoVazio = nullptr; // takes the width when no summary panel stretches
    // MODO_CLASSIFICACAO_FINAL not 0: the form closes as soon as it is shown.
    bool fecharAoExibir_ = false;
    bool emExibicao_ = false; // the show steps are running (a modal loop has not started yet)

    // ---- Work helpers (U_PesagemAbateNovo_Pesagem.cpp) ----------------------------------
    bool capturaErroAberto_ = false; // a capture error box is open: frames are dropped
    // The configured wait before a frame is handled: the frame waits here, nothing sleeps.
    QTimer *esperaQuadro_ = nullptr;
    QString quadroEmEspera_;
    QString quadroAdiado_; // handed over while another frame was being handled
    void quadroAposEspera();
    int profundidade_ = 0;        // frame handling running now (never more than 1)
    int profundidadeMaxima_ = 0;
    void mostraLeitura(const weighing::CaptureStep &passo);
    void aoEsvaziarGancho();
    // The side held for this station's hook when another station shares the queue; none: the
    // queue's head. The queue's cursor and highlight follow it.
    std::optional<weighing::QueueHead> reservada_;
    int linhaMostrada_ = 1;
    void posicionaNaReservada();
    void liberaReserva();
    bool filaAoEsvaziar_ = false; // a queue refresh is posted
    // The weight and stability a frame states, through the dialect or the generic parser;
    // false when it states none. Out of range is shown and stated as none.
    bool leituraDoQuadro(const QString &frame, double &peso, bool &estavel);
    // A recording or a reversal is running: the station's buttons do nothing meanwhile.
    class PassoEmCurso;
    int passos_ = 0;
    void habilitaBotoes(bool habilita);
    double parametroFloat(const QString &coluna);  // Q_Parametro's column; 0 without a row
    QString parametroTexto(const QString &coluna); // Q_Parametro's column; empty without a row
    void preparaRegistroPesagem(); // Q_GravaPesagem with Upd_Principal, cached, and its handler
    void suspendeGridPrincipal(bool suspende);
    void falhaGravacao(const std::exception &e); // the recording's failure path
    // The reversal up to its closing refresh: the carcass it changed, none when nothing changed.
    std::optional<double> estornaUltimaPesagem();
    bool integracaoConfigurada();                // Q_TestaMetodo has a row
    // The reports' lot: purchase order "-" lot sequence, of the side being recorded or reversed
    // (loteRelatorio_), else of the current lot.
    QString loteEcotrace();
    QString loteRelatorio_;
    static QString loteEcotrace(const QVariant &ordemCompra, const QVariant &sequencia);
    // The side being recorded, inside the recording's transaction (the new row's handler reads it).
    const weighing::LockedSide *gravando_ = nullptr;
    // After the side is committed: what is shown, printed and refreshed. Nothing here can
    // undo the recording, and a failure here is said as what it is.
    void aposGravacao(const weighing::LockedSide &lado);
};

// The station form of the last Ex_F_PesagemAbateNovo call (library-wide reference).
extern QPointer<TF_PesagemAbateNovo> F_PesagemAbateNovo;
