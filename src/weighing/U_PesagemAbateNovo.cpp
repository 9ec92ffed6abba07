/*
 * Builds the weighing station's window and runs its cycle around the scale link, the queue of
 * sides and the weighed grid. Construction lays out the widgets, wires events and statement texts,
 * then creates the scale objects; showing the form reads the station's parameters and opens the
 * queue. Opening the queue cascades through the afterOpen handlers: its first row picks the lot
 * whose summaries, day totals and header are reopened. The start button opens the link and lets
 * frames in, and the link watch reports loss and recovery. The button's caption, pausa_leitura and
 * vConfirmouPesagem are the state these paths share.
 */
#include "weighing/U_PesagemAbateNovo.h"

#include "core/Dialogs.h"
#include "core/Format.h"
#include "core/Guard.h"
#include "host/InstallationSettings.h"
#include "host/U_FuncoesGerais.h"
#include "labels/PrinterOutput.h"
#include "labels/U_ImpressaoEtiquetaClassificacaoFinal.h"
#include "scale/Dialects.h"
#include "scale/LinkWatch.h"
#include "scale/Receiver.h"
#include "scale/U_RotinaBalanca.h"
#include "scale/U_TruTest.h"
#include "traceability/HttpChannel.h"
#include "traceability/UFMXAutenticacao.h"
#include "traceability/OutboxSender.h"
#include "traceability/UMetodosECOTRACE.h"
#include "weighing/SerialSetup.h"
#include "weighing/StationGrid.h"
#include "weighing/StationSql.h"
#include "weighing/WeightDisplay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSerialPort>
#include <QTableView>
#include <QTcpSocket>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// A QPointer turns null when the form is destroyed, so callers that test it first do not reach a
// deleted window.
QPointer<TF_PesagemAbateNovo> F_PesagemAbateNovo;

namespace {

const QColor kVerdeTitulo(134, 249, 142);
const QColor kCinzaTitulo(172, 172, 172);
const QColor kCinzaBalanca(187, 187, 187);
const QColor kCinzaResumoDia(128, 128, 128);
const QColor kVerde(0, 128, 0);
const QColor kVermelho(255, 0, 0);
const QColor kAzulMarinho(0, 0, 128);
// Marks one row in either grid: the side being shown in the queue or, while vConfirmouPesagem is
// set, the newest row of the weighed grid.
const QColor kDestaque(0, 255, 0);

// No thousands mark here: 1234.5 shows as 1234.5 in the summaries, while kFormatoPeso shows it as
// 1,234.5.
const QString kFormatoResumo = QStringLiteral("#######0.0");
const QString kFormatoPeso = QStringLiteral("##,###,##0.0");

// Starting size only, through resize(); the layouts follow the window from there on.
constexpr int kLarguraTela = 1089;
constexpr int kAlturaTela = 532;
// Header and summaries have fixed heights; the work area between them is the one part of the body
// with a stretch factor, so it takes the height that is left.
constexpr int kAlturaCabecalho = 87;
constexpr int kAlturaResumo = 116;
// Shared by barraTitulo and the message bar, which keeps the tops of the three work columns level.
constexpr int kAlturaTitulo = 23;

// Widths of the summary panels that do not stretch.
constexpr int kLarguraTipificacao = 125;
constexpr int kLarguraEspecie = 140;
constexpr int kLarguraNomenclatura = 110;
constexpr int kLarguraClassificacao = 125;
constexpr int kLarguraSexo = 190;
// This width and the next are applied once, while the layout is built. The five above are applied
// by ConfiguraPaineisResumo, which frees one panel from its width so that it can stretch.
constexpr int kLarguraResumo = 220;
constexpr int kLarguraResumoDia = 200;

// Sizes are pixels, not points, so the text keeps its proportion to the pixel heights fixed above
// whatever the screen's DPI.
QFont fonte(const QString &familia, int pixels, bool negrito)
{
    QFont f(familia);
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

// An invalid colour means "not set", but the two arguments differ: without texto the text colour
// stays as it was, while without fundo the automatic fill is switched off and the parent's
// background shows through.
void pinta(QWidget *w, const QColor &fundo, const QColor &texto = QColor())
{
    // A plain child widget does not paint its Window colour unless the automatic fill is on, so
    // the palette entry alone would show nothing.
    w->setAutoFillBackground(fundo.isValid());
    QPalette p = w->palette();
    if (fundo.isValid())
        p.setColor(QPalette::Window, fundo);
    if (texto.isValid()) {
        // Labels draw with WindowText and buttons with ButtonText; setting both lets one helper
        // serve either kind.
        p.setColor(QPalette::WindowText, texto);
        p.setColor(QPalette::ButtonText, texto);
    }
    w->setPalette(p);
}

// The parent owns the label. With no nome it stays without an object name, as the fixed captions
// do; the labels written at run time are given one.
QLabel *rotulo(QWidget *pai, const QString &texto, const QString &nome = {})
{
    auto *l = new QLabel(texto, pai);
    if (!nome.isEmpty())
        l->setObjectName(nome);
    return l;
}

QLabel *barraTitulo(QWidget *pai, const QString &texto, const QColor &cor)
{
    auto *l = rotulo(pai, texto);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedHeight(kAlturaTitulo);
    l->setFont(fonte(QStringLiteral("Verdana"), 12, true));
    pinta(l, cor, Qt::black);
    return l;
}

QFrame *painel(QWidget *pai, const QString &nome)
{
    auto *p = new QFrame(pai);
    p->setObjectName(nome);
    p->setFrameShape(QFrame::NoFrame);
    return p;
}

// Creates a view with its model on ds. The model keeps watching that dataset, so ds must outlive
// it; the destructor sees to that order. Callers that need the model later, to style cells,
// receive it through modelo.
QTableView *grade(QWidget *pai, const QString &nome, db::Dataset *ds, QVector<weighing::GridColumn> colunas,
                  weighing::StationModel **modelo = nullptr)
{
    auto *v = new QTableView(pai);
    v->setObjectName(nome);
    auto *m = new weighing::StationModel(ds, std::move(colunas), v);
    weighing::setupGrid(v, m);
    // Ignoring the preferred width keeps wide columns from pushing the window out; the layout
    // around the grid decides its width.
    v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    if (modelo)
        *modelo = m;
    return v;
}

// A summary panel holding one grid.
QFrame *painelResumo(QWidget *pai, const QString &nome, QTableView *&view, const QString &nomeGrade, db::Dataset *ds,
                     QVector<weighing::GridColumn> colunas)
{
    // view is a reference to the form's own pointer, so the grid is stored in its member while the
    // caller receives just the panel.
    QFrame *p = painel(pai, nome);
    auto *l = new QVBoxLayout(p);
    // The single pixel on the right leaves a line between neighbouring panels.
    l->setContentsMargins(0, 0, 1, 0);
    view = grade(p, nomeGrade, ds, std::move(colunas));
    view->verticalHeader()->setDefaultSectionSize(16);
    l->addWidget(view);
    return p;
}

// Four captions over four values.
QFrame *painelTotais(QWidget *pai, const QString &nome, QLabel *(&valores)[4], const QString &prefixo,
                     const QColor &corValor)
{
    // valores is a reference to an array of exactly four labels, so an array of another size does
    // not compile. The order set here (total, weighed, graxaria, remaining) is the order in which
    // the two totals handlers fill them.
    QFrame *p = painel(pai, nome);
    auto *g = new QGridLayout(p);
    g->setContentsMargins(2, 2, 2, 2);
    g->setHorizontalSpacing(2);
    g->setVerticalSpacing(0);
    const QString titulos[4] = {QStringLiteral("Totais"), QStringLiteral("Pesadas"), QStringLiteral("Graxaria"),
                                QStringLiteral("Restantes")};
    const QString nomes[4] = {QStringLiteral("Totais"), QStringLiteral("Pesadas"), QStringLiteral("Graxaria"),
                              QStringLiteral("Restantes")};
    for (int i = 0; i < 4; ++i) {
        QLabel *t = rotulo(p, titulos[i]);
        t->setAlignment(Qt::AlignCenter);
        t->setFont(fonte(QStringLiteral("Verdana"), 10, false));
        // The caption follows the value's colour: white values mean the dark panel of the day,
        // where black captions would be hard to read.
        pinta(t, QColor(), corValor == Qt::white ? QColor(Qt::white) : QColor(Qt::black));
        g->addWidget(t, 0, i);
        // Object names join the column and the prefix: "Pesadas" with "Lote" gives lblPesadasLote,
        // and with "Dia" lblPesadasDia.
        valores[i] = rotulo(p, QString(), QStringLiteral("lbl%1%2").arg(nomes[i], prefixo));
        valores[i]->setAlignment(Qt::AlignCenter);
        valores[i]->setFont(fonte(QStringLiteral("Verdana"), 14, true));
        pinta(valores[i], QColor(), corValor);
        g->addWidget(valores[i], 1, i);
    }
    return p;
}

} // namespace

// ---- Creation and layout ------------------------------------------------------------------

TF_PesagemAbateNovo::TF_PesagemAbateNovo(QWidget *parent) : TF_Single_Form5(parent)
{
    // The next calls depend on each other: ligaEventos uses the widgets and models that montaTela
    // creates, and FormCreate opens a statement that has its text from ligaEventos and hands over
    // the port from montaTela.
    setObjectName(QStringLiteral("F_PesagemAbateNovo"));
    setWindowTitle(QStringLiteral("Pesagem Abate"));
    montaTela();
    ligaEventos();
    FormCreate();
}

TF_PesagemAbateNovo::~TF_PesagemAbateNovo()
{
    // Runs while the child widgets and the port still exist, because the poller released in it was
    // given ComPort.
    core::guard([this] { FormDestroy(); });
    // The receiver holds the parser and the models watch the statements: both go before the members.
    delete std::exchange(receiver, nullptr);
    // The models are children of their views, and Qt deletes child widgets in the base destructor,
    // after this class's dataset members are gone. Deleting them here keeps a model from outliving
    // the dataset it watches.
    qDeleteAll(findChildren<grid::DatasetModel *>());
}

void TF_PesagemAbateNovo::montaTela()
{
    resize(kLarguraTela, kAlturaTela);

    // Toolbar, laid out by tag.
    host::setTag(Panel_Separator_1, 1);
    pnlIniciar = painel(ToolBar1, QStringLiteral("pnlIniciar"));
    pnlIniciar->setGeometry(0, 0, 120, kToolBarButtonHeight);
    pinta(pnlIniciar, kVerde);
    // The tags give the toolbar order that OrdenaBotoesToolbar applies: start 0, separator 1,
    // reversal 2, gap 3, exit 4. That is why the geometries here can leave x at 0.
    host::setTag(pnlIniciar, 0);
    btnIniciarPesagem = new QPushButton(kCaptionIniciar, pnlIniciar);
    btnIniciarPesagem->setObjectName(QStringLiteral("btnIniciarPesagem"));
    btnIniciarPesagem->setToolTip(QStringLiteral("Iniciar Pesagem"));
    btnIniciarPesagem->setFlat(true);
    // Without keyboard focus a press of the space bar cannot start or stop the run by accident.
    btnIniciarPesagem->setFocusPolicy(Qt::NoFocus);
    btnIniciarPesagem->setGeometry(0, 0, pnlIniciar->width(), pnlIniciar->height());
    btnIniciarPesagem->setFont(fonte(QStringLiteral("Verdana"), 12, true));
    pinta(btnIniciarPesagem, QColor(), Qt::white);

    btnEstornar = new QToolButton(ToolBar1);
    btnEstornar->setObjectName(QStringLiteral("btnEstornar"));
    btnEstornar->setText(QStringLiteral("&Estornar"));
    btnEstornar->setToolTip(QStringLiteral("Estornar Ultima Pesagem"));
    btnEstornar->setAutoRaise(true);
    btnEstornar->setFocusPolicy(Qt::NoFocus);
    btnEstornar->setGeometry(0, 0, 80, kToolBarButtonHeight);
    QFont fe = btnEstornar->font();
    fe.setBold(true);
    btnEstornar->setFont(fe);
    pinta(btnEstornar, QColor(), kAzulMarinho);
    host::setTag(btnEstornar, 2);

    pnlSeparador = painel(ToolBar1, QStringLiteral("pnlSeparador"));
    pnlSeparador->setGeometry(0, 0, 8, kToolBarButtonHeight);
    host::setTag(pnlSeparador, 3);
    host::setTag(B_Sair, 4);

    auto *corpo = new QVBoxLayout(clientArea());
    corpo->setContentsMargins(0, 0, 0, 0);
    corpo->setSpacing(0);
    corpo->addWidget(montaCabecalho());
    corpo->addWidget(montaAreaTrabalho(), 1);
    corpo->addWidget(montaResumos());

    // Scale link components: design-time settings the station's set-up overrides.
    ComPort = new QSerialPort(this);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    ComPort->setPortName(QStringLiteral("COM1"));
    ComPort->setBaudRate(9600);
    ComPort->setParity(QSerialPort::NoParity);
    ComPort->setStopBits(QSerialPort::OneStop);
    ComPort->setDataBits(QSerialPort::Data8);
    ComPort->setFlowControl(QSerialPort::NoFlowControl);
    ssClientBalanca = new QTcpSocket(this);
    ssClientBalanca->setObjectName(QStringLiteral("ssClientBalanca"));

    TimerProximaSequencia = new QTimer(this);
    TimerProximaSequencia->setObjectName(QStringLiteral("TimerProximaSequencia"));
    // 20 s between queue refreshes. FormCreate starts the timer as its last step, and a tick
    // outside a run does nothing but restart it.
    TimerProximaSequencia->setInterval(20000);
}

QWidget *TF_PesagemAbateNovo::montaCabecalho()
{
    QFrame *cab = painel(clientArea(), QStringLiteral("pnlCabecalho"));
    cab->setFixedHeight(kAlturaCabecalho);
    pinta(cab, Qt::white);
    auto *g = new QGridLayout(cab);
    g->setContentsMargins(10, 6, 10, 6);
    g->setHorizontalSpacing(16);
    g->setVerticalSpacing(2);

    const QColor destaque = palette().color(QPalette::Highlight);
    // Both helpers create their labels inside cab, so the ones meant for the lot box are moved to
    // caixa further down.
    auto legenda = [&](const QString &texto) {
        QLabel *l = rotulo(cab, texto);
        l->setFont(fonte(QStringLiteral("Verdana"), 12, false));
        pinta(l, QColor(), Qt::black);
        return l;
    };
    auto valor = [&](const QString &nome, int pixels, const QColor &cor) {
        QLabel *l = rotulo(cab, QString(), nome);
        l->setFont(fonte(QStringLiteral("Verdana"), pixels, true));
        pinta(l, QColor(), cor);
        return l;
    };
    g->addWidget(legenda(QStringLiteral("Pecuarista")), 0, 0);
    g->addWidget(legenda(QStringLiteral("Ordem Compra")), 0, 1);
    g->addWidget(legenda(QStringLiteral("Data Abate")), 0, 2);
    lblPecuarista = valor(QStringLiteral("lblPecuarista"), 21, destaque);
    lblOrdemCompra = valor(QStringLiteral("lblOrdemCompra"), 21, destaque);
    lblDataAbate = valor(QStringLiteral("lblDataAbate"), 21, destaque);
    // A long name is cut at the column's edge instead of widening the window.
    lblPecuarista->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    g->addWidget(lblPecuarista, 1, 0);
    g->addWidget(lblOrdemCompra, 1, 1);
    g->addWidget(lblDataAbate, 1, 2);
    // Of the width the lot box leaves, 4:2:2 gives the first column half: 400 of 800 pixels, with
    // 200 for each of the other two.
    g->setColumnStretch(0, 4);
    g->setColumnStretch(1, 2);
    g->setColumnStretch(2, 2);

    auto *caixa = new QFrame(cab);
    caixa->setObjectName(QStringLiteral("pnlLote"));
    caixa->setFrameShape(QFrame::Box);
    caixa->setFixedWidth(280);
    QPalette cp = caixa->palette();
    // A plain box frame draws its line in WindowText, so this greys the border. The labels inside
    // set their own text colours and are not affected.
    cp.setColor(QPalette::WindowText, Qt::gray);
    caixa->setPalette(cp);
    auto *gc = new QGridLayout(caixa);
    gc->setContentsMargins(8, 2, 8, 2);
    gc->setVerticalSpacing(0);
    QLabel *lLote = legenda(QStringLiteral("Lote"));
    QLabel *lPesagem = legenda(QStringLiteral("Pesagem"));
    lLote->setParent(caixa);
    lPesagem->setParent(caixa);
    lPesagem->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gc->addWidget(lLote, 0, 0);
    gc->addWidget(lPesagem, 0, 1);
    lblLote = valor(QStringLiteral("lblLote"), 24, kVermelho);
    lblPesagem = valor(QStringLiteral("lblPesagem"), 24, kVermelho);
    lblLote->setParent(caixa);
    lblPesagem->setParent(caixa);
    lblPesagem->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gc->addWidget(lblLote, 1, 0);
    gc->addWidget(lblPesagem, 1, 1);
    // Spans both rows, so the box stands beside the captions and the values alike.
    g->addWidget(caixa, 0, 3, 2, 1);
    return cab;
}

QWidget *TF_PesagemAbateNovo::montaAreaTrabalho()
{
    auto *area = new QWidget(clientArea());
    area->setObjectName(QStringLiteral("pnlAreaTrabalho"));
    auto *h = new QHBoxLayout(area);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    // Ignored widths with the same stretch give three equal columns whatever they contain: 363
    // pixels each at the starting width of 1089.
    auto coluna = [&](const QString &nome) {
        auto *c = new QWidget(area);
        c->setObjectName(nome);
        c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        auto *v = new QVBoxLayout(c);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        h->addWidget(c, 1);
        return v;
    };

    QVBoxLayout *esq = coluna(QStringLiteral("pnlClassificadas"));
    esq->addWidget(barraTitulo(area, QStringLiteral("Carcaças Classificadas e não Pesadas"), kVerdeTitulo));
    // LINHA has width 0 because it is not for the operator: cxGridDBTableView5CustomDrawCell
    // compares it with linhaMostrada_ to find the row to highlight.
    weighing::StationModel *fila = nullptr;
    grdClassificadas = grade(area, QStringLiteral("grdClassificadas"), &Q_ProxRegistroAbate,
                             {{QStringLiteral("Lote"), QStringLiteral("NUMERO_LOTE"), 50},
                              {QStringLiteral("Sequência"), QStringLiteral("SEQUENCIA_ABATE"), 73},
                              {QStringLiteral("Banda"), QStringLiteral("BANDA"), 51},
                              {QStringLiteral("Classificação"), QStringLiteral("HORA_CLASSIFICACAO"), 82},
                              {QStringLiteral("Habilitação"), QStringLiteral("SIGLA"), 105},
                              {QStringLiteral("LINHA"), QStringLiteral("LINHA"), 0, true}},
                             &fila);
    cxGridDBTableView5 = fila;
    esq->addWidget(grdClassificadas);

    QVBoxLayout *meio = coluna(QStringLiteral("pnlBalanca"));
    auto *barra = new QFrame(area);
    barra->setObjectName(QStringLiteral("pnlMensagem"));
    barra->setFixedHeight(kAlturaTitulo);
    pinta(barra, kCinzaTitulo);
    auto *hb = new QHBoxLayout(barra);
    hb->setContentsMargins(2, 0, 2, 0);
    lblMensagem = rotulo(barra, QString(), QStringLiteral("lblMensagem"));
    lblMensagem->setAlignment(Qt::AlignCenter);
    lblMensagem->setFont(fonte(font().family(), 13, true));
    // Messages can be longer than the column, as the one about missing station parameters is;
    // ignoring the text's width keeps the three columns equal.
    lblMensagem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hb->addWidget(lblMensagem);
    meio->addWidget(barra);

    auto *balanca = new QFrame(area);
    balanca->setObjectName(QStringLiteral("pnlPeso"));
    pinta(balanca, kCinzaBalanca);
    auto *gb = new QGridLayout(balanca);
    gb->setContentsMargins(6, 4, 10, 6);
    lblEstadoBalanca = rotulo(balanca, QString(), QStringLiteral("lblEstadoBalanca"));
    lblEstadoBalanca->setFont(fonte(font().family(), 11, true));
    lblEstadoBalanca->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblEstadoBalanca->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    gb->addWidget(lblEstadoBalanca, 0, 0, 1, 3);
    // The digits are 113 pixels high, and the Ignored width keeps a long weight from claiming more
    // than its third of the window.
    lblPesoLiquido = new weighing::WeightDisplay(QStringLiteral("0.0"), balanca);
    lblPesoLiquido->setObjectName(QStringLiteral("lblPesoLiquido"));
    lblPesoLiquido->setFont(fonte(QStringLiteral("Verdana"), 113, true));
    lblPesoLiquido->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblPesoLiquido->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    pinta(lblPesoLiquido, QColor(), Qt::yellow);
    gb->addWidget(lblPesoLiquido, 1, 0, 1, 3);
    QLabel *tara = rotulo(balanca, QStringLiteral("Tara"));
    tara->setFont(fonte(QStringLiteral("Verdana"), 16, true));
    pinta(tara, QColor(), Qt::black);
    lblTara = rotulo(balanca, QStringLiteral("0.0"), QStringLiteral("lblTara"));
    lblTara->setFont(fonte(QStringLiteral("Verdana"), 27, true));
    pinta(lblTara, QColor(), Qt::white);
    gb->addWidget(tara, 2, 0, Qt::AlignLeft | Qt::AlignBottom);
    gb->addWidget(lblTara, 2, 1, Qt::AlignLeft | Qt::AlignBottom);
    lblFilaRastreabilidade = rotulo(balanca, QString(), QStringLiteral("lblFilaRastreabilidade"));
    lblFilaRastreabilidade->setFont(fonte(font().family(), 11, true));
    lblFilaRastreabilidade->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    lblFilaRastreabilidade->setWordWrap(true);
    pinta(lblFilaRastreabilidade, QColor(), Qt::white);
    lblFilaRastreabilidade->setVisible(false); // until the traceability link reports
    gb->addWidget(lblFilaRastreabilidade, 2, 2, Qt::AlignRight | Qt::AlignBottom);
    // The free width goes to the third column, which holds the tare caption and value together on
    // the left and the traceability text at the right edge.
    gb->setColumnStretch(2, 1);
    meio->addWidget(balanca, 1);

    QVBoxLayout *dir = coluna(QStringLiteral("pnlPesadas"));
    dir->addWidget(barraTitulo(area, QStringLiteral("Carcaças Classificadas e Pesadas"), kVerdeTitulo));
    weighing::StationModel *pesadas = nullptr;
    grdPrincipal = grade(area, QStringLiteral("grdPrincipal"), &Q_GridPrincipal,
                         {{QStringLiteral("Lote"), QStringLiteral("NUMERO_LOTE"), 50},
                          {QStringLiteral("Sequência"), QStringLiteral("Rastreabilidade"), 73},
                          {QStringLiteral("Banda"), QStringLiteral("BANDA"), 51},
                          {QStringLiteral("Pesagem"), QStringLiteral("HORA_PESAGEM"), 82},
                          {QStringLiteral("Peso"), QStringLiteral("Peso"), 105},
                          {QStringLiteral("ID_LOTE_ABATE"), QStringLiteral("ID_LOTE_ABATE"), 0, true},
                          {QStringLiteral("LINHA"), QStringLiteral("LINHA"), 0, true}},
                         &pesadas);
    grdPrincipalDBTableView1 = pesadas;
    // bindCursor is called for this grid and not for the queue, whose current row is the station's
    // to place, through first() and posicionaNaReservada in AtualizaFila.
    grid::bindCursor(grdPrincipal, pesadas);
    dir->addWidget(grdPrincipal);
    return area;
}

QWidget *TF_PesagemAbateNovo::montaResumos()
{
    auto *area = new QWidget(clientArea());
    area->setObjectName(QStringLiteral("pnlResumos"));
    area->setFixedHeight(kAlturaResumo);
    auto *h = new QHBoxLayout(area);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    auto *lote = new QWidget(area);
    lote->setObjectName(QStringLiteral("pnlResumoLote"));
    auto *v = new QVBoxLayout(lote);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    lblResumo = barraTitulo(lote, QStringLiteral("Resumo do Lote"), kVerdeTitulo);
    lblResumo->setObjectName(QStringLiteral("lblResumo"));
    // The title later carries the lot's number and the PECUARISTA text, so its width must not
    // count in the layout.
    lblResumo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    v->addWidget(lblResumo);
    auto *paineis = new QWidget(lote);
    paineis->setObjectName(QStringLiteral("pnlPaineisResumo"));
    auto *hp = new QHBoxLayout(paineis);
    hp->setContentsMargins(0, 0, 0, 0);
    hp->setSpacing(0);
    v->addWidget(paineis, 1);

    using C = weighing::GridColumn;
    // The panels are added in the order they appear on screen. ConfiguraPaineisResumo walks them
    // in a different order, which settles the stretching and not the position.
    pnlTipificacao = painelResumo(paineis, QStringLiteral("pnlTipificacao"), grdTipificacao,
                                  QStringLiteral("grdTipificacao"), &Q_Tipificacao,
                                  {C{QStringLiteral("Destino"), QStringLiteral("Tipificação"), 130},
                                   C{QStringLiteral("Cabeças"), QStringLiteral("Cabeças"), 68}});
    pnlEspecie = painelResumo(paineis, QStringLiteral("pnlEspecie"), grdEspecie, QStringLiteral("grdEspecie"), &Q_Media,
                              {C{QStringLiteral("Espécie"), QStringLiteral("MEDIA"), 110},
                               C{QStringLiteral("KG"), QStringLiteral("KG"), 78},
                               C{QStringLiteral("@"), QStringLiteral("ARROBA"), 54}});
    pnlNomenclatura = painelResumo(paineis, QStringLiteral("pnlNomenclatura"), grdNomenclatura,
                                   QStringLiteral("grdNomenclatura"), &Q_Nomenclatura,
                                   {C{QStringLiteral("Classificação"), QStringLiteral("NOMENCLATURA"), 40},
                                    C{QStringLiteral("Qtde."), QStringLiteral("QUANTIDADE"), 25},
                                    C{QStringLiteral("%"), QStringLiteral("PERCENTUAL"), 20}});
    pnlClassificacao = painelResumo(paineis, QStringLiteral("pnlClassificacao"), grdClassificacao,
                                    QStringLiteral("grdClassificacao"), &Q_Classificacao,
                                    {C{QStringLiteral("Faixa Peso"), QStringLiteral("Classificação"), 113},
                                     C{QStringLiteral("Cabeças"), QStringLiteral("Cabeças"), 71}});
    pnlSexo = painelResumo(paineis, QStringLiteral("pnlSexo"), grdSexo, QStringLiteral("grdSexo"), &Q_MediaSexo,
                           {C{QStringLiteral("Sexo"), QStringLiteral("DESCRICAO"), 50},
                            C{QStringLiteral("CB"), QStringLiteral("CABECAS"), 45},
                            C{QStringLiteral("KG"), QStringLiteral("KG"), 33},
                            C{QStringLiteral("KG/CB"), QStringLiteral("MEDIA_KG"), 38},
                            C{QStringLiteral("@/CB"), QStringLiteral("MEDIA_ARROBA"), 38}});
    for (QFrame *p : {pnlTipificacao, pnlEspecie, pnlNomenclatura, pnlClassificacao, pnlSexo})
        hp->addWidget(p);
    // Takes the free width when no summary panel is shown, so the lot's totals stay at the right
    // instead of spreading out.
    pnlResumoVazio = new QWidget(paineis);
    pnlResumoVazio->setObjectName(QStringLiteral("pnlResumoVazio"));
    hp->addWidget(pnlResumoVazio, 1);
    pnlResumo = painelTotais(paineis, QStringLiteral("pnlResumo"), lblTotaisLote, QStringLiteral("Lote"), kAzulMarinho);
    pnlResumo->setFixedWidth(kLarguraResumo);
    pinta(pnlResumo, Qt::white);
    hp->addWidget(pnlResumo);
    h->addWidget(lote, 1);

    pnlResumoDia = painel(area, QStringLiteral("pnlResumoDia"));
    pnlResumoDia->setFixedWidth(kLarguraResumoDia);
    pinta(pnlResumoDia, kCinzaResumoDia);
    auto *vd = new QVBoxLayout(pnlResumoDia);
    vd->setContentsMargins(0, 0, 0, 0);
    vd->setSpacing(0);
    QLabel *tituloDia = barraTitulo(pnlResumoDia, QStringLiteral("Resumo do Dia"), kCinzaResumoDia);
    // barraTitulo leaves black text; this second call turns it white for the dark grey bar.
    pinta(tituloDia, kCinzaResumoDia, Qt::white);
    vd->addWidget(tituloDia);
    vd->addWidget(painelTotais(pnlResumoDia, QStringLiteral("pnlTotaisDia"), lblTotaisDia, QStringLiteral("Dia"), Qt::white), 1);
    h->addWidget(pnlResumoDia);
    return area;
}

void TF_PesagemAbateNovo::ligaEventos()
{
    // "&Sair" runs this screen's handler, and so does Esc (through the button).
    disconnect(B_Sair, &QToolButton::clicked, this, nullptr);
    // The disconnect above removes whatever connections this signal already had to this object, so
    // one click runs one exit path and not two.
    connect(B_Sair, &QToolButton::clicked, this, core::guarded([this](bool) { B_SairClick(); }));
    connect(btnIniciarPesagem, &QPushButton::clicked, this, core::guarded([this](bool) { btnIniciarPesagemClick(); }));
    connect(btnEstornar, &QToolButton::clicked, this, core::guarded([this](bool) { btnEstornarClick(); }));
    // timeout carries a private Qt tag type that this class cannot name, so the lambda accepts
    // whatever arguments come.
    connect(TimerProximaSequencia, &QTimer::timeout, this, core::guarded([this](auto &&...) { TimerProximaSequenciaTimer(); }));
    connect(grdPrincipal, &QTableView::clicked, this,
            core::guarded([this](const QModelIndex &i) { grdPrincipalDBTableView1CellClick(i.row()); }));
    // The callback is asked for each cell and sets a background just for the highlighted row;
    // other cells keep the style they came with.
    cxGridDBTableView5->setCellStyle(
        [this](int row, int column, grid::CellStyle &s) { cxGridDBTableView5CustomDrawCell(row, column, s); });
    grdPrincipalDBTableView1->setCellStyle(
        [this](int row, int column, grid::CellStyle &s) { grdPrincipalDBTableView1CustomDrawCell(row, column, s); });

    namespace sql = weighing::sql;
    // Texts are set once here; later code closes, binds parameters and reopens. This has to happen
    // before FormCreate, which opens Q_Parametro.
    Q_Parametro.setSql(sql::Q_Parametro);
    Q_Parametro_Balanca.setSql(sql::Q_Parametro_Balanca);
    Q_ProxRegistroAbate.setSql(sql::Q_ProxRegistroAbate);
    Q_ProxRegistroAbate.setRowNumberField(QStringLiteral("LINHA"));
    Q_LoteAbate.setSql(sql::Q_LoteAbate);
    Q_Cabecalho.setSql(sql::Q_Cabecalho);
    Q_GridPrincipal.setSql(sql::Q_GridPrincipal);
    // The three keys, newest first, let the dataset keep the query's order and numbering when
    // AtualizaGridCarcaca merges rows without reopening. LINHA 1 is therefore the newest side,
    // which the highlight of this grid relies on.
    Q_GridPrincipal.setRowOrder({{QStringLiteral("DATA_PESAGEM"), true},
                                 {QStringLiteral("ID_CARCACA_PESAGEM"), true},
                                 {QStringLiteral("BANDA"), true}},
                                QStringLiteral("LINHA"));
    Q_TotalLote.setSql(sql::Q_TotalLote);
    // Q_TotalDia has no SQL: it is a table in memory that AtualizaTotalDia fills with one row. For
    // that reason it gets no afterOpen below and its handler is called by hand.
    for (const char *campo : {"CABECAS", "PESADAS", "GRAXARIA", "RESTANTES"})
        Q_TotalDia.addField(QLatin1String(campo), db::FieldKind::Float);
    Q_TotalDia.createDataSet();
    Q_Tipificacao.setSql(sql::Q_Tipificacao);
    Q_Classificacao.setSql(sql::Q_Classificacao);
    Q_Media.setSql(sql::Q_Media);
    Q_MediaSexo.setSql(sql::Q_MediaSexo);
    Q_Nomenclatura.setSql(sql::Q_Nomenclatura);

    // From here on, opening the queue anywhere also reopens the summaries and header of its first
    // row's lot. A caller of reabreFila pays for those queries too.
    Q_ProxRegistroAbate.afterOpen = [this](db::Dataset &) { Q_ProxRegistroAbateAfterOpen(); };
    Q_Cabecalho.afterOpen = [this](db::Dataset &) { Q_CabecalhoAfterOpen(); };
    Q_GridPrincipal.afterOpen = [this](db::Dataset &) { Q_GridPrincipalAfterOpen(); };
    Q_TotalLote.afterOpen = [this](db::Dataset &) { Q_TotalLoteAfterOpen(); };
    Q_Tipificacao.afterOpen = [this](db::Dataset &) { Q_TipificacaoAfterOpen(); };
    Q_Classificacao.afterOpen = [this](db::Dataset &) { Q_ClassificacaoAfterOpen(); };
    Q_Media.afterOpen = [this](db::Dataset &) { Q_MediaAfterOpen(); };
    Q_MediaSexo.afterOpen = [this](db::Dataset &) { Q_MediaSexoAfterOpen(); };
}

void TF_PesagemAbateNovo::FormCreate()
{
    // Set before the receiver exists, since socketPaused reads it: socket frames do not count
    // until btnIniciarPesagemClick clears it.
    pausa_leitura = true;
    vCodigoEmpresa = EmpresaAtual().toInt();
    Q_Parametro.close();
    Q_Parametro.paramByName(QStringLiteral("codigo_empresa")).setAsFloat(vCodigoEmpresa);
    Q_Parametro.open();
    // A mode other than 0 refuses the screen, but construction goes on, so that FormShow and the
    // destructor find the objects they use. The closing itself is left to fechaQuandoExibido.
    if (Q_Parametro.fieldByName(QStringLiteral("MODO_CLASSIFICACAO_FINAL")).asInteger() != 0) {
        core::dialogs().error(
            QStringLiteral("Operação não permitida! É necessário informar modo de classificação antes do abate!"));
        // Takes effect once the form runs its message loop, that is, once it is shown.
        fecharAoExibir_ = true;
    }
    stringbalancaLog.clear();
    AjustaSeparadores();
    // The receiver takes a reference to this object, so it is created first; the destructor
    // deletes the receiver before the member goes.
    objBalanca = std::make_unique<TBalanca>();
    receiver = new scale::Receiver(*objBalanca, this);
    receiver->setSerialPort(ComPort);
    receiver->setSocket(ssClientBalanca);
    receiver->onSerialFrame = [this](const QString &frame) { ComPortRxChar(frame); };
    receiver->onSocketFrame = [this](const QString &frame) { ssClientBalancaRead(frame); };
    // The pause is for the socket, which can stay open between runs. The serial port needs none,
    // because PararPesagem closes it.
    receiver->socketPaused = [this] { return pausa_leitura; };
    receiver->onLinkLost = [this] { balancaPerdida(); };
    // The recovery loop: a loss reaches balancaPerdida, which tells the watch; the watch calls
    // reabreBalanca; success comes back as linkUp, and balancaReaberta then clears what was left
    // from before.
    estadoBalanca = new scale::LinkWatch(this);
    estadoBalanca->setObjectName(QStringLiteral("estadoBalanca"));
    estadoBalanca->reopen = [this] { reabreBalanca(); };
    estadoBalanca->onReopened = [this] { balancaReaberta(); };
    estadoBalanca->onStateChanged = [this](scale::LinkWatch::State) { mostraEstadoBalanca(); };
    estadoBalanca->onTick = [this] { mostraEstadoBalanca(); };
    // A TCP connection completes some time after it was asked for, so the socket's own signal
    // reports it. For the serial port reabreBalanca reports the result at once.
    connect(ssClientBalanca, &QTcpSocket::connected, this, core::guarded([this] { estadoBalanca->linkUp(); }));
    // Single shot: it holds one frame for the configured time and then hands over to
    // quadroAposEspera. PararPesagem has to cancel it if the run ends first.
    esperaQuadro_ = new QTimer(this);
    esperaQuadro_->setSingleShot(true);
    connect(esperaQuadro_, &QTimer::timeout, this, core::guarded([this](auto &&...) { quadroAposEspera(); }));
    // Reads parametroPeriferico at the time of the call, not now: the decimals and the interval
    // are loaded later, in FormShow.
    captura.arredonda = [this](double peso) {
        return ArredondaPeso(parametroPeriferico.NumeroDecimais, parametroPeriferico.IntervaloPeso, peso);
    };
    vIgnorarInteracoesBufferBalanca = 5;
    OrdenaBotoesToolbar(ToolBar1);
    // Needs Q_Parametro open, as its flags decide which panels are visible.
    ConfiguraPaineisResumo();
    {
        // Before the first report leaves: the service's CA and whether plain HTTP may be used.
        const auto instalacao = host::InstallationSettings::load();
        traceability::setTransportPolicy({instalacao.trustedCaFile, instalacao.allowPlainHttp});
    }
    IniciaRastreabilidade();
    // A printer that stalls gives up after the installation's deadline instead of holding the line.
    labels::setDeviceDeadline(host::InstallationSettings::load().labelDeadline);
    vImpressaoEtq = std::make_unique<TImprimeEtqClass>(QStringLiteral("Data_Base"));
    TimerProximaSequencia->start();
}

void TF_PesagemAbateNovo::FormShow()
{
    TF_Single_Form5::FormShow();
    emExibicao_ = true;
    // Its destructor runs on a normal return and on an exception alike, so emExibicao_ cannot stay
    // set, which would make closeEvent put off closing a modal form again and again.
    struct AoFinal {
        TF_PesagemAbateNovo *form;
        ~AoFinal()
        {
            form->emExibicao_ = false;
            if (form->fecharAoExibir_)
                form->fechaQuandoExibido();
        }
    } aoFinal{this};
    vConfirmouPesagem = false;
    ExibeMensagem(false, QString());
    vNomeTerminal = core::upperAscii(NomeTerminal());
    // The day comes from the server's clock and not this PC's. The queue, the lots, the weighed
    // grid and the day's totals are all filtered by it.
    vDataAbate = DataHoraServidor().date();

    Q_Parametro_Balanca.close();
    Q_Parametro_Balanca.paramByName(QStringLiteral("ESTACAO")).setAsString(vNomeTerminal);
    Q_Parametro_Balanca.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsFloat(vCodigoEmpresa);
    Q_Parametro_Balanca.open();
    if (Q_Parametro_Balanca.isEmpty())
        ExibeMensagem(true, QStringLiteral("Parâmetros do Terminal não encontrado para esssa estação (") + vNomeTerminal
                                + QStringLiteral(") e Empresa (") + QString::number(vCodigoEmpresa) + QStringLiteral(")"));

    parametroPeriferico = CarregarParametrizacaoPeriferico(vCodigoEmpresa, vNomeTerminal);
    // With another routine type the scale is left unconfigured and the message says so, but the
    // steps below still run and the queue and grid are shown.
    if (parametroPeriferico.TipoRotinaBalanca == QLatin1String("G"))
        ConfiguraBalanca();
    else
        ExibeMensagem(true, QStringLiteral("É Necessário parametrizar a estação de trabalho como balança genérica"));

    // On the first show the weighed grid is not open yet, so AtualizaFila has just the queue and
    // the lot list to choose a lot from.
    AtualizaFila();
    AbreGridPrincipal();
    OrdenaBotoesToolbar(ToolBar1);
    ConfiguraEtiquetasSimultaneas();
}

// Posted, so it runs once show() has returned: for a modal form, inside its own loop.
void TF_PesagemAbateNovo::fechaQuandoExibido()
{
    // Passing this as context cancels the call if the form is destroyed first. While FormShow is
    // still running the call posts itself again; a form that is no longer visible ends the chain.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        if (emExibicao_)
            fechaQuandoExibido();
        else
            close();
    });
}

// Releases the port and the poller but does not refuse: the answer is true in each case. It can
// run with the port already closed, as it is after PararPesagem.
bool TF_PesagemAbateNovo::FormCloseQuery()
{
    if (ComPort && ComPort->isOpen()) {
        ComPort->clear(QSerialPort::AllDirections);
        ComPort->close();
    }
    oTruTest.reset(); // asks the poller to end and waits for it
    return true;
}

void TF_PesagemAbateNovo::closeEvent(QCloseEvent *event)
{
    // The steps of the show let messages run; a modal form closed there, before its own loop
    // runs, would leave the caller waiting for good. It closes once the loop runs instead.
    if (testAttribute(Qt::WA_ShowModal) && isVisible() && emExibicao_) {
        event->ignore();
        fechaQuandoExibido();
        return;
    }
    // Starts as true so that, should guard stop an exception before the assignment, the window can
    // still be closed.
    bool fechar = true;
    core::guard([&] { fechar = FormCloseQuery(); });
    if (!fechar) {
        event->ignore();
        return;
    }
    // Stopped after the last point where closing can be refused, so a window that stays open keeps
    // refreshing its queue.
    TimerProximaSequencia->stop();
    TF_Single_Form5::closeEvent(event);
}

void TF_PesagemAbateNovo::FormDestroy()
{
    TF_Single_Form5::FormDestroy();
    // Already empty when the form went through closeEvent; resetting an empty pointer does
    // nothing, so both paths can do it.
    oTruTest.reset();
    envioRastreabilidade.reset(); // what is still pending stays in the outbox for the next start
    oLEcoTrace.reset();
    oFMXAutenticacao.reset();
    vImpressaoEtq.reset();
}

void TF_PesagemAbateNovo::B_SairClick()
{
    // Set before close(), so that socket frames arriving while the window closes are not taken.
    pausa_leitura = true;
    close();
}

// ---- Small services ------------------------------------------------------------------------

void TF_PesagemAbateNovo::ExibeMensagem(bool erro, const QString &texto)
{
    // Shown at the next repaint: letting events run here would handle frames inside the step
    // that shows the message.
    lblMensagem->setText(texto);
    pinta(lblMensagem, QColor(), erro ? Qt::red : Qt::yellow);
}

void TF_PesagemAbateNovo::AjustaSeparadores()
{
    // Nothing to set: the station writes and reads its numbers itself, always with "." for
    // decimals and "," between thousands (core/Format.h), whatever number format the host uses.
    // The process-wide default locale belongs to the host and its own windows.
}

// Both sounds are the system beep. The sound is an extra, so an exception from it is swallowed
// instead of interrupting the step that asked for it.
void TF_PesagemAbateNovo::TocaSomOk()
{
    try {
        QApplication::beep();
    } catch (...) {
    }
}

void TF_PesagemAbateNovo::TocaSomErro()
{
    try {
        QApplication::beep();
    } catch (...) {
    }
}

void TF_PesagemAbateNovo::setCorPeso(const QColor &cor)
{
    pinta(lblPesoLiquido, QColor(), cor);
}

// ---- Run control ---------------------------------------------------------------------------

bool TF_PesagemAbateNovo::pesagemEmAndamento() const
{
    // The caption is the run flag itself. The timer, the loss handler and the start button all
    // depend on it, so the two captions must differ and changing the text changes the state.
    return btnIniciarPesagem->text() == kCaptionParar;
}

void TF_PesagemAbateNovo::ConfiguraBalanca()
{
    scale::configure(*objBalanca, parametroPeriferico);
    const scale::Dialect d = scale::dialectOf(parametroPeriferico.protocoloCapturaPeso);
    // The generic protocol has no reader of its own: the receiver gets a null dialect and works
    // with the objBalanca configured above.
    dialeto = d == scale::Dialect::Generic ? nullptr : std::make_unique<scale::DialectReader>(d);
    receiver->setDialect(dialeto.get());
    // The poller is created here or at the start of a run, whichever comes first; the test on
    // oTruTest prevents a second one on the same port.
    if (scale::pollsIndicator(parametroPeriferico.protocoloCapturaPeso) && !oTruTest)
        oTruTest = TTruTest::SolicitarPesagens(ComPort, scale::truTestInterval(parametroPeriferico.TempoEspera));
}

void TF_PesagemAbateNovo::ConfigurarPortaBalanca()
{
    // "S" selects the serial port; other values go to the socket. The result of abrePortaSerial is
    // not needed here, because the start handler asks the port itself whether it is open.
    if (parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        abrePortaSerial();
        return;
    }
    FecharPortaComunicacao(ssClientBalanca);
    AbrirPortaComunicacao(ssClientBalanca, parametroPeriferico);
    SocketConectado(ssClientBalanca);
    AbrirPortaComunicacao(ssClientBalanca, parametroPeriferico);
}

bool TF_PesagemAbateNovo::abrePortaSerial()
{
    // Stays empty when the station has no parameter row open or no such column, and PortaExiste
    // then decides on the empty name.
    QString porta;
    if (Q_Parametro_Balanca.active())
        if (const auto f = Q_Parametro_Balanca.findField(QStringLiteral("Porta")))
            porta = f->asString();
    // Returns before the port is touched, so a name that does not exist leaves the current port
    // and its settings alone.
    if (!PortaExiste(porta))
        return false;
    try {
        // Closed first, so the new name and settings are in place for the next open and also when
        // the port is already in use by this form.
        ComPort->close();
        ComPort->setPortName(scale::devicePath(porta));
        weighing::aplicaConfiguracaoSerial(*ComPort, Q_Parametro_Balanca);
        if (ComPort->open(QIODevice::ReadWrite)) {
            scale::lowerControlLines(*ComPort); // the system raised them on open
            // Clearing works only on an open port, so it comes after open(): it drops bytes that
            // arrived before this run.
            ComPort->clear(QSerialPort::AllDirections);
            return true;
        }
    } catch (...) {
        // No readings arrive; the link state says so and the port is tried again.
    }
    return false;
}

void TF_PesagemAbateNovo::reabreBalanca()
{
    // A serial open answers at once, so linkUp follows directly. On failure nothing is reported
    // here and the link stays down for the next try.
    if (parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        if (abrePortaSerial())
            estadoBalanca->linkUp();
        return;
    }
    // Only started here: the socket says when it is connected, or that it failed.
    ssClientBalanca->abort();
    // The abort has put the socket back in its unconnected state; Qt refuses connectToHost on a
    // socket that is still connecting or connected.
    ssClientBalanca->connectToHost(parametroPeriferico.balancaIP, static_cast<quint16>(parametroPeriferico.balancaIpPorta));
}

namespace {
QString horaAgora()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}
} // namespace

void TF_PesagemAbateNovo::balancaPerdida()
{
    // Outside a run a dropped link is of no interest: there is nothing to recover and no message
    // to show.
    if (!pesagemEmAndamento())
        return;
    // A failed reopening is not a new loss: the state line already says it is retrying.
    if (estadoBalanca->state() != scale::LinkWatch::State::Disconnected) {
        ExibeMensagem(true, QStringLiteral("Comunicação com a balança perdida!"));
        // The stored scale log keeps the scale's own frames only; link events go to the process log.
        qInfo("%s", qUtf8Printable(QStringLiteral("*** %1 comunicação com a balança perdida").arg(horaAgora())));
    }
    // Called for a failed reopening as well as for a first loss, so the watch hears of each
    // failure even when the message is not repeated.
    estadoBalanca->linkLost();
}

void TF_PesagemAbateNovo::balancaReaberta()
{
    // A reopened link starts like a fresh start: what the scale still held from before may
    // belong to another side, so it is thrown away and the first serial frames are dropped.
    vIgnorarInteracoesBufferBalanca = 0;
    receiver->discardInput();
    quadroAdiado_.clear();
    ExibeMensagem(false, QStringLiteral("Comunicação com a balança restabelecida."));
    qInfo("%s", qUtf8Printable(QStringLiteral("*** %1 comunicação com a balança restabelecida").arg(horaAgora())));
}

// Runs on state changes and on each tick of the watch, which is what keeps the ages and the
// countdown moving.
void TF_PesagemAbateNovo::mostraEstadoBalanca()
{
    using State = scale::LinkWatch::State;
    // Off counts as current because no watch is running then to say otherwise; just Stale and
    // Disconnected make the shown weight unusable and grey it.
    const State estado = estadoBalanca->state();
    // A stale or lost link: what is on the display may no longer hang on the hook.
    captura.leituraAtual = estado == State::Connected || estado == State::Off;
    if (estado == State::Stale || estado == State::Disconnected)
        setCorPeso(Qt::darkGray);
    // Below 10 s the text has one decimal, so 3460 ms gives "3.5". From 10 s on the division drops
    // the fraction, so 12900 ms gives "12".
    auto segundos = [](qint64 ms) {
        return ms < 10000 ? core::formatFloat(QStringLiteral("0.0"), static_cast<double>(ms) / 1000.0)
                          : QString::number(ms / 1000);
    };
    const QString idade = segundos(estadoBalanca->ageMs());
    QString texto;
    QColor cor = Qt::black;
    switch (estado) {
    case State::Off:
        break;
    case State::Connected:
        texto = QStringLiteral("Balança conectada - última leitura há %1 s").arg(idade);
        break;
    case State::Stale:
        texto = QStringLiteral("Balança sem leitura há %1 s").arg(idade);
        cor = QColor(160, 0, 0);
        break;
    case State::Disconnected: {
        // The age is the last frame's; it fits the panel with the next try.
        texto = QStringLiteral("Balança desconectada há %1 s").arg(idade);
        const qint64 tentativa = estadoBalanca->retryInMs();
        // A negative value leaves the countdown out of the text; 0 still shows it, as "0.0".
        if (tentativa >= 0)
            texto += QStringLiteral(" - tentativa em %1 s").arg(segundos(tentativa));
        cor = Qt::red;
        break;
    }
    }
    lblEstadoBalanca->setText(texto);
    pinta(lblEstadoBalanca, QColor(), cor);
}

// One button starts and stops. On a start the silence limit is the larger of TempoSemLeitura in
// seconds and TempoEspera plus 1000 ms: with 3 s and 5000 ms it is 6000 ms, with 3 s and 500 ms it
// stays 3000 ms. A negative TempoEspera counts as 0.
void TF_PesagemAbateNovo::btnIniciarPesagemClick()
{
    ExibeMensagem(false, QString());
    // Compared with the start caption, so whatever other text the button shows leads to a stop.
    if (btnIniciarPesagem->text() != kCaptionIniciar) {
        PararPesagem();
        return;
    }
    // The port is opened before the poller is created on it. The poller is made anew because
    // PararPesagem ends it with each run.
    ConfigurarPortaBalanca();
    if (scale::pollsIndicator(parametroPeriferico.protocoloCapturaPeso) && !oTruTest)
        oTruTest = TTruTest::SolicitarPesagens(ComPort, scale::truTestInterval(parametroPeriferico.TempoEspera));
    // A TCP scale streams also while the station is stopped: only what it sends from now on counts.
    receiver->discardInput();
    // Nothing is read while a frame waits its configured time: that wait is no silence of the scale.
    estadoBalanca->setStaleAfter(std::max<std::chrono::milliseconds>(
        std::chrono::seconds(parametroPeriferico.TempoSemLeitura),
        std::chrono::milliseconds(std::max(0, parametroPeriferico.TempoEspera) + 1000)));
    // A socket that is still connecting counts as up here, since anything but unconnected does; if
    // the attempt fails, the loss arrives through the receiver's onLinkLost.
    estadoBalanca->start(parametroPeriferico.balancaComunicacao == QLatin1String("S")
                             ? ComPort->isOpen()
                             : ssClientBalanca->state() != QAbstractSocket::UnconnectedState);
    // Cleared after the old input was thrown away, so the first frame let through belongs to this
    // run.
    pausa_leitura = false;
    // From this line pesagemEmAndamento() is true, so the timer's refresh and the loss handler
    // take effect.
    btnIniciarPesagem->setText(kCaptionParar);
    AtualizaFila();
    CarregaTaraEFatores();
    pinta(pnlIniciar, kVermelho);
}

void TF_PesagemAbateNovo::PararPesagem()
{
    // Clearing needs an open port, so it comes before the close; what is still buffered in either
    // direction is dropped with the run.
    if (ComPort->isOpen()) {
        ComPort->clear(QSerialPort::AllDirections);
        ComPort->close();
    }
    oTruTest.reset();
    captura.desarma();
    pausa_leitura = true;
    // Gives up this station's hold on its side, so that a stopped station does not keep the side
    // from the others.
    liberaReserva();
    estadoBalanca->stop();
    // A run can end while a frame is waiting its time. The frame is dropped and the receiver
    // released by hand, as quadroAposEspera will not run; otherwise the receiver would still be
    // held at the next start.
    if (esperaQuadro_->isActive()) {
        esperaQuadro_->stop();
        quadroEmEspera_.clear();
        receiver->release();
    }
    btnIniciarPesagem->setText(kCaptionIniciar);
    pinta(pnlIniciar, kVerde);
}

// ---- Queue and lot header ------------------------------------------------------------------

void TF_PesagemAbateNovo::reabreFila()
{
    // Closed so that the parameters can be bound and the statement read again; the open below then
    // triggers the summaries and the header through afterOpen.
    Q_ProxRegistroAbate.close();
    // The day is passed as midnight, the form the other day filters of this form use too.
    Q_ProxRegistroAbate.paramByName(QStringLiteral("data_abate")).setAsDateTime(QDateTime(vDataAbate, QTime(0, 0)));
    Q_ProxRegistroAbate.paramByName(QStringLiteral("codigo_empresa")).setAsInteger(vCodigoEmpresa);
    Q_ProxRegistroAbate.open();
}

void TF_PesagemAbateNovo::AtualizaFila()
{
    reabreFila();

    Q_LoteAbate.close();
    Q_LoteAbate.paramByName(QStringLiteral("DATA_ABATE")).setAsDateTime(QDateTime(vDataAbate, QTime(0, 0)));
    Q_LoteAbate.paramByName(QStringLiteral("codigo_empresa")).setAsFloat(vCodigoEmpresa);
    Q_LoteAbate.open();

    // The head of the queue picks the lot, so the cursor goes there first; posicionaNaReservada
    // may move it afterwards.
    Q_ProxRegistroAbate.first();
    const QVariant loteCabeca = Q_ProxRegistroAbate.fieldByName(QStringLiteral("ID_LOTE_ABATE")).value();
    // Three choices for the lot, in order: the one at the head of the queue, the one of the
    // weighed grid's current row, and the first lot of the day. The later ones serve when the
    // queue is empty or its lot is not in the list.
    if (!Q_LoteAbate.locate(QStringLiteral("ID_LOTE_ABATE"), loteCabeca)) {
        const bool pelaGrade = Q_GridPrincipal.active()
                               && Q_LoteAbate.locate(QStringLiteral("ID_LOTE_ABATE"),
                                                     Q_GridPrincipal.fieldByName(QStringLiteral("ID_LOTE_ABATE")).value());
        if (!pelaGrade)
            Q_LoteAbate.first();
    }

    posicionaNaReservada();
    // Read after posicionaNaReservada, so the minimum belongs to the side the station is on. With
    // an empty queue it comes from the weighed grid's current row, and if that grid is closed the
    // earlier value stays.
    if (!Q_ProxRegistroAbate.isEmpty()) {
        PesoMinimo = Q_ProxRegistroAbate.fieldByName(QStringLiteral("PESO_MINIMO")).asFloat();
    } else {
        ExibeMensagem(true, QStringLiteral("Classificação não encontrada!"));
        if (Q_GridPrincipal.active())
            PesoMinimo = Q_GridPrincipal.fieldByName(QStringLiteral("PESO_MINIMO")).asFloat();
    }
    // A zero minimum would let an empty hook pass as a weight, so 10 stands in for it.
    if (PesoMinimo == 0)
        PesoMinimo = 10;
}

// pesagemAtual is 1 when the lot comes from a side waiting in the queue and 0 when it comes from
// the weighed grid.
void TF_PesagemAbateNovo::abreCabecalho(const QVariant &lote, int pesagemAtual)
{
    Q_Cabecalho.close();
    Q_Cabecalho.paramByName(QStringLiteral("ID_LOTE_ABATE")).setValue(lote);
    Q_Cabecalho.paramByName(QStringLiteral("PESAGEM_ATUAL")).setAsFloat(pesagemAtual);
    Q_Cabecalho.open();
}

void TF_PesagemAbateNovo::Q_ProxRegistroAbateAfterOpen()
{
    // Runs inside open(), when the current row is still the first. If both the queue and the
    // weighed grid have no rows, nothing is reopened and the labels keep what they showed.
    if (!Q_ProxRegistroAbate.isEmpty()) {
        const QVariant lote = Q_ProxRegistroAbate.fieldByName(QStringLiteral("ID_LOTE_ABATE")).value();
        AtualizaResumos(lote);
        abreCabecalho(lote, 1);
    } else if (Q_GridPrincipal.active() && !Q_GridPrincipal.isEmpty()) {
        const QVariant lote = Q_GridPrincipal.fieldByName(QStringLiteral("ID_LOTE_ABATE")).value();
        AtualizaResumos(lote);
        abreCabecalho(lote, 0);
    }
}

void TF_PesagemAbateNovo::Q_CabecalhoAfterOpen()
{
    lblPecuarista->setText(weighing::displayText(Q_Cabecalho, QStringLiteral("PECUARISTA")));
    lblOrdemCompra->setText(weighing::displayText(Q_Cabecalho, QStringLiteral("ID_ORDEM_COMPRA_GADO")));
    const QVariant data = Q_Cabecalho.fieldByName(QStringLiteral("DATA_ABATE")).value();
    // A null date has to be caught here: converting it would give an invalid date instead of an
    // empty label.
    lblDataAbate->setText(data.isNull() ? QString() : core::formatDate(data.toDateTime().date()));
    lblLote->setText(weighing::displayText(Q_Cabecalho, QStringLiteral("LOTE")));
    lblPesagem->setText(weighing::displayText(Q_Cabecalho, QStringLiteral("ANDAMENTO_LOTE")));
}

void TF_PesagemAbateNovo::TimerProximaSequenciaTimer()
{
    // Stopped during the refresh, so the 20 s count from the end of one refresh to the start of
    // the next and a slow database cannot make them overlap.
    TimerProximaSequencia->stop();
    // Restarts however the refresh ends.
    struct Reinicia {
        // A destructor does the restart because it also covers the early return below and an
        // exception from a query.
        QTimer *t;
        ~Reinicia() { t->start(); }
    } reinicia{TimerProximaSequencia};
    if (!pesagemEmAndamento())
        return;
    AtualizaFila();
    // After a confirmation the highlight rests on the weighed grid until this tick. The flag is
    // cleared before both grids are reopened, so that their rows are drawn with the highlight back
    // in the queue.
    if (vConfirmouPesagem) {
        vConfirmouPesagem = false;
        reabreFila();
        AbreGridPrincipal();
    }
}

void TF_PesagemAbateNovo::cxGridDBTableView5CustomDrawCell(int row, int, grid::CellStyle &style)
{
    // Matches on the LINHA value and not on the row index. The cast holds because
    // montaAreaTrabalho stored a StationModel in this pointer.
    if (!vConfirmouPesagem && cxGridDBTableView5->dataset() == &Q_ProxRegistroAbate
        && static_cast<weighing::StationModel *>(cxGridDBTableView5)->valueAt(row, QStringLiteral("LINHA")).toInt()
               == linhaMostrada_)
        style.background = kDestaque;
}

// ---- Weighed grid and summaries ------------------------------------------------------------

void TF_PesagemAbateNovo::AbreGridPrincipal()
{
    // Reads the whole day again. After a change to one carcass AtualizaGridCarcaca does less work.
    Q_GridPrincipal.close();
    Q_GridPrincipal.paramByName(QStringLiteral("DATA_ABATE")).setAsDateTime(QDateTime(vDataAbate, QTime(0, 0)));
    Q_GridPrincipal.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsFloat(vCodigoEmpresa);
    Q_GridPrincipal.open();
}

void TF_PesagemAbateNovo::AtualizaGridCarcaca(double idCarcaca)
{
    // Without an open grid there is nothing to merge into, so the whole day is read once instead.
    if (!Q_GridPrincipal.active()) {
        AbreGridPrincipal();
        return;
    }
    // Uses the grid's own database name and the same day and company filters, so the rows read
    // here are the ones a full reopening would give for this carcass.
    db::Query carcaca(Q_GridPrincipal.databaseName());
    carcaca.setSql(weighing::sql::Q_GridPrincipalCarcaca);
    carcaca.paramByName(QStringLiteral("DATA_ABATE")).setAsDateTime(QDateTime(vDataAbate, QTime(0, 0)));
    carcaca.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsFloat(vCodigoEmpresa);
    carcaca.paramByName(QStringLiteral("ID_CARCACA_PESAGEM")).setAsFloat(idCarcaca);
    carcaca.open();
    // Replaces by key, not by row, because a carcass can have two rows, one for each side.
    Q_GridPrincipal.refreshKey(QStringLiteral("ID_CARCACA_PESAGEM"), idCarcaca, carcaca);
}

void TF_PesagemAbateNovo::grdPrincipalDBTableView1CustomDrawCell(int row, int, grid::CellStyle &style)
{
    // The counterpart of the queue's rule: the same flag that switches the highlight off there
    // switches it on here, so the two grids are not lit together.
    if (vConfirmouPesagem
        && static_cast<weighing::StationModel *>(grdPrincipalDBTableView1)->valueAt(row, QStringLiteral("LINHA")).toInt()
               == 1)
        style.background = kDestaque;
}

void TF_PesagemAbateNovo::grdPrincipalDBTableView1CellClick(int row)
{
    // The row comes from the view, while the dataset may have been closed or become shorter since,
    // so it is checked before it is used.
    if (!Q_GridPrincipal.active() || row < 0 || row >= Q_GridPrincipal.recordCount())
        return;
    // Record numbers start at 1 and view rows at 0: a click on row 0 selects record 1.
    Q_GridPrincipal.setRecNo(row + 1);
    const QVariant lote = Q_GridPrincipal.fieldByName(QStringLiteral("ID_LOTE_ABATE")).value();
    // While sides are waiting, the header and summaries belong to the queue's lot, so a click
    // moves the cursor and changes nothing else. With an empty queue the click chooses the lot to
    // show.
    if (lote.isNull() || !Q_ProxRegistroAbate.isEmpty())
        return;
    AtualizaResumos(lote);
    abreCabecalho(lote, 0);
}

void TF_PesagemAbateNovo::AtualizaResumos(const QVariant &lote)
{
    // Closing first allows the new lot to be bound; opening runs the query's afterOpen, which sets
    // the formats and, for Q_TotalLote, fills the labels.
    auto reabre = [&](db::Query &q) {
        q.close();
        q.paramByName(QStringLiteral("ID_LOTE_ABATE")).setValue(lote);
        q.open();
    };
    try {
        // Comes first because the production line for the day's totals is read from its row.
        reabre(Q_TotalLote);
        reabre(Q_Tipificacao);
        reabre(Q_Classificacao);
        AtualizaTotalDia(Q_TotalLote.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).value());
        reabre(Q_Media);
        reabre(Q_MediaSexo);
        reabre(Q_Nomenclatura);
    } catch (const std::exception &) {
        // A summary that fails keeps what it showed; the station goes on weighing.
    }
    // Built after the try block from whatever Q_TotalLote holds, so the title is also set when a
    // later summary failed.
    lblResumo->setText(QStringLiteral("Resumo do Lote ") + weighing::displayText(Q_TotalLote, QStringLiteral("NUMERO_LOTE"))
                       + QStringLiteral(" - ") + weighing::displayText(Q_TotalLote, QStringLiteral("PECUARISTA")));
}

void TF_PesagemAbateNovo::AtualizaTotalDia(const QVariant &linhaProducao)
{
    const double linha = linhaProducao.toDouble();
    // Reading one lot is enough only if a side was recorded in a known lot and the stored totals
    // cover this same day and line; otherwise the whole day is read.
    const bool soOLote = !loteGravado_.isNull() && totaisDia_.lido && totaisDia_.dia == vDataAbate
                         && totaisDia_.linhaProducao == linha && !linhaProducao.isNull();
    auto abre = [&](db::Query &q, const QStringList &texto) {
        q.setSql(texto);
        q.setParam(QStringLiteral("DATA_ABATE"), QDateTime(vDataAbate, QTime(0, 0)));
        q.setParam(QStringLiteral("ID_LINHA_PRODUCAO"), linhaProducao);
    };
    // Works on a copy and stores it at the end: if a query throws, totaisDia_ keeps its previous,
    // complete figures.
    TotaisDoDia totais = soOLote ? totaisDia_ : TotaisDoDia{vDataAbate, linha, false, {}, {}};
    db::Query lotes(Q_TotalLote.databaseName());
    abre(lotes, weighing::sql::Q_TotalDiaLotes(soOLote));
    if (soOLote) {
        lotes.setParam(QStringLiteral("ID_LOTE_ABATE"), loteGravado_);
        // Removed before reading, so a lot for which the query now returns no row stops counting
        // instead of keeping its old sums.
        totais.lotes.remove(loteGravado_.toLongLong());
    } else {
        // The day's heads are read only with the full read; a one-lot read keeps the number
        // already stored.
        db::Query cabecas(Q_TotalLote.databaseName());
        abre(cabecas, weighing::sql::Q_CabecasDia);
        cabecas.open();
        totais.cabecas = cabecas.field(0).value();
    }
    lotes.open();
    for (lotes.first(); !lotes.eof(); lotes.next())
        totais.lotes.insert(lotes.field(0).asLargeInt(), {lotes.field(1).asFloat(), lotes.field(2).asFloat()});
    totais.lido = true;
    totaisDia_ = std::move(totais);

    // Halves and wholes: the sums are exact in any order.
    double pesadas = 0, graxaria = 0;
    // With lots at {10, 1} and {4.5, 0}, a half recorded in the second makes it {5, 0}: 15 weighed
    // and 1 graxaria. With 40 heads, 40 - 15 - 1 leaves 24.
    for (const auto &[p, g] : std::as_const(totaisDia_.lotes)) {
        pesadas += p;
        graxaria += g;
    }
    // The table holds a single row, so the old one is removed before the new one is added.
    Q_TotalDia.emptyDataSet();
    Q_TotalDia.append();
    Q_TotalDia.fieldByName(QStringLiteral("CABECAS")).setValue(totaisDia_.cabecas);
    Q_TotalDia.fieldByName(QStringLiteral("PESADAS")).setAsFloat(pesadas);
    Q_TotalDia.fieldByName(QStringLiteral("GRAXARIA")).setAsFloat(graxaria);
    // With no number of heads the remainder is unknown; the field stays unset instead of showing a
    // negative count.
    if (!totaisDia_.cabecas.isNull())
        Q_TotalDia.fieldByName(QStringLiteral("RESTANTES")).setAsFloat(totaisDia_.cabecas.toDouble() - pesadas - graxaria);
    Q_TotalDia.post();
    // Called by hand, since filling a table in memory opens no query that would trigger it.
    Q_TotalDiaAfterOpen();
}

void TF_PesagemAbateNovo::ConfiguraPaineisResumo()
{
    struct Painel {
        QFrame *painel;
        const char *parametro;
        int largura;
    };
    // In the order that decides which visible panel stretches: the last one.
    const Painel paineis[] = {{pnlClassificacao, "EXIBIR_RESUMO_ABATE_PESO", kLarguraClassificacao},
                              {pnlEspecie, "EXIBIR_RESUMO_ABATE_ESPECIE", kLarguraEspecie},
                              {pnlNomenclatura, "EXIBIR_RESUMO_ABATE_CLASSIF", kLarguraNomenclatura},
                              {pnlTipificacao, "EXIBIR_RESUMO_ABATE_DESTINO", kLarguraTipificacao},
                              {pnlSexo, "EXIBIR_RESUMO_ABATE_SEXO", kLarguraSexo}};
    auto *layout = qobject_cast<QBoxLayout *>(pnlTipificacao->parentWidget()->layout());
    // The last visible panel of the list wins: with weight and species shown and the rest hidden,
    // species stretches and weight keeps 125 pixels. If the sex panel is shown, it is the one that
    // stretches.
    QFrame *estica = nullptr;
    for (const Painel &p : paineis) {
        bool exibe = false;
        // The try is inside the loop, so a missing flag hides its own panel and the others are
        // still read.
        try {
            if (Q_Parametro.active())
                exibe = Q_Parametro.fieldByName(QLatin1String(p.parametro)).asInteger() == 1;
        } catch (const std::exception &) {
            // A missing flag hides its panel.
        }
        p.painel->setVisible(exibe);
        if (exibe)
            estica = p.painel;
    }
    for (const Painel &p : paineis) {
        if (p.painel == estica) {
            // setFixedWidth sets both limits, so both are opened again here; otherwise a panel
            // fixed by an earlier call could not stretch.
            p.painel->setMinimumWidth(0);
            p.painel->setMaximumWidth(QWIDGETSIZE_MAX);
            p.painel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        } else {
            p.painel->setFixedWidth(p.largura);
        }
        // The panels that do not stretch get factor 0, which leaves the free width to the chosen
        // one.
        if (layout)
            layout->setStretchFactor(p.painel, p.painel == estica ? 1 : 0);
    }
    // The filler is needed just when no panel stretches; beside one that does, it would take half
    // of the free width.
    pnlResumoVazio->setVisible(estica == nullptr);
}

void TF_PesagemAbateNovo::Q_GridPrincipalAfterOpen()
{
    weighing::setDisplayFormat(Q_GridPrincipal, {QStringLiteral("Total"), QStringLiteral("Peso"), QStringLiteral("Peso2")},
                               kFormatoPeso);
}

void TF_PesagemAbateNovo::Q_TotalLoteAfterOpen()
{
    // Same order as the labels painelTotais created, because the loop pairs field and label by
    // index. The captions do not follow from the field names: QUANTIDADE_LOTE stands under
    // "Totais".
    const QStringList campos = {QStringLiteral("QUANTIDADE_LOTE"), QStringLiteral("Pesadas"), QStringLiteral("Graxaria"),
                                QStringLiteral("Restantes")};
    weighing::setDisplayFormat(Q_TotalLote, campos, kFormatoResumo);
    for (int i = 0; i < 4; ++i)
        lblTotaisLote[i]->setText(weighing::displayText(Q_TotalLote, campos[i]));
}

void TF_PesagemAbateNovo::Q_TotalDiaAfterOpen()
{
    // The fields are those ligaEventos gave the table, in the order of the labels. An unset
    // RESTANTES reaches its label through displayText like the other fields.
    const QStringList campos = {QStringLiteral("CABECAS"), QStringLiteral("PESADAS"), QStringLiteral("GRAXARIA"),
                                QStringLiteral("RESTANTES")};
    weighing::setDisplayFormat(Q_TotalDia, campos, kFormatoResumo);
    for (int i = 0; i < 4; ++i)
        lblTotaisDia[i]->setText(weighing::displayText(Q_TotalDia, campos[i]));
}

void TF_PesagemAbateNovo::Q_TipificacaoAfterOpen()
{
    // Cabeças is left out, here and in the weight ranges, so the head counts do not get the
    // one-decimal format.
    weighing::setDisplayFormat(Q_Tipificacao, {QStringLiteral("Total"), QStringLiteral("Média")}, kFormatoResumo);
}

void TF_PesagemAbateNovo::Q_ClassificacaoAfterOpen()
{
    weighing::setDisplayFormat(Q_Classificacao, {QStringLiteral("Total"), QStringLiteral("Média")}, kFormatoResumo);
}

void TF_PesagemAbateNovo::Q_MediaAfterOpen()
{
    weighing::setDisplayFormat(Q_Media, {QStringLiteral("KG"), QStringLiteral("ARROBA")}, kFormatoResumo);
}

void TF_PesagemAbateNovo::Q_MediaSexoAfterOpen()
{
    // CABECAS is not in the list, so the heads stay without the forced decimal while the weights
    // and averages get one.
    weighing::setDisplayFormat(Q_MediaSexo, {QStringLiteral("MEDIA_KG"), QStringLiteral("KG"), QStringLiteral("MEDIA_ARROBA")},
                               kFormatoResumo);
}
