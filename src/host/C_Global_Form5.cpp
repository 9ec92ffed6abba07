/*
 * Builds the frame that derived screens fill: a toolbar strip of fixed height above a client area
 * that takes the remaining space. Only these two are in the layout; the pieces inside the strip
 * have fixed positions, so their heights and offsets must be changed together.
 */
#include "C_Global_Form5.h"

#include <QFrame>
#include <QPalette>
#include <QVBoxLayout>

namespace {
QFrame *whitePanel(QWidget *parent, const char *name)
{
    auto *p = new QFrame(parent);
    p->setObjectName(QLatin1String(name));
    p->setFrameShape(QFrame::NoFrame);
    // A plain child widget does not paint its own background, so without this the white set below
    // would not show.
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, Qt::white);
    p->setPalette(pal);
    return p;
}
} // namespace

TF_Global_Form5::TF_Global_Form5(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Global_Form5"));
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel_ToolBar = whitePanel(this, "Panel_ToolBar");
    Panel_ToolBar->setFixedHeight(37);
    outer->addWidget(Panel_ToolBar);

    // The strip is laid out by hand: the toolbar's buttons are placed by position.
    Panel_TopToolBar = whitePanel(Panel_ToolBar, "Panel_TopToolBar");
    Panel_TopToolBar->setGeometry(0, 0, 4000, 5);

    ToolBar1 = whitePanel(Panel_ToolBar, "ToolBar1");
    // The strip's 37 pixels are split by hand: 0 to 4 for the top band, 5 to 34 for the toolbar,
    // 34 to 36 for the bevel, which is created later and so covers the toolbar's last row. The
    // 4000 width is clipped by the parent, so the strip needs no resizing with the window.
    ToolBar1->setGeometry(0, 5, 4000, 30);

    Panel_Separator_1 = whitePanel(ToolBar1, "Panel_Separator_1");
    Panel_Separator_1->setGeometry(0, 0, 1, kToolBarButtonHeight);

    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    Bevel_Panel->setLineWidth(1);
    Bevel_Panel->setGeometry(0, 34, 4000, 3);

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("clientArea"));
    outer->addWidget(client_, 1);
    // Derived screens set their own size; this one keeps an empty frame showable.
    resize(600, 400);
}
