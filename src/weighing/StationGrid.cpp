/*
 * Shows a dataset in a read-only table whose visible columns fill the view. setupGrid gives the
 * view a StationModel and a helper object, which reads the nominal widths from the model and works
 * out the column sizes again when the viewport is resized or the model is reset. Columns are
 * hidden and sized by index, so the model's column list and the view's sections have to keep the
 * same order.
 */
#include "weighing/StationGrid.h"

#include "core/Guard.h"
#include "host/C_Form5.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

namespace weighing {
namespace {

// Shares the viewport's width among the visible columns in proportion to their nominal widths.
class FitColumns : public QObject {
public:
    FitColumns(QTableView *view, StationModel *model) : QObject(view), view_(view), model_(model)
    {
        view->viewport()->installEventFilter(this);
        connect(model, &QAbstractItemModel::modelReset, this, [this] { fit(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == view_->viewport())
            fit();
        // Passing the event on lets the viewport still handle its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        const auto &cols = model_->gridColumns();
        int total = 0;
        for (int c = 0; c < cols.size(); ++c)
            if (!view_->isColumnHidden(c))
                total += cols[c].width;
        const int available = view_->viewport()->width();
        // With no column visible the total is 0 and the division below would fail; a viewport
        // without width has nothing to share out.
        if (total <= 0 || available <= 0)
            return;
        int used = 0;
        int last = -1;
        for (int c = 0; c < cols.size(); ++c) {
            if (view_->isColumnHidden(c))
                continue;
            // The division rounds down: nominal widths 50, 60 and 90 in 333 pixels give 83, 99 and
            // 149, and the 2 pixels left make the last one 151.
            const int w = cols[c].width * available / total;
            view_->horizontalHeader()->resizeSection(c, w);
            used += w;
            last = c;
        }
        if (last >= 0) // rounding leftovers go to the last column
            view_->horizontalHeader()->resizeSection(last, view_->horizontalHeader()->sectionSize(last) + available - used);
    }

    QTableView *view_;
    StationModel *model_;
};

} // namespace

StationModel::StationModel(db::Dataset *dataset, QVector<GridColumn> columns, QObject *parent)
    : grid::DatasetModel(dataset, parent), gridColumns_(std::move(columns))
{
    QVector<Column> cols;
    for (const GridColumn &c : gridColumns_)
        cols.push_back(Column{-1, c.caption, false, Qt::AlignCenter, c.field});
    setColumns(cols);
}

QVariant StationModel::valueAt(int row, const QString &field) const
{
    const db::Dataset *ds = dataset();
    if (!ds || !ds->active() || row < 0 || row >= ds->recordCount())
        return {};
    const int f = ds->fieldIndex(field);
    return f < 0 ? QVariant() : ds->valueAt(row, f);
}

void setupGrid(QTableView *view, StationModel *model)
{
    view->setModel(model);
    host::markGridView(view);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(18);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->horizontalHeader()->setHighlightSections(false);
    view->setWordWrap(false);
    for (int c = 0; c < model->gridColumns().size(); ++c) {
        view->setColumnHidden(c, model->gridColumns()[c].hidden);
        view->setColumnWidth(c, model->gridColumns()[c].width);
    }
    // The view owns the helper and deletes it with itself.
    new FitColumns(view, model);
}

} // namespace weighing
