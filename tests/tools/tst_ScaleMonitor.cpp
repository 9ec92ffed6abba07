/*
 * Runs the scale-monitor program as a child process and checks what it prints against lines worked
 * out in this process by TBalanca, the parser itself. A scalesim::Simulator supplies both the byte
 * stream and the parser settings that fit it, and small helpers put the two on disk for the tool
 * to read. The replay tests expect the output to match line for line, while the TCP and serial
 * tests check the number and shape of the lines. Failures have a contract of their own: exit code
 * 1, nothing on standard output and a single line on standard error.
 */
#include "ToolProcess.h"

#include "ScaleSimulator.h"
#include "core/Format.h"
#include "hostdb/Fixture.h"
#include "scale/U_RotinaBalanca.h"
#include "testlib/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// The first line of every expected output, so a run that prints n readings yields n + 1 lines.
const QString kHeader = QStringLiteral("frame,processed,weight,stable");

// The two weights differ, so a test can tell from the output alone that both sides came through
// and not one of them twice.
scalesim::Options sides(scalesim::Dialect d)
{
    scalesim::Options o;
    o.dialect = d;
    o.profile.weights = {121.4, 118.9};
    o.profile.sides = 2;
    o.profile.emptyMs = 200;
    o.profile.settleMs = 300;
    o.profile.stableMs = 600;
    if (d == scalesim::Dialect::TruTest)
        o.layout.length = 10;
    return o;
}

// What a scale of this dialect sends over two carcass sides, with junk (a comma, a quote, a
// control character) and cut frames between the frames.
QByteArray recordedStream(scalesim::Simulator &sim)
{
    // n counts frames, one for each 20 ms of simulated time. Junk goes in before frames 4, 13, 22
    // and so on, half frames before 6, 19, 32 and so on. The two steps first meet at frame 58 (58
    // = 6*9 + 4 = 4*13 + 6), where the junk comes before the half frame.
    QByteArray out;
    int n = 0;
    for (qint64 ms = 0; !sim.readingAt(ms).finished; ms += 20, ++n) {
        const QByteArray f = sim.frame(sim.readingAt(ms));
        // The length is given because the text ends in control bytes; the six bytes are x, a
        // comma, a quote, q, 0x01 and 0x7F. Between them they need both the quoting and the \xNN
        // form of escaped() wherever they end up inside a frame.
        if (n % 9 == 4)
            out += QByteArray("x,\"q\x01\x7f", 6);
        // The cut copy is added before the whole frame, not instead of it, so every reading is
        // still in the stream once complete.
        if (n % 13 == 6)
            out += f.left(f.size() / 2);
        out += f;
    }
    return out;
}

// A failing QVERIFY here returns from this helper only: the failure is recorded, but the calling
// test goes on. The file is opened without the Text flag so that no line ending in a byte stream
// is translated, and it is closed when f leaves scope, before the tool is started.
void writeFile(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Writes the settings as key=value lines, with a comment and a section heading in front that the
// tool has to accept as well. Each arg() call fills the lowest marker still open, so the calls
// must stay in the order of the keys in the text; the second string starts again at %1.
QByteArray configText(const TParametrizacaoPeriferico &p)
{
    return QStringLiteral("; parser settings\n[Balanca]\nTamanhoBuffer=%1\nCaracterInicio=%2\nPosicoesInicioPeso=%3\n"
                          "TamanhoString=%4\nNumeroDecimais=%5\nUtilizaEstabilizacaoBalanca=%6\nCaracterEstab=%7\n"
                          "PosicoesInicioEstab=%8\nQuantidadeVerificacaoPeso=%9\n")
               .arg(p.TamanhoBuffer)
               .arg(p.CaracterInicio)
               .arg(p.PosicoesInicioPeso)
               .arg(p.TamanhoString)
               .arg(p.NumeroDecimais)
               .arg(p.UtilizaEstabilizacaoBalanca)
               .arg(p.CaracterEstab)
               .arg(p.PosicoesInicioEstab)
               .arg(p.QuantidadeVerificacaoPeso)
               .toUtf8()
           + QStringLiteral("FormaEnvioPeso=%1\nPosicaoInicioIndicadorPesagem=%2\nTamanhoIndicadorPesagem=%3\n"
                            "protocoloCapturaPeso=%4\n")
                 .arg(p.FormaEnvioPeso)
                 .arg(p.PosicaoInicioIndicadorPesagem)
                 .arg(p.TamanhoIndicadorPesagem)
                 .arg(p.protocoloCapturaPeso)
                 .toUtf8();
}

// Mirrors the way the tool prints a frame, since the tests compare whole lines. Control
// characters, 0x7F to 0x9F included, become \xNN; a comma or quote then puts the field in quotes
// with inner quotes doubled. The junk x,"q followed by 0x01 and 0x7F comes out as "x,""q\x01\x7F".
QString escaped(const QString &frame)
{
    QString s;
    for (const QChar c : frame) {
        const char16_t u = c.unicode();
        s += (u < 0x20 || (u >= 0x7F && u <= 0x9F)) ? QString::asprintf("\\x%02X", unsigned(u)) : QString(c);
    }
    // Done after the escaping, which adds only a backslash, an x and hex digits and so can't bring
    // in a comma or quote of its own.
    if (s.contains(u',') || s.contains(u'"'))
        s = u'"' + QString(s).replace(u'"', QLatin1String("\"\"")) + u'"';
    return s;
}

// The station's serial path by hand: `chunk` bytes per step into the parser, blank frames
// dropped, every other frame read in turn.
QStringList parsedDirectly(const TParametrizacaoPeriferico &cfg, const QByteArray &bytes, int chunk)
{
    TBalanca b;
    scale::configure(b, cfg);
    QStringList lines{kHeader};
    for (qsizetype i = 0; i < bytes.size(); i += chunk)
        for (QString f = b.geraStringLeitura(QString::fromLatin1(bytes.mid(i, chunk))); !f.isEmpty();
             f = b.geraStringLeitura(QString())) {
            // A blank frame is skipped before processarString, so it neither prints a line nor
            // touches the state the parser keeps between readings.
            if (core::trim(f).isEmpty())
                continue;
            b.processarString(f);
            // The shortest form that reads back to the same number is used for the weight: 121.4
            // prints as 121.4 and 100 as 100, with no padding zeros.
            lines << QStringLiteral("%1,%2,%3,%4")
                         .arg(escaped(f))
                         .arg(int(b.StringProcessada()))
                         .arg(QString::number(b.Peso(), 'f', QLocale::FloatingPointShortest))
                         .arg(int(b.PesoEstavel()));
        }
    return lines;
}

// Collects each distinct weight from lines that are both processed and stable, in order of first
// appearance. Fields are counted from the end because a quoted frame may hold commas:
// "a,b",1,121.4,1 splits into five pieces, and the second from the end is still the weight. The
// header ends in the word stable, not in ,1, so it drops out.
QList<double> stableWeights(const QStringList &lines)
{
    QList<double> out;
    for (const QString &l : lines) {
        const QStringList f = l.split(u',');
        if (l.endsWith(",1") && f.value(f.size() - 3) == u'1' && !out.contains(f.value(f.size() - 2).toDouble()))
            out << f.value(f.size() - 2).toDouble();
    }
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of that name. Each test makes its own temporary folder, so none depends on files left by
// another.
class tst_ScaleMonitor : public QObject {
    Q_OBJECT

private slots:
    // When initTestCase fails, Qt Test runs none of the tests, so a tool that wasn't built shows
    // up once, with its path, and not as a row of puzzling failures.
    void initTestCase() { QVERIFY2(QFile::exists(toolPath("scale-monitor")), qPrintable(toolPath("scale-monitor"))); }

    // Three dialects by three read sizes give nine rows. One byte per read splits every frame at
    // every possible place, and 7 moves the cut along from frame to frame.
    void replayGivesTheParsersLines_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<int>("chunk"); // 0: the default
        const std::pair<const char *, scalesim::Dialect> dialects[] = {{"generic", scalesim::Dialect::Generic},
                                                                       {"counter", scalesim::Dialect::Counter},
                                                                       {"tru-test", scalesim::Dialect::TruTest}};
        for (const auto &[name, d] : dialects)
            for (int chunk : {1, 7, 0})
                QTest::addRow("%s, chunk %d", name, chunk) << int(d) << chunk;
    }
    void replayGivesTheParsersLines()
    {
        QFETCH(int, dialect);
        QFETCH(int, chunk);
        scalesim::Simulator sim(sides(scalesim::Dialect(dialect)));
        // Settings and stream come from the same simulator, so the configured positions fit the
        // frames it sends.
        const TParametrizacaoPeriferico cfg = sim.stationParameters();
        const QByteArray stream = recordedStream(sim);
        testlib::TempFolder dir;
        writeFile(dir.file("stream.bin"), stream);
        writeFile(dir.file("scale.ini"), configText(cfg));

        QStringList args{"--replay", dir.file("stream.bin"), "--config", dir.file("scale.ini")};
        // For 0 the option is left out altogether, which puts the tool's own default to the test.
        if (chunk > 0)
            args << "--chunk" << QString::number(chunk);
        const ToolRun r = runTool("scale-monitor", args);
        // Standard error is checked before the exit code so that a failing run reports the tool's
        // own message.
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        // The expected lines are cut the same way as the tool's reads. 50 is the step expected of
        // the tool without --chunk, so the two have to change together.
        QCOMPARE(lines, parsedDirectly(cfg, stream, chunk > 0 ? chunk : 50));
        // Both sides come through as stable weights.
        const QList<double> stable = stableWeights(lines);
        // Comparing doubles exactly works here, because the printed text 121.4 and the literal
        // 121.4 convert to the same value.
        QVERIFY2(stable.contains(121.4) && stable.contains(118.9), qPrintable(r.out));
    }

    // A side swinging 100/105 kg, replayed several frames per read, in repetition mode: every
    // frame is printed with the verdict of the whole sequence, so it is never stable, and the
    // lines are the same however the bytes are cut.
    void replayOfASwingingSide_data()
    {
        // Each frame takes 9 bytes, the start byte and eight characters, so 9, 18 and 27 cut
        // between frames while 7 cuts inside them. The whole stream is 360 bytes, which leaves a
        // shorter last read for 27 (9 bytes) and for 7 (3 bytes).
        QTest::addColumn<int>("chunk");
        QTest::newRow("one frame per read") << 9;
        QTest::newRow("two frames per read") << 18;
        QTest::newRow("three frames per read") << 27;
        QTest::newRow("seven bytes per read") << 7;
    }
    void replayOfASwingingSide()
    {
        QFETCH(int, chunk);
        testlib::TempFolder dir;
        // There is no section heading here, unlike in configText, so the tool must take bare keys
        // too. Byte 2 starts a frame of eight characters, and the weight is the seven from
        // position 2 on with one decimal: M0001050 gives 0001050, which is 105.
        writeFile(dir.file("scale.ini"), "CaracterInicio=2\nTamanhoBuffer=8\nPosicoesInicioPeso=2\nTamanhoString=7\n"
                                         "NumeroDecimais=1\nUtilizaEstabilizacaoBalanca=0\nQuantidadeVerificacaoPeso=3\n");
        QByteArray stream;
        QStringList expected{kHeader};
        // Neighbouring frames never carry the same weight, hence the 0 that ends each expected
        // line.
        for (int i = 0; i < 20; ++i) {
            stream += "\x02M0001000\x02M0001050";
            expected << "M0001000,1,100,0" << "M0001050,1,105,0";
        }
        writeFile(dir.file("swing.bin"), stream);
        const ToolRun r = runTool("scale-monitor", {"--replay", dir.file("swing.bin"), "--config", dir.file("scale.ini"),
                                                    "--chunk", QString::number(chunk)});
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), expected);
    }

    // Replays a stream with the settings read from a host database instead of an ini file. The
    // expected lines still come from the simulator's own parameters, so both routes must lead the
    // parser to the same result.
    void settingsFromTheStationSetUp()
    {
        scalesim::Simulator sim(sides(scalesim::Dialect::Generic));
        const QByteArray stream = recordedStream(sim);
        hostdb::Fixture f;
        f.addCompany({.codigoEmpresa = 3});
        hostdb::ScaleSetup s;
        s.codigoEmpresa = 3;
        s.estacao = QStringLiteral("LINHA2");
        // Only the position and length of the weight are copied from the simulator. The other
        // settings keep the defaults of ScaleSetup, and those must suit the generic dialect for
        // the comparison below to hold.
        s.posicoesPeso = sim.options().layout.weightPos;
        s.tamanhoString = sim.options().layout.weightLen;
        f.addScaleSetup(s);
        testlib::TempFolder dir;
        writeFile(dir.file("stream.bin"), stream);

        ToolRun r = runTool("scale-monitor", {"--replay", dir.file("stream.bin"), "--chunk", "7", "--db", f.target(),
                                              "--station", "LINHA2", "--company", "3"});
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), parsedDirectly(sim.stationParameters(), stream, 7));

        // The fixture has no station of this name. The tool must stop with an error that names it,
        // not carry on with settings of its own choosing.
        r = runTool("scale-monitor", {"--replay", dir.file("stream.bin"), "--db", f.target(), "--station", "LINHA9",
                                      "--company", "3"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains("LINHA9") && r.err.count(u'\n') == 1, qPrintable(r.err));
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("args"); // @ini, @dir and @stream name test files
        QTest::addColumn<QString>("says");
        // Valid settings for the rows whose fault lies in the arguments, so that the ini can't be
        // what the tool complains about.
        const QByteArray good("TamanhoBuffer=12\n");
        const QStringList replay{"--replay", "@stream", "--config", "@ini"};
        // The first line is valid, so the message has to name the misspelt key and not just the
        // file.
        QTest::newRow("unknown key") << QByteArray("TamanhoBuffer=12\nTamanhoBufer=12\n") << replay << "TamanhoBufer";
        QTest::newRow("not a number") << QByteArray("NumeroDecimais=um\n") << replay << "NumeroDecimais";
        QTest::newRow("beyond the parser's field") << QByteArray("TamanhoString=40000\n") << replay << "TamanhoString";
        QTest::newRow("no equals sign") << QByteArray("TamanhoBuffer 12\n") << replay << ":1:";
        QTest::newRow("stability character too long") << QByteArray("CaracterEstab=EST\n") << replay << "CaracterEstab";
        // Keys match without regard to letter case, so tamanhobuffer repeats TamanhoBuffer.
        QTest::newRow("key twice") << QByteArray("TamanhoBuffer=12\ntamanhobuffer=14\n") << replay << "twice";
        QTest::newRow("missing ini") << good << QStringList{"--replay", "@stream", "--config", "@dir/none.ini"}
                                     << "none.ini";
        QTest::newRow("missing replay") << good << QStringList{"--replay", "@dir/none.bin", "--config", "@ini"}
                                        << "none.bin";
        QTest::newRow("missing device") << good << QStringList{"--serial", "@dir/ttyNONE", "--config", "@ini"}
                                        << "ttyNONE";
        QTest::newRow("refused TCP") << good << QStringList{"--tcp", "127.0.0.1:@port", "--config", "@ini"}
                                     << "127.0.0.1";
        QTest::newRow("bad TCP address") << good << QStringList{"--tcp", "127.0.0.1", "--config", "@ini"} << "--tcp";
        QTest::newRow("two sources") << good << QStringList{"--replay", "@stream", "--tcp", "127.0.0.1:1", "--config", "@ini"}
                                     << "one source";
        QTest::newRow("no settings") << good << QStringList{"--replay", "@stream"} << "--config";
        // The ini handed to --db is no database either, yet the message must be about --config:
        // the clash of options has to be reported ahead of the content of the file.
        QTest::newRow("both settings") << good << QStringList{"--replay", "@stream", "--config", "@ini", "--db", "@ini",
                                                              "--station", "X", "--company", "1"}
                                       << "--config";
        // The file exists but holds plain text, which must give a different message from the
        // missing database in the next row.
        QTest::newRow("not a host database") << good << QStringList{"--replay", "@stream", "--db", "@ini", "--station",
                                                                    "X", "--company", "1"}
                                             << "not a host database";
        QTest::newRow("missing database") << good << QStringList{"--replay", "@stream", "--db", "@dir/none.db",
                                                                 "--station", "X", "--company", "1"}
                                          << "none.db";
        QTest::newRow("record a replay") << good << QStringList{"--replay", "@stream", "--config", "@ini", "--record",
                                                                "@dir/rec.bin"}
                                         << "--record";
        QTest::newRow("bad chunk") << good << QStringList{"--replay", "@stream", "--config", "@ini", "--chunk", "0"}
                                   << "--chunk";
        QTest::newRow("poll over TCP") << good << QStringList{"--tcp", "127.0.0.1:1", "--config", "@ini", "--poll", "100"}
                                       << "--poll";
    }
    void badInput()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        testlib::TempFolder dir;
        writeFile(dir.file("scale.ini"), ini);
        // The literal is split after \x02 because E is a hex digit: written in one piece, the
        // compiler would read \x02E as a single character.
        writeFile(dir.file("stream.bin"), QByteArray("\x02" "E  0001234  \r\n"));
        quint16 closedPort = 0;
        {
            // Listening on port 0 makes the system pick a free port. The inner block then destroys
            // the server, so the port is closed again by the time the tool tries it and the
            // connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        for (QString &a : args) {
            a.replace("@ini", dir.file("scale.ini"));
            a.replace("@stream", dir.file("stream.bin"));
            a.replace("@dir", dir.path());
            a.replace("@port", QString::number(closedPort));
        }
        if (!args.contains("--replay"))
            args << "--record" << dir.file("live.bin"); // must not be created either
        // Taken after the input files are written and just before the run. The same list
        // afterwards shows that a failed run leaves nothing behind, neither a recording nor an
        // empty none.db made by opening it.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);

        const ToolRun r = runTool("scale-monitor", args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(says) && r.err.count(u'\n') == 1, qPrintable(r.err));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    }

    void recordsALiveSource()
    {
        scalesim::Simulator sim(sides(scalesim::Dialect::Generic));
        const QByteArray stream = recordedStream(sim);
        testlib::TempFolder dir;
        writeFile(dir.file("scale.ini"), configText(sim.stationParameters()));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // Stays null until the monitor connects. The newConnection handler sets it and only then
        // starts the timer, so sending begins at the first byte of the stream.
        QTcpSocket *peer = nullptr;
        // A few bytes at a time, as a scale sends: the station takes one frame per arrival.
        QTimer sender;
        qsizetype sent = 0;
        connect(&sender, &QTimer::timeout, this, [&] {
            if (peer && sent < stream.size()) {
                peer->write(stream.mid(sent, 16));
                sent += 16;
            }
        });
        connect(&server, &QTcpServer::newConnection, this, [&] {
            peer = server.nextPendingConnection();
            sender.start(5);
        });

        QProcess monitor;
        monitor.start(toolPath("scale-monitor"), {"--tcp", QStringLiteral("127.0.0.1:%1").arg(server.serverPort()),
                                                  "--config", dir.file("scale.ini"), "--record", dir.file("rec.bin"),
                                                  "--count", "5"});
        // The wait has to keep this process's event loop turning, because the server and the timer
        // that feed the monitor run in it. Blocking in waitForFinished would starve the monitor of
        // data.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.state() == QProcess::NotRunning, 10000);
        QCOMPARE(monitor.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(monitor.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // The header and the five readings asked for with --count.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.first(), kHeader);

        QFile rec(dir.file("rec.bin"));
        QVERIFY(rec.open(QIODevice::ReadOnly));
        const QByteArray recorded = rec.readAll();
        // Five readings can't come from fewer bytes than five whole frames hold.
        QVERIFY(recorded.size() >= 5 * sim.frame({}).size());
        // The recording must be the raw bytes as sent, junk and cut frames included, with no gap.
        // It is a prefix and not the full stream because the monitor stops after five readings.
        QVERIFY(stream.startsWith(recorded));
    }

    void pollsATruTestIndicator()
    {
        scalesim::Simulator sim(sides(scalesim::Dialect::TruTest));
        // The simulator opens a pseudo-terminal and returns the device path for --serial; an empty
        // path means that it couldn't.
        const QString device = sim.openPty();
        QVERIFY(!device.isEmpty());
        testlib::TempFolder dir;
        writeFile(dir.file("scale.ini"), configText(sim.stationParameters()));
        sim.start();

        // The indicator only speaks when asked: every line here answers a poll.
        QProcess monitor;
        monitor.start(toolPath("scale-monitor"),
                      {"--serial", device, "--config", dir.file("scale.ini"), "--poll", "20", "--count", "4",
                       "--stable-only"});
        // The simulator answers from this process as well, so this wait must run the event loop
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.state() == QProcess::NotRunning, 10000);
        QCOMPARE(monitor.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(monitor.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        // A bracketed weight with one decimal, padding blanks, then processed and stable both 1,
        // as in [121.4]  ,1,121.4,1. With --stable-only no line may end in 0.
        static const QRegularExpression answer(QStringLiteral(R"(^\[\d+\.\d\] *,1,[\d.]+,1$)"));
        for (const QString &l : lines.mid(1))
            QVERIFY2(answer.match(l).hasMatch(), qPrintable(l));
    }
};

// Needs no display, but still creates the application object whose event loop the sockets, timers
// and child processes rely on.
QTEST_GUILESS_MAIN(tst_ScaleMonitor)
#include "tst_ScaleMonitor.moc"
