#pragma once

#include "LookupSupport.h"

#include <QVariant>

class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;

// Picks one row of a caller's SELECT and returns one of its values.
class TF_PesquisaGlobal5 : public lookup::LookupForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget *parent = nullptr);

    // ResultField and DefaultField are 1-based column positions, DefaultOperator a 1-based
    // position in the operator list; null when cancelled or when the result is empty.
    QVariant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                  const QString &OrderField = {});
    QString Predicado(const QString &operador, const QString &valor) const;

    // 1 while open in word-search style, 0 otherwise.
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
    QTableView *DBGrid1;
    QMenu *PopupMenu1;
    QAction *Pesquisar1;
    QAction *OK1;
    QAction *Cancela1;
    QMenu *PopupMenu2;
    QAction *Localizar1;

    void B_OKClick();
    void B_CancelaClick();
    void B_LocalizaClick();
    void DBGrid1DblClick();
    void DBGrid1TitleClick(int column);
    void Word_SearchChange();
    void Localizar1Click();
    void Pesquisar1Click();
    void OK1Click();
    void Cancela1Click();
    void FormShow() override;
    void QueryAfterOpen();

private:
    lookup::LetterCase letterCase() const;
};

extern TF_PesquisaGlobal5 *F_PesquisaGlobal5;
