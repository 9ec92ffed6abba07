/*
 * Presents a dataset as a Qt table model and keeps a table view's current row in step with the
 * dataset's cursor. Columns either mirror the dataset's fields or come from setColumns(), and
 * fieldAt() turns a column into a field index for reading, ticking and headers. Ticks are written
 * through the dataset's cursor, which is moved to the row and then put back while its signals are
 * blocked. Model rows count from 0 and dataset records from 1, so the code converts between them
 * wherever it moves the cursor.
 */
#include "DatasetModel.h"

#include "core/Format.h"
#include "core/Guard.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

namespace grid {

DatasetModel::DatasetModel(db::Dataset *dataset, QObject *parent) : QAbstractTableModel(parent), ds_(dataset)
{
    connect(ds_, &db::Dataset::reset, this, core::guarded([this] { datasetReset(); }));
    connect(ds_, &db::Dataset::rowChanged, this, core::guarded([this](int row) {
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
            }));
    datasetReset();
}

void DatasetModel::datasetReset()
{
    // A reset raised while a tick is being written would make the view drop its current row.
    if (writing_)
        return;
    beginResetModel();
    if (automatic_) {
        columns_.clear();
        if (ds_)
            for (int f = 0; f < ds_->fieldCount(); ++f)
                columns_.push_back(Column{f, {}, false, Qt::AlignLeft | Qt::AlignVCenter});
    } else if (ds_) {
        // Field positions can differ after a reset, so named columns are looked up again. Columns
        // without a name keep the index they were given.
        for (auto &c : columns_)
            if (!c.fieldName.isEmpty())
                c.field = ds_->fieldIndex(c.fieldName);
    }
    endResetModel();
}

void DatasetModel::setColumns(const QVector<Column> &columns)
{
    beginResetModel();
    // An empty list switches back to one column per field. datasetReset() then builds those
    // columns, after endResetModel() so that the two resets do not nest.
    automatic_ = columns.isEmpty();
    columns_ = columns;
    if (ds_)
        for (auto &c : columns_)
            if (!c.fieldName.isEmpty())
                c.field = ds_->fieldIndex(c.fieldName);
    endResetModel();
    if (automatic_)
        datasetReset();
}

void DatasetModel::bindColumn(int column, int field)
{
    // Automatic columns are refused because the next reset rebuilds them and would lose the
    // binding.
    if (automatic_ || column < 0 || column >= columns_.size())
        throw Erro(QStringLiteral("A coluna %1 da grade não existe.").arg(column));
    columns_[column].field = field;
    emit headerDataChanged(Qt::Horizontal, column, column);
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

void DatasetModel::setColumnCaption(int column, const QString &caption)
{
    if (column < 0 || column >= columns_.size())
        return;
    columns_[column].caption = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int DatasetModel::fieldAt(int column) const
{
    if (column < 0 || column >= columns_.size())
        return -1;
    const int f = columns_[column].field;
    // Checked against the current field count, since a column may hold an index from an earlier,
    // wider field list. Callers take -1 as "no field".
    return (ds_ && f >= 0 && f < ds_->fieldCount()) ? f : -1;
}

QString DatasetModel::displayText(const QVariant &v, const QString &format)
{
    // The format applies to int, long long and double values; text, nulls and other types fall
    // through to the plain conversion.
    if (!format.isEmpty() && !v.isNull() && v.isValid()
        && (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int))
        return core::formatFloat(format, v.toDouble());
    return core::variantToText(v);
}

bool DatasetModel::isTicked(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return false;
    // Text must equal "1" after trimming, so the text "1.0" is not ticked while the number 1.0 is.
    // A number such as 2 counts as unticked.
    if (v.typeId() == QMetaType::QString)
        return core::trim(v.toString()) == QLatin1String("1");
    return v.toDouble() == 1.0;
}

bool DatasetModel::ticked(int row, int column) const
{
    const int f = fieldAt(column);
    return f >= 0 && isTicked(ds_->valueAt(row, f));
}

void DatasetModel::writeTick(int row, int field, bool on)
{
    // Row 4 is record 5. This moves the dataset's cursor, and callers put it back themselves.
    ds_->setRecNo(row + 1);
    ds_->edit();
    ds_->field(field).setValue(on ? 1 : 0);
    ds_->post();
}

void DatasetModel::setTicked(int row, int column, bool on)
{
    const int f = fieldAt(column);
    if (f < 0 || row < 0 || row >= rowCount())
        return;
    // Zero or less means there was no current record, and then nothing is restored.
    const int keep = ds_->recNo();
    writing_ = true;
    {
        // Blocking currentChanged stops showRow() from following the cursor to the written row and
        // back.
        const QSignalBlocker quiet(ds_); // the view keeps its current row
        try {
            writeTick(row, f, on);
            if (keep > 0)
                ds_->setRecNo(keep);
        } catch (...) {
            // Drops the unfinished edit before the error goes on to the caller.
            ds_->cancel();
            writing_ = false;
            throw;
        }
    }
    writing_ = false;
    // The whole row is refreshed, not just the tick, because the style callback may colour other
    // cells by it.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DatasetModel::setAllTicks(int column, const std::function<bool(bool)> &fn)
{
    // fn gets each row's present state and returns the new one: a negating fn turns ticks 1, 0, 1
    // into 0, 1, 0.
    const int f = fieldAt(column);
    const int rows = rowCount();
    if (f < 0 || rows == 0)
        return;
    const int keep = ds_->recNo();
    writing_ = true;
    {
        const QSignalBlocker quiet(ds_); // one repaint at the end, not one per row
        try {
            for (int r = 0; r < rows; ++r)
                writeTick(r, f, fn(isTicked(ds_->valueAt(r, f))));
            if (keep > 0)
                ds_->setRecNo(keep);
        } catch (...) {
            ds_->cancel();
            writing_ = false;
            // Each row is posted on its own, so rows before the failing one are already changed
            // and must be redrawn.
            emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
            throw;
        }
    }
    writing_ = false;
    emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, hence 0 for a valid parent. A closed dataset also shows as empty.
    if (parent.isValid() || !ds_ || !ds_->active())
        return 0;
    return ds_->recordCount();
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !ds_ || !ds_->active())
        return {};
    const int f = fieldAt(index.column());
    const Column &col = columns_[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Tick columns return no text; their state goes out through CheckStateRole.
        if (f < 0 || col.tickBox)
            return {};
        // A format set on the column wins. Without one, the format stored on the dataset for that
        // field is used, if there is one.
        if (col.displayFormat.isEmpty())
            return grid::displayText(*ds_, index.row(), f);
        return displayText(ds_->valueAt(index.row(), f), col.displayFormat);
    case Qt::CheckStateRole:
        if (!col.tickBox || f < 0)
            return {};
        return ticked(index.row(), index.column()) ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        if (col.tickBox)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        if (f >= 0 && db::isNumeric(ds_->fieldDefs()[f].kind))
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
        if (!style_)
            return {};
        CellStyle s;
        style_(index.row(), index.column(), s);
        const QColor &c = role == Qt::BackgroundRole ? s.background : s.foreground;
        // A colour the callback leaves unset is invalid, and the empty QVariant lets the view use
        // its default.
        return c.isValid() ? QVariant(c) : QVariant();
    }
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const Column &col = columns_[section];
    if (role == Qt::DisplayRole) {
        // A null caption falls back to the field name, whereas an empty but non-null one gives a
        // blank heading. Tick columns do not fall back.
        if (!col.caption.isNull() || col.tickBox)
            return col.caption;
        const int f = fieldAt(section);
        return f >= 0 ? ds_->fieldDefs()[f].name : QString();
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(col.headerAlignment);
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A tick column with no field behind it stays uncheckable, as there is nowhere to store the
    // tick.
    if (columns_[index.column()].tickBox && fieldAt(index.column()) >= 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || !columns_[index.column()].tickBox)
        return false;
    bool ok = false;
    // ok is set after setTicked() returns, so a write that throws leaves it false. A partially
    // checked value counts as off.
    core::guard([&] {
        setTicked(index.row(), index.column(), value.toInt() == Qt::Checked);
        ok = true;
    });
    return ok;
}

namespace {
// Names the dynamic property that holds a field's format. Upper-casing makes lookups ignore case:
// "peso" and "Peso" both give "korvoDisplayFormat:PESO".
QByteArray formatKey(const QString &field)
{
    return "korvoDisplayFormat:" + field.toUpper().toUtf8();
}

QString shown(const db::Dataset &ds, int field, const QVariant &v)
{
    const db::FieldDef &def = ds.fieldDefs()[field];
    // Fields that are not numeric get an empty format, even if one was stored for them.
    return DatasetModel::displayText(v, db::isNumeric(def.kind) ? displayFormat(ds, def.name) : QString());
}
} // namespace

void setDisplayFormat(db::Dataset &ds, const QStringList &fields, const QString &format)
{
    // Stored on the dataset itself, so every model or caller reading that dataset shares the
    // format.
    for (const QString &f : fields)
        ds.setProperty(formatKey(f).constData(), format);
}

QString displayFormat(const db::Dataset &ds, const QString &field)
{
    return ds.property(formatKey(field).constData()).toString();
}

QString displayText(const db::Dataset &ds, int row, int field)
{
    if (field < 0 || field >= ds.fieldCount() || row < 0 || row >= ds.recordCount())
        return {};
    return shown(ds, field, ds.valueAt(row, field));
}

QString displayText(db::Dataset &ds, const QString &field)
{
    if (!ds.active())
        return {};
    const int f = ds.fieldIndex(field);
    if (f < 0)
        return {};
    // Takes the value from the field object, so it follows the dataset's current record and needs
    // no row.
    return shown(ds, f, ds.field(f).value());
}

// ---- view helpers -------------------------------------------------------------------

namespace {
int firstVisibleColumn(QTableView *view)
{
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (!view->isColumnHidden(c))
            return c;
    return 0;
}

void showRow(QTableView *view, int row)
{
    // With no current record, recNo() - 1 is -1, which lands here and clears the view's current
    // cell.
    if (row < 0 || row >= view->model()->rowCount()) {
        view->selectionModel()->clearCurrentIndex();
        return;
    }
    const QModelIndex cur = view->currentIndex();
    // Ends the round trip between view and dataset: a row already current is not set again.
    if (cur.isValid() && cur.row() == row)
        return;
    // Stays in the user's column when it is visible, so moving through records does not jump
    // sideways.
    const int col = cur.isValid() && !view->isColumnHidden(cur.column()) ? cur.column() : firstVisibleColumn(view);
    view->setCurrentIndex(view->model()->index(row, col));
}
} // namespace

void bindCursor(QTableView *view, DatasetModel *model)
{
    QPointer<db::Dataset> ds = model->dataset();
    // The view must already have its model, because setModel() installs a new selection model and
    // this connection would stay on the old one.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                     core::guarded([ds](const QModelIndex &current, const QModelIndex &) {
                         // The cursor follows the view in Browse state alone, so selecting another
                         // row does not move it during an edit. Row 4 with recNo 5 already agrees
                         // and is skipped.
                         if (ds && ds->active() && ds->state() == db::Dataset::State::Browse && current.isValid()
                             && current.row() != ds->recNo() - 1)
                             ds->setRecNo(current.row() + 1);
                     }));
    QObject::connect(ds, &db::Dataset::currentChanged, view,
                     core::guarded([view](int row) { showRow(view, row); }));
    // A model reset clears the view's current cell, so it is set again from the dataset's cursor.
    QObject::connect(model, &QAbstractItemModel::modelReset, view, [view, ds] {
        core::guard([&] {
            if (ds && ds->active())
                showRow(view, ds->recNo() - 1);
        });
    });
}

void fitColumns(QTableView *view, int maxWidth)
{
    // Sizes to the contents first, then caps: with maxWidth 300, a 900-pixel column becomes 300
    // and a 120-pixel one stays.
    view->resizeColumnsToContents();
    QHeaderView *h = view->horizontalHeader();
    for (int c = 0; c < h->count(); ++c)
        if (!view->isColumnHidden(c) && h->sectionSize(c) > maxWidth)
            h->resizeSection(c, maxWidth);
}

} // namespace grid
