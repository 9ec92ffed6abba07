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
// A server (a postgresql:// URI or a conninfo) is checked once connected, by openHostDatabase.
void checkHostDatabase(const QString &file);

// The named database on `target` (a file, or a server's URI or conninfo), opened read-write
// after checkHostDatabase, without ever creating a file. A server database without the
// host's KORVO schema is refused.
std::unique_ptr<db::Database> openHostDatabase(const QString &target, const QString &name);

} // namespace tools
