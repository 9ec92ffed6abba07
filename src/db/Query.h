#pragma once

#include "db/Connection.h"
#include "db/Dataset.h"

#include <QStringList>

namespace db {

class Database;
class Query;

// The statements that apply a query's cached rows. Parameters name fields of the row
// (":PESO"); ":OLD_PESO" is the field's value as read.
struct UpdateSql {
    QStringList insertSql;
    QStringList modifySql;
    QStringList deleteSql;
};

// A parameter of a query, for typed binds.
class ParamRef {
public:
    ParamRef(Query *q, QString name) : q_(q), name_(std::move(name)) {}
    void setValue(const QVariant &v) const;
    void setAsString(const QString &v) const { setValue(v); }
    void setAsFloat(double v) const { setValue(v); }
    void setAsInteger(qint64 v) const { setValue(v); }
    void setAsDateTime(const QDateTime &v) const { setValue(v); }
    void setNull() const { setValue(QVariant()); }
    QVariant value() const;

private:
    Query *q_;
    QString name_;
};

// A statement (text lines with named parameters) on a named database.
class Query : public Dataset {
    Q_OBJECT
public:
    explicit Query(const QString &databaseName = QStringLiteral("Data_Base"), QObject *parent = nullptr);
    ~Query() override;

    const QString &databaseName() const { return databaseName_; }
    void setDatabaseName(const QString &name);

    // Changing the text closes the query; parameters still named keep their values.
    QStringList sql() const { return sql_; }
    void setSql(const QStringList &lines);
    void setSql(const QString &text);
    void addSql(const QString &line);
    void clearSql();

    QStringList paramNames() const { return names_; }
    bool hasParam(const QString &name) const;
    // Throws when the statement has no parameter of that name.
    ParamRef paramByName(const QString &name);
    void setParam(const QString &name, const QVariant &value) { paramByName(name).setValue(value); }
    const Params &params() const { return params_; }

    // Runs the statement and fetches its rows.
    void open() override;
    void close() override;
    // Runs a statement that returns no rows.
    void execSql();
    int rowsAffected() const { return rowsAffected_; }

    // Cached edits: posted rows stay in memory until applyUpdates. Without cached
    // updates, a query with update statements writes each row when it is posted.
    void setUpdateSql(UpdateSql *u) { update_ = u; }
    UpdateSql *updateSql() const { return update_; }
    void setCachedUpdates(bool on) { cached_ = on; }
    bool cachedUpdates() const { return cached_; }
    // Writes every changed row atomically, then forgets the change marks.
    void applyUpdates();

protected:
    void rowPosted(int row) override;

private:
    friend class ParamRef;
    Database &database() const;
    void reparse();
    void applyRow(Connection &c, const Row &row, const QStringList &statement);
    QString text() const { return sql_.join(u'\n'); }

    QString databaseName_;
    QStringList sql_;
    QStringList names_;
    Params params_;
    int rowsAffected_ = 0;
    UpdateSql *update_ = nullptr;
    bool cached_ = false;
    Database *registeredWith_ = nullptr;
};

} // namespace db
