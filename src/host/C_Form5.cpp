/*
 * Gives the screens derived from it their shared way of closing and handling Enter. The
 * constructor builds the exit button and popup menu, installs an application-wide key filter, then
 * runs FormCreate. Esc, the menu entry and the button all end in B_SairClick. A key press goes
 * from eventFilter to FormKeyPress, which moves the focus, moves a table's current column or lets
 * the key through, as it does for views marked by markGridView.
 */
#include "C_Form5.h"

#include "core/Guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>

namespace host {
namespace {
constexpr char kGridViewProperty[] = "korvoGridView";
}

void markGridView(QAbstractItemView *view)
{
    view->setProperty(kGridViewProperty, true);
}

bool isGridView(const QWidget *w)
{
    // A null widget fails the cast and gives false; on an unmarked view the property is absent,
    // which reads as false too.
    return qobject_cast<const QAbstractItemView *>(w) && w->property(kGridViewProperty).toBool();
}
} // namespace host

TF_Single_Form5::TF_Single_Form5(QWidget *parent) : TF_Global_Form5(parent)
{
    setObjectName(QStringLiteral("F_Single_Form5"));
    // Replaces the fixed-size flags set by the base constructor, so the window can be resized and
    // minimised but has no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    B_Sair = new QToolButton(ToolBar1);
    B_Sair->setObjectName(QStringLiteral("B_Sair"));
    B_Sair->setText(QStringLiteral("&Sair"));
    B_Sair->setToolTip(QStringLiteral("Fechar a tela"));
    B_Sair->setAutoRaise(true);
    B_Sair->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B_Sair->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    B_Sair->setIconSize(QSize(11, 11));
    B_Sair->setGeometry(1, 0, 65, kToolBarButtonHeight);
    QFont f = B_Sair->font();
    f.setBold(true);
    B_Sair->setFont(f);
    QPalette bp = B_Sair->palette();
    bp.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    B_Sair->setPalette(bp);
    // Clicking the button leaves the focus in the field being edited, and moving from field to
    // field does not stop on it.
    B_Sair->setFocusPolicy(Qt::NoFocus);
    connect(B_Sair, &QToolButton::clicked, this, core::guarded([this](bool) { B_SairClick(); }));

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    Sair1 = PopupMenu3->addAction(QStringLiteral("&Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    // A menu that is not open does not fire shortcuts; the form carries the action too.
    addAction(Sair1);
    connect(Sair1, &QAction::triggered, this, core::guarded([this](bool) { Sair1Click(); }));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            core::guarded([this](const QPoint &p) { PopupMenu3->popup(mapToGlobal(p)); }));

    // Key preview: the form sees Enter before the focused control does.
    qApp->installEventFilter(this);

    FormCreate();
}

TF_Single_Form5::~TF_Single_Form5()
{
    FormDestroy();
}

void TF_Single_Form5::FormCreate()
{
    QCoreApplication::processEvents();
}

void TF_Single_Form5::B_SairClick()
{
    close();
}

void TF_Single_Form5::Sair1Click()
{
    // click() does nothing on a disabled button, so disabling B_Sair stops Esc as well.
    B_Sair->click();
}

void TF_Single_Form5::showEvent(QShowEvent *event)
{
    TF_Global_Form5::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // FormShow is not run again for those.
    if (!event->spontaneous())
        core::guard([this] { FormShow(); });
}

bool TF_Single_Form5::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        // The filter sees the event again at every parent it propagates to: act once.
        QWidget *focused = QApplication::focusWidget();
        // The filter is on the application, so keys of other windows arrive here too; the window()
        // test leaves them alone.
        if (w && (w == focused || (!focused && w == this)) && w->window() == this)
            return FormKeyPress(w, static_cast<QKeyEvent *>(event));
    }
    return TF_Global_Form5::eventFilter(watched, event);
}

bool TF_Single_Form5::FormKeyPress(QWidget *focused, QKeyEvent *key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (qobject_cast<QTextEdit *>(focused) || qobject_cast<QPlainTextEdit *>(focused)
        || host::isGridView(focused))
        return false;
    if (auto *grid = qobject_cast<QTableView *>(focused)) {
        const QModelIndex cur = grid->currentIndex();
        const int columns = grid->model() ? grid->model()->columnCount(cur.parent()) : 0;
        if (cur.isValid() && columns > 0) {
            int next = cur.column();
            for (int step = 0; step < columns; ++step) {
                // Wraps within the same row and skips hidden columns: with 4 columns, column 0
                // hidden and column 3 current, next becomes 0, then 1, and stops. If every column
                // is hidden, the loop ends back on the starting column.
                next = (next + 1) % columns;
                if (!grid->isColumnHidden(next))
                    break;
            }
            grid->setCurrentIndex(cur.siblingAtColumn(next));
        }
        return false; // the grid gets the key as well
    }
    // Same move as Tab. Returning true keeps Enter from reaching the dialog, where it would press
    // a default button.
    focusNextPrevChild(true);
    return true;
}
