#include "PrinterOutput.h"

#include "core/Erro.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace labels {
namespace {

const char *const kDocumentName = "Spooler Document Name";

std::atomic<qint64> deadlineMs{kDefaultDeviceDeadline.count()};

// How often a FIFO without a reader, or a serial line's output queue, is looked at again.
constexpr int kRecheckMs = 10;
// libcups waits in slices of this length and asks between them whether to go on waiting.
constexpr double kCupsSliceSeconds = 0.1;

int remainingMs(const QDeadlineTimer &deadline)
{
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

void sleepWithin(const QDeadlineTimer &deadline)
{
    QThread::msleep(static_cast<unsigned long>(std::min(kRecheckMs, remainingMs(deadline))));
}

QString timeoutText(const QString &port, qint64 budgetMs)
{
    const QString span = budgetMs % 1000 == 0 ? QStringLiteral("%1 s").arg(budgetMs / 1000)
                                              : QStringLiteral("%1 ms").arg(budgetMs);
    return QStringLiteral("Tempo esgotado ao enviar a etiqueta para %1 (%2).").arg(port, span);
}

// A reader that goes away in the middle of a label must fail the write with EPIPE instead
// of ending the station with SIGPIPE. The signal is held for this thread only and a
// SIGPIPE raised meanwhile is consumed before the mask is restored.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeHeld()
    {
        if (!wasPending_) {
            const timespec now{};
            while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld &) = delete;
    SigpipeHeld &operator=(const SigpipeHeld &) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool wasPending_ = false;
};

enum class Wait { Ready, Expired, Failed };

Wait waitWritable(int fd, const QDeadlineTimer &deadline)
{
    for (;;) {
        if (deadline.hasExpired())
            return Wait::Expired;
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0)
            return Wait::Ready; // POLLERR and POLLHUP too: the next write reports them
        if (n < 0 && errno != EINTR)
            return Wait::Failed;
    }
}

// Failed labels are not worth waiting for: a serial line's close would otherwise wait for
// its queued output to go out.
void closeDiscarding(int fd)
{
    if (::isatty(fd))
        ::tcflush(fd, TCOFLUSH);
    ::close(fd);
}

struct Dests {
    cups_dest_t *list = nullptr;
    int count = 0;
    explicit Dests(http_t *http) { count = cupsGetDests2(http, &list); }
    ~Dests() { cupsFreeDests(count, list); }
    Dests(const Dests &) = delete;
    Dests &operator=(const Dests &) = delete;
};

// The caller's CUPS client settings: libcups keeps them per thread.
struct Client {
    QByteArray server;
    int port = 0;
    http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    QByteArray user;

    static Client ofThisThread() { return {cupsServer(), ippPort(), cupsEncryption(), cupsUser()}; }
    void applyToThisThread() const
    {
        cupsSetServer(server.constData());
        ippSetPort(port);
        cupsSetEncryption(encryption);
        cupsSetUser(user.constData());
    }
};

// A connection to the scheduler whose every wait, the connect included, ends at the
// deadline: libcups calls keepWaiting after each slice without an answer.
class Connection {
public:
    explicit Connection(const QDeadlineTimer &deadline) : deadline_(deadline)
    {
        const int ms = remainingMs(deadline_);
        if (ms > 0)
            http =
                httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, ms, nullptr);
        if (http)
            httpSetTimeout(http, kCupsSliceSeconds, &Connection::keepWaiting, this);
    }
    ~Connection()
    {
        if (http)
            httpClose(http);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool expired() const { return deadline_.hasExpired(); }

    http_t *http = nullptr;

private:
    static int keepWaiting(http_t *, void *self)
    {
        return static_cast<Connection *>(self)->expired() ? 0 : 1;
    }

    QDeadlineTimer deadline_;
};

// One document in one job; false when any step fails (the job is cancelled then, unless
// the deadline has passed: every further request would wait again). No step starts after
// the deadline.
bool spool(const Connection &c, const char *dest, const char *format, const QByteArray &bytes)
{
    if (c.expired())
        return false;
    http_t *http = c.http;
    const int job = cupsCreateJob(http, dest, kDocumentName, 0, nullptr);
    if (job <= 0 || c.expired())
        return false;
    bool ok = cupsStartDocument(http, dest, job, kDocumentName, format, 1) == HTTP_STATUS_CONTINUE;
    if (ok && !bytes.isEmpty())
        ok = cupsWriteRequestData(http, bytes.constData(), static_cast<size_t>(bytes.size()))
             == HTTP_STATUS_CONTINUE;
    if (ok)
        return cupsFinishDocument(http, dest) == IPP_STATUS_OK;
    if (c.expired())
        return false;
    cupsFinishDocument(http, dest);
    cupsCancelJob2(http, dest, job, 0);
    return false;
}

struct Outcome {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;

    bool isDone()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
};

// Submissions given up on run on for a moment, until their connection notices the deadline.
// They are joined later, at the latest when the library is unloaded, which must not happen
// while one of them still runs its code.
class Abandoned {
public:
    void keep(std::thread thread, std::shared_ptr<Outcome> outcome)
    {
        std::vector<std::thread> ended;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = running_.begin(); it != running_.end();) {
                if (it->second->isDone()) {
                    ended.push_back(std::move(it->first));
                    it = running_.erase(it);
                } else {
                    ++it;
                }
            }
            running_.emplace_back(std::move(thread), std::move(outcome));
        }
        for (std::thread &t : ended)
            t.join();
    }
    ~Abandoned()
    {
        for (auto &r : running_)
            r.first.join();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::thread, std::shared_ptr<Outcome>>> running_;
};

Abandoned &abandoned()
{
    static Abandoned instance;
    return instance;
}

// Runs `submit` on a thread of its own and waits for it until the deadline at most. Some
// waits inside libcups no timeout reaches (a second for "100 Continue" on every request, a
// reconnect after a failed one), so only the caller can keep to the deadline. A submission
// given up on ends by itself soon after: its connection's waits end at the deadline too.
bool submitWithinDeadline(std::function<bool(const Connection &)> submit)
{
    const QDeadlineTimer deadline(deadlineMs.load());
    auto outcome = std::make_shared<Outcome>();
    std::thread worker;
    try {
        worker = std::thread([outcome, deadline, client = Client::ofThisThread(),
                              submit = std::move(submit)] {
            client.applyToThisThread();
            bool ok = false;
            {
                const Connection c(deadline);
                ok = c.http && submit(c);
            }
            const std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->ok = ok;
            outcome->done = true;
            outcome->finished.notify_all();
        });
    } catch (const std::system_error &) {
        return false;
    }
    bool ok = false;
    {
        std::unique_lock<std::mutex> lock(outcome->mutex);
        while (!outcome->done && !deadline.hasExpired())
            outcome->finished.wait_for(lock, std::chrono::milliseconds(remainingMs(deadline)));
        if (!outcome->done) {
            lock.unlock();
            abandoned().keep(std::move(worker), std::move(outcome));
            return false;
        }
        ok = outcome->ok;
    }
    worker.join();
    return ok;
}

} // namespace

void setDeviceDeadline(std::chrono::milliseconds deadline)
{
    deadlineMs = deadline.count() > 0 ? deadline.count() : kDefaultDeviceDeadline.count();
}

std::chrono::milliseconds deviceDeadline()
{
    return std::chrono::milliseconds(deadlineMs.load());
}

void writeToPort(const QString &port, const QByteArray &bytes)
{
    const QString abrir = QStringLiteral("Problemas ao abrir a porta %1 da impressora !").arg(port);
    if (port.isEmpty())
        throw Erro(abrir);
    // Where a relative name lands depends on whoever started the process.
    if (!port.startsWith(u'/'))
        throw DestinoRecusado(QStringLiteral("O destino da etiqueta %1 não é um caminho absoluto. Informe o "
                                             "caminho completo do arquivo ou dispositivo da impressora.")
                                  .arg(port));
    const qint64 budget = deadlineMs.load();
    const QDeadlineTimer deadline(budget);
    const QByteArray path = QFile::encodeName(port);

    int fd = -1;
    // A planted symlink must not turn a label into an overwrite of someone's file; only
    // links to devices and FIFOs (the stable names of serial and USB ports) are followed.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
    for (;;) {
        fd = ::open(path.constData(), flags, 0600);
        if (fd >= 0)
            break;
        if (errno == EINTR)
            continue;
        const int openErrno = errno;
        struct stat alvo {};
        if (openErrno == ELOOP && (flags & O_NOFOLLOW) && ::stat(path.constData(), &alvo) == 0
            && (S_ISCHR(alvo.st_mode) || S_ISFIFO(alvo.st_mode))) {
            flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
            continue;
        }
        if (openErrno == ELOOP)
            throw DestinoRecusado(QStringLiteral("O destino da etiqueta %1 é um link simbólico para um "
                                                 "arquivo e foi recusado.")
                                      .arg(port));
        // A FIFO refuses a non-blocking writer until its reader has opened it.
        struct stat st {};
        if (openErrno != ENXIO || ::stat(path.constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
            throw Erro(abrir);
        if (deadline.hasExpired())
            throw Erro(timeoutText(port, budget));
        sleepWithin(deadline);
    }

    const SigpipeHeld sigpipe;
    const auto fail = [&](const QString &mensagem) {
        closeDiscarding(fd);
        throw Erro(mensagem);
    };
    struct stat aberto {};
    // The link was checked before opening: the opened object must still be a device or FIFO.
    if (!(flags & O_NOFOLLOW)
        && (::fstat(fd, &aberto) != 0 || !(S_ISCHR(aberto.st_mode) || S_ISFIFO(aberto.st_mode))))
        fail(abrir);
    const QString enviar = QStringLiteral("Problemas ao enviar dados para a impressora !");
    qsizetype done = 0;
    bool saidReady = false;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            saidReady = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A driver without poll support (a parallel port) always says ready: pace the retries.
            if (saidReady)
                sleepWithin(deadline);
            const Wait w = waitWritable(fd, deadline);
            saidReady = w == Wait::Ready;
            if (w == Wait::Expired)
                fail(timeoutText(port, budget));
            if (w == Wait::Failed)
                fail(enviar);
            continue;
        }
        fail(enviar);
    }
    // A serial line's close waits until the queued output has gone out (up to the driver's
    // closing wait, often 30 s): let it drain within the deadline instead.
    if (::isatty(fd)) {
        int queued = 0;
        while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
            if (deadline.hasExpired())
                fail(timeoutText(port, budget));
            sleepWithin(deadline);
        }
    }
    if (::close(fd) != 0)
        throw Erro(QStringLiteral("Problemas ao fechar a conexão com a impressora !"));
}

bool printRaw(const QString &nameContains, const QByteArray &bytes)
{
    return submitWithinDeadline([wanted = nameContains.toUpper(), bytes](const Connection &c) {
        const Dests dests(c.http);
        const cups_dest_t *chosen = nullptr;
        for (int i = 0; i < dests.count && !chosen; ++i)
            if (QString::fromUtf8(dests.list[i].name).toUpper().contains(wanted))
                chosen = &dests.list[i];
        if (!chosen)
            chosen = cupsGetDest(nullptr, nullptr, dests.count, dests.list);
        return chosen && spool(c, chosen->name, CUPS_FORMAT_RAW, bytes);
    });
}

void printTextOnDefault(const QByteArray &utf8Text)
{
    const bool printed = submitWithinDeadline([utf8Text](const Connection &c) {
        const Dests dests(c.http);
        const cups_dest_t *dest = cupsGetDest(nullptr, nullptr, dests.count, dests.list);
        return dest && spool(c, dest->name, CUPS_FORMAT_TEXT, utf8Text);
    });
    if (!printed)
        throw Erro(QStringLiteral("Problemas ao abrir a impressora padrão !"));
}

} // namespace labels
