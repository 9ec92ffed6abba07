#pragma once

#include "db/Connection.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace db::sqlite {

class Connection;
using db::Result;

// The seams an SQL dialect plugs into. The default dialect passes everything through.
class Dialect {
public:
    virtual ~Dialect() = default;
    // Called for every connection right after it is opened or adopted.
    virtual void prepareConnection(Connection &) {}
    // Runs the statement itself when it is a construct the engine lacks (an anonymous
    // block, say); returns false to let the driver run it.
    virtual bool execute(Connection &, const QString & /*sql*/, const Params &, Result &) { return false; }
    // Rewrites a statement whose named parameters are already positional (?1, ?2...).
    virtual QString rewrite(Connection &, const QString &positionalSql) { return positionalSql; }
    // Converts a value before it is bound; `position` is the 1-based parameter index
    // in the rewritten statement.
    virtual QVariant bindValue(Connection &, const QString & /*rewrittenSql*/, int /*position*/,
                               const QVariant &v)
    {
        return v;
    }
};

// Binds one value at a 1-based position as the driver does (dates as their stored text);
// returns the engine's result code.
int bindValue(sqlite3_stmt *stmt, int position, const QVariant &value);

// Installs the process-wide dialect (nullptr = pass-through).
void setDialect(std::shared_ptr<Dialect> dialect);
std::shared_ptr<Dialect> dialect();

// One SQLite connection: opened from a file, or adopted from a handle that stays
// the owner's.
class Connection final : public db::Connection {
public:
    // Opens (creating when missing) with WAL, synchronous=FULL and a busy timeout.
    static std::unique_ptr<Connection> open(const QString &file);
    // Wraps a handle owned by someone else; it is never closed here.
    static std::unique_ptr<Connection> adopt(sqlite3 *handle);
    ~Connection() override;

    // The SQLite connection behind a generic one; throws when it runs on another engine.
    static Connection &of(db::Connection &c);

    sqlite3 *handle() const { return db_; }
    QString fileName() const;

    Driver driver() const override { return Driver::Sqlite; }
    void *rawHandle() const override { return db_; }
    bool owned() const override { return owned_; }
    Result execute(const QString &sql, const Params &params = {}) override;
    Result executeRaw(const QString &positionalSql, const QVector<QVariant> &binds) override;
    void executeScript(const QString &sql) override;
    bool inTransaction() const override;
    void beginWrite() override;

    // The connection object that wraps a handle, if any (for SQL functions).
    static Connection *fromHandle(sqlite3 *handle);

    // WAL checkpoints. A commit that leaves kCheckpointFrames or more in the log checkpoints it
    // (passively) on the committing connection, unless this process has a checkpointer for the
    // file: then the commit only calls the checkpointer's `due` (on the committing thread, so
    // it must only signal), and the checkpointer runs checkpoint() on its own thread. The log
    // is checkpointed inline all the same once it holds kForcedCheckpointFrames, so a stalled
    // checkpointer cannot let it grow without bound. This connection is the checkpointer
    // until the returned guard goes (the newest one wins when there are several).
    static constexpr int kCheckpointFrames = 1000;
    static constexpr int kForcedCheckpointFrames = 10 * kCheckpointFrames;
    [[nodiscard]] std::shared_ptr<void> takeOverCheckpoints(std::function<void()> due);
    struct CheckpointResult {
        int logFrames = 0;          // frames in the log
        int checkpointedFrames = 0; // of those, in the database file now
    };
    // Copies what it can of the log to the database file without waiting on readers or writers.
    CheckpointResult checkpoint();

private:
    Connection(sqlite3 *db, bool owned);
    [[noreturn]] void fail(const QString &sql, int rc) const;
    sqlite3_stmt *prepare(const QByteArray &text, const QString &sql);
    void keep(const QByteArray &text, sqlite3_stmt *stmt);
    void finalizeKept();

    sqlite3 *db_;
    bool owned_;
    // Prepared statements by text, kept reset for the next run: the station runs the same few
    // dozen statements all day, some for every frame from the scale. A statement in use is
    // out of the cache, so a routine running the same text meanwhile prepares its own.
    QHash<QByteArray, sqlite3_stmt *> kept_;
};

} // namespace db::sqlite
