/*
 * Drives the lookup dialog TF_PesquisaGlobal5Report against a LookupDatabase: its active/inactive
 * filter, its tick column and what Open() returns. A test fills parametrosPesquisa, hands its
 * steps to onShown and then calls Open(), so the lambda checks the live dialog and must close it,
 * while the lines after Open() check the outcome. A cancelled search gives no value; a confirmed
 * one gives a list, which may be empty. A search that finds exactly one row returns it without
 * showing the dialog. Open() also puts the parameters back to their defaults, so a second opening
 * needs them set again.
 */
#include "LookupTestSupport.h"

#include "core/Dialogs.h"
#include "lookup/C_PesquisaGlobal5Report.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using lookuptest::LookupDatabase;
using lookuptest::onShown;

namespace {
const QString kComAtivo = QStringLiteral("select codigo, nome, cidade, ativo from cliente");
// The leading constant SEL gives each fetched row a tick field that starts at 0; codigo is then
// field 1, counted from zero.
const QString kMultipla = QStringLiteral("select 0 as SEL, codigo, nome, ativo from cliente");

// Codes shown in the grid: the first data slot.
QStringList codes(TF_PesquisaGlobal5Report &dlg)
{
    QStringList out;
    const auto *m = dlg.cxGrid1->model();
    // Model column 1 holds codigo for either statement: SEL takes column 0 in kMultipla, and
    // kComAtivo, which has no SEL, still shows its first field in column 1.
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 1).data().toString();
    return out;
}

// Hiding a column is a state of the view, not of the model, so the view has to be asked.
QStringList visibleHeaders(const QTableView *view)
{
    QStringList out;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (!view->isColumnHidden(c))
            out << view->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}
} // namespace

class tst_PesquisaGlobal5Report : public QObject {
    Q_OBJECT
    std::unique_ptr<LookupDatabase> base;

private slots:
    // Qt Test runs init and cleanup around each data row as well, so every row starts with its own
    // LookupDatabase.
    void init() { base = std::make_unique<LookupDatabase>(); }
    // Without this reset, the assignment in init would build the next LookupDatabase before
    // destroying the previous one.
    void cleanup() { base.reset(); }

    void activeFilterFromTheStatement_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<bool>("fails");
        QTest::newRow("ATIVO column: active rows with a name") << kComAtivo << true << QStringList{"1", "2", "4", "7"}
                                                              << " AND ATIVO = 1 " << false;
        // The letters ATIVO inside 'INATIVO' are enough to show the panel and add the filter, but
        // the result has only codigo, nome and situacao, so this row expects one recorded error
        // and an empty grid.
        QTest::newRow("ATIVO only inside a literal: every search fails")
            << "select codigo, nome, 'INATIVO' as situacao from cliente" << true << QStringList{} << " AND ATIVO = 1 "
            << true;
        QTest::newRow("no ATIVO: every row with a name") << LookupDatabase::kClientes << false
                                                         << QStringList{"1", "2", "3", "4", "5", "7"}
                                                         << lookup::kOrderMarker << false;
    }
    void activeFilterFromTheStatement()
    {
        QFETCH(QString, sql);
        QFETCH(bool, panel);
        QFETCH(QStringList, rows);
        QFETCH(QString, lastLine);
        QFETCH(bool, fails);
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal5Report dlg;
        dlg.parametrosPesquisa.Sql = sql;
        onShown(&dlg, [&] {
            // isHidden() reports the panel's own state, whereas isVisible() would also depend on
            // its ancestors being shown.
            QCOMPARE(!dlg.pnlAtivo->isHidden(), panel);
            QVERIFY(dlg.chkAtivos->isChecked());
            QVERIFY(!dlg.chkInativos->isChecked());
            QCOMPARE(dlg.parametrosPesquisa.nomeCampoAtivo, panel ? QStringLiteral("ATIVO") : QString());
            QCOMPARE(dlg.ComboBox2->currentText(), QStringLiteral("Contendo"));
            QCOMPARE(dlg.ComboBox1->currentText(), QStringLiteral("NOME"));
            const QStringList lines = dlg.Query->sql();
            // The search condition sits on the line right after the marker. With no search text
            // the pattern is '%%', which matches any name but not NULL, hence the expected rows
            // "with a name".
            QCOMPARE(lines.at(lines.indexOf(lookup::kWhereMarker) + 1), QStringLiteral("WHERE Upper(\"NOME\") LIKE '%%'"));
            QCOMPARE(lines.last(), lastLine);
            QCOMPARE(codes(dlg), rows);
            QCOMPARE(errors.messages.size(), fails ? 1 : 0);
            QVERIFY(dlg.isVisible());
            QTest::keyClick(dlg.Word_Search, Qt::Key_Escape);
        });
        QVERIFY(!dlg.Open());
    }

    void activeBoxesDriveTheFilter()
    {
        core::ScopedRecordingDialogs boxes;
        TF_PesquisaGlobal5Report dlg;
        dlg.parametrosPesquisa.Sql = kComAtivo;
        onShown(&dlg, [&] {
            // Active is the only box ticked at the start, so this click leaves none ticked and
            // brings up the message. The box stays unticked: the next click on chkInativos gives
            // ATIVO = 0, not both situations.
            dlg.chkAtivos->click();
            QCOMPARE(boxes->texts(), QStringList{"Informe uma das situações, \"Ativo\" ou \"Inativo\" !"});
            dlg.chkInativos->click();
            QCOMPARE(dlg.Query->sql().last(), QStringLiteral(" AND ATIVO = 0 "));
            QCOMPARE(codes(dlg), (QStringList{"3", "5"}));
            dlg.chkAtivos->click();
            // With both boxes ticked the filter line is emptied, and inactive codes 3 and 5 join
            // the active 1, 2, 4 and 7.
            QCOMPARE(dlg.Query->sql().last(), QString());
            QCOMPARE(codes(dlg), (QStringList{"1", "2", "3", "4", "5", "7"}));
            // Inactive rows in red, active in black; the selection white on dark blue.
            const auto *m = dlg.cxGrid1->model();
            // Rows count from zero over the list just checked: row 2 is code 3, inactive, and row
            // 1 is code 2, active.
            QCOMPARE(m->index(2, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
            QCOMPARE(m->index(1, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
            QCOMPARE(dlg.cxGrid1->palette().color(QPalette::Active, QPalette::Highlight), QColor(10, 36, 106));
            // The Inactive group applies when the window loses focus, so the selection must be set
            // there as well as in Active.
            QCOMPARE(dlg.cxGrid1->palette().color(QPalette::Inactive, QPalette::HighlightedText), QColor(Qt::white));
            QCOMPARE(boxes->log.size(), 1);
            lookuptest::screenshot(&dlg, QStringLiteral("PesquisaGlobal5Report_situacoes"));
            // Opened again, the dialog starts from active rows only.
            QTest::mouseClick(dlg.B_Cancela, Qt::LeftButton);
        });
        QVERIFY(!dlg.Open());
        // Closing cleared Sql, so it is set again. The dialog was closed with both boxes ticked;
        // getting only 1, 2, 4 and 7 now proves that the boxes were reset too.
        dlg.parametrosPesquisa.Sql = kComAtivo;
        onShown(&dlg, [&] {
            QCOMPARE(codes(dlg), (QStringList{"1", "2", "4", "7"}));
            QTest::mouseClick(dlg.B_Cancela, Qt::LeftButton);
        });
        QVERIFY(!dlg.Open());
        QCOMPARE(boxes->log.size(), 1); // no message while opening
    }

    void oneRowReturnsAtOnce_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("result");
        QTest::newRow("single selection: every column") << false << kComAtivo + " where codigo = 4"
                                                        << QStringList{"4", "O'BRIEN", "CASCAVEL", "1"};
        // The leading "0" is SEL itself: the only row comes back whole and unticked, not reduced
        // to one field as a list of ticked rows is.
        QTest::newRow("multi-selection, one row, ticked or not") << true << kMultipla + " where codigo = 4"
                                                                 << QStringList{"0", "4", "O'BRIEN", "1"};
    }
    void oneRowReturnsAtOnce()
    {
        QFETCH(bool, multi);
        QFETCH(QString, sql);
        QFETCH(QStringList, result);
        TF_PesquisaGlobal5Report dlg;
        dlg.parametrosPesquisa.Sql = sql;
        dlg.parametrosPesquisa.utilizaMultiplasSelecao = multi;
        bool shownOpen = false;
        // Stays false if the signal never comes or comes while the dialog is not visible. No steps
        // are registered here, so nothing would close a dialog that did open.
        connect(&dlg, &lookup::LookupForm::shown, &dlg, [&] { shownOpen = dlg.isVisible(); });
        const auto got = dlg.Open();
        QVERIFY(!shownOpen);
        QVERIFY(got);
        QCOMPARE(*got, result);
    }

    void multipleSelection_data()
    {
        // An action is a button name or a key or mouse step followed by a zero-based grid row.
        // Rows 0 to 3 hold codes 1, 2, 4 and 7, so "space 3" then "space 1" ticks 7 and then 2,
        // yet the result is 2, 7.
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("result");
        QTest::newRow("two ticked by hand, in row order") << QStringList{"space 3", "space 1"} << QStringList{"2", "7"};
        QTest::newRow("select all") << QStringList{"all"} << QStringList{"1", "2", "4", "7"};
        QTest::newRow("select all, unmark all") << QStringList{"all", "none"} << QStringList{};
        QTest::newRow("one ticked, inverted") << QStringList{"space 0", "invert"} << QStringList{"2", "4", "7"};
        QTest::newRow("double click ticks and closes") << QStringList{"space 0", "dblclick 2"} << QStringList{"1", "4"};
    }
    void multipleSelection()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, result);
        TF_PesquisaGlobal5Report dlg;
        dlg.parametrosPesquisa.Sql = kMultipla;
        dlg.parametrosPesquisa.utilizaMultiplasSelecao = true;
        // Field 1 is codigo, as SEL is field 0; the result takes this field from each ticked row.
        dlg.parametrosPesquisa.ResultField = 1;
        onShown(&dlg, [&] {
            QVERIFY(!dlg.pnlMultiplasSelecao->isHidden());
            // The tick column has an empty header, and ATIVO is fetched but hidden, which leaves
            // two fields to search by in ComboBox1.
            QCOMPARE(visibleHeaders(dlg.cxGrid1), (QStringList{"", "CODIGO", "NOME"}));
            QCOMPARE(dlg.ComboBox1->count(), 2);
            QCOMPARE(codes(dlg), (QStringList{"1", "2", "4", "7"}));
            auto *m = dlg.cxGrid1->model();
            for (const QString &action : actions) {
                const int row = action.section(u' ', 1).toInt();
                if (action.startsWith(QLatin1String("space"))) {
                    dlg.cxGrid1->setCurrentIndex(m->index(row, 0));
                    QTest::keyClick(dlg.cxGrid1, Qt::Key_Space);
                } else if (action.startsWith(QLatin1String("dblclick"))) {
                    const QPoint at = dlg.cxGrid1->visualRect(m->index(row, 2)).center();
                    QTest::mouseClick(dlg.cxGrid1->viewport(), Qt::LeftButton, {}, at);
                    QTest::mouseDClick(dlg.cxGrid1->viewport(), Qt::LeftButton, {}, at);
                    // The double click has already ticked the row and closed the dialog, so the
                    // click on B_OK below must not run.
                    return;
                } else {
                    // Starts away from the first and last rows, so a button that moved the current
                    // row while walking the data would be noticed. recNo() counts from one, so row
                    // 2 is record 3.
                    dlg.cxGrid1->setCurrentIndex(m->index(2, 1));
                    QToolButton *button = action == QLatin1String("all")    ? dlg.b_SelecionarTodos
                                          : action == QLatin1String("none") ? dlg.b_DesmarcarTodos
                                                                            : dlg.b_InverterSelecao;
                    QTest::mouseClick(button, Qt::LeftButton);
                    QCOMPARE(dlg.cxGrid1->currentIndex().row(), 2); // the current row stays
                    QCOMPARE(dlg.Query->recNo(), 3);
                }
            }
            if (actions.size() == 2 && actions.last() == QLatin1String("invert"))
                lookuptest::screenshot(&dlg, QStringLiteral("PesquisaGlobal5Report"));
            QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
        });
        const auto got = dlg.Open();
        // Confirming with nothing ticked must still give a list, an empty one; only a cancelled
        // search gives no value.
        QVERIFY(got);
        QCOMPARE(*got, result);
        // Ticks lived in the fetched rows only.
        QVERIFY(!base->traced().join(u'\n').contains(QLatin1String("UPDATE"), Qt::CaseInsensitive));
    }

    void markingAnEmptyResultDoesNothing()
    {
        TF_PesquisaGlobal5Report dlg;
        dlg.parametrosPesquisa.Sql = kMultipla + " where codigo > 100";
        dlg.parametrosPesquisa.utilizaMultiplasSelecao = true;
        onShown(&dlg, [&] {
            // None of these three steps may tick anything or close the dialog when there are no
            // rows; Return then confirms it with an empty list.
            QTest::mouseClick(dlg.b_SelecionarTodos, Qt::LeftButton);
            QTest::mouseClick(dlg.b_InverterSelecao, Qt::LeftButton);
            QTest::mouseDClick(dlg.cxGrid1->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
            QVERIFY(dlg.isVisible());
            QTest::keyClick(dlg.cxGrid1, Qt::Key_Return);
        });
        const auto got = dlg.Open();
        QVERIFY(got);
        QCOMPARE(*got, QStringList{});
    }

    void defaultsComeBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("returnsList");
        QTest::newRow("Cancela") << "cancel" << false;
        QTest::newRow("Esc") << "esc" << false;
        QTest::newRow("window close") << "close" << false;
        QTest::newRow("OK") << "ok" << true;
        QTest::newRow("invalid statement") << "failure" << false;
        QTest::newRow("more columns than the grid holds") << "too wide" << false;
    }
    void defaultsComeBack()
    {
        QFETCH(QString, how);
        QFETCH(bool, returnsList);
        core::ScopedRecordingDialogs boxes;
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal5Report dlg;
        // A reference to the dialog's own parameters, so the checks after Open() read what the
        // dialog left in them.
        TParametrosPesquisa &p = dlg.parametrosPesquisa;
        p.Sql = how == QLatin1String("failure")    ? QStringLiteral("select nada from inexistente")
                : how == QLatin1String("too wide") ? QStringLiteral("select 0 sel,1 a,2 b,3 c,4 d,5 e,6 f,7 g,8 h,9 i,10 j,11 k from cliente")
                                                   : kMultipla;
        // These values differ from the defaults expected below (1, 2 and 3), so a parameter that
        // was not put back shows up.
        p.ResultField = 2;
        p.DefaultField = 1;
        p.DefaultOperator = 4;
        p.utilizaMultiplasSelecao = true;
        p.EscondeCheckAtivoInativo = true;
        onShown(&dlg, [&] {
            QVERIFY(dlg.chkAtivos->isHidden());
            QCOMPARE(dlg.ComboBox2->currentText(), QStringLiteral("="));
            if (how == QLatin1String("cancel"))
                QTest::mouseClick(dlg.B_Cancela, Qt::LeftButton);
            else if (how == QLatin1String("esc"))
                QTest::keyClick(dlg.cxGrid1, Qt::Key_Escape);
            else if (how == QLatin1String("close"))
                dlg.close();
            else
                QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
        });
        // The invalid and too wide statements also end with a click on B_OK, yet must give no
        // value.
        QCOMPARE(dlg.Open().has_value(), returnsList);
        QCOMPARE(p.Sql, QString());
        QCOMPARE(p.ResultField, QVariant(1));
        QCOMPARE(p.DefaultField, QVariant(2));
        QCOMPARE(p.DefaultOperator, QVariant(3));
        QCOMPARE(p.nomeCampoAtivo, QString());
        QCOMPARE(p.Style, pgWordSearch);
        QVERIFY(!p.utilizaMultiplasSelecao);
        QVERIFY(!p.EscondeCheckAtivoInativo);
        QCOMPARE(boxes->log.size(), 0);
        // Holds for the failing statements too: they end without a message box and without a
        // recorded error.
        QCOMPARE(errors.messages, QStringList{});
    }
};

QTEST_MAIN(tst_PesquisaGlobal5Report)
#include "tst_PesquisaGlobal5Report.moc"
