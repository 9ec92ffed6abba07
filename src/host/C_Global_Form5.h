#pragma once

#include <QDialog>

class QFrame;
class QVBoxLayout;

// The common frame of the library's screens: a white toolbar strip on top, the rest for
// the screen itself. Layout only.
class TF_Global_Form5 : public QDialog {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget *parent = nullptr);

    QFrame *Panel_ToolBar;
    QFrame *Panel_TopToolBar;
    QWidget *ToolBar1;          // buttons placed by position (see OrdenaBotoesToolbar)
    QFrame *Panel_Separator_1;
    QFrame *Bevel_Panel;

    // Where a derived screen puts its own controls.
    QWidget *clientArea() const { return client_; }

    static constexpr int kToolBarButtonWidth = 70;
    static constexpr int kToolBarButtonHeight = 26;

private:
    QWidget *client_;
};
