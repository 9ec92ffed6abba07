#pragma once

#include <QString>

#include <functional>

namespace db::pg {

// One Oracle statement made PostgreSQL's (with orafce first on the search path):
// - positional parameters ?n become $n;
// - '' is NULL; NVL is COALESCE; SYSDATE the session's local time to the second; USER the
//   session user in upper case; DELETE t gets its FROM; SET ROLE has no effect here;
// - SCHEMA.SEQ.NEXTVAL / CURRVAL call the sequence functions;
// - host routines (SCHEMA.PACKAGE.NAME, SCHEMA.NAME) become the server's routines
//   (schema.package$name), with () where the call has none;
// - `||` chains concatenate with NULL as empty text, and an all-empty result is NULL;
// - `/` always divides exactly (integer operands included);
// - `(+)` is refused: Oracle's outer-join marker has no equivalent.
// Throws DatabaseError for what cannot run.
struct Rewrite {
    QString sql;
    bool noOp = false;    // nothing to run (SET ROLE)
    bool sysdate = false; // the text holds kSysdate, to be replaced when the clock is fixed
    bool routine = false; // calls one of the host's routines (which read the clock themselves)
};

// What SYSDATE becomes; a fixed clock (tests) replaces it by that moment.
inline constexpr const char *kSysdate = "LOCALTIMESTAMP(0)";

// `routine` maps an upper-case qualified name to the server's name of the routine, or empty.
Rewrite rewriteOracle(const QString &positionalSql, const std::function<QString(const QString &)> &routine);

} // namespace db::pg
