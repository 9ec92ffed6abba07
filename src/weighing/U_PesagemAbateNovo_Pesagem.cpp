// The station at work: frames from the scale, weight capture and confirmation, recording a
// side, its labels, the reversal of the last weighing, and the traceability link.
#include "U_PesagemAbateNovo.h"

#include "Recording.h"
#include "StationSql.h"

#include "core/Decimal.h"
#include "core/Dialogs.h"
#include "core/Erro.h"
#include "core/Format.h"
#include "core/Guard.h"
#include "db/Transaction.h"
#include "host/InstallationSettings.h"
#include "host/U_FuncoesGerais.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/U_ImpressaoEtiquetaClassificacaoFinal.h"
#include "scale/Dialects.h"
#include "scale/LinkWatch.h"
#include "scale/Receiver.h"
#include "scale/U_RotinaBalanca.h"
#include "traceability/Outbox.h"
#include "traceability/OutboxSender.h"
#include "traceability/UFMXAutenticacao.h"
#include "traceability/UFMXRecursosAPI.h"
#include "traceability/UMetodosECOTRACE.h"

#include <algorithm>
#include <utility>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QSerialPort>
#include <QTableView>
#include <QTimer>

#include <cmath>
#include <exception>

namespace {

const QString kDataBase = QStringLiteral("Data_Base");
const QString kDBEcotrace = QStringLiteral("DBEcotrace");

// The session of a connection the traceability link opens for itself: the installation's role,
// the NLS settings and the company. Also runs on the outbox sender's thread.
void preparaSessaoRastreabilidade(const QString &base, int codigoEmpresa)
{
    const QString papel = host::InstallationSettings::load().setRoleStatement();
    db::Query q(base);
    q.setSql(papel);
    q.execSql();
    q.setSql(QStringList{QStringLiteral("BEGIN"), QStringLiteral("KORVO.SET_NLS_PARAMETERS;"), QStringLiteral("END;")});
    q.execSql();
    q.setSql(QStringLiteral("BEGIN korvo.pkg_korvo.Set_Empresa(:codigo_empresa); END; "));
    q.setParam(QStringLiteral("codigo_empresa"), static_cast<double>(codigoEmpresa));
    q.execSql();
}

// Gives a statement its text once; later calls keep it (and its open state).
void textoDe(db::Query &q, const QStringList &sql)
{
    if (q.sql() != sql)
        q.setSql(sql);
}

bool temLinhas(db::Dataset &ds)
{
    return ds.active() && !ds.isEmpty();
}

QDateTime comoData(const QDate &d)
{
    return QDateTime(d, QTime(0, 0));
}

// Restarts the periodic refresh when the step ends, however it ends.
struct ReiniciaTimer {
    QTimer *timer;
    ~ReiniciaTimer()
    {
        if (timer)
            timer->start();
    }
};

} // namespace

class TF_PesagemAbateNovo::PassoEmCurso {
public:
    explicit PassoEmCurso(TF_PesagemAbateNovo *f) : f_(f)
    {
        if (f_->passos_++ == 0)
            f_->habilitaBotoes(false);
    }
    ~PassoEmCurso()
    {
        if (--f_->passos_ == 0)
            f_->habilitaBotoes(true);
    }
    PassoEmCurso(const PassoEmCurso &) = delete;
    PassoEmCurso &operator=(const PassoEmCurso &) = delete;

private:
    TF_PesagemAbateNovo *f_;
};

void TF_PesagemAbateNovo::habilitaBotoes(bool habilita)
{
    for (QWidget *b : {static_cast<QWidget *>(btnIniciarPesagem), static_cast<QWidget *>(btnEstornar),
                       static_cast<QWidget *>(B_Sair)})
        if (b)
            b->setEnabled(habilita);
}

// ---- Frames from the scale ------------------------------------------------------------

void TF_PesagemAbateNovo::ComPortRxChar(const QString &frame)
{
    if (estadoBalanca)
        estadoBalanca->frameArrived();
    if (core::trim(frame).isEmpty() || pausa_leitura || capturaErroAberto_)
        return;
    // Frames still buffered from the side just recorded must not arm or confirm anything.
    if (vIgnorarInteracoesBufferBalanca >= 5)
        RecebeLeitura(frame);
    else
        ++vIgnorarInteracoesBufferBalanca;
}

void TF_PesagemAbateNovo::ssClientBalancaRead(const QString &frame)
{
    if (estadoBalanca)
        estadoBalanca->frameArrived();
    if (frame.isEmpty() || pausa_leitura || capturaErroAberto_)
        return;
    RecebeLeitura(frame);
}

void TF_PesagemAbateNovo::RecebeLeitura(const QString &frame)
{
    if (pausa_leitura || capturaErroAberto_)
        return;
    if (profundidade_ > 0) {
        // Handed over while a frame is being handled: it comes after that one, never inside it.
        quadroAdiado_ = frame;
        return;
    }
    AcumulaLeitura(frame);
    AjustaSeparadores();
    if (parametroPeriferico.TempoEspera <= 0) {
        ProcessaLeitura(frame);
        return;
    }
    // The wait is a timer: the screen stays alive, and nothing more is read until this frame
    // is handled. A newer frame handed over meanwhile takes its place.
    quadroEmEspera_ = frame;
    if (esperaQuadro_->isActive())
        return;
    if (receiver)
        receiver->hold();
    esperaQuadro_->start(parametroPeriferico.TempoEspera);
}

void TF_PesagemAbateNovo::quadroAposEspera()
{
    const QString frame = std::exchange(quadroEmEspera_, QString());
    struct Libera {
        scale::Receiver *r;
        ~Libera()
        {
            if (r)
                r->release();
        }
    } libera{receiver};
    // Stopped while it waited: the frame belongs to no weighing any more.
    if (pausa_leitura || capturaErroAberto_)
        return;
    ProcessaLeitura(frame);
}

void TF_PesagemAbateNovo::AcumulaLeitura(const QString &frame)
{
    if (!frame.isEmpty())
        stringbalancaLog << frame;
}

void TF_PesagemAbateNovo::mostraLeitura(const weighing::CaptureStep &passo)
{
    if (lblTara)
        lblTara->setText(passo.tara);
    if (lblPesoLiquido)
        lblPesoLiquido->setText(passo.peso);
    switch (passo.cor) {
    case weighing::WeightColour::Yellow:
        setCorPeso(Qt::yellow);
        break;
    case weighing::WeightColour::Green:
        setCorPeso(Qt::green);
        break;
    case weighing::WeightColour::Red:
        setCorPeso(Qt::red);
        break;
    case weighing::WeightColour::Grey:
        setCorPeso(Qt::darkGray);
        break;
    }
    if (passo.mensagem)
        ExibeMensagem(false, *passo.mensagem);
}

bool TF_PesagemAbateNovo::leituraDoQuadro(const QString &frame, double &peso, bool &estavel)
{
    if (!dialeto) {
        objBalanca->processarString(frame);
        peso = objBalanca->Peso();
        estavel = objBalanca->PesoEstavel();
        return objBalanca->StringProcessada();
    }
    // The receiver hands dialect frames over one character per byte.
    const auto leitura = dialeto->read(frame.toLatin1());
    if (!leitura)
        return false;
    if (leitura->foraDeFaixa) {
        // Never a weight: shown as such, and nothing arms or confirms on it.
        lblPesoLiquido->setText(QStringLiteral("-OL-"));
        setCorPeso(Qt::red);
        ExibeMensagem(true, QStringLiteral("Peso fora da faixa da balança (sobrecarga)!"));
        return false;
    }
    peso = leitura->peso;
    estavel = leitura->estavel;
    return true;
}

// One frame, handled to its end: the screen is updated by scheduled repaints, never by letting
// other events run in the middle of it.
void TF_PesagemAbateNovo::ProcessaLeitura(const QString &frame)
{
    struct Profundidade {
        TF_PesagemAbateNovo *f;
        explicit Profundidade(TF_PesagemAbateNovo *form) : f(form)
        {
            f->profundidadeMaxima_ = std::max(f->profundidadeMaxima_, ++f->profundidade_);
        }
        ~Profundidade()
        {
            if (--f->profundidade_ == 0 && !f->quadroAdiado_.isEmpty())
                QTimer::singleShot(0, f, core::guarded([f = f] {
                    const QString adiado = std::exchange(f->quadroAdiado_, QString());
                    if (!adiado.isEmpty())
                        f->RecebeLeitura(adiado);
                }));
        }
    } profundidade(this);
    try {
        if (!objBalanca)
            return;
        double lido = 0;
        bool estavel = false;
        if (!leituraDoQuadro(frame, lido, estavel))
            return;
        QString sexo;
        if (temLinhas(Q_ProxRegistroAbate))
            sexo = Q_ProxRegistroAbate.fieldByName(QStringLiteral("SEXO")).asString();
        const weighing::CaptureStep passo = captura.read(lido, estavel, sexo);
        mostraLeitura(passo);
        if (!passo.confirmado)
            return;

        // From the confirmation on, nothing the scale sends belongs to this side's step: a frame
        // of the side still hanging would otherwise be taken as a new reading.
        pausa_leitura = true;
        quadroAdiado_.clear();
        PassoEmCurso emCurso(this);
        struct Retoma {
            TF_PesagemAbateNovo *f;
            ~Retoma()
            {
                if (f->pesagemEmAndamento())
                    f->pausa_leitura = false;
            }
        } retoma{this};
        AtualizaFila();
        CarregaTaraEFatores();
        GravaPesagem();
    } catch (const Abort &) {
    } catch (const std::exception &e) {
        // One box at a time: frames that arrive while it is open are dropped, or boxes
        // would pile up one per frame.
        capturaErroAberto_ = true;
        struct Fecha {
            TF_PesagemAbateNovo *f;
            ~Fecha()
            {
                f->capturaErroAberto_ = false;
                if (f->receiver)
                    f->receiver->discardInput();
            }
        } fecha{this};
        core::dialogs().error(QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:") + core::messageOf(e));
    }
}

double TF_PesagemAbateNovo::AplicaFator(double peso)
{
    const weighing::DiscountRule regra{tipo_fator, fator, k, fator_macho, fator_femea};
    QString sexo;
    if (temLinhas(Q_ProxRegistroAbate))
        sexo = Q_ProxRegistroAbate.fieldByName(QStringLiteral("SEXO")).asString();
    return weighing::applyDiscount(regra, sexo, peso, fator_gravar);
}

double TF_PesagemAbateNovo::ArredondaPeso(int decimais, int intervalo, double peso)
{
    if (!(intervalo == 1 || intervalo == 2 || (intervalo == 5 && decimais >= 1 && decimais <= 3)))
        return peso;
    const double fatorIntervalo = intervalo / std::pow(10.0, decimais);
    db::Query q(kDataBase);
    q.setSql(weighing::sql::ArredondaPeso(intervalo));
    q.setParam(QStringLiteral("peso"), peso);
    q.setParam(QStringLiteral("decimais"), static_cast<qint64>(decimais));
    q.setParam(QStringLiteral("fator_intervalo"), fatorIntervalo);
    q.open();
    return q.fieldByName(QStringLiteral("peso")).asFloat();
}

void TF_PesagemAbateNovo::CarregaTaraEFatores()
{
    try {
        db::Query q(kDataBase);
        q.setSql(weighing::sql::FatoresDesconto);
        QVariant entidade = 0.0;
        if (temLinhas(Q_Cabecalho)) {
            const QVariant acessor = Q_Cabecalho.fieldByName(QStringLiteral("id_entidade_acessor")).value();
            entidade = acessor.isNull() ? QVariant() : QVariant(acessor.toDouble());
        }
        q.setParam(QStringLiteral("id_entidade"), entidade);
        q.open();
        // A null cannot become a number: such a row counts as no row.
        if (q.isEmpty())
            throw Erro(QStringLiteral("Sem fator de desconto."));
        for (const char *coluna : {"Fator", "K", "fator_macho", "fator_femea"})
            if (q.fieldByName(QString::fromLatin1(coluna)).isNull())
                throw Erro(QStringLiteral("Fator de desconto incompleto."));
        tipo_fator = q.fieldByName(QStringLiteral("Tipo_Fator")).asString();
        fator = q.fieldByName(QStringLiteral("Fator")).asInteger();
        k = q.fieldByName(QStringLiteral("K")).asFloat();
        fator_macho = q.fieldByName(QStringLiteral("fator_macho")).asFloat();
        fator_femea = q.fieldByName(QStringLiteral("fator_femea")).asFloat();
    } catch (const std::exception &) {
        // No usable row: no discount.
        tipo_fator = QStringLiteral("K");
        fator = 0;
        k = 0;
        fator_macho = 0;
        fator_femea = 0;
    }

    QVariant grupo;
    if (temLinhas(Q_ProxRegistroAbate))
        grupo = Q_ProxRegistroAbate.fieldByName(QStringLiteral("id_grupo_especie")).value();
    else if (temLinhas(Q_GridPrincipal))
        grupo = Q_GridPrincipal.fieldByName(QStringLiteral("ID_GRUPO_ESPECIE")).value();
    textoDe(qryTaraGrupoEspecie, weighing::sql::qryTaraGrupoEspecie);
    qryTaraGrupoEspecie.close();
    qryTaraGrupoEspecie.setParam(QStringLiteral("id_grupo_especie"),
                                 grupo.isNull() ? QVariant() : QVariant(static_cast<qint64>(std::llround(grupo.toDouble()))));
    qryTaraGrupoEspecie.setParam(QStringLiteral("codigo_empresa"), static_cast<qint64>(vCodigoEmpresa));
    qryTaraGrupoEspecie.open();
    if (!qryTaraGrupoEspecie.isEmpty())
        vTara = qryTaraGrupoEspecie.fieldByName(QStringLiteral("tara")).asFloat();
    else
        vTara = parametroFloat(QStringLiteral("tara_pesagem_carcaca"));
}

// ---- Recording a side -----------------------------------------------------------------

double TF_PesagemAbateNovo::parametroFloat(const QString &coluna)
{
    if (!temLinhas(Q_Parametro))
        return 0;
    const auto f = Q_Parametro.findField(coluna);
    return f ? f->asFloat() : 0.0;
}

QString TF_PesagemAbateNovo::parametroTexto(const QString &coluna)
{
    if (!temLinhas(Q_Parametro))
        return {};
    const auto f = Q_Parametro.findField(coluna);
    return f ? f->asString() : QString();
}

void TF_PesagemAbateNovo::preparaRegistroPesagem()
{
    textoDe(Q_GravaPesagem, weighing::sql::Q_GravaPesagem);
    textoDe(Q_TotalCarcaca, weighing::sql::Q_TotalCarcaca);
    textoDe(Q_ClassifPeso, weighing::sql::Q_ClassifPeso);
    textoDe(Q_LogBalanca, weighing::sql::Q_LogBalanca);
    Upd_Principal.insertSql = weighing::sql::Upd_Principal_Insert;
    Upd_Principal.modifySql = weighing::sql::Upd_Principal_Modify;
    Q_GravaPesagem.setUpdateSql(&Upd_Principal);
    Q_GravaPesagem.setCachedUpdates(true);
    Q_GravaPesagem.afterInsert = [this](db::Dataset &) { Q_GravaPesagemAfterInsert(); };
}

void TF_PesagemAbateNovo::Q_GravaPesagemAfterInsert()
{
    const QVariant lote = temLinhas(Q_LoteAbate) ? Q_LoteAbate.fieldByName(QStringLiteral("ID_LOTE_ABATE")).value()
                                                 : QVariant();
    weighing::initNewRow(Q_GravaPesagem, ProximaSequencia(QStringLiteral("KORVO_PEC.SQ_CARCACA_PESAGEM")), lote,
                         weighing::QueueHead::fromQueue(Q_ProxRegistroAbate), vNomeTerminal, vTara);
}

void TF_PesagemAbateNovo::suspendeGridPrincipal(bool suspende)
{
    if (grdPrincipal)
        grdPrincipal->setUpdatesEnabled(!suspende);
}


void TF_PesagemAbateNovo::GravaPesagem()
{
    if (TimerProximaSequencia)
        TimerProximaSequencia->stop();
    ReiniciaTimer reinicia{TimerProximaSequencia};
    PassoEmCurso passo(this);
    pausa_leitura = true;

    if (!temLinhas(Q_ProxRegistroAbate)) {
        ExibeMensagem(true, QStringLiteral("Classificação não encontrada!"));
        return;
    }
    // The head is the first row as just read, whatever row the operator selected in the grid.
    Q_ProxRegistroAbate.first();
    const weighing::QueueHead cabeca = weighing::QueueHead::fromQueue(Q_ProxRegistroAbate);
    if (parametroPeriferico.terminalDIF == 1) {
        ExibeMensagem(true, QStringLiteral("Terminal Utilizado para pesagem DIF!"));
        return;
    }

    suspendeGridPrincipal(true);
    try {
        preparaRegistroPesagem();
        weighing::SideValues lado;
        lado.peso = Peso_Gravar;
        lado.fator = fator_gravar;
        lado.pesoMinimo = PesoMinimo;
        lado.codigoEmpresa = vCodigoEmpresa;
        lado.percDesconto = parametroFloat(QStringLiteral("perc_desconto_acerto_preco"));
        lado.usaDesconto = parametroFloat(QStringLiteral("utiliza_desconto_default_preco")) == 1;
        weighing::fillSide(Q_GravaPesagem, Q_TotalCarcaca, Q_ClassifPeso, cabeca, lado, [this] { TocaSomErro(); });

        // The report goes into the outbox with the side, in one transaction: a recorded weight
        // always has its report queued, and nothing here waits on the service.
        const bool reporta = RastreabilidadeAtiva() && oLEcoTrace;
        if (reporta) {
            recursoRastreabilidade(traceability::outbox::kAtualizaPeso);
            PreparaAtualizacaoPeso(cabeca.lado(), Peso_Gravar, cabeca.sequenciaAbate);
        }
        const auto gravou = weighing::commitSide(Q_GravaPesagem, cabeca, vDataAbate, [&](double id) {
            GravaLogBalanca(stringbalancaLog, 1, id);
            if (reporta)
                EnviaAtualizacaoPeso(id);
        });
        if (gravou == weighing::Outcome::NotLinked) {
            // Rolled back: the side stays at the head of the queue with nothing written. Weighing
            // stops, or the next carcass on the hook would be recorded under this side.
            pausa_leitura = true;
            core::dialogs().error(QStringLiteral("Atenção! Problemas ao relacionar o peso com a sequencia do abate!"));
            TocaSomErro();
            suspendeGridPrincipal(false);
            if (pesagemEmAndamento())
                PararPesagem();
            return;
        }
        const double idCarcaca = Q_GravaPesagem.active()
                                     ? Q_GravaPesagem.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat()
                                     : 0.0;
        CarregaTaraEFatores();
        ExibeMensagem(false, QStringLiteral("Peso Confirmado!"));
        if (reporta && envioRastreabilidade)
            envioRastreabilidade->wake();

        if (ImprimeEtiquetaAbate()) {
            TEtiqueta etiqueta;
            etiqueta.imprimeTesteira = true;
            etiqueta.qtdEtiquetas = 1;
            etiqueta.numeroCaixa = QStringLiteral("ISENTO");
            etiqueta.idCarcacaPesagem = idCarcaca;
            etiqueta.dataAbate = comoData(vDataAbate);
            etiqueta.idLayoutImpressao = parametroFloat(QStringLiteral("ID_LAYOUT_ETQ_ABATE"));
            etiqueta.portaImpressora = parametroTexto(QStringLiteral("PORTA_IMPRESSAO_ETQ_ABATE"));
            etiqueta.banda = cabeca.lado();
            if (vImpressaoEtq)
                vImpressaoEtq->imprimirEtiqueta(etiqueta);
        } else if (ImprimeEtiquetasSimultaneas()) {
            ImprimeEtiquetasCracha(cabeca.cracha, cabeca.banda);
        }

        stringbalancaLog.clear();
        pausa_leitura = false;
        vIgnorarInteracoesBufferBalanca = 0;
        TocaSomOk();
        vConfirmouPesagem = true;
        {
            // The day's totals change by this lot alone, as far as this station knows.
            loteGravado_ = cabeca.idLoteAbate;
            const auto esquece = qScopeGuard([this] { loteGravado_.clear(); });
            AtualizaFila();
        }
        // The next side's net weight is worked out before the queue is read again: it needs the
        // tare and discount of the new head, not of the side just recorded.
        CarregaTaraEFatores();
        AtualizaGridCarcaca(idCarcaca);
        suspendeGridPrincipal(false);
        if (ComPort && ComPort->isOpen())
            ComPort->clear(QSerialPort::AllDirections);
        // What the scale sent while the side was being recorded belongs to it, not to the next.
        if (receiver)
            receiver->discardInput();
        if (parametroPeriferico.balancaComunicacao == QLatin1String("I"))
            ConfigurarPortaBalanca();
    } catch (const weighing::SideAlreadyWeighed &e) {
        falhaGravacao(e);
        core::guard([this] { AtualizaFila(); });
    } catch (const std::exception &e) {
        falhaGravacao(e);
    }
}

void TF_PesagemAbateNovo::falhaGravacao(const std::exception &e)
{
    pausa_leitura = true;
    core::dialogs().error(QStringLiteral("Atenção! Problemas ao registrar peso desta carcaça!\r") + core::messageOf(e));
    TocaSomErro();
    suspendeGridPrincipal(false);
    if (pesagemEmAndamento())
        PararPesagem();
}

void TF_PesagemAbateNovo::GravaLogBalanca(const QStringList &leituras, int banda, double idCarcaca)
{
    textoDe(Q_LogBalanca, weighing::sql::Q_LogBalanca);
    weighing::writeScaleLog(Q_LogBalanca, leituras, banda, idCarcaca, [] {
        return ProximaSequencia(QStringLiteral("korvo_pec.sq_carcaca_pesagem_log_balanca"));
    });
}

// ---- Labels ----------------------------------------------------------------------------

bool TF_PesagemAbateNovo::ImprimeEtiquetaAbate()
{
    return parametroFloat(QStringLiteral("UTILIZA_ETIQUETAS_SIMULTANEAS")) == 0
           && (parametroFloat(QStringLiteral("etq_abate_sem_rastreabilidade")) == 1
               || (parametroFloat(QStringLiteral("LOCAL_IMP_ETQ_RASTREABILIDADE")) == 1
                   && parametroFloat(QStringLiteral("MODO_CLASSIFICACAO_FINAL")) == 0));
}

bool TF_PesagemAbateNovo::ImprimeEtiquetasSimultaneas()
{
    return parametroFloat(QStringLiteral("LOCAL_IMP_ETQ_RASTREABILIDADE")) == 1
           && parametroFloat(QStringLiteral("MODO_CLASSIFICACAO_FINAL")) == 0
           && parametroFloat(QStringLiteral("UTILIZA_ETIQUETAS_SIMULTANEAS")) == 1;
}

void TF_PesagemAbateNovo::ConfiguraEtiquetasSimultaneas()
{
    if (!ImprimeEtiquetasSimultaneas() || !vImpressaoEtq)
        return;
    TALayoutEtq &config = vImpressaoEtq->Config();
    if (config.size() < 2)
        config.resize(2);
    const QString layout = parametroTexto(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO"));
    vImpressaoEtq->setIDLayout(static_cast<qint32>(parametroFloat(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO"))));
    vImpressaoEtq->setDataAbate(vDataAbate);
    config[0].Porta = parametroPeriferico.portaImpressora1;
    config[1].Porta = parametroPeriferico.portaImpressora2;

    const QString estacao = QStringLiteral(" nos parâmetros da Estação de Trabalho ") + vNomeTerminal;
    if (parametroPeriferico.portaImpressora1.isEmpty()) {
        core::dialogs().warning(QStringLiteral("Atenção! Porta Impressora#1 não informada") + estacao);
        return;
    }
    if (parametroPeriferico.portaImpressora2.isEmpty()) {
        core::dialogs().warning(QStringLiteral("Atenção! Porta Impressora#2 não informada") + estacao);
        return;
    }
    if (layout.isEmpty()) {
        core::dialogs().warning(QStringLiteral("É necessário informar o layout de etiqueta na aba \"Classificação "
                                               "Final\" no programa \"Parâmetros Compra de Gado\" !"));
        return;
    }
    if (parametroFloat(QStringLiteral("LAYOUT_ATIVO")) == 0) {
        core::dialogs().warning(QStringLiteral("O Layout (") + layout
                                + QStringLiteral(") parametrizado na aba \"Classificação Final\" no programa "
                                                 "\"Parâmetros Compra de Gado\", está \"Inativo\" "));
        return;
    }
    auto pecas = [this](const QString &impressora) {
        QStringList p;
        if (parametroFloat(QStringLiteral("IMPRIMIR_%1_TRASEIRO").arg(impressora)) > 0)
            p << QStringLiteral("1");
        if (parametroFloat(QStringLiteral("IMPRIMIR_%1_PONTA_AGULHA").arg(impressora)) > 0)
            p << QStringLiteral("2");
        if (parametroFloat(QStringLiteral("IMPRIMIR_%1_DIANTEIRO").arg(impressora)) > 0)
            p << QStringLiteral("3");
        return p.join(u',');
    };
    config[0].Pecas = pecas(QStringLiteral("P1"));
    config[1].Pecas = pecas(QStringLiteral("P2"));
}

void TF_PesagemAbateNovo::ImprimeEtiquetasCracha(const QString &cracha, const QString &banda)
{
    if (cracha.isEmpty() || !vImpressaoEtq)
        return;
    ConfiguraEtiquetasSimultaneas();
    vImpressaoEtq->imprimirEtiquetas(cracha, false, 0, QString(), banda == QLatin1String("A") ? 1 : 2);
}

// ---- Reversal --------------------------------------------------------------------------

void TF_PesagemAbateNovo::btnEstornarClick()
{
    PassoEmCurso passo(this);
    std::exception_ptr erro;
    std::optional<double> estornada;
    try {
        estornada = estornaUltimaPesagem();
    } catch (...) {
        erro = std::current_exception();
    }
    AtualizaFila();
    // A reversal that stands changed one carcass; after No or an error the whole day is read.
    if (estornada && !erro)
        AtualizaGridCarcaca(*estornada);
    else
        AbreGridPrincipal();
    if (pesagemEmAndamento())
        pausa_leitura = false;
    if (erro)
        std::rethrow_exception(erro);
}

std::optional<double> TF_PesagemAbateNovo::estornaUltimaPesagem()
{
    if (!core::dialogs().question(QStringLiteral("Deseja estornar a ultima pesagem?")))
        return std::nullopt;
    vConfirmouPesagem = false;
    pausa_leitura = true;
    if (pesagemEmAndamento())
        PararPesagem();

    textoDe(Q_UltimoPeso, weighing::sql::Q_UltimoPeso);
    Q_UltimoPeso.close();
    Q_UltimoPeso.setParam(QStringLiteral("DATA_ABATE"), comoData(vDataAbate));
    Q_UltimoPeso.setParam(QStringLiteral("CODIGO_EMPRESA"), static_cast<double>(vCodigoEmpresa));
    Q_UltimoPeso.open();
    if (Q_UltimoPeso.isEmpty()) {
        core::dialogs().error(QStringLiteral("Atenção! Não foi possível localizar pesagens realizadas por esta Estação "
                                             "de Trabalho ou não foi realizada nenhuma pesagem."));
        return std::nullopt;
    }
    Q_UltimoPeso.first();
    const bool ladoA = Q_UltimoPeso.fieldByName(QStringLiteral("BANDA")).asString() == QLatin1String("A");
    const double idCarcaca = Q_UltimoPeso.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat();
    const double sequencia = Q_UltimoPeso.fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asFloat();
    const int bandas = Q_UltimoPeso.fieldByName(QStringLiteral("POSSUI_DUAS_BANDAS")).asInteger();
    const double total = Q_UltimoPeso.fieldByName(QStringLiteral("PESO_TOTAL")).asFloat();
    const double peso = Q_UltimoPeso.fieldByName(QStringLiteral("PESO")).asFloat();
    const QVariant especie = Q_UltimoPeso.fieldByName(QStringLiteral("id_especie_gado")).value();

    const double conta = BuscaContaCorrente(idCarcaca);

    // Checks and undo first; the service hears of the cancellation only once it is committed.
    db::Query desfaz(kDataBase);
    if (bandas != 2) {
        desfaz.setSql(weighing::sql::EstornoBandaUnica(ladoA));
    } else {
        textoDe(Q_ClassifPeso, weighing::sql::Q_ClassifPeso);
        Q_ClassifPeso.close();
        Q_ClassifPeso.setParam(QStringLiteral("PESO_TOTAL"), total - peso > 0 ? total - peso : 0.1);
        Q_ClassifPeso.setParam(QStringLiteral("ID_ESPECIE_GADO"), especie.toDouble());
        Q_ClassifPeso.setParam(QStringLiteral("CODIGO_EMPRESA"), static_cast<double>(vCodigoEmpresa));
        Q_ClassifPeso.open();
        if (Q_ClassifPeso.isEmpty()) {
            core::dialogs().error(QStringLiteral("Atenção! Não foi Localizado a Classificação de Pesagem!"));
            return std::nullopt;
        }
        desfaz.setSql(weighing::sql::EstornoBandaDupla(ladoA));
        desfaz.setParam(QStringLiteral("ID_CLASSIFICACAO_PESAGEM"),
                        Q_ClassifPeso.fieldByName(QStringLiteral("ID_CLASSIFICACAO_PESAGEM")).value());
    }
    desfaz.setParam(QStringLiteral("ID_CARCACA_PESAGEM"), idCarcaca);
    // The cancellation is queued with the undo, in one transaction: it is reported exactly when
    // the reversal stands, and after the weight it cancels.
    const bool cancela = integracaoConfigurada() && oLEcoTrace;
    if (cancela) {
        recursoRastreabilidade(traceability::outbox::kCancelaPeso);
        PreparaCancelamentoPeso(ladoA ? 1 : 2, sequencia);
    }
    {
        // One transaction: the undo, the stock account and the cancellation's report.
        db::Transaction t(kDataBase);
        if (bandas != 2 && outraBandaPesada(idCarcaca, ladoA))
            throw Erro(QStringLiteral("Atenção! A outra banda desta carcaça acaba de ser pesada por outra estação; "
                                      "nada foi estornado. Tente novamente."));
        if (cancela)
            EnviaCancelamentoPeso(idCarcaca);
        if (conta > 0)
            ExcluiContaCorrente(conta);
        desfaz.execSql();
        t.commit();
    }
    if (cancela && envioRastreabilidade)
        envioRastreabilidade->wake();
    return idCarcaca;
}

// Read inside the reversal's transaction: the side read as the animal's only one may have got
// its other side from another station since, and the single-side undo deletes the whole row.
bool TF_PesagemAbateNovo::outraBandaPesada(double idCarcaca, bool ladoA)
{
    db::Query q(kDataBase);
    q.setSql(weighing::sql::OutraBanda(ladoA));
    q.setParam(QStringLiteral("id_carcaca_pesagem"), idCarcaca);
    q.open();
    return !q.isEmpty() && q.fieldByName(QStringLiteral("outra")).asFloat() > 0;
}

double TF_PesagemAbateNovo::BuscaContaCorrente(double idCarcaca)
{
    db::Query q(kDataBase);
    q.setSql(weighing::sql::BuscaContaCorrente);
    q.setParam(QStringLiteral("id_carcaca_pesagem"), idCarcaca);
    q.open();
    return q.isEmpty() ? 0.0 : q.fieldByName(QStringLiteral("sequencial_conta_corrente")).asFloat();
}

void TF_PesagemAbateNovo::ExcluiContaCorrente(double sequencial)
{
    db::Query q(kDataBase);
    q.setSql(weighing::sql::ExcluiContaCorrente);
    q.setParam(QStringLiteral("sequencial_conta_corrente"), sequencial);
    q.execSql();
}

// ---- Traceability link -----------------------------------------------------------------

bool TF_PesagemAbateNovo::integracaoConfigurada()
{
    textoDe(Q_TestaMetodo, weighing::sql::Q_TestaMetodo);
    if (!Q_TestaMetodo.active())
        Q_TestaMetodo.open();
    return !Q_TestaMetodo.isEmpty();
}

void TF_PesagemAbateNovo::IniciaRastreabilidade()
{
    if (!integracaoConfigurada())
        return;

    DBEcotrace = std::make_unique<db::Database>(kDBEcotrace);
    DBEcotrace->setParams(db::Database::get(kDataBase).params());
    DBEcotrace->afterConnect = [this](db::Database &) { DBEcotraceAfterConnect(); };
    DBEcotrace->open();

    oFMXAutenticacao = std::make_unique<TFMXAutenticacao>(kDBEcotrace, vCodigoEmpresa, QStringLiteral("ECOTRACE"), 0);
    const QString porta = core::trim(oFMXAutenticacao->PORTA);
    bool ok = false;
    const int numeroPorta = porta.toInt(&ok);
    if (!ok)
        throw Erro(QStringLiteral("A porta do serviço de rastreabilidade (\"%1\") não é um número inteiro válido.")
                       .arg(porta));

    oLEcoTrace = std::make_unique<TFMXEcoTrace>(oFMXAutenticacao->HOST, numeroPorta);
    oLEcoTrace->setDataBaseNameLog(kDBEcotrace);
    oLEcoTrace->CodigoEmpresaAutenticacao = vCodigoEmpresa;

    CDS_AtualizaPesoResgate.close();
    CDS_AtualizaPesoResgate.clearFields();
    CDS_AtualizaPesoResgate.addField(QStringLiteral("PESO"), db::FieldKind::Float);
    CDS_AtualizaPesoResgate.addField(QStringLiteral("CARCACA"), db::FieldKind::Integer);
    CDS_AtualizaPesoResgate.addField(QStringLiteral("DATA_ABATE"), db::FieldKind::DateTime);
    CDS_AtualizaPesoResgate.addField(QStringLiteral("SEQUENCIA"), db::FieldKind::Integer);
    CDS_AtualizaPesoResgate.addField(QStringLiteral("ID_LOTE_ECOTRACE"), db::FieldKind::Text, 40);
    CDS_AtualizaPesoResgate.createDataSet();

    traceability::OutboxSender::Settings envio;
    envio.databaseParams = db::Database::get(kDataBase).params();
    const int empresa = vCodigoEmpresa;
    envio.afterConnect = [empresa](db::Database &d) { preparaSessaoRastreabilidade(d.name(), empresa); };
    envio.codigoEmpresa = vCodigoEmpresa;
    const host::InstallationSettings instalacao = host::InstallationSettings::load();
    alertaFila_ = instalacao.backlogAlert;
    envio.setAsideAfter = instalacao.setAsideAfter;
    envioRastreabilidade = std::make_unique<traceability::OutboxSender>(envio);
    connect(envioRastreabilidade.get(), &traceability::OutboxSender::backlogChanged, this,
            core::guarded([this](const traceability::OutboxBacklog &fila) { mostraFilaRastreabilidade(fila); }));
    envioRastreabilidade->start();
}

void TF_PesagemAbateNovo::recursoRastreabilidade(const QString &recurso)
{
    // A resource the service is not set up for could never take the report: the step fails
    // before anything is written, instead of leaving a weight that is never reported.
    TFMXRecursosAPI *r = oLEcoTrace ? oLEcoTrace->RecursoAPI() : nullptr;
    if (!r)
        throw Erro(QStringLiteral("Serviço ECOTRACE sem banco de dados definido."));
    r->BuscaRecurso(recurso);
}

void TF_PesagemAbateNovo::mostraFilaRastreabilidade(const traceability::OutboxBacklog &fila)
{
    if (!lblFilaRastreabilidade)
        return;
    lblFilaRastreabilidade->setVisible(true);
    QString texto;
    if (fila.pending == 0) {
        texto = QStringLiteral("Rastreabilidade em dia");
    } else {
        const qint64 s = std::max<qint64>(fila.oldestPendingAgeSeconds, 0);
        texto = QStringLiteral("Rastreabilidade: %1 pendente(s), o mais antigo há %2")
                    .arg(fila.pending)
                    .arg(s < 120 ? QStringLiteral("%1 s").arg(s) : QStringLiteral("%1 min").arg(s / 60));
    }
    if (fila.refused > 0)
        texto += QStringLiteral(" - %1 recusado(s) pelo serviço").arg(fila.refused);
    if (fila.setAside > 0)
        texto += QStringLiteral(" - %1 separado(s) sem confirmação").arg(fila.setAside);
    const bool alerta =
        fila.refused > 0 || fila.setAside > 0 || fila.oldestPendingAgeSeconds > alertaFila_.count() * 60;
    lblFilaRastreabilidade->setText(texto);
    QPalette p = lblFilaRastreabilidade->palette();
    p.setColor(QPalette::WindowText, alerta ? QColor(Qt::red) : QColor(Qt::white));
    lblFilaRastreabilidade->setPalette(p);
}

void TF_PesagemAbateNovo::DBEcotraceAfterConnect()
{
    preparaSessaoRastreabilidade(kDBEcotrace, vCodigoEmpresa);
}

bool TF_PesagemAbateNovo::RastreabilidadeAtiva()
{
    return integracaoConfigurada() && parametroFloat(QStringLiteral("MODO_CLASSIFICACAO_FINAL")) == 0;
}

QString TF_PesagemAbateNovo::loteEcotrace()
{
    if (!temLinhas(Q_LoteAbate))
        return QStringLiteral("-");
    return core::floatToStr(Q_LoteAbate.fieldByName(QStringLiteral("ID_ORDEM_COMPRA_GADO")).asFloat())
           + QStringLiteral("-") + core::floatToStr(Q_LoteAbate.fieldByName(QStringLiteral("SEQUENCIA")).asFloat());
}

void TF_PesagemAbateNovo::PreparaAtualizacaoPeso(int lado, double peso, double sequencia)
{
    if (!CDS_AtualizaPesoResgate.active())
        throw Erro(QStringLiteral("Integração ECOTRACE não iniciada."));
    CDS_AtualizaPesoResgate.emptyDataSet();
    CDS_AtualizaPesoResgate.append();
    CDS_AtualizaPesoResgate.fieldByName(QStringLiteral("SEQUENCIA")).setValue(sequencia);
    CDS_AtualizaPesoResgate.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).setValue(loteEcotrace());
    CDS_AtualizaPesoResgate.fieldByName(QStringLiteral("CARCACA")).setValue(lado);
    CDS_AtualizaPesoResgate.fieldByName(QStringLiteral("DATA_ABATE")).setValue(comoData(vDataAbate));
    CDS_AtualizaPesoResgate.fieldByName(QStringLiteral("PESO")).setValue(peso);
    CDS_AtualizaPesoResgate.post();
}


void TF_PesagemAbateNovo::EnviaAtualizacaoPeso(double idCarcaca)
{
    traceability::outbox::enqueue(
        kDataBase, traceability::outbox::weightReport(kDataBase, CDS_AtualizaPesoResgate, std::llround(idCarcaca)));
}

void TF_PesagemAbateNovo::PreparaCancelamentoPeso(int lado, double sequencia)
{
    CDS_CancelaPeso.close();
    CDS_CancelaPeso.clearFields();
    CDS_CancelaPeso.addField(QStringLiteral("CARCACA"), db::FieldKind::Integer);
    CDS_CancelaPeso.addField(QStringLiteral("DATA_ABATE"), db::FieldKind::DateTime);
    CDS_CancelaPeso.addField(QStringLiteral("SEQUENCIA"), db::FieldKind::Integer);
    CDS_CancelaPeso.addField(QStringLiteral("ID_LOTE_ECOTRACE"), db::FieldKind::Text, 40);
    CDS_CancelaPeso.createDataSet();
    CDS_CancelaPeso.append();
    CDS_CancelaPeso.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).setValue(loteEcotrace());
    CDS_CancelaPeso.fieldByName(QStringLiteral("SEQUENCIA")).setValue(sequencia);
    CDS_CancelaPeso.fieldByName(QStringLiteral("CARCACA")).setValue(lado);
    CDS_CancelaPeso.fieldByName(QStringLiteral("DATA_ABATE")).setValue(comoData(vDataAbate));
    CDS_CancelaPeso.post();
}

void TF_PesagemAbateNovo::EnviaCancelamentoPeso(double idCarcaca)
{
    traceability::outbox::enqueue(
        kDataBase, traceability::outbox::cancellationReport(kDataBase, CDS_CancelaPeso, std::llround(idCarcaca)));
}
