#include "KeyedQuery.h"

#include <algorithm>
#include <optional>

namespace grid {
namespace {

bool isNumber(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::Double || t == QMetaType::LongLong || t == QMetaType::Int;
}

bool isInteger(const QVariant &v)
{
    return !v.isNull() && (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int);
}

// Upper-case letters and digits sort alike under a binary and under a language collation.
bool plainText(const QString &s)
{
    for (const QChar c : s)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

// The order of two sort values; nothing when this side cannot tell it as the engine would
// (a null, whose place differs between engines, or values of different kinds).
std::optional<int> compareValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || !a.isValid() || b.isNull() || !b.isValid())
        return std::nullopt;
    if (isNumber(a) && isNumber(b)) {
        if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double) {
            const qlonglong x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        const QString x = a.toString(), y = b.toString();
        if (!plainText(x) || !plainText(y))
            return std::nullopt;
        const int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return std::nullopt;
}

bool isDateText(const QVariant &v)
{
    return v.typeId() == QMetaType::QDateTime
           || (v.typeId() == QMetaType::QString && db::parseStoredDateTime(v.toString()).isValid());
}

// The kind a column without a declared type takes from its values, as a full read decides it:
// any text makes it text (dates when every text is one), else floats, else integers; no value
// at all leaves it text.
db::FieldKind kindFromValues(const QVector<QVector<QVariant>> &rows, int c)
{
    bool anyText = false, allDates = true, anyFloat = false, anyInt = false;
    for (const auto &r : rows) {
        const QVariant &v = r[c];
        if (v.isNull() || !v.isValid())
            continue;
        if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QDateTime) {
            anyText = true;
            allDates = allDates && isDateText(v);
        } else if (v.typeId() == QMetaType::Double) {
            anyFloat = true;
        } else if (isNumber(v)) {
            anyInt = true;
        }
    }
    if (anyText)
        return allDates ? db::FieldKind::DateTime : db::FieldKind::Text;
    if (anyFloat)
        return db::FieldKind::Float;
    if (anyInt)
        return db::FieldKind::Integer;
    return db::FieldKind::Text;
}

bool allNull(const db::Dataset &ds, int c)
{
    for (int r = 0; r < ds.recordCount(); ++r)
        if (!ds.valueAt(r, c).isNull())
            return false;
    return true;
}

} // namespace

KeyedQuery::KeyedQuery(const QString &databaseName, QObject *parent) : db::Query(databaseName, parent)
{
    auto stale = [this] {
        keysField_ = -1;
        ++contentChanges_;
    };
    connect(this, &db::Dataset::reset, this, stale);
    connect(this, &db::Dataset::rowChanged, this, stale);
}

bool KeyedQuery::rowsOfKey(int keyIdx, const QVariant &key, QVector<int> &removed)
{
    if (key.isNull() || !isNumber(key))
        return false;
    if (keysField_ != keyIdx) {
        QVector<qlonglong> keys;
        keys.reserve(recordCount());
        for (const Row &r : std::as_const(rows())) {
            if (!isInteger(r.values[keyIdx]))
                return false;
            keys.push_back(r.values[keyIdx].toLongLong());
        }
        keys_ = std::move(keys);
        keysField_ = keyIdx;
    }
    // As compareValues compares an integer with a key of either kind.
    const bool exact = key.typeId() != QMetaType::Double;
    const qlonglong k = exact ? key.toLongLong() : 0;
    const double d = key.toDouble();
    for (qsizetype r = 0; r < keys_.size(); ++r)
        if (exact ? keys_[r] == k : double(keys_[r]) == d)
            removed.push_back(int(r));
    return true;
}

void KeyedQuery::setRowOrder(QVector<SortKey> order, QString lineField)
{
    order_ = std::move(order);
    lineField_ = std::move(lineField);
    // Rows that move keep their place number right without being written one by one.
    setRowNumberField(lineField_);
}

void KeyedQuery::reopen()
{
    close();
    open();
}

bool KeyedQuery::readAll()
{
    ++fullReads_;
    reopen();
    return false;
}

bool KeyedQuery::refreshKey(const QString &keyField, const QVariant &key, const db::Dataset &fresh)
{
    if (!active() || state() != State::Browse || !fresh.active() || fresh.fieldCount() != fieldCount()) {
        return readAll();
    }
    const QVector<db::FieldDef> &mine = fieldDefs();
    const QVector<db::FieldDef> &theirs = fresh.fieldDefs();
    for (int c = 0; c < fieldCount(); ++c)
        if (mine[c].name != theirs[c].name) {
            return readAll();
        }
    const int keyIdx = fieldIndex(keyField);
    const int lineIdx = lineField_.isEmpty() ? -1 : fieldIndex(lineField_);
    QVector<QPair<int, bool>> sortIdx;
    for (const SortKey &k : std::as_const(order_))
        sortIdx.push_back({fieldIndex(k.field), k.descending});
    const bool namesKnown = keyIdx >= 0 && (lineField_.isEmpty() || lineIdx >= 0)
                            && std::all_of(sortIdx.begin(), sortIdx.end(), [](const auto &s) { return s.first >= 0; });
    if (!namesKnown || order_.isEmpty()) {
        return readAll();
    }

    // Where `x` stands against `y` in the statement's order: negative before, positive after.
    auto compareRows = [&](const QVector<QVariant> &x, const QVector<QVariant> &y) -> std::optional<int> {
        for (const auto &[idx, desc] : sortIdx) {
            const auto c = compareValues(x[idx], y[idx]);
            if (!c)
                return std::nullopt;
            if (*c != 0)
                return desc ? -*c : *c;
        }
        return 0;
    };

    // Everything is decided before a row moves, so that a fallback finds the rows untouched.
    QVector<int> kept; // indexes of the rows that stay, in order
    kept.reserve(recordCount());
    QVector<int> removed;
    if (rowsOfKey(keyIdx, key, removed)) {
        qsizetype next = 0;
        for (int r = 0; r < recordCount(); ++r) {
            if (next < removed.size() && removed[next] == r)
                ++next;
            else
                kept.push_back(r);
        }
    } else {
        for (int r = 0; r < recordCount(); ++r) {
            const auto same = compareValues(rows()[r].values[keyIdx], key);
            if (same && *same == 0)
                removed.push_back(r);
            else
                kept.push_back(r);
        }
    }
    QVector<QVector<QVariant>> incoming;
    for (int r = 0; r < fresh.recordCount(); ++r) {
        QVector<QVariant> v(fieldCount());
        for (int c = 0; c < fieldCount(); ++c)
            v[c] = fresh.valueAt(r, c);
        incoming.push_back(std::move(v));
    }
    // Each incoming row goes before the first kept row it precedes; it must stand strictly
    // between its neighbours, or the engine's order among equals would decide.
    QVector<int> at; // insertion point in `kept` for each incoming row
    for (int i = 0; i < incoming.size(); ++i) {
        if (i > 0) {
            const auto c = compareRows(incoming[i - 1], incoming[i]);
            if (!c || *c >= 0) {
                return readAll();
            }
        }
        qsizetype lo = 0, hi = kept.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi) / 2;
            const auto c = compareRows(rows()[kept[mid]].values, incoming[i]);
            if (!c || *c == 0) {
                return readAll();
            }
            if (*c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (const qsizetype n : {lo - 1, lo}) {
            if (n < 0 || n >= kept.size())
                continue;
            const auto c = compareRows(rows()[kept[n]].values, incoming[i]);
            if (!c || *c == 0 || (*c < 0) != (n == lo - 1)) {
                return readAll();
            }
        }
        at.push_back(static_cast<int>(lo));
    }

    // Field kinds, as a full read would give them. A declared column keeps its kind whatever
    // its values; one typed by its values may change with the rows that came and went.
    QVector<db::FieldDef> defs = mine;
    QVector<int> retype; // columns whose kind follows from the rows after the change
    for (int c = 0; c < fieldCount(); ++c) {
        const db::FieldKind k1 = mine[c].kind, k2 = theirs[c].kind;
        if (k1 != k2) {
            retype.push_back(c);
        } else if (k1 == db::FieldKind::Text && allNull(fresh, c)) {
            // Text either way unless the rows that went carried the only text of the column.
            bool removedText = false;
            for (int r : std::as_const(removed))
                removedText = removedText || !rows()[r].values[c].isNull();
            if (removedText)
                retype.push_back(c);
        }
    }

    // Rows move out of the dataset (no copy of their values), in their new order.
    // The key copy follows the rows into their new order while every key is an integer.
    bool keysFollow = keysField_ == keyIdx;
    QVector<qlonglong> keys;
    if (keysFollow)
        keys.reserve(kept.size() + incoming.size());
    QVector<QVector<QVariant>> out;
    out.reserve(kept.size() + incoming.size());
    int next = 0;
    for (qsizetype k = 0; k <= kept.size(); ++k) {
        while (next < incoming.size() && at[next] == k) {
            keysFollow = keysFollow && isInteger(incoming[next][keyIdx]);
            if (keysFollow)
                keys.push_back(incoming[next][keyIdx].toLongLong());
            out.push_back(std::move(incoming[next++]));
        }
        if (k < kept.size()) {
            if (keysFollow)
                keys.push_back(keys_[kept[k]]);
            out.push_back(std::move(rows()[kept[k]].values));
        }
    }

    for (int c : std::as_const(retype)) {
        const db::FieldKind k = kindFromValues(out, c);
        // A change to or from dates would also change values already read: read everything.
        const bool datesBefore = mine[c].kind == db::FieldKind::DateTime || theirs[c].kind == db::FieldKind::DateTime;
        if ((k == db::FieldKind::DateTime) != datesBefore
            || (k == db::FieldKind::DateTime && mine[c].kind != theirs[c].kind)) {
            load(defs, std::move(out)); // the rows as they are now, then the whole read
            return readAll();
        }
        defs[c].kind = k;
    }
    const quint64 changesBefore = contentChanges_;
    load(std::move(defs), std::move(out));
    // load's own reset counts once; anything more came from the after-open handler.
    if (keysFollow && contentChanges_ == changesBefore + 1) {
        keys_ = std::move(keys);
        keysField_ = keyIdx;
    }
    return true;
}

} // namespace grid
