#pragma once

#include "grid/DatasetModel.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QTableView;

namespace weighing {

// Display formats belong to a dataset's fields (by name) and outlive reopening, the way the
// station's after-open handlers set them once per open.
void setDisplayFormat(db::Dataset &ds, const QStringList &fields, const QString &format);
QString displayFormat(const db::Dataset &ds, const QString &field);
// The current row's value as shown: numbers through the field's display format, when it has one.
QString displayText(db::Dataset &ds, const QString &field);
QString displayText(const db::Dataset &ds, int row, int field);

struct GridColumn {
    QString caption;
    QString field;
    int width = 0; // nominal width; the columns share the view's width in these proportions
    bool hidden = false;
};

// A read-only grid model over a dataset, its columns following fields by name and its numbers
// shown in the fields' display formats (set by the after-open handlers).
class StationModel : public grid::DatasetModel {
    Q_OBJECT
public:
    StationModel(db::Dataset *dataset, QVector<GridColumn> columns, QObject *parent = nullptr);

    const QVector<GridColumn> &gridColumns() const { return gridColumns_; }
    // The value of a named field at a row (null when the field or the row is missing).
    QVariant valueAt(int row, const QString &field) const;

    QVariant data(const QModelIndex &index, int role) const override;

private:
    QVector<GridColumn> gridColumns_;
};

// Sets a view up as the station's grids are: read-only, no row header, whole-row selection,
// centred headers, hidden columns, and columns fitted to the width.
void setupGrid(QTableView *view, StationModel *model);

} // namespace weighing
