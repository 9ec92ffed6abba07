// scale-monitor: what a scale sends and what the station's parser makes of it.
#include "CommandLine.h"
#include "HostDatabase.h"
#include "MonitorConfig.h"
#include "Output.h"

#include "core/Dialogs.h"
#include "core/Erro.h"
#include "db/Database.h"
#include "db/sqlite/OracleDialect.h"
#include "scale/Dialects.h"
#include "scale/LinkWatch.h"
#include "scale/Receiver.h"
#include "scale/Rotinas.h"
#include "scale/U_RotinaBalanca.h"
#include "scale/U_TruTest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTextStream>

#include <limits>
#include <memory>
#include <optional>

namespace {

// A live source gone wrong: the event loop ends, so the poller and the files close in order.
void stop(const QString &text)
{
    // The exit call only asks the event loop to end and then returns, so the code that called stop
    // carries on until it gets back to the loop.
    tools::complain(text);
    QCoreApplication::exit(1);
}

// Where the parser settings come from.
TParametrizacaoPeriferico loadSettings(const tools::CommandLine &cl, std::unique_ptr<db::Database> &base)
{
    const QCommandLineParser &p = cl.parser();
    // Any one of the three options selects the database, so an incomplete set is reported below
    // instead of being silently ignored.
    const bool fromDb = p.isSet("db") || p.isSet("station") || p.isSet("company");
    // Equal values mean that both sources were given, or neither; exactly one is needed.
    if (fromDb == p.isSet("config"))
        cl.fail(QStringLiteral("give the parser settings: --config FILE, or --db FILE --station NAME --company N"));
    if (!fromDb) {
        try {
            return scalemonitor::readConfig(p.value("config"));
        } catch (const Erro &e) {
            cl.fail(e.mensagem());
        }
    }
    if (!p.isSet("db") || !p.isSet("station") || !p.isSet("company"))
        cl.fail(QStringLiteral("--db, --station and --company go together"));
    const int company = cl.integer("company", 0, std::numeric_limits<int>::max());
    const QString station = p.value("station");
    TParametrizacaoPeriferico cfg;
    try {
        tools::checkHostDatabase(p.value("db"));
        db::sqlite::installOracleDialect();
        // The database is handed to the caller's pointer and so stays open after this function
        // returns. It has to be open before the next line, which is given only the company and the
        // station.
        base = tools::openHostDatabase(p.value("db"), QStringLiteral("Data_Base"));
        cfg = CarregarParametrizacaoPeriferico(company, station);
    } catch (const db::DatabaseError &e) {
        cl.fail(QStringLiteral("%1: %2").arg(p.value("db"), e.engineMessage()));
    } catch (const Erro &e) {
        cl.fail(e.mensagem());
    }
    // A station without a set-up raises no exception; the flag left false is the only sign of it.
    if (!cfg.Parametrizado)
        cl.fail(QStringLiteral("no scale set-up for station '%1' of company %2").arg(station).arg(company));
    return cfg;
}

// One CSV line per complete frame, with what the station's rules made of it in the order the
// frames came. A named dialect adds what the indicator states besides the weight: net mode, out
// of range, and its status bytes or header.
class Printer {
public:
    // The header is written on construction, so the output has one even when no frame ever
    // arrives. The dialect flag chosen here must match what frame later adds, or header and lines
    // would differ in columns.
    Printer(bool dialect, bool stableOnly, int count) : dialect_(dialect), stableOnly_(stableOnly), count_(count)
    {
        out_.setEncoding(QStringConverter::Utf8);
        out_ << "frame,processed,weight,stable" << (dialect_ ? ",net,out_of_range,status" : "") << '\n';
        out_.flush();
    }

    void frame(const QString &frame, const scale::FrameReading &r)
    {
        // One receive step can complete several frames. Those that come after the limit is reached
        // are dropped here, so no more than count lines are printed.
        if (done())
            return;
        // A frame filtered out here isn't counted, so --count 5 with --stable-only waits for five
        // stable weights.
        if (stableOnly_ && !(r.processada && r.estavel))
            return;
        // Control characters are escaped before the CSV quoting, so a line break inside a frame
        // cannot split its line.
        out_ << tools::csvField(tools::escapeControls(frame)) << ',' << (r.processada ? '1' : '0') << ','
             << tools::shortestDecimal(r.peso) << ',' << (r.estavel ? '1' : '0');
        if (dialect_) {
            const std::optional<scale::IndicatorReading> &reading = r.indicador;
            QString status;
            // Each byte gives two hex digits, so bytes 02 and 8A become "028a". The cast to
            // unsigned keeps bytes from 80 up from turning into negative numbers. Without an
            // indicator reading the column stays empty.
            for (char c : reading ? reading->status : QByteArray())
                status += QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
            out_ << ',' << (reading && reading->liquido ? '1' : '0') << ',' << (r.foraDeFaixa ? '1' : '0') << ','
                 << status;
        }
        out_ << '\n';
        // Flushed line by line, so a program reading through a pipe sees each frame when it comes.
        out_.flush();
        ++printed_;
        if (done())
            QCoreApplication::quit();
    }

    // A count of 0 means no limit.
    bool done() const { return count_ > 0 && printed_ >= count_; }

private:
    bool dialect_;
    QTextStream out_{stdout};
    bool stableOnly_;
    int count_;
    int printed_ = 0;
};

// The link's state changes, on standard error (standard output stays CSV).
void sayLinkState(const scale::LinkWatch &w)
{
    using State = scale::LinkWatch::State;
    // Shown in seconds with one decimal: 3200 ms reads as 3.2.
    const double age = static_cast<double>(w.ageMs()) / 1000.0;
    QString text;
    switch (w.state()) {
    case State::Connected:
        text = QStringLiteral("link connected");
        break;
    case State::Stale:
        text = QStringLiteral("link stale: no frame for %1 s").arg(age, 0, 'f', 1);
        break;
    case State::Disconnected:
        text = QStringLiteral("link lost %1 s after the last frame; reopening").arg(age, 0, 'f', 1);
        break;
    // Off is not reported.
    case State::Off:
        return;
    }
    tools::complain(text);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scale-monitor"));

    tools::CommandLine cl(QStringLiteral(
        "Shows what a scale sends and what the station's frame parser makes of it.\n"
        "\n"
        "Source (one): --serial DEVICE (the station's serial settings with --db, else --baud 8N1),\n"
        "--tcp HOST:PORT, or --replay FILE (raw bytes as recorded, fed --chunk bytes at a time the\n"
        "way the serial link feeds the parser).\n"
        "Parser settings (one): --db FILE --station NAME --company N (the station's scale set-up in\n"
        "a host database), or --config FILE, an ini file of TParametrizacaoPeriferico fields:\n"
        "TamanhoBuffer, CaracterInicio, PosicoesInicioPeso, TamanhoString, NumeroDecimais,\n"
        "UtilizaEstabilizacaoBalanca, CaracterEstab, PosicoesInicioEstab, QuantidadeVerificacaoPeso,\n"
        "FormaEnvioPeso, PosicaoInicioIndicadorPesagem, TamanhoIndicadorPesagem, protocoloCapturaPeso.\n"
        "--dialect reads through a named dialect whatever the settings say: toledo, toledo-cks,\n"
        "stgs, bracket (or generic: the parser).\n"
        "\n"
        "Output: CSV with a header, one line per complete frame: frame (control characters as \\xHH),\n"
        "processed (0/1), weight (shortest exact decimal), stable (0/1); a named dialect adds net\n"
        "(0/1), out_of_range (0/1) and status (its status bytes or header, in hex).\n"
        "A live source's link state (connected, stale after --stale-s, lost) goes to standard\n"
        "error; a lost link is reopened with backoff (0.5 s doubling to 10 s).\n"
        "Bad options, settings or sources: one line on standard error, exit status 1."),
                          1);
    QCommandLineParser &p = cl.parser();
    p.addOptions({
        {"serial", "Read this serial device.", "device"},
        {"tcp", "Connect to the scale at HOST:PORT.", "host:port"},
        {"replay", "Replay raw bytes recorded earlier.", "file"},
        {"chunk", "Replay: bytes per receive step.", "n", "50"},
        {"db", "Host database with the station's scale set-up.", "file"},
        {"station", "The station's name in the set-up.", "name"},
        {"company", "The company of the set-up.", "n"},
        {"config", "Parser settings from an ini file.", "file"},
        {"baud", "Serial baud rate (default: the station's, or 9600).", "n"},
        {"record", "Also write what a live source sends to this file, as raw bytes.", "file"},
        {"poll", "Serial: send \"{RW}\" at this interval, as the station polls a Tru-Test indicator.", "ms"},
        {"count", "Stop after this many lines (0: never).", "n", "0"},
        {"stable-only", "Print only frames read as a stable weight."},
        {"dialect", "Read through this dialect: generic, toledo, toledo-cks, stgs, bracket.", "name"},
        {"stale-s", "Seconds without a frame before the link counts as stale.", "s", "3"},
    });
    cl.process(app);

    // Adding up the flags catches no source and several sources with one test.
    const int sources = int(p.isSet("serial")) + int(p.isSet("tcp")) + int(p.isSet("replay"));
    if (sources != 1)
        cl.fail(QStringLiteral("give one source: --serial DEVICE, --tcp HOST:PORT or --replay FILE (see --help)"));
    const bool replay = p.isSet("replay");
    // This check and the next three refuse an option that the chosen source would ignore, so the
    // user learns that it has no effect.
    if (replay && p.isSet("record"))
        cl.fail(QStringLiteral("--record needs a live source (--serial or --tcp)"));
    if (p.isSet("poll") && !p.isSet("serial"))
        cl.fail(QStringLiteral("--poll needs --serial"));
    if (p.isSet("baud") && !p.isSet("serial"))
        cl.fail(QStringLiteral("--baud needs --serial"));
    if (p.isSet("chunk") && !replay)
        cl.fail(QStringLiteral("--chunk goes with --replay"));
    // The lower bound of 1 matters: the replay loop advances by this amount and would never end
    // with 0.
    const int chunk = cl.integer("chunk", 1, 1 << 20);
    const int count = cl.integer("count", 0, std::numeric_limits<int>::max());
    const int staleS = cl.integer("stale-s", 1, 3600);
    std::optional<scale::Dialect> forced;
    if (p.isSet("dialect")) {
        forced = scale::dialectNamed(p.value("dialect"));
        if (!forced)
            cl.fail(QStringLiteral("--dialect '%1' is not generic, toledo, toledo-cks, stgs or bracket").arg(p.value("dialect")));
    }
    // For both poll and baud, 0 stands for "not given"; the ranges start at 1, so a user can't
    // enter it.
    const int poll = p.isSet("poll") ? cl.integer("poll", 1, 32767) : 0;
    const int baud = p.isSet("baud") ? cl.integer("baud", 1, std::numeric_limits<int>::max()) : 0;
    if (p.isSet("baud") && !scale::isSupportedBaudRate(baud))
        cl.fail(QStringLiteral("--baud %1 is not a rate the station knows").arg(baud));
    QString host;
    quint16 tcpPort = 0;
    if (p.isSet("tcp")) {
        const QString spec = p.value("tcp");
        // The last colon divides host from port, so a host containing colons keeps them. A colon
        // in first place would mean an empty host: ok then stays false and the option is refused.
        const qsizetype colon = spec.lastIndexOf(u':');
        bool ok = false;
        const uint port = colon > 0 ? spec.mid(colon + 1).toUInt(&ok) : 0;
        if (!ok || port == 0 || port > 65535)
            cl.fail(QStringLiteral("--tcp '%1' must be HOST:PORT").arg(spec));
        host = spec.left(colon);
        tcpPort = static_cast<quint16>(port);
    }
    QByteArray replayBytes;
    // The recording is read whole before the settings are loaded, so an unreadable file is
    // reported without opening a database.
    if (replay) {
        QFile f(p.value("replay"));
        if (!f.open(QIODevice::ReadOnly))
            cl.fail(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
        replayBytes = f.readAll();
    }

    // Filled by loadSettings only when the settings come from a database; kept here so that it
    // stays open until main ends.
    std::unique_ptr<db::Database> base;
    TParametrizacaoPeriferico cfg = loadSettings(cl, base);

    TBalanca parser;
    scale::configure(parser, cfg);
    scale::Receiver rx(parser);
    // --dialect wins over the protocol number in the settings, whether they came from a file or
    // from the database.
    const scale::Dialect dialect = forced ? *forced : scale::dialectOf(cfg.protocoloCapturaPeso);
    // The receiver is given a plain pointer, so main keeps the reader alive. For the generic
    // dialect it stays null, which also tells the printer to leave out the dialect columns.
    std::unique_ptr<scale::DialectReader> dialectReader;
    if (dialect != scale::Dialect::Generic) {
        dialectReader = std::make_unique<scale::DialectReader>(dialect);
        rx.setDialect(dialectReader.get());
    }

    if (replay) {
        Printer printer(dialectReader != nullptr, p.isSet("stable-only"), count);
        rx.onFrameRead = [&](const QString &f, const scale::FrameReading &r) { printer.frame(f, r); };
        // No event loop runs in a replay, so the printer's quit can't end it; the done() test
        // does. The last piece may be shorter: 120 bytes with a chunk of 50 go in as 50, 50 and
        // 20.
        for (qsizetype i = 0; i < replayBytes.size() && !printer.done(); i += chunk)
            rx.serialBytes(replayBytes.mid(i, chunk));
        return 0;
    }

    QSerialPort port;
    QTcpSocket socket;
    if (p.isSet("serial")) {
        // The device on the command line replaces the port of the station's set-up.
        cfg.PortaComunicacao = p.value("serial");
        // Settings from --config hold no line parameters, so 9600 baud 8N1 is filled in. With --db
        // the station's own values stand. --baud comes after both and changes only the rate.
        if (!p.isSet("db")) {
            cfg.BitsSegundos = 9600;
            cfg.BitsDados = 8;
            cfg.BitsParada = 1;
            cfg.Paridade = ppNenhum;
            cfg.ControleFluxo = cfNenhum;
        }
        if (baud)
            cfg.BitsSegundos = baud;
        // The station's own opening path; its warning box becomes the message.
        auto dialogs = std::make_unique<core::RecordingDialogs>();
        // Ownership moves to setDialogs on the next line; this pointer is kept to read the
        // recorded texts afterwards.
        core::RecordingDialogs *said = dialogs.get();
        auto previous = core::setDialogs(std::move(dialogs));
        const bool opened = AbrirPortaComunicacao(&port, cfg);
        // Copied before the earlier dialogs are put back, because the recorder doesn't outlive
        // that call.
        const QStringList texts = said->texts();
        core::setDialogs(std::move(previous));
        if (!opened)
            cl.fail(QStringLiteral("cannot open %1: %2")
                     .arg(cfg.PortaComunicacao, texts.isEmpty() ? port.errorString() : texts.constLast()));
    } else {
        socket.connectToHost(host, tcpPort);
        // Blocks for at most five seconds. A first connection that fails ends the program; only a
        // link lost later is reopened.
        if (!socket.waitForConnected(5000))
            cl.fail(QStringLiteral("cannot connect to %1:%2: %3").arg(host).arg(tcpPort).arg(socket.errorString()));
    }

    // A lost link is reopened, as the station does; the state goes to standard error.
    scale::LinkWatch link;
    link.setStaleAfter(std::chrono::seconds(staleS));
    link.onStateChanged = [&link](scale::LinkWatch::State) { sayLinkState(link); };
    // One attempt for either kind of source. A serial open is known to have worked at once, so
    // linkUp is called here, and a failed one simply returns. It reuses the settings the port
    // object kept from its first opening. A TCP connect only starts here, and the connected signal
    // reports its success. The abort drops what is left of the old connection, since a socket
    // still in use refuses a new connect.
    link.reopen = [&] {
        if (p.isSet("serial")) {
            if (port.open(QIODevice::ReadWrite)) {
                scale::lowerControlLines(port);
                link.linkUp();
            }
            return;
        }
        socket.abort();
        socket.connectToHost(host, tcpPort);
    };
    // Connected after the first connection has been made, so this handler reports reconnections;
    // the first link is covered by the start call below.
    QObject::connect(&socket, &QTcpSocket::connected, &app, [&link] { link.linkUp(); });
    rx.onLinkLost = [&link] { link.linkLost(); };

    QFile record;
    if (p.isSet("record")) {
        record.setFileName(p.value("record"));
        // Truncates an existing file, but only after the source has been opened, so a scale that
        // can't be reached doesn't cost an earlier recording.
        if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate))
            cl.fail(QStringLiteral("%1: %2").arg(record.fileName(), record.errorString()));
        rx.onBytes = [&record](const QByteArray &bytes) {
            // Flushed at once: a monitor stopped with Ctrl-C keeps everything it saw.
            if (record.write(bytes) != bytes.size() || !record.flush())
                stop(QStringLiteral("%1: %2").arg(record.fileName(), record.errorString()));
        };
    }

    Printer printer(dialectReader != nullptr, p.isSet("stable-only"), count);
    rx.onFrameRead = [&](const QString &f, const scale::FrameReading &r) { printer.frame(f, r); };
    // Frames from the live source count here whether or not the printer shows them, so
    // --stable-only doesn't make a working link look stale.
    rx.onSerialFrame = [&link](const QString &) { link.frameArrived(); };
    rx.onSocketFrame = rx.onSerialFrame;
    // Started with the link already up, since the source was opened above, and before the receiver
    // is attached to it.
    link.start(true);
    std::unique_ptr<TTruTest> poller;
    if (p.isSet("serial")) {
        rx.setSerialPort(&port);
        // Polling is optional: without --poll the pointer stays empty and the port is only
        // listened to.
        if (poll > 0)
            poller = TTruTest::SolicitarPesagens(&port, scale::truTestInterval(poll));
    } else {
        rx.setSocket(&socket);
        // Whatever arrived while connecting.
        if (socket.bytesAvailable() > 0)
            rx.socketStep();
    }
    // Returns 0 when the printer has reached its count and 1 when stop was called.
    const int rc = app.exec();
    // The poller was given the address of port, so it is released explicitly while the port still
    // exists.
    poller.reset();
    return rc;
}
