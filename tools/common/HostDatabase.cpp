/*
 * Checks that a target really is a host database before anything opens it for writing.
 * checkHostDatabase looks at a file through a bare SQLite handle, and openHostDatabase calls it
 * first, then opens the target through db::Database. A server target passes the file check
 * untouched and is examined after connecting. Each refusal is thrown as Erro.
 */
#include "HostDatabase.h"

#include "core/Erro.h"
#include "db/Connection.h"
#include "db/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

namespace tools {
namespace {

// Never created: a mistyped path must not leave an empty database behind.
QString fileUri(const QString &file, const QString &query)
{
    // Encoding keeps special characters of the path out of the URI's syntax: "a#b.db" becomes
    // "a%23b.db", so the "#" cannot cut off the query.
    QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

void checkHostDatabase(const QString &file)
{
    if (db::driverForTarget(file) != db::Driver::Sqlite)
        return;
    const QFileInfo info(file);
    if (!info.exists())
        throw Erro(QStringLiteral("%1: no such file").arg(file));
    if (!info.isFile())
        throw Erro(QStringLiteral("%1: not a file").arg(file));

    // A database without a write-ahead log is read as immutable, so not even the engine's
    // side files (-wal, -shm) appear beside a file that turns out not to be ours.
    const bool inUse = QFileInfo::exists(file + QStringLiteral("-wal"));
    // When a log exists, immutable would ignore the changes still held in it, so the plain
    // read-only mode is used.
    const QByteArray uri = fileUri(file, inUse ? QStringLiteral("mode=ro") : QStringLiteral("immutable=1")).toUtf8();
    sqlite3 *h = nullptr;
    int rc = sqlite3_open_v2(uri.constData(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // SQLite can hand back a handle even when opening fails; it carries the error text and still
    // has to be closed.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(h, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        throw Erro(QStringLiteral("%1: not a host database (%2)").arg(file, QString::fromUtf8(sqlite3_errmsg(h))));

    // The sequence table and at least one schema-qualified KORVO table.
    static const char *sql = "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'KORVO_SEQUENCES'),"
                             "       (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name GLOB 'KORVO*.*')";
    sqlite3_stmt *st = nullptr;
    rc = sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
    // Declared after the connection's guard, so the statement is finalized before the connection
    // closes.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stGuard(st, sqlite3_finalize);
    if (rc != SQLITE_OK || sqlite3_step(st) != SQLITE_ROW)
        throw Erro(QStringLiteral("%1: not a host database (%2)").arg(file, QString::fromUtf8(sqlite3_errmsg(h))));
    if (sqlite3_column_int(st, 0) == 0 || sqlite3_column_int(st, 1) == 0)
        throw Erro(QStringLiteral("%1: not a host database (no KORVO tables)").arg(file));
}

std::unique_ptr<db::Database> openHostDatabase(const QString &target, const QString &name)
{
    checkHostDatabase(target);
    auto base = std::make_unique<db::Database>(name);
    const bool server = db::driverForTarget(target) != db::Driver::Sqlite;
    // mode=rw opens an existing file only, so one that vanished since the check is not created
    // anew.
    base->setParams(db::Database::kFileKey + u'=' + (server ? target : fileUri(target, QStringLiteral("mode=rw"))));
    base->open();
    if (server
        && base->connection()
               .executeRaw(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = 'korvo'"), {})
               .rows.value(0)
               .value(0)
               .toLongLong()
               == 0)
        throw Erro(QStringLiteral("not a host database (no KORVO schema)"));
    return base;
}

} // namespace tools
