#pragma once

#include "db/Query.h"

#include <QString>
#include <QVariant>
#include <QVector>

namespace grid {

// A grid's query that can take the rows of one key instead of reading every row again: after
// a change to one carcass, only that carcass's rows are read (the same statement narrowed to the
// key) and put where the statement's order places them; the row-number column gives each row
// its place (db::Dataset::setRowNumberField). The result is what reopening would give: the same
// rows, order, values and field kinds, the cursor on the first row, the after-open handler run. Where the order cannot be decided
// here (a null or mixed-type sort value, two rows with equal sort values, other columns), the
// whole statement is read again instead.
class KeyedQuery : public db::Query {
    Q_OBJECT
public:
    explicit KeyedQuery(const QString &databaseName = QStringLiteral("Data_Base"), QObject *parent = nullptr);

    struct SortKey {
        QString field;
        bool descending = false;
    };
    // The statement's ORDER BY, and the column holding each row's place in it (1 = first;
    // empty: none).
    void setRowOrder(QVector<SortKey> order, QString lineField = {});

    // Replaces the rows whose `keyField` equals `key` by `fresh`'s rows (the statement for that
    // key alone, open). An inactive query is opened. Returns false when it read everything again.
    bool refreshKey(const QString &keyField, const QVariant &key, const db::Dataset &fresh);

    // Reads everything again with the parameters it has.
    void reopen();
    // How many times refreshKey read everything instead.
    int fullReads() const { return fullReads_; }

private:
    bool readAll(); // reopen on refreshKey's behalf; false
    // The rows of `key`, from a contiguous copy of the integer keys in row order: scanning the
    // rows themselves touches one heap block per row, which dominated a refresh late in the day.
    // False when the copy cannot answer as compareValues would (a key that is not an integer).
    bool rowsOfKey(int keyIdx, const QVariant &key, QVector<int> &removed);
    QVector<SortKey> order_;
    QVector<qlonglong> keys_;
    int keysField_ = -1;       // -1: the copy is not current
    quint64 contentChanges_ = 0; // rows changed or reloaded outside refreshKey
    QString lineField_;
    int fullReads_ = 0;
};

} // namespace grid
