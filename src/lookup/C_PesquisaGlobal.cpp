/*
 * Shows the rows of a query in a grid and returns what the user picks, with an optional word
 * search and sorting by column title. Open() prepares the dialog and hands over to pick();
 * FormShow then binds the search word and opens Query, and the choice is left in Results for
 * GetResults. The search button and both menu actions share one path that binds the word and
 * reopens Query. A title click instead rewrites the statement's ORDER BY and puts the old
 * statement back if the new one fails.
 */
#include "C_PesquisaGlobal.h"

#include "core/Dialogs.h"
#include "core/Erro.h"
#include "core/Format.h"
#include "core/Guard.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <limits>

// Null until it is assigned from elsewhere; the constructor does not set it.
TF_PesquisaGlobal *F_PesquisaGlobal = nullptr;

// Builds the widgets and connects them, but runs no query. The widgets created here have Panel1 or
// the form as their parent, and Qt deletes them with it.
TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget *parent) : LookupForm(parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    resize(426, 336);

    QHBoxLayout *bar = nullptr;
    QVBoxLayout *outer = buildFrame(&bar);
    bar->addStretch();

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panel = new QGridLayout(Panel1);
    panel->setContentsMargins(6, 4, 6, 4);
    panel->setVerticalSpacing(3);
    Label1 = new QLabel(QStringLiteral("Modo de Pesquisa:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    RadioConteudo = new QRadioButton(QStringLiteral("Conteúdo"), Panel1);
    RadioConteudo->setObjectName(QStringLiteral("RadioConteudo"));
    RadioConteudo->setToolTip(QStringLiteral("Considera o conteúdo do campo para executar a pesquisa"));
    // Radio buttons with the same parent exclude each other, so one mode stays selected.
    // bindWordSearch relies on this and treats its last branch as Finalizado.
    RadioConteudo->setChecked(true);
    RadioIniciado = new QRadioButton(QStringLiteral("Iniciado por"), Panel1);
    RadioIniciado->setObjectName(QStringLiteral("RadioIniciado"));
    RadioIniciado->setToolTip(QStringLiteral("Considera o início do campo para executar a pesquisa"));
    RadioFinalizado = new QRadioButton(QStringLiteral("Finalizado por"), Panel1);
    RadioFinalizado->setObjectName(QStringLiteral("RadioFinalizado"));
    RadioFinalizado->setToolTip(QStringLiteral("Considera o final do campo para executar a pesquisa"));
    Word_Search = new QLineEdit(QStringLiteral("%"), Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    // Lifts QLineEdit's default limit of 32767 characters.
    Word_Search->setMaxLength(std::numeric_limits<int>::max());
    B_Pesquisa = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    // Keeps a dialog from choosing this button by itself as the one that Enter presses.
    B_Pesquisa->setAutoDefault(false);
    auto *modes = new QHBoxLayout;
    modes->addWidget(Label1);
    modes->addWidget(RadioConteudo);
    modes->addWidget(RadioIniciado);
    modes->addWidget(RadioFinalizado);
    modes->addStretch();
    panel->addLayout(modes, 0, 0, 1, 2);
    panel->addWidget(Word_Search, 1, 0);
    panel->addWidget(B_Pesquisa, 1, 1);
    outer->addWidget(Panel1);

    DBGrid1 = buildGrid(QStringLiteral("DBGrid1"));
    outer->addWidget(DBGrid1, 1);
    // Runs after every successful open, so the columns are fitted again after a search or a change
    // of order.
    Query->afterOpen = [this](db::Dataset &) { grid::fitColumns(DBGrid1); };
    // The list's keys belong to the grid alone.
    Pesquisar2 = buildMenus(QStringLiteral("&Pesquisar"), DBGrid1, QStringLiteral("Pesquisar2"),
                            QStringLiteral("&Localizar"), Panel1);
    wireList(DBGrid1, [this] { DBGrid1DblClick(); }, [this](int section) { DBGrid1TitleClick(section); });
    connect(B_Pesquisa, &QPushButton::clicked, this, lookup::handler([this] { B_PesquisaClick(); }));
    connect(Pesquisar1, &QAction::triggered, this, lookup::handler([this] { Pesquisar1Click(); }));
    connect(Pesquisar2, &QAction::triggered, this, lookup::handler([this] { Pesquisar2Click(); }));
}

// Clears the earlier picks first, so a cancelled dialog cannot leave old results behind.
QVariant TF_PesquisaGlobal::Open()
{
    Results.clear();
    Query->close(); // the grid fills while the dialog is shown
    Panel1->setVisible(WordSearch);
    return pick(ResultField, &Results);
}

// Counts from 1: with three results, 3 reads Results[2], while 0 and 4 throw an Erro.
QVariant TF_PesquisaGlobal::GetResults(int index) const
{
    if (index < 1 || index > Results.size())
        throw Erro(QStringLiteral("Resultado %1 não existe.").arg(index));
    return Results[index - 1];
}

// Turns the typed word into a LIKE pattern: abc becomes %ABC%, ABC% or %ABC depending on the mode.
// The text is upper-cased, so the statement has to compare it with upper-case data, and it must
// contain the parameter WordSearch.
void TF_PesquisaGlobal::bindWordSearch()
{
    const QString text = core::upperAscii(core::trim(Word_Search->text()));
    QString pattern;
    if (RadioConteudo->isChecked())
        pattern = u'%' + text + u'%';
    else if (RadioIniciado->isChecked())
        pattern = text + u'%';
    else
        pattern = u'%' + text;
    Query->paramByName(QStringLiteral("WordSearch")).setAsString(pattern);
}

void TF_PesquisaGlobal::FormShow()
{
    Pesquisar1->setEnabled(WordSearch);
    // Cleared before binding, so in the initial Conteúdo mode the first pattern is %% and the list
    // starts unfiltered.
    Word_Search->clear();
    if (WordSearch) {
        Panel1->setVisible(true);
        Word_Search->setFocus();
        bindWordSearch();
    } else {
        // Without word search the parameter is not touched, so such a statement need not contain
        // WordSearch.
        Panel1->setVisible(false);
        DBGrid1->setFocus();
    }
    Query->close();
    Query->open();
}

void TF_PesquisaGlobal::B_PesquisaClick()
{
    bindWordSearch();
    // Closed and opened again because a new parameter value takes effect only when the query runs
    // again.
    Query->close();
    Query->open();
}

void TF_PesquisaGlobal::DBGrid1DblClick()
{
    B_OKClick();
}

void TF_PesquisaGlobal::Pesquisar1Click()
{
    B_PesquisaClick();
}

void TF_PesquisaGlobal::Pesquisar2Click()
{
    B_PesquisaClick();
    // Moves on to the list, so the user can choose from the new rows with the keyboard.
    DBGrid1->setFocus();
}

// Splits the current statement into the part before the conditions, the filter and the ordering,
// then joins it again with an ORDER BY on the clicked column.
void TF_PesquisaGlobal::DBGrid1TitleClick(int column)
{
    const int f = gridModel()->fieldAt(column);
    if (f < 0)
        return;
    const lookup::WaitCursor wait;
    // Statement and parameters are saved before any change, as the error path needs both.
    const QStringList oldLines = Query->sql();
    const db::Params saved = Query->params();
    // The statement as one text that ends with a line break.
    const QString text = oldLines.join(u'\n') + u'\n';
    // Positions found in this copy are used on the original text, so both must have the same
    // length.
    const QString lower = text.toLower();
    const qsizetype end = text.size() - 1;
    // Plain text search for the first match: a where or order by in a subquery, ahead of the main
    // one, would be taken as the split point.
    const qsizetype where = lower.indexOf(QLatin1String("where"));
    const qsizetype order = lower.indexOf(QLatin1String("order by"));

    QString before;
    QString filter;
    QString ordering;
    if (where >= 0) {
        before = text.left(where);
        // Skips the five letters and one separator. In "select a from t where x = 1 order by b"
        // where is 16 and order is 28, so the filter is the six characters from 22, "x = 1 " with
        // its blank.
        const qsizetype from = where + 6;
        const qsizetype to = order > where ? order : end;
        // The lower bound matters because mid() reads a negative length as everything up to the
        // end.
        filter = text.mid(from, std::max<qsizetype>(0, to - from));
    } else {
        before = text.left(order >= 0 ? order : end);
    }
    if (order >= 0) {
        const qsizetype from = order + 9;
        const qsizetype to = where > order ? where : end;
        ordering = text.mid(from, std::max<qsizetype>(0, to - from));
    }

    const QString field = lookup::quoteIdentifier(Query->fieldDefs()[f].name);
    QString statement = before;
    if (where >= 0)
        statement += QStringLiteral(" where ") + core::trim(filter);
    // The comment written into the statement serves as the memory of the last direction. The first
    // click on a column finds no marker and sorts ascending, the second finds it and sorts
    // descending, the third ascending again.
    const QString direction = text.contains(QStringLiteral(" order by ") + field + QStringLiteral(" ASC /* ORDER ASC */"))
                                  ? QStringLiteral(" DESC /* ORDER DESC */")
                                  : QStringLiteral(" ASC /* ORDER ASC */");
    if (ordering != field)
        statement += QStringLiteral(" order by ") + field + direction;

    // Puts the saved values back after setSql, skipping names that the current statement no longer
    // has, such as one used only in the replaced ordering.
    auto restoreParams = [this, &saved] {
        for (const auto &[name, value] : saved.items())
            if (Query->hasParam(name))
                Query->setParam(name, value);
    };
    try {
        Query->setSql(statement);
        restoreParams();
        Query->open();
    } catch (const std::exception &) {
        // After the message the previous statement is restored and opened again, so the grid shows
        // its rows once more before Abort ends the action.
        core::dialogs().error(QStringLiteral("Erro no filtro!"));
        Query->setSql(oldLines);
        restoreParams();
        Query->open();
        throw Abort();
    }
}
