/*
 * Picks a row from a caller's SELECT, with an optional search bar and an optional starting order.
 * Open builds and runs the statement, sets the search controls for the requested style and passes
 * control to pick(). Opening Query, whether from Open or from a search, runs QueryAfterOpen, which
 * hides ROWID and fits the columns. Tag keeps the style so that FormShow knows where to put the
 * focus.
 */
#include "C_PesquisaGlobal5.h"

#include "core/Format.h"
#include "core/Guard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QFrame>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TF_PesquisaGlobal5 *F_PesquisaGlobal5 = nullptr;

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget *parent) : FieldSearchForm(parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    resize(540, 438);

    QHBoxLayout *bar = nullptr;
    QVBoxLayout *outer = buildFrame(&bar);
    B_Localiza = buildLocateBar(bar);
    Panel1->setFixedHeight(54);
    ComboBox1->setFixedWidth(145);
    Word_Search->setMinimumWidth(196);
    QVBoxLayout *cases = nullptr;
    // layOutWithCaptions fills cases, and addLayout reads it in the same statement; this works
    // because C++17 evaluates the object of a member call before its arguments.
    layOutWithCaptions(&cases)->addLayout(cases, 0, 3, 2, 1);
    outer->addWidget(Panel1);

    DBGrid1 = buildGrid(QStringLiteral("DBGrid1"));
    outer->addWidget(DBGrid1, 1);

    Localizar1 = buildMenus(QStringLiteral("&Localizar"), this, QStringLiteral("Localizar1"), QStringLiteral("Localizar"),
                            Word_Search);

    connect(B_Localiza, &QToolButton::clicked, this, lookup::handler([this] { B_LocalizaClick(); }));
    wireList(DBGrid1, [this] { DBGrid1DblClick(); }, [this](int section) { DBGrid1TitleClick(section); });
    connect(Word_Search, &QLineEdit::textChanged, this, lookup::handler([this] { Word_SearchChange(); }));
    connect(Localizar1, &QAction::triggered, this, lookup::handler([this] { Localizar1Click(); }));
    connect(Pesquisar1, &QAction::triggered, this, lookup::handler([this] { Pesquisar1Click(); }));
    Query->afterOpen = [this](db::Dataset &) { QueryAfterOpen(); };
}

QVariant TF_PesquisaGlobal5::Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                                  pgStyle Style, const QString &OrderField)
{
    Query->close();
    QStringList lines{QStringLiteral("SELECT * FROM ("), SQL, QStringLiteral(")"), lookup::kWhereMarker,
                      lookup::kOrderMarker};
    // A blank OrderField adds no ORDER BY. Spaces are trimmed before quoting because inside the
    // quotes they would become part of the name.
    const QString order = core::trim(OrderField);
    if (!order.isEmpty())
        lines << QStringLiteral("ORDER BY ") + lookup::quoteIdentifier(order);
    Query->setSql(lines);
    Query->open();

    if (Style == pgWordSearch) {
        B_Localiza->setVisible(true);
        Panel1->setVisible(true);
        Pesquisar1->setEnabled(true);
        ComboBox1->clear();
        ComboBox1->addItems(Query->fieldNames());
        // DefaultField counts ROWID, since the selection is made before the removal. With ROWID,
        // ID, NOME, a value of 3 selects NOME, which then moves from index 2 to 1; a value of 1
        // selects ROWID and ends on ID.
        ComboBox1->setCurrentIndex(DefaultField - 1);
        for (int i = 0; i < ComboBox1->count(); ++i) {
            if (core::upperAscii(ComboBox1->itemText(i)) == QLatin1String("ROWID")) {
                // The preselected column stays selected; ROWID itself falls back to the first.
                const bool wasCurrent = ComboBox1->currentIndex() == i;
                ComboBox1->removeItem(i);
                if (wasCurrent)
                    ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
                break;
            }
        }
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
        Tag = 1;
    } else {
        B_Localiza->setVisible(false);
        Panel1->setVisible(false);
        Pesquisar1->setEnabled(false);
        Tag = 0;
    }
    // textChanged fires only when the text changes, so the button's state is set here for text
    // already in the box.
    Word_SearchChange();
    return pick(ResultField);
}

void TF_PesquisaGlobal5::FormShow()
{
    if (Tag == 1) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

void TF_PesquisaGlobal5::QueryAfterOpen()
{
    for (int c = 0; c < gridModel()->columnCount(); ++c) {
        const int f = gridModel()->fieldAt(c);
        // Both outcomes are set explicitly because the grid is reused: a position hidden for one
        // statement may hold an ordinary column in the next.
        DBGrid1->setColumnHidden(c, f >= 0 && core::upperAscii(Query->fieldDefs()[f].name) == QLatin1String("ROWID"));
    }
    grid::fitColumns(DBGrid1);
}

void TF_PesquisaGlobal5::B_LocalizaClick()
{
    const lookup::WaitCursor wait;
    Query->setSql(filtered(Query->sql()));
    Query->open();
    settleSearch();
}

void TF_PesquisaGlobal5::DBGrid1DblClick()
{
    B_OKClick();
}

void TF_PesquisaGlobal5::DBGrid1TitleClick(int column)
{
    orderByTitle(column);
}

void TF_PesquisaGlobal5::Word_SearchChange()
{
    B_Localiza->setEnabled(!Word_Search->text().isEmpty());
}

void TF_PesquisaGlobal5::Localizar1Click()
{
    B_LocalizaClick();
    DBGrid1->setFocus();
}

void TF_PesquisaGlobal5::Pesquisar1Click()
{
    B_LocalizaClick();
}
