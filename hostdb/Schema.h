#pragma once

#include <QString>

#include <memory>

namespace db::sqlite {
class Connection;
}

namespace hostdb {

// The host database's DDL (plain SQLite, quoted "SCHEMA.TABLE" names), compiled in.
QString schemaSql();

// Creates every table, index and sequence on an empty database.
void createSchema(db::sqlite::Connection &c);

// Creates a new database file with the schema; fails when the file already exists.
std::unique_ptr<db::sqlite::Connection> createDatabase(const QString &file);

} // namespace hostdb
