#pragma once

#include <QString>
#include <QVariant>

class QWidget;

namespace lookup {

// Opens one lookup dialog over `sql` on "Data_Base" and returns what it returned: a value,
// a list of texts (the report lookup) or null when nothing was chosen.
// kind: "5", "2", "1" (the parameter-driven one; word search when the statement names
// :WordSearch), "report" or "report-multi" (first column SEL).
// Uses the library's dialog when it exists, a fresh one otherwise. Throws Erro on an
// unknown kind; database errors of the single-value lookups propagate.
QVariant runLookupFromCommandLine(const QString &kind, const QString &sql, QWidget *parent = nullptr);

// The result as printable text: "NULL", the value, or one list entry per line.
QString lookupResultText(const QVariant &result);

} // namespace lookup
