/*
 * Runs the command-line entry point that shows a lookup dialog chosen by kind, and checks the text
 * made from its result. The entry point finds its dialogs through global pointers, which the
 * fixture points at dialogs it owns and clears again before deleting them. The user's actions are
 * registered before the call that shows the dialog, and the result is compared once that call
 * returns. A separate test covers the other owner of those pointers, the library's create and
 * release functions.
 */
#include "LookupTestSupport.h"

#include "lookup/C_PesquisaGlobal.h"
#include "lookup/C_PesquisaGlobal2.h"
#include "lookup/C_PesquisaGlobal5.h"
#include "lookup/C_PesquisaGlobal5Report.h"
#include "lookup/CommandLine.h"
#include "lookup/LibraryDialogs.h"

#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using lookuptest::LookupDatabase;

class tst_LookupCommandLine : public QObject {
    Q_OBJECT
    std::unique_ptr<LookupDatabase> base;
    std::unique_ptr<TF_PesquisaGlobal> d1;
    std::unique_ptr<TF_PesquisaGlobal2> d2;
    std::unique_ptr<TF_PesquisaGlobal5> d5;
    std::unique_ptr<TF_PesquisaGlobal5Report> dr;

    // Both "report" and "report-multi" fall through to the last return, since one dialog serves
    // both modes. The fixture keeps ownership of the returned pointer.
    lookup::LookupForm *dialogFor(const QString &kind)
    {
        if (kind == QLatin1String("1"))
            return d1.get();
        if (kind == QLatin1String("2"))
            return d2.get();
        if (kind == QLatin1String("5"))
            return d5.get();
        return dr.get();
    }

private slots:
    void init()
    {
        base = std::make_unique<LookupDatabase>();
        d1 = std::make_unique<TF_PesquisaGlobal>();
        d2 = std::make_unique<TF_PesquisaGlobal2>();
        d5 = std::make_unique<TF_PesquisaGlobal5>();
        dr = std::make_unique<TF_PesquisaGlobal5Report>();
        F_PesquisaGlobal = d1.get();
        F_PesquisaGlobal2 = d2.get();
        F_PesquisaGlobal5 = d5.get();
        F_PesquisaGlobal5Report = dr.get();
    }
    // The globals are cleared first so that none is left pointing at a deleted dialog, and the
    // database goes last, after the dialogs that used it. Running it twice does no harm, which the
    // library test relies on.
    void cleanup()
    {
        F_PesquisaGlobal = nullptr;
        F_PesquisaGlobal2 = nullptr;
        F_PesquisaGlobal5 = nullptr;
        F_PesquisaGlobal5Report = nullptr;
        dr.reset();
        d5.reset();
        d2.reset();
        d1.reset();
        base.reset();
    }

    void opensTheChosenDialog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("printed");
        // Rows count from 0, so row 3 is the client with codigo 4, and the printed value comes
        // from the first column, nome.
        QTest::newRow("5") << "5" << "select nome, codigo from cliente order by codigo" << 3 << "O'BRIEN";
        QTest::newRow("2") << "2" << "select codigo from cliente order by codigo" << 1 << "2";
        QTest::newRow("1 with word search")
            << "1" << "select nome from cliente where nome like :WordSearch order by codigo" << 0 << "ANA MARIA";
        QTest::newRow("report") << "report" << "select codigo, nome from cliente order by codigo" << 1
                                << "2\nJOSÉ DA SILVA";
        // The statement delivers sel as 1, so both rows arrive ticked and both codes are printed,
        // whichever row is current.
        QTest::newRow("report, multiple") << "report-multi" << "select 1 sel, codigo, nome from cliente where codigo < 3" << 0
                                          << "1\n2";
        QTest::newRow("cancelled") << "5" << "select nome from cliente" << -1 << "NULL";
    }
    void opensTheChosenDialog()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sql);
        QFETCH(int, row);
        QFETCH(QString, printed);
        lookup::LookupForm *dlg = dialogFor(kind);
        lookuptest::onShown(dlg, [&] {
            auto *view = dlg->findChild<QTableView *>();
            if (row < 0)
                return; // left open: cancelled
            int column = 0;
            // A dialog may hide its leading columns, so the first visible one is looked up.
            while (view->isColumnHidden(column))
                ++column;
            view->setCurrentIndex(view->model()->index(row, column));
            QTest::mouseClick(dlg->findChild<QToolButton *>(QStringLiteral("B_OK")), Qt::LeftButton);
        });
        QCOMPARE(lookup::lookupResultText(lookup::runLookupFromCommandLine(kind, sql)), printed);
    }

    void libraryDialogsOutliveLibExitOnlyForTheReport()
    {
        cleanup(); // no test-owned dialogs here
        lookup::createLibraryDialogs();
        QVERIFY(F_PesquisaGlobal && F_PesquisaGlobal2 && F_PesquisaGlobal5 && F_PesquisaGlobal5Report);
        // A QPointer turns null when its object is deleted, so it proves the deletion itself and
        // not just a cleared global.
        const QPointer<QWidget> report = F_PesquisaGlobal5Report;
        const QPointer<QWidget> five = F_PesquisaGlobal5;
        lookup::releaseLibraryDialogs();
        QVERIFY(!F_PesquisaGlobal && !F_PesquisaGlobal2 && !F_PesquisaGlobal5);
        QVERIFY(!five);
        // The report dialog must be the same object as before, not a new one.
        QCOMPARE(report.data(), static_cast<QWidget *>(F_PesquisaGlobal5Report));
        QVERIFY(report);
        lookup::releaseReportDialog();
        QVERIFY(!F_PesquisaGlobal5Report);
        QVERIFY(!report);
        init();
    }

    void unknownKindIsRefused()
    {
        // An unknown kind throws, which keeps it apart from a cancelled lookup that prints NULL.
        QVERIFY_THROWS_EXCEPTION(Erro, lookup::runLookupFromCommandLine(QStringLiteral("9"), QStringLiteral("select 1")));
    }
};

QTEST_MAIN(tst_LookupCommandLine)
#include "tst_LookupCommandLine.moc"
