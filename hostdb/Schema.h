#pragma once

#include <QString>

#include <memory>

namespace db {
class Connection;
}
namespace db::sqlite {
class Connection;
}

namespace hostdb {

// The host database's DDL (plain SQLite, quoted "SCHEMA.TABLE" names), compiled in.
QString schemaSql();

// The same database on PostgreSQL, compiled in: the DDL (six schemas, tables, sequences,
// indexes), then the stored routines in PL/pgSQL. Each runs as one script on an empty database
// that has orafce.
QString pgSchemaSql();
QString pgRoutinesSql();

// Creates every table, index and sequence on an empty database, in the engine's own DDL; on
// PostgreSQL the stored routines too (the database needs orafce).
void createSchema(db::Connection &c);

// Creates a new database file with the schema; fails when the file already exists.
std::unique_ptr<db::sqlite::Connection> createDatabase(const QString &file);

} // namespace hostdb
