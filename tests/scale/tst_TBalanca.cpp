/*
 * Table-driven tests of the scale parser: geraStringLeitura() cuts received text into frames, and
 * processarString() turns a frame into a weight, a stable flag and a processed flag. A row carries
 * the parser settings as short text, which setUp() turns into setter calls, then the input and the
 * expected results. The parser keeps its buffer, last reading and run of equal readings between
 * calls, so rows are sequences fed in order to one fresh object. The text helpers beside the
 * parser are tested at the end.
 */
#include "scale/Rotinas.h"
#include "scale/U_RotinaBalanca.h"

#include <QTest>

namespace {

// Code 2 as a one-character string; rows with ini=2 take it as the start of a frame.
const QString STX = QString(QChar(2));

// "key=value ..." -> parser set-up; keys: ini len pos tam dec est estpos char qtd forma seqpos prot prt1
void setUp(TBalanca &b, const QString &config)
{
    // Pairs are split at blanks, so a value cannot contain one. Settings a row does not name keep
    // the parser's defaults, and an unknown key aborts the run, so a misspelt one cannot pass as a
    // default.
    for (const QString &kv : config.split(u' ', Qt::SkipEmptyParts)) {
        const QString k = kv.section(u'=', 0, 0);
        const QString v = kv.section(u'=', 1);
        // Text that is not a number gives 0, which is harmless for char=S because that branch uses
        // v. The start code is passed as a full int instead of n: 65538 would already be 2 here,
        // and the row about 16 bits would no longer test the parser.
        const auto n = static_cast<qint16>(v.toInt());
        if (k == "ini")
            b.setCaracterInicioString(v.toInt());
        else if (k == "len")
            b.setTamanhoBuffer(n);
        else if (k == "pos")
            b.setPosicaoInicioPeso(n);
        else if (k == "tam")
            b.setTamanhoPeso(n);
        else if (k == "dec")
            b.setCasasDecimaisPeso(n);
        else if (k == "est")
            b.setUtilizaEstabilizacaoBalanca(n);
        else if (k == "estpos")
            b.setPosicaoCaracterEstabilizacao(n);
        else if (k == "char")
            b.setCaracterPesoEstavel(v);
        else if (k == "qtd")
            b.setQuantidadeVerificacoesPeso(n);
        else if (k == "forma")
            b.setFormaEnvioPeso(n);
        else if (k == "seqpos")
            b.setPosicaoInicioIndicadorPesagem(n);
        else if (k == "prot")
            b.setProtocoloCapturaPeso(n);
        else if (k == "prt1")
            b.setUtilizaProtocoloPrt1(n == 1);
        else
            qFatal("unknown key %s", qPrintable(k));
    }
}

QString decoded(const QString &s)
{
    // Control characters are written as tokens in the rows, so a failure message, which prints the
    // raw row text, stays readable.
    QString out = s;
    out.replace(QStringLiteral("<STX>"), STX);
    out.replace(QStringLiteral("<LF>"), QStringLiteral("\n"));
    out.replace(QStringLiteral("<CR>"), QStringLiteral("\r"));
    return out;
}

} // namespace

class tst_TBalanca : public QObject {
    Q_OBJECT
private slots:
    // Chunks arrive one per receive event; each returns at most one frame.
    void framing_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("chunks");
        // One expected entry per chunk, empty where that call completes no frame. The last column
        // is what remains in the buffer after the final chunk.
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("buffered");

        // Exactly 25 letters, A to Y. Length 0 stands for the default of 25, so the frame ends at
        // Y; the start code is not part of it, "xx" is dropped and "yy" stays buffered.
        const QString f25 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY");
        QTest::newRow("default length 25, garbage around") << "ini=2 len=0" << QStringList{"xx" + STX + f25 + "yy"}
                                                           << QStringList{f25} << "yy";
        QTest::newRow("partial frame waits for the rest")
            << "ini=2 len=10" << QStringList{STX + "abcdef", "ghij"} << QStringList{"", "abcdefghij"} << "";
        // Six characters are buffered and the frame length is 10, so the parser does not look for
        // a start yet and even the "zz" stays.
        QTest::newRow("too little data: nothing trimmed")
            << "ini=2 len=10" << QStringList{"zz" + STX + "abc"} << QStringList{""} << "zz" + STX + "abc";
        // Here 11 characters are buffered for a length of 5, enough to search. The prefix goes,
        // but three characters after the start code are too few, so the start code and "abc" wait.
        QTest::newRow("prefix before a partial frame dropped")
            << "ini=2 len=5" << QStringList{"garbage" + STX + "abc"} << QStringList{""} << STX + "abc";
        QTest::newRow("split byte by byte")
            << "ini=2 len=5" << QStringList{STX, "1", "23", "4", "5"} << QStringList{"", "", "", "", "12345"} << "";
        // The second frame comes out on a call with an empty chunk. A caller that wants everything
        // received must call again until it gets an empty string.
        QTest::newRow("two frames in one read: one per call")
            << "ini=2 len=5" << QStringList{STX + "11111" + STX + "22222", ""} << QStringList{"11111", "22222"}
            << "";
        // Once a frame has begun, its length alone decides where it ends. Binary content may
        // therefore hold the start code.
        QTest::newRow("start character inside the frame is data")
            << "ini=2 len=5" << QStringList{STX + "1" + STX + "345x"} << QStringList{"1" + STX + "345"} << "x";
        // Start code 0 is a real character to look for, not a way to switch the search off:
        // "abcdef" gives nothing and is dropped once the NUL arrives.
        QTest::newRow("start 0 needs a NUL") << "ini=0 len=3" << QStringList{"abcdef", QString(QChar(0)) + "xyz"}
                                             << QStringList{"", "xyz"} << "";
        // The literal is split before "a" because a hex escape takes every hex digit that follows;
        // "\xb0a" would be a single, too large character.
        QTest::newRow("bytes above 127 pass through")
            << "ini=2 len=4" << QStringList{QString::fromLatin1("\xff\x80") + STX + QString::fromLatin1("\xe9\xff\xb0" "a")}
            << QStringList{QString::fromLatin1("\xe9\xff\xb0" "a")} << "";
        // 65538 - 65536 = 2, so the low 16 bits name STX.
        QTest::newRow("start code compared on 16 bits") << "ini=65538 len=2" << QStringList{"a" + STX + "bc"}
                                                        << QStringList{"bc"} << "";

        // Letters in a cycle of 26 hold no start code, and they show which part was kept: the last
        // 200 begin at index 100, and 100 % 26 = 22 is "w".
        QString noStart;
        for (int i = 0; i < 300; ++i)
            noStart += QChar(u'a' + i % 26);
        QTest::newRow("300 characters without a start keep the last 200")
            << "ini=2 len=10" << QStringList{noStart} << QStringList{""} << noStart.right(200);
        // The frame takes six characters with its start code; the 300 after it are then cut to the
        // last 200 in the same call.
        QTest::newRow("cap applies after a frame too")
            << "ini=2 len=5" << QStringList{STX + "12345" + noStart} << QStringList{"12345"} << noStart.right(200);
    }
    void framing()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, frames);
        QFETCH(QString, buffered);
        TBalanca b;
        setUp(b, config);
        QStringList got;
        for (const QString &c : chunks)
            got << b.geraStringLeitura(c);
        // Empty results were collected as well, so the index of a frame tells which chunk
        // completed it.
        QCOMPARE(got, frames);
        QCOMPARE(b.bufferedText(), buffered);
    }

    // Each expected entry: "processed weight stable" after the frame at the same index.
    void interpretation_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("expected");

        // Positions count from 1: the stable mark is the first character and the weight the seven
        // after it. The digits are divided by 10 for each decimal, so "S0012000" reads 12000 / 100
        // = 120.
        const QString byChar = QStringLiteral("est=1 estpos=1 char=S pos=2 tam=7 dec=2");
        QTest::newRow("comma ignored") << byChar << QStringList{"S001,234"} << QStringList{"1 12.34 1"};
        // "1.234.5" becomes 1234.5 when its first point is dropped; the two configured decimals
        // still apply, giving 12.345.
        QTest::newRow("comma and first point ignored, second point decimal")
            << byChar << QStringList{"S1.234.5"} << QStringList{"1 12.345 1"};
        QTest::newRow("blanks around the number accepted") << byChar << QStringList{"S  1234 "} << QStringList{"1 12.34 1"};
        // An empty hook drifting below zero reads below zero, so it re-arms the station.
        QTest::newRow("minus sign: a reading below zero")
            << byChar << QStringList{"S0000500", "S-001234", "S - 0150"} << QStringList{"1 5 1", "1 -12.34 1", "1 -1.5 1"};
        // A field that is not a number is no reading: never the previous weight again, never stable.
        QTest::newRow("minus sign after a digit is no reading")
            << byChar << QStringList{"S0000500", "S00-1234"} << QStringList{"1 5 1", "0 5 1"};
        // "0 5 1" shows what a refusal looks like: the getters still hold 5 (500 / 100) and the
        // stable flag of the frame before. Callers must therefore look at StringProcessada()
        // before they use the weight.
        QTest::newRow("letter is no reading")
            << byChar << QStringList{"S0000500", "S0012A4 "} << QStringList{"1 5 1", "0 5 1"};
        QTest::newRow("second comma is no reading")
            << byChar << QStringList{"S0000500", "S1,23,45"} << QStringList{"1 5 1", "0 5 1"};
        QTest::newRow("blank between digits is no reading")
            << byChar << QStringList{"S0000500", "S01 2345"} << QStringList{"1 5 1", "0 5 1"};
        // The frame has its stable mark but ends before the weight begins. This must not be read
        // as a zero, which would look like an empty hook.
        QTest::newRow("empty weight field is no reading")
            << byChar << QStringList{"S0000500", "S"} << QStringList{"1 5 1", "0 5 1"};
        // Stricter than textToFloat(), which accepts "+2" in the number tests below.
        QTest::newRow("plus sign is no reading")
            << byChar << QStringList{"S0000500", "S+001234"} << QStringList{"1 5 1", "0 5 1"};
        // A swinging side: noise in a digit of a frame with the stable mark confirms nothing.
        QTest::newRow("garbled digit under the stable mark is no reading")
            << byChar << QStringList{"M0014000", "S0014A00"}
            << QStringList{"1 140 0", "0 140 0"};
        QTest::newRow("stability character") << byChar << QStringList{"M0012000", "S0012000"}
                                             << QStringList{"1 120 0", "1 120 1"};
        // The stable mark is looked up in the frame as received, the weight after line feeds are
        // taken out. In the first frame position 1 holds the line feed, so 120 is read but is not
        // stable.
        QTest::newRow("line feed shifts the stability position, not the weight")
            << byChar << QStringList{"<LF>S0012000", "S<LF>0012000"} << QStringList{"1 120 0", "1 120 1"};
        // Position 30 lies beyond the eight characters. That means no mark and so not stable,
        // while the weight is still read.
        QTest::newRow("stability position outside the frame")
            << "est=1 estpos=30 char=S pos=2 tam=7 dec=2" << QStringList{"S0012000"} << QStringList{"1 120 0"};

        const QString sized = QStringLiteral("len=8 est=1 estpos=1 char=S pos=2 tam=7 dec=1");
        // "M00099" has six of eight characters, so nothing in it is used, not even its M: the
        // weight stays 123.4 and the flag stays stable.
        QTest::newRow("short frame restores the previous reading")
            << sized << QStringList{"S0001234", "M00099", "S000123"} << QStringList{"1 123.4 1", "0 123.4 1", "0 123.4 1"};
        QTest::newRow("long frame cut to its length")
            << sized << QStringList{"S00012349999"} << QStringList{"1 123.4 1"};

        const QString byRepetition = QStringLiteral("est=0 qtd=3 pos=1 tam=5 dec=0");
        // qtd=3 counts repeats after the first frame, so frame 4 is the first stable one. The
        // change to 101 sets the count back to zero, and one repeat of it is not enough.
        QTest::newRow("stable on the fourth equal frame; a change resets")
            << byRepetition << QStringList{"00100", "00100", "00100", "00100", "00100", "00101", "00101"}
            << QStringList{"1 100 0", "1 100 0", "1 100 0", "1 100 1", "1 100 1", "1 101 0", "1 101 0"};
        QTest::newRow("garbled frames never count as equal readings")
            << byRepetition << QStringList{"00100", "1x100", "1x100", "1x100"}
            << QStringList{"1 100 0", "0 100 0", "0 100 0", "0 100 0"};
        // Three equal frames make two repeats, then the garbled one clears the count. Without
        // that, the next 100 would be the third repeat and stable too early.
        QTest::newRow("a garbled frame breaks the run: four equal frames after it")
            << byRepetition << QStringList{"00100", "00100", "00100", "1x100", "00100", "00100", "00100", "00100"}
            << QStringList{"1 100 0", "1 100 0", "1 100 0", "0 100 0", "1 100 0", "1 100 0", "1 100 0", "1 100 1"};
        // With qtd=1, one repeat is enough. The third frame equals the first, yet it is not
        // stable, because the short frame between them cleared the count.
        QTest::newRow("a short frame breaks the run too")
            << "len=5 est=0 qtd=1 pos=1 tam=5 dec=0" << QStringList{"00100", "001", "00100", "00100"}
            << QStringList{"1 100 0", "0 100 0", "1 100 0", "1 100 1"};
        QTest::newRow("count 0: never stable by repetition")
            << "est=0 qtd=0 pos=1 tam=5" << QStringList{"00100", "00100", "00100"}
            << QStringList{"1 100 0", "1 100 0", "1 100 0"};
        // Both rules would be met here: "0" stands at position 1 and the second frame is a repeat.
        // Mode 2 selects neither of them.
        QTest::newRow("other stability mode: never stable")
            << "est=2 qtd=1 estpos=1 char=0 pos=1 tam=5" << QStringList{"00100", "00100"}
            << QStringList{"1 100 0", "1 100 0"};
        // Stable on the very first frame, although count 0 alone means never stable.
        QTest::newRow("forced stability") << "est=0 qtd=0 pos=1 tam=5 prt1=1" << QStringList{"00100"}
                                          << QStringList{"1 100 1"};
        QTest::newRow("many decimals") << "est=0 qtd=0 pos=1 tam=6 dec=4" << QStringList{"123456"}
                                       << QStringList{"1 12.3456 0"};

        // In this mode the frame holds a counter from seqpos up to a blank, then the weight. No
        // pos key is given, because the blank decides where the weight begins.
        const QString counter = QStringLiteral("forma=1 est=1 seqpos=1 tam=5 dec=0");
        // The frame that brings a new counter gives a stable zero and its own weight is not
        // reported: 160 does not appear, and 161 comes with the next frame. The zero separates two
        // weighings even when the hook was never seen empty.
        QTest::newRow("counter: change reports a stable zero")
            << counter << QStringList{"12 00150", "12 00150", "13 00160", "13 00161"}
            << QStringList{"1 0 1", "1 150 1", "1 0 1", "1 161 1"};
        // A counter that cannot be read says nothing of the weighing: the weight is not taken
        // (without its blank, the counter itself would be read as the weight).
        QTest::newRow("counter: no blank is no reading")
            << counter << QStringList{"12 00150", "12 00150", "1200150"} << QStringList{"1 0 1", "1 150 1", "0 150 1"};
        // The weight 170 is readable but is not taken, and no zero is reported either, since a
        // broken counter does not prove a new weighing.
        QTest::newRow("counter: letters in the counter are no reading")
            << counter << QStringList{"12 00150", "12 00150", "1A 00170"} << QStringList{"1 0 1", "1 150 1", "0 150 1"};
        // The counter "7" starts at position 3, after "xx"; the weight is 1234 / 10 = 123.4.
        QTest::newRow("counter: with decimals and a later position")
            << "forma=1 est=1 seqpos=3 tam=6 dec=1" << QStringList{"xx7 001234", "xx7 001234"}
            << QStringList{"1 0 1", "1 123.4 1"};
        // The zero for a new counter is stable whatever the stability rule says; the weight after
        // it follows the rule, and count 0 keeps it unstable.
        QTest::newRow("counter: count 0 with the repetition rule still means never stable")
            << "forma=1 est=0 qtd=0 seqpos=1 tam=5" << QStringList{"12 00150", "12 00150"}
            << QStringList{"1 0 1", "1 150 0"};

        const QString truTest = QStringLiteral("prot=2 est=1 qtd=0");
        // A value is delivered when three replies in a row agree. The leading U marks it unsteady,
        // so it arrives with the stable flag off.
        QTest::newRow("tru-test: unsteady value delivered on the third frame")
            << truTest << QStringList{"[U123.4]", "[U123.4]", "[U123.4]"}
            << QStringList{"0 0 0", "0 0 0", "1 123.4 0"};
        // The stable flag already follows the reply while the value is unconfirmed: "0 0 1" is
        // stable but not processed. Here too the flag means nothing without StringProcessada().
        QTest::newRow("tru-test: steady negative value")
            << truTest << QStringList{"[-12.5]", "[-12.5]", "[-12.5]", "[-12.5]"}
            << QStringList{"0 0 1", "0 0 1", "1 -12.5 1", "1 -12.5 1"};
        // The three replies differ in brackets, blanks and line end but count as equal, so the
        // comparison is made on the value without its wrapping.
        QTest::newRow("tru-test: brackets optional, blanks and line end accepted")
            << truTest << QStringList{"250.5   ", "250.5<CR><LF>", "[250.5]  "}
            << QStringList{"0 0 1", "0 0 1", "1 250.5 1"};
        // While 11.0 is being confirmed the getters keep 10, with processed off; the third 11.0
        // replaces it.
        QTest::newRow("tru-test: a different value restarts the confirmation")
            << truTest << QStringList{"[10.0]", "[10.0]", "[10.0]", "[11.0]", "[11.0]", "[11.0]"}
            << QStringList{"0 0 1", "0 0 1", "1 10 1", "0 10 1", "0 10 1", "1 11 1"};
        // A well-formed steady first reply gives "0 0 1", as above. "0 0 0" therefore shows that
        // this reply was refused and not merely waiting for confirmation.
        QTest::newRow("tru-test: two points refused") << truTest << QStringList{"[12.3.4]"} << QStringList{"0 0 0"};
        QTest::newRow("tru-test: U not first refused") << truTest << QStringList{"1U2"} << QStringList{"0 0 0"};
        QTest::newRow("tru-test: two U refused") << truTest << QStringList{"U12U"} << QStringList{"0 0 0"};
        QTest::newRow("tru-test: doubled bracket refused") << truTest << QStringList{"[[12]]"} << QStringList{"0 0 0"};
        QTest::newRow("tru-test: empty reply is no reading") << truTest << QStringList{"[]"} << QStringList{"0 0 0"};
        // The reply held before is never delivered again on a reply that cannot be read, and the
        // three equal replies in a row start again after it.
        QTest::newRow("tru-test: unreadable reply is no reading and breaks the run")
            << truTest << QStringList{"[7.0]", "[7.0]", "[7.0]", "[7.0]", "[7e0]", "[7.0]", "[7.0]", "[7.0]"}
            << QStringList{"0 0 1", "0 0 1", "1 7 1", "1 7 1", "0 7 1", "0 7 1", "0 7 1", "1 7 1"};
        QTest::newRow("tru-test: lone minus sign is no reading")
            << truTest << QStringList{"[7.0]", "[7.0]", "[7.0]", "[7.0]", "[-]"}
            << QStringList{"0 0 1", "0 0 1", "1 7 1", "1 7 1", "0 7 1"};
        // A refusal goes back to the state saved before the last good reply. After three replies
        // that is the state before the third, weight 0, so 0 is expected and not 5. The rows above
        // send a fourth equal reply first, and there the saved weight is 7.
        QTest::newRow("tru-test: unreadable number is no reading, the state before it restored")
            << truTest << QStringList{"[5.0]", "[5.0]", "[5.0]", "[Uabc]"}
            << QStringList{"0 0 1", "0 0 1", "1 5 1", "0 0 1"};
        // Two rules work one after the other: the third reply delivers the value, and the
        // repetition rule then makes it stable on the sixth.
        QTest::newRow("tru-test: repetition rule when the character rule is off")
            << "prot=2 est=0 qtd=2" << QStringList{"[7.0]", "[7.0]", "[7.0]", "[7.0]", "[7.0]", "[7.0]"}
            << QStringList{"0 0 0", "0 0 0", "1 7 0", "1 7 0", "1 7 0", "1 7 1"};
    }
    void interpretation()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, frames);
        QFETCH(QStringList, expected);
        // Checked first because the loop indexes expected with the position in frames.
        QCOMPARE(frames.size(), expected.size());
        TBalanca b;
        setUp(b, config);
        for (qsizetype i = 0; i < frames.size(); ++i) {
            b.processarString(decoded(frames[i]));
            const QStringList e = expected[i].split(u' ');
            const QString where = QStringLiteral("frame %1 (%2)").arg(i).arg(frames[i]);
            QVERIFY2(b.StringProcessada() == (e[0] == "1"), qPrintable(where));
            // qFuzzyCompare() scales its tolerance by the smaller value, so it does not work
            // against zero. Adding 1 to both sides avoids that for the zero weights in the table;
            // a row expecting -1 would bring the problem back.
            QVERIFY2(qFuzzyCompare(1 + b.Peso(), 1 + e[1].toDouble()),
                     qPrintable(where + QStringLiteral(": weight %1").arg(b.Peso())));
            QVERIFY2(b.PesoEstavel() == (e[2] == "1"), qPrintable(where));
        }
    }

    // A Tru-Test reply's number is an optional "-", digits and at most one point. What a general
    // number reader would also take (an exponent, a "+") is unreadable: no reading, however many
    // such replies come in a row.
    void truTestReplyNumbers_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("readable");
        // Compared only in readable rows; the 0.0 in the others is a filler.
        QTest::addColumn<double>("weight");
        QTest::newRow("digits and a point") << "[123.4]" << true << 123.4;
        QTest::newRow("negative") << "[-12.5]" << true << -12.5;
        QTest::newRow("unsteady, no point") << "[U250]" << true << 250.0;
        QTest::newRow("trailing point") << "[7.]" << true << 7.0;
        QTest::newRow("leading point") << "[.5]" << true << 0.5;
        QTest::newRow("blanks around") << "[  80.5 ]" << true << 80.5;
        // A general number reader would return 100000 here, so one damaged character could pass as
        // a huge weight.
        QTest::newRow("exponent") << "[1e5]" << false << 0.0;
        QTest::newRow("capital exponent") << "[1E2]" << false << 0.0;
        QTest::newRow("exponent after a point") << "[5.0e0]" << false << 0.0;
        QTest::newRow("unsteady, signed exponent") << "[U-1e-3]" << false << 0.0;
        QTest::newRow("plus sign") << "[+5]" << false << 0.0;
        QTest::newRow("unsteady, plus sign") << "[U+5]" << false << 0.0;
    }
    void truTestReplyNumbers()
    {
        QFETCH(QString, reply);
        QFETCH(bool, readable);
        QFETCH(double, weight);
        TBalanca b;
        setUp(b, QStringLiteral("prot=2 est=1 qtd=0"));
        // Three equal replies deliver a readable value, and the fourth keeps it delivered. For an
        // unreadable one, four in a row show that repetition does not make it count.
        for (int i = 0; i < 4; ++i)
            b.processarString(reply);
        QCOMPARE(b.StringProcessada(), readable);
        if (readable)
            QCOMPARE(b.Peso(), weight);
    }

    void nullVariantIsAnEmptyFrame()
    {
        // A null QVariant converts to an empty string, shorter than the length of 5, and is
        // treated as a short frame: not processed, with the weight still at its initial 0.
        TBalanca b;
        b.setTamanhoBuffer(5);
        b.processarString(QVariant());
        QVERIFY(!b.StringProcessada());
        QCOMPARE(b.Peso(), 0.0);
    }

    void configuredFromTheStationParameters()
    {
        TParametrizacaoPeriferico p;
        p.CaracterInicio = 2;
        p.TamanhoBuffer = 9;
        p.PosicoesInicioEstab = 1;
        p.CaracterEstab = QStringLiteral("E");
        p.PosicoesInicioPeso = 3;
        p.TamanhoString = 7;
        p.NumeroDecimais = 1;
        p.UtilizaEstabilizacaoBalanca = 1;
        p.QuantidadeVerificacaoPeso = 70000; // narrowed to 16 bits like the original field
        TBalanca b;
        scale::configure(b, p);
        // 70000 - 65536 = 4464.
        QCOMPARE(b.QuantidadeVerificacoesPeso(), static_cast<qint16>(70000 - 65536));
        // The CR and LF before the start code are dropped, and the frame is the nine characters
        // after it. "E" at position 1 is the stable mark, and "0001205" from position 3 with one
        // decimal gives 120.5.
        const QString frame = b.geraStringLeitura("\r\n" + STX + "E 0001205" + "\r\n");
        QCOMPARE(frame, QStringLiteral("E 0001205"));
        b.processarString(frame);
        QVERIFY(b.StringProcessada());
        QCOMPARE(b.Peso(), 120.5);
        QVERIFY(b.PesoEstavel());
    }

    void numberText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "123.4" << true << 123.4;
        QTest::newRow("blanks") << "  12 " << true << 12.0;
        QTest::newRow("signs") << "-1.5" << true << -1.5;
        QTest::newRow("plus") << "+2" << true << 2.0;
        QTest::newRow("trailing point") << "12." << true << 12.0;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        // Accepted by this general reader, which is why Tru-Test replies need their own stricter
        // check on the characters.
        QTest::newRow("exponent") << "1E3" << true << 1000.0;
        // Beyond the range of a double, and reported as a failure instead of infinity.
        QTest::newRow("overflow") << "1E999" << false << 0.0;
        QTest::newRow("point alone") << "." << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("inner blank") << "1 2" << false << 0.0;
        QTest::newRow("comma") << "1,5" << false << 0.0;
        // Blanks at the ends are skipped, but a tab is not a blank.
        QTest::newRow("tab") << "\t1" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("non-ascii digit") << QString::fromUtf8("١٢") << false << 0.0;
    }
    void numberText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // A value found in no row, so a conversion that returned true without storing a result
        // would show up. After a failure v is not examined.
        double v = -99;
        QCOMPARE(scale::textToFloat(text, v), ok);
        if (ok)
            QCOMPARE(v, value);
    }

    void somenteNumeros_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Sign, point and comma go too, so "-4" comes out as "4". The result is a string of digits
        // and does not keep the value of a number.
        QTest::newRow("mixed") << "a1 b2.3,-4" << "1234";
        QTest::newRow("none") << "abc" << "";
        // QChar::isDigit() would let the Arabic-Indic three through; the function keeps just 0 to
        // 9.
        QTest::newRow("non-ascii digits dropped") << QString::fromUtf8("1²٣4") << "14";
    }
    void somenteNumeros()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(SomenteNumeros(in), out);
    }
};

// Runs under QCoreApplication, without a display. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_TBalanca)
#include "tst_TBalanca.moc"
