#pragma once

#include "db/Types.h"

#include <QString>
#include <QVariant>

struct sqlite3;

namespace db::sqlite {
class Connection;
struct Result;
}

namespace db::sqlite::oracle {

// The dialect's SQL functions on one handle.
void registerFunctions(sqlite3 *db);
// Every registered routine as an SQL function named by its qualified name.
void registerRoutineFunctions(sqlite3 *db);

// The session table and DUAL (TEMP objects of the connection).
void createSessionObjects(sqlite3 *db);

// "BEGIN ... END;" (and not "BEGIN TRANSACTION").
bool isAnonymousBlock(const QString &sql);
// Runs a block atomically; returns the rows its statements changed.
int executeBlock(Connection &c, const QString &sql, const Params &params);

} // namespace db::sqlite::oracle
