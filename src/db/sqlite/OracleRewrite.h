#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace db::sqlite::oracle {

// The table column a positional parameter is stored into (INSERT ... VALUES, SET c = ?n),
// so a text bind can be converted the way the column's type asks. No table: the parameter
// is compared with a number, so a text is read as a number.
struct BindTarget {
    QString table;  // engine table name ("KORVO_PEC.CARCACA_PESAGEM")
    QString column; // upper case
    bool compared = false; // only compared with the column: a text is read as its number, if any
};

struct Rewrite {
    QString sql;
    QHash<int, BindTarget> targets; // 1-based parameter position -> column
    bool noOp = false;               // the statement has no effect here (SET ROLE)
};

// Rewrites one Oracle statement (positional parameters ?1, ?2...) into the engine's SQL.
// `isRoutine` tells whether an upper-case qualified name is a registered host routine.
// Throws DatabaseError for constructs the engine cannot honour.
Rewrite rewriteStatement(const QString &positionalSql, const std::function<bool(const QString &)> &isRoutine);

// One of the host's schemas (upper case).
bool isSchema(const QString &upperName);

// "SET ROLE ..." (whatever follows: it may carry a password).
bool isSetRole(const QString &sql);

} // namespace db::sqlite::oracle
