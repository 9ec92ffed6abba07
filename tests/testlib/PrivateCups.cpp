/*
 * Runs a throwaway cupsd whose queues write their jobs into files, so that a test can print and
 * then compare bytes. start() builds a folder with configuration, backend and socket, launches the
 * daemon and points CUPS_SERVER at it; addRawQueue() then ties a queue to a capture folder through
 * lpadmin. The backend script drops each job there, and jobs() or waitForJobs() read them back
 * from disk without asking the scheduler. The temporary folder outlives stop(), so captured jobs
 * stay readable until the next start() or the destructor.
 */
#include "PrivateCups.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cups/cups.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testlib {
namespace {

// Copies the job to <dir>/job-<id>; the rename makes a job appear whole or not at all.
const char *const kBackend = R"SH(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Job capture"'
  exit 0
fi
dir="${DEVICE_URI#capture:}"
out="$dir/job-$(printf '%08d' "$1")"
if [ $# -ge 6 ]; then cat "$6" > "$out.part"; else cat > "$out.part"; fi || exit 1
mv "$out.part" "$out"
)SH";

// A short write counts as failure. Empty perms leave the mode the file was created with; otherwise
// the mode is set once the content is written and the file closed.
bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions perms = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return perms == QFile::Permissions{} || f.setPermissions(perms);
}

// Only a successful connect proves that the daemon is listening; the socket file alone would not,
// as it can exist with nobody behind it.
bool acceptsConnections(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= keeps one byte for the terminating zero, which the zeroed addr already supplies: with
    // a 108-byte sun_path, at most 107 bytes of path fit.
    if (static_cast<size_t>(path.size()) >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

PrivateCups::PrivateCups() = default;

PrivateCups::~PrivateCups()
{
    // The daemon goes first, while its folder still exists; dir_ is removed only when the members
    // are destroyed after this body.
    stop();
    if (serverSet_) {
        if (hadPreviousServer_)
            qputenv("CUPS_SERVER", previousServer_);
        else
            qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
}

QString PrivateCups::socketPath() const
{
    return dir_ ? dir_->filePath(QStringLiteral("cups.sock")) : QString();
}

// Needs the folder that start() creates, as dir_ is dereferenced unchecked; jobs() and
// addRawQueue() test for that before they call it.
QString PrivateCups::captureDir(const QString &queue) const
{
    return dir_->filePath(QStringLiteral("capture/") + queue);
}

bool PrivateCups::running() const
{
    return cupsd_.state() == QProcess::Running;
}

// Does nothing if the daemon already runs. After a stop() it builds everything anew in another
// folder, so queues must be added again and earlier captures are gone.
bool PrivateCups::start(QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (running())
        return true;
    // A Unix socket path must fit in 108 bytes.
    QString base = QDir::tempPath();
    // 60 characters of base, 18 of "/korvo-cups-XXXXXX" and 10 of "/cups.sock" make 88 for a plain
    // ASCII path, well under the limit.
    if (base.size() > 60)
        base = QStringLiteral("/tmp");
    dir_ = std::make_unique<QTemporaryDir>(base + QStringLiteral("/korvo-cups-XXXXXX"));
    if (!dir_->isValid())
        return fail(QStringLiteral("no temporary folder for cupsd"));
    const QString d = dir_->path();
    for (const char *sub : {"bin/backend", "spool", "tmp", "cache", "state", "capture"})
        if (!QDir().mkpath(d + u'/' + QLatin1String(sub)))
            return fail(QStringLiteral("cannot create %1").arg(QLatin1String(sub)));
    // ServerBin points at this folder's bin, so the system's helper programs have to be reachable
    // from there, while bin/backend holds just the capture script.
    for (const char *sub : {"daemon", "notifier"})
        QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub),
                    d + QStringLiteral("/bin/") + QLatin1String(sub));
    // Mode 0700: a root scheduler then runs the backend as root instead of "lp", so it can write the capture
    // folder.
    if (!writeFile(d + QStringLiteral("/bin/backend/capture"), kBackend,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(QStringLiteral("cannot write the capture backend"));

    // Listens on the Unix socket alone. The open policy and the missing authentication let lpadmin
    // create queues without asking for a password.
    const QByteArray cupsdConf = "Listen " + QFile::encodeName(socketPath())
                                 + "\n"
                                   "LogLevel warn\n"
                                   "Browsing Off\n"
                                   "WebInterface No\n"
                                   "DefaultAuthType None\n"
                                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                   "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                   "  </Limit>\n</Policy>\n";
    const QByteArray dd = QFile::encodeName(d);
    // Everything the scheduler writes (spool, cache, state, logs) is led into the temporary
    // folder; only DataDir still names the system's files.
    const QByteArray filesConf = "ServerRoot " + dd + "\nServerBin " + dd
                                 + "/bin\nDataDir /usr/share/cups\n"
                                   "RequestRoot "
                                 + dd + "/spool\nTempDir " + dd + "/tmp\nCacheDir " + dd
                                 + "/cache\n"
                                   "StateDir "
                                 + dd + "/state\nErrorLog " + dd + "/error_log\nAccessLog " + dd
                                 + "/access_log\nPageLog " + dd + "/page_log\n";
    if (!writeFile(d + QStringLiteral("/cupsd.conf"), cupsdConf)
        || !writeFile(d + QStringLiteral("/cups-files.conf"), filesConf))
        return fail(QStringLiteral("cannot write the cupsd configuration"));

    cupsd_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -f keeps cupsd in the foreground, hence a child of this QProcess; a daemon that detached
    // itself could be neither watched nor ended through cupsd_.
    cupsd_.start(QStringLiteral("/usr/sbin/cupsd"),
                 {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                  QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
    if (!cupsd_.waitForStarted(5000))
        return fail(QStringLiteral("cupsd did not start: ") + cupsd_.errorString());
    // waitForStarted() only tells that the program was launched. The socket is polled every 10 ms,
    // for at most 10 seconds, before callers may use the server.
    const QDeadlineTimer deadline(10000);
    while (!acceptsConnections(socketPath())) {
        if (!running() || deadline.hasExpired()) {
            QFile log(d + QStringLiteral("/error_log"));
            log.open(QIODevice::ReadOnly);
            // Stopped before the log is read, so the message also holds what cupsd wrote while
            // shutting down.
            stop();
            return fail(QStringLiteral("cupsd did not come up: ") + QString::fromUtf8(log.readAll()));
        }
        QThread::msleep(10);
    }

    // Saved on the first start only: on a second one CUPS_SERVER already names a socket of this
    // object, and saving that would lose the caller's value.
    if (!serverSet_) {
        hadPreviousServer_ = qEnvironmentVariableIsSet("CUPS_SERVER");
        previousServer_ = qgetenv("CUPS_SERVER");
        serverSet_ = true;
    }
    qputenv("CUPS_SERVER", QFile::encodeName(socketPath()));
    cupsSetServer(nullptr); // forget a server libcups may have cached for this thread
    return true;
}

// Asks with SIGTERM and kills after 5 seconds. CUPS_SERVER and dir_ are left alone.
void PrivateCups::stop()
{
    if (cupsd_.state() == QProcess::NotRunning)
        return;
    cupsd_.terminate();
    if (!cupsd_.waitForFinished(5000)) {
        cupsd_.kill();
        cupsd_.waitForFinished(2000);
    }
}

// The child inherits this process's environment, so CUPS_SERVER leads it to the private daemon.
// Channels are merged to get lpadmin's complaints into the error text.
bool PrivateCups::lpadmin(const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("lpadmin"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("lpadmin %1: %2").arg(args.join(u' '), QString::fromUtf8(p.readAll()));
        return false;
    }
    return true;
}

bool PrivateCups::addRawQueue(const QString &name, QString *error)
{
    if (!running()) {
        if (error)
            *error = QStringLiteral("cupsd is not running");
        return false;
    }
    // The backend does not create its target folder, so it must exist before the first job.
    QDir().mkpath(captureDir(name));
    // The URI's scheme, "capture", selects the backend script of that name, which strips
    // "capture:" and uses the rest as its folder. -E after -p enables the queue and makes it
    // accept jobs.
    return lpadmin({QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("capture:") + captureDir(name)},
                   error);
}

bool PrivateCups::setDefault(const QString &name, QString *error)
{
    return lpadmin({QStringLiteral("-d"), name}, error);
}

QList<QByteArray> PrivateCups::jobs(const QString &queue) const
{
    QList<QByteArray> out;
    if (!dir_)
        return out;
    const QDir dir(captureDir(queue));
    // The backend pads job numbers to eight digits, so name order is job order: job-00000009 sorts
    // before job-00000010, where a bare 9 would sort after 10.
    for (const QString &name : dir.entryList({QStringLiteral("job-*")}, QDir::Files, QDir::Name)) {
        // A job still being copied matches job-* as well, under its temporary name.
        if (name.endsWith(QLatin1String(".part")))
            continue;
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out << f.readAll();
    }
    return out;
}

// On timeout it returns what there is, so callers must check the size; it can also exceed count.
// The calling thread sleeps between looks and handles no events meanwhile.
QList<QByteArray> PrivateCups::waitForJobs(const QString &queue, int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    QList<QByteArray> got = jobs(queue);
    while (got.size() < count && !deadline.hasExpired()) {
        QThread::msleep(20);
        got = jobs(queue);
    }
    return got;
}

} // namespace testlib
