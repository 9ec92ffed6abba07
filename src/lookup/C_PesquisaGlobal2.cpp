/*
 * Lets the user filter the rows of a caller's SELECT by one column and returns one value from the
 * picked row. Open wraps the statement, runs it, fills the column list from the fields that came
 * back and hands over to pick(). While the dialog is up, each search passes the current statement
 * through filtered() and reopens Query, whose afterOpen hook refits the grid. A search leaves the
 * dialog open; a double click on the grid goes through B_OKClick.
 */
#include "C_PesquisaGlobal2.h"

#include "core/Guard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

TF_PesquisaGlobal2 *F_PesquisaGlobal2 = nullptr;

QStringList TF_PesquisaGlobal2::operadores()
{
    // DefaultOperator in Open is a 1-based position in this list, so reordering it changes what
    // callers get: 1 is "Contendo", 4 is "=".
    return {QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
            QStringLiteral("="),        QStringLiteral("<"),        QStringLiteral("<="),
            QStringLiteral(">"),        QStringLiteral(">="),       QStringLiteral("<>")};
}

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget *parent) : FieldSearchForm(parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    resize(705, 440);

    QHBoxLayout *bar = nullptr;
    QVBoxLayout *outer = buildFrame(&bar);
    bar->addStretch();

    buildSearchControls(operadores());
    ComboBox1->setMinimumWidth(160);
    B_Pesquisa = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    B_Pesquisa->setAutoDefault(false);
    // B_Pesquisa is created after the shared search controls, so its place between the text and
    // the case buttons has to be set here.
    QWidget::setTabOrder(Word_Search, B_Pesquisa);
    QWidget::setTabOrder(B_Pesquisa, RadioMaiuscula);
    auto *panel = new QGridLayout(Panel1);
    panel->setContentsMargins(6, 4, 6, 4);
    panel->setHorizontalSpacing(6);
    panel->setVerticalSpacing(3);
    panel->addWidget(ComboBox1, 0, 0);
    panel->addWidget(ComboBox2, 0, 1);
    panel->addWidget(Word_Search, 0, 2);
    panel->addWidget(B_Pesquisa, 0, 3);
    auto *cases = new QHBoxLayout;
    cases->addWidget(RadioMaiuscula);
    cases->addWidget(RadioMinuscula);
    cases->addWidget(RadioIdentico);
    cases->addStretch();
    panel->addLayout(cases, 1, 0, 1, 4);
    panel->setColumnStretch(2, 1);
    outer->addWidget(Panel1);

    DBGrid1 = buildGrid(QStringLiteral("DBGrid1"));
    outer->addWidget(DBGrid1, 1);
    Query->afterOpen = [this](db::Dataset &) { grid::fitColumns(DBGrid1); };
    Localizar1 = buildMenus(QStringLiteral("&Pesquisar"), this, QStringLiteral("Localizar1"), QStringLiteral("&Localizar"),
                            Panel1);
    wireList(DBGrid1, [this] { DBGrid1DblClick(); }, [this](int section) { DBGrid1TitleClick(section); });
    connect(B_Pesquisa, &QPushButton::clicked, this, lookup::handler([this] { B_PesquisaClick(); }));
    connect(Localizar1, &QAction::triggered, this, lookup::handler([this] { Localizar1Click(); }));
    connect(Pesquisar1, &QAction::triggered, this, lookup::handler([this] { Pesquisar1Click(); }));
}

QVariant TF_PesquisaGlobal2::Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                                  pgStyle Style)
{
    Query->close();
    // As a derived table the caller's SELECT can take conditions outside it, on its output
    // columns, without its own text being changed.
    Query->setSql(QStringList{QStringLiteral("SELECT * FROM ("), SQL, QStringLiteral(")"), lookup::kWhereMarker,
                              lookup::kOrderMarker});
    Query->open();

    const bool search = Style == pgWordSearch;
    Panel1->setVisible(search);
    Pesquisar1->setEnabled(search);
    if (search) {
        // The field names are read from the opened query; clearing first drops the columns of an
        // earlier call on the same dialog.
        ComboBox1->clear();
        ComboBox1->addItems(Query->fieldNames());
        ComboBox1->setCurrentIndex(DefaultField - 1);
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
    }
    Tag = search ? 1 : 0;
    return pick(ResultField);
}

void TF_PesquisaGlobal2::FormShow()
{
    // isVisibleTo answers for the dialog as if it were shown, so a hidden Panel1 sends the focus
    // to the grid.
    if (Word_Search->isVisibleTo(this) && Word_Search->isEnabled()) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

void TF_PesquisaGlobal2::B_PesquisaClick()
{
    const lookup::WaitCursor wait;
    Query->setSql(filtered(Query->sql()));
    Query->open();
    if (!Query->isEmpty())
        Query->first();
}

void TF_PesquisaGlobal2::DBGrid1DblClick()
{
    B_OKClick();
}

void TF_PesquisaGlobal2::DBGrid1TitleClick(int column)
{
    orderByTitle(column);
}

void TF_PesquisaGlobal2::Localizar1Click()
{
    B_PesquisaClick();
    DBGrid1->setFocus();
}

void TF_PesquisaGlobal2::Pesquisar1Click()
{
    B_PesquisaClick();
}
