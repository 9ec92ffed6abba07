/*
 * Checks the scale's request poller through a pseudo-terminal: a serial port is opened on the
 * Pty's path, SolicitarPesagens starts a poller on that port, and the test reads back from the Pty
 * what was sent. Writes are expected on the port's own thread, here the test's, so its event loop
 * has to turn while requests are awaited; QTRY_VERIFY and qWait see to that. Pty and port are
 * declared before the poller, so they outlive it. A last, data-driven test checks how a configured
 * wait becomes an interval.
 */
#include "testlib/Pty.h"

#include "scale/U_TruTest.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTest>

#include <limits>
#include <set>

namespace {

// Records the thread of every write that reaches the port.
class RecordingPort : public QSerialPort {
public:
    std::set<QThread *> writers;

protected:
    // QIODevice::write() ends up here, so the set shows who really wrote, whichever object asked
    // for it.
    qint64 writeData(const char *data, qint64 size) override
    {
        writers.insert(QThread::currentThread());
        return QSerialPort::writeData(data, size);
    }
};

int requests(const QByteArray &bytes)
{
    return static_cast<int>(bytes.count(TTruTest::kPedido));
}

// The request bytes are nothing but whole "{RW}" requests.
bool onlyRequests(const QByteArray &bytes)
{
    // Three requests make 12 bytes and 3 * 4 == 12 passes; a cut "{RW}{R" has 6 bytes and fails
    // the division by 4. Empty input fails too, so silence cannot pass for correct traffic.
    return !bytes.isEmpty() && bytes.size() % 4 == 0 && requests(bytes) * 4 == bytes.size();
}

} // namespace

class tst_TruTest : public QObject {
    Q_OBJECT
private slots:
    void requestsArriveOnThePortFromThePortsThread()
    {
        Pty pty;
        RecordingPort port;
        port.setPortName(pty.path());
        QVERIFY(port.open(QIODevice::ReadWrite));

        auto poller = TTruTest::SolicitarPesagens(&port, 100);
        QByteArray got;
        // The comma expression runs again at each retry, so bytes that arrive in pieces add up in
        // got until three requests are there.
        QTRY_VERIFY((got += pty.readAvailable(), requests(got) >= 3));
        QVERIFY2(onlyRequests(got), got.constData());
        // Comparing the whole set also fails if the poller's thread wrote even once beside the
        // right one.
        QCOMPARE(port.writers, (std::set<QThread *>{QThread::currentThread()}));
        QVERIFY(!poller->processoTerminado());

        poller->requestInterruption();
        QVERIFY(poller->wait(2000));
        QVERIFY(poller->processoTerminado());
        poller.reset();

        // Nothing more once it has stopped, not even a request that was still queued.
        QTest::qWait(300);
        got = pty.readAvailable();
        QVERIFY2(got.isEmpty(), got.constData());
    }

    void stopsWithinOneInterval()
    {
        Pty pty;
        QSerialPort port;
        port.setPortName(pty.path());
        QVERIFY(port.open(QIODevice::ReadWrite));
        const int interval = 600;
        auto poller = TTruTest::SolicitarPesagens(&port, interval);
        QTest::qWait(50);
        QElapsedTimer t;
        t.start();
        poller.reset(); // request, wait, free
        // With 600 ms the limit is 800 ms: one full interval plus 200 ms of slack for a loaded
        // machine.
        QVERIFY2(t.elapsed() < interval + 200, qPrintable(QString::number(t.elapsed())));
    }

    // The stop does not wait for the interval to run out, however long it is.
    void stopDoesNotWaitOutALongInterval()
    {
        Pty pty;
        QSerialPort port;
        port.setPortName(pty.path());
        QVERIFY(port.open(QIODevice::ReadWrite));
        auto poller = TTruTest::SolicitarPesagens(&port, 10000);
        QTest::qWait(50);
        QElapsedTimer t;
        t.start();
        poller.reset();
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(pty.readAvailable().isEmpty(), "no request before the first interval ended");
    }

    void closedPortGetsNothing()
    {
        Pty pty;
        RecordingPort port;
        port.setPortName(pty.path());
        auto poller = TTruTest::SolicitarPesagens(&port, 10);
        // The port has a name but is not open; 150 ms gives a 10 ms poller time for about fifteen
        // turns.
        QTest::qWait(150);
        QVERIFY(port.writers.empty());
        // Opened later: requests start flowing.
        QVERIFY(port.open(QIODevice::ReadWrite));
        QByteArray got;
        QTRY_VERIFY((got += pty.readAvailable(), requests(got) >= 2));
        QVERIFY(onlyRequests(got));
    }

    void zeroIntervalRequestsBackToBack()
    {
        Pty pty;
        QSerialPort port;
        port.setPortName(pty.path());
        QVERIFY(port.open(QIODevice::ReadWrite));
        auto poller = TTruTest::SolicitarPesagens(&port, 0);
        QByteArray got;
        QTRY_VERIFY((got += pty.readAvailable(), requests(got) >= 50));
        // Stopped first, so that the read after it adds what was still waiting in the Pty before
        // the whole stream is checked.
        poller.reset();
        got += pty.readAvailable();
        QVERIFY(onlyRequests(got));
    }

    void intervalFromTheStationsWait_data()
    {
        QTest::addColumn<int>("tempoEspera");
        QTest::addColumn<int>("interval");
        QTest::newRow("plain") << 250 << 250;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative") << -5 << 0;
        QTest::newRow("largest that fits") << 32767 << 32767;
        // 32767 is the largest signed 16-bit value; 40000 wrapped into 16 bits would come out as
        // -25536.
        QTest::newRow("too large is held, not wrapped") << 40000 << 32767;
    }
    void intervalFromTheStationsWait()
    {
        QFETCH(int, tempoEspera);
        QFETCH(int, interval);
        QCOMPARE(int(scale::truTestInterval(tempoEspera)), interval);
    }
};

QTEST_GUILESS_MAIN(tst_TruTest)
#include "tst_TruTest.moc"
