#pragma once

#include <QString>

#include <memory>

namespace db {
class Database;
}

namespace tools {

// Throws Erro with a one-line reason unless `file` is an existing host database (an SQLite
// file holding the KORVO tables). Looks read-only: nothing is created or changed. Call it
// before the dialect is installed, which would set up (and write to) any handle opened.
void checkHostDatabase(const QString &file);

// The named database on `file`, opened read-write after checkHostDatabase, without ever
// creating the file.
std::unique_ptr<db::Database> openHostDatabase(const QString &file, const QString &name);

} // namespace tools
