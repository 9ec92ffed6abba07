#include "TempDir.h"

#include "Erro.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

QString privateTempDir()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir(base).exists())
        base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty() || !QDir(base).exists())
        base = QStringLiteral("/tmp");
    const QString dir = base + QStringLiteral("/korvo-") + QString::number(getuid());
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw Erro(QStringLiteral("Não foi possível criar a pasta temporária %1.").arg(dir));
    struct stat st {};
    // lstat: a symlink planted by someone else must not be followed.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()
        || (st.st_mode & 0077) != 0)
        throw Erro(QStringLiteral("A pasta temporária %1 não é segura.").arg(dir));
    return dir;
}

QString createTempFile(QFile &file, const QString &prefix, const QString &suffix)
{
    const QString dir = privateTempDir();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = dir + u'/' + prefix
                             + QString::number(QRandomGenerator::global()->generate64(), 36) + suffix;
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            break;
        }
        return name;
    }
    throw Erro(QStringLiteral("Não foi possível criar um arquivo temporário em %1.").arg(dir));
}

} // namespace core
