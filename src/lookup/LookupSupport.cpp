/*
 * Builds and runs modal lookup dialogs over a database query, and edits the SQL text behind them.
 * The free functions turn a field, an operator and a typed value into one filter line, and put
 * filter and ordering into a statement at its marker lines. LookupForm joins a query, a grid and
 * menus: a search settles through settleSearch, OK or Cancela ends the modal loop, and pick then
 * reads the query's current row and closes it. MenuKeys routes key presses to the context menus'
 * items. FieldSearchForm adds the search controls, whose state becomes the filter. Controls must
 * be created before they are laid out, and before the key filter is installed on them.
 */
#include "LookupSupport.h"

#include "core/Erro.h"
#include "core/Format.h"
#include "core/Guard.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace lookup {

// These captions are also the keys that predicado compares, letter for letter, so a changed
// caption must change there too or the choice raises an error.
QStringList operators()
{
    return {QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
            QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
            QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
}

// The doubled quote keeps typed text inside the literal: d'agua becomes 'd''agua'. Whatever typed
// value goes into a statement has to pass through here.
QString quoteLiteral(const QString &value)
{
    QString v = value;
    v.remove(QChar(u'\0'));
    v.replace(u'\'', QLatin1String("''"));
    return u'\'' + v + u'\'';
}

QString quoteIdentifier(const QString &name)
{
    QString n = name;
    n.remove(QChar(u'\0'));
    n.replace(u'"', QLatin1String("\"\""));
    return u'"' + n + u'"';
}

// The word operators become LIKE patterns: Iniciado with " ab " gives LIKE 'ab%', and Finalizado
// gives LIKE '%ab'. Empty text with Contendo gives LIKE '%%', which still leaves out rows whose
// column is null.
QString predicado(const QString &operador, const QString &valor)
{
    const QString v = core::trim(valor);
    if (operador == QLatin1String("Contendo"))
        return QStringLiteral("LIKE ") + quoteLiteral(u'%' + v + u'%');
    if (operador == QLatin1String("Iniciado"))
        return QStringLiteral("LIKE ") + quoteLiteral(v + u'%');
    if (operador == QLatin1String("Finalizado"))
        return QStringLiteral("LIKE ") + quoteLiteral(u'%' + v);
    // Only the listed comparison operators reach the statement.
    static const QStringList comparisons{QStringLiteral("="), QStringLiteral("<"),  QStringLiteral("<="),
                                         QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("<>")};
    if (!comparisons.contains(operador))
        throw Erro(QStringLiteral("Operador de pesquisa inválido: %1").arg(operador));
    return operador + u' ' + quoteLiteral(v);
}

// Upper, Iniciado and "ab" on the column Nome give WHERE Upper("Nome") LIKE 'AB%'. Column and text
// are folded together, because folding just one side would miss rows that differ in case.
QString filterLine(const QString &column, LetterCase letterCase, const QString &operador, const QString &typed)
{
    const QString quoted = quoteIdentifier(column);
    switch (letterCase) {
    case LetterCase::Upper:
        // Both values go into a single arg call, which fills the places in one pass. With chained
        // calls, a typed "%2" or a LIKE pattern such as '%1%' could be taken for a placeholder.
        return QStringLiteral("WHERE Upper(%1) %2").arg(quoted, predicado(operador, core::upperAscii(typed)));
    case LetterCase::Lower:
        return QStringLiteral("WHERE Lower(%1) %2").arg(quoted, predicado(operador, core::lowerAscii(typed)));
    case LetterCase::Identical:
        break;
    }
    return QStringLiteral("WHERE %1 %2").arg(quoted, predicado(operador, typed));
}

void replaceFilter(QStringList &lines, const QString &filter)
{
    const qsizetype where = lines.lastIndexOf(kWhereMarker);
    const qsizetype order = lines.lastIndexOf(kOrderMarker);
    // A missing ordering marker gives -1, which is below any valid filter position, so this one
    // test covers both a missing marker and markers in the wrong order.
    if (where < 0 || order < where)
        throw Erro(QStringLiteral("Comando de pesquisa sem as marcas de filtro."));
    lines.remove(where, order - where);
    lines.insert(where, kWhereMarker);
    lines.insert(where + 1, filter);
}

void replaceOrder(QStringList &lines, const QString &order)
{
    const qsizetype at = lines.lastIndexOf(kOrderMarker);
    if (at < 0)
        throw Erro(QStringLiteral("Comando de pesquisa sem a marca de ordenação."));
    // Cuts the marker as well as the text after it, so both are written anew. The ordering has to
    // be the last part of a statement, since anything below the marker is lost.
    lines.resize(at);
    lines << kOrderMarker << order;
}

// ---- WaitCursor ---------------------------------------------------------------------

WaitCursor::WaitCursor()
{
    // Qt keeps override cursors on a stack, so these objects may nest as long as each push has its
    // one restore in the destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

// ---- MenuKeys -----------------------------------------------------------------------

MenuKeys::MenuKeys(QWidget *window) : QObject(window), window_(window) {}

// Meant for one call per owner: a second call would replace the menu used for keys, while the
// first menu stayed connected to the right click.
void MenuKeys::attach(QWidget *owner, QMenu *menu)
{
    menus_.insert(owner, menu);
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(owner, &QWidget::customContextMenuRequested, menu, core::guarded([owner, menu](const QPoint &pos) {
                QWidget *origin = owner;
                // Scroll areas, the grid among them, report the position relative to their
                // viewport. Mapping from the outer widget would shift the menu by the header and
                // frame.
                if (auto *area = qobject_cast<QAbstractScrollArea *>(owner))
                    origin = area->viewport();
                menu->popup(origin->mapToGlobal(pos));
            }));
}

// Menus are left out so that an open popup handles its own keys. The filter reaches the controls
// that exist at this moment; one created later gets no menu keys.
void MenuKeys::watch()
{
    window_->installEventFilter(this);
    for (QWidget *w : window_->findChildren<QWidget *>())
        if (!qobject_cast<QMenu *>(w))
            w->installEventFilter(this);
}

namespace {
// Brings a pressed key and an item's shortcut to the same form: keypad Enter, which arrives as
// Key_Enter with the keypad modifier, becomes plain Return. Just the first chord of a sequence is
// kept, so multi-chord shortcuts are not supported.
QKeySequence normalised(const QKeySequence &k)
{
    if (k.isEmpty())
        return k;
    QKeyCombination c = k[0];
    Qt::Key key = c.key() == Qt::Key_Enter ? Qt::Key_Return : c.key();
    return QKeySequence(QKeyCombination(c.keyboardModifiers() & ~Qt::KeypadModifier, key));
}
} // namespace

// Climbs from the target towards the window, so the innermost menu with a matching enabled item
// wins. Enter in a panel that has its own menu runs that panel's item; with the item disabled, the
// search goes on to the parents and may reach the window menu's OK.
bool MenuKeys::dispatch(QWidget *target, const QKeySequence &key)
{
    const QKeySequence k = normalised(key);
    for (QWidget *w = target; w; w = w->parentWidget()) {
        if (QMenu *menu = menus_.value(w)) {
            for (QAction *a : menu->actions()) {
                if (a->isSeparator() || !a->isEnabled())
                    continue;
                for (const QKeySequence &s : a->shortcuts())
                    if (normalised(s) == k) {
                        // One key press runs at most one action: the return ends the climb before
                        // an outer menu with the same key is asked.
                        a->trigger();
                        return true;
                    }
            }
        }
        // The window is the last widget asked, so menus attached to it still count but its own
        // parent is not consulted.
        if (w == window_)
            break;
    }
    return false;
}

// Returning true swallows the key before the control sees it; false lets it go on as ordinary
// typing or navigation.
bool MenuKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    auto *k = static_cast<QKeyEvent *>(event);
    if (!w || k->key() == Qt::Key_unknown || k->key() == 0)
        return false;
    return dispatch(w, QKeySequence(k->keyCombination()));
}

// ---- LookupForm ---------------------------------------------------------------------

LookupForm::LookupForm(QWidget *parent)
    : QDialog(parent), Query(new db::Query(QStringLiteral("Data_Base"), this)), keys_(new MenuKeys(this))
{
    Query->setObjectName(QStringLiteral("Query"));
    // Ticks and other edits stay in the fetched rows.
    Query->setCachedUpdates(true);
    setWindowTitle(QStringLiteral("Pesquisa "));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

// Installs the dialog's top-level layout, so it is called once, and first. The caller adds the
// grid and panels to the returned layout, below the toolbar strip.
QVBoxLayout *LookupForm::buildFrame(QHBoxLayout **bar)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("Panel_ToolBar"));
    strip->setFixedHeight(37);
    // Without this a child frame does not paint its Window colour, and the white set below would
    // not show.
    strip->setAutoFillBackground(true);
    QPalette p = strip->palette();
    p.setColor(QPalette::Window, Qt::white);
    strip->setPalette(p);
    auto *v = new QVBoxLayout(strip);
    v->setContentsMargins(0, 5, 0, 0); // the 5-pixel top strip
    v->setSpacing(0);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(1, 0, 0, 0);
    buttons->setSpacing(0);
    v->addLayout(buttons);
    auto *bevel = new QFrame(strip);
    bevel->setObjectName(QStringLiteral("Bevel_Panel"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    v->addWidget(bevel);
    outer->addWidget(strip);

    B_OK = addToolButton(buttons, QStringLiteral("B_OK"), QStringLiteral("&OK"));
    B_Cancela = addToolButton(buttons, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"));
    connect(B_OK, &QToolButton::clicked, this, handler([this] { B_OKClick(); }));
    connect(B_Cancela, &QToolButton::clicked, this, handler([this] { B_CancelaClick(); }));
    *bar = buttons;
    return outer;
}

// Needs to run before Pesquisar1, OK1 or Cancela1 is used, as they are null until then. OK1 and
// Cancela1 end in the same handlers as the toolbar buttons, so key, menu and button behave alike.
void LookupForm::buildWindowMenu(const QString &searchCaption)
{
    PopupMenu1 = newMenu(QStringLiteral("PopupMenu1"));
    Pesquisar1 = addMenuItem(PopupMenu1, QStringLiteral("Pesquisar1"), searchCaption, Qt::Key_F3);
    PopupMenu1->addSeparator();
    OK1 = addMenuItem(PopupMenu1, QStringLiteral("OK1"), QStringLiteral("OK"), Qt::Key_Return);
    Cancela1 = addMenuItem(PopupMenu1, QStringLiteral("Cancela1"), QStringLiteral("Cancela"), Qt::Key_Escape);
    connect(OK1, &QAction::triggered, this, handler([this] { OK1Click(); }));
    connect(Cancela1, &QAction::triggered, this, handler([this] { Cancela1Click(); }));
}

QAction *LookupForm::buildMenus(const QString &searchCaption, QWidget *windowKeys, const QString &panelItem,
                                const QString &panelCaption, QWidget *panelKeys)
{
    buildWindowMenu(searchCaption);
    PopupMenu2 = newMenu(QStringLiteral("PopupMenu2"));
    QAction *item = addMenuItem(PopupMenu2, panelItem, panelCaption, Qt::Key_Return);
    keys_->attach(windowKeys, PopupMenu1);
    keys_->attach(panelKeys, PopupMenu2);
    // Comes last because it filters the controls present now: the grid and the search controls
    // must have been built before buildMenus is called.
    keys_->watch();
    return item;
}

// The double click drops its index argument through handler, while the title click has to pass on
// the section number that the ordering needs.
void LookupForm::wireList(QTableView *list, std::function<void()> choose, std::function<void(int)> order)
{
    connect(list, &QTableView::doubleClicked, this, handler(std::move(choose)));
    connect(list->horizontalHeader(), &QHeaderView::sectionClicked, this, core::guarded(std::move(order)));
}

void LookupForm::B_OKClick()
{
    done(QDialog::Accepted);
}

void LookupForm::B_CancelaClick()
{
    done(QDialog::Rejected);
}

void LookupForm::OK1Click()
{
    B_OKClick();
}

void LookupForm::Cancela1Click()
{
    B_CancelaClick();
}

// The result is read after the modal loop ends and before the query is closed, because the row is
// gone after that. resultField 3 reads field(2). On cancel or an empty list the returned QVariant
// is invalid and the row argument keeps its former contents.
QVariant LookupForm::pick(int resultField, QVariantList *row)
{
    QVariant result;
    if (exec() == QDialog::Accepted && Query->active() && !Query->isEmpty()) {
        try {
            result = Query->field(resultField - 1).value();
            if (row) {
                row->clear();
                for (int c = 0; c < Query->fieldCount(); ++c)
                    *row << Query->field(c).value();
            }
        } catch (...) {
            // A failed read, such as a column number out of range that raises an error, must not
            // leave the query open for the next run.
            Query->close();
            throw;
        }
    }
    Query->close();
    return result;
}

// With several rows it leaves by exception, so code after the call runs just for one row or none.
// The caller has to deal with the empty result itself.
void LookupForm::settleSearch()
{
    if (Query->recordCount() == 1) {
        B_OKClick();
    } else if (Query->recordCount() > 1) {
        Query->first();
        throw Abort();
    }
}

QToolButton *LookupForm::addToolButton(QHBoxLayout *bar, const QString &name, const QString &caption,
                                       const QString &hint)
{
    auto *b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(70, 26);
    // A click leaves the focus where it was, so typing can go on and the menu keys still start
    // from the same control.
    b->setFocusPolicy(Qt::NoFocus);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    b->setPalette(p);
    bar->addWidget(b);
    return b;
}

void LookupForm::addToolDivider(QHBoxLayout *bar)
{
    auto *d = new QFrame(this);
    d->setFrameShape(QFrame::VLine);
    d->setFrameShadow(QFrame::Sunken);
    d->setFixedHeight(22);
    bar->addSpacing(4);
    bar->addWidget(d);
    bar->addSpacing(4);
}

// Sets model_, which orderByTitle reads through gridModel, so one grid per dialog is expected. The
// model belongs to the view and is destroyed with it.
QTableView *LookupForm::buildGrid(const QString &name)
{
    auto *view = new QTableView(this);
    view->setObjectName(name);
    model_ = new grid::DatasetModel(Query, view);
    view->setModel(model_);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setAlternatingRowColors(false);
    view->setShowGrid(true);
    view->setWordWrap(false);
    // The row height follows the font: a font 16 pixels high gives rows of 22. The vertical header
    // sets it even though it is hidden.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    // The title clicks that wireList connects are not emitted unless the sections are clickable.
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setHighlightSections(false);
    grid::bindCursor(view, model_);
    return view;
}

QMenu *LookupForm::newMenu(const QString &name)
{
    auto *m = new QMenu(this);
    m->setObjectName(name);
    return m;
}

QAction *LookupForm::addMenuItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key)
{
    auto *a = new QAction(caption, menu);
    a->setObjectName(name);
    if (!key.isEmpty()) {
        // The main and keypad Enter are different keys in Qt, so an item on Return is given both.
        // An empty key leaves the item without a shortcut.
        if (key == QKeySequence(Qt::Key_Return))
            a->setShortcuts({key, QKeySequence(Qt::Key_Enter)});
        else
            a->setShortcut(key);
        // Shown in the menu; MenuKeys decides when the key acts.
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    menu->addAction(a);
    return a;
}

void LookupForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Queued so that a show handler that closes the dialog runs inside the modal loop.
    QTimer::singleShot(0, this, [this] {
        // The dialog may have been closed between the show event and this queued call; the show
        // handler must not run then. Passing the dialog as the timer's context also drops the call
        // if it is destroyed first.
        if (!isVisible())
            return;
        core::guard([this] { FormShow(); });
        emit shown();
    });
}

void LookupForm::keyPressEvent(QKeyEvent *event)
{
    // Enter and Esc act only through the context menus' items.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // QDialog itself would reject on Esc and press a default button on Enter, passing by the
        // menu items and their enabled state. Accepting the event also keeps it from travelling on
        // to a parent.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- FieldSearchForm ---------------------------------------------------------------

FieldSearchForm::FieldSearchForm(QWidget *parent) : LookupForm(parent) {}

// Creates the controls that the layout, letterCase and filtered read, so it must run before them;
// their pointers are not set until then. ComboBox1 stays empty here, and the dialog has to fill it
// with real column names, as its text goes into the SQL as the identifier.
void FieldSearchForm::buildSearchControls(const QStringList &operadores)
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(operadores);
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    // Lifts QLineEdit's default limit of 32767 characters, beyond which text would be cut without
    // notice.
    Word_Search->setMaxLength(std::numeric_limits<int>::max());
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    // The three radio buttons share a parent, so Qt keeps them exclusive. Checking one at the
    // start means a letter case is chosen from the outset.
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
}

// Also creates the search controls, so it has to come before layOutWithCaptions, and
// buildSearchControls must not be called again. The stretch closes the toolbar: a button added
// later would sit at the far right.
QToolButton *FieldSearchForm::buildLocateBar(QHBoxLayout *bar)
{
    addToolDivider(bar);
    QToolButton *locate = addToolButton(bar, QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"),
                                        QStringLiteral("Localiza um registro"));
    locate->setEnabled(false);
    bar->addStretch();
    buildSearchControls(lookup::operators());
    return locate;
}

// The letter-case column is filled but not placed in the grid; the caller must add it to the
// returned layout. Captions take row 0 and the controls row 1.
QGridLayout *FieldSearchForm::layOutWithCaptions(QVBoxLayout **caseColumn)
{
    auto *panel = new QGridLayout(Panel1);
    panel->setContentsMargins(6, 3, 6, 3);
    panel->setHorizontalSpacing(6);
    panel->setVerticalSpacing(2);
    panel->addWidget(new QLabel(QStringLiteral("Campo"), Panel1), 0, 0);
    panel->addWidget(new QLabel(QStringLiteral("Operador"), Panel1), 0, 1);
    panel->addWidget(new QLabel(QStringLiteral("Pesquisa"), Panel1), 0, 2);
    panel->addWidget(ComboBox1, 1, 0);
    panel->addWidget(ComboBox2, 1, 1);
    panel->addWidget(Word_Search, 1, 2);
    auto *cases = new QVBoxLayout;
    cases->setSpacing(0);
    cases->addWidget(RadioMaiuscula);
    cases->addWidget(RadioMinuscula);
    cases->addWidget(RadioIdentico);
    // The text field takes the spare width when the dialog grows.
    panel->setColumnStretch(2, 1);
    *caseColumn = cases;
    return panel;
}

QString FieldSearchForm::Predicado(const QString &operador, const QString &valor) const
{
    return predicado(operador, valor);
}

// Identical is the fallback, so it also applies if no button is checked.
LetterCase FieldSearchForm::letterCase() const
{
    if (RadioMaiuscula->isChecked())
        return LetterCase::Upper;
    if (RadioMinuscula->isChecked())
        return LetterCase::Lower;
    return LetterCase::Identical;
}

// Works on its own copy: the caller's statement and the query stay unchanged until the result is
// set on the query. Raises an error if the markers are missing or out of order.
QStringList FieldSearchForm::filtered(QStringList lines) const
{
    replaceFilter(lines, filterLine(ComboBox1->currentText(), letterCase(), ComboBox2->currentText(), Word_Search->text()));
    return lines;
}

void FieldSearchForm::orderByTitle(int column)
{
    // A negative number means that no dataset field lies under this title, and the list is left as
    // it is.
    const int f = gridModel()->fieldAt(column);
    if (f < 0)
        return;
    const WaitCursor wait;
    QStringList lines = Query->sql();
    // Just the text after the ordering marker changes, so the current filter survives a title
    // click. The name is quoted because it comes from the result set and may hold spaces or lower
    // case. No direction is given, so SQL sorts ascending, and a second click on the title gives
    // the same order.
    replaceOrder(lines, QStringLiteral("ORDER BY ") + quoteIdentifier(Query->fieldDefs()[f].name));
    Query->setSql(lines);
    Query->open();
}

} // namespace lookup
