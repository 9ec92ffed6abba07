// scale-monitor: reads a scale (or scale-sim) the way the station does and prints each reading.
#include "scale/Receiver.h"
#include "scale/Rotinas.h"
#include "scale/U_RotinaBalanca.h"
#include "scale/U_TruTest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

namespace {

[[noreturn]] void fail(const QString &text)
{
    QTextStream(stderr) << "scale-monitor: " << text << Qt::endl;
    // Exiting the process directly works both during setup and from inside a signal handler.
    // Scripts can tell a failure, status 2, from a normal end, which returns the event loop's
    // code.
    std::exit(2);
}

int number(const QCommandLineParser &p, const QString &name)
{
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    // Text such as "12.5" or "abc" ends the program here, so callers get a parsed value and need
    // no error path. The sign and range are not checked.
    if (!ok)
        fail(QStringLiteral("--%1 must be a whole number").arg(name));
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Reads a scale over TCP or a serial device with the station's frame parser and prints\n"
        "one line per reading: 'weight 120.5 stable' or 'weight 120.5 moving'.\n"
        "The frame options are those of scale-sim (same defaults)."));
    p.addHelpOption();
    p.addOptions({
        {"tcp", "Connect to ADDRESS:PORT.", "address:port"},
        {"serial", "Open this serial device.", "device"},
        {"baud", "Serial baud rate.", "n", "9600"},
        {"dialect", "generic, counter or trutest.", "dialect", "generic"},
        {"start-char", "Code of the frame start character.", "code", "2"},
        {"length", "Frame length after the start character.", "n", "12"},
        {"weight-pos", "Position of the weight field.", "n", "3"},
        {"weight-len", "Length of the weight field.", "n", "7"},
        {"decimals", "Implied decimals.", "n", "1"},
        {"stable-pos", "Position of the stability character (0: by repetition).", "n", "1"},
        {"stable-char", "Stability character of a stable weight.", "c", "E"},
        {"counter-pos", "Position of the weighing counter.", "n", "1"},
        {"interval-ms", "Tru-Test request interval.", "ms", "100"},
        {"count", "Exit after this many readings (0: never).", "n", "0"},
        {"stable-only", "Print stable readings only."},
    });
    p.process(app);

    TParametrizacaoPeriferico cfg;
    cfg.CaracterInicio = number(p, "start-char");
    cfg.TamanhoBuffer = number(p, "length");
    cfg.PosicoesInicioPeso = number(p, "weight-pos");
    cfg.TamanhoString = number(p, "weight-len");
    cfg.NumeroDecimais = number(p, "decimals");
    cfg.PosicoesInicioEstab = number(p, "stable-pos");
    // The default position 1 turns the stability character on; 0 turns it off, and then the
    // counter and trutest branches below turn it back on for their own dialects.
    cfg.UtilizaEstabilizacaoBalanca = cfg.PosicoesInicioEstab > 0 ? 1 : 0;
    cfg.CaracterEstab = p.value("stable-char").left(1);
    cfg.QuantidadeVerificacaoPeso = 3;
    const QString dialect = p.value("dialect");
    if (dialect == "counter") {
        cfg.FormaEnvioPeso = 1;
        cfg.UtilizaEstabilizacaoBalanca = 1;
        // Read only for this dialect, so a malformed --counter-pos goes unreported with the
        // others.
        cfg.PosicaoInicioIndicadorPesagem = number(p, "counter-pos");
    } else if (dialect == "trutest") {
        cfg.protocoloCapturaPeso = 2;
        cfg.UtilizaEstabilizacaoBalanca = 1;
    } else if (dialect != "generic") {
        fail("--dialect must be generic, counter or trutest");
    }
    const int interval = number(p, "interval-ms");
    const int count = number(p, "count");
    const bool stableOnly = p.isSet("stable-only");

    TBalanca parser;
    // The settings must be complete by this point, dialect overrides included, because the parser
    // is configured once, before any frame arrives.
    scale::configure(parser, cfg);
    scale::Receiver rx(parser);
    int printed = 0;
    QTextStream out(stdout);
    // Shared by both transports. It captures locals of main by reference, which works because they
    // outlive the event loop that delivers the frames.
    auto onFrame = [&](const QString &frame) {
        parser.processarString(frame);
        // Frames the parser did not accept are dropped silently and do not count towards --count;
        // neither do moving weights under --stable-only.
        if (!parser.StringProcessada() || (stableOnly && !parser.PesoEstavel()))
            return;
        out << "weight " << QString::number(parser.Peso(), 'f', cfg.NumeroDecimais) << ' '
            << (parser.PesoEstavel() ? "stable" : "moving") << Qt::endl;
        // The counter advances only when a limit is set. With --count 3 the third printed line
        // asks the event loop to stop.
        if (count > 0 && ++printed >= count)
            QCoreApplication::quit();
    };
    rx.onSerialFrame = onFrame;
    rx.onSocketFrame = onFrame;

    QSerialPort port;
    QTcpSocket socket;
    std::unique_ptr<TTruTest> poller;
    QTimer tcpPoll;
    // TCP takes precedence when both --tcp and --serial are given.
    if (p.isSet("tcp")) {
        const QString spec = p.value("tcp");
        // Splitting at the last colon keeps colons inside the address: "::1:4001" gives "::1" and
        // port 4001.
        const qsizetype colon = spec.lastIndexOf(u':');
        if (colon < 0)
            fail("--tcp must be ADDRESS:PORT");
        // Both handlers are attached before connecting so that an early failure is reported too.
        QObject::connect(&socket, &QTcpSocket::disconnected, &app, [] { fail("the scale closed the connection"); });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &app,
                         [&socket] { fail(QStringLiteral("TCP: %1").arg(socket.errorString())); });
        socket.connectToHost(spec.left(colon), static_cast<quint16>(spec.mid(colon + 1).toUInt()));
        rx.setSocket(&socket);
        if (cfg.protocoloCapturaPeso == 2) {
            QObject::connect(&tcpPoll, &QTimer::timeout, [&socket] {
                // The connection is made asynchronously, so the timer can fire before it is up;
                // those ticks send nothing.
                if (socket.state() == QAbstractSocket::ConnectedState)
                    socket.write(TTruTest::kPedido);
            });
            // The lower bound of 1 ms matters because a zero interval would fire on every pass of
            // the event loop.
            tcpPoll.start(std::max(1, interval));
        }
    } else if (p.isSet("serial")) {
        port.setPortName(scale::devicePath(p.value("serial")));
        port.setBaudRate(number(p, "baud"));
        // Write access is needed as well as read, since the Tru-Test dialect sends requests over
        // the same port.
        if (!port.open(QIODevice::ReadWrite))
            fail(QStringLiteral("cannot open %1: %2").arg(port.portName(), port.errorString()));
        rx.setSerialPort(&port);
        if (cfg.protocoloCapturaPeso == 2)
            poller = TTruTest::SolicitarPesagens(&port, scale::truTestInterval(interval));
    } else {
        fail("say where to read: --tcp ADDRESS:PORT or --serial DEVICE (see --help)");
    }
    const int rc = app.exec();
    // Destroys the poller, if one was created, while the serial port it was given still exists.
    poller.reset();
    return rc;
}
