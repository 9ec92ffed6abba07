#pragma once

#include "LookupSupport.h"

#include <QVariant>
#include <QVariantList>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

// The oldest lookup: the caller sets Query's statement, ResultField and WordSearch first;
// with WordSearch the statement compares its own way against the parameter :WordSearch.
class TF_PesquisaGlobal : public lookup::LookupForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget *parent = nullptr);

    QVariant Open();
    // Columns of the row chosen by the last OK, 1-based.
    QVariant GetResults(int index) const;

    int ResultField = 1;
    bool WordSearch = false;
    QVariantList Results;

    QFrame *Panel1;
    QLabel *Label1;
    QRadioButton *RadioConteudo;
    QRadioButton *RadioIniciado;
    QRadioButton *RadioFinalizado;
    QLineEdit *Word_Search;
    QPushButton *B_Pesquisa;
    QTableView *DBGrid1;
    QAction *Pesquisar2;

    void B_PesquisaClick();
    void DBGrid1DblClick();
    void DBGrid1TitleClick(int column);
    void Pesquisar1Click();
    void Pesquisar2Click();
    void FormShow() override;

private:
    void bindWordSearch();
};

extern TF_PesquisaGlobal *F_PesquisaGlobal;
