#include "C_PesquisaGlobal5.h"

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
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

TF_PesquisaGlobal5 *F_PesquisaGlobal5 = nullptr;

using core::guarded;

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget *parent) : LookupForm(parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    resize(540, 438);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QHBoxLayout *bar = nullptr;
    outer->addWidget(buildToolBar(&bar));
    B_OK = addToolButton(bar, QStringLiteral("B_OK"), QStringLiteral("&OK"));
    B_Cancela = addToolButton(bar, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"));
    addToolDivider(bar);
    B_Localiza = addToolButton(bar, QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"),
                               QStringLiteral("Localiza um registro"));
    B_Localiza->setEnabled(false);
    bar->addStretch();

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(54);
    auto *panel = new QGridLayout(Panel1);
    panel->setContentsMargins(6, 3, 6, 3);
    panel->setHorizontalSpacing(6);
    panel->setVerticalSpacing(2);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setFixedWidth(145);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(lookup::operators());
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    Word_Search->setMaxLength(std::numeric_limits<int>::max());
    Word_Search->setMinimumWidth(196);
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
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
    panel->addLayout(cases, 0, 3, 2, 1);
    panel->setColumnStretch(2, 1);
    outer->addWidget(Panel1);

    DBGrid1 = buildGrid(QStringLiteral("DBGrid1"));
    outer->addWidget(DBGrid1, 1);

    PopupMenu1 = newMenu(QStringLiteral("PopupMenu1"));
    Pesquisar1 = addMenuItem(PopupMenu1, QStringLiteral("Pesquisar1"), QStringLiteral("&Localizar"), Qt::Key_F3);
    PopupMenu1->addSeparator();
    OK1 = addMenuItem(PopupMenu1, QStringLiteral("OK1"), QStringLiteral("OK"), Qt::Key_Return);
    Cancela1 = addMenuItem(PopupMenu1, QStringLiteral("Cancela1"), QStringLiteral("Cancela"), Qt::Key_Escape);
    PopupMenu2 = newMenu(QStringLiteral("PopupMenu2"));
    Localizar1 = addMenuItem(PopupMenu2, QStringLiteral("Localizar1"), QStringLiteral("Localizar"), Qt::Key_Return);
    keys_->attach(this, PopupMenu1);
    keys_->attach(Word_Search, PopupMenu2);
    keys_->watch();

    connect(B_OK, &QToolButton::clicked, this, lookup::handler([this] { B_OKClick(); }));
    connect(B_Cancela, &QToolButton::clicked, this, lookup::handler([this] { B_CancelaClick(); }));
    connect(B_Localiza, &QToolButton::clicked, this, lookup::handler([this] { B_LocalizaClick(); }));
    connect(DBGrid1, &QTableView::doubleClicked, this, lookup::handler([this] { DBGrid1DblClick(); }));
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            guarded([this](int section) { DBGrid1TitleClick(section); }));
    connect(Word_Search, &QLineEdit::textChanged, this, lookup::handler([this] { Word_SearchChange(); }));
    connect(Localizar1, &QAction::triggered, this, lookup::handler([this] { Localizar1Click(); }));
    connect(Pesquisar1, &QAction::triggered, this, lookup::handler([this] { Pesquisar1Click(); }));
    connect(OK1, &QAction::triggered, this, lookup::handler([this] { OK1Click(); }));
    connect(Cancela1, &QAction::triggered, this, lookup::handler([this] { Cancela1Click(); }));
    Query->afterOpen = [this](db::Dataset &) { QueryAfterOpen(); };
}

QVariant TF_PesquisaGlobal5::Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                                  pgStyle Style, const QString &OrderField)
{
    Query->close();
    QStringList lines{QStringLiteral("SELECT * FROM ("), SQL, QStringLiteral(")"), lookup::kWhereMarker,
                      lookup::kOrderMarker};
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
    Word_SearchChange();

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

QString TF_PesquisaGlobal5::Predicado(const QString &operador, const QString &valor) const
{
    return lookup::predicado(operador, valor);
}

lookup::LetterCase TF_PesquisaGlobal5::letterCase() const
{
    if (RadioMaiuscula->isChecked())
        return lookup::LetterCase::Upper;
    if (RadioMinuscula->isChecked())
        return lookup::LetterCase::Lower;
    return lookup::LetterCase::Identical;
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
        DBGrid1->setColumnHidden(c, f >= 0 && core::upperAscii(Query->fieldDefs()[f].name) == QLatin1String("ROWID"));
    }
    grid::fitColumns(DBGrid1);
}

void TF_PesquisaGlobal5::B_OKClick()
{
    done(QDialog::Accepted);
}

void TF_PesquisaGlobal5::B_CancelaClick()
{
    done(QDialog::Rejected);
}

void TF_PesquisaGlobal5::B_LocalizaClick()
{
    const lookup::WaitCursor wait;
    QStringList lines = Query->sql();
    lookup::replaceFilter(lines, lookup::filterLine(ComboBox1->currentText(), letterCase(), ComboBox2->currentText(),
                                                    Word_Search->text()));
    Query->setSql(lines);
    Query->open();
    if (Query->recordCount() == 1) {
        B_OKClick();
    } else if (Query->recordCount() > 1) {
        Query->first();
        throw Abort();
    }
}

void TF_PesquisaGlobal5::DBGrid1DblClick()
{
    B_OKClick();
}

void TF_PesquisaGlobal5::DBGrid1TitleClick(int column)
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

void TF_PesquisaGlobal5::OK1Click()
{
    B_OKClick();
}

void TF_PesquisaGlobal5::Cancela1Click()
{
    B_CancelaClick();
}
