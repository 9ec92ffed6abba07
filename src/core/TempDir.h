#pragma once

#include <QString>

class QFile;

namespace core {

// The process's private temporary folder (mode 0700, owned by us): "korvo" under
// $XDG_RUNTIME_DIR, or else a new folder made by mkdtemp under $TMPDIR (or /tmp) for this
// process. Created on first use. Throws Erro if it cannot be made safe.
QString privateTempDir();

// Creates a new file exclusively in the private folder; the name starts with `prefix`
// and ends with `suffix`. The file is open for writing on return.
QString createTempFile(QFile &file, const QString &prefix, const QString &suffix);

} // namespace core
