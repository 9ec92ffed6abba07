#pragma once

#include <QString>
#include <QStringList>

namespace db {

// A statement with its named parameters replaced by positional ones (?1, ?2...).
// Every occurrence of a name, in any letter case, maps to the same position.
// ":name" inside literals, quoted identifiers and comments is left alone;
// ":=" is not a parameter; ":\"Quoted Name\"" is a parameter named as quoted.
struct ParsedStatement {
    QString sql;          // positional text
    QStringList names;    // folded names; position i+1 is names[i]
};

ParsedStatement parseStatement(const QString &sql);

// The names of the parameters of a statement, in order of first appearance.
QStringList parameterNames(const QString &sql);

} // namespace db
