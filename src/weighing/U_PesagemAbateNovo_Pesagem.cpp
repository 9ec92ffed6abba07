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
    if (frame.isEmpty())
        return;
    // Only the newest 50 are ever stored with a side: an idle line must not grow it for hours.
    stringbalancaLog << frame;
    if (stringbalancaLog.size() > 50)
        stringbalancaLog.removeFirst();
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
    // The receiver read the frame as it arrived: reading it again would count it twice.
    const scale::FrameReading leitura = receiver->readingOf(frame);
    if (!leitura.recusa.isEmpty()) {
        // Never a weight: shown as such, and nothing arms or confirms on it.
        lblPesoLiquido->setText(leitura.foraDeFaixa ? QStringLiteral("-OL-") : QStringLiteral("------"));
        setCorPeso(Qt::red);
        ExibeMensagem(true, leitura.recusa);
        return false;
    }
    peso = leitura.peso;
    estavel = leitura.estavel;
    return leitura.processada;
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
        const bool armado = Nova_Pesagem;
        const weighing::CaptureStep passo = captura.read(lido, estavel, sexo);
        mostraLeitura(passo);
        if (!armado && Nova_Pesagem)
            aoEsvaziarGancho();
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
        // The side is recorded against the head the operator sees: the recording locks that
        // animal and reads its side, tare and rule again. A head taken meanwhile by another
        // station is refused, never swapped for the next one under the hanging side.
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

// The hook is empty: the next side starts. Other stations may have taken the head since the
// last refresh, and the side about to hang is recorded against the head shown, so the queue is
// read again now (after this frame's step, never inside it), not only every few seconds.
void TF_PesagemAbateNovo::aoEsvaziarGancho()
{
    if (filaAoEsvaziar_)
        return;
    filaAoEsvaziar_ = true;
    QTimer::singleShot(0, this, core::guarded([this] {
        filaAoEsvaziar_ = false;
        if (!pesagemEmAndamento() || passos_ > 0)
            return;
        reservada_.reset();
        AtualizaFila();
        try {
            const weighing::HeldSide h = weighing::holdNextSide(kDataBase, Q_ProxRegistroAbate, vNomeTerminal);
            if (h.row >= 0)
                reservada_ = h.head;
        } catch (const std::exception &) {
            // Not held: the station shows the queue's head, as a station alone does; a side taken
            // meanwhile is refused at the recording.
        }
        posicionaNaReservada();
        CarregaTaraEFatores();
    }));
}

void TF_PesagemAbateNovo::posicionaNaReservada()
{
    linhaMostrada_ = 1;
    if (!temLinhas(Q_ProxRegistroAbate))
        return;
    Q_ProxRegistroAbate.first();
    if (!reservada_)
        return;
    for (int r = 1; r <= Q_ProxRegistroAbate.recordCount(); ++r) {
        Q_ProxRegistroAbate.setRecNo(r);
        if (Q_ProxRegistroAbate.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).value() == reservada_->idRegistroAbate
            && Q_ProxRegistroAbate.fieldByName(QStringLiteral("BANDA")).asString() == reservada_->banda) {
            linhaMostrada_ = r;
            if (grdClassificadas)
                grdClassificadas->viewport()->update();
            return;
        }
    }
    // Weighed or gone since: the head, as alone.
    reservada_.reset();
    Q_ProxRegistroAbate.first();
}

void TF_PesagemAbateNovo::liberaReserva()
{
    reservada_.reset();
    linhaMostrada_ = 1;
    core::guard([this] { weighing::releaseHolds(kDataBase, vNomeTerminal); });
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
    QVariant entidade = 0.0;
    if (temLinhas(Q_Cabecalho)) {
        const QVariant acessor = Q_Cabecalho.fieldByName(QStringLiteral("id_entidade_acessor")).value();
        entidade = acessor.isNull() ? QVariant() : QVariant(acessor.toDouble());
    }
    QVariant grupo;
    if (temLinhas(Q_ProxRegistroAbate))
        grupo = Q_ProxRegistroAbate.fieldByName(QStringLiteral("id_grupo_especie")).value();
    else if (temLinhas(Q_GridPrincipal))
        grupo = Q_GridPrincipal.fieldByName(QStringLiteral("ID_GRUPO_ESPECIE")).value();
    const weighing::TareAndRule t = weighing::loadTareAndRule(kDataBase, entidade, grupo, vCodigoEmpresa,
                                                              parametroFloat(QStringLiteral("tara_pesagem_carcaca")));
    captura.regra = t.regra;
    vTara = t.tara;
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
    // The row belongs to the animal's lot, whichever lot the screen shows, and holds the tare
    // its weight was netted with.
    if (gravando_) {
        weighing::initNewRow(Q_GravaPesagem, ProximaSequencia(QStringLiteral("KORVO_PEC.SQ_CARCACA_PESAGEM")),
                             gravando_->head.idLoteAbate, gravando_->head, vNomeTerminal, gravando_->tareAndRule.tara);
        return;
    }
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
    // The side held for this hook, else the first row as last read, whatever row the operator
    // selected in the grid.
    Q_ProxRegistroAbate.first();
    const weighing::QueueHead mostrada =
        reservada_ ? *reservada_ : weighing::QueueHead::fromQueue(Q_ProxRegistroAbate);
    reservada_.reset();
    linhaMostrada_ = 1;
    if (parametroPeriferico.terminalDIF == 1) {
        ExibeMensagem(true, QStringLiteral("Terminal Utilizado para pesagem DIF!"));
        return;
    }

    suspendeGridPrincipal(true);
    weighing::LockedSide lado;
    try {
        preparaRegistroPesagem();
        weighing::SideReading leitura;
        leitura.lido = captura.Lido_Gravar;
        leitura.codigoEmpresa = vCodigoEmpresa;
        leitura.percDesconto = parametroFloat(QStringLiteral("perc_desconto_acerto_preco"));
        leitura.usaDesconto = parametroFloat(QStringLiteral("utiliza_desconto_default_preco")) == 1;
        leitura.taraPadrao = parametroFloat(QStringLiteral("tara_pesagem_carcaca"));
        leitura.estacao = vNomeTerminal;
        leitura.dataAbate = vDataAbate;
        leitura.arredonda = captura.arredonda;
        // The report goes into the outbox with the side, in one transaction: a recorded weight
        // always has its report queued, and nothing here waits on the service.
        const bool reporta = RastreabilidadeAtiva() && oLEcoTrace;
        if (reporta)
            recursoRastreabilidade(traceability::outbox::kAtualizaPeso);

        // Everything the side is decided on is read inside the transaction, with the animal
        // locked: another station's side, a reversal or the office's change lands before or
        // after this step, never in the middle of it.
        const auto esquece = qScopeGuard([this] {
            gravando_ = nullptr;
            loteRelatorio_.clear();
        });
        const auto gravou = weighing::recordSide(
            Q_GravaPesagem, Q_TotalCarcaca, Q_ClassifPeso, mostrada, leitura, lado,
            [this](const weighing::LockedSide &l) {
                gravando_ = &l;
                loteRelatorio_ = loteEcotrace(l.idOrdemCompraGado, l.sequenciaLote);
            },
            [&](const weighing::LockedSide &l) {
                GravaLogBalanca(stringbalancaLog, l.head.lado(), l.idCarcaca);
                if (reporta) {
                    PreparaAtualizacaoPeso(l.head.lado(), l.peso, l.head.sequenciaAbate);
                    EnviaAtualizacaoPeso(l.idCarcaca);
                }
            },
            [this] { TocaSomErro(); });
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
        if (reporta && envioRastreabilidade)
            envioRastreabilidade->wake();
    } catch (const weighing::SideAlreadyWeighed &e) {
        falhaGravacao(e);
        core::guard([this] { AtualizaFila(); });
        return;
    } catch (const weighing::SideLeftQueue &e) {
        falhaGravacao(e);
        core::guard([this] { AtualizaFila(); });
        return;
    } catch (const weighing::SemClassificacao &e) {
        // The class's own box, once nothing is held; weighing stops, or the next carcass would
        // be taken for this side.
        pausa_leitura = true;
        core::dialogs().error(core::messageOf(e));
        TocaSomErro();
        suspendeGridPrincipal(false);
        if (pesagemEmAndamento())
            PararPesagem();
        return;
    } catch (const std::exception &e) {
        falhaGravacao(e);
        return;
    }
    aposGravacao(lado);
}

void TF_PesagemAbateNovo::aposGravacao(const weighing::LockedSide &lado)
{
    // The side is in the database: from here on the station says so, whatever fails next, and
    // the queue moves past it.
    stringbalancaLog.clear();
    pausa_leitura = false;
    vIgnorarInteracoesBufferBalanca = 0;
    vConfirmouPesagem = true;
    Peso_Gravar = lado.peso;
    fator_gravar = lado.fator;
    if (lblPesoLiquido)
        lblPesoLiquido->setText(weighing::Capture::formatPeso(lado.peso));
    ExibeMensagem(false, QStringLiteral("Peso Confirmado!"));
    TocaSomOk();

    QStringList falhas;
    try {
        if (ImprimeEtiquetaAbate()) {
            TEtiqueta etiqueta;
            etiqueta.imprimeTesteira = true;
            etiqueta.qtdEtiquetas = 1;
            etiqueta.numeroCaixa = QStringLiteral("ISENTO");
            etiqueta.idCarcacaPesagem = lado.idCarcaca;
            etiqueta.dataAbate = comoData(vDataAbate);
            etiqueta.idLayoutImpressao = parametroFloat(QStringLiteral("ID_LAYOUT_ETQ_ABATE"));
            // A station with a printer of its own prints there: two stations of one company never
            // share the company's label printer by accident.
            etiqueta.portaImpressora = core::trim(parametroPeriferico.portaImpressora1).isEmpty()
                                           ? parametroTexto(QStringLiteral("PORTA_IMPRESSAO_ETQ_ABATE"))
                                           : parametroPeriferico.portaImpressora1;
            etiqueta.banda = lado.head.lado();
            if (vImpressaoEtq)
                vImpressaoEtq->imprimirEtiqueta(etiqueta);
        } else if (ImprimeEtiquetasSimultaneas()) {
            ImprimeEtiquetasCracha(lado.head.cracha, lado.head.banda);
        }
    } catch (const Abort &) {
    } catch (const std::exception &e) {
        falhas << QStringLiteral("Peso gravado, mas a etiqueta não foi impressa (carcaça %1, banda %2): %3")
                      .arg(core::floatToStr(lado.idCarcaca), lado.head.banda, core::messageOf(e));
    }

    try {
        {
            // The day's totals change by this lot alone, as far as this station knows.
            loteGravado_ = lado.head.idLoteAbate;
            const auto esquece = qScopeGuard([this] { loteGravado_.clear(); });
            AtualizaFila();
        }
        if (!temLinhas(Q_ProxRegistroAbate))
            ExibeMensagem(false, QStringLiteral("Peso Confirmado! Não há mais carcaças na fila de pesagem."));
        else
            ExibeMensagem(false, QStringLiteral("Peso Confirmado!"));
        // The next side's net weight is shown with the tare and discount of the new head.
        CarregaTaraEFatores();
        AtualizaGridCarcaca(lado.idCarcaca);
    } catch (const std::exception &e) {
        falhas << QStringLiteral("Peso gravado, mas a tela não foi atualizada: %1").arg(core::messageOf(e));
    }
    suspendeGridPrincipal(false);
    try {
        if (ComPort && ComPort->isOpen())
            ComPort->clear(QSerialPort::AllDirections);
        // What the scale sent while the side was being recorded belongs to it, not to the next.
        if (receiver)
            receiver->discardInput();
        if (parametroPeriferico.balancaComunicacao == QLatin1String("I"))
            ConfigurarPortaBalanca();
    } catch (const std::exception &e) {
        falhas << QStringLiteral("Peso gravado, mas a balança não foi reconectada: %1").arg(core::messageOf(e));
    }
    if (!falhas.isEmpty()) {
        // Weighing stops for the operator to see to it; the side stays recorded.
        pausa_leitura = true;
        ExibeMensagem(true, falhas.first());
        TocaSomErro();
        core::dialogs().error(falhas.join(QStringLiteral("\r")));
        if (pesagemEmAndamento())
            PararPesagem();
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
    try {
        estornaUltimaPesagem();
    } catch (...) {
        erro = std::current_exception();
    }
    // Whatever happened: the queue and the whole weighed grid as they are now, other stations'
    // sides included.
    AtualizaFila();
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

    const QString semPesagem = QStringLiteral("Atenção! Não foi possível localizar pesagens realizadas por esta "
                                              "Estação de Trabalho ou não foi realizada nenhuma pesagem.");
    textoDe(Q_UltimoPeso, weighing::sql::Q_UltimoPeso);
    auto ultimoPeso = [this] {
        Q_UltimoPeso.close();
        Q_UltimoPeso.setParam(QStringLiteral("DATA_ABATE"), comoData(vDataAbate));
        Q_UltimoPeso.setParam(QStringLiteral("CODIGO_EMPRESA"), static_cast<double>(vCodigoEmpresa));
        Q_UltimoPeso.setParam(QStringLiteral("ESTACAO"), vNomeTerminal);
        Q_UltimoPeso.open();
        Q_UltimoPeso.first();
    };
    const bool cancela = integracaoConfigurada() && oLEcoTrace;
    if (cancela)
        recursoRastreabilidade(traceability::outbox::kCancelaPeso);

    // One transaction: the undo, the stock account, the station's note and the cancellation's
    // report. The animal is locked before its sides are read: a side another station records
    // on it now lands before this step (and is seen) or after it.
    QString semClasse; // a message shown once the transaction has ended
    double idCarcaca = 0;
    {
        db::Transaction t(kDataBase);
        ultimoPeso();
        if (Q_UltimoPeso.isEmpty()) {
            t.rollback();
            core::dialogs().error(semPesagem);
            return std::nullopt;
        }
        const QVariant animal = Q_UltimoPeso.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).value();
        weighing::QueueHead travada;
        travada.idRegistroAbate = animal;
        weighing::lockAnimalSide(kDataBase, travada);
        // Read again under the lock: what it returns now is what the undo changes.
        ultimoPeso();
        if (Q_UltimoPeso.isEmpty() || Q_UltimoPeso.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).value() != animal) {
            t.rollback();
            throw Erro(QStringLiteral("Atenção! A última pesagem desta estação acaba de mudar; nada foi estornado. "
                                      "Tente novamente."));
        }
        const bool ladoA = Q_UltimoPeso.fieldByName(QStringLiteral("BANDA")).asString() == QLatin1String("A");
        idCarcaca = Q_UltimoPeso.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat();
        const double sequencia = Q_UltimoPeso.fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asFloat();
        const int bandas = Q_UltimoPeso.fieldByName(QStringLiteral("POSSUI_DUAS_BANDAS")).asInteger();
        const double total = Q_UltimoPeso.fieldByName(QStringLiteral("PESO_TOTAL")).asFloat();
        const double peso = Q_UltimoPeso.fieldByName(QStringLiteral("PESO")).asFloat();
        const QVariant especie = Q_UltimoPeso.fieldByName(QStringLiteral("id_especie_gado")).value();
        const QVariant lote = Q_UltimoPeso.fieldByName(QStringLiteral("ID_LOTE_ABATE")).value();

        const double conta = BuscaContaCorrente(idCarcaca);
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
                semClasse = QStringLiteral("Atenção! Não foi Localizado a Classificação de Pesagem!");
            } else {
                desfaz.setSql(weighing::sql::EstornoBandaDupla(ladoA));
                desfaz.setParam(QStringLiteral("ID_CLASSIFICACAO_PESAGEM"),
                                Q_ClassifPeso.fieldByName(QStringLiteral("ID_CLASSIFICACAO_PESAGEM")).value());
            }
        }
        if (!semClasse.isEmpty()) {
            t.rollback();
        } else {
            desfaz.setParam(QStringLiteral("ID_CARCACA_PESAGEM"), idCarcaca);
            if (bandas != 2 && outraBandaPesada(idCarcaca, ladoA))
                throw Erro(QStringLiteral("Atenção! A outra banda desta carcaça acaba de ser pesada por outra estação; "
                                          "nada foi estornado. Tente novamente."));
            // The cancellation is queued with the undo: it is reported exactly when the reversal
            // stands, after the weight it cancels, with the lot the side was recorded under.
            if (cancela) {
                db::Query l(kDataBase);
                l.setSql(weighing::sql::LoteDoAnimal);
                l.setParam(QStringLiteral("id_lote_abate"), lote.toDouble());
                l.open();
                loteRelatorio_ = l.isEmpty() ? QStringLiteral("-")
                                             : loteEcotrace(l.fieldByName(QStringLiteral("id_ordem_compra_gado")).value(),
                                                            l.fieldByName(QStringLiteral("sequencia")).value());
                const auto esquece = qScopeGuard([this] { loteRelatorio_.clear(); });
                PreparaCancelamentoPeso(ladoA ? 1 : 2, sequencia);
                EnviaCancelamentoPeso(idCarcaca);
            }
            desfaz.execSql();
            // Once no weighing row refers to the entry any more.
            if (conta > 0)
                ExcluiContaCorrente(conta);
            db::Query estacao(kDataBase);
            estacao.setSql(weighing::sql::ExcluiEstacao);
            estacao.setParam(QStringLiteral("id_registro_abate"), animal.toDouble());
            estacao.setParam(QStringLiteral("banda"), ladoA ? 1.0 : 2.0);
            estacao.execSql();
            t.commit();
        }
    }
    if (!semClasse.isEmpty()) {
        core::dialogs().error(semClasse);
        return std::nullopt;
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

QString TF_PesagemAbateNovo::loteEcotrace(const QVariant &ordemCompra, const QVariant &sequencia)
{
    return core::floatToStr(ordemCompra.toDouble()) + QStringLiteral("-") + core::floatToStr(sequencia.toDouble());
}

QString TF_PesagemAbateNovo::loteEcotrace()
{
    if (!loteRelatorio_.isEmpty())
        return loteRelatorio_;
    if (!temLinhas(Q_LoteAbate))
        return QStringLiteral("-");
    return loteEcotrace(Q_LoteAbate.fieldByName(QStringLiteral("ID_ORDEM_COMPRA_GADO")).value(),
                        Q_LoteAbate.fieldByName(QStringLiteral("SEQUENCIA")).value());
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
