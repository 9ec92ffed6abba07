#pragma once

#include <QString>

#include <functional>

namespace db::pg {

// One Oracle statement made PostgreSQL's (with orafce first on the search path):
// - positional parameters ?n become $n;
// - '' is NULL; NVL is COALESCE; SYSDATE the wall clock of the session's zone (the database's
//   `timezone`, which the installation sets to the plant's), cut to the second; USER the
//   session user in upper case; DELETE t gets its FROM; SET ROLE has no effect here;
// - SCHEMA.SEQ.NEXTVAL / CURRVAL call the sequence functions;
// - host routines (SCHEMA.PACKAGE.NAME, SCHEMA.NAME) become the server's routines
//   (schema.package$name), with () where the call has none;
// - `||` chains concatenate with NULL as empty text, numbers printed as Oracle prints them
//   (".5"), and an all-empty result is NULL; a + or - after a `||` takes the text so far as a
//   number (Oracle: same precedence, left to right);
// - DECODE is a CASE that matches NULL with NULL; its results take the first one's type;
// - TO_CHAR(n, fmt) prints D and G with the session's characters and overflows as Oracle does;
// - `/` always divides exactly (integer operands included);
// - `(+)` is refused: Oracle's outer-join marker has no equivalent.
// Throws DatabaseError for what cannot run.
struct Rewrite {
    QString sql;
    bool noOp = false;    // nothing to run (SET ROLE)
    bool sysdate = false; // the text holds kSysdate, to be replaced when the clock is fixed
    bool routine = false; // calls one of the host's routines (which read the clock themselves)
    // With a LIKE: the text where every operand before LIKE is converted to text as Oracle
    // converts it, for when the server finds a number there. Not the first choice: it keeps
    // an index off a text column.
    QString likeAsText;
};

// What SYSDATE becomes; a fixed clock (tests) replaces it by that moment. Cut, not rounded as
// LOCALTIMESTAMP(0) is: half a second before midnight is still the old day, as in Oracle.
inline constexpr const char *kSysdate = "CAST(date_trunc('second', LOCALTIMESTAMP) AS TIMESTAMP(0))";

// `routine` maps an upper-case qualified name to the server's name of the routine, or empty.
Rewrite rewriteOracle(const QString &positionalSql, const std::function<QString(const QString &)> &routine);

} // namespace db::pg
