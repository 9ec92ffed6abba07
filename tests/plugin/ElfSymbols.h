#pragma once

#include <QSet>
#include <QString>

namespace testlib {
// The names a shared object defines in its dynamic symbol table (global and weak symbols
// with a section), read from the ELF file itself. Throws std::runtime_error on a bad file.
QSet<QString> definedDynamicSymbols(const QString &file);
} // namespace testlib
