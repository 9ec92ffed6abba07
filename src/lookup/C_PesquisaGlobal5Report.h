#pragma once

#include "LookupSupport.h"

#include <QStringList>
#include <QVariant>

#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QRadioButton;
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
class TF_PesquisaGlobal5Report : public lookup::LookupForm {
    Q_OBJECT
public:
    static constexpr int kSlots = 11; // tick box, nine data columns, active flag
    static constexpr int kSlotAtivo = 10;

    explicit TF_PesquisaGlobal5Report(QWidget *parent = nullptr);

    // Nothing when cancelled or when anything fails.
    std::optional<QStringList> Open();
    QString Predicado(const QString &operador, const QString &valor) const;

    TParametrosPesquisa parametrosPesquisa;
    int Tag = 0;

    QToolButton *B_OK;
    QToolButton *B_Cancela;
    QToolButton *B_Localiza;
    QFrame *Panel1;
    QComboBox *ComboBox1;
    QComboBox *ComboBox2;
    QLineEdit *Word_Search;
    QRadioButton *RadioMaiuscula;
    QRadioButton *RadioMinuscula;
    QRadioButton *RadioIdentico;
    QFrame *pnlAtivo;
    QCheckBox *chkAtivos;
    QCheckBox *chkInativos;
    QTableView *cxGrid1;
    QFrame *pnlMultiplasSelecao;
    QToolButton *b_SelecionarTodos;
    QToolButton *b_DesmarcarTodos;
    QToolButton *b_InverterSelecao;
    QMenu *PopupMenu1;
    QAction *Pesquisar1;
    QAction *OK1;
    QAction *Cancela1;
    QMenu *PopupMenu2;
    QAction *Localizar1;

    void FormCreate();
    void FormShow() override;
    void FormCloseQuery();
    void B_OKClick();
    void B_CancelaClick();
    void B_LocalizaClick();
    void Localizar1Click();
    void Pesquisar1Click();
    void OK1Click();
    void Cancela1Click();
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
    lookup::LetterCase letterCase() const;
    QStringList resultList();

    bool activeShown_ = false;
    int activeColumn_ = -1;
    int selColumn_ = -1;
    bool fitWidths_ = false;
    QVector<bool> slotHidden_;
};

extern TF_PesquisaGlobal5Report *F_PesquisaGlobal5Report;
