/*
 * Drives labels::writeToPort(), printRaw() and printTextOnDefault() against real files, FIFOs,
 * pseudo-terminals and a scheduler socket that never answers. Helper classes play the far end:
 * they read in their own thread, or accept a connection and stay silent. The tests check that
 * labels arrive byte for byte and that a stalled destination fails at the device deadline. That
 * deadline is state shared by the whole process, so tests set it first and cleanup() puts the
 * default back.
 */
#include "host/InstallationSettings.h"
#include "labels/PrinterOutput.h"
#include "testlib/Pty.h"
#include "testlib/TestSupport.h"

#include "TestText.h"

#include <QElapsedTimer>
#include <QTest>

#include <cups/cups.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// More than a pipe or a pseudo-terminal holds, so the writer has to wait for its reader.
constexpr int kLarge = 200 * 1024;
// Changing this value also means changing the text in timeoutText() and the limits in
// gaveUpAtTheDeadline().
constexpr auto kShort = 300ms;
// Long enough that a destination that works never meets it, short of the 5 s default.
constexpr auto kGenerous = 4000ms;

// A stalled destination gives up after kShort, not before, and not a second or more later
// (libcups alone waits a second for every request it sends). Not a speed goal: the margin
// only has to tell the deadline from those waits.
bool gaveUpAtTheDeadline(qint64 tookMs)
{
    // With the 300 ms deadline, a send that took 300 ms passes, 249 ms counts as giving up early
    // and 1500 ms as too late.
    return tookMs >= 250 && tookMs < 1500;
}

// Every byte value, CR, LF and NUL included, in an order that shows a lost or repeated piece.
QByteArray label(int size)
{
    // Stepping by 31, which is odd, runs through all 256 byte values. The i / 251 term shifts the
    // pattern, so blocks of 256 bytes differ: byte 0 is 0, but byte 256 is (7936 + 1) & 0xFF = 1.
    // Without the shift, losing exactly 256 bytes in the middle would be hard to see.
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    return out;
}

// The 300 is written out, so this text fits only sends made under kShort.
QString timeoutText(const QString &port)
{
    return QStringLiteral("Tempo esgotado ao enviar a etiqueta para %1 (300 ms).").arg(port);
}

// The reading end of a FIFO, in a thread of its own: opens it (after `delay`), reads until
// the writer closes or `limit` bytes have come, and closes.
class FifoReader {
public:
    // A negative limit means reading until the writer closes.
    FifoReader(const QString &path, std::chrono::milliseconds delay = 0ms, qsizetype limit = -1)
        : path_(QFile::encodeName(path))
    {
        // Started in the constructor body, when path_, got_ and done_ already exist for the thread
        // to use.
        thread_ = std::thread([this, delay, limit] {
            // During the delay the FIFO has no reader at all, which is what the late-reader case
            // needs.
            std::this_thread::sleep_for(delay);
            const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC); // waits for a writer
            if (fd >= 0) {
                char buf[4096];
                // The limit is tested between reads, so more can arrive than was asked for. With a
                // limit of 4096, a first read of 4000 bytes is followed by one of up to 4096 more.
                while (limit < 0 || got_.size() < limit) {
                    const ssize_t n = ::read(fd, buf, sizeof buf);
                    if (n < 0 && errno == EINTR)
                        continue;
                    // Zero means that the last writer has closed the FIFO; an error ends the loop
                    // as well.
                    if (n <= 0)
                        break;
                    got_.append(buf, n);
                }
                ::close(fd);
            }
            // Set even when the open failed, otherwise finish() would loop forever.
            done_ = true;
        });
    }
    // Joins also when a failed check leaves the test early; destroying a std::thread that is still
    // joinable would end the process.
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;

    // What arrived. A reader still waiting for a writer that never came is let go.
    QByteArray finish()
    {
        // A reader stuck in open() needs a writer to appear. This non-blocking open fails while no
        // reader is there; once it succeeds, closing it again shows the reader an end of file. It
        // is repeated until the thread reports that it is done.
        while (thread_.joinable() && !done_) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(5ms);
        }
        if (thread_.joinable())
            thread_.join();
        // Read only after the join, so got_ needs no lock. A second call finds no thread and
        // returns the same bytes.
        return got_;
    }

private:
    QByteArray path_;
    QByteArray got_;
    // Atomic because finish() polls it while the thread is still running.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A pseudo-terminal in raw mode, so the bytes pass as they are (no LF to CR LF).
class RawPty : public Pty {
public:
    RawPty()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        const int fd = ::open(QFile::encodeName(path()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (fd < 0 || ::tcgetattr(fd, &t) != 0)
            qFatal("cannot open the pseudo-terminal");
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        ::close(fd); // the settings stay while the pair lives
    }
    // Reads the far end in a thread until `size` bytes came or nothing came for a while.
    void startReading(qsizetype size)
    {
        // Only this thread touches got_ until finish() has joined it.
        reader_ = std::thread([this, size] {
            QElapsedTimer idle;
            idle.start();
            // The 10 seconds count from the last bytes received, so a slow transfer goes on while
            // a writer that broke off ends the loop.
            while (got_.size() < size && idle.elapsed() < 10000) {
                const QByteArray more = readAvailable();
                if (more.isEmpty()) {
                    // Nothing waiting is not the end here; the short sleep keeps the loop from
                    // spinning.
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                got_ += more;
                idle.restart();
            }
        });
    }
    QByteArray finish()
    {
        // Waits until all bytes have come or the idle limit has passed, so call it after the send.
        if (reader_.joinable())
            reader_.join();
        return got_;
    }
    // The thread calls readAvailable() of the base class, so it must be joined here, before the
    // Pty base is destroyed.
    ~RawPty() { finish(); }

private:
    QByteArray got_;
    std::thread reader_;
};

// A scheduler socket that takes connections and never answers.
class SilentScheduler {
public:
    // Points CUPS at the socket only once it is listening. When a step fails, fd_ stays or becomes
    // -1 and the CUPS server setting is left alone, so a test has to check listening() first.
    explicit SilentScheduler(const QString &path) : path_(QFile::encodeName(path))
    {
        const QByteArray &p = path_;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path must fit with its closing NUL. On Linux sun_path has 108 bytes, so 107 is the
        // longest path taken.
        if (static_cast<size_t>(p.size()) >= sizeof addr.sun_path)
            return;
        memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto *sa = reinterpret_cast<sockaddr *>(&addr);
        // The kernel completes connections to a listening socket without accept(). A client
        // therefore connects, sends its request and then waits for an answer that never comes.
        if (fd_ >= 0 && (::bind(fd_, sa, sizeof addr) != 0 || ::listen(fd_, 64) != 0)) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0)
            cupsSetServer(p.constData());
    }
    ~SilentScheduler()
    {
        if (fd_ >= 0) {
            // Passing null returns CUPS to its default server before the socket disappears.
            cupsSetServer(nullptr);
            ::close(fd_);
            ::unlink(path_.constData());
        }
    }
    SilentScheduler(const SilentScheduler &) = delete;
    SilentScheduler &operator=(const SilentScheduler &) = delete;
    bool listening() const { return fd_ >= 0; }

private:
    QByteArray path_;
    int fd_ = -1;
};

// FifoReaderLate differs from Fifo only in the 200 ms before its reader opens.
enum class Destination { NewFile, ExistingFile, Fifo, FifoReaderLate, SerialDevice };
enum class Stall { FifoWithoutReader, FifoReaderNeverReads, SerialDeviceNeverDrains };
enum class Job { Raw, TextOnDefault };

} // namespace

// Lets the enums be used as test data columns. The macro has to stand at global scope, after the
// unnamed namespace is closed.
Q_DECLARE_METATYPE(Destination)
Q_DECLARE_METATYPE(Stall)
Q_DECLARE_METATYPE(Job)

class tst_PrinterOutput : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;
    // Numbers the paths, since tmp is shared by all tests and data rows.
    int files = 0;

    // Only makes up a name; the file does not exist yet.
    QString freshPath() { return tmp.file(QStringLiteral("porta%1").arg(++files)); }
    QString freshFifo()
    {
        const QString path = freshPath();
        // A helper that returns a value cannot use QVERIFY, which returns without one, so a
        // failure here ends the program.
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            qFatal("mkfifo failed");
        return path;
    }

private slots:
    // Runs after a failed test too, so a short deadline cannot leak into the next one.
    void cleanup() { labels::setDeviceDeadline(labels::kDefaultDeviceDeadline); }

    void labelArrivesWhole_data()
    {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<int>("size");
        QTest::newRow("new file") << Destination::NewFile << 64;
        QTest::newRow("large file") << Destination::NewFile << kLarge;
        QTest::newRow("existing longer file is overwritten") << Destination::ExistingFile << 64;
        QTest::newRow("FIFO whose reader reads") << Destination::Fifo << 64;
        QTest::newRow("FIFO, more than its buffer") << Destination::Fifo << kLarge;
        // The reader comes 200 ms after the start, well inside the 4 s deadline, so the writer has
        // to wait for it instead of failing.
        QTest::newRow("FIFO whose reader opens late") << Destination::FifoReaderLate << kLarge;
        QTest::newRow("serial device, more than its buffer") << Destination::SerialDevice << kLarge;
    }
    void labelArrivesWhole()
    {
        QFETCH(Destination, destination);
        QFETCH(int, size);
        labels::setDeviceDeadline(kGenerous);
        const QByteArray bytes = label(size);
        switch (destination) {
        case Destination::NewFile:
        case Destination::ExistingFile: {
            const QString path = freshPath();
            if (destination == Destination::ExistingFile) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                // Four times the label, so 256 bytes for a label of 64. If the old content were
                // not truncated, 192 of them would follow the label. The file is closed at the end
                // of this block, before the send.
                f.write(QByteArray(4 * size, 'x'));
            }
            labels::writeToPort(path, bytes);
            QCOMPARE(readFile(path), bytes);
            break;
        }
        case Destination::Fifo:
        case Destination::FifoReaderLate: {
            const QString path = freshFifo();
            // The reader has to run before the send, because writeToPort() holds this thread until
            // the bytes are taken.
            FifoReader reader(path, destination == Destination::FifoReaderLate ? 200ms : 0ms);
            labels::writeToPort(path, bytes);
            QCOMPARE(reader.finish(), bytes);
            break;
        }
        case Destination::SerialDevice: {
            RawPty pty;
            // Reading starts first for the same reason: the terminal's buffer cannot hold the
            // large label.
            pty.startReading(size);
            labels::writeToPort(pty.path(), bytes);
            QCOMPARE(pty.finish(), bytes);
            break;
        }
        }
    }

    void stalledDestinationTimesOut_data()
    {
        QTest::addColumn<Stall>("stall");
        QTest::addColumn<int>("size");
        QTest::newRow("FIFO without a reader") << Stall::FifoWithoutReader << 64;
        // Needs the large label; 64 bytes would fit into the FIFO's buffer and the send would
        // succeed with nobody reading.
        QTest::newRow("FIFO whose reader never reads") << Stall::FifoReaderNeverReads << kLarge;
        QTest::newRow("serial device that never drains") << Stall::SerialDeviceNeverDrains << kLarge;
    }
    void stalledDestinationTimesOut()
    {
        QFETCH(Stall, stall);
        QFETCH(int, size);
        labels::setDeviceDeadline(kShort);
        // Built only for the serial case, and declared out here so that the terminal stays open
        // during the send and the checks.
        std::optional<RawPty> pty;
        QString path;
        int reader = -1;
        if (stall == Stall::SerialDeviceNeverDrains) {
            path = pty.emplace().path();
        } else {
            path = freshFifo();
            // Opened non-blocking, as a plain open for reading would wait for a writer. It then
            // stays open without a single read.
            if (stall == Stall::FifoReaderNeverReads)
                reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        QElapsedTimer t;
        t.start();
        const QString error = raised([&] { labels::writeToPort(path, label(size)); });
        const qint64 took = t.elapsed();
        QCOMPARE(error, timeoutText(path));
        QVERIFY2(gaveUpAtTheDeadline(took), qPrintable(QString::number(took)));
        if (reader >= 0) {
            // The writer let go of the FIFO: once its buffer is drained the reader sees the end.
            char buf[4096];
            ssize_t n;
            // Non-blocking reads end with 0 when no writer is left, but with -1 and EAGAIN while
            // one still holds the FIFO open. The check on n below tells these apart.
            while ((n = ::read(reader, buf, sizeof buf)) > 0) {
            }
            // Saved because close() may change errno.
            const int readErrno = errno;
            ::close(reader);
            QVERIFY2(n == 0, qPrintable(QString::fromLocal8Bit(strerror(readErrno))));
        }
    }

    void otherFailuresKeepTheirMessages_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("error");
        const QString abrir = QStringLiteral("Problemas ao abrir a porta %1 da impressora !");
        const QString missing = tmp.file(QStringLiteral("no/such/folder/lpt1"));
        // An empty port name gives the same message as a port that cannot be opened, with nothing
        // in the place of the name.
        QTest::newRow("no port") << QString() << abrir.arg(QString());
        QTest::newRow("folder missing") << missing << abrir.arg(missing);
        QTest::newRow("a folder") << tmp.path() << abrir.arg(tmp.path());
        // This device opens normally and fails each write with "no space left", so the message is
        // the one for sending, not for opening.
        QTest::newRow("write fails") << QStringLiteral("/dev/full")
                                     << QStringLiteral("Problemas ao enviar dados para a impressora !");
    }
    void otherFailuresKeepTheirMessages()
    {
        QFETCH(QString, port);
        QFETCH(QString, error);
        labels::setDeviceDeadline(kShort);
        QCOMPARE(raised([&] { labels::writeToPort(port, "^XA^XZ\r\n"); }), error);
    }

    // The reader goes away in the middle of a label: the send fails, the process lives on.
    void readerLeavingFailsTheSend()
    {
        labels::setDeviceDeadline(kGenerous);
        const QString path = freshFifo();
        FifoReader reader(path, 0ms, 4096);
        // Writing to a FIFO without readers raises SIGPIPE, which by default ends the process.
        // Reaching the comparison shows that the send turned it into an error.
        QCOMPARE(raised([&] { labels::writeToPort(path, label(kLarge)); }),
                 QStringLiteral("Problemas ao enviar dados para a impressora !"));
        const QByteArray got = reader.finish();
        QVERIFY(!got.isEmpty());
        // How much arrived depends on how the reads fell, so only the beginning of the label is
        // compared.
        QCOMPARE(got, label(kLarge).left(got.size()));
    }

    void stalledSchedulerGivesUpAtTheDeadline_data()
    {
        QTest::addColumn<Job>("job");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("raw job") << Job::Raw << "not spooled";
        QTest::newRow("text on the default")
            << Job::TextOnDefault << "Problemas ao abrir a impressora padrão !";
    }
    void stalledSchedulerGivesUpAtTheDeadline()
    {
        QFETCH(Job, job);
        QFETCH(QString, outcome);
        labels::setDeviceDeadline(kShort);
        // The scheduler must outlive both sends; its destructor resets the CUPS server.
        SilentScheduler scheduler(tmp.file(QStringLiteral("silent.sock")));
        QVERIFY(scheduler.listening());
        QElapsedTimer t;
        t.start();
        // The two calls report failure differently: printRaw() returns false and
        // printTextOnDefault() raises a message. Both are turned into text so that one column can
        // hold the expected outcome.
        const QString got =
            job == Job::Raw
                ? (labels::printRaw(QStringLiteral("GENERIC"), "^XA^XZ") ? QStringLiteral("spooled")
                                                                          : QStringLiteral("not spooled"))
                : raised([] { labels::printTextOnDefault("texto\r\n"); });
        const qint64 took = t.elapsed();
        QCOMPARE(got, outcome);
        QVERIFY2(gaveUpAtTheDeadline(took), qPrintable(QString::number(took)));
    }

    void deadlineFromTheInstallationSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("deadlineMs");
        QTest::newRow("set") << QByteArray("[Labels]\nDeadlineMs=300\n") << 300;
        QTest::newRow("with a comment") << QByteArray("[Labels]\nDeadlineMs=2500   ; comment\n") << 2500;
        QTest::newRow("missing") << QByteArray("[Database]\nUserName=u\n") << 5000;
        QTest::newRow("in another section") << QByteArray("[Database]\nDeadlineMs=300\n") << 5000;
        // Zero, negative numbers, fractions and words are not reported as errors; each gives the
        // 5000 ms default.
        QTest::newRow("zero") << QByteArray("[Labels]\nDeadlineMs=0\n") << 5000;
        QTest::newRow("negative") << QByteArray("[Labels]\nDeadlineMs=-10\n") << 5000;
        QTest::newRow("not a number") << QByteArray("[Labels]\nDeadlineMs=cinco\n") << 5000;
        QTest::newRow("fraction") << QByteArray("[Labels]\nDeadlineMs=1.5\n") << 5000;
    }
    void deadlineFromTheInstallationSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, deadlineMs);
        const QString file = freshPath();
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        // Closing flushes the text, so load() finds the whole file.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const auto settings = host::InstallationSettings::load(file);
        QCOMPARE(settings.labelDeadline, std::chrono::milliseconds(deadlineMs));
        // The loaded value is also passed on and read back, to check that the two sides agree.
        labels::setDeviceDeadline(settings.labelDeadline);
        QCOMPARE(labels::deviceDeadline(), std::chrono::milliseconds(deadlineMs));
    }

    void zeroOrLessRestoresTheDefaultDeadline()
    {
        // Moves away from the default first; otherwise the comparison would hold even if the zero
        // were ignored.
        labels::setDeviceDeadline(300ms);
        labels::setDeviceDeadline(0ms);
        QCOMPARE(labels::deviceDeadline(), labels::kDefaultDeviceDeadline);
        labels::setDeviceDeadline(300ms);
        labels::setDeviceDeadline(-1ms);
        QCOMPARE(labels::deviceDeadline(), labels::kDefaultDeviceDeadline);
        // The path was never created, so a missing settings file gives the default as well.
        QCOMPARE(host::InstallationSettings::load(freshPath()).labelDeadline, labels::kDefaultDeviceDeadline);
    }
};

QTEST_GUILESS_MAIN(tst_PrinterOutput)
#include "tst_PrinterOutput.moc"
