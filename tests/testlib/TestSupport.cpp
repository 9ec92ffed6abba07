#include "TestSupport.h"

#include <QDir>

namespace testlib {

TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/korvo-test-XXXXXX")) {}

QString artefactDir()
{
    QString base = qEnvironmentVariable("KORVO_BINARY_DIR");
    if (base.isEmpty())
        base = QDir::currentPath();
    const QString dir = base + QStringLiteral("/artefacts");
    QDir().mkpath(dir);
    return dir;
}

} // namespace testlib
