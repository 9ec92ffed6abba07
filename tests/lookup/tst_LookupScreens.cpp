/*
 * Opens four lookup dialogs over a generated demo database, checks that their lists hold at least
 * two rows, saves a picture of each and accepts with OK. The database file is built once for the
 * whole class, as the tests just read from it. Every test arms its actions before calling Open,
 * because they run while Open is still waiting for the user. The error recorder must end up empty,
 * so a failure that the dialog itself survives still fails the test.
 */
#include "LookupTestSupport.h"

#include "db/Database.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/DemoPlant.h"
#include "lookup/C_PesquisaGlobal.h"
#include "lookup/C_PesquisaGlobal2.h"
#include "lookup/C_PesquisaGlobal5.h"
#include "lookup/C_PesquisaGlobal5Report.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

// The four lookups over the demo plant's host database, pictured for people to look at.
class tst_LookupScreens : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;
    // Declared after the temporary folder, so the connection is closed before the folder with its
    // file goes away.
    std::unique_ptr<db::Database> base;

    // Checks that the dialog lists rows of the plant, pictures it and closes it with OK.
    void picture(lookup::LookupForm *dlg, const QString &name, int minimumRows)
    {
        // The lambda copies its captures because it runs later, during the caller's Open. By then
        // this method has returned, and a reference to its parameters would dangle.
        lookuptest::onShown(dlg, [=] {
            auto *view = dlg->findChild<QTableView *>();
            // A failed check returns from the lambda alone, so the selection, the picture and the
            // OK click are skipped.
            QVERIFY2(view->model()->rowCount() >= minimumRows, qPrintable(name));
            view->setCurrentIndex(view->model()->index(1, 1));
            lookuptest::screenshot(dlg, name);
            QTest::mouseClick(dlg->findChild<QToolButton *>(QStringLiteral("B_OK")), Qt::LeftButton);
        });
    }

private slots:
    void initTestCase()
    {
        // The dialect is installed before the demo file is filled and before a connection points
        // at it.
        db::sqlite::installOracleDialect();
        const QString file = tmp.file(QStringLiteral("demo.db"));
        hostdb::createDemoPlant(file, 7);
        base = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        base->setParams(db::Database::kFileKey + u'=' + file);
    }
    void cleanupTestCase() { base.reset(); }

    void globalLookup5OverLots()
    {
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal5 dlg;
        picture(&dlg, QStringLiteral("PesquisaGlobal5_demo"), 2);
        // Columns count from 1: the result is taken from id_lote_abate and the search starts on
        // numero_lote.
        const QVariant id = dlg.Open(QStringLiteral("select id_lote_abate, numero_lote, sequencia, data from korvo_pec.lote_abate"),
                                     1, 2, 4, pgWordSearch, QStringLiteral("SEQUENCIA"));
        QVERIFY(!id.isNull());
        QCOMPARE(errors.messages, QStringList{});
    }

    void globalLookup2OverSpecies()
    {
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal2 dlg;
        picture(&dlg, QStringLiteral("PesquisaGlobal2_demo"), 2);
        // Here the result is column 2, the description, and operator 1 is "Contendo".
        QVERIFY(!dlg.Open(QStringLiteral("select id_especie_gado, descricao, sexo, peso_minimo from korvo_pec.especie_gado"),
                          2, 2, 1, pgWordSearch)
                     .isNull());
        QCOMPARE(errors.messages, QStringList{});
    }

    void globalLookupOverTypings()
    {
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal dlg;
        dlg.Query->setSql(QStringLiteral("select id_tipificacao_gado, descricao, sigla from korvo_pec.tipificacao_gado\n"
                                         "where upper(descricao) like :WordSearch"));
        // Announces the :WordSearch parameter in the statement, so the dialog shows its search
        // panel and binds a pattern.
        dlg.WordSearch = true;
        picture(&dlg, QStringLiteral("PesquisaGlobal_demo"), 2);
        QVERIFY(!dlg.Open().isNull());
        QCOMPARE(errors.messages, QStringList{});
    }

    void reportLookupOverWeightClasses()
    {
        lookuptest::ErrorRecorder errors;
        TF_PesquisaGlobal5Report dlg;
        // The leading sel column holds the ticks, and 0 starts every row unticked.
        dlg.parametrosPesquisa.Sql = QStringLiteral(
            "select 0 sel, id_classificacao_pesagem, descricao, peso_inicial, peso_final, ativo "
            "from korvo_pec.classificacao_pesagem");
        dlg.parametrosPesquisa.utilizaMultiplasSelecao = true;
        lookuptest::onShown(&dlg, [&] {
            // Clicked before the count and the select-all, which then work on the rows this box
            // leaves in the list.
            dlg.chkInativos->click();
            QVERIFY(dlg.cxGrid1->model()->rowCount() >= 2);
            QTest::mouseClick(dlg.b_SelecionarTodos, Qt::LeftButton);
            dlg.cxGrid1->setCurrentIndex(dlg.cxGrid1->model()->index(1, 1));
            lookuptest::screenshot(&dlg, QStringLiteral("PesquisaGlobal5Report_demo"));
            QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
        });
        const auto ids = dlg.Open();
        QVERIFY(ids);
        // The ticks decide the result, not the current row, so at least two ids come back.
        QVERIFY(ids->size() >= 2);
        QCOMPARE(errors.messages, QStringList{});
    }
};

QTEST_MAIN(tst_LookupScreens)
#include "tst_LookupScreens.moc"
