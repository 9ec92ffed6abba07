/*
 * Hands out the compiled-in database scripts as text and runs those that fit the connection's
 * driver in a single transaction, either on a given connection or on a newly created SQLite file.
 */
#include "hostdb/Schema.h"

#include "hostdb/SchemaText.h"

#include "db/sqlite/Connection.h"

#include <QFileInfo>

namespace hostdb {

QString schemaSql()
{
    return QString::fromUtf8(detail::kSchemaSql);
}

QString pgSchemaSql()
{
    return QString::fromUtf8(detail::kPgSchemaSql);
}

QString pgRoutinesSql()
{
    return QString::fromUtf8(detail::kPgRoutinesSql);
}

void createSchema(db::Connection &c)
{
    // Both engines have transactional DDL, so a failing script leaves no half-built schema behind;
    // the exception still reaches the caller.
    c.executeScript(QStringLiteral("BEGIN"));
    try {
        if (c.driver() == db::Driver::Postgresql) {
            c.executeScript(pgSchemaSql());
            c.executeScript(pgRoutinesSql());
        } else {
            c.executeScript(schemaSql());
        }
        c.executeScript(QStringLiteral("COMMIT"));
    } catch (...) {
        c.executeScript(QStringLiteral("ROLLBACK"));
        throw;
    }
}

std::unique_ptr<db::sqlite::Connection> createDatabase(const QString &file)
{
    if (QFileInfo::exists(file))
        throw db::DatabaseError(QStringLiteral("O arquivo de banco de dados já existe: ") + file, {});
    auto c = db::sqlite::Connection::open(file);
    createSchema(*c);
    return c;
}

} // namespace hostdb
