#include "host/C_Form5.h"
#include "testlib/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A grid that tells whether the Enter key reached it.
class CountingGrid : public QTableView {
public:
    using QTableView::QTableView;
    int enterKeys = 0;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return)
            ++enterKeys;
        QTableView::keyPressEvent(e);
    }
};

struct Screen {
    TF_Single_Form5 form;
    QLineEdit *first;
    QLineEdit *second;
    QPlainTextEdit *memo;
    CountingGrid *grid;
    QStandardItemModel model{3, 4};

    Screen()
    {
        form.setWindowTitle(QStringLiteral("Tela de teste"));
        auto *layout = new QVBoxLayout(form.clientArea());
        first = new QLineEdit(form.clientArea());
        second = new QLineEdit(form.clientArea());
        memo = new QPlainTextEdit(form.clientArea());
        grid = new CountingGrid(form.clientArea());
        grid->setModel(&model);
        for (QWidget *w : {static_cast<QWidget *>(first), static_cast<QWidget *>(second),
                           static_cast<QWidget *>(memo), static_cast<QWidget *>(grid)})
            layout->addWidget(w);
        form.resize(400, 360);
        form.show();
        form.activateWindow();
    }
    bool focus(QWidget *w)
    {
        w->setFocus();
        return QTest::qWaitFor([w] { return QApplication::focusWidget() == w; });
    }
};
} // namespace

class tst_BaseForms : public QObject {
    Q_OBJECT
private slots:
    void frame()
    {
        TF_Single_Form5 f;
        QCOMPARE(f.B_Sair->text(), QStringLiteral("&Sair"));
        QCOMPARE(f.B_Sair->toolTip(), QStringLiteral("Fechar a tela"));
        QCOMPARE(f.B_Sair->size(), QSize(65, 26));
        QCOMPARE(f.B_Sair->parentWidget(), f.ToolBar1);
        QCOMPARE(f.Panel_ToolBar->height(), 37);
        QCOMPARE(f.Sair1->shortcut(), QKeySequence(Qt::Key_Escape));
        QCOMPARE(f.findChild<QAction *>(QStringLiteral("Sair1")), f.Sair1);
        f.resize(420, 200);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QVERIFY(f.grab().save(testlib::artefactDir() + QStringLiteral("/TF_Single_Form5.png")));
    }

    void enterInSingleLineFieldMovesOn()
    {
        Screen s;
        QVERIFY(s.focus(s.first));
        s.first->setText(QStringLiteral("abc"));
        QTest::keyClick(s.first, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), s.second);
        QCOMPARE(s.first->text(), QStringLiteral("abc"));
        QTest::keyClick(s.second, Qt::Key_Enter); // keypad Enter too
        QCOMPARE(QApplication::focusWidget(), s.memo);
        // Other keys pass untouched.
        QTest::keyClicks(s.memo, QStringLiteral("x"));
        QCOMPARE(s.memo->toPlainText(), QStringLiteral("x"));
    }

    void enterInMultiLineBoxIsANewLine()
    {
        Screen s;
        QVERIFY(s.focus(s.memo));
        QTest::keyClicks(s.memo, QStringLiteral("a"));
        QTest::keyClick(s.memo, Qt::Key_Return);
        QTest::keyClicks(s.memo, QStringLiteral("b"));
        QCOMPARE(s.memo->toPlainText(), QStringLiteral("a\nb"));
        QCOMPARE(QApplication::focusWidget(), s.memo);
    }

    void enterInDataGridMovesColumnAndReachesGrid_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("hiddenColumn");
        QTest::addColumn<int>("to");
        QTest::newRow("next column") << 1 << -1 << 2;
        QTest::newRow("last wraps to first") << 3 << -1 << 0;
        QTest::newRow("skips a hidden column") << 1 << 2 << 3;
        QTest::newRow("hidden first column on wrap") << 3 << 0 << 1;
    }
    void enterInDataGridMovesColumnAndReachesGrid()
    {
        QFETCH(int, from);
        QFETCH(int, hiddenColumn);
        QFETCH(int, to);
        Screen s;
        if (hiddenColumn >= 0)
            s.grid->setColumnHidden(hiddenColumn, true);
        QVERIFY(s.focus(s.grid));
        s.grid->setCurrentIndex(s.model.index(2, from));
        QTest::keyClick(s.grid, Qt::Key_Return);
        QCOMPARE(s.grid->currentIndex().column(), to);
        QCOMPARE(s.grid->currentIndex().row(), 2);
        QCOMPARE(s.grid->enterKeys, 1);
        QCOMPARE(QApplication::focusWidget(), s.grid);
    }

    void gridViewGetsEnterUnchanged()
    {
        Screen s;
        host::markGridView(s.grid);
        QVERIFY(s.focus(s.grid));
        s.grid->setCurrentIndex(s.model.index(0, 1));
        QTest::keyClick(s.grid, Qt::Key_Return);
        QCOMPARE(s.grid->currentIndex().column(), 1);
        QCOMPARE(s.grid->enterKeys, 1);
        QCOMPARE(QApplication::focusWidget(), s.grid);
    }

    void escClosesThroughTheExitButton_data()
    {
        QTest::addColumn<bool>("viaEsc");
        QTest::newRow("Esc") << true;
        QTest::newRow("button") << false;
    }
    void escClosesThroughTheExitButton()
    {
        QFETCH(bool, viaEsc);
        Screen s;
        int exitHandlerRuns = 0;
        // What a derived screen attaches to the button runs on Esc as well.
        QObject::connect(s.form.B_Sair, &QToolButton::clicked, [&] { ++exitHandlerRuns; });
        QVERIFY(s.focus(s.first));
        int result = -1;
        QTimer::singleShot(0, [&] {
            if (viaEsc)
                QTest::keyClick(s.first, Qt::Key_Escape);
            else
                s.form.B_Sair->click();
        });
        result = s.form.exec();
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(exitHandlerRuns, 1);
        QVERIFY(!s.form.isVisible());
    }
};

QTEST_MAIN(tst_BaseForms)
#include "tst_BaseForms.moc"
