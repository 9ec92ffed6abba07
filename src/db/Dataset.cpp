/*
 * Keeps a table in memory with a cursor, an edit buffer and a record of unsaved changes. load()
 * fills the rows and enters Browse; edit() or append() then opens the buffer, Field writes into
 * it, and post() moves it into the rows while cancel() drops it. Reads go through current(), which
 * prefers the buffer while one is open. Posted rows keep their old values and a status until
 * commitUpdates() accepts them or cancelUpdates() restores them. MemDataset feeds the same load()
 * with fields declared by hand and no rows.
 */
#include "Dataset.h"

#include "core/Format.h"

#include <cmath>

namespace db {

namespace {
// current() returns a reference, so the "no row" answer needs an object that outlives the call.
const QVariant kNull;

// The stored form is tried first, then the day-first forms, with and without a time. An invalid
// result means none fitted; callers turn that into an error.
QDateTime parseDateTime(const QString &s)
{
    const QString text = s.trimmed();
    if (QDateTime dt = parseStoredDateTime(text); dt.isValid())
        return dt;
    for (const char *fmt : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy"}) {
        QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(fmt));
        if (dt.isValid())
            return dt;
    }
    return {};
}
} // namespace

// ---- Field -------------------------------------------------------------------------

QString Field::name() const
{
    return ds_->defs_[index_].name;
}

FieldKind Field::kind() const
{
    return ds_->defs_[index_].kind;
}

QVariant Field::value() const
{
    return ds_->current(index_);
}

// A row has no separate old copy until an edit of it is posted; before that its stored values are
// the old ones. The row number is computed, so it has no old version.
QVariant Field::oldValue() const
{
    if (ds_->cur_ < 0)
        return {};
    const auto &row = ds_->rows_[ds_->cur_];
    if (index_ == ds_->rowNumberField_)
        return ds_->rowNumber(ds_->cur_);
    return row.old.isEmpty() ? row.values[index_] : row.old[index_];
}

bool Field::isNull() const
{
    const QVariant &v = ds_->current(index_);
    return v.isNull() || !v.isValid();
}

QString Field::asString() const
{
    return core::variantToText(value());
}

// Null and blank text count as 0, but text that is not a number throws, as does a date.
double Field::asFloat() const
{
    const QVariant v = value();
    if (v.isNull() || !v.isValid())
        return 0.0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (core::trim(s).isEmpty())
            return 0.0;
        bool ok = false;
        const double d = core::strToFloat(s, &ok);
        if (!ok)
            throw Erro(QStringLiteral("'%1' não é um valor numérico válido (campo %2).").arg(s, name()));
        return d;
    }
    if (v.typeId() == QMetaType::QDateTime)
        throw Erro(QStringLiteral("O campo %1 não é numérico.").arg(name()));
    return v.toDouble();
}

qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    // Integers bypass asFloat() because a double cannot hold every whole number above 2^53
    // exactly.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    return static_cast<qint64>(std::llround(asFloat()));
}

int Field::asInteger() const
{
    return static_cast<int>(asLargeInt());
}

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    const QDateTime dt = parseDateTime(v.toString());
    if (!dt.isValid())
        throw Erro(QStringLiteral("'%1' não é uma data válida (campo %2).").arg(v.toString(), name()));
    return dt;
}

// Writes reach only the buffer, converted to the field's kind first. If the conversion throws, the
// buffer keeps its previous value.
void Field::setValue(const QVariant &v) const
{
    if (ds_->state_ != Dataset::State::Edit && ds_->state_ != Dataset::State::Insert)
        throw Erro(QStringLiteral("O registro não está em edição (campo %1).").arg(name()));
    ds_->buffer_[index_] = ds_->coerce(index_, v);
}

// ---- Dataset -----------------------------------------------------------------------

Dataset::Dataset(QObject *parent) : QObject(parent) {}

Dataset::~Dataset() = default;

void Dataset::close()
{
    if (state_ == State::Inactive)
        return;
    // Runs while the rows and cursor are still there, so the hook can read them. The field
    // definitions remain after closing.
    if (beforeClose)
        beforeClose(*this);
    state_ = State::Inactive;
    rows_.clear();
    deletedRows_.clear();
    buffer_.clear();
    cur_ = -1;
    eof_ = bof_ = true;
    emit reset();
}

void Dataset::load(QVector<FieldDef> defs, QVector<QVector<QVariant>> rows)
{
    defs_ = std::move(defs);
    // Looked up again on each load because the new definitions may put the column elsewhere; defs_
    // must already be replaced at this point.
    rowNumberField_ = rowNumberName_.isEmpty() ? -1 : fieldIndex(rowNumberName_);
    rows_.clear();
    rows_.reserve(rows.size());
    for (auto &r : rows)
        rows_.push_back(Row{std::move(r), {}, RowStatus::Unmodified});
    deletedRows_.clear();
    buffer_.clear();
    state_ = State::Browse;
    cur_ = rows_.isEmpty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.isEmpty();
    emit reset();
    // Comes last, so the hook finds the dataset in Browse on its first row and may navigate or
    // edit.
    if (afterOpen)
        afterOpen(*this);
}

void Dataset::checkActive() const
{
    if (state_ == State::Inactive)
        throw Erro(QStringLiteral("Operação não permitida em um conjunto de dados fechado."));
}

void Dataset::checkBrowse() const
{
    checkActive();
    if (state_ != State::Browse)
        throw Erro(QStringLiteral("Operação não permitida durante a edição de um registro."));
}

QStringList Dataset::fieldNames() const
{
    QStringList out;
    for (const auto &d : defs_)
        out << d.name;
    return out;
}

// Returns the first match, or -1. The folded pass runs only when no column matched directly, so a
// direct match wins even over an earlier column that matches only when folded.
int Dataset::fieldIndex(const QString &name) const
{
    for (int i = 0; i < defs_.size(); ++i)
        if (defs_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    // Case-insensitive beyond ASCII ("Espécie" = "ESPÉCIE").
    const QString folded = foldName(name);
    for (int i = 0; i < defs_.size(); ++i)
        if (foldName(defs_[i].name) == folded)
            return i;
    return -1;
}

Field Dataset::field(int index)
{
    if (index < 0 || index >= defs_.size())
        throw Erro(QStringLiteral("Campo de índice %1 não existe.").arg(index));
    return Field(this, index);
}

Field Dataset::fieldByName(const QString &name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw Erro(QStringLiteral("Campo '%1' não encontrado.").arg(name));
    return Field(this, i);
}

std::optional<Field> Dataset::findField(const QString &name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        return std::nullopt;
    return Field(this, i);
}

// The order of the tests matters: during an insert the buffer must answer even when there are no
// rows at all.
const QVariant &Dataset::current(int index) const
{
    if (state_ == State::Edit || state_ == State::Insert)
        return buffer_[index];
    if (cur_ < 0 || cur_ >= rows_.size())
        return kNull;
    if (index == rowNumberField_) {
        // Held in a member so that a reference can be returned; the next read of a row number
        // overwrites it.
        rowNumberValue_ = rowNumber(cur_);
        return rowNumberValue_;
    }
    return rows_[cur_].values[index];
}

// Counts from 1 in cache order, typed like the column: row 0 gives 1 or 1.0. Deleting a row
// therefore renumbers those after it.
QVariant Dataset::rowNumber(int row) const
{
    const qlonglong n = row + 1;
    return defs_[rowNumberField_].kind == FieldKind::Float ? QVariant(static_cast<double>(n)) : QVariant(n);
}

void Dataset::setRowNumberField(const QString &name)
{
    rowNumberName_ = name;
    rowNumberField_ = name.isEmpty() ? -1 : fieldIndex(name);
}

// Converts a value to what the field's kind stores. Null stays null for every kind, and unreadable
// text throws an error naming the field.
QVariant Dataset::coerce(int index, const QVariant &v) const
{
    if (v.isNull() || !v.isValid())
        return {};
    const FieldDef &d = defs_[index];
    switch (d.kind) {
    case FieldKind::Text: {
        QString s = v.typeId() == QMetaType::Double ? core::floatToStr(v.toDouble()) : v.toString();
        // Longer text is cut without an error: with size 5, "ABCDEFG" becomes "ABCDE". Size 0
        // means no limit.
        if (d.size > 0 && s.size() > d.size)
            s.truncate(d.size);
        return s;
    }
    case FieldKind::Integer:
        if (v.typeId() == QMetaType::QString) {
            bool ok = false;
            const double x = core::strToFloat(v.toString(), &ok);
            if (!ok)
                throw Erro(QStringLiteral("'%1' não é um valor inteiro válido (campo %2).").arg(v.toString(), d.name));
            // Rounds half away from zero: "2.5" gives 3 and "-2.5" gives -3.
            return QVariant(static_cast<qlonglong>(std::llround(x)));
        }
        if (v.typeId() == QMetaType::Double)
            return QVariant(static_cast<qlonglong>(std::llround(v.toDouble())));
        return QVariant(v.toLongLong());
    case FieldKind::Float:
        if (v.typeId() == QMetaType::QString) {
            bool ok = false;
            const double x = core::strToFloat(v.toString(), &ok);
            if (!ok)
                throw Erro(QStringLiteral("'%1' não é um valor numérico válido (campo %2).").arg(v.toString(), d.name));
            return x;
        }
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return v; // whole numbers keep their exact integer form
        return v.toDouble();
    case FieldKind::DateTime:
        if (v.typeId() == QMetaType::QDate)
            return QDateTime(v.toDate(), QTime(0, 0));
        if (v.typeId() == QMetaType::QString) {
            const QDateTime dt = parseDateTime(v.toString());
            if (!dt.isValid())
                throw Erro(QStringLiteral("'%1' não é uma data válida (campo %2).").arg(v.toString(), d.name));
            return dt;
        }
        return v;
    }
    return v;
}

// Listeners hear only of a real change of row. Callers set bof_ and eof_ beforehand, so the signal
// and the hook see the new flags.
void Dataset::moveTo(int row)
{
    checkBrowse();
    const int before = cur_;
    cur_ = row;
    if (cur_ != before) {
        emit currentChanged(cur_);
        if (afterScroll)
            afterScroll(*this);
    }
}

void Dataset::first()
{
    checkBrowse();
    bof_ = true;
    eof_ = rows_.isEmpty();
    moveTo(rows_.isEmpty() ? -1 : 0);
}

void Dataset::last()
{
    checkBrowse();
    eof_ = true;
    bof_ = rows_.isEmpty();
    moveTo(static_cast<int>(rows_.size()) - 1);
}

void Dataset::next()
{
    checkBrowse();
    bof_ = false;
    // The cursor stays on the last row and only eof_ changes. With three rows, the third next()
    // leaves cur_ at 2 and sets eof_, so a loop until eof_ visits each row once.
    if (cur_ + 1 >= rows_.size()) {
        eof_ = true;
        return;
    }
    moveTo(cur_ + 1);
}

void Dataset::prior()
{
    checkBrowse();
    eof_ = false;
    if (cur_ <= 0) {
        bof_ = true;
        return;
    }
    moveTo(cur_ - 1);
}

void Dataset::setRecNo(int recNo)
{
    checkBrowse();
    // Record numbers start at 1, one above the row index.
    if (recNo < 1 || recNo > rows_.size())
        throw Erro(QStringLiteral("Registro %1 não existe.").arg(recNo));
    bof_ = eof_ = false;
    moveTo(recNo - 1);
}

// Moves to the first matching row; without a match the cursor and flags stay as they were. Null
// matches only null, numeric fields compare as doubles, and the rest compare as case-sensitive
// text.
bool Dataset::locate(const QString &fieldName, const QVariant &value)
{
    checkBrowse();
    const int idx = fieldByName(fieldName).index();
    for (int r = 0; r < rows_.size(); ++r) {
        const QVariant &v = idx == rowNumberField_ ? rowNumber(r) : rows_[r].values[idx];
        const bool match = (v.isNull() && value.isNull())
                           || (!v.isNull() && !value.isNull()
                               && (isNumeric(defs_[idx].kind) ? v.toDouble() == value.toDouble()
                                                              : v.toString() == value.toString()));
        if (match) {
            bof_ = eof_ = false;
            moveTo(r);
            return true;
        }
    }
    return false;
}

void Dataset::edit()
{
    checkActive();
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    // With no row to edit, this starts a new one instead.
    if (rows_.isEmpty()) {
        append();
        return;
    }
    buffer_ = rows_[cur_].values;
    // The stored cell does not carry the computed number, so it is copied into the buffer for
    // reads during the edit.
    if (rowNumberField_ >= 0)
        buffer_[rowNumberField_] = rowNumber(cur_);
    // post() and valueAt() use this index to find the row the buffer belongs to.
    editRow_ = cur_;
    state_ = State::Edit;
}

void Dataset::append()
{
    checkActive();
    // A pending edit is saved first; if that throws, no new row is started.
    if (state_ == State::Edit || state_ == State::Insert)
        post();
    buffer_ = QVector<QVariant>(defs_.size());
    state_ = State::Insert;
    // The state is already Insert, so the hook can fill in default values. The new row joins rows_
    // only at post().
    if (afterInsert)
        afterInsert(*this);
}

void Dataset::insert()
{
    append();
}

void Dataset::post()
{
    checkActive();
    if (state_ == State::Browse)
        return;
    // Still in the editing state, so the hook can adjust fields. An exception here leaves the
    // buffer open and the rows untouched.
    if (beforePost)
        beforePost(*this);
    int row;
    if (state_ == State::Insert) {
        rows_.push_back(Row{buffer_, {}, RowStatus::Inserted});
        row = static_cast<int>(rows_.size()) - 1;
    } else {
        row = editRow_;
        Row &r = rows_[row];
        // Only the first post saves the old values: editing 10 to 12 and then to 15 still keeps
        // 10. An inserted row stays Inserted, having no earlier version.
        if (r.status == RowStatus::Unmodified) {
            r.old = r.values;
            r.status = RowStatus::Modified;
        }
        r.values = buffer_;
    }
    state_ = State::Browse;
    buffer_.clear();
    cur_ = row;
    eof_ = bof_ = false;
    emit reset();
    try {
        // The cache is already updated and back in Browse here. If this throws, afterPost does not
        // run.
        rowPosted(row);
    } catch (...) {
        // The row stays in the cache with its change mark; the caller decides.
        throw;
    }
    if (afterPost)
        afterPost(*this);
}

// The cursor did not move when the edit or insert began, so the previous row is current again.
void Dataset::cancel()
{
    if (state_ == State::Edit || state_ == State::Insert) {
        state_ = State::Browse;
        buffer_.clear();
    }
}

void Dataset::deleteRecord()
{
    checkBrowse();
    if (cur_ < 0)
        throw Erro(QStringLiteral("Não há registro para excluir."));
    Row r = rows_.takeAt(cur_);
    // A row that was inserted and never committed just disappears. Others are kept with their
    // values from before any edit, so the deletion can be undone.
    if (r.status != RowStatus::Inserted) {
        if (r.old.isEmpty())
            r.old = r.values;
        deletedRows_.push_back(r);
    }
    // The next row slides into the cursor's place. Deleting the last of three moves cur_ from 2 to
    // 1, and deleting the only row gives -1.
    if (cur_ >= rows_.size())
        cur_ = static_cast<int>(rows_.size()) - 1;
    eof_ = rows_.isEmpty();
    emit reset();
}

bool Dataset::updatesPending() const
{
    if (!deletedRows_.isEmpty())
        return true;
    for (const auto &r : rows_)
        if (r.status != RowStatus::Unmodified)
            return true;
    return false;
}

// Makes the present values the new baseline, after which cancelUpdates() can no longer undo them.
// It changes only the cache's marks.
void Dataset::commitUpdates()
{
    for (auto &r : rows_) {
        r.status = RowStatus::Unmodified;
        r.old.clear();
    }
    deletedRows_.clear();
}

// Drops any open edit and inserted rows, and puts old values back in the others. Deleted rows
// return after the surviving ones, not at their former positions, and the cursor goes to the first
// row.
void Dataset::cancelUpdates()
{
    cancel();
    QVector<Row> kept;
    for (auto &r : rows_) {
        if (r.status == RowStatus::Inserted)
            continue;
        if (r.status == RowStatus::Modified)
            r.values = r.old;
        r.old.clear();
        r.status = RowStatus::Unmodified;
        kept.push_back(r);
    }
    for (auto &r : deletedRows_) {
        r.values = r.old;
        r.old.clear();
        r.status = RowStatus::Unmodified;
        kept.push_back(r);
    }
    deletedRows_.clear();
    rows_ = kept;
    cur_ = rows_.isEmpty() ? -1 : 0;
    eof_ = rows_.isEmpty();
    emit reset();
}

QVariant Dataset::valueAt(int row, int column) const
{
    if (row < 0 || row >= rows_.size() || column < 0 || column >= defs_.size())
        return {};
    // The row being edited shows its unsaved values. A row being inserted has no index yet, so it
    // cannot be read here.
    if ((state_ == State::Edit && row == editRow_))
        return buffer_[column];
    if (column == rowNumberField_)
        return rowNumber(row);
    return rows_[row].values[column];
}

// ---- MemDataset --------------------------------------------------------------------

void MemDataset::addField(const QString &name, FieldKind kind, int size)
{
    // Takes effect at the next open(); a dataset already open keeps its current fields.
    pending_.push_back(FieldDef{name, kind, size});
}

void MemDataset::open()
{
    if (active())
        return;
    // A copy is passed, so the declared fields remain for reopening after close().
    load(pending_, {});
}

void MemDataset::emptyDataSet()
{
    checkActive();
    cancel();
    // Keeps the fields but forgets rows and pending changes alike. Going through load() also emits
    // reset and runs afterOpen again.
    load(fieldDefs(), {});
}

} // namespace db
