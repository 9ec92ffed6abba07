/*
 * Drives the lookup dialog that writes the typed text into the statement as a quoted literal and
 * closes itself when a search finds exactly one row. The caller's statement is wrapped as a
 * subquery, with one filter line and one ordering line after it, each replaced on its own. Tests
 * hand their clicks and keys to onShown first, then call Open, which returns the chosen column or
 * null. They read the statement from the dialog's query, and the trace of the database shows what
 * was really run.
 */
#include "LookupTestSupport.h"

#include "lookup/C_PesquisaGlobal5.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using lookuptest::LookupDatabase;
using lookuptest::clickTitle;
using lookuptest::firstColumn;
using lookuptest::onShown;

namespace {
// The statement's filter line, if any.
QString filterOf(const QStringList &lines)
{
    // The search is case-sensitive and tied to the start of a line, so a lower-case "where" in the
    // caller's own statement is not counted.
    const QStringList found = lines.filter(QRegularExpression(QStringLiteral("^WHERE ")));
    // With none or several such lines the caller gets a text such as "<2 filter lines>", which
    // makes its comparison fail and shows the count.
    return found.size() == 1 ? found.first() : QStringLiteral("<%1 filter lines>").arg(found.size());
}
} // namespace

class tst_PesquisaGlobal5 : public QObject {
    Q_OBJECT
    std::unique_ptr<LookupDatabase> base;

private slots:
    void init() { base = std::make_unique<LookupDatabase>(); }
    void cleanup() { base.reset(); }

    void searchOutcome_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("closesItself");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QVariant>("result");
        // The row list is empty because the dialog is gone by then, so there is nothing to compare
        // but the result.
        QTest::newRow("one hit closes with its value") << "brien" << true << QStringList{} << QVariant(4LL);
        QTest::newRow("several hits stay on the first row") << "maria" << false << QStringList{"1", "5", "7"}
                                                           << QVariant(1LL);
        QTest::newRow("no hit, OK returns null") << "zzz" << false << QStringList{} << QVariant();
    }
    void searchOutcome()
    {
        QFETCH(QString, typed);
        QFETCH(bool, closesItself);
        QFETCH(QStringList, rows);
        QFETCH(QVariant, result);
        TF_PesquisaGlobal5 dlg;
        // Kept outside the lambda so that it can be checked after Open has returned.
        bool stillOpen = false;
        onShown(&dlg, [&] {
            // The tag is 1 in the word search style and 0 in the single style.
            QCOMPARE(dlg.Tag, 1);
            QCOMPARE(dlg.focusWidget(), dlg.Word_Search);
            QCOMPARE(dlg.ComboBox1->currentText(), QStringLiteral("NOME"));
            // Operator 3 is "Contendo" in this dialog, while tst_PesquisaGlobal2 finds it at
            // position 1, so the numbers cannot be carried from one to the other.
            QCOMPARE(dlg.ComboBox2->currentText(), QStringLiteral("Contendo"));
            QTest::keyClicks(dlg.Word_Search, typed);
            QTest::keyClick(dlg.Word_Search, Qt::Key_Return);
            stillOpen = dlg.isVisible();
            // A single hit has already closed the dialog, so there is no grid or focus left to
            // look at.
            if (!stillOpen)
                return;
            QCOMPARE(firstColumn(dlg.DBGrid1), rows);
            QCOMPARE(dlg.Query->recNo(), rows.isEmpty() ? 0 : 1);
            // Several hits stop the search where it started; none moves on to the grid.
            QCOMPARE(dlg.focusWidget(), rows.isEmpty() ? static_cast<QWidget *>(dlg.DBGrid1) : dlg.Word_Search);
            if (!rows.isEmpty())
                lookuptest::screenshot(&dlg, QStringLiteral("PesquisaGlobal5"));
            // With several hits, OK returns the first row, client 1. With none, the result is
            // null.
            QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
        });
        const QVariant got = dlg.Open(LookupDatabase::kClientes, 1, 2, 3, pgWordSearch);
        QCOMPARE(stillOpen, !closesItself);
        QCOMPARE(got, result);
        // The query is closed by the time Open returns, whichever way the dialog ended.
        QVERIFY(!dlg.Query->active());
    }

    void cancelReturnsNull_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancela button") << "button";
        QTest::newRow("Esc in the search box") << "esc search";
        QTest::newRow("Esc in the grid") << "esc grid";
        QTest::newRow("window close") << "close";
    }
    void cancelReturnsNull()
    {
        QFETCH(QString, how);
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            // A row is made current first, so the null result shows that cancelling discards a
            // selection and does not merely find none.
            dlg.DBGrid1->setCurrentIndex(dlg.DBGrid1->model()->index(2, 0));
            if (how == QLatin1String("button"))
                QTest::mouseClick(dlg.B_Cancela, Qt::LeftButton);
            else if (how == QLatin1String("esc search"))
                QTest::keyClick(dlg.Word_Search, Qt::Key_Escape);
            else if (how == QLatin1String("esc grid"))
                QTest::keyClick(dlg.DBGrid1, Qt::Key_Escape);
            else
                dlg.close();
            // Each way out must close the dialog at once, before the lambda ends.
            QVERIFY(!dlg.isVisible());
        });
        QCOMPARE(dlg.Open(LookupDatabase::kClientes, 1, 2, 3, pgWordSearch), QVariant());
    }

    void okPaths_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter in the grid") << "enter";
        QTest::newRow("double click") << "dblclick";
        QTest::newRow("OK button") << "button";
    }
    void okPaths()
    {
        QFETCH(QString, how);
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            // Row 3 counts from 0, so this is the client with codigo 4.
            const QModelIndex row4 = dlg.DBGrid1->model()->index(3, 1);
            if (how == QLatin1String("dblclick")) {
                // Mouse events of a table go to its viewport, and visualRect gives the position in
                // the viewport's coordinates.
                const QPoint at = dlg.DBGrid1->visualRect(row4).center();
                // A single click comes first, as with a real mouse, and makes the row current
                // before the double click accepts it.
                QTest::mouseClick(dlg.DBGrid1->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(dlg.DBGrid1->viewport(), Qt::LeftButton, {}, at);
                // The double click has already accepted the row, so the steps for the other two
                // ways are skipped.
                return;
            }
            dlg.DBGrid1->setCurrentIndex(row4);
            if (how == QLatin1String("enter"))
                QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
            else
                QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
        });
        QCOMPARE(dlg.Open(LookupDatabase::kClientes, 2, 2, 3, pgWordSearch), QVariant(QStringLiteral("O'BRIEN")));
    }

    void searchTwiceReplacesTheFilter()
    {
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            dlg.Word_Search->setText(QStringLiteral("maria"));
            QTest::keyClick(dlg.Word_Search, Qt::Key_F3);
            // The second search starts from a statement that already holds a filter. Added to the
            // first, it would ask for names with both words.
            dlg.Word_Search->setText(QStringLiteral("jos"));
            QTest::keyClick(dlg.Word_Search, Qt::Key_F3);
            // The first filter is gone, and the typed text was raised to upper case to match the
            // Upper around the column.
            QCOMPARE(filterOf(dlg.Query->sql()), QStringLiteral("WHERE Upper(\"NOME\") LIKE '%JOS%'"));
            // The marker has to stay, and stay single, because the next search finds its place by
            // it.
            QCOMPARE(dlg.Query->sql().count(lookup::kWhereMarker), 1);
            QVERIFY(firstColumn(dlg.DBGrid1).contains(QStringLiteral("2")));
            QVERIFY(!firstColumn(dlg.DBGrid1).contains(QStringLiteral("1")));
        });
        dlg.Open(LookupDatabase::kClientes, 1, 2, 3, pgWordSearch);
    }

    void sortAndSearchKeepEachOther_data()
    {
        QTest::addColumn<bool>("sortFirst");
        QTest::newRow("sort after search keeps the filter") << false;
        QTest::newRow("search after sort keeps the ordering") << true;
    }
    void sortAndSearchKeepEachOther()
    {
        QFETCH(bool, sortFirst);
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            // Kept as a local function so that the same search can run before or after the title
            // click.
            const auto search = [&] {
                dlg.Word_Search->setText(QStringLiteral("maria"));
                QTest::mouseClick(dlg.B_Localiza, Qt::LeftButton);
            };
            if (!sortFirst)
                search();
            clickTitle(dlg.DBGrid1, 2); // cidade
            if (sortFirst)
                search();
            // Without the ordering these clients are listed as 1, 5, 7. The order by cidade with
            // just these three rows shows that both filter and ordering are in force.
            QCOMPARE(firstColumn(dlg.DBGrid1), (QStringList{"7", "1", "5"}));
            // Always ascending: a second click changes nothing.
            clickTitle(dlg.DBGrid1, 2);
            QCOMPARE(firstColumn(dlg.DBGrid1), (QStringList{"7", "1", "5"}));
            // The ordering is the last line of the statement and carries no direction, so a
            // repeated click writes the same text.
            QCOMPARE(dlg.Query->sql().last(), QStringLiteral("ORDER BY \"CIDADE\""));
        });
        dlg.Open(LookupDatabase::kClientes, 1, 2, 3, pgWordSearch);
    }

    void orderFieldOrdersFromTheStart()
    {
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            // The list is already sorted by cidade when it first appears, with no title clicked.
            QCOMPARE(firstColumn(dlg.DBGrid1).mid(0, 3), (QStringList{"7", "4", "1"}));
            dlg.Word_Search->setText(QStringLiteral("maria"));
            QTest::keyClick(dlg.Word_Search, Qt::Key_Return);
            // The search narrows the list to three clients, and they keep the order by cidade.
            QCOMPARE(firstColumn(dlg.DBGrid1), (QStringList{"7", "1", "5"}));
        });
        // The blanks around the order field and its lower case do no harm.
        dlg.Open(LookupDatabase::kClientes, 1, 2, 3, pgWordSearch, QStringLiteral("  cidade "));
    }

    void letterCaseOptions_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("rows");
        // The column folds fully on the database; the typed text only its ASCII letters.
        QTest::newRow("upper: accents unchanged") << "RadioMaiuscula" << "josé" << "WHERE Upper(\"NOME\") LIKE '%JOSé%'"
                                                  << QStringList{};
        // The stored name becomes josé da silva and the pattern %josÉ%, so even the name typed in
        // its stored capitals finds nothing.
        QTest::newRow("lower: accents unchanged") << "RadioMinuscula" << "JOSÉ" << "WHERE Lower(\"NOME\") LIKE '%josÉ%'"
                                                  << QStringList{};
        // One row matches, so the dialog closes itself and the test has to go by the result of
        // Open.
        QTest::newRow("upper, ASCII only") << "RadioMaiuscula" << "silva" << "WHERE Upper(\"NOME\") LIKE '%SILVA%'"
                                           << QStringList{"2"};
        // The names are stored in capitals and neither side is folded, so a mixed-case word
        // matches none of them.
        QTest::newRow("identical is case-sensitive") << "RadioIdentico" << "Maria" << "WHERE \"NOME\" LIKE '%Maria%'"
                                                     << QStringList{};
        QTest::newRow("identical") << "RadioIdentico" << "MARIA" << "WHERE \"NOME\" LIKE '%MARIA%'"
                                   << QStringList{"1", "5", "7"};
    }
    void letterCaseOptions()
    {
        QFETCH(QString, option);
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QStringList, rows);
        TF_PesquisaGlobal5 dlg;
        QStringList shown;
        onShown(&dlg, [&] {
            dlg.findChild<QRadioButton *>(option)->click();
            dlg.Word_Search->setText(typed);
            // Emptied after the opening query, so the count below covers the search alone: one
            // statement for one search.
            base->clearTrace();
            QTest::keyClick(dlg.Word_Search, Qt::Key_F3);
            QCOMPARE(base->traced().size(), 1);
            // The statement can still be read after a single hit has closed the dialog.
            QCOMPARE(filterOf(dlg.Query->sql()), filter);
            shown = firstColumn(dlg.DBGrid1);
        });
        const QVariant got = dlg.Open(LookupDatabase::kClientes, 1, 2, 3, pgWordSearch);
        // After a single hit the grid no longer holds the row, so the returned codigo is compared
        // in its place. Otherwise the rows read while the dialog was open are used.
        QCOMPARE(rows.size() == 1 ? QStringList{got.toString()} : shown, rows);
    }

    void typedTextNeverChangesTheStatement_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("literal");
        // A lone quote is doubled between the two wildcards, giving '%''%'.
        QTest::newRow("quote") << "'" << "'%''%'";
        QTest::newRow("always true") << "' OR '1'='1" << "'%'' OR ''1''=''1%'";
        // The default letter case raises the typed letters, so cliente arrives as CLIENTE inside
        // the literal.
        QTest::newRow("second statement") << "');DROP TABLE cliente;--" << "'%'');DROP TABLE CLIENTE;--%'";
        QTest::newRow("NUL") << QStringLiteral("A") + QChar(u'\0') + QStringLiteral("B;DROP TABLE cliente") << "'%AB;DROP TABLE CLIENTE%'";
        // 65,536 characters, to show that a long text arrives whole.
        const QString big(64 * 1024, u'x');
        QTest::newRow("64 KB") << big << QStringLiteral("'%") + big.toUpper() + QStringLiteral("%'");
    }
    void typedTextNeverChangesTheStatement()
    {
        QFETCH(QString, typed);
        QFETCH(QString, literal);
        // Taken before the dialog opens, to be compared with the contents once everything has run.
        const QString before = base->snapshot();
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            dlg.Word_Search->setText(typed);
            base->clearTrace();
            QTest::keyClick(dlg.Word_Search, Qt::Key_Return);
        });
        dlg.Open(LookupDatabase::kClientes, 1, 2, 3, pgWordSearch);
        const QStringList ran = base->traced();
        // Even a typed text with a semicolon leads to one statement, not two.
        QCOMPARE(ran.size(), 1);
        // The caller's statement sits inside a subquery, so the filter applies to its result
        // columns, aliases included.
        QVERIFY(ran.first().startsWith(QLatin1String("SELECT * FROM (\n")));
        // The literal reaches the engine as typed, quotes doubled.
        QVERIFY(ran.first().contains(QStringLiteral("\"NOME\")")) && ran.first().contains(QStringLiteral(" LIKE ") + literal + u'\n'));
        // The contents must be the same as before the search, whatever was typed.
        QCOMPARE(base->snapshot(), before);
        // Whatever the engine made of the text, it was a failed or an empty search, never more.
        for (const QString &m : errors.messages)
            QVERIFY2(!m.contains(QLatin1String("syntax"), Qt::CaseInsensitive), qPrintable(m));
    }

    void columnNamesAreQuotedWithInnerQuotesDoubled()
    {
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            dlg.Word_Search->setText(QStringLiteral("maria"));
            QTest::keyClick(dlg.Word_Search, Qt::Key_Return);
            // Sorting by the same odd column name checks that the ordering line quotes it the way
            // the filter line does.
            clickTitle(dlg.DBGrid1, 1);
            QCOMPARE(firstColumn(dlg.DBGrid1), (QStringList{"1", "7", "5"}));
            // Without the C++ escapes the column reads "NOME ""X""": outer quotes around the name,
            // and each quote inside it doubled.
            QCOMPARE(filterOf(dlg.Query->sql()), QStringLiteral("WHERE Upper(\"NOME \"\"X\"\"\") LIKE '%MARIA%'"));
            QCOMPARE(dlg.Query->sql().last(), QStringLiteral("ORDER BY \"NOME \"\"X\"\"\""));
        });
        dlg.Open(QStringLiteral("select codigo, nome as \"NOME \"\"X\"\"\" from cliente"), 1, 2, 3, pgWordSearch);
        QCOMPARE(errors.messages, QStringList{});
    }

    void rowidIsNeitherShownNorOffered_data()
    {
        QTest::addColumn<int>("defaultField");
        QTest::addColumn<QString>("preselected");
        // Positions refer to the caller's column list, in which ROWID is the first. Position 3 is
        // therefore NOME, though NOME is just the second entry in the box.
        QTest::newRow("column after ROWID stays preselected") << 3 << "NOME";
        // Position 1 points at the column that is not offered, so the first entry of the box is
        // taken.
        QTest::newRow("ROWID preselected falls back to the first") << 1 << "CODIGO";
    }
    void rowidIsNeitherShownNorOffered()
    {
        QFETCH(int, defaultField);
        QFETCH(QString, preselected);
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            QCOMPARE(dlg.ComboBox1->count(), 2);
            QCOMPARE(dlg.ComboBox1->itemText(0), QStringLiteral("CODIGO"));
            QCOMPARE(dlg.ComboBox1->currentText(), preselected);
            // ROWID is hidden in the grid but keeps its place in the model, so the positions of
            // the other columns do not shift.
            QVERIFY(dlg.DBGrid1->isColumnHidden(0));
            QVERIFY(!dlg.DBGrid1->isColumnHidden(1));
            dlg.Word_Search->setText(QStringLiteral("maria"));
            QTest::keyClick(dlg.Word_Search, Qt::Key_F3);
            QVERIFY(dlg.DBGrid1->isColumnHidden(0)); // hidden again after every opening
        });
        // The result column is also counted with ROWID, so 2 means codigo.
        dlg.Open(QStringLiteral("select rowid as ROWID, codigo, nome from cliente"), 2, defaultField, 3, pgWordSearch);
    }

    void singleStyleShowsTheListOnly()
    {
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            QCOMPARE(dlg.Tag, 0);
            QVERIFY(dlg.Panel1->isHidden());
            QVERIFY(dlg.B_Localiza->isHidden());
            QCOMPARE(dlg.focusWidget(), dlg.DBGrid1);
            // Emptied after the opening query, so the empty trace below shows that F3 runs no
            // search in this style.
            base->clearTrace();
            QTest::keyClick(dlg.DBGrid1, Qt::Key_F3);
            QCOMPARE(base->traced(), QStringList{});
            dlg.DBGrid1->setCurrentIndex(dlg.DBGrid1->model()->index(1, 0));
            // The keypad's Enter is a different key code from Return and must accept the row as
            // well.
            QTest::keyClick(dlg.DBGrid1, Qt::Key_Enter);
        });
        // Column 3 is cidade, and the second row holds LONDRINA.
        QCOMPARE(dlg.Open(LookupDatabase::kClientes, 3, 2, 3, pgSingle), QVariant(QStringLiteral("LONDRINA")));
    }

    void searchButtonFollowsTheText()
    {
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            QVERIFY(!dlg.B_Localiza->isEnabled());
            // The text is typed key by key, so the button is seen to react to the first letter and
            // to its removal.
            QTest::keyClicks(dlg.Word_Search, QStringLiteral("a"));
            QVERIFY(dlg.B_Localiza->isEnabled());
            QTest::keyClick(dlg.Word_Search, Qt::Key_Backspace);
            QVERIFY(!dlg.B_Localiza->isEnabled());
        });
        dlg.Open(LookupDatabase::kClientes, 1, 2, 3, pgWordSearch);
    }

    void invalidStatementFailsOpenWithoutShowing()
    {
        TF_PesquisaGlobal5 dlg;
        bool shown = false;
        // The flag catches even a brief appearance, which a look at isVisible after Open could
        // miss.
        connect(&dlg, &lookup::LookupForm::shown, &dlg, [&] { shown = true; });
        // A statement that fails on opening throws out of Open to the caller, whereas a failed
        // search in the open dialog goes to the error handler.
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError,
                                 dlg.Open(QStringLiteral("select nada from inexistente"), 1, 1, 3, pgWordSearch));
        QVERIFY(!shown);
        QVERIFY(!dlg.isVisible());
    }

    void failedSearchReachesTheErrorHandler()
    {
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal5 dlg;
        onShown(&dlg, [&] {
            // The box offers columns of the statement, so an unknown name is added by hand to make
            // the search fail in the database.
            dlg.ComboBox1->addItem(QStringLiteral("NAO_EXISTE"));
            dlg.ComboBox1->setCurrentIndex(dlg.ComboBox1->count() - 1);
            dlg.Word_Search->setText(QStringLiteral("x"));
            QTest::keyClick(dlg.Word_Search, Qt::Key_Return);
            QCOMPARE(errors.messages.size(), 1);
            QVERIFY2(errors.messages.first().contains(QLatin1String("NAO_EXISTE")), qPrintable(errors.messages.first()));
            QVERIFY(dlg.isVisible());
            // The wait cursor must be taken back on failure too, or it would stay over the whole
            // application.
            QVERIFY(!QApplication::overrideCursor());
            // The failed query is left closed and the grid empty, so old rows cannot be mistaken
            // for the result of the new search.
            QVERIFY(!dlg.Query->active());
            QCOMPARE(dlg.DBGrid1->model()->rowCount(), 0);
            QCOMPARE(dlg.focusWidget(), dlg.Word_Search); // the failure stopped the Enter handling
        });
        dlg.Open(LookupDatabase::kClientes, 1, 2, 3, pgWordSearch);
    }
};

QTEST_MAIN(tst_PesquisaGlobal5)
#include "tst_PesquisaGlobal5.moc"
