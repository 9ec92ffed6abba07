#pragma once

#include "db/Connection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>

namespace db {

class Dataset;

// A named database: a parameter list and a connection that is either an adopted
// session handle or one it opens itself from its parameters.
class Database {
public:
    explicit Database(const QString &name);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const QString &name() const { return name_; }

    // Parameter list: text lines KEY=VALUE.
    const QStringList &params() const { return params_; }
    // Replaces the whole list (lines separated by CR LF or LF). Not allowed while connected.
    void setParams(const QString &text);
    void setParams(const QStringList &lines);
    // First line whose key matches without regard to case; empty when absent.
    QString paramValue(const QString &key) const;

    // Adopts an external session handle of the given driver (never closed here; the
    // after-connect handler does not run).
    void attachHandle(void *handle, Driver driver = Driver::Sqlite);
    void detachHandle();
    void *attachedHandle() const;

    bool connected() const { return connection_ != nullptr; }
    // Opens by itself from the parameter list (key "DATABASE NAME": a file, or a server's URI
    // or conninfo), then runs afterConnect.
    void open();
    void close();
    // Closes every open dataset that runs on this database.
    void closeDataSets();

    // The live connection; opens by itself when closed.
    Connection &connection();

    // Runs after a connection this object opened itself. An exception fails the operation
    // that needed the connection; the connection stays open.
    std::function<void(Database &)> afterConnect;

    // Registry of named databases; names match without regard to case.
    static Database *find(const QString &name);
    static Database &get(const QString &name); // throws Erro when there is none

    // Datasets register while they are open so closeDataSets can reach them.
    void registerDataset(Dataset *ds);
    void unregisterDataset(Dataset *ds);

    // The parameter key that names the database (file, URI or conninfo).
    static inline const QString kFileKey = QStringLiteral("DATABASE NAME");

private:
    QString name_;
    QStringList params_;
    std::unique_ptr<Connection> connection_;
    std::set<Dataset *> datasets_;
};

} // namespace db
