/*
 * Runs SQL on SQLite handles that were either opened here or lent by a host, and turns the rows
 * into typed Qt values. A statement is first offered to the current dialect; if the dialect does
 * not handle it, it is parsed, rewritten and bound, then prepared, stepped and decoded. Statements
 * that succeed are kept by their text for the next run. Two process-wide tables under one mutex
 * map handles to connections and database files to those who took over their checkpoints, which
 * the commit hook looks up. A dialect has to be set before connections are made, because they are
 * prepared for it only then.
 */
#include "Connection.h"

#include "db/Statement.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QVector>

#include <sqlite3.h>

namespace db::sqlite {
namespace {

std::shared_ptr<Dialect> &dialectSlot()
{
    static std::shared_ptr<Dialect> d = std::make_shared<Dialect>();
    return d;
}

QMutex &registryMutex()
{
    static QMutex m;
    return m;
}

QHash<sqlite3 *, Connection *> &registry()
{
    static QHash<sqlite3 *, Connection *> r;
    return r;
}

// Checkpointers by database file, newest last.
struct Checkpointer {
    // Only compared with the committing handle, never used to call SQLite.
    sqlite3 *db;
    // Shared so that the commit hook can hold the callback after letting go of the mutex, and so
    // that a registration can be told from another one of the same handle.
    std::shared_ptr<std::function<void()>> due;
};

// Keyed by the file name as SQLite reports it, so separate connections to one file meet in the
// same entry. Access needs registryMutex.
QHash<QByteArray, QVector<Checkpointer>> &checkpointers()
{
    static QHash<QByteArray, QVector<Checkpointer>> c;
    return c;
}

QByteArray databaseFile(sqlite3 *db, const char *schema)
{
    const char *f = sqlite3_db_filename(db, schema);
    return f ? QByteArray(f) : QByteArray();
}

// Replaces the engine's own auto-checkpoint, which would run inside whichever commit crosses
// the threshold, the station's included.
int walCommitted(void *, sqlite3 *db, const char *schema, int frames)
{
    // frames is the length of the log after this commit, so a small log is left to grow.
    if (frames < Connection::kCheckpointFrames)
        return SQLITE_OK;
    std::shared_ptr<std::function<void()>> due;
    // From the forced limit on, nobody is asked: this connection checkpoints by itself, which
    // bounds the log even when the registered callback does not keep up. Below it the newest
    // registration for the file is told, unless it belongs to the committing connection, which
    // then does the work directly.
    if (frames < Connection::kForcedCheckpointFrames) {
        QMutexLocker lock(&registryMutex());
        const auto it = checkpointers().constFind(databaseFile(db, schema));
        if (it != checkpointers().cend() && !it->isEmpty() && it->last().db != db)
            due = it->last().due;
    }
    // Called with the mutex released, because it is not recursive and a callback that registers or
    // releases a checkpointer would lock it again.
    if (due)
        (*due)();
    else
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // The checkpoint's own result is dropped: the commit is already done, and an error returned
    // from the hook would be reported as if the committing statement had failed.
    return SQLITE_OK;
}

// Matches parts of the declared type, upper-cased, and the first match wins: TIMESTAMP is a
// DateTime by its TIME, BIGINT an Integer, DECIMAL(10,2) a Float by its DEC, and VARCHAR falls
// through to Text.
FieldKind kindFromDecl(const char *decl)
{
    const QByteArray d = QByteArray(decl).toUpper();
    if (d.contains("DATE") || d.contains("TIME"))
        return FieldKind::DateTime;
    if (d.contains("INT"))
        return FieldKind::Integer;
    if (d.contains("NUM") || d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB")
        || d.contains("DEC"))
        return FieldKind::Float;
    return FieldKind::Text;
}

bool looksLikeDate(const QString &s)
{
    return parseStoredDateTime(s).isValid();
}

// Text that does not parse, and values that are not text, come back unchanged, so a DateTime
// column can still hold other types.
QVariant toDateTime(const QVariant &v)
{
    if (v.typeId() != QMetaType::QString)
        return v;
    const QDateTime dt = parseStoredDateTime(v.toString());
    return dt.isValid() ? QVariant(dt) : v;
}

} // namespace

// Positions count from 1. Null is tested before the type, so a typed null is also bound as NULL.
// Text and blobs go in as SQLITE_TRANSIENT, which makes SQLite copy them at once; the byte arrays
// here are gone before the statement is stepped.
int bindValue(sqlite3_stmt *stmt, int position, const QVariant &v)
{
    auto bindText = [&](const QByteArray &s) {
        return sqlite3_bind_text(stmt, position, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    };
    if (v.isNull() || !v.isValid())
        return sqlite3_bind_null(stmt, position);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(stmt, position, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, position, v.toDouble());
    case QMetaType::QDateTime:
        return bindText(v.toDateTime().toString(QString::fromLatin1(kDateTimeFormat)).toUtf8());
    case QMetaType::QDate:
        // A plain date is stored as its midnight in the same format as a date with time, so both
        // compare as text in one column.
        return bindText(QDateTime(v.toDate(), QTime(0, 0)).toString(QString::fromLatin1(kDateTimeFormat)).toUtf8());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(stmt, position, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    }
    default:
        return bindText(v.toString().toUtf8());
    }
}

void setDialect(std::shared_ptr<Dialect> d)
{
    // Null restores the plain Dialect, so the slot is never empty and callers need no check.
    dialectSlot() = d ? std::move(d) : std::make_shared<Dialect>();
}

std::shared_ptr<Dialect> dialect()
{
    return dialectSlot();
}

// Installing the hook replaces whatever WAL hook the handle had, including SQLite's
// auto-checkpoint, which is itself such a hook. On a borrowed handle this affects the host's use
// of it too.
Connection::Connection(sqlite3 *db, bool owned) : db_(db), owned_(owned)
{
    sqlite3_wal_hook(db_, walCommitted, nullptr);
    QMutexLocker lock(&registryMutex());
    registry().insert(db_, this);
}

Connection::~Connection()
{
    // Must come before the close, and matters just as much for a borrowed handle, which lives on
    // and would keep the unfinished statements.
    finalizeKept();
    {
        QMutexLocker lock(&registryMutex());
        // A later wrapper of the same handle replaces this entry, and must not lose it when the
        // earlier wrapper goes.
        if (registry().value(db_) == this)
            registry().remove(db_);
    }
    if (owned_)
        sqlite3_close_v2(db_);
}

Connection &Connection::of(db::Connection &c)
{
    // The driver check is what makes the unchecked static_cast below valid.
    if (c.driver() != Driver::Sqlite)
        throw DatabaseError(QStringLiteral("A conexão não é do banco de dados embutido."), {});
    return static_cast<Connection &>(c);
}

bool Connection::inTransaction() const
{
    return sqlite3_get_autocommit(db_) == 0;
}

// Takes the write lock at the start, so a competing writer is met here and not at the first change
// in the middle of the transaction. It goes through executeRaw and so bypasses the dialect.
void Connection::beginWrite()
{
    executeRaw(QStringLiteral("BEGIN IMMEDIATE"), {});
}

// Gives null for a handle without a wrapper. The mutex covers the lookup only; the caller must not
// outlive the connection with the pointer.
Connection *Connection::fromHandle(sqlite3 *handle)
{
    QMutexLocker lock(&registryMutex());
    return registry().value(handle);
}

std::unique_ptr<Connection> Connection::open(const QString &file)
{
    if (file.isEmpty())
        throw DatabaseError(QStringLiteral("Nenhum arquivo de banco de dados foi informado."), {});
    sqlite3 *db = nullptr;
    // Every statement runs on the GUI thread, so the connection's own mutex would only be taken
    // and released around each column read (a tenth of a full day's grid refresh). A connection
    // must not be shared between threads.
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI
                                       | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. Its message has to be read
        // before the close, and the handle still has to be closed.
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        throw DatabaseError(msg, {}, rc);
    }
    // From here the connection owns the handle, so a throw from the script or the dialect closes
    // it.
    std::unique_ptr<Connection> c(new Connection(db, true));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    // foreign_keys is off by default and belongs to the connection, so it has to be set at each
    // open. FULL syncs the log at every commit in WAL mode.
    c->executeScript(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"));
    dialect()->prepareConnection(*c);
    return c;
}

std::unique_ptr<Connection> Connection::adopt(sqlite3 *handle)
{
    if (!handle)
        throw DatabaseError(QStringLiteral("Sessão do banco de dados inválida."), {});
    std::unique_ptr<Connection> c(new Connection(handle, false));
    dialect()->prepareConnection(*c);
    return c;
}

// The registration lasts as long as the returned token or a copy of it. The newest one for a file
// is the one asked; when it ends, the one before it takes over again. The callback must not be
// empty, as the hook calls it unchecked.
std::shared_ptr<void> Connection::takeOverCheckpoints(std::function<void()> due)
{
    const QByteArray file = databaseFile(db_, "main");
    auto slot = std::make_shared<std::function<void()>>(std::move(due));
    {
        QMutexLocker lock(&registryMutex());
        checkpointers()[file].push_back({db_, slot});
    }
    // The token's deleter does not free the pointer but removes the entry; the captured slot keeps
    // the callback alive until then.
    return std::shared_ptr<void>(slot.get(), [file, slot](void *) {
        QMutexLocker lock(&registryMutex());
        auto it = checkpointers().find(file);
        if (it == checkpointers().end())
            return;
        it->removeIf([&](const Checkpointer &c) { return c.due == slot; });
        if (it->isEmpty())
            checkpointers().erase(it);
    });
}

Connection::CheckpointResult Connection::checkpoint()
{
    CheckpointResult r;
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &r.logFrames,
                                             &r.checkpointedFrames);
    // Busy is no failure: a passive checkpoint does not wait for others, and the frame counts tell
    // the caller how far it got.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        fail(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), rc);
    return r;
}

QString Connection::fileName() const
{
    const char *f = sqlite3_db_filename(db_, "main");
    return f ? QFile::decodeName(f) : QString();
}

// Always throws. The message is that of the handle's latest call, so nothing else may run on it
// between the failure and this.
void Connection::fail(const QString &sql, int rc) const
{
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)), sql, rc);
}

// Runs several statements without parameters, dialect or kept statements. It stops at the first
// error, and what ran before stays in effect unless a transaction is undone.
void Connection::executeScript(const QString &sql)
{
    char *err = nullptr;
    statementBoundary();
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_free(err);
        throw DatabaseError(msg, sql, rc);
    }
}

Result Connection::execute(const QString &sql, const Params &params)
{
    auto d = dialect();
    Result result;
    if (d->execute(*this, sql, params, result))
        return result;
    const ParsedStatement parsed = parseStatement(sql);
    const QString rewritten = d->rewrite(*this, parsed.sql);
    QVector<QVariant> binds;
    binds.reserve(parsed.names.size());
    // The name at index 0 belongs to position 1, and so on; the dialect sees the rewritten text
    // with each value.
    for (qsizetype i = 0; i < parsed.names.size(); ++i)
        binds << d->bindValue(*this, rewritten, static_cast<int>(i + 1), params.value(parsed.names[i]));
    return executeRaw(rewritten, binds);
}

sqlite3_stmt *Connection::prepare(const QByteArray &text, const QString &sql)
{
    // Taken out, not just looked up: if the same text runs again while this statement is still
    // stepping, the inner run prepares its own.
    if (sqlite3_stmt *stmt = kept_.take(text))
        return stmt;
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()), &stmt, &tail);
    if (rc != SQLITE_OK)
        fail(sql, rc);
    // "SELECT 1;" passes, "SELECT 1; SELECT 2" is refused. So is a comment after the semicolon,
    // since it is left in the tail.
    if (stmt && tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";") {
        sqlite3_finalize(stmt);
        throw DatabaseError(QStringLiteral("Apenas um comando por vez pode ser executado."), sql);
    }
    return stmt;
}

void Connection::keep(const QByteArray &text, sqlite3_stmt *stmt)
{
    constexpr qsizetype kMaxKept = 128;
    // The reset ends the statement's read, which would otherwise hold back checkpoints; clearing
    // the bindings frees the copied values.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // Happens when a nested run of the same text was kept first.
    if (kept_.contains(text)) {
        sqlite3_finalize(stmt);
        return;
    }
    // A full store is emptied as a whole, so the 129th text leaves just itself. Statements in use
    // are not in it and survive.
    if (kept_.size() >= kMaxKept)
        finalizeKept();
    kept_.insert(text, stmt);
}

void Connection::finalizeKept()
{
    for (sqlite3_stmt *stmt : std::as_const(kept_))
        sqlite3_finalize(stmt);
    kept_.clear();
}

Result Connection::executeRaw(const QString &positionalSql, const QVector<QVariant> &binds)
{
    Result result;
    const QByteArray text = positionalSql.toUtf8();
    sqlite3_stmt *stmt = prepare(text, positionalSql);
    if (!stmt) // only whitespace or comments
        return result;
    // Kept for the next run when this one succeeds; a failed statement is dropped.
    struct Lease {
        Connection &c;
        const QByteArray &text;
        sqlite3_stmt *stmt;
        bool done = false;
        ~Lease()
        {
            if (done)
                c.keep(text, stmt);
            else
                sqlite3_finalize(stmt);
        }
    } lease{*this, text, stmt};
    int rc = SQLITE_OK;

    const int nParams = sqlite3_bind_parameter_count(stmt);
    for (int p = 1; p <= nParams; ++p) {
        const char *pname = sqlite3_bind_parameter_name(stmt, p);
        int idx = p;
        if (pname && pname[0] == '?')
            idx = QByteArray(pname + 1).toInt();
        // A position without a value is bound as NULL: with two binds, ?3 gets NULL.
        const QVariant v = (idx >= 1 && idx <= binds.size()) ? binds[idx - 1] : QVariant();
        rc = bindValue(stmt, p, v);
        if (rc != SQLITE_OK)
            fail(positionalSql, rc);
    }

    const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
    const int nCols = sqlite3_column_count(stmt);
    result.isQuery = nCols > 0;
    QVector<bool> declared(nCols, false);
    for (int c = 0; c < nCols; ++c) {
        appendColumnName(result.columns, QString::fromUtf8(sqlite3_column_name(stmt, c)));
        const char *decl = sqlite3_column_decltype(stmt, c);
        // SQLite reports a declared type only for columns read straight from a table; for
        // expressions the kind is a placeholder until the rows are in.
        declared[c] = decl != nullptr;
        result.kinds << (decl ? kindFromDecl(decl) : FieldKind::Text);
    }

    statementBoundary();
    RepeatedCells repeated(nCols);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVector<QVariant> row(nCols);
        for (int c = 0; c < nCols; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                row[c] = QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                row[c] = QVariant(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT: {
                // The text must be fetched before its length, and the pointer holds only until the
                // next step.
                const char *cell = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                const int bytes = sqlite3_column_bytes(stmt, c);
                // A declared date column's text becomes its date here, once per repeated value.
                row[c] = repeated.value(c, cell, bytes, [&] {
                    const QVariant decoded(QString::fromUtf8(cell, bytes));
                    return declared[c] && result.kinds[c] == FieldKind::DateTime ? toDateTime(decoded) : decoded;
                });
                break;
            }
            case SQLITE_BLOB:
                row[c] = QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, c)),
                                             sqlite3_column_bytes(stmt, c)));
                break;
            default:
                break;
            }
        }
        result.rows << row;
    }
    // An error partway discards the rows already read.
    if (rc != SQLITE_DONE)
        fail(positionalSql, rc);

    // Expression columns take their kind from their values.
    for (int c = 0; c < nCols; ++c) {
        if (declared[c])
            continue;
        // Text outweighs numbers and Float outweighs Integer: 1 and 2.5 make a Float column. A
        // column of nulls, or without rows, stays Text, as allDates counts only when some text was
        // seen.
        bool allDates = true, anyText = false, anyFloat = false, anyInt = false;
        for (const auto &row : result.rows) {
            const QVariant &v = row[c];
            if (v.isNull())
                continue;
            if (v.typeId() == QMetaType::QString) {
                anyText = true;
                allDates = allDates && looksLikeDate(v.toString());
            } else if (v.typeId() == QMetaType::Double) {
                anyFloat = true;
            } else if (v.typeId() == QMetaType::LongLong) {
                anyInt = true;
            }
        }
        if (anyText)
            result.kinds[c] = allDates ? FieldKind::DateTime : FieldKind::Text;
        else if (anyFloat)
            result.kinds[c] = FieldKind::Float;
        else if (anyInt)
            result.kinds[c] = FieldKind::Integer;
    }
    // Expression columns read as dates become dates now that their kind is known.
    for (int c = 0; c < nCols; ++c)
        if (!declared[c] && result.kinds[c] == FieldKind::DateTime)
            for (auto &row : result.rows)
                row[c] = toDateTime(row[c]);
    // sqlite3_changes keeps the count of the last INSERT/UPDATE/DELETE, so a statement that
    // changed nothing (DDL, say) would report that count again.
    const bool changedRows = sqlite3_total_changes64(db_) != changesBefore;
    // Anything that returns columns reports 0, an INSERT with RETURNING included.
    result.changes = result.isQuery || !changedRows ? 0 : sqlite3_changes(db_);
    lease.done = true;
    return result;
}

} // namespace db::sqlite
