#include "Pty.h"

#include "core/Codepage.h"
#include "core/Dialogs.h"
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

const char STX = '\x02';

QByteArray frame(int i, int width)
{
    return STX + QByteArray::number(i).rightJustified(width, '0');
}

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
    QTcpSocket *client = nullptr;
    Server()
    {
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
    p.balancaIpPorta = static_cast<qint16>(port);
    return p;
}

QString missingMessage(const QString &what)
{
    return QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.").arg(what);
}

} // namespace

class tst_Transports : public QObject {
    Q_OBJECT
private slots:
    void serialBurstIsReadInStepsOfFifty()
    {
        Pty pty;
        QSerialPort port;
        port.setPortName(pty.path());
        QVERIFY(port.open(QIODevice::ReadWrite));

        TBalanca parser;
        parser.setCaracterInicioString(2);
        parser.setTamanhoBuffer(23);
        scale::Receiver rx(parser);
        rx.setSerialPort(&port);
        QStringList frames;
        rx.onSerialFrame = [&](const QString &f) { frames << f; };

        // Five frames of 24 bytes: 120 bytes in one write.
        QByteArray burst;
        for (int i = 1; i <= 5; ++i)
            burst += frame(i, 23);
        QCOMPARE(burst.size(), 120);
        QVERIFY(pty.write(burst));

        // One frame per step: reading everything in one step would give a single frame.
        QTRY_VERIFY(frames.size() >= 3);
        QTest::qWait(50);
        QVERIFY(frames.size() <= 5);
        for (int i = 0; i < frames.size(); ++i)
            QCOMPARE(frames[i], QString::fromLatin1(frame(i + 1, 23).mid(1)));
        QByteArray rest;
        for (int i = static_cast<int>(frames.size()) + 1; i <= 5; ++i)
            rest += frame(i, 23);
        QCOMPARE(parser.bufferedText(), QString::fromLatin1(rest));
    }

    void serialBlankFramesAreNotHandedOn()
    {
        Pty pty;
        QSerialPort port;
        port.setPortName(pty.path());
        QVERIFY(port.open(QIODevice::ReadWrite));
        TBalanca parser;
        parser.setCaracterInicioString(2);
        parser.setTamanhoBuffer(4);
        scale::Receiver rx(parser);
        rx.setSerialPort(&port);
        QStringList frames;
        rx.onSerialFrame = [&](const QString &f) { frames << f; };
        QVERIFY(pty.write(QByteArray(STX + QByteArray(" \r\n\t"))));
        QSignalSpy arrived(&port, &QSerialPort::readyRead); // connected after the receiver: sees it done
        QTRY_VERIFY(!arrived.isEmpty());
        QVERIFY(parser.bufferedText().isEmpty());
        QVERIFY(frames.isEmpty());
        QVERIFY(pty.write(QByteArray(STX + QByteArray(" 12\xe9"))));
        QTRY_COMPARE(frames.size(), 1);
        QCOMPARE(frames[0], QString::fromLatin1(" 12\xe9")); // untrimmed, one character per byte
    }

    void pulledCableClosesThePortQuietly()
    {
        auto pty = std::make_unique<Pty>();
        QSerialPort port;
        port.setPortName(pty->path());
        QVERIFY(port.open(QIODevice::ReadWrite));
        TBalanca parser;
        parser.setCaracterInicioString(2);
        scale::Receiver rx(parser);
        rx.setSerialPort(&port);
        pty->closeMaster();
        QTRY_VERIFY(!port.isOpen());
        pty.reset();
        QTest::qWait(50); // nothing keeps firing
    }

    void openSerialThroughTheParameters()
    {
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
        QFile::remove(ini);
        FecharPortaComunicacao(&port);
        QVERIFY(!port.isOpen());
        QVERIFY(PortaExiste(pty.path()));
        QVERIFY(QFile::exists(ini));

        // A station without parameters takes the remembered settings but opens nothing.
        QSerialPort other;
        QVERIFY(!AbrirPortaComunicacao(&other, TParametrizacaoPeriferico{}));
        QSerialPort same;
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
        QTest::newRow("all known") << 19200 << 7 << 2.0 << "Par" << "Hardware" << "19200 7 2 2 1";
        QTest::newRow("odd, software") << 4800 << 5 << 1.0 << "Ímpar" << "Software" << "4800 5 1 3 2";
        QTest::newRow("mark") << 115200 << 8 << 1.0 << "Marca" << "Nenhum" << "115200 8 1 5 0";
        QTest::newRow("upper-case NENHUM is not Nenhum: space") << 9600 << 8 << 1.0 << "NENHUM" << "Nenhum"
                                                                 << "9600 8 1 4 0";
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
        port.setBaudRate(9600);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        scale::applyStationSerialSettings(port, {QStringLiteral("ttyS0"), baud, dataBits, stopBits, paridade, fluxo});
        QCOMPARE(port.portName(), QStringLiteral("ttyS0"));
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
        QVERIFY(folder.endsWith(u'/'));
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
                 QFileDevice::Permissions{});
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
        rx.socketPaused = [&] { return paused; };
        QStringList frames;
        rx.onSocketFrame = [&](const QString &f) { frames << f; };

        // Windows-1252: 0x80 is the euro sign.
        srv.client->write(QByteArray("x") + STX + QByteArray("12\x80 kg"));
        QTRY_COMPARE(frames, QStringList{QString::fromUtf8("12€ kg")});

        // Paused: the data stays in the socket.
        paused = true;
        srv.client->write(QByteArray(1, STX) + "000001");
        QTRY_VERIFY(socket.bytesAvailable() > 0);
        QCOMPARE(frames.size(), 1);
        paused = false;
        srv.client->write(QByteArray(1, STX) + "000002");
        QTRY_COMPARE(frames.size(), 2);
        QCOMPARE(frames[1], QStringLiteral("000001"));

        // The peer goes away: no crash, and the next check warns.
        srv.client->close();
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!SocketConectado(&socket));
        QCOMPARE(dialogs->texts(), QStringList{missingMessage(QStringLiteral("127.0.0.1:%1").arg(srv.port()))});
        FecharPortaComunicacao(&socket);
    }

    void tcpPeerThatNeverAnswers()
    {
        core::ScopedRecordingDialogs dialogs;
        quint16 closedPort = 0;
        {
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
        QCOMPARE(dialogs->texts(), QStringList{missingMessage(QStringLiteral(":0"))});
    }

    void closingAClosedDeviceDoesNothing()
    {
        core::ScopedRecordingDialogs dialogs;
        QSerialPort port;
        QTcpSocket socket;
        FecharPortaComunicacao(&port);
        FecharPortaComunicacao(&socket);
        FecharPortaComunicacao(nullptr);
        QVERIFY(dialogs->log.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_Transports)
#include "tst_Transports.moc"
