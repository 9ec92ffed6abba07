/*
 * Lets the user filter a report's lookup rows by one column and by an active flag, then returns
 * texts from the current row or from the ticked rows. The caller fills parametrosPesquisa and
 * calls Open, which runs the bare statement to learn its columns, binds them to a fixed set of
 * grid slots and shows the dialog. FormShow then runs the first search, and B_LocalizaClick
 * rebuilds the statement from the parameters. These must survive until resultList has read them;
 * after that, or on cancel or failure, FormCreate resets them.
 */
#include "C_PesquisaGlobal5Report.h"

#include "core/Dialogs.h"
#include "core/Erro.h"
#include "core/Format.h"
#include "core/Guard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TF_PesquisaGlobal5Report *F_PesquisaGlobal5Report = nullptr;

namespace {
// A tick-box picture in the given state, for the marking buttons.
QIcon tickIcon(QWidget *w, QStyle::State state)
{
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QStyleOptionButton opt;
    opt.initFrom(w);
    opt.rect = QRect(1, 1, 16, 16);
    // initFrom copies the widget's own state into opt, so the wanted state replaces it afterwards;
    // State_NoChange gives the partly ticked picture used for inverting.
    opt.state = QStyle::State_Enabled | state;
    w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, w);
    return QIcon(pm);
}

// Slot 0 the tick box, 1 to 9 data, 10 the active flag; all unbound.
QVector<grid::DatasetModel::Column> slotColumns()
{
    QVector<grid::DatasetModel::Column> columns(TF_PesquisaGlobal5Report::kSlots);
    for (auto &c : columns)
        c.headerAlignment = Qt::AlignCenter;
    columns[0].tickBox = true;
    return columns;
}
} // namespace

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget *parent) : FieldSearchForm(parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal5Report"));
    resize(526, 380);

    QHBoxLayout *bar = nullptr;
    QVBoxLayout *outer = buildFrame(&bar);
    B_Localiza = buildLocateBar(bar);
    ComboBox1->setFixedWidth(130);
    pnlAtivo = new QFrame(Panel1);
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkAtivos->setChecked(true);
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    auto *ativo = new QHBoxLayout(pnlAtivo);
    ativo->setContentsMargins(0, 0, 0, 0);
    ativo->addWidget(chkAtivos);
    ativo->addWidget(chkInativos);
    ativo->addStretch();
    QVBoxLayout *cases = nullptr;
    QGridLayout *panel = layOutWithCaptions(&cases);
    cases->addWidget(pnlAtivo);
    panel->addLayout(cases, 0, 3, 3, 1);
    panel->setRowStretch(2, 1);
    outer->addWidget(Panel1);

    cxGrid1 = buildGrid(QStringLiteral("cxGrid1"));
    gridModel()->setColumns(slotColumns());
    gridModel()->setCellStyle([this](int row, int column, grid::CellStyle &style) {
        cxGrid1DBTableView1CustomDrawCell(row, column, style);
    });
    QPalette gp = cxGrid1->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        // Setting the inactive group too keeps the selected row dark blue when the window is not
        // the active one.
        gp.setColor(group, QPalette::Highlight, selectionColour());
        gp.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    cxGrid1->setPalette(gp);
    outer->addWidget(cxGrid1, 1);

    pnlMultiplasSelecao = new QFrame(this);
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    auto *marks = new QHBoxLayout(pnlMultiplasSelecao);
    marks->setContentsMargins(4, 2, 4, 2);
    auto markButton = [this, marks](const QString &name, const QString &hint, QStyle::State state) {
        auto *b = new QToolButton(pnlMultiplasSelecao);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(tickIcon(b, state));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        marks->addWidget(b);
        return b;
    };
    b_SelecionarTodos = markButton(QStringLiteral("b_SelecionarTodos"), QStringLiteral("Selecionar Todos"), QStyle::State_On);
    b_DesmarcarTodos = markButton(QStringLiteral("b_DesmarcarTodos"), QStringLiteral("Desmarcar Todos"), QStyle::State_Off);
    b_InverterSelecao = markButton(QStringLiteral("b_InverterSelecao"), QStringLiteral("Inverter Seleção"),
                                   QStyle::State_NoChange);
    marks->addStretch();
    outer->addWidget(pnlMultiplasSelecao);

    Localizar1 = buildMenus(QStringLiteral("&Localizar"), this, QStringLiteral("Localizar1"), QStringLiteral("Localizar"),
                            Word_Search);

    connect(B_Localiza, &QToolButton::clicked, this, lookup::handler([this] { B_LocalizaClick(); }));
    connect(cxGrid1, &QTableView::doubleClicked, this, lookup::handler([this] { cxGrid1DBTableView1DblClick(); }));
    connect(Word_Search, &QLineEdit::textChanged, this, lookup::handler([this] { Word_SearchChange(); }));
    connect(chkAtivos, &QCheckBox::toggled, this, lookup::handler([this] { chkAtivosClick(); }));
    connect(chkInativos, &QCheckBox::toggled, this, lookup::handler([this] { chkInativosClick(); }));
    connect(b_SelecionarTodos, &QToolButton::clicked, this, lookup::handler([this] { b_SelecionarTodosClick(); }));
    connect(b_DesmarcarTodos, &QToolButton::clicked, this, lookup::handler([this] { b_DesmarcarTodosClick(); }));
    connect(b_InverterSelecao, &QToolButton::clicked, this, lookup::handler([this] { b_InverterSelecaoClick(); }));
    connect(Localizar1, &QAction::triggered, this, lookup::handler([this] { Localizar1Click(); }));
    connect(Pesquisar1, &QAction::triggered, this, lookup::handler([this] { Pesquisar1Click(); }));
    Query->afterOpen = [this](db::Dataset &) { applySlots(); };

    FormCreate();
}

// Puts the parameters back to their defaults, so multiple selection or an active-flag name from
// one call cannot carry over into the next.
void TF_PesquisaGlobal5Report::FormCreate()
{
    parametrosPesquisa = TParametrosPesquisa{};
}

QStringList TF_PesquisaGlobal5Report::baseStatement() const
{
    return {QStringLiteral("SELECT T.*  FROM ("), parametrosPesquisa.Sql, QStringLiteral(") T "),
            lookup::kWhereMarker, lookup::kOrderMarker};
}

void TF_PesquisaGlobal5Report::openBase()
{
    Query->close();
    Query->setSql(baseStatement());
    Query->open();
}

std::optional<QStringList> TF_PesquisaGlobal5Report::Open()
{
    std::optional<QStringList> result;
    try {
        TParametrosPesquisa &p = parametrosPesquisa;
        const bool multi = p.utilizaMultiplasSelecao;
        pnlMultiplasSelecao->setVisible(multi);

        // When the caller names no flag column, a plain substring test on the statement turns the
        // active filter on under the name ATIVO.
        if (p.nomeCampoAtivo.isEmpty() && p.Sql.toUpper().contains(QLatin1String("ATIVO")))
            p.nomeCampoAtivo = QStringLiteral("ATIVO");
        activeShown_ = !p.nomeCampoAtivo.isEmpty();
        pnlAtivo->setVisible(activeShown_);
        // Hiding the boxes does not switch the filter off: with a flag in use, FormShow still
        // ticks Ativos alone, so the search keeps to rows whose flag is 1.
        chkAtivos->setVisible(!p.EscondeCheckAtivoInativo);
        chkInativos->setVisible(!p.EscondeCheckAtivoInativo);

        // Unbinds the slots of the previous call before openBase, whose afterOpen hook already
        // lays out the grid.
        gridModel()->setColumns(slotColumns());

        openBase();
        B_Localiza->setVisible(true);
        Panel1->setVisible(true);
        Pesquisar1->setEnabled(true);

        ComboBox1->clear();
        activeColumn_ = -1;
        selColumn_ = -1;
        const QStringList names = Query->fieldNames();
        for (int k = 0; k < names.size(); ++k) {
            ComboBox1->addItem(names[k]);
            const QString upper = core::upperAscii(names[k]);
            if (upper == core::upperAscii(p.nomeCampoAtivo))
                activeColumn_ = k;
            // In multiple mode SEL, as column 0, lands in the tick-box slot; otherwise slot 0
            // stays free and column 0 goes to slot 1. That leaves room for 11 columns in multiple
            // mode and 10 in single mode; one more throws, and Open returns nothing.
            const int slot = multi ? k : k + 1;
            if (slot >= kSlots)
                throw Erro(QStringLiteral("A pesquisa tem mais colunas do que a grade comporta."));
            if (multi && upper == QLatin1String("SEL"))
                selColumn_ = k;
            gridModel()->bindColumn(slot, k);
        }
        if (activeShown_ && activeColumn_ >= 0)
            gridModel()->bindColumn(kSlotAtivo, activeColumn_);

        // Combo indexes still equal column indexes here, so activeColumn_ can be used directly;
        // removing SEL first would shift them.
        if (activeColumn_ >= 0)
            ComboBox1->removeItem(activeColumn_);
        const int remaining = ComboBox1->count();
        slotHidden_ = QVector<bool>(kSlots, false);
        // Example with the flag last: ID, NOME, ATIVO in single mode leaves remaining at 2, so
        // slots 3 to 9 are hidden, ATIVO in slot 3 among them. SEL, ID, NOME, ATIVO in multiple
        // mode leaves 3, SEL included, and hides the same slots.
        for (int s = multi ? remaining : remaining + 1; s <= 9; ++s)
            slotHidden_[s] = true;
        slotHidden_[0] = !multi;
        slotHidden_[kSlotAtivo] = true;
        fitWidths_ = remaining > 3;
        applySlots();

        // SEL goes only now because the count above had to include it. DefaultField therefore
        // counts without SEL and the flag: with SEL, ID, NOME, ATIVO the default 2 selects NOME.
        const int sel = ComboBox1->findText(QStringLiteral("SEL"), Qt::MatchFixedString);
        if (multi && sel >= 0)
            ComboBox1->removeItem(sel);
        ComboBox1->setCurrentIndex(p.DefaultField.toInt() - 1);
        ComboBox2->setCurrentIndex(p.DefaultOperator.toInt() - 1);
        Tag = 1;
        Word_SearchChange();

        if (exec() == QDialog::Accepted) {
            result = resultList();
            FormCreate();
        }
        Query->close();
    } catch (...) {
        // The caller gets nothing and no message.
        result.reset();
        FormCreate();
        Query->close();
    }
    return result;
}

QStringList TF_PesquisaGlobal5Report::resultList()
{
    QStringList out;
    const auto rowText = [this](int row) {
        QStringList values;
        for (int c = 0; c < Query->fieldCount(); ++c)
            values << core::variantToText(Query->valueAt(row, c));
        return values;
    };
    // Single mode returns the texts of the whole current row; recNo counts from 1, valueAt from 0.
    if (!parametrosPesquisa.utilizaMultiplasSelecao)
        return rowText(Query->recNo() - 1);
    // A lone row needs no tick, and gives the texts of its columns instead of ResultField alone.
    if (Query->recordCount() == 1)
        return rowText(0);
    const int column = parametrosPesquisa.ResultField.toInt();
    if (column < 0 || column >= Query->fieldCount())
        throw Erro(QStringLiteral("Coluna de resultado %1 não existe.").arg(column));
    // With nothing ticked the list stays empty, which the caller can tell from the missing result
    // of a cancel.
    for (int r = 0; r < Query->recordCount(); ++r)
        if (selColumn_ >= 0 && grid::DatasetModel::isTicked(Query->valueAt(r, selColumn_)))
            out << core::variantToText(Query->valueAt(r, column));
    return out;
}

void TF_PesquisaGlobal5Report::applySlots()
{
    // The first open in Open comes before slotHidden_ has been sized; Open calls this again once
    // it is.
    if (slotHidden_.size() != kSlots)
        return;
    QHeaderView *h = cxGrid1->horizontalHeader();
    for (int s = 0; s < kSlots; ++s)
        cxGrid1->setColumnHidden(s, slotHidden_[s] || gridModel()->fieldAt(s) < 0);
    // Clears the stretch modes left by an earlier layout before one of the two width schemes is
    // applied.
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(false);
    if (fitWidths_) {
        grid::fitColumns(cxGrid1);
    } else {
        for (int s = 1; s < kSlots; ++s)
            if (!cxGrid1->isColumnHidden(s))
                h->setSectionResizeMode(s, QHeaderView::Stretch);
    }
    // Set last, so that neither scheme decides the tick box's width.
    h->setSectionResizeMode(0, QHeaderView::Fixed);
    h->resizeSection(0, 41);
    if (h->sectionSize(1) < 50)
        h->resizeSection(1, 50);
}

void TF_PesquisaGlobal5Report::FormShow()
{
    Word_Search->setFocus();
    Word_Search->selectAll();
    {
        // One search below, whatever the boxes showed before.
        const QSignalBlocker a(chkAtivos);
        const QSignalBlocker i(chkInativos);
        chkInativos->setChecked(false);
        chkAtivos->setChecked(true);
    }
    B_LocalizaClick();
}

void TF_PesquisaGlobal5Report::done(int result)
{
    // An accepted dialog keeps its parameters here because Open still needs them after exec() to
    // build the result.
    if (result != QDialog::Accepted)
        FormCloseQuery();
    FieldSearchForm::done(result);
}

void TF_PesquisaGlobal5Report::FormCloseQuery()
{
    FormCreate();
}

void TF_PesquisaGlobal5Report::B_LocalizaClick()
{
    // With both boxes off there is nothing to match, so the grid keeps its present rows and no
    // query runs.
    if (activeShown_ && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        core::dialogs().message(QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
        return;
    }
    const lookup::WaitCursor wait;
    // Starting from the base statement each time keeps earlier conditions from piling up. The flag
    // condition begins with AND, so it has to follow the filter added by filtered().
    QStringList lines = filtered(baseStatement());
    if (activeShown_) {
        const QString campo = parametrosPesquisa.nomeCampoAtivo;
        if (chkAtivos->isChecked() && !chkInativos->isChecked())
            lines << QStringLiteral(" AND ") + campo + QStringLiteral(" = 1 ");
        else if (chkInativos->isChecked() && !chkAtivos->isChecked())
            lines << QStringLiteral(" AND ") + campo + QStringLiteral(" = 0 ");
        else
            lines << QString();
    }
    Query->close();
    Query->setSql(lines);
    Query->open();
    settleSearch();
}

void TF_PesquisaGlobal5Report::Localizar1Click()
{
    B_LocalizaClick();
    cxGrid1->setFocus();
}

void TF_PesquisaGlobal5Report::Pesquisar1Click()
{
    B_LocalizaClick();
}

void TF_PesquisaGlobal5Report::Word_SearchChange()
{
    B_Localiza->setEnabled(!Word_Search->text().isEmpty());
}

void TF_PesquisaGlobal5Report::chkAtivosClick()
{
    B_LocalizaClick();
}

void TF_PesquisaGlobal5Report::chkInativosClick()
{
    B_LocalizaClick();
}

void TF_PesquisaGlobal5Report::cxGrid1DBTableView1DblClick()
{
    if (!Query->active() || Query->isEmpty())
        return;
    // Ticks the current row rather than toggling it, so it is in the result even if it was already
    // ticked; other ticks stay and are returned too.
    if (parametrosPesquisa.utilizaMultiplasSelecao)
        gridModel()->setTicked(Query->recNo() - 1, 0, true);
    B_OKClick();
}

void TF_PesquisaGlobal5Report::cxGrid1DBTableView1CustomDrawCell(int row, int /*column*/, grid::CellStyle &style)
{
    // Selected rows take the grid's highlight colours (white on dark blue).
    const bool active = !activeShown_
                        || (activeColumn_ >= 0 && core::variantToText(Query->valueAt(row, activeColumn_)) == QLatin1String("1"));
    // The column argument is unused, so a row is coloured as a whole: black when its flag reads 1
    // or no flag is in use, otherwise red.
    style.foreground = active ? QColor(Qt::black) : QColor(Qt::red);
}

void TF_PesquisaGlobal5Report::b_SelecionarTodosClick()
{
    // setAllTicks hands the present state of a tick to the function and stores what it returns; 0
    // is the tick-box slot.
    gridModel()->setAllTicks(0, [](bool) { return true; });
}

void TF_PesquisaGlobal5Report::b_DesmarcarTodosClick()
{
    gridModel()->setAllTicks(0, [](bool) { return false; });
}

void TF_PesquisaGlobal5Report::b_InverterSelecaoClick()
{
    gridModel()->setAllTicks(0, [](bool on) { return !on; });
}
