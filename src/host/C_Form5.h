#pragma once

#include "host/C_Global_Form5.h"

class QAbstractItemView;
class QAction;
class QMenu;
class QToolButton;

// The base of the library's working screens: "&Sair" on the toolbar, Esc closes through
// the same path as that button, Enter moves to the next field.
class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget *parent = nullptr);
    ~TF_Single_Form5() override;

    QToolButton *B_Sair;
    QMenu *PopupMenu3;
    QAction *Sair1;

    // Derived screens call these first, then do their own work.
    virtual void FormShow() {}
    void B_SairClick();
    void Sair1Click();

protected:
    void FormCreate();
    void FormDestroy() {}
    // Returns true when the key was consumed.
    bool FormKeyPress(QWidget *focused, QKeyEvent *key);

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

namespace host {
// Marks an item view as the cell area of a grid view: it gets Enter unchanged. Plain
// table views are data grids: Enter moves their current column one to the right.
void markGridView(QAbstractItemView *view);
bool isGridView(const QWidget *w);
} // namespace host
