#include "testlib/Pty.h"

#include "core/Dialogs.h"
#include "db/Dataset.h"
#include "scale/Rotinas.h"
#include "weighing/SerialSetup.h"

#include <QSerialPort>
#include <QTest>

#include <atomic>
#include <cstdarg>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

// Linux raises DTR and RTS whenever a serial device is opened, and a pseudo-terminal has no
// modem lines to show (TIOCMGET fails on it). So this process keeps the lines of the one pty
// under test itself: open64() and ioctl() are the process's own here (Qt's serial port calls
// both), raise both lines on every open of that device like the kernel does for a real port,
// answer the modem-line requests for it, and hand everything else to the system. (Exported:
// the build hides symbols by default.)
namespace {
std::atomic<dev_t> g_device{0};
std::atomic<int> g_lines{0};
std::atomic<int> g_opens{0}; // of the device under test: the lines below were raised this often

bool isDeviceUnderTest(int fd)
{
    struct stat st {};
    return g_device != 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == g_device;
}
} // namespace

extern "C" Q_DECL_EXPORT int open64(const char *file, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, file, flags, mode));
    if (fd >= 0 && isDeviceUnderTest(fd)) {
        g_lines = TIOCM_DTR | TIOCM_RTS;
        ++g_opens;
    }
    return fd;
}

extern "C" Q_DECL_EXPORT int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)
        && isDeviceUnderTest(fd)) {
        int *bits = static_cast<int *>(arg);
        if (request == TIOCMGET)
            *bits = g_lines;
        else if (request == TIOCMSET)
            g_lines = *bits;
        else if (request == TIOCMBIS)
            g_lines |= *bits;
        else
            g_lines &= ~*bits;
        return 0;
    }
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, arg));
}

namespace {

// The pty whose lines are watched, for as long as it lives.
class WatchedPty : public Pty {
public:
    WatchedPty()
    {
        struct stat st {};
        if (::stat(path().toLocal8Bit().constData(), &st) != 0)
            qFatal("stat of the pty failed");
        g_device = st.st_rdev;
        g_lines = 0;
        g_opens = 0;
    }
    ~WatchedPty() { g_device = 0; }
    WatchedPty(const WatchedPty &) = delete;
    WatchedPty &operator=(const WatchedPty &) = delete;
};

bool dtr()
{
    return (g_lines & TIOCM_DTR) != 0;
}
bool rts()
{
    return (g_lines & TIOCM_RTS) != 0;
}

} // namespace

class tst_ControlLines : public QObject {
    Q_OBJECT
private slots:
    void theStandInSeesWhatTheKernelDoes()
    {
        WatchedPty pty;
        QSerialPort port;
        port.setPortName(pty.path());
        QVERIFY(port.open(QIODevice::ReadWrite));
        QVERIFY(dtr() && rts()); // raised by the open itself
        QCOMPARE(port.pinoutSignals() & (QSerialPort::DataTerminalReadySignal | QSerialPort::RequestToSendSignal),
                 QSerialPort::DataTerminalReadySignal | QSerialPort::RequestToSendSignal);
        QVERIFY(port.setDataTerminalReady(false));
        QVERIFY(!dtr() && rts());
    }

    // DTR is off, and RTS too unless the hardware handshake drives it.
    void linesAfterOpening_data()
    {
        QTest::addColumn<int>("fluxo");
        QTest::addColumn<QString>("controleFluxo");
        QTest::addColumn<bool>("rtsRaised");
        QTest::newRow("no flow control") << int(cfNenhum) << "Nenhum" << false;
        QTest::newRow("XON/XOFF") << int(cfSoftware) << "Software" << false;
        QTest::newRow("hardware handshake") << int(cfHardware) << "Hardware" << true;
    }

    void linesAfterOpening()
    {
        QFETCH(int, fluxo);
        QFETCH(bool, rtsRaised);
        core::ScopedRecordingDialogs dialogs;
        WatchedPty pty;
        TParametrizacaoPeriferico p;
        p.Parametrizado = true;
        p.PortaComunicacao = pty.path();
        p.BitsSegundos = 9600;
        p.BitsDados = 8;
        p.BitsParada = 1;
        p.ControleFluxo = static_cast<TControleFluxo>(fluxo);
        QSerialPort port;
        QVERIFY2(AbrirPortaComunicacao(&port, p), qPrintable(dialogs->texts().join(u'\n')));
        QVERIFY(g_opens > 0);
        QVERIFY(!dtr());
        QCOMPARE(rts(), rtsRaised);
    }

    // The station sets its port up from its scale row and then opens it.
    void linesAfterTheStationOpensItsPort_data() { linesAfterOpening_data(); }
    void linesAfterTheStationOpensItsPort()
    {
        QFETCH(QString, controleFluxo);
        QFETCH(bool, rtsRaised);
        db::MemDataset linha;
        linha.addField(QStringLiteral("BITS_SEGUNDOS"), db::FieldKind::Float);
        linha.addField(QStringLiteral("PARIDADE"), db::FieldKind::Text);
        linha.addField(QStringLiteral("CONTROLE_FLUXO"), db::FieldKind::Text);
        linha.createDataSet();
        linha.append();
        linha.fieldByName(QStringLiteral("BITS_SEGUNDOS")).setValue(9600);
        linha.fieldByName(QStringLiteral("PARIDADE")).setValue(QStringLiteral("Nenhum"));
        linha.fieldByName(QStringLiteral("CONTROLE_FLUXO")).setValue(controleFluxo);
        linha.post();

        WatchedPty pty;
        QSerialPort port;
        port.setPortName(scale::devicePath(pty.path()));
        weighing::aplicaConfiguracaoSerial(port, linha);
        QVERIFY(port.open(QIODevice::ReadWrite));
        port.clear(QSerialPort::AllDirections);
        QCOMPARE(g_opens, 1);
        QTRY_VERIFY(!dtr());
        QCOMPARE(rts(), rtsRaised);

        // Opened again (the operator stops and starts weighing): down again.
        port.close();
        weighing::aplicaConfiguracaoSerial(port, linha);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QCOMPARE(g_opens, 2);
        QTRY_VERIFY(!dtr());
        QCOMPARE(rts(), rtsRaised);
    }
};

QTEST_GUILESS_MAIN(tst_ControlLines)
#include "tst_ControlLines.moc"
