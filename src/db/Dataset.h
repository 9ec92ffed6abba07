#pragma once

#include "db/Types.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <optional>

namespace db {

class Dataset;

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0; // text fields: maximum length (0 = unlimited)
};

// A field of the dataset's current record (a light handle; copy freely).
class Field {
public:
    Field(Dataset *ds, int index) : ds_(ds), index_(index) {}
    int index() const { return index_; }
    QString name() const;
    FieldKind kind() const;

    QVariant value() const;
    QVariant oldValue() const; // the value as read, before edits
    bool isNull() const;
    QString asString() const;
    double asFloat() const;
    int asInteger() const;
    qint64 asLargeInt() const;
    QDateTime asDateTime() const;

    // Only in edit or insert state.
    void setValue(const QVariant &v) const;
    void clear() const { setValue(QVariant()); }
    void setAsString(const QString &v) const { setValue(v); }
    void setAsFloat(double v) const { setValue(v); }
    void setAsInteger(qint64 v) const { setValue(v); }
    void setAsDateTime(const QDateTime &v) const { setValue(v); }

private:
    Dataset *ds_;
    int index_;
};

// Rows held in memory with a cursor, edit/insert buffers and per-row change status.
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class RowStatus { Unmodified, Modified, Inserted };

    explicit Dataset(QObject *parent = nullptr);
    ~Dataset() override;

    virtual void open() = 0;
    virtual void close();
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }

    // Fields
    int fieldCount() const { return static_cast<int>(defs_.size()); }
    const QVector<FieldDef> &fieldDefs() const { return defs_; }
    QStringList fieldNames() const;
    Field field(int index);
    Field fieldByName(const QString &name); // throws Erro naming the field
    std::optional<Field> findField(const QString &name);
    int fieldIndex(const QString &name) const; // -1 when absent

    // Navigation
    int recordCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.isEmpty(); }
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    int recNo() const { return cur_ + 1; } // 1-based; 0 when there is no current row
    void setRecNo(int recNo);
    // Moves to the first row whose field equals value (text compared as text); false if none.
    bool locate(const QString &fieldName, const QVariant &value);

    // Editing
    void edit();   // on an empty dataset this starts a new row
    void append(); // a new row at the end
    void insert(); // same as append (row order is the cursor's concern only)
    void post();
    void cancel();
    void deleteRecord();

    // Cached changes
    bool updatesPending() const;
    RowStatus rowStatus(int row) const { return rows_[row].status; }
    // Forgets the change marks: the current values become the values as read.
    void commitUpdates();
    // Reverts every row to the values as read and drops inserted rows.
    void cancelUpdates();

    // Direct row access for views (row 0-based).
    QVariant valueAt(int row, int column) const;

    // The field that holds each row's place (1 = first row) whatever was read into it: rows
    // can then move without numbering every row again. Empty: none.
    void setRowNumberField(const QString &name);

    // Events, run synchronously; an exception propagates to the operation's caller.
    std::function<void(Dataset &)> afterOpen;
    std::function<void(Dataset &)> beforeClose;
    std::function<void(Dataset &)> afterInsert;
    std::function<void(Dataset &)> beforePost;
    std::function<void(Dataset &)> afterPost;
    std::function<void(Dataset &)> afterScroll;

signals:
    void reset();             // opened, closed, reloaded
    void rowChanged(int row); // a row's values changed
    void currentChanged(int row);

protected:
    friend class Field;
    struct Row {
        QVector<QVariant> values;
        QVector<QVariant> old;
        RowStatus status = RowStatus::Unmodified;
    };

    // Replaces the content and becomes active (runs afterOpen).
    void load(QVector<FieldDef> defs, QVector<QVector<QVariant>> rows);
    // Hook for datasets that write each posted row at once; throws to refuse the post.
    virtual void rowPosted(int /*row*/) {}
    void checkActive() const;
    void checkBrowse() const;
    const QVector<Row> &rows() const { return rows_; }
    QVector<Row> &rows() { return rows_; }
    QVector<Row> deletedRows_;

private:
    const QVariant &current(int index) const;
    QVariant coerce(int index, const QVariant &v) const;
    void moveTo(int row);
    QVariant rowNumber(int row) const;

    QString rowNumberName_;
    int rowNumberField_ = -1;
    mutable QVariant rowNumberValue_; // current()'s answer for the row-number field

    QVector<FieldDef> defs_;
    QVector<Row> rows_;
    QVector<QVariant> buffer_;
    State state_ = State::Inactive;
    int cur_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    int editRow_ = -1;
};

// In-memory dataset with declared fields (a client dataset).
class MemDataset : public Dataset {
    Q_OBJECT
public:
    using Dataset::Dataset;
    void addField(const QString &name, FieldKind kind, int size = 0);
    void clearFields() { pending_.clear(); }
    void createDataSet() { open(); }
    void open() override;
    void emptyDataSet();

private:
    QVector<FieldDef> pending_;
};

} // namespace db
