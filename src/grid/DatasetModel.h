#pragma once

#include "db/Dataset.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QVector>

#include <functional>

class QTableView;

namespace grid {

// Colours one cell; an invalid colour keeps the view's default.
struct CellStyle {
    QColor background;
    QColor foreground;
};

// A read-only table over a dataset's rows. Columns are either one per field (automatic,
// following the dataset as it reopens) or a fixed list of slots bound to fields by index.
// A tick-box slot shows a 1/0 field as a check box; ticking writes into the fetched row
// only (the dataset's own copy), never to the database.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        int field = -1; // -1: unbound slot (empty cells)
        QString caption; // empty: the field's name
        bool tickBox = false;
        Qt::Alignment headerAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        // When set, the slot follows the field of that name each time the dataset reopens.
        QString fieldName = {};
        // Number display format (core::formatFloat); empty: the general format.
        QString displayFormat = {};
    };

    explicit DatasetModel(db::Dataset *dataset, QObject *parent = nullptr);

    db::Dataset *dataset() const { return ds_; }

    // Fixed slots; an empty list returns to one column per field.
    void setColumns(const QVector<Column> &columns);
    const QVector<Column> &columns() const { return columns_; }
    void bindColumn(int column, int field);
    void setColumnCaption(int column, const QString &caption);
    int fieldAt(int column) const; // -1 when unbound
    bool automaticColumns() const { return automatic_; }

    // How a grid shows a value: numbers in `format` (general when empty), dates dd/mm/yyyy
    // with the time when it is not midnight, null as nothing.
    static QString displayText(const QVariant &v, const QString &format = {});

    using StyleFn = std::function<void(int row, int column, CellStyle &)>;
    void setCellStyle(StyleFn fn) { style_ = std::move(fn); }

    // The tick box of a row: the field holds 1 (number or text).
    static bool isTicked(const QVariant &v);
    bool ticked(int row, int column) const;
    // Writes 1 or 0 into the fetched row; the cursor stays where it was.
    void setTicked(int row, int column, bool on);
    // Applies fn(previous) to the tick of every row, in order, as one change.
    void setAllTicks(int column, const std::function<bool(bool)> &fn);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    void datasetReset();
    void writeTick(int row, int field, bool on);

    QPointer<db::Dataset> ds_;
    QVector<Column> columns_;
    bool automatic_ = true;
    bool writing_ = false;
    StyleFn style_;
};

// Number display formats that belong to a dataset's fields (by name) and outlive reopening, the
// way after-open handlers set them once per open; a model's column format comes first.
void setDisplayFormat(db::Dataset &ds, const QStringList &fields, const QString &format);
QString displayFormat(const db::Dataset &ds, const QString &field);
// A value as a grid shows it: numbers through the field's display format, when it has one.
QString displayText(const db::Dataset &ds, int row, int field);
// The current row's value of a named field as shown (nothing when closed or missing).
QString displayText(db::Dataset &ds, const QString &field);

// Keeps the dataset's cursor on the view's current row and the view on the dataset's
// cursor (after every reopen as well).
void bindCursor(QTableView *view, DatasetModel *model);

// Visible columns sized to their content, none wider than maxWidth.
void fitColumns(QTableView *view, int maxWidth = 320);

} // namespace grid
