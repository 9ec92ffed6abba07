/*
 * Chooses the engine for a connection and hands the work to that engine's own class.
 * openConnection() judges the target's text, while adoptConnection() is told the driver and casts
 * the handle accordingly. Column naming and the statement counter used by the drivers also live
 * here.
 */
#include "db/Connection.h"

#include "db/Transaction.h"
#include "db/pg/Connection.h"
#include "db/sqlite/Connection.h"

#include <QRegularExpression>

#include <atomic>
#include <csignal>

namespace db {

Connection::~Connection() = default;

#ifdef KORVO_STATEMENT_KILL
namespace {
std::atomic<qint64> g_statements{0};
}

void statementBoundary()
{
    // Read once per process. Unset gives 0, which the count never equals since it starts at 1.
    static const qint64 killAt = qEnvironmentVariable("KORVO_KILL_AT_STATEMENT").toLongLong();
    if (!Transaction::openOnThisThread())
        return;
    // fetch_add() returns the count before this statement, hence the + 1. The counter is shared by
    // all threads.
    if (g_statements.fetch_add(1, std::memory_order_relaxed) + 1 == killAt)
        std::raise(SIGKILL);
}

qint64 statementsRun()
{
    return g_statements.load(std::memory_order_relaxed);
}
#else
void statementBoundary() {}

qint64 statementsRun()
{
    return 0;
}
#endif

// Three columns named ID become ID, ID_1 and ID_2. Each candidate is checked against the list as
// well, so a real column already called ID_1 is skipped over.
void appendColumnName(QStringList &columns, QString name)
{
    if (columns.contains(name, Qt::CaseInsensitive)) {
        int k = 1;
        while (columns.contains(name + u'_' + QString::number(k), Qt::CaseInsensitive))
            ++k;
        name += u'_' + QString::number(k);
    }
    columns << name;
}

QString driverName(Driver d)
{
    switch (d) {
    case Driver::Sqlite:
        return QStringLiteral("SQLITE");
    case Driver::Postgresql:
        return QStringLiteral("POSTGRESQL");
    }
    return {};
}

// `out` is written only on a match, so a caller's default survives a false return.
bool driverFromName(const QString &name, Driver &out)
{
    for (Driver d : {Driver::Sqlite, Driver::Postgresql})
        if (name.trimmed().compare(driverName(d), Qt::CaseInsensitive) == 0) {
            out = d;
            return true;
        }
    return false;
}

Driver driverForTarget(const QString &target)
{
    const QString t = target.trimmed();
    if (t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return Driver::Postgresql;
    // A conninfo list starts with one of libpq's keys; a file name has no "key=" in front.
    static const QRegularExpression conninfo(
        QStringLiteral("^(host|hostaddr|port|dbname|user|service|sslmode|options|application_name)\\s*="));
    // "dbname = x" matches, as spaces may precede the equals sign; "port.db" does not and is taken
    // as a file.
    return conninfo.match(t).hasMatch() ? Driver::Postgresql : Driver::Sqlite;
}

std::unique_ptr<Connection> openConnection(const QString &target)
{
    switch (driverForTarget(target)) {
    case Driver::Sqlite:
        return sqlite::Connection::open(target);
    case Driver::Postgresql:
        return pg::Connection::open(target);
    }
    return nullptr;
}

std::unique_ptr<Connection> adoptConnection(void *handle, Driver driver)
{
    switch (driver) {
    case Driver::Sqlite:
        return sqlite::Connection::adopt(static_cast<sqlite3 *>(handle));
    case Driver::Postgresql:
        return pg::Connection::adopt(static_cast<PGconn *>(handle));
    }
    return nullptr;
}

} // namespace db
