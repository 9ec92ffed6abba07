#pragma once

#include "LookupSupport.h"

#include <QVariant>

class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolButton;

// The earlier single-choice lookup: the search only filters, it never closes the dialog.
class TF_PesquisaGlobal2 : public lookup::LookupForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget *parent = nullptr);

    QVariant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style);
    QString Predicado(const QString &operador, const QString &valor) const;

    int Tag = 0;

    QToolButton *B_OK;
    QToolButton *B_Cancela;
    QFrame *Panel1;
    QComboBox *ComboBox1;
    QComboBox *ComboBox2;
    QLineEdit *Word_Search;
    QPushButton *B_Pesquisa;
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
    void B_PesquisaClick();
    void DBGrid1DblClick();
    void DBGrid1TitleClick(int column);
    void Localizar1Click();
    void Pesquisar1Click();
    void OK1Click();
    void Cancela1Click();
    void FormShow() override;

    // The operators in this dialog's order.
    static QStringList operadores();

private:
    lookup::LetterCase letterCase() const;
};

extern TF_PesquisaGlobal2 *F_PesquisaGlobal2;
