#pragma once

#include <functional>

struct sqlite3;

namespace db::sqlite {

class Connection;

// Makes the embedded engine accept the library's Oracle SQL and give Oracle's results,
// on every connection opened or adopted through Connection (a raw handle is prepared by
// prepareOracleConnection; no process-wide engine hook, so nothing of a plug-in's copy of
// this code stays in the engine after it is unloaded):
// - set-up: TEMP view DUAL (one row, DUMMY 'X'), a TEMP session table, case-sensitive
//   LIKE, no double-quoted-string fallback;
// - statements rewritten (identifier case, schema-qualified tables as "SCHEMA.TABLE",
//   sequences, host routines as functions, SYSDATE/USER, NVL, '' as NULL, + - * / as exact
//   decimal arithmetic (division always real, by zero an error), `||` with Oracle's
//   precedence and NULL handling, text compared with a number read as a number, numbers in
//   LIKE as Oracle writes them; CREATE/ALTER keep the engine's operators; SET ROLE accepted
//   without effect; `(+)` rejected);
// - binds converted (empty text is NULL; dates as text; text into DATE and NUMBER
//   columns read with the session's NLS settings);
// - Oracle's functions (ROUND, MOD, DECODE, TO_CHAR, RPAD, TRIM, SUBSTR, UPPER...);
// - anonymous blocks of the shapes the library sends;
// - the session routines KORVO.SET_NLS_PARAMETERS, KORVO.PKG_KORVO.SET_EMPRESA and
//   KORVO.PKG_KORVO.GET_EMPRESA.
// Host routines are whatever the registry (Routines.h) holds: a routine registered after a
// connection was prepared becomes callable on it too. Installers set with
// setRoutineInstaller run here (or at once, when the dialect is already installed), so one
// call switches everything on. Idempotent.
void installOracleDialect();

// Puts the pass-through dialect back. A plug-in calls it before it is unloaded.
void uninstallOracleDialect();

// Something that registers more routines (the host database's); idempotent.
void setRoutineInstaller(std::function<void()> installer);

// Prepares one handle for the dialect (what every connection gets); idempotent.
void prepareOracleConnection(sqlite3 *handle);

} // namespace db::sqlite
