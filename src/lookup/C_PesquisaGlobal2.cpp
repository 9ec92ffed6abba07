#include "C_PesquisaGlobal2.h"

#include "core/Erro.h"
#include "core/Format.h"
#include "core/Guard.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

TF_PesquisaGlobal2 *F_PesquisaGlobal2 = nullptr;

using core::guarded;

QStringList TF_PesquisaGlobal2::operadores()
{
    return {QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
            QStringLiteral("="),        QStringLiteral("<"),        QStringLiteral("<="),
            QStringLiteral(">"),        QStringLiteral(">="),       QStringLiteral("<>")};
}

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget *parent) : LookupForm(parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    resize(705, 440);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QHBoxLayout *bar = nullptr;
    outer->addWidget(buildToolBar(&bar));
    B_OK = addToolButton(bar, QStringLiteral("B_OK"), QStringLiteral("&OK"));
    B_Cancela = addToolButton(bar, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"));
    bar->addStretch();

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panel = new QGridLayout(Panel1);
    panel->setContentsMargins(6, 4, 6, 4);
    panel->setHorizontalSpacing(6);
    panel->setVerticalSpacing(3);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMinimumWidth(160);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(operadores());
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    Word_Search->setMaxLength(std::numeric_limits<int>::max());
    B_Pesquisa = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    B_Pesquisa->setAutoDefault(false);
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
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

    PopupMenu1 = newMenu(QStringLiteral("PopupMenu1"));
    Pesquisar1 = addMenuItem(PopupMenu1, QStringLiteral("Pesquisar1"), QStringLiteral("&Pesquisar"), Qt::Key_F3);
    PopupMenu1->addSeparator();
    OK1 = addMenuItem(PopupMenu1, QStringLiteral("OK1"), QStringLiteral("OK"), Qt::Key_Return);
    Cancela1 = addMenuItem(PopupMenu1, QStringLiteral("Cancela1"), QStringLiteral("Cancela"), Qt::Key_Escape);
    PopupMenu2 = newMenu(QStringLiteral("PopupMenu2"));
    Localizar1 = addMenuItem(PopupMenu2, QStringLiteral("Localizar1"), QStringLiteral("&Localizar"), Qt::Key_Return);
    keys_->attach(this, PopupMenu1);
    keys_->attach(Panel1, PopupMenu2);
    keys_->watch();

    connect(B_OK, &QToolButton::clicked, this, lookup::handler([this] { B_OKClick(); }));
    connect(B_Cancela, &QToolButton::clicked, this, lookup::handler([this] { B_CancelaClick(); }));
    connect(B_Pesquisa, &QPushButton::clicked, this, lookup::handler([this] { B_PesquisaClick(); }));
    connect(DBGrid1, &QTableView::doubleClicked, this, lookup::handler([this] { DBGrid1DblClick(); }));
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            guarded([this](int section) { DBGrid1TitleClick(section); }));
    connect(Localizar1, &QAction::triggered, this, lookup::handler([this] { Localizar1Click(); }));
    connect(Pesquisar1, &QAction::triggered, this, lookup::handler([this] { Pesquisar1Click(); }));
    connect(OK1, &QAction::triggered, this, lookup::handler([this] { OK1Click(); }));
    connect(Cancela1, &QAction::triggered, this, lookup::handler([this] { Cancela1Click(); }));
    Query->afterOpen = [this](db::Dataset &) { grid::fitColumns(DBGrid1); };
}

QVariant TF_PesquisaGlobal2::Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                                  pgStyle Style)
{
    Query->close();
    Query->setSql(QStringList{QStringLiteral("SELECT * FROM ("), SQL, QStringLiteral(")"), lookup::kWhereMarker,
                              lookup::kOrderMarker});
    Query->open();

    const bool search = Style == pgWordSearch;
    Panel1->setVisible(search);
    Pesquisar1->setEnabled(search);
    if (search) {
        ComboBox1->clear();
        ComboBox1->addItems(Query->fieldNames());
        ComboBox1->setCurrentIndex(DefaultField - 1);
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
    }
    Tag = search ? 1 : 0;

    QVariant result;
    if (exec() == QDialog::Accepted && Query->active() && !Query->isEmpty()) {
        try {
            result = Query->field(ResultField - 1).value();
        } catch (...) {
            Query->close();
            throw;
        }
    }
    Query->close();
    return result;
}

QString TF_PesquisaGlobal2::Predicado(const QString &operador, const QString &valor) const
{
    return lookup::predicado(operador, valor);
}

lookup::LetterCase TF_PesquisaGlobal2::letterCase() const
{
    if (RadioMaiuscula->isChecked())
        return lookup::LetterCase::Upper;
    if (RadioMinuscula->isChecked())
        return lookup::LetterCase::Lower;
    return lookup::LetterCase::Identical;
}

void TF_PesquisaGlobal2::FormShow()
{
    if (Word_Search->isVisibleTo(this) && Word_Search->isEnabled()) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

void TF_PesquisaGlobal2::B_OKClick()
{
    done(QDialog::Accepted);
}

void TF_PesquisaGlobal2::B_CancelaClick()
{
    done(QDialog::Rejected);
}

void TF_PesquisaGlobal2::B_PesquisaClick()
{
    const lookup::WaitCursor wait;
    QStringList lines = Query->sql();
    lookup::replaceFilter(lines, lookup::filterLine(ComboBox1->currentText(), letterCase(), ComboBox2->currentText(),
                                                    Word_Search->text()));
    Query->setSql(lines);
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
    const int f = gridModel()->fieldAt(column);
    if (f < 0)
        return;
    const lookup::WaitCursor wait;
    QStringList lines = Query->sql();
    lookup::replaceOrder(lines, QStringLiteral("ORDER BY ") + lookup::quoteIdentifier(Query->fieldDefs()[f].name));
    Query->setSql(lines);
    Query->open();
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

void TF_PesquisaGlobal2::OK1Click()
{
    B_OKClick();
}

void TF_PesquisaGlobal2::Cancela1Click()
{
    B_CancelaClick();
}
