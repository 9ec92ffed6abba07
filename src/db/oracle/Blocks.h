#pragma once

#include "db/Types.h"

#include <QString>

#include <functional>

namespace db {
class Connection;
}

namespace db::oracle {

// The anonymous blocks the library sends, run statement by statement on any engine:
//   BEGIN <procedure call>; ... END;          (with or without arguments)
//   BEGIN UPDATE/DELETE/INSERT ...; COMMIT; ... END;
//   BEGIN UPDATE ...; IF SQL%NOTFOUND THEN <statement>; [ELSE ...] END IF; END;
// Anything else is refused with a clear error. A block is atomic: an error rolls back to its
// start (or its last COMMIT) and reaches the caller; COMMIT commits the session's open work.

// "BEGIN ... END;" or "DECLARE ..." (and not the engine's own "BEGIN [TRANSACTION]").
bool isAnonymousBlock(const QString &sql);

// How the engine runs a call of the routine with this upper-case qualified name, as the
// words put before the call ("SELECT ", "CALL "); empty when there is no such routine.
using CallPrefix = std::function<QString(const QString &upperName)>;

// Runs a block through c.execute(); returns the rows its statements changed.
int executeBlock(Connection &c, const QString &sql, const Params &params, const CallPrefix &callPrefix);

} // namespace db::oracle
