/*
 * Drives a lookup dialog that the caller sets up through its public members before calling Open
 * without arguments. The typed text is not written into the statement but bound to :WordSearch,
 * with the radio buttons deciding where the wildcards go. Open returns the chosen column, or a
 * null value on cancel, and the accepted row stays readable through GetResults. Title clicks
 * rewrite the statement's ordering and open it again. Each test arms its actions first, as they
 * run while Open waits.
 */
#include "LookupTestSupport.h"

#include "core/Dialogs.h"
#include "lookup/C_PesquisaGlobal.h"

#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using lookuptest::LookupDatabase;
using lookuptest::clickTitle;
using lookuptest::firstColumn;
using lookuptest::onShown;

namespace {
// The column is folded to upper case here, so matches depend on the dialog folding the typed text
// too.
const QString kPorNome = QStringLiteral("select codigo, nome, cidade from cliente\nwhere upper(nome) like :WordSearch");

} // namespace

class tst_PesquisaGlobal : public QObject {
    Q_OBJECT
    std::unique_ptr<LookupDatabase> base;

private slots:
    void init() { base = std::make_unique<LookupDatabase>(); }
    void cleanup() { base.reset(); }

    void wordSearchBindsThePattern_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("rows");
        // All three modes type the same word. ANA MARIA is client 1 and ends with it, while
        // clients 5 and 7 begin with it, so moving the % changes the rows.
        QTest::newRow("Conteúdo") << "RadioConteudo" << "%MARIA%" << QStringList{"1", "5", "7"};
        QTest::newRow("Iniciado por") << "RadioIniciado" << "MARIA%" << QStringList{"5", "7"};
        QTest::newRow("Finalizado por") << "RadioFinalizado" << "%MARIA" << QStringList{"1"};
    }
    void wordSearchBindsThePattern()
    {
        QFETCH(QString, mode);
        QFETCH(QString, pattern);
        QFETCH(QStringList, rows);
        TF_PesquisaGlobal dlg;
        dlg.Query->setSql(kPorNome);
        dlg.WordSearch = true;
        onShown(&dlg, [&] {
            // Shown with an empty box: only the wildcards, so every named row.
            QCOMPARE(dlg.Word_Search->text(), QString());
            QCOMPARE(dlg.Query->params().value(QStringLiteral("WordSearch")).toString(), QStringLiteral("%%"));
            // There are seven clients, but LIKE is not true for a null name, so the one without a
            // name drops out.
            QCOMPARE(dlg.DBGrid1->model()->rowCount(), 6);
            QCOMPARE(dlg.focusWidget(), dlg.Word_Search);
            dlg.findChild<QRadioButton *>(mode)->click();
            // The blanks are trimmed and the letters raised, so "  maria " is bound as %MARIA% in
            // the first mode.
            QTest::keyClicks(dlg.Word_Search, QStringLiteral("  maria "));
            QTest::keyClick(dlg.Word_Search, Qt::Key_Return);
            QCOMPARE(dlg.Query->params().value(QStringLiteral("WordSearch")).toString(), pattern);
            QCOMPARE(firstColumn(dlg.DBGrid1), rows);
            // Enter in the search box moves on to the grid, where a second Enter would accept the
            // row.
            QCOMPARE(dlg.focusWidget(), dlg.DBGrid1);
            // Three rows come back in the first mode alone, so one picture is taken.
            if (rows.size() == 3)
                lookuptest::screenshot(&dlg, QStringLiteral("PesquisaGlobal"));
            // Rows may be listed and one of them current, yet Esc must still give a null result.
            QTest::keyClick(dlg.DBGrid1, Qt::Key_Escape);
        });
        QCOMPARE(dlg.Open(), QVariant());
    }

    void okStoresEveryColumnOfTheRow()
    {
        TF_PesquisaGlobal dlg;
        dlg.Query->setSql(LookupDatabase::kClientes);
        // Result columns count from 1, so this picks nome.
        dlg.ResultField = 2;
        onShown(&dlg, [&] {
            // WordSearch was left off, so there is no search panel and the focus starts in the
            // grid.
            QVERIFY(dlg.Panel1->isHidden());
            QCOMPARE(dlg.focusWidget(), dlg.DBGrid1);
            dlg.DBGrid1->setCurrentIndex(dlg.DBGrid1->model()->index(3, 0));
            QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
        });
        QCOMPARE(dlg.Open(), QVariant(QStringLiteral("O'BRIEN")));
        // GetResults also counts from 1 and still works after the dialog has closed. The statement
        // has three columns, so 4 throws.
        QCOMPARE(dlg.GetResults(1), QVariant(4LL));
        QCOMPARE(dlg.GetResults(3), QVariant(QStringLiteral("CASCAVEL")));
        QVERIFY_THROWS_EXCEPTION(Erro, dlg.GetResults(4));

        dlg.Query->setSql(LookupDatabase::kClientes);
        onShown(&dlg, [&] { QTest::mouseClick(dlg.B_Cancela, Qt::LeftButton); });
        QCOMPARE(dlg.Open(), QVariant());
        // Cancelling empties the row kept from the first Open, so a caller cannot pick up old
        // values.
        QCOMPARE(dlg.Results, QVariantList{});
    }

    void titleClicksToggleAscendingAndDescending()
    {
        TF_PesquisaGlobal dlg;
        dlg.Query->setSql(kPorNome);
        dlg.WordSearch = true;
        onShown(&dlg, [&] {
            // Searching first shows that the bound pattern survives the sorting: three rows stay,
            // not all of them.
            dlg.Word_Search->setText(QStringLiteral("maria"));
            QTest::mouseClick(dlg.B_Pesquisa, Qt::LeftButton);
            const QStringList asc{"1", "7", "5"};
            const QStringList desc{"5", "7", "1"};
            // Each click turns the direction round, so the third is ascending again. The SQL
            // comment at the end of the clause names the current direction.
            const QList<QPair<QStringList, QString>> clicks{{asc, " ASC /* ORDER ASC */"},
                                                            {desc, " DESC /* ORDER DESC */"},
                                                            {asc, " ASC /* ORDER ASC */"}};
            for (const auto &[rows, direction] : clicks) {
                clickTitle(dlg.DBGrid1, 1);
                QCOMPARE(firstColumn(dlg.DBGrid1), rows);
                const QString text = dlg.Query->sql().join(u'\n');
                QVERIFY2(text.endsWith(QStringLiteral(" where upper(nome) like :WordSearch order by \"NOME\"") + direction),
                         qPrintable(text));
                // The earlier clause has to be replaced. The upper-case ORDER in the trailing
                // comment is not counted, as the match is case-sensitive.
                QCOMPARE(text.count(QLatin1String("order by")), 1);
            }
        });
        dlg.Open();
    }

    void failedSortPutsTheStatementBack()
    {
        // Message boxes are recorded here, so their text can be checked.
        core::ScopedRecordingDialogs boxes;
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal dlg;
        // "where" inside a literal splits the statement in the wrong place.
        const QString sql = QStringLiteral("select codigo, 'somewhere' as lugar from cliente");
        dlg.Query->setSql(sql);
        onShown(&dlg, [&] {
            // Sorting edits the text at the first "where", which here lies inside 'somewhere'. The
            // broken statement fails, so the old text is put back and opened again with its seven
            // rows.
            clickTitle(dlg.DBGrid1, 0);
            QCOMPARE(boxes->texts(), QStringList{"Erro no filtro!"});
            QCOMPARE(dlg.Query->sql().join(u'\n'), sql);
            QCOMPARE(dlg.DBGrid1->model()->rowCount(), 7);
        });
        dlg.Open();
        // The user was told by the message box, so nothing reaches the error handler as well.
        QCOMPARE(errors.messages, QStringList{});
    }

    void keysActOnlyInTheirPlace()
    {
        TF_PesquisaGlobal dlg;
        dlg.Query->setSql(kPorNome);
        dlg.WordSearch = true;
        onShown(&dlg, [&] {
            // In the search box neither Esc nor F3 closes the dialog. In the grid, F3 searches and
            // Enter accepts.
            QTest::keyClick(dlg.Word_Search, Qt::Key_Escape);
            QVERIFY(dlg.isVisible());
            QTest::keyClick(dlg.Word_Search, Qt::Key_F3);
            QVERIFY(dlg.isVisible());
            dlg.Word_Search->setText(QStringLiteral("silva"));
            QTest::keyClick(dlg.DBGrid1, Qt::Key_F3);
            // A single hit leaves this dialog open, so the row still has to be accepted.
            QCOMPARE(firstColumn(dlg.DBGrid1), QStringList{"2"});
            QTest::keyClick(dlg.DBGrid1, Qt::Key_Return);
        });
        QCOMPARE(dlg.Open(), QVariant(2LL));
    }

    void failingStatementShowsAnEmptyGrid()
    {
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal dlg;
        dlg.Query->setSql(QStringLiteral("select nada from inexistente"));
        onShown(&dlg, [&] {
            // The failure is reported once and the dialog still appears, with an empty grid.
            QCOMPARE(errors.messages.size(), 1);
            QVERIFY(dlg.isVisible());
            QCOMPARE(dlg.DBGrid1->model()->rowCount(), 0);
            // OK without a row gives the same null result as a cancel.
            QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
        });
        QCOMPARE(dlg.Open(), QVariant());
    }
};

QTEST_MAIN(tst_PesquisaGlobal)
#include "tst_PesquisaGlobal.moc"
