#pragma once

#include "LookupSupport.h"

#include <QVariant>

class QPushButton;
class QTableView;

// The earlier single-choice lookup: the search only filters, it never closes the dialog.
class TF_PesquisaGlobal2 : public lookup::FieldSearchForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget *parent = nullptr);

    QVariant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style);

    int Tag = 0;

    QPushButton *B_Pesquisa;
    QTableView *DBGrid1;
    QAction *Localizar1;

    void B_PesquisaClick();
    void DBGrid1DblClick();
    void DBGrid1TitleClick(int column);
    void Localizar1Click();
    void Pesquisar1Click();
    void FormShow() override;

    // The operators in this dialog's order.
    static QStringList operadores();
};

extern TF_PesquisaGlobal2 *F_PesquisaGlobal2;
