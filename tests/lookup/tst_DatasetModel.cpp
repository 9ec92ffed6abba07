/*
 * Exercises a table model that reads straight from a query, over a small customer database that is
 * built anew before each test and data row. Most tests read the model through Qt roles and then
 * look at the query behind it, so that headers, formatted cells, ticks and colours are traced back
 * to the dataset. The last test adds a real view and follows the current row in both directions.
 * Model rows count from 0 and record numbers from 1, so row 4 pairs with record 5.
 */
#include "LookupTestSupport.h"

#include "db/Query.h"
#include "grid/DatasetModel.h"

#include <QTableView>
#include <QTest>

using grid::DatasetModel;

class tst_DatasetModel : public QObject {
    Q_OBJECT
    std::unique_ptr<lookuptest::LookupDatabase> base;

private slots:
    void init() { base = std::make_unique<lookuptest::LookupDatabase>(); }
    void cleanup() { base.reset(); }

    void automaticColumnsFollowTheDatasetAcrossReopen()
    {
        db::Query q;
        DatasetModel m(&q);
        // The model is attached to a query that is still closed and has no statement, so it starts
        // without columns. They appear on open with no further call on the model.
        QCOMPARE(m.columnCount(), 0);
        q.setSql(QStringLiteral("select codigo, nome, '2026-03-05 00:00:00' dia from cliente where codigo <= 2 order by codigo"));
        q.open();
        QCOMPARE(m.columnCount(), 3);
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("NOME"));
        QCOMPARE(m.index(1, 1).data().toString(), QStringLiteral("JOSÉ DA SILVA"));
        // The text date is shown day first, and its midnight time is left out.
        QCOMPARE(m.index(0, 2).data().toString(), QStringLiteral("05/03/2026"));
        // Masking with AlignRight keeps a vertical flag in the same value from upsetting the
        // comparison.
        QCOMPARE(m.index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
        // The statement is changed while the query is still open. Reopening must shrink the model
        // from three columns to one, or the view would ask for fields that are gone.
        q.setSql(QStringLiteral("select nome from cliente where codigo = 4"));
        q.open();
        QCOMPARE(m.columnCount(), 1);
        QCOMPARE(m.index(0, 0).data().toString(), QStringLiteral("O'BRIEN"));
        q.close();
        QCOMPARE(m.rowCount(), 0);
    }

    void tickBoxEditsOnlyTheFetchedRows()
    {
        db::Query q;
        q.setSql(QStringLiteral("select 0 sel, codigo from cliente order by codigo"));
        q.open();
        DatasetModel m(&q);
        // With columns set by hand, the third member turns on the tick box: field 0 gets one,
        // field 1 does not.
        m.setColumns({DatasetModel::Column{0, {}, true, Qt::AlignCenter}, DatasetModel::Column{1, {}, false, Qt::AlignCenter}});
        q.setRecNo(3);

        QVERIFY(m.flags(m.index(0, 0)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(m.flags(m.index(0, 1)) & Qt::ItemIsUserCheckable));
        QVERIFY(m.setData(m.index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(m.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(q.valueAt(1, 0).toInt(), 1);
        QCOMPARE(q.recNo(), 3); // the cursor stays

        // The callback receives the old state of each tick. Row 1 was ticked above and turns to 0,
        // while the other six go from 0 to 1.
        m.setAllTicks(0, [](bool on) { return !on; });
        QList<int> ticks;
        for (int r = 0; r < m.rowCount(); ++r)
            ticks << q.valueAt(r, 0).toInt();
        QCOMPARE(ticks, (QList<int>{1, 0, 1, 1, 1, 1, 1}));
        QCOMPARE(q.recNo(), 3);

        // Nothing reached the database.
        db::Query check;
        check.setSql(QStringLiteral("select count(*) from cliente"));
        check.open();
        QCOMPARE(check.field(0).asInteger(), 7);
        // The row count alone would miss a changed value, so the recorded statements are searched
        // for an update as well.
        QVERIFY(!base->traced().join(u'\n').contains(QLatin1String("UPDATE"), Qt::CaseInsensitive));
    }

    void tickReadsNumbersAndTexts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("integer 1") << QVariant(1LL) << true;
        QTest::newRow("float 1") << QVariant(1.0) << true;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("integer 0") << QVariant(0LL) << false;
        // A tick means the whole value equals 1, so text that merely begins with 1 does not count.
        QTest::newRow("text 10") << QVariant(QStringLiteral("10")) << false;
        QTest::newRow("null") << QVariant() << false;
    }
    void tickReadsNumbersAndTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, ticked);
        QCOMPARE(DatasetModel::isTicked(value), ticked);
    }

    void cellStyleCallbackColoursCells()
    {
        db::Query q;
        q.setSql(QStringLiteral("select codigo, ativo from cliente order by codigo"));
        q.open();
        DatasetModel m(&q);
        // The callback sets the foreground alone, which is why the background role stays invalid
        // further down.
        m.setCellStyle([&q](int row, int, grid::CellStyle &s) {
            s.foreground = q.valueAt(row, 1).toInt() == 1 ? QColor(Qt::black) : QColor(Qt::red);
        });
        QCOMPARE(m.index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        QCOMPARE(m.index(2, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(!m.index(2, 1).data(Qt::BackgroundRole).isValid());
    }

    void viewAndCursorFollowEachOther()
    {
        db::Query q;
        q.setSql(QStringLiteral("select codigo, nome from cliente order by codigo"));
        QTableView view;
        // Declared after the query and the view, the model is destroyed before both.
        DatasetModel m(&q);
        view.setModel(&m);
        grid::bindCursor(&view, &m);
        q.open();
        QCOMPARE(view.currentIndex().row(), 0);
        view.setCurrentIndex(m.index(4, 1));
        QCOMPARE(q.recNo(), 5);
        q.setRecNo(2);
        QCOMPARE(view.currentIndex().row(), 1);
        q.close();
        q.setSql(QStringLiteral("select codigo from cliente where codigo > 5"));
        q.open();
        QCOMPARE(view.currentIndex().row(), 0);
        QCOMPARE(q.field(0).asInteger(), 6);
    }
};

QTEST_MAIN(tst_DatasetModel)
#include "tst_DatasetModel.moc"
