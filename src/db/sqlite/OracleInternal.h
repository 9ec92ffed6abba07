#pragma once

#include "db/Types.h"
#include "db/oracle/Format.h"
#include "db/oracle/Tokenizer.h"

#include <QString>
#include <QVariant>

struct sqlite3;

namespace db::sqlite {
class Connection;
}

namespace db::sqlite::oracle {

// The tokenizer and Oracle's formats serve both engines.
using namespace ::db::oracle;

// The dialect's SQL functions on one handle.
void registerFunctions(sqlite3 *db);
// Every registered routine as an SQL function named by its qualified name.
void registerRoutineFunctions(sqlite3 *db);

// The session table and DUAL (TEMP objects of the connection).
void createSessionObjects(sqlite3 *db);

} // namespace db::sqlite::oracle
