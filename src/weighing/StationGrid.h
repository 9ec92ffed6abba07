#pragma once

#include "grid/DatasetModel.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QTableView;

namespace weighing {

// The station's datasets carry their number formats (see grid::setDisplayFormat).
using grid::displayFormat;
using grid::displayText;
using grid::setDisplayFormat;

struct GridColumn {
    QString caption;
    QString field;
    int width = 0; // nominal width; the columns share the view's width in these proportions
    bool hidden = false;
};

// A read-only grid model over a dataset, its columns following fields by name and its numbers
// shown in the fields' display formats (set by the after-open handlers), with the station's
// column widths.
class StationModel : public grid::DatasetModel {
    Q_OBJECT
public:
    StationModel(db::Dataset *dataset, QVector<GridColumn> columns, QObject *parent = nullptr);

    const QVector<GridColumn> &gridColumns() const { return gridColumns_; }
    // The value of a named field at a row (null when the field or the row is missing).
    QVariant valueAt(int row, const QString &field) const;

private:
    QVector<GridColumn> gridColumns_;
};

// Sets a view up as the station's grids are: read-only, no row header, whole-row selection,
// centred headers, hidden columns, and columns fitted to the width.
void setupGrid(QTableView *view, StationModel *model);

} // namespace weighing
