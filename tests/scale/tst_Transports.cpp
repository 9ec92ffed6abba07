/*
 * Tests the way from a scale's bytes, over a serial line or a TCP socket, to the frame and reading
 * a station takes. A TBalanca holds the frame layout, a scale::Receiver runs arriving bytes
 * through it, and hooks set on the receiver record what was read and what was handed on. Serial
 * tests talk through a pseudo-terminal, TCP tests through a loopback server, and some push bytes
 * straight in with serialBytes. The other tests open, check and close devices from parameters,
 * with dialogs recorded so that warnings can be compared word for word. Ports, sockets, parsers
 * and dialects are declared before the receiver that uses them, so they outlive it.
 */
#include "testlib/Pty.h"

#include "core/Codepage.h"
#include "core/Dialogs.h"
#include "scale/Dialects.h"
#include "scale/Receiver.h"
#include "scale/Rotinas.h"
#include "scale/U_RotinaBalanca.h"

#include <QFile>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// The same value as the 2 given to setCaracterInicioString, so the parsers recognise frames built
// with it.
const char STX = '\x02';

// Gives width + 1 bytes: STX, then the number padded with zeros, so frame(7, 23) is 24 bytes long.
// The text after STX still converts back with toInt(), which lets tests check the order. A number
// longer than width is not cut and would make the frame too long.
QByteArray frame(int i, int width)
{
    return STX + QByteArray::number(i).rightJustified(width, '0');
}

// Baud rate, data bits, stop bits and parity all differ from the defaults of QSerialPort (9600, 8,
// one, none), so reading them back proves they were applied.
TParametrizacaoPeriferico serialParams(const QString &port)
{
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.PortaComunicacao = port;
    p.BitsSegundos = 19200;
    p.BitsDados = 7;
    p.BitsParada = 2;
    p.Paridade = ppPar;
    p.ControleFluxo = cfNenhum;
    return p;
}

// A loopback server that accepts one client at a time.
struct Server {
    QTcpServer server;
    // Null until the event loop has delivered newConnection, so tests wait for it before writing.
    // The server is the parent of the socket and deletes it; a second connection would replace the
    // pointer.
    QTcpSocket *client = nullptr;
    Server()
    {
        // Port 0 lets the system pick a free port, which port() then reports, so no fixed number
        // can clash with another process.
        if (!server.listen(QHostAddress::LocalHost, 0))
            qFatal("listen failed");
        QObject::connect(&server, &QTcpServer::newConnection, [this] { client = server.nextPendingConnection(); });
    }
    quint16 port() const { return server.serverPort(); }
};

TParametrizacaoPeriferico tcpParams(quint16 port)
{
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.balancaComunicacao = QStringLiteral("I");
    p.balancaIP = QStringLiteral("127.0.0.1");
    // The cast wraps ports above 32767: 40000 becomes -25536. The warnings expected below print
    // the unsigned port, so these tests hold only if the opening code turns the value back into 16
    // unsigned bits.
    p.balancaIpPorta = static_cast<qint16>(port);
    return p;
}

// The whole warning text, compared character for character. The argument is a device name for
// serial ports and host:port for sockets.
QString missingMessage(const QString &what)
{
    return QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.").arg(what);
}

} // namespace

// Each slot is a test, except those ending in _data, which fill the table of rows for the test of
// the same name. The class has no fields, so tests share no objects, only the files in the
// temporary folder.
class tst_Transports : public QObject {
    Q_OBJECT
private slots:
    // A burst read in one step: every frame goes through the parser, in the order sent; only the
    // hand-off skips, to the newest frame, whole.
    void burstReadsEveryFrameAndHandsOnTheNewest_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("serial") << false;
        QTest::newRow("tcp") << true;
    }
    // The pseudo-terminal and the server both exist in either row; only the chosen one is attached
    // to the receiver.
    void burstReadsEveryFrameAndHandsOnTheNewest()
    {
        QFETCH(bool, tcp);
        Pty pty;
        QSerialPort port;
        Server srv;
        QTcpSocket socket;
        TBalanca parser;
        parser.setCaracterInicioString(2);
        // The size leaves out STX: 23 characters of text for 24 bytes on the wire. Positions count
        // from 1 at the first character after STX, so here the weight fills the whole frame and
        // must equal its text read as a number.
        parser.setTamanhoBuffer(23);
        parser.setPosicaoInicioPeso(1);
        parser.setTamanhoPeso(23);
        scale::Receiver rx(parser);
        QStringList read, handed;
        // A failing check inside a lambda marks the test as failed but returns only from the
        // lambda. The frame is then missing from read and the test body goes on.
        rx.onFrameRead = [&](const QString &f, const scale::FrameReading &r) {
            QVERIFY(r.processada);
            QCOMPARE(r.peso, f.toDouble());
            read << f;
        };
        rx.onSerialFrame = [&](const QString &f) { handed << f; };
        rx.onSocketFrame = rx.onSerialFrame;

        // Twelve frames of 24 bytes in one write.
        QByteArray burst;
        QStringList sent;
        for (int i = 1; i <= 12; ++i) {
            burst += frame(i, 23);
            // STX is dropped because the text passed to the hooks does not contain it.
            sent << QString::fromLatin1(frame(i, 23).mid(1));
        }
        if (tcp) {
            socket.connectToHost(QHostAddress::LocalHost, srv.port());
            QVERIFY(socket.waitForConnected(2000));
            // The client side can be connected before the server's newConnection slot has run, so
            // the pointer needs its own wait.
            QTRY_VERIFY(srv.client);
            rx.setSocket(&socket);
            srv.client->write(burst);
            srv.client->flush();
        } else {
            port.setPortName(pty.path());
            QVERIFY(port.open(QIODevice::ReadWrite));
            rx.setSerialPort(&port);
            QVERIFY(pty.write(burst));
        }

        // The 288 bytes may still arrive in several reads, so both checks are retried while events
        // run.
        QTRY_COMPARE(read, sent);
        QTRY_VERIFY(!handed.isEmpty() && handed.last() == sent.last());
        // Leaves time for a repeated or late frame to show up; the second comparison would then
        // fail.
        QTest::qWait(50);
        QCOMPARE(read, sent);
        QCOMPARE(handed.last(), sent.last());
        // The exact number of hand-offs depends on how the bytes were split into reads. Fewer than
        // twelve is enough to prove that frames were skipped.
        QVERIFY2(handed.size() < 12, qPrintable(handed.join(u'|')));
        // Each frame handed on is one the scale sent, in the order sent.
        int previous = 0;
        for (const QString &f : handed) {
            QVERIFY(sent.contains(f));
            QVERIFY(f.toInt() > previous);
            previous = f.toInt();
        }
    }

    // A side swinging on the hook, however many frames each read brings, is never stable: every
    // frame goes through the stability rules, so the frames a read skips over still count.
    // Each row's stream is what its kind of indicator sends for such a side.
    void swingingSideIsNeverStable_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("perRead"); // frames
        const QStringList modes{"repetition", "stability character", "tru-test", "toledo", "toledo-cks", "stgs",
                                "bracket"};
        for (const QString &mode : modes)
            for (int perRead : {1, 2, 3, 4})
                QTest::addRow("%s, %d per read", qPrintable(mode), perRead) << mode << perRead;
    }
    void swingingSideIsNeverStable()
    {
        QFETCH(QString, mode);
        QFETCH(int, perRead);
        TBalanca parser;
        parser.setCaracterInicioString(2);
        // Eight characters: the stability character at position 1 and seven digits from position
        // 2. With one decimal, 0001050 reads as 105.0. The rows below change only what their mode
        // needs.
        parser.setTamanhoBuffer(8);
        parser.setPosicaoInicioPeso(2);
        parser.setTamanhoPeso(7);
        parser.setCasasDecimaisPeso(1);
        parser.setQuantidadeVerificacoesPeso(3);
        // Stays null in the rows without a dialect: repetition, stability character and tru-test.
        std::unique_ptr<scale::DialectReader> dialect;
        std::function<QByteArray(double)> swingFrame;
        // STX, the stability character, seven digits with one decimal.
        auto generic = [](char mark) {
            // The mark is captured by value because the returned lambda outlives the call that
            // made it.
            return [mark](double kg) {
                // Rounding before the conversion keeps a product just under a whole number from
                // losing a unit. For 105.0 and M the frame is STX, M, 0001050.
                return STX + QByteArray(1, mark) + QByteArray::number(qRound(kg * 10)).rightJustified(7, '0');
            };
        };
        if (mode == "repetition") {
            // This row does not switch on the stability character, so the S must not make a frame
            // stable; only repetition counts.
            swingFrame = generic('S');
        } else if (mode == "stability character") {
            // S is set as the stable mark while every frame carries M.
            parser.setUtilizaEstabilizacaoBalanca(1);
            parser.setPosicaoCaracterEstabilizacao(1);
            parser.setCaracterPesoEstavel(QStringLiteral("S"));
            swingFrame = generic('M');
        } else if (mode == "tru-test") {
            // Each reply says steady: only three equal replies in a row give a weight.
            parser.setProtocoloCapturaPeso(2);
            parser.setUtilizaEstabilizacaoBalanca(1);
            parser.setQuantidadeVerificacoesPeso(0);
            // An opening bracket, five characters such as 105.0 and a closing bracket make seven.
            parser.setTamanhoBuffer(7);
            swingFrame = [](double kg) { return STX + QByteArray("[") + QByteArray::number(kg, 'f', 1) + "]"; };
        } else if (mode.startsWith("toledo")) {
            const bool cks = mode == "toledo-cks";
            dialect = std::make_unique<scale::DialectReader>(cks ? scale::Dialect::ToledoChecksum
                                                                 : scale::Dialect::Toledo);
            // Every frame carries the motion flag, with or without the checksum. The flag cks is
            // captured by value since it ends with this branch.
            swingFrame = [cks](double kg) {
                return scale::toledo::encode({.peso = kg, .movimento = true, .checksum = cks});
            };
        } else if (mode == "stgs") {
            dialect = std::make_unique<scale::DialectReader>(scale::Dialect::StGs);
            // Seven characters with two decimals: 105.0 is sent as US,GS,+0105.00kg followed by CR
            // and LF.
            swingFrame = [](double kg) {
                return "US,GS,+" + QByteArray::number(kg, 'f', 2).rightJustified(7, '0') + "kg\r\n";
            };
        } else {
            dialect = std::make_unique<scale::DialectReader>(scale::Dialect::Bracket);
            swingFrame = [](double kg) { return "[U" + QByteArray::number(kg, 'f', 1) + "]"; };
        }

        scale::Receiver rx(parser);
        // The receiver gets a plain pointer; the unique_ptr above keeps ownership.
        rx.setDialect(dialect.get());
        int read = 0, handed = 0, weights = 0;
        rx.onFrameRead = [&](const QString &, const scale::FrameReading &r) {
            ++read;
            QVERIFY2(!(r.processada && r.estavel),
                     qPrintable(QStringLiteral("frame %1 read as stable").arg(read)));
        };
        rx.onSerialFrame = [&](const QString &f) {
            ++handed;
            // Asked from inside the hand-off, as the station does. The processed flag adds 0 or 1,
            // so weights counts the hand-offs that carried a weight.
            const scale::FrameReading r = rx.readingOf(f);
            weights += r.processada;
            QVERIFY2(!(r.processada && r.estavel), qPrintable(QStringLiteral("handed on as stable: %1").arg(f)));
        };
        const int frames = 24;
        for (int i = 0; i < frames; i += perRead) {
            QByteArray bytes;
            // Even frames weigh 100.0 and odd ones 105.0. With two or four frames per read, the
            // last of each read is always 105.0, so the frames handed on are all equal and only
            // the skipped ones show the swing. A receiver that judged just the newest frame would
            // call this side stable.
            for (int k = i; k < i + perRead && k < frames; ++k)
                bytes += swingFrame(k % 2 == 0 ? 100.0 : 105.0);
            // One call stands for one read from the port.
            rx.serialBytes(bytes);
        }
        QCOMPARE(read, frames);
        // One hand-off per read, with the division rounded up: for three per read, (24 + 2) / 3 =
        // 8.
        QCOMPARE(handed, (frames + perRead - 1) / perRead);
        if (mode != "tru-test")
            QCOMPARE(weights, handed); // the swing is shown, as moving
    }

    // The station takes the reading of the frame handed on; it is never counted a second time.
    // A frame that did not come through the receiver goes through the rules when it is taken.
    void theFrameHandedOnCountsOnce()
    {
        TBalanca parser;
        parser.setCaracterInicioString(2);
        parser.setTamanhoBuffer(5);
        parser.setPosicaoInicioPeso(1);
        parser.setTamanhoPeso(5);
        parser.setQuantidadeVerificacoesPeso(3);
        scale::Receiver rx(parser);
        QList<bool> stable;
        rx.onSerialFrame = [&](const QString &f) {
            const scale::FrameReading r = rx.readingOf(f);
            QVERIFY(r.processada);
            QCOMPARE(r.peso, 100.0);
            stable << r.estavel;
        };
        // Each frame is parsed once and then asked for once. If both counted, the second frame
        // would already bring the third repetition and read as stable.
        for (int i = 0; i < 4; ++i)
            rx.serialBytes(STX + QByteArray("00100"));
        // Stable on the fourth equal frame, the third repetition: not on the second.
        QCOMPARE(stable, (QList<bool>{false, false, false, true}));

        // Taken once: asked again, the frame goes through the rules as a new one.
        QVERIFY(rx.readingOf(QStringLiteral("00100")).estavel);
        // A different weight ends the run of equal readings, so the reading is valid but not
        // stable.
        const scale::FrameReading other = rx.readingOf(QStringLiteral("00105"));
        QVERIFY(other.processada && !other.estavel);
        QCOMPARE(other.peso, 105.0);
    }

    // What is thrown away leaves a gap: no run of equal readings goes on across it.
    void thrownAwayInputBreaksTheRun()
    {
        TBalanca parser;
        parser.setCaracterInicioString(2);
        parser.setTamanhoBuffer(5);
        parser.setPosicaoInicioPeso(1);
        parser.setTamanhoPeso(5);
        // One repetition is enough, so the second equal frame in a row is stable.
        parser.setQuantidadeVerificacoesPeso(1);
        scale::Receiver rx(parser);
        QList<bool> stable;
        rx.onSerialFrame = [&](const QString &f) { stable << rx.readingOf(f).estavel; };
        rx.serialBytes(STX + QByteArray("00100"));
        rx.serialBytes(STX + QByteArray("00100"));
        rx.serialBytes(STX + QByteArray("001")); // cut by the discard
        // Drops the three digits waiting in the buffer and the run before them. If the run
        // survived, the next frame would be stable at once and the third value below would be
        // true.
        rx.discardInput();
        rx.serialBytes(STX + QByteArray("00100"));
        rx.serialBytes(STX + QByteArray("00100"));
        QCOMPARE(stable, (QList<bool>{false, true, false, true}));
    }

    // A handler that lets events run (a box) is never entered again from inside: what arrives
    // meanwhile is read once it has returned.
    void aFrameIsHandledToItsEndBeforeTheNext_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("serial") << false;
        QTest::newRow("tcp") << true;
    }
    void aFrameIsHandledToItsEndBeforeTheNext()
    {
        QFETCH(bool, tcp);
        Pty pty;
        QSerialPort port;
        Server srv;
        QTcpSocket socket;
        TBalanca parser;
        parser.setCaracterInicioString(2);
        parser.setTamanhoBuffer(23);
        scale::Receiver rx(parser);
        // Hides the transport, so the handler below is the same for both rows.
        std::function<void(const QByteArray &)> send;
        if (tcp) {
            socket.connectToHost(QHostAddress::LocalHost, srv.port());
            QVERIFY(socket.waitForConnected(2000));
            QTRY_VERIFY(srv.client);
            rx.setSocket(&socket);
            send = [&](const QByteArray &b) {
                srv.client->write(b);
                srv.client->flush();
            };
        } else {
            port.setPortName(pty.path());
            QVERIFY(port.open(QIODevice::ReadWrite));
            rx.setSerialPort(&port);
            send = [&](const QByteArray &b) { QVERIFY(pty.write(b)); };
        }
        int depth = 0, deepest = 0;
        QList<int> seen;
        auto handler = [&](const QString &f) {
            // Depth is the number of handler calls now running. A nested call would raise it to 2
            // and deepest would keep that.
            deepest = std::max(deepest, ++depth);
            const int n = f.toInt();
            seen << n;
            // Each frame sends the next one while it is still being handled, until frame 5 ends
            // the chain.
            if (n < 5) {
                send(frame(n + 1, 23));
                QTest::qWait(30); // events run here, as under a box
            }
            --depth;
        };
        rx.onSerialFrame = handler;
        rx.onSocketFrame = handler;
        send(frame(1, 23));
        QTRY_COMPARE(seen.size(), 5);
        QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(deepest, 1);
    }

    void serialBlankFramesAreNotHandedOn()
    {
        Pty pty;
        QSerialPort port;
        port.setPortName(pty.path());
        QVERIFY(port.open(QIODevice::ReadWrite));
        TBalanca parser;
        parser.setCaracterInicioString(2);
        // Space, CR, LF and tab fill the four characters, so the frame is complete yet blank.
        parser.setTamanhoBuffer(4);
        scale::Receiver rx(parser);
        rx.setSerialPort(&port);
        QStringList frames;
        rx.onSerialFrame = [&](const QString &f) { frames << f; };
        QVERIFY(pty.write(QByteArray(STX + QByteArray(" \r\n\t"))));
        // The signal comes from the event loop, which has not run since the write, so the spy
        // cannot miss it.
        QSignalSpy arrived(&port, &QSerialPort::readyRead); // connected after the receiver: sees it done
        QTRY_VERIFY(!arrived.isEmpty());
        // An empty buffer shows that the blank frame was consumed and is not waiting for more
        // bytes.
        QVERIFY(parser.bufferedText().isEmpty());
        QVERIFY(frames.isEmpty());
        QVERIFY(pty.write(QByteArray(STX + QByteArray(" 12\xe9"))));
        QTRY_COMPARE(frames.size(), 1);
        QCOMPARE(frames[0], QString::fromLatin1(" 12\xe9")); // untrimmed, one character per byte
    }

    void pulledCableClosesThePortQuietly()
    {
        // Held by pointer so that the pseudo-terminal can be destroyed while the port and the
        // receiver still exist.
        auto pty = std::make_unique<Pty>();
        QSerialPort port;
        port.setPortName(pty->path());
        QVERIFY(port.open(QIODevice::ReadWrite));
        TBalanca parser;
        parser.setCaracterInicioString(2);
        scale::Receiver rx(parser);
        rx.setSerialPort(&port);
        int lost = 0;
        rx.onLinkLost = [&] { ++lost; };
        // Closing the master side is what a pulled cable looks like to the port. The receiver must
        // then close the port itself.
        pty->closeMaster();
        QTRY_VERIFY(!port.isOpen());
        QCOMPARE(lost, 1); // said once, so the station can tell the operator
        pty.reset();
        QTest::qWait(50); // nothing keeps firing
        QCOMPARE(lost, 1);
    }

    void openSerialThroughTheParameters()
    {
        // Dialogs raised in this scope are recorded, and the test reads them from the log at its
        // end.
        core::ScopedRecordingDialogs dialogs;
        Pty pty;
        QSerialPort port;
        QVERIFY(AbrirPortaComunicacao(&port, serialParams(pty.path())));
        QVERIFY(port.isOpen());
        QCOMPARE(port.baudRate(), 19200);
        QCOMPARE(port.dataBits(), QSerialPort::Data7);
        QCOMPARE(port.parity(), QSerialPort::EvenParity);
        QCOMPARE(port.stopBits(), QSerialPort::TwoStop);
        // Open here, so it counts as missing to anyone else, this station included.
        QVERIFY(!PortaExiste(pty.path()));

        const QString ini = PastaTemporaria() + QStringLiteral("PORT.INI");
        // Removed first, so that finding the file later proves that closing the port wrote it.
        QFile::remove(ini);
        FecharPortaComunicacao(&port);
        QVERIFY(!port.isOpen());
        // Once closed, the port counts as present again.
        QVERIFY(PortaExiste(pty.path()));
        QVERIFY(QFile::exists(ini));

        // A station without parameters takes the remembered settings but opens nothing.
        QSerialPort other;
        QVERIFY(!AbrirPortaComunicacao(&other, TParametrizacaoPeriferico{}));
        QSerialPort same;
        // portName() may give back a shorter form than the path passed in, so the expected name
        // goes through the same setter.
        same.setPortName(pty.path());
        QCOMPARE(other.portName(), same.portName());
        QCOMPARE(other.baudRate(), 19200);
        QCOMPARE(other.parity(), QSerialPort::EvenParity);
        QVERIFY(!other.isOpen());
        QVERIFY(dialogs->log.isEmpty());
    }

    void openSerialRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("missing device") << "ttyKORVO_NONE" << QStringList{missingMessage("ttyKORVO_NONE")};
        // The path exists but is no serial line, and the warning is the same as for a missing
        // device.
        QTest::newRow("not a terminal") << "/dev/null" << QStringList{missingMessage("/dev/null")};
        QTest::newRow("no port named: nothing said") << "" << QStringList{};
    }
    void openSerialRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, warnings);
        core::ScopedRecordingDialogs dialogs;
        QSerialPort port;
        QVERIFY(!AbrirPortaComunicacao(&port, serialParams(name)));
        QVERIFY(!port.isOpen());
        QCOMPARE(dialogs->texts(), warnings);
        for (const auto &e : dialogs->log)
            QCOMPARE(e.kind, QStringLiteral("warning"));
    }

    void unknownDevice()
    {
        core::ScopedRecordingDialogs dialogs;
        // Neither a serial port nor a socket, so opening it must be refused with a message of its
        // own.
        QObject thing;
        QVERIFY(!AbrirPortaComunicacao(&thing, serialParams("ttyS0")));
        QCOMPARE(dialogs->texts(), QStringList{"Dispositivo desconhecido.\rEntre em contato com o suporte técnico!"});
        FecharPortaComunicacao(&thing); // nothing to do, nothing said
        QCOMPARE(dialogs->log.size(), 1);
    }

    // Starting from the design-time port: 9600 baud, 8 data bits, no parity, one stop bit, no flow control.
    void stationRowSerialSettings_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<double>("stopBits");
        QTest::addColumn<QString>("paridade");
        QTest::addColumn<QString>("fluxo");
        QTest::addColumn<QString>("expected"); // baud data stop parity flow
        // The expected numbers are the QSerialPort enum values: parity 2 is even, 3 odd, 4 space
        // and 5 mark; flow 1 is hardware and 2 software; stop bits 3 means one and a half.
        QTest::newRow("all known") << 19200 << 7 << 2.0 << "Par" << "Hardware" << "19200 7 2 2 1";
        QTest::newRow("odd, software") << 4800 << 5 << 1.0 << "Ímpar" << "Software" << "4800 5 1 3 2";
        QTest::newRow("mark") << 115200 << 8 << 1.0 << "Marca" << "Nenhum" << "115200 8 1 5 0";
        QTest::newRow("upper-case NENHUM is not Nenhum: space") << 9600 << 8 << 1.0 << "NENHUM" << "Nenhum"
                                                                 << "9600 8 1 4 0";
        // 12345 baud, 9 data bits and lower-case hardware match no known value, so the port keeps
        // 9600, 8 and no flow control.
        QTest::newRow("unknown values left alone") << 12345 << 9 << 1.0 << "Nenhum" << "hardware"
                                                   << "9600 8 1 0 0";
        QTest::newRow("stop bits 0 give two") << 9600 << 8 << 0.0 << "Nenhum" << "Nenhum" << "9600 8 2 0 0";
        QTest::newRow("stop bits 1.5") << 9600 << 8 << 1.5 << "Nenhum" << "Nenhum" << "9600 8 3 0 0";
    }
    void stationRowSerialSettings()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(double, stopBits);
        QFETCH(QString, paridade);
        QFETCH(QString, fluxo);
        QFETCH(QString, expected);
        QSerialPort port;
        // A fixed starting point, so that rows with unknown values can show that a setting was not
        // touched.
        port.setBaudRate(9600);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        scale::applyStationSerialSettings(port, {QStringLiteral("ttyS0"), baud, dataBits, stopBits, paridade, fluxo});
        QCOMPARE(port.portName(), QStringLiteral("ttyS0"));
        // All five settings go into one string, so a failure shows them together.
        const QString got = QStringLiteral("%1 %2 %3 %4 %5")
                                .arg(port.baudRate())
                                .arg(int(port.dataBits()))
                                .arg(int(port.stopBits()))
                                .arg(int(port.parity()))
                                .arg(int(port.flowControl()));
        QCOMPARE(got, expected);
    }

    void portNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        // Only a name without a slash gets the /dev/ prefix in these rows.
        QTest::newRow("bare name") << "ttyUSB0" << "/dev/ttyUSB0";
        QTest::newRow("path kept") << "/dev/pts/3" << "/dev/pts/3";
        QTest::newRow("relative path kept") << "dev/x" << "dev/x";
    }
    void portNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(scale::devicePath(name), path);
    }

    void savedSettingsLandInThePrivateFolder()
    {
        QSerialPort port;
        port.setPortName(QStringLiteral("ttyS7"));
        port.setBaudRate(4800);
        const QString folder = PastaTemporaria();
        // File names are appended directly to the folder, so the slash at the end is required.
        QVERIFY(folder.endsWith(u'/'));
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
                 QFileDevice::Permissions{});
        // A folder of blanks counts as none given, and the file lands in the temporary folder.
        SalvarConfiguracaoPorta(&port, QStringLiteral("   "), QStringLiteral("X.INI"));
        QSettings s(folder + QStringLiteral("X.INI"), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Serial/BaudRate")).toInt(), 4800);
        QCOMPARE(s.value(QStringLiteral("Serial/Port")).toString(), QStringLiteral("ttyS7"));
        QFile::remove(folder + QStringLiteral("X.INI"));
        // An unwritable folder is swallowed.
        SalvarConfiguracaoPorta(&port, QStringLiteral("/proc/korvo-none"), QStringLiteral("X.INI"));
    }

    void tcpFramesReachTheHandler()
    {
        core::ScopedRecordingDialogs dialogs;
        Server srv;
        QTcpSocket socket;
        QVERIFY(!AbrirPortaComunicacao(&socket, tcpParams(srv.port()))); // false for a socket, always
        QVERIFY(SocketConectado(&socket));
        QTRY_VERIFY(srv.client);
        QVERIFY(dialogs->log.isEmpty());

        TBalanca parser;
        parser.setCaracterInicioString(2);
        parser.setTamanhoBuffer(6);
        scale::Receiver rx(parser);
        rx.setSocket(&socket);
        bool paused = false;
        // Reads the variable by reference, so changing paused below takes effect at the next
        // arrival.
        rx.socketPaused = [&] { return paused; };
        QStringList frames;
        rx.onSocketFrame = [&](const QString &f) { frames << f; };

        // Windows-1252: 0x80 is the euro sign.
        srv.client->write(QByteArray("x") + STX + QByteArray("12\x80 kg"));
        // The x before STX belongs to no frame and is dropped. The six characters are 1, 2, the
        // euro sign, a space, k and g.
        QTRY_COMPARE(frames, QStringList{QString::fromUtf8("12€ kg")});

        // Paused: read and thrown away, so a streaming scale cannot fill the memory, and what
        // it sent meanwhile is never taken for a later reading.
        paused = true;
        // Connected after the receiver, so once the spy has a signal the receiver has already
        // emptied the socket.
        QSignalSpy arrived(&socket, &QTcpSocket::readyRead);
        srv.client->write(QByteArray(1, STX) + "000001");
        QTRY_VERIFY(!arrived.isEmpty());
        QCOMPARE(socket.bytesAvailable(), 0);
        QCOMPARE(frames.size(), 1);
        paused = false;
        // Built as a QByteArray because adding a char to a string literal would only move the
        // pointer.
        srv.client->write(QByteArray(1, STX) + "000002");
        QTRY_COMPARE(frames.size(), 2);
        // Had the paused frame been kept, 000001 would stand here.
        QCOMPARE(frames[1], QStringLiteral("000002"));

        // The peer goes away: no crash, and the next check warns.
        srv.client->close();
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!SocketConectado(&socket));
        // One warning in all: the check made while connected said nothing.
        QCOMPARE(dialogs->texts(), QStringList{missingMessage(QStringLiteral("127.0.0.1:%1").arg(srv.port()))});
        FecharPortaComunicacao(&socket);
    }

    void tcpPeerThatNeverAnswers()
    {
        core::ScopedRecordingDialogs dialogs;
        quint16 closedPort = 0;
        {
            // The server takes a free port and is destroyed at the end of the block, leaving a
            // number on which nobody listens.
            Server gone;
            closedPort = gone.port();
        }
        QTcpSocket socket;
        QVERIFY(!AbrirPortaComunicacao(&socket, tcpParams(closedPort)));
        QVERIFY(!SocketConectado(&socket));
        QCOMPARE(dialogs->texts(), QStringList{missingMessage(QStringLiteral("127.0.0.1:%1").arg(closedPort))});
    }

    void tcpWithoutAHost()
    {
        // Qt reports a bad host later, not from the open: the check after the open warns.
        core::ScopedRecordingDialogs dialogs;
        QTcpSocket socket;
        TParametrizacaoPeriferico p = tcpParams(0);
        p.balancaIP.clear();
        QVERIFY(!AbrirPortaComunicacao(&socket, p));
        QVERIFY(!SocketConectado(&socket));
        // Empty host, colon and port 0.
        QCOMPARE(dialogs->texts(), QStringList{missingMessage(QStringLiteral(":0"))});
    }

    void closingAClosedDeviceDoesNothing()
    {
        core::ScopedRecordingDialogs dialogs;
        QSerialPort port;
        QTcpSocket socket;
        FecharPortaComunicacao(&port);
        FecharPortaComunicacao(&socket);
        // A null device is accepted as well.
        FecharPortaComunicacao(nullptr);
        QVERIFY(dialogs->log.isEmpty());
    }
};

// Creates a QCoreApplication without a GUI, which gives sockets, ports and waits their event loop.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Transports)
#include "tst_Transports.moc"
