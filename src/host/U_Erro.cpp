/*
 * Shows errors to the user, choosing the window by the text of the message. A message with the
 * accounting marker leads to the list of inconsistencies; any other is translated by the database
 * and shown in this form, run modally. The untranslated message is kept in sMensagemTecnica so the
 * context menu can copy it along with the displayed text. Both routes query the "Data_Base"
 * connection first, so without a working session neither window opens and the query's exception
 * goes to the caller of Translate.
 */
#include "U_Erro.h"

#include "core/Guard.h"
#include "db/Query.h"
#include "host/U_ProcessarContabilizacaoInconsistencia.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>

#include <memory>

TF_Erro *F_Erro = nullptr;

namespace {
const QColor kNavy(0, 0, 128);

QPixmap framePicture(QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel because the two-pixel border is centred on this rectangle's edge; without
    // it the outer half would be cut off.
    const QRectF r = QRectF(pm.rect()).adjusted(1, 1, -1, -1);
    QLinearGradient band(0, 0, 0, 34);
    band.setColorAt(0, QColor(0x1f, 0x3f, 0x8f));
    band.setColorAt(1, QColor(0x0a, 0x24, 0x6a));
    QPainterPath top;
    top.addRoundedRect(QRectF(r.left(), r.top(), r.width(), 34), 6, 6);
    p.fillPath(top, band);
    // The path above rounds all four corners of the band. This rectangle covers its lower 14
    // pixels, from 20 to 34, and squares the bottom two.
    p.fillRect(QRectF(r.left(), r.top() + 20, r.width(), 14), band);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("MS Sans Serif"), 9, QFont::Bold);
    p.setFont(f);
    p.drawText(QRectF(r.left() + 12, r.top(), r.width() - 24, 34), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Mensagem"));
    // With the form 208 high, r.bottom() is 207 and the strip starts at 163, so the OK button at
    // 172 to 197 lies inside it. Changing the form's height or the button's position means
    // adjusting the other.
    p.fillRect(QRectF(r.left(), r.bottom() - 44, r.width(), 44), QColor(0xee, 0xf1, 0xf8));
    p.setPen(QPen(kNavy, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 6, 6);
    return pm;
}
} // namespace

TF_Erro::TF_Erro(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    // The window has no system frame; the title band and border are painted by framePicture.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(479, 208);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    // Created before the other children so that it stacks beneath them; it fills the whole form
    // and would otherwise cover them.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->setPixmap(framePicture(size()));

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(22, 50, 53, 57);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(100, 48, 305, 90);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette mp = Memo1->palette();
    mp.setColor(QPalette::Text, kNavy);
    mp.setColor(QPalette::Base, Qt::white);
    Memo1->setPalette(mp);
    // Replaces the text box's standard menu with PopupMenu1, opened by the connection at the end
    // of the constructor.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&OK"));
    SpeedButton1->setGeometry((width() - 100) / 2, 172, 100, 25);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    QFont bf = SpeedButton1->font();
    bf.setBold(true);
    SpeedButton1->setFont(bf);
    QPalette bp = SpeedButton1->palette();
    bp.setColor(QPalette::ButtonText, kNavy);
    SpeedButton1->setPalette(bp);
    connect(SpeedButton1, &QToolButton::clicked, this, core::guarded([this](bool) { SpeedButton1Click(); }));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    Fechar1 = PopupMenu1->addAction(QStringLiteral("Fechar"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    Fechar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Fechar1->setShortcutContext(Qt::WindowShortcut);
    addAction(Fechar1); // the shortcut works while the menu is closed
    connect(Copiarinformaestcnicas1, &QAction::triggered, this,
            core::guarded([this](bool) { Copiarinformaestcnicas1Click(); }));
    connect(Fechar1, &QAction::triggered, this, core::guarded([this](bool) { SpeedButton1Click(); }));
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            core::guarded([this](const QPoint &p) { PopupMenu1->popup(Memo1->mapToGlobal(p)); }));
}

void TF_Erro::SpeedButton1Click()
{
    // Ends the exec in showTranslated. The form is hidden, not deleted, and the same instance
    // serves the next error.
    done(QDialog::Accepted);
}

QString TF_Erro::technicalText() const
{
    QStringList linhas{QStringLiteral("****** Mensagem Exibida ******")};
    const QString exibida = Memo1->toPlainText();
    // Splitting an empty string would give one empty line, so an empty box adds nothing between
    // the heading and the two blank lines.
    if (!exibida.isEmpty())
        linhas += exibida.split(u'\n');
    linhas << QString() << QString() << QStringLiteral("****** Mensagem Técnica ******") << sMensagemTecnica;
    return linhas.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

void TF_Erro::Copiarinformaestcnicas1Click()
{
    QGuiApplication::clipboard()->setText(technicalText());
}

void TF_Erro::Translate(QObject * /*Sender*/, const std::exception &E)
{
    const QString mensagem = core::messageOf(E);
    // The marker may stand anywhere in the message, but its letter case must match.
    if (mensagem.contains(QLatin1String(kMarcaContabil), Qt::CaseSensitive))
        listInconsistencies();
    else
        showTranslated(mensagem);
}

void TF_Erro::showTranslated(const QString &mensagem)
{
    // Kept before the query overwrites nothing but the displayed text, so the copy command still
    // gives the message as it was raised.
    sMensagemTecnica = mensagem;
    {
        db::Query q(QStringLiteral("Data_Base"), this);
        q.setSql(QStringLiteral("select korvo.pkg_erro.mensagem_erro(:1) mensagem from dual"));
        q.paramByName(QStringLiteral("1")).setAsString(mensagem);
        q.open();
        QString texto = q.fieldByName(QStringLiteral("mensagem")).asString();
        // CR LF pairs go first: replacing lone CRs first would turn "a\r\nb" into "a\n\nb", with
        // an extra blank line.
        texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        texto.replace(u'\r', u'\n');
        Memo1->setPlainText(texto);
    }
    // The query's block has ended, so no query object stays alive while the user reads the
    // message.
    exec();
}

void TF_Erro::listInconsistencies()
{
    {
        db::Query grava(QStringLiteral("Data_Base"), this);
        // The leading spaces in the second literal matter: without them the joined text would
        // start "BEGINKORVO_FIS".
        grava.setSql(QStringLiteral("BEGIN") + QStringLiteral("  KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;")
                     + QStringLiteral("END;"));
        grava.execSql();
    }

    // A failure in the window is held here so that the clearing block below still runs, and is
    // rethrown afterwards.
    std::exception_ptr pendente;
    std::unique_ptr<TF_ProcessarContabilizacaoInconsistencia> janela;
    try {
        janela = std::make_unique<TF_ProcessarContabilizacaoInconsistencia>();
        // Closed first so that open runs the select again and sees what grava_inconsistencia has
        // just done, even if the window had opened it already.
        janela->Q_Inconsistencia->close();
        janela->Q_Inconsistencia->open();
        if (!janela->Q_Inconsistencia->isEmpty())
            janela->exec();
    } catch (...) {
        pendente = std::current_exception();
    }
    // The window and its query are destroyed before the rows they list are deleted.
    janela.reset();

    db::Query zera(QStringLiteral("Data_Base"), this);
    zera.setSql(QStringLiteral("BEGIN") + QStringLiteral("  KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;")
                + QStringLiteral("  DELETE KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO;") + QStringLiteral("END;"));
    // If this block throws, its own exception leaves the method and the one held in pendente is
    // dropped.
    zera.execSql();
    if (pendente)
        std::rethrow_exception(pendente);
}
