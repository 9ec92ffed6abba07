/*
 * Checks the simulated scale against the parsers and the receive path, then the scale-sim and
 * scale-monitor programs as child processes. The first tests step simulated time by hand with
 * readingAt() and frame(). Later ones start the simulator on a pseudo-terminal or a local TCP port
 * and wait with QTRY macros, because simulator and receiver share one event loop. Where a test
 * builds a reader itself, its settings come from the simulator's stationParameters(), so both ends
 * agree on the frame. The usual result is the list of stable weights in order of arrival.
 */
#include "ScaleSimulator.h"

#include "scale/Dialects.h"
#include "scale/Receiver.h"
#include "scale/U_RotinaBalanca.h"
#include "scale/U_TruTest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Two sides on a short timetable, so a whole script runs in a few seconds. At one frame per 20 ms,
// the 500 ms stable phase spans 25 frame intervals, well above the three equal replies the
// Tru-Test parser wants before it delivers a weight.
scalesim::Options quickSides(scalesim::Dialect d)
{
    scalesim::Options o;
    o.dialect = d;
    o.profile.weights = {121.4, 118.9};
    o.profile.sides = 2;
    o.profile.emptyMs = 300;
    o.profile.settleMs = 400;
    o.profile.stableMs = 500;
    o.frameIntervalMs = 20;
    // Tru-Test gets a length of its own here; the other dialects keep the default layout of
    // Options.
    if (d == scalesim::Dialect::TruTest)
        o.layout.length = 10;
    return o;
}

// Stable weights in arrival order, repeats folded.
void addStable(QList<double> &seen, bool processed, bool stable, double weight)
{
    // The processed flag comes first because a refused frame leaves the previous weight in the
    // parser. Only neighbouring repeats are folded: 0, 0, 121.4, 121.4, 0 becomes 0, 121.4, 0, so
    // a return to zero between two sides stays visible.
    if (processed && stable && (seen.isEmpty() || seen.last() != weight))
        seen << weight;
}

// tool("scale-sim") gives <KORVO_BINARY_DIR>/tools/scale-sim/scale-sim. With the variable unset
// the path starts at /tools, and the tests that launch a program fail at their first wait.
QString tool(const QString &name)
{
    return qEnvironmentVariable("KORVO_BINARY_DIR") + QStringLiteral("/tools/") + name + u'/' + name;
}

} // namespace

class tst_ScaleSim : public QObject {
    Q_OBJECT
private slots:
    // The frames of each dialect, read by a parser set up from the simulator's own settings.
    void framesReadBackAsTheScript_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QList<double>>("stable");
        QTest::newRow("generic") << int(scalesim::Dialect::Generic) << QList<double>{0, 121.4, 0, 118.9, 0};
        // No closing zero is expected here. The counter parser reports a stable zero when the
        // counter changes, so a zero marks the start of a side, and after 118.9 no new side
        // begins.
        QTest::newRow("counter") << int(scalesim::Dialect::Counter) << QList<double>{0, 121.4, 0, 118.9};
        QTest::newRow("tru-test") << int(scalesim::Dialect::TruTest) << QList<double>{0, 121.4, 0, 118.9, 0};
    }
    void framesReadBackAsTheScript()
    {
        QFETCH(int, dialect);
        QFETCH(QList<double>, stable);
        scalesim::Simulator sim(quickSides(scalesim::Dialect(dialect)));
        TBalanca b;
        scale::configure(b, sim.stationParameters());
        QList<double> seen;
        // The simulator is not started: time is the loop variable, and the step equals
        // frameIntervalMs, so the loop sees what one client would get without waiting for it. The
        // script's finished flag ends the loop.
        for (qint64 ms = 0; !sim.readingAt(ms).finished; ms += 20) {
            const QString f = b.geraStringLeitura(QString::fromLatin1(sim.frame(sim.readingAt(ms))));
            // geraStringLeitura() returns at most one frame per call and an empty string while a
            // frame is incomplete. An empty string must not reach processarString(), which would
            // count it as a frame.
            if (f.isEmpty())
                continue;
            b.processarString(f);
            addStable(seen, b.StringProcessada(), b.PesoEstavel(), b.Peso());
        }
        QCOMPARE(seen, stable);
    }

    // The named dialects: signs (an empty hook drifting below zero), motion, net mode, read by
    // the dialect the simulator's own settings select.
    void namedDialectsReadBackAsTheScript_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<bool>("checksum");
        QTest::addColumn<bool>("net");
        QTest::addColumn<QList<double>>("stable");
        const QList<double> gross{-0.4, 121.4, -0.4, 118.9, -0.4};
        // Gross less the 7.5 tare set in the test body: -0.4 becomes -7.9, 121.4 becomes 113.9 and
        // 118.9 becomes 111.4.
        const QList<double> net{-7.9, 113.9, -7.9, 111.4, -7.9};
        QTest::newRow("toledo") << int(scalesim::Dialect::Toledo) << false << false << gross;
        QTest::newRow("toledo, checksum, net") << int(scalesim::Dialect::Toledo) << true << true << net;
        QTest::newRow("stgs") << int(scalesim::Dialect::StGs) << false << false << gross;
        QTest::newRow("stgs, net") << int(scalesim::Dialect::StGs) << false << true << net;
        QTest::newRow("bracket") << int(scalesim::Dialect::Bracket) << false << false << gross;
    }
    void namedDialectsReadBackAsTheScript()
    {
        QFETCH(int, dialect);
        QFETCH(bool, checksum);
        QFETCH(bool, net);
        QFETCH(QList<double>, stable);
        scalesim::Options o = quickSides(scalesim::Dialect(dialect));
        o.profile.emptyWeight = -0.4;
        o.layout.checksum = checksum;
        o.layout.net = net;
        // The tare is set in the gross rows too. They still expect 121.4, so a tare without net
        // mode must not change the weight.
        o.layout.tare = 7.5;
        scalesim::Simulator sim(o);
        scale::DialectReader r(scale::dialectOf(sim.stationParameters().protocoloCapturaPeso));
        // The protocol number in the station parameters has to select a named dialect. Falling
        // back to Generic would mean that the simulator's settings do not describe its own frames.
        QVERIFY(r.dialect() != scale::Dialect::Generic);
        QList<double> seen;
        bool moving = false;
        for (qint64 ms = 0; !sim.readingAt(ms).finished; ms += 20)
            for (const QByteArray &f : r.frames(sim.frame(sim.readingAt(ms)))) {
                const auto reading = r.read(f);
                // Every frame must give a reading, so a refused one fails the test at once and is
                // printed. The folding below therefore needs no processed flag, unlike
                // addStable().
                QVERIFY2(reading && !reading->foraDeFaixa, f.constData());
                QCOMPARE(reading->liquido, net);
                moving = moving || !reading->estavel;
                if (reading->estavel && (seen.isEmpty() || seen.last() != reading->peso))
                    seen << reading->peso;
            }
        // The list holds stable readings only, so the motion mark gets a check of its own: at
        // least one frame between the stable phases must say the weight is moving.
        QVERIFY(moving);
        QCOMPARE(seen, stable);
    }

    // The cable pulled: the station's side hangs up, and the device comes back at the link path.
    void ptyDroppedAndMadeAgainAtTheSamePath()
    {
        QTemporaryDir dir;
        scalesim::Options o = quickSides(scalesim::Dialect::Generic);
        // The test waits for frames before and after the drop, for a time not known beforehand, so
        // it uses the steady profile instead of timed sides.
        o.profile.steady = true;
        scalesim::Simulator sim(o);
        const QString path = dir.filePath(QStringLiteral("balanca"));
        // The link path is set before openPty(), and the port is opened through it. That name
        // stays the same over a drop, whichever device stands behind it.
        sim.setPtyLink(path);
        QVERIFY(!sim.openPty().isEmpty());
        QSerialPort port;
        port.setPortName(path);
        QVERIFY(port.open(QIODevice::ReadWrite));
        TBalanca b;
        scale::configure(b, sim.stationParameters());
        scale::Receiver rx(b);
        rx.setSerialPort(&port);
        int frames = 0, lost = 0;
        rx.onSerialFrame = [&](const QString &) { ++frames; };
        rx.onLinkLost = [&] { ++lost; };
        QString restored;
        connect(&sim, &scalesim::Simulator::linkRestored, [&](const QString &w) { restored = w; });
        sim.start();
        QTRY_VERIFY(frames > 3);
        sim.dropLink(150);
        QTRY_COMPARE(lost, 1);
        QVERIFY(!port.isOpen());
        // This has to run inside the 150 ms gap that dropLink() asked for; once the link is
        // restored the path exists again.
        QVERIFY(!QFileInfo::exists(path));
        QTRY_COMPARE(restored, path);
        // The same QSerialPort object is opened again, so the receiver set on it earlier goes on
        // delivering without another setSerialPort(). Counting from the value taken below keeps
        // frames from before the drop out of the result.
        QVERIFY(port.open(QIODevice::ReadWrite));
        const int before = frames;
        QTRY_VERIFY(frames > before + 3);
        QCOMPARE(sim.drops(), 1);
    }

    void tcpServerStopsAndListensAgainOnTheSamePort()
    {
        scalesim::Options o = quickSides(scalesim::Dialect::Generic);
        o.profile.steady = true;
        scalesim::Simulator sim(o);
        // Port 0 lets the system pick a free port. The number is read back once and kept, because
        // the simulator must return to that very port and not pick another.
        QVERIFY(sim.listenTcp(QHostAddress::LocalHost, 0));
        const quint16 port = sim.tcpPort();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // The simulator lives in this thread and cannot run during the blocking wait. The
        // connection still completes, because the system accepts it into the listen queue.
        QVERIFY(socket.waitForConnected(2000));
        sim.start();
        QTRY_VERIFY(socket.bytesAvailable() > 0);
        sim.dropLink(300);
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!refused.waitForConnected(200));
        // The lambda is called in place, so each poll of the macro makes a new socket and a new
        // attempt. Between polls the event loop runs, which gives the simulator its chance to
        // listen again.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTcpSocket again;
                again.connectToHost(QHostAddress::LocalHost, port);
                return again.waitForConnected(100);
            }(),
            3000);
        QCOMPARE(sim.tcpPort(), port);
    }

    // scale-monitor replays a recorded stream through a dialect it is told, and keeps a blank
    // stability character written in quotes.
    void monitorReplaysThroughADialect()
    {
        QTemporaryDir dir;
        QFile rec(dir.filePath(QStringLiteral("toledo.bin")));
        QVERIFY(rec.open(QIODevice::WriteOnly));
        const QByteArray steady = scale::toledo::encode({.peso = 189.5, .tara = 7.5, .increment = 3, .liquido = true, .checksum = true});
        // The frame ends in 0x02, the same value as STX. A reader that took each 0x02 for a frame
        // start would lose its place here.
        QCOMPARE(steady.back(), char(0x02));
        // The recording begins in the middle of a frame: the first five bytes are cut off. The
        // rest of that frame must be skipped, leaving two readings and the header, three lines in
        // all.
        rec.write(steady.mid(5) + steady + steady);
        // QFile buffers its writes; closing puts them on disk before the child process opens the
        // file.
        rec.close();
        QFile ini(dir.filePath(QStringLiteral("western.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // After the start code, the weight "0123.45" fills positions 2 to 8 and position 16 holds
        // M or a blank. The blank is the stable mark, hence the quotes. The point in the frame is
        // ignored and two decimals are applied: 12345 / 100 = 123.45.
        ini.write("CaracterInicio=2\nTamanhoBuffer=16\nPosicoesInicioPeso=2\nTamanhoString=7\nNumeroDecimais=2\n"
                  "UtilizaEstabilizacaoBalanca=1\nPosicoesInicioEstab=16\nCaracterEstab=\" \"\n");
        ini.close();

        QProcess monitor;
        monitor.start(tool("scale-monitor"), {"--replay", rec.fileName(), "--config", ini.fileName(), "--dialect",
                                              "toledo-cks", "--chunk", "7"});
        QVERIFY(monitor.waitForFinished(10000));
        QCOMPARE(monitor.exitCode(), 0);
        QStringList lines = QString::fromUtf8(monitor.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("frame,processed,weight,stable,net,out_of_range,status"));
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines.mid(1))
            QVERIFY2(line.endsWith(QStringLiteral(",1,189.5,1,1,0,3b3120")), qPrintable(line));

        QFile western(dir.filePath(QStringLiteral("western.bin")));
        QVERIFY(western.open(QIODevice::WriteOnly));
        // One frame is 19 bytes: start code, 16 characters, CR and LF. The two make 38, the chunk
        // size passed below, so a single read holds both and both must be printed. The first is in
        // motion (M), the second stable.
        western.write("\x02 0123.45 KG GR M\r\n\x02 0123.45 KG GR  \r\n");
        western.close();
        // Every frame, however many one read holds.
        monitor.start(tool("scale-monitor"), {"--replay", western.fileName(), "--config", ini.fileName(), "--chunk", "38"});
        QVERIFY(monitor.waitForFinished(10000));
        lines = QString::fromUtf8(monitor.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // The size is compared before lines[1] and lines[2] are indexed, since indexing past the
        // end of a list is not allowed.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].endsWith(QStringLiteral(",1,123.45,0")), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(QStringLiteral(",1,123.45,1")), qPrintable(lines[2]));
    }

    void tcpWithGarbageThroughTheReceivePath()
    {
        scalesim::Options o = quickSides(scalesim::Dialect::Generic);
        o.garbage = 0.3;
        scalesim::Simulator sim(o);
        QVERIFY(sim.listenTcp(QHostAddress::LocalHost, 0));
        bool done = false;
        connect(&sim, &scalesim::Simulator::finished, [&] { done = true; });

        TBalanca b;
        scale::configure(b, sim.stationParameters());
        scale::Receiver rx(b);
        QList<double> seen;
        // As the station takes it: the reading of the newest frame of each step.
        rx.onSocketFrame = [&](const QString &f) {
            const scale::FrameReading r = rx.readingOf(f);
            addStable(seen, r.processada, r.estavel, r.peso);
        };
        QTcpSocket socket;
        rx.setSocket(&socket);
        socket.connectToHost(QHostAddress::LocalHost, sim.tcpPort());
        QVERIFY(socket.waitForConnected(2000));
        sim.start();
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // The simulator may finish while its last bytes are still in the socket; this lets the
        // event loop deliver them.
        QTest::qWait(100);
        // Zeros go after the folding, not before it. A side reported twice with a zero between
        // would leave 121.4, 121.4 and fail the comparison.
        seen.removeAll(0.0);
        QCOMPARE(seen, (QList<double>{121.4, 118.9}));
    }

    void truTestOverAPseudoTerminal()
    {
        scalesim::Simulator sim(quickSides(scalesim::Dialect::TruTest));
        const QString device = sim.openPty();
        QVERIFY(!device.isEmpty());
        QSerialPort port;
        port.setPortName(device);
        QVERIFY(port.open(QIODevice::ReadWrite));
        bool done = false;
        connect(&sim, &scalesim::Simulator::finished, [&] { done = true; });

        TBalanca b;
        scale::configure(b, sim.stationParameters());
        scale::Receiver rx(b);
        rx.setSerialPort(&port);
        QList<double> seen;
        rx.onSerialFrame = [&](const QString &f) {
            const scale::FrameReading r = rx.readingOf(f);
            addStable(seen, r.processada, r.estavel, r.peso);
        };
        sim.start();
        auto poller = TTruTest::SolicitarPesagens(&port, 20);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // Polling ends before the results are judged and while the port still exists.
        poller.reset();
        seen.removeAll(0.0);
        QCOMPARE(seen, (QList<double>{121.4, 118.9}));
    }

    void commandLineSimulatorAndMonitor()
    {
        QProcess sim;
        sim.start(tool("scale-sim"), {"--tcp", "127.0.0.1:0", "--profile", "carcasses", "--weights", "97.5",
                                      "--sides", "1", "--empty-ms", "400", "--settle-ms", "300", "--stable-ms",
                                      "1500", "--interval-ms", "20"});
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY(sim.canReadLine());
        // The first output line names the address with the port the system chose. Dropping its
        // first four characters, "tcp ", gives the argument for the monitor.
        const QString first = QString::fromUtf8(sim.readLine()).trimmed();
        QVERIFY2(first.startsWith("tcp 127.0.0.1:"), qPrintable(first));

        // The monitor reads with the parser settings of the simulator's default frames.
        const TParametrizacaoPeriferico p = scalesim::Simulator(scalesim::Options{}).stationParameters();
        QTemporaryDir dir;
        QFile ini(dir.filePath("frames.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Each arg() call replaces the lowest marker left, so the calls below must keep the order
        // of the numbers.
        ini.write(QStringLiteral("CaracterInicio=%1\nTamanhoBuffer=%2\nPosicoesInicioPeso=%3\nTamanhoString=%4\n"
                                 "NumeroDecimais=%5\nUtilizaEstabilizacaoBalanca=%6\nPosicoesInicioEstab=%7\n"
                                 "CaracterEstab=%8\nQuantidadeVerificacaoPeso=%9\n")
                      .arg(p.CaracterInicio)
                      .arg(p.TamanhoBuffer)
                      .arg(p.PosicoesInicioPeso)
                      .arg(p.TamanhoString)
                      .arg(p.NumeroDecimais)
                      .arg(p.UtilizaEstabilizacaoBalanca)
                      .arg(p.PosicoesInicioEstab)
                      .arg(p.CaracterEstab)
                      .arg(p.QuantidadeVerificacaoPeso)
                      .toUtf8());
        ini.close();

        QProcess monitor;
        // Thirty readings are more than the 400 / 20 = 20 frames of an empty phase, so the output
        // has to reach 97.5. With the header that makes 31 lines.
        monitor.start(tool("scale-monitor"),
                      {"--tcp", first.mid(4), "--config", ini.fileName(), "--stable-only", "--count", "30"});
        QVERIFY(monitor.waitForFinished(10000));
        const QString readings = QString::fromUtf8(monitor.readAllStandardOutput());
        QVERIFY2(readings.contains(",1,97.5,1\n"), qPrintable(readings));
        const QStringList lines = readings.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("frame,processed,weight,stable"));
        QCOMPARE(lines.size(), 31);
        for (const QString &line : lines.mid(1))
            QVERIFY2(line.endsWith(",1,97.5,1") || line.endsWith(",1,0,1"), qPrintable(line));

        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 0);
        // The address line was already taken by readLine(), so just the report of the side and the
        // final line remain.
        QCOMPARE(QString::fromUtf8(sim.readAllStandardOutput()), QStringLiteral("side 1 97.500\ndone\n"));
    }

    void stopsOnTermination()
    {
        QProcess sim;
        sim.start(tool("scale-sim"), {"--pty", "--dialect", "trutest"});
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY(sim.canReadLine());
        // Waiting for the first line makes sure the program is up before it is told to stop.
        QVERIFY(QString::fromUtf8(sim.readLine()).startsWith("pty /dev/"));
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        // On Unix terminate() sends SIGTERM. A process killed by it would report CrashExit, so
        // NormalExit with code 0 shows that the program ended by itself.
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
    }

    void badOptionsAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        // The rows after this one pair a bad value with an otherwise usable command line, except
        // the bad address, which is the link itself.
        QTest::newRow("no link") << QStringList{};
        QTest::newRow("bad dialect") << QStringList{"--tcp", "127.0.0.1:0", "--dialect", "morse"};
        QTest::newRow("bad address") << QStringList{"--tcp", "nowhere"};
        QTest::newRow("bad number") << QStringList{"--tcp", "127.0.0.1:0", "--length", "x"};
        QTest::newRow("bad weights") << QStringList{"--tcp", "127.0.0.1:0", "--weights", "1,a"};
    }
    void badOptionsAreRefused()
    {
        QFETCH(QStringList, args);
        QProcess sim;
        sim.start(tool("scale-sim"), args);
        // A program that accepted the options would go on serving and run into this timeout.
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardError().startsWith("scale-sim: "));
    }
};

QTEST_GUILESS_MAIN(tst_ScaleSim)
#include "tst_ScaleSim.moc"
