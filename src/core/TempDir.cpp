/*
 * Creates temporary files inside one folder that only this user can enter. The first call to
 * privateTempDir() picks and makes the folder; later calls return the same path after checking it
 * again. createTempFile() starts there, then tries random names until an exclusive create
 * succeeds.
 */
#include "TempDir.h"

#include "Erro.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// Mode 0700 & 0077 is 0 and passes; 0750 & 0077 is 0050 and fails.
bool isPrivateDir(const QByteArray &path)
{
    struct stat st {};
    // lstat: a symlink planted by someone else must not be followed.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()
           && (st.st_mode & 0077) == 0;
}

QString makePrivateDir()
{
    // The user's runtime folder is private already: a fixed name inside it is safe.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        const QString dir = runtime + QStringLiteral("/korvo");
        const QByteArray path = QFile::encodeName(dir);
        // An existing folder is accepted because the name is fixed and later runs find it again;
        // isPrivateDir() then decides whether it may be used.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            throw Erro(QStringLiteral("Não foi possível criar a pasta temporária %1.").arg(dir));
        if (!isPrivateDir(path))
            throw Erro(QStringLiteral("A pasta temporária %1 não é segura.").arg(dir));
        return dir;
    }
    // In a shared folder a predictable name could be taken first by someone else.
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty() || !QDir(base).exists())
        base = QStringLiteral("/tmp");
    // mkdtemp() replaces the X characters in place, so this must be a writable buffer and holds
    // the real name afterwards.
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/korvo-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        throw Erro(QStringLiteral("Não foi possível criar uma pasta temporária em %1.").arg(base));
    // Left behind only when something is still in it.
    static QByteArray made;
    // The exit callback captures nothing, so the path must be in a static.
    made = pattern;
    std::atexit([] { ::rmdir(made.constData()); });
    return QFile::decodeName(pattern);
}

} // namespace

QString privateTempDir()
{
    static QMutex mutex;
    static QString dir;
    // The lock covers creation too, so two threads cannot each make a folder.
    const QMutexLocker lock(&mutex);
    if (dir.isEmpty())
        dir = makePrivateDir();
    else if (!isPrivateDir(QFile::encodeName(dir)))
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
            // Only a name collision is worth another try; any other error would repeat.
            if (errno == EEXIST)
                continue;
            break;
        }
        // On success the file owns the descriptor; on failure it must be closed here.
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            break;
        }
        return name;
    }
    throw Erro(QStringLiteral("Não foi possível criar um arquivo temporário em %1.").arg(dir));
}

} // namespace core
