/*
 * Emulates an Oracle session on top of a SQLite connection by keeping its state in one row of a
 * TEMP table. session() and setSession() first call createSessionObjects(), so callers need no
 * set-up step of their own. They then read or update the row with ID 1. The same set-up creates
 * the DUAL view that Oracle queries select from.
 */
#include "Connection.h"
#include "OracleInternal.h"
#include "Routines.h"

#include <QRandomGenerator>

#include <sqlite3.h>

namespace db::sqlite {
namespace oracle {

void createSessionObjects(sqlite3 *db)
{
    // Runs on every session() and setSession() call, so this probe ends the work early once the
    // table exists.
    if (sqlite3_table_column_metadata(db, "temp", "ORA_SESSION", nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr)
        == SQLITE_OK)
        return;
    // Hand-off rows are kept per session: the id tells this connection from every other one,
    // in this process or another, on the same file.
    const QByteArray id = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    // CHECK (ID = 1) limits the table to a single row, and OR IGNORE keeps an existing one. VALUES
    // is positional and must follow the column order. The id is hex digits, so it can be spliced
    // in unescaped.
    const QByteArray sql =
        "CREATE TEMP TABLE IF NOT EXISTS ORA_SESSION (ID INTEGER PRIMARY KEY CHECK (ID = 1),"
        " COMPANY INTEGER NOT NULL, USER_NAME TEXT, NLS_DATE_FORMAT TEXT, NLS_NUMERIC_CHARACTERS TEXT,"
        " NLS_SET INTEGER NOT NULL, SESSION_ID TEXT NOT NULL);"
        "INSERT OR IGNORE INTO temp.ORA_SESSION VALUES (1, 0, 'KORVO', 'dd/mm/yyyy', ',.', 0, '"
        + id + "');"
        "CREATE TEMP VIEW IF NOT EXISTS DUAL AS SELECT 'X' AS DUMMY;";
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // The message is copied into msg before err, which SQLite allocated, is freed.
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_free(err);
        throw DatabaseError(msg, QString(), rc);
    }
}

} // namespace oracle

Session session(Connection &c)
{
    oracle::createSessionObjects(c.handle());
    const Result r = c.executeRaw(QStringLiteral("SELECT COMPANY, USER_NAME, NLS_DATE_FORMAT, NLS_NUMERIC_CHARACTERS,"
                                                 " NLS_SET, SESSION_ID FROM temp.ORA_SESSION WHERE ID = 1"),
                                  {});
    Session s;
    if (r.rows.isEmpty())
        return s;
    // Indexes follow the column order of the SELECT above.
    const auto &row = r.rows[0];
    s.company = row[0].toLongLong();
    s.user = row[1].toString();
    s.nlsDateFormat = row[2].toString();
    s.nlsNumericCharacters = row[3].toString();
    s.nlsSet = row[4].toLongLong() != 0;
    s.id = row[5].toString();
    return s;
}

void setSession(Connection &c, const Session &s)
{
    oracle::createSessionObjects(c.handle());
    // SESSION_ID is left out on purpose: a changed s.id is ignored and the connection keeps the id
    // it was created with.
    c.executeRaw(QStringLiteral("UPDATE temp.ORA_SESSION SET COMPANY = ?1, USER_NAME = ?2, NLS_DATE_FORMAT = ?3,"
                                " NLS_NUMERIC_CHARACTERS = ?4, NLS_SET = ?5 WHERE ID = 1"),
                 {QVariant(s.company), QVariant(s.user), QVariant(s.nlsDateFormat), QVariant(s.nlsNumericCharacters),
                  QVariant(s.nlsSet ? 1 : 0)});
}

} // namespace db::sqlite
