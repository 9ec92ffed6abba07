#pragma once

#include "LookupSupport.h"

#include <QVariant>

class QTableView;
class QToolButton;

// Picks one row of a caller's SELECT and returns one of its values.
class TF_PesquisaGlobal5 : public lookup::FieldSearchForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget *parent = nullptr);

    // ResultField and DefaultField are 1-based column positions, DefaultOperator a 1-based
    // position in the operator list; null when cancelled or when the result is empty.
    QVariant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                  const QString &OrderField = {});

    // 1 while open in word-search style, 0 otherwise.
    int Tag = 0;

    QToolButton *B_Localiza;
    QTableView *DBGrid1;
    QAction *Localizar1;

    void B_LocalizaClick();
    void DBGrid1DblClick();
    void DBGrid1TitleClick(int column);
    void Word_SearchChange();
    void Localizar1Click();
    void Pesquisar1Click();
    void FormShow() override;
    void QueryAfterOpen();
};

extern TF_PesquisaGlobal5 *F_PesquisaGlobal5;
