#pragma once

#include "grid/DatasetModel.h"

#include "core/Guard.h"
#include "db/Query.h"

#include <QDialog>
#include <QHash>
#include <QKeySequence>
#include <QStringList>

#include <functional>

class QAction;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;
class QVBoxLayout;

// Style of a lookup dialog: the list alone, or the list with the search panel.
enum pgStyle { pgSingle = 0, pgWordSearch = 1 };

namespace lookup {

// A guarded slot that ignores the signal's arguments.
template <typename F>
auto handler(F f)
{
    return [f = std::move(f)](auto &&...) { core::guard(f); };
}

// Comment lines that mark where the filter and the ordering go in a lookup statement.
inline const QString kWhereMarker = QStringLiteral("/* Clausula WHERE */");
inline const QString kOrderMarker = QStringLiteral("/* Clausula ORDER BY */");

// The operators offered for a filter, in the order of the newer dialogs.
QStringList operators();

// An SQL string literal: single quotes around, inner single quotes doubled. NUL characters
// are dropped: the engine ends the statement text at a NUL.
QString quoteLiteral(const QString &value);
// A quoted identifier: double quotes around, inner double quotes doubled.
QString quoteIdentifier(const QString &name);

// The comparison part of a filter for an operator shown in the list and a typed value
// (trimmed, then quoted).
QString predicado(const QString &operador, const QString &valor);

enum class LetterCase { Upper, Lower, Identical };
// "WHERE <column expression> <comparison>": the column goes through Upper/Lower with the
// typed text folded the same way (ASCII letters only), or compares unchanged.
QString filterLine(const QString &column, LetterCase letterCase, const QString &operador, const QString &typed);

// Replaces whatever lies between the last filter marker and the last ordering marker by the
// marker and `filter`. Markers are whole lines of the list, so typed text cannot fake one.
void replaceFilter(QStringList &lines, const QString &filter);
// Replaces everything from the last ordering marker on by the marker and `order`.
void replaceOrder(QStringList &lines, const QString &order);

// Hourglass cursor for the lifetime of the object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Context-menu shortcuts resolved the way the forms expect: the focused control's menu
// first, then the menus of its parents up to the window. A disabled item lets the key go on.
class MenuKeys : public QObject {
    Q_OBJECT
public:
    explicit MenuKeys(QWidget *window);
    // `menu` becomes `owner`'s context menu and its items' shortcuts act inside `owner`.
    void attach(QWidget *owner, QMenu *menu);
    // Watches the window and every control in it; call once the controls exist.
    void watch();
    // Runs the menu item for a key pressed in `target`; false when none applies.
    bool dispatch(QWidget *target, const QKeySequence &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
    QHash<QWidget *, QMenu *> menus_;
};

// Common frame of the lookup dialogs: the query on "Data_Base", the grid over it, the
// white toolbar strip with OK and Cancela, the window's menu and the context-menu keys.
class LookupForm : public QDialog {
    Q_OBJECT
public:
    explicit LookupForm(QWidget *parent = nullptr);

    db::Query *Query;
    grid::DatasetModel *gridModel() const { return model_; }

    QToolButton *B_OK = nullptr;
    QToolButton *B_Cancela = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Pesquisar1 = nullptr;
    QAction *OK1 = nullptr;
    QAction *Cancela1 = nullptr;
    QMenu *PopupMenu2 = nullptr;

    void B_OKClick();
    void B_CancelaClick();
    void OK1Click();
    void Cancela1Click();

    // Runs once the dialog is on screen, inside its modal loop.
    virtual void FormShow() {}

signals:
    // After the show handler ran (the dialog may have closed itself meanwhile).
    void shown();

protected:
    // The dialog's layout with the toolbar strip holding OK and Cancela; further buttons go
    // on `bar`, which the caller ends with a stretch.
    QVBoxLayout *buildFrame(QHBoxLayout **bar);
    QToolButton *addToolButton(QHBoxLayout *bar, const QString &name, const QString &caption, const QString &hint = {});
    void addToolDivider(QHBoxLayout *bar);
    QTableView *buildGrid(const QString &name);
    QAction *addMenuItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key = {});
    QMenu *newMenu(const QString &name);
    // PopupMenu1: the search item (F3, wired by the dialog), OK (Enter) and Cancela (Esc).
    void buildWindowMenu(const QString &searchCaption);
    // The window's menu (keys on `windowKeys`) and the search panel's own, PopupMenu2, with one
    // item on Enter (keys on `panelKeys`), which is returned.
    QAction *buildMenus(const QString &searchCaption, QWidget *windowKeys, const QString &panelItem,
                        const QString &panelCaption, QWidget *panelKeys);
    // A double click on the list and a click on one of its titles.
    void wireList(QTableView *list, std::function<void()> choose, std::function<void(int)> order);

    // The modal run: the chosen row's column `resultField` (1-based), or null when cancelled
    // or nothing is listed; `row` takes the whole row. The query is closed afterwards.
    QVariant pick(int resultField, QVariantList *row = nullptr);
    // After a search: a single row is the choice; with several the first is current and
    // the list stays for the user.
    void settleSearch();

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    MenuKeys *keys_;
    grid::DatasetModel *model_ = nullptr;
};

// A lookup that filters one chosen column: the field, operator and text controls and the
// letter-case choice, shared by the newer dialogs.
class FieldSearchForm : public LookupForm {
    Q_OBJECT
public:
    explicit FieldSearchForm(QWidget *parent = nullptr);

    QFrame *Panel1;
    QComboBox *ComboBox1;
    QComboBox *ComboBox2;
    QLineEdit *Word_Search;
    QRadioButton *RadioMaiuscula;
    QRadioButton *RadioMinuscula;
    QRadioButton *RadioIdentico;

    QString Predicado(const QString &operador, const QString &valor) const;

protected:
    // Panel1's controls, not yet placed; the operator list is the dialog's own.
    void buildSearchControls(const QStringList &operadores);
    // The toolbar's "&Localizar" button (disabled until there is text to find), the end of
    // the toolbar, and the search controls with the usual operators.
    QToolButton *buildLocateBar(QHBoxLayout *bar);
    // Captions over field, operator and text, the letter-case choice at the right, in a
    // column the caller may add to.
    QGridLayout *layOutWithCaptions(QVBoxLayout **caseColumn);
    LetterCase letterCase() const;
    // `lines` with the filter the controls describe.
    QStringList filtered(QStringList lines) const;
    // Reopens the list ordered by the column under a grid title.
    void orderByTitle(int column);
};

} // namespace lookup
