/*
 * Drives the lookup dialog whose search narrows the list and then waits: even a single hit has to
 * be accepted by the user. Open takes the statement, the result column, the preselected search
 * column, the preselected operator and the style, with all numbers counted from 1. A search moves
 * the focus to the grid, where Enter accepts and Esc cancels. The tests act through onShown while
 * Open is running and compare its return value afterwards.
 */
#include "LookupTestSupport.h"

#include "lookup/C_PesquisaGlobal2.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using lookuptest::LookupDatabase;
using lookuptest::firstColumn;
using lookuptest::onShown;

class tst_PesquisaGlobal2 : public QObject {
    Q_OBJECT
    std::unique_ptr<LookupDatabase> base;

private slots:
    void init() { base = std::make_unique<LookupDatabase>(); }
    void cleanup() { base.reset(); }

    void searchOnlyFilters_data()
    {
        QTest::addColumn<int>("defaultOperator");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("operatorShown");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("one hit stays open") << 1 << "brien" << "Contendo" << QStringList{"4"};
        QTest::newRow("several hits") << 1 << "maria" << "Contendo" << QStringList{"1", "5", "7"};
        // Operator 2 asks for names that begin with the word, so client 1, ANA MARIA, is no longer
        // among the hits.
        QTest::newRow("second operator is Iniciado") << 2 << "maria" << "Iniciado" << QStringList{"5", "7"};
        QTest::newRow("no hit") << 1 << "zzz" << "Contendo" << QStringList{};
    }
    void searchOnlyFilters()
    {
        QFETCH(int, defaultOperator);
        QFETCH(QString, typed);
        QFETCH(QString, operatorShown);
        QFETCH(QStringList, rows);
        TF_PesquisaGlobal2 dlg;
        onShown(&dlg, [&] {
            QCOMPARE(dlg.focusWidget(), dlg.Word_Search);
            QCOMPARE(dlg.ComboBox2->currentText(), operatorShown);
            // The search button works with an empty box here, unlike in tst_PesquisaGlobal5, where
            // it waits for text.
            QVERIFY(dlg.B_Pesquisa->isEnabled());
            QTest::keyClicks(dlg.Word_Search, typed);
            QTest::keyClick(dlg.Word_Search, Qt::Key_Return);
            QVERIFY(dlg.isVisible());
            QCOMPARE(firstColumn(dlg.DBGrid1), rows);
            // Records count from 1, and 0 means that there is no current row.
            QCOMPARE(dlg.Query->recNo(), rows.isEmpty() ? 0 : 1);
            QCOMPARE(dlg.focusWidget(), dlg.DBGrid1);
            if (rows.size() > 1)
                lookuptest::screenshot(&dlg, QStringLiteral("PesquisaGlobal2"));
            // Enter closes the dialog even over an empty grid, and Open then returns null.
            QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
        });
        const QVariant got = dlg.Open(LookupDatabase::kClientes, 1, 2, defaultOperator, pgWordSearch);
        QCOMPARE(got, rows.isEmpty() ? QVariant() : QVariant(rows.first().toLongLong()));
    }

    void operatorsInThisDialogsOrder()
    {
        // The order matters to callers, because Open picks the operator by its position. The list
        // is already filled before the first Open.
        TF_PesquisaGlobal2 dlg;
        QStringList items;
        for (int i = 0; i < dlg.ComboBox2->count(); ++i)
            items << dlg.ComboBox2->itemText(i);
        QCOMPARE(items, (QStringList{"Contendo", "Iniciado", "Finalizado", "=", "<", "<=", ">", ">=", "<>"}));
    }

    void rowidStaysInListAndGrid()
    {
        TF_PesquisaGlobal2 dlg;
        onShown(&dlg, [&] {
            QCOMPARE(dlg.ComboBox1->count(), 3);
            QCOMPARE(dlg.ComboBox1->currentText(), QStringLiteral("ROWID"));
            QVERIFY(!dlg.DBGrid1->isColumnHidden(0));
            // ROWID was preselected, so the search is moved to the third entry, NOME.
            dlg.ComboBox1->setCurrentIndex(2);
            dlg.Word_Search->setText(QStringLiteral("brien"));
            QTest::mouseClick(dlg.B_Pesquisa, Qt::LeftButton);
            QVERIFY(dlg.isVisible());
            QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
        });
        // ROWID counts as column 1, so result column 2 is codigo.
        QCOMPARE(dlg.Open(QStringLiteral("select rowid as ROWID, codigo, nome from cliente"), 2, 1, 1, pgWordSearch),
                 QVariant(4LL));
    }

    void singleStyleHidesThePanel()
    {
        TF_PesquisaGlobal2 dlg;
        onShown(&dlg, [&] {
            QVERIFY(dlg.Panel1->isHidden());
            QCOMPARE(dlg.focusWidget(), dlg.DBGrid1);
            // Emptied after the opening query, so a statement recorded from here on could come
            // from F3 alone.
            base->clearTrace();
            QTest::keyClick(dlg.DBGrid1, Qt::Key_F3);
            QCOMPARE(base->traced(), QStringList{});
            QTest::keyClick(dlg.DBGrid1, Qt::Key_Escape);
        });
        QCOMPARE(dlg.Open(LookupDatabase::kClientes, 1, 2, 1, pgSingle), QVariant());
    }
};

QTEST_MAIN(tst_PesquisaGlobal2)
#include "tst_PesquisaGlobal2.moc"
