#pragma once

#include "LookupSupport.h"

#include <QStringList>
#include <QVariant>

#include <optional>

class QCheckBox;
class QFrame;
class QTableView;
class QToolButton;

// Call parameters of the report lookup; the caller fills them before each call.
struct TParametrosPesquisa {
    QString Sql;
    // Several ticked rows: the column returned, from 0 over all columns (SEL first).
    QVariant ResultField = 1;
    // 1-based among the searchable columns.
    QVariant DefaultField = 2;
    // 1-based in the operator list ("Contendo").
    QVariant DefaultOperator = 3;
    // Upper-case name of the 1/0 active-flag column.
    QString nomeCampoAtivo;
    pgStyle Style = pgWordSearch;
    bool utilizaMultiplasSelecao = false;
    bool EscondeCheckAtivoInativo = false;
};

// Lookup for report filters: filters by one column and by the active flag, and returns
// texts, from one row or from every ticked row.
class TF_PesquisaGlobal5Report : public lookup::FieldSearchForm {
    Q_OBJECT
public:
    static constexpr int kSlots = 11; // tick box, nine data columns, active flag
    static constexpr int kSlotAtivo = 10;

    explicit TF_PesquisaGlobal5Report(QWidget *parent = nullptr);

    // Nothing when cancelled or when anything fails.
    std::optional<QStringList> Open();

    TParametrosPesquisa parametrosPesquisa;
    int Tag = 0;

    QToolButton *B_Localiza;
    QFrame *pnlAtivo;
    QCheckBox *chkAtivos;
    QCheckBox *chkInativos;
    QTableView *cxGrid1;
    QFrame *pnlMultiplasSelecao;
    QToolButton *b_SelecionarTodos;
    QToolButton *b_DesmarcarTodos;
    QToolButton *b_InverterSelecao;
    QAction *Localizar1;

    void FormCreate();
    void FormShow() override;
    void FormCloseQuery();
    void B_LocalizaClick();
    void Localizar1Click();
    void Pesquisar1Click();
    void Word_SearchChange();
    void chkAtivosClick();
    void chkInativosClick();
    void cxGrid1DBTableView1DblClick();
    void cxGrid1DBTableView1CustomDrawCell(int row, int column, grid::CellStyle &style);
    void b_SelecionarTodosClick();
    void b_DesmarcarTodosClick();
    void b_InverterSelecaoClick();

    // Colours of a selected row.
    static QColor selectionColour() { return QColor(10, 36, 106); }

protected:
    void done(int result) override;

private:
    QStringList baseStatement() const;
    void openBase();
    void applySlots();
    QStringList resultList();

    bool activeShown_ = false;
    int activeColumn_ = -1;
    int selColumn_ = -1;
    bool fitWidths_ = false;
    QVector<bool> slotHidden_;
};

extern TF_PesquisaGlobal5Report *F_PesquisaGlobal5Report;
