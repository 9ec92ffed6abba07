// scale-sim: a simulated industrial scale for commissioning and demonstrations.
#include "CommandLine.h"
#include "ScaleSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries a signal from the handler into the event loop: the handler writes to [1], and a notifier
// in main() watches [0].
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls and most library functions are not allowed; write() is.
// The value of the byte does not matter, its arrival is the message.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// One stream shared by all the output below, so lines appear in the order they are written. Each
// message ends with Qt::endl, which flushes; without that, a program reading through a pipe would
// get them late.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

} // namespace

// Reads the options into one structure, builds the simulator from it and opens the link. Then it
// either prints the settings and ends, or connects the signals and runs the event loop until a
// signal arrives or the last side is done. The settings come after the link because they include
// its address.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scale-sim"));

    tools::CommandLine cl(QStringLiteral(
        "A simulated carcass scale. It serves weight frames over TCP or through a pseudo-terminal\n"
        "(a serial line), in one of these dialects:\n"
        "  generic  fixed-length frames: start character, stability character, weight digits;\n"
        "  counter  the same with a weighing counter that changes when a weighing is captured;\n"
        "  trutest  answers each \"{RW}\" request with [U123.4] (U = not steady), padded;\n"
        "  toledo   continuous output: STX, status bytes (point, motion, net, sign, range), weight,\n"
        "           tare, CR, and with --checksum the checksum byte (02h for some weight/tare pairs,\n"
        "           e.g. --net --tare 7.5 --increment 3 --weights 197);\n"
        "  stgs     \"ST,GS,+0158.35kg\" lines (US moving, NT with --net);\n"
        "  bracket  answers each \"{RW}\" with an unpadded [U117.5] or [117.5].\n"
        "--empty-weight makes the empty hook read below zero (signs); --drop-every S pulls the link\n"
        "every S seconds for --drop-ms: the pseudo-terminal is closed and made again at the --link\n"
        "path, the TCP server stops listening and listens again on the same port ('drop' and\n"
        "'restored WHERE' lines on stdout).\n"
        "Profile 'carcasses' plays: empty hook, a side hung and swinging, the side stable, removed,\n"
        "next side. Weights come from --weights in order, or at random between --min and --max.\n"
        "\n"
        "Output on stdout, one line each: 'tcp ADDRESS:PORT' or 'pty DEVICE' once listening;\n"
        "'side N WEIGHT' when a side becomes stable; 'done' after --sides sides. It exits on\n"
        "SIGINT/SIGTERM, or after the last side with --sides.\n"
        "\n"
        "--show-settings prints the station settings (PARAMETRO_BALANCA columns) that read these\n"
        "frames. Example:\n"
        "  scale-sim --tcp 127.0.0.1:4001 --profile carcasses --weights 121.4,118.9"),
                          2);
    QCommandLineParser &p = cl.parser();
    const QList<QCommandLineOption> opts{
        {"tcp", "Serve TCP on ADDRESS:PORT (port 0: any free port).", "address:port"},
        {"pty", "Create a pseudo-terminal and print its device path."},
        {"link", "With --pty: also make a symbolic link PATH to the device.", "path"},
        {"dialect", "generic, counter, trutest, toledo, stgs or bracket.", "dialect", "generic"},
        {"checksum", "toledo: send the checksum byte."},
        {"net", "toledo, stgs: net mode, the weight less --tare."},
        {"tare", "toledo, stgs: the indicator's tare.", "kg", "0"},
        {"increment", "toledo: display increment, 1 (x1), 2 (x2) or 3 (x5).", "n", "1"},
        {"empty-weight", "What the empty hook reads (below zero for a drift).", "kg", "0"},
        {"drop-every", "Pull the link every this many seconds (0: never).", "s", "0"},
        {"drop-ms", "How long the link stays down.", "ms", "300"},
        {"profile", "carcasses, or steady (the first weight, stable, always).", "profile", "carcasses"},
        {"weights", "Comma-separated side weights in kg, played in order.", "list"},
        {"min", "Smallest random side weight.", "kg", "80"},
        {"max", "Largest random side weight.", "kg", "160"},
        {"seed", "Seed of the random weights and noise.", "n", "1"},
        {"sides", "Stop after this many sides (0: never).", "n", "0"},
        {"empty-ms", "Time the hook stays empty between sides.", "ms", "1500"},
        {"settle-ms", "Time a side swings before it is stable.", "ms", "1500"},
        {"stable-ms", "Time a side stays stable before it is removed.", "ms", "2000"},
        {"interval-ms", "Time between frames (generic and counter).", "ms", "100"},
        {"noise", "Random noise while settling, in kg.", "kg", "0.3"},
        {"garbage", "Chance per frame of junk bytes or a cut frame (0 to 1).", "p", "0"},
        {"start-char", "Code of the frame start character.", "code", "2"},
        {"length", "Frame length after the start character.", "n", "12"},
        {"weight-pos", "Position of the weight field (1-based).", "n", "3"},
        {"weight-len", "Length of the weight field.", "n", "7"},
        {"decimals", "Implied decimals of the weight field.", "n", "1"},
        {"stable-pos", "Position of the stability character (0: none).", "n", "1"},
        {"stable-char", "Stability character of a stable weight.", "c", "E"},
        {"unstable-char", "Stability character of a moving weight.", "c", "O"},
        {"counter-pos", "Position of the weighing counter (counter dialect).", "n", "1"},
        {"show-settings", "Print the matching station settings and exit."},
    };
    p.addOptions(opts);
    cl.process(app);

    scalesim::Options o;
    const QString dialect = p.value("dialect");
    if (dialect == "generic")
        o.dialect = scalesim::Dialect::Generic;
    else if (dialect == "counter")
        o.dialect = scalesim::Dialect::Counter;
    else if (dialect == "trutest")
        o.dialect = scalesim::Dialect::TruTest;
    else if (dialect == "toledo")
        o.dialect = scalesim::Dialect::Toledo;
    else if (dialect == "stgs")
        o.dialect = scalesim::Dialect::StGs;
    else if (dialect == "bracket")
        o.dialect = scalesim::Dialect::Bracket;
    else
        cl.fail("--dialect must be generic, counter, trutest, toledo, stgs or bracket");
    o.layout.checksum = p.isSet("checksum");
    o.layout.net = p.isSet("net");
    o.layout.tare = cl.real("tare", 0, 1e6);
    o.layout.increment = cl.integer("increment", 1, 3);
    o.profile.emptyWeight = cl.real("empty-weight", -1e3, 1e3);
    const int dropEvery = cl.integer("drop-every", 0, 86400);
    const int dropMs = cl.integer("drop-ms", 0, 600000);
    const QString profile = p.value("profile");
    if (profile != "carcasses" && profile != "steady")
        cl.fail("--profile must be carcasses or steady");
    o.profile.steady = profile == "steady";
    // Blanks around a number and empty parts are accepted, so "121.4, 118.9," gives two weights.
    // If the list ends up empty, the simulator draws random weights between --min and --max.
    if (p.isSet("weights")) {
        for (const QString &w : p.value("weights").split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const double v = w.trimmed().toDouble(&ok);
            if (!ok || v < 0 || v > 1e6)
                cl.fail("--weights must be numbers separated by commas");
            o.profile.weights << v;
        }
    }
    o.profile.minWeight = cl.real("min", 0, 1e6);
    // The minimum is the lower limit for the maximum, so it has to be read first. With --min 200
    // that limit is 200, above the default maximum of 160, so --max must then be given as well.
    o.profile.maxWeight = cl.real("max", o.profile.minWeight, 1e6);
    o.profile.seed = static_cast<quint32>(cl.integer("seed", 0, INT_MAX));
    o.profile.sides = cl.integer("sides", 0, INT_MAX);
    o.profile.emptyMs = cl.integer("empty-ms", 0, 3600000);
    o.profile.settleMs = cl.integer("settle-ms", 0, 3600000);
    // At least 1 ms, unlike the other two phases, which may be 0 and are then skipped. Every side
    // thus has a stable phase, and the cycle is never empty.
    o.profile.stableMs = cl.integer("stable-ms", 1, 3600000);
    o.profile.noise = cl.real("noise", 0, 1000);
    o.frameIntervalMs = cl.integer("interval-ms", 1, 3600000);
    o.garbage = cl.real("garbage", 0, 1);
    // The start character is sent as a single byte, hence 0 to 255.
    o.layout.startChar = cl.integer("start-char", 0, 255);
    o.layout.length = cl.integer("length", 1, 200);
    // Positions are not compared with --length. A field that runs past the end is cut by the
    // simulator: length 5, position 3 and width 7 leave three digits.
    o.layout.weightPos = cl.integer("weight-pos", 1, 200);
    o.layout.weightLen = cl.integer("weight-len", 1, 18);
    // Together with the weight limit this bounds the scaled number: 1e6 kg with 6 decimals is
    // 1e12, 13 digits, which fits the 64-bit integer used to format it.
    o.layout.decimals = cl.integer("decimals", 0, 6);
    o.layout.stablePos = cl.integer("stable-pos", 0, 200);
    o.layout.stableChar = cl.character("stable-char");
    o.layout.unstableChar = cl.character("unstable-char");
    o.layout.counterPos = cl.integer("counter-pos", 1, 200);

    // The simulator keeps its own copy of the options, so they must be complete here; later
    // changes to o would have no effect.
    scalesim::Simulator sim(o);

    QString linkPath;
    // If both --tcp and --pty are given, TCP is used and no terminal is created.
    if (p.isSet("tcp")) {
        const QString spec = p.value("tcp");
        // The last colon separates the port, so an IPv6 address can hold colons of its own:
        // "::1:4001" is address ::1 and port 4001.
        const qsizetype colon = spec.lastIndexOf(u':');
        QHostAddress address(spec.left(colon));
        bool ok = false;
        const uint port = spec.mid(colon + 1).toUInt(&ok);
        // The port is checked before it is narrowed to 16 bits; 70000 would otherwise become 4464.
        // The test for the colon is needed because without one the whole text would be taken as
        // both address and port.
        if (colon < 0 || address.isNull() || !ok || port > 65535)
            cl.fail("--tcp must be ADDRESS:PORT, e.g. 127.0.0.1:4001");
        if (!sim.listenTcp(address, static_cast<quint16>(port)))
            cl.fail(QStringLiteral("cannot listen on %1").arg(spec));
        // Prints the port really in use, which is how a caller learns it after asking for port 0.
        // With --show-settings the line is left out, so the output holds settings only.
        if (!p.isSet("show-settings"))
            out() << "tcp " << address.toString() << ':' << sim.tcpPort() << Qt::endl;
    } else if (p.isSet("pty")) {
        if (p.isSet("link")) {
            linkPath = p.value("link");
            // Must come before openPty(), which makes the link while it opens the terminal.
            sim.setPtyLink(linkPath);
        }
        const QString device = sim.openPty();
        if (device.isEmpty())
            cl.fail(linkPath.isEmpty() ? QStringLiteral("cannot create a pseudo-terminal")
                                    : QStringLiteral("cannot create the link %1").arg(linkPath));
        if (!p.isSet("show-settings"))
            out() << "pty " << device << Qt::endl;
    } else if (!p.isSet("show-settings")) {
        // Printing the settings is the only use that works without a link; they then describe a
        // serial connection.
        cl.fail("say where to serve: --tcp ADDRESS:PORT or --pty (see --help)");
    }

    if (p.isSet("show-settings")) {
        const TParametrizacaoPeriferico s = sim.stationParameters();
        // The port is turned back from its signed field, so 40000 is printed as 40000 and not as
        // -25536.
        out() << "COMUNICACAO=" << s.balancaComunicacao << "\nIP=" << s.balancaIP << "\nIP_PORTA="
              << quint16(s.balancaIpPorta) << "\nINICIO_STRING=" << s.CaracterInicio
              << "\nTAMANHO_BUFFER=" << s.TamanhoBuffer << "\nPOSICOES_PESO=" << s.PosicoesInicioPeso
              << "\nTAMANHO_STRING=" << s.TamanhoString << "\nNUMERO_DECIMAIS=" << s.NumeroDecimais
              << "\nUTILIZA_ESTABILIZACAO_BALANCA=" << s.UtilizaEstabilizacaoBalanca
              << "\nPOSICOES_ESTAB=" << s.PosicoesInicioEstab << "\nCARACTER_ESTAB=" << s.CaracterEstab
              << "\nQUANTIDADE_VERIFICACAO_PESO=" << s.QuantidadeVerificacaoPeso
              << "\nFORMA_ENVIO_PESO=" << s.FormaEnvioPeso
              << "\nPOSICAO_INICIO_SEQ_PESAGEM=" << s.PosicaoInicioIndicadorPesagem
              << "\nPROTOCOLO_CAPTURA_PESO=" << s.protocoloCapturaPeso << "\nSLEEP=" << s.TempoEspera << Qt::endl;
        return 0;
    }

    // The pipe must exist before the handlers are installed, or an early signal would be written
    // to descriptor -1 and lost.
    if (::pipe(signalPipe) != 0)
        cl.fail("cannot set up signal handling");
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Without this, writing to a closed pipe, such as stdout after its reader has gone, would end
    // the process at once and skip the removal of the link below.
    std::signal(SIGPIPE, SIG_IGN);
    // A signal that comes before the event loop runs is not lost: its byte waits in the pipe and
    // the notifier fires once the loop starts. The byte is never read, as the first one already
    // ends the program.
    QSocketNotifier stopper(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopper, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // Three decimals are printed whatever --decimals says, so 121.4 appears as "side 1 121.400".
    QObject::connect(&sim, &scalesim::Simulator::sideSettled, [](int side, double weight) {
        out() << "side " << side << ' ' << QString::number(weight, 'f', 3) << Qt::endl;
    });
    // Comes only with --sides above 0 and the carcasses profile; otherwise the program runs until
    // a signal stops it.
    QObject::connect(&sim, &scalesim::Simulator::finished, &app, [] {
        out() << "done" << Qt::endl;
        QCoreApplication::quit();
    });
    QObject::connect(&sim, &scalesim::Simulator::linkDropped, [] { out() << "drop" << Qt::endl; });
    QObject::connect(&sim, &scalesim::Simulator::linkRestored,
                     [](const QString &where) { out() << "restored " << where << Qt::endl; });
    // Declared after the simulator, so it is destroyed first and cannot fire into one that is
    // gone.
    QTimer drops;
    if (dropEvery > 0) {
        // A pull during an outage is ignored, so a long --drop-ms stretches the rhythm: with
        // --drop-every 1 and --drop-ms 1500 the pull at 2 s finds the link still down, and the
        // next one to count is at 3 s.
        QObject::connect(&drops, &QTimer::timeout, &sim, [&sim, dropMs] { sim.dropLink(dropMs); });
        drops.start(dropEvery * 1000);
    }
    // Time zero of the play. The signals are connected by now, so no message can be missed.
    sim.start();
    const int rc = app.exec();
    sim.stop();
    // The simulator takes its link away only during a drop, not when it is destroyed, so the last
    // one is removed here. This deletes the link itself, not the device it points to, and has no
    // effect if the program ends during an outage and the link is already gone.
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    return rc;
}
