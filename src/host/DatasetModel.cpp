/*
 * Shows a dataset's rows as text under a fixed list of columns. Column names are resolved to field
 * indexes once per dataset reset, and data() reads through that list for each cell. The dataset's
 * signals drive the views: a reset rebuilds everything, a changed row repaints only that row.
 */
#include "DatasetModel.h"

#include "core/Format.h"
#include "db/Dataset.h"

namespace host {

DatasetModel::DatasetModel(db::Dataset *dataset, QVector<Column> columns, QObject *parent)
    : QAbstractTableModel(parent), dataset_(dataset), columns_(std::move(columns))
{
    refreshColumns();
    connect(dataset, &db::Dataset::reset, this, [this] {
        // The indexes are replaced between begin and end, so views do not read cells through a
        // half-built list.
        beginResetModel();
        refreshColumns();
        endResetModel();
    });
    connect(dataset, &db::Dataset::rowChanged, this, [this](int row) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

void DatasetModel::refreshColumns()
{
    fieldIndex_.clear();
    // A closed dataset still adds one -1 per column, keeping this list parallel to columns_; the
    // headers stay and the cells are empty.
    for (const Column &c : columns_)
        fieldIndex_.append(dataset_ && dataset_->active() ? dataset_->fieldIndex(c.field) : -1);
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !dataset_ || !dataset_->active())
        return 0;
    return dataset_->recordCount();
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QString DatasetModel::displayText(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        // Midnight counts as no time: a value at 00:00 shows the date alone, one at 00:01 shows
        // both.
        return dt.time() == QTime(0, 0) ? core::formatDate(dt.date()) : core::formatDateTime(dt);
    }
    return core::variantToText(v);
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || !dataset_)
        return {};
    const int field = fieldIndex_.value(index.column(), -1);
    if (field < 0)
        return {};
    return displayText(dataset_->valueAt(index.row(), field));
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return columns_[section].caption;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

} // namespace host
