#pragma once

#include "db/Types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstring>
#include <memory>

namespace db {

// The engines a connection can run on.
enum class Driver { Sqlite, Postgresql };

// The name the hand-off rows and messages use ("SQLITE", "POSTGRESQL").
QString driverName(Driver d);
// Reads a driver name without regard to case; false when it names none.
bool driverFromName(const QString &name, Driver &out);
// The driver a connection target asks for: a "postgresql://" or "postgres://" URI or a libpq
// key=value list ("host=... dbname=...") is the server; anything else is a database file.
Driver driverForTarget(const QString &target);

// The result of one statement, fetched whole.
struct Result {
    QStringList columns;          // unique names (duplicates get _1, _2...)
    QVector<FieldKind> kinds;
    QVector<QVector<QVariant>> rows;
    int changes = 0;              // rows changed by a DML statement
    bool isQuery = false;         // the statement returned columns
};

// Adds a column name to a result's list, suffixed _1, _2... when the list has it already in
// any letter case.
void appendColumnName(QStringList &columns, QString name);

// The drivers' cells by column: a cell whose engine text equals the one above it gets that
// cell's value (a shared copy). A lot, a description or a day repeats down thousands of rows,
// and each copy cost an allocation and a decoding.
class RepeatedCells {
public:
    explicit RepeatedCells(int columns) : text_(columns), value_(columns) {}
    // `make` builds the value of a text not seen just above; an invalid value is never reused.
    template <typename Make>
    QVariant value(int column, const char *text, int bytes, Make make)
    {
        QByteArray &last = text_[column];
        QVariant &v = value_[column];
        if (!v.isValid() || QByteArrayView(text, bytes) != last) {
            last.resize(bytes);
            std::memcpy(last.data(), text, static_cast<size_t>(bytes));
            v = make();
        }
        return v;
    }

private:
    QVector<QByteArray> text_;
    QVector<QVariant> value_;
};

// One session on a database engine: opened from a target, or adopted from a handle that
// stays its owner's. Everything above the drivers talks to this; the drivers make the
// library's Oracle SQL run on their engine.
class Connection {
public:
    virtual ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    virtual Driver driver() const = 0;
    // The engine's own session handle (sqlite3*, PGconn*), for handing it to someone else.
    virtual void *rawHandle() const = 0;
    // False for an adopted handle: it is never closed here.
    virtual bool owned() const = 0;

    // Runs one statement of the library's SQL with named parameters (unknown names bind NULL).
    virtual Result execute(const QString &sql, const Params &params = {}) = 0;
    // Runs one statement in the engine's own SQL, parameters ?1, ?2... (no dialect).
    virtual Result executeRaw(const QString &positionalSql, const QVector<QVariant> &binds) = 0;
    // Runs several ';'-separated statements in the engine's own SQL, without parameters.
    virtual void executeScript(const QString &sql) = 0;

    // The session is gone (a server restarted, the network dropped): nothing runs on it any more.
    virtual bool broken() const { return false; }

    // A transaction is open (work waits for a COMMIT).
    virtual bool inTransaction() const = 0;
    // Opens a transaction that will write: the engine's write lock is taken at once where it
    // has one, so a step that reads first does not fail later on another writer's commit.
    virtual void beginWrite() = 0;
    void commit() { executeRaw(QStringLiteral("COMMIT"), {}); }
    void rollback() { executeRaw(QStringLiteral("ROLLBACK"), {}); }
    // Savepoints inside an open transaction.
    void savepoint(const QString &name) { executeRaw(QStringLiteral("SAVEPOINT ") + name, {}); }
    void releaseSavepoint(const QString &name) { executeRaw(QStringLiteral("RELEASE SAVEPOINT ") + name, {}); }
    void rollbackToSavepoint(const QString &name)
    {
        executeRaw(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name, {});
    }

    // Per-connection state for the dialect (session settings and the like).
    template <typename T>
    T &state()
    {
        if (!state_)
            state_ = std::make_shared<T>();
        return *std::static_pointer_cast<T>(state_);
    }

protected:
    Connection() = default;

private:
    std::shared_ptr<void> state_;
};

// Called by the drivers right before a statement reaches the engine. In builds with
// KORVO_STATEMENT_KILL, KORVO_KILL_AT_STATEMENT=N kills the process (SIGKILL) right before the
// Nth statement run inside a step (a db::Transaction on the running thread), so tests can crash
// it at every point of a recording. Elsewhere it does nothing.
void statementBoundary();
// The statements counted so far (always 0 without KORVO_STATEMENT_KILL).
qint64 statementsRun();

// Opens a connection of our own to `target` (a database file or a server URI / conninfo),
// with the driver that target asks for.
std::unique_ptr<Connection> openConnection(const QString &target);
// Wraps a session handle of the given driver; it stays its owner's.
std::unique_ptr<Connection> adoptConnection(void *handle, Driver driver);

} // namespace db
