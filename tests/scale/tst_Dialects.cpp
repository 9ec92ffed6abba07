// The named indicator dialects, from the layouts in the makers' manuals: framing, signs,
// motion, net mode, overload, checksums, varying-length and split replies.
#include "scale/Dialects.h"
#include "scale/Rotinas.h"
#include "scale/U_RotinaBalanca.h"

#include "db/Database.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/Fixture.h"

#include <QTest>

using scale::Dialect;
using scale::DialectReader;
using scale::IndicatorReading;

namespace
{

// "<02>+0 002468000040<0D>" -> bytes; <hh> is one byte in hex.
QByteArray bytes(const QString &text)
{
    // A < with no > three places on goes out as itself, so the brackets only count around exactly
    // two characters. With "<2B>" the inner step of 3 and the loop's own step pass all four
    // characters and one byte, 2Bh, comes out.
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'<' && i + 3 < text.size() && text[i + 3] == u'>') {
            out += static_cast<char>(text.mid(i + 1, 2).toUInt(nullptr, 16));
            i += 3;
        } else {
            out += text[i].toLatin1();
        }
    }
    return out;
}

// Every reading `stream` gives when it arrives `chunk` bytes at a time.
QList<IndicatorReading> readAll(Dialect d, const QByteArray &stream, qsizetype chunk)
{
    // One reader serves the whole stream, so a frame cut by a read is completed by the next one. A
    // fresh reader per chunk would lose what the first had buffered.
    DialectReader r(d);
    QList<IndicatorReading> out;
    // The chunk must be positive, or the loop would not advance. The last piece may be shorter,
    // since mid() stops at the end of the stream.
    for (qsizetype i = 0; i < stream.size(); i += chunk)
        for (const QByteArray &f : r.frames(stream.mid(i, chunk)))
            if (const auto reading = r.read(f))
                out << *reading;
    return out;
}

// Turns readings into one line that a test row can state: -2.5 kg, moving and net, becomes
// "-2.5~N". Overload is tested first, then refusal, so neither ever shows a weight. No readings
// give an empty string, which is what rows with a rejected frame expect.
QString describe(const QList<IndicatorReading> &rs)
{
    QStringList out;
    for (const IndicatorReading &r : rs)
        out << (r.foraDeFaixa        ? QStringLiteral("OL")
                : !r.recusa.isEmpty() ? QStringLiteral("refused")
                                      : QString::number(r.peso) + (r.estavel ? QString() : QStringLiteral("~")) +
                                            (r.liquido ? QStringLiteral("N") : QString()));
    return out.join(u' ');
}

// Net 189.5 kg, tare 7.5 kg, 0.5 kg steps: its checksum is 02h, the start character.
const QByteArray kNet1895 = bytes(QStringLiteral("<02><3B><31> 001895000075<0D><02>"));

} // namespace

// The frame tests share one pattern: feed bytes to a DialectReader, take whole frames from
// frames(), and let read() accept or reject each. Each test makes its own reader, so no buffered
// bytes pass from one test to the next.
class tst_Dialects : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test function. Of the tests here, only
    // blankStabilityCharacterThroughTheDatabase works through a database.
    void initTestCase() { db::sqlite::installOracleDialect(); }

    // ---- Toledo-style continuous output ----------------------------------------------

    void toledoStatusBytes_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("reading"); // weight, "~" moving, "N" net; or "OL"
        QTest::addColumn<double>("tare");
        QTest::addColumn<QString>("unit");
        // After the start byte and the status bytes come six digits of weight and six of tare,
        // without a point. The first status byte places it for both: 2Bh means one decimal, so
        // 002468 is 246.8 and 000040 is 4.0.
        QTest::newRow("manual sample: gross, stable, kg") << "<02><2B><30> 002468000040<0D>"
                                                          << "246.8" << 4.0 << "kg";
        // 38h is the sample's 30h with bit 08h added; the weight itself stays the same.
        QTest::newRow("motion bit") << "<02><2B><38> 002468000040<0D>"
                                    << "246.8~" << 4.0 << "kg";
        // 33h is 30h with 01h for net and 02h for negative. The digits carry no sign, so 000024
        // becomes -2.4 through the status byte alone.
        QTest::newRow("net, negative") << "<02><2B><33> 000024000040<0D>"
                                       << "-2.4N" << 4.0 << "kg";
        QTest::newRow("negative and moving") << "<02><2B><3A> 000024000000<0D>"
                                             << "-2.4~" << 0.0 << "kg";
        // Bit 04h (34h) must win over the digits: 999999 would otherwise read as a weight of
        // 99999.9.
        QTest::newRow("out of range") << "<02><2B><34> 999999000000<0D>"
                                      << "OL" << 0.0 << "kg";
        // Blank digits are no number, yet the frame must still give an overload reading and not be
        // dropped as malformed.
        QTest::newRow("out of range, digits blank") << "<02><2B><34>             <0D>"
                                                    << "OL" << 0.0 << "kg";
        // The low three bits of the first status byte set the scale: 4 in 2Ch gives two decimals,
        // 3 in 2Bh one, 2 in 2Ah none, and 1 in 29h multiplies by ten. The tare follows the same
        // scale, so 000040 is 0.4 here.
        QTest::newRow("two decimals") << "<02><2C><30> 002468000040<0D>"
                                      << "24.68" << 0.4 << "kg";
        QTest::newRow("no decimals") << "<02><2A><30> 002468000000<0D>"
                                     << "2468" << 0.0 << "kg";
        QTest::newRow("times ten") << "<02><29><30> 002468000000<0D>"
                                   << "24680" << 0.0 << "kg";
        // 70h adds bit 40h to the plain 30h. The reading is still accepted as a stable weight.
        QTest::newRow("not zeroed since power-up") << "<02><2B><70> 002468000000<0D>"
                                                   << "246.8" << 0.0 << "kg";
        // Blanks stand for leading zeros in both fields: three blanks and 040 are a tare of 4.0.
        QTest::newRow("leading blanks") << "<02><2B><30>   2468   040<0D>"
                                        << "246.8" << 4.0 << "kg";
        QTest::newRow("negative zero") << "<02><2B><32> 000000000000<0D>"
                                       << "0" << 0.0 << "kg";
    }
    void toledoStatusBytes()
    {
        QFETCH(QString, frame);
        QFETCH(QString, reading);
        QFETCH(double, tare);
        QFETCH(QString, unit);
        DialectReader r(Dialect::Toledo);
        const QList<QByteArray> frames = r.frames(bytes(frame));
        // A failed QCOMPARE leaves the test function, so frames[0] below is reached only when
        // there is a frame to index.
        QCOMPARE(frames.size(), 1);
        const auto got = r.read(frames[0]);
        QVERIFY(got.has_value());
        QCOMPARE(describe({*got}), reading);
        QCOMPARE(got->unidade, unit);
        // The tare is compared only for a reading in range, so the 0.0 in the overload rows is a
        // filler and not an expectation.
        if (!got->foraDeFaixa) {
            QVERIFY(got->tara.has_value());
            QCOMPARE(*got->tara, tare);
        }
    }

    // The simulator's frames are the manual's.
    void toledoEncodeIsTheManualsLayout()
    {
        QCOMPARE(scale::toledo::encode({.peso = 246.8, .tara = 4.0}),
                 bytes(QStringLiteral("<02><2B><30> 002468000040<0D>")));
        // An increment of 3 sets bits 3 and 4 of the first status byte, which makes it 3Bh where
        // the default gives 2Bh. Net turns the second one from 30h into 31h.
        QCOMPARE(scale::toledo::encode(
                     {.peso = 189.5, .tara = 7.5, .increment = 3, .liquido = true, .checksum = true}),
                 kNet1895);
    }

    // A checksum byte equal to STX never shifts the frame, wherever the stream is joined and
    // however it is cut into reads.
    void toledoChecksumEqualToStx_data()
    {
        // The rows cover joining on the start byte, inside the status and digits, on the CR (16)
        // and on the checksum byte alone (17). Reads of 18 match a frame's length, while 7 and 50
        // make the cuts fall elsewhere in successive frames.
        QTest::addColumn<int>("openedAt"); // bytes of the first frame already gone
        QTest::addColumn<int>("chunk");
        for (int at : {0, 1, 5, 12, 16, 17})
            for (int chunk : {1, 7, 18, 50})
                QTest::addRow("joined at %d, reads of %d", at, chunk) << at << chunk;
    }
    void toledoChecksumEqualToStx()
    {
        QFETCH(int, openedAt);
        QFETCH(int, chunk);
        // The whole test rests on this byte being STX. The 17 bytes before it add up to 766, and 2
        // more make 768, a multiple of 256. Changing a digit of kNet1895 would change the checksum
        // and leave the test proving nothing.
        QCOMPARE(kNet1895.back(), char(0x02));
        const QByteArray stream = (kNet1895.repeated(6)).mid(openedAt);
        const QList<IndicatorReading> got = readAll(Dialect::ToledoChecksum, stream, chunk);
        // Joined at 0, all six frames are read. Joined anywhere later, the first is incomplete and
        // must be dropped without costing the second, which leaves five.
        QCOMPARE(describe(got), QStringList(openedAt == 0 ? 6 : 5, QStringLiteral("189.5N")).join(u' '));
    }

    // Without the checksum setting the same stream would be framed on the checksum's STX one
    // time in two; the layout check alone refuses those (the STX that follows is no status byte).
    void toledoLayoutRefusesAShiftedFrame()
    {
        // Four frames are 72 bytes; dropping 17 leaves the stray checksum byte and three whole
        // frames. The stream therefore opens with two STX bytes in a row, and only the second one
        // starts a frame.
        const QByteArray stream = kNet1895.repeated(4).mid(17); // starts on the checksum byte
        DialectReader r(Dialect::ToledoChecksum);
        const QList<QByteArray> frames = r.frames(stream);
        QCOMPARE(frames.size(), 3);
        for (const QByteArray &f : frames)
            QCOMPARE(r.read(f)->peso, 189.5);
    }

    // Both kinds of line damage are covered: a frame of full length with a wrong digit, and one
    // that breaks off after nine bytes. In each case the good frame right behind it must still be
    // found.
    void toledoChecksumFailureIsRefusedAndResynchronised()
    {
        QByteArray bad = kNet1895;
        bad[8] = '7'; // 001795: one digit garbled on the line
        const QByteArray good = scale::toledo::encode({.peso = 120.5, .checksum = true});
        DialectReader r(Dialect::ToledoChecksum);
        QStringList got;
        // The damaged frames must not reach this loop at all, because read() is dereferenced
        // without a check.
        for (const QByteArray &f : r.frames(good + bad + good + bad.left(9) + good))
            got << QString::number(r.read(f)->peso);
        QCOMPARE(got, (QStringList{"120.5", "120.5", "120.5"}));
        // Only the full-length frame counts as a checksum failure. The one cut short fails on its
        // layout, as the next frame's bytes stand where its CR should be.
        QCOMPARE(r.checksumFailures(), 1);
    }

    // Bytes that cannot begin a frame are thrown away at once, while the start of a possible frame
    // is kept for the next call.
    void toledoJunkAndBoundedBuffer()
    {
        DialectReader r(Dialect::Toledo);
        // With no STX among the 1000 bytes, nothing is worth keeping, so the buffer ends up empty
        // and not merely limited.
        QVERIFY(r.frames(QByteArray(1000, 'x')).isEmpty());
        QVERIFY(r.buffered().isEmpty());
        // Two false starts come before the real one. What remains is a frame broken off after
        // 0024, and the next call supplies 68 to make 002468, then the tare and the CR.
        const QList<QByteArray> f = r.frames(bytes(QStringLiteral("<02><02>xx<02><2B><30> 0024")));
        QVERIFY(f.isEmpty());
        const QList<QByteArray> g = r.frames(bytes(QStringLiteral("68000040<0D>")));
        QCOMPARE(g.size(), 1);
        QCOMPARE(r.read(g[0])->peso, 246.8);
    }

    // ---- "ST,GS" family -------------------------------------------------------------------

    void stGs_data()
    {
        // Rows with an empty reading are well-framed lines that read() must turn down. Their unit
        // is never compared.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reading"); // empty: no reading
        QTest::addColumn<QString>("unit");
        QTest::newRow("net, negative, stable") << "ST,NT,-0001.20kg"
                                               << "-1.2N"
                                               << "kg";
        QTest::newRow("gross, moving") << "US,GS,+0158.35kg"
                                       << "158.35~"
                                       << "kg";
        // An overload line has dashes or blanks in place of a number and must still give a
        // reading, with the unit left empty even though the line says kg.
        QTest::newRow("overload, dashes") << "OL,GS,--------kg"
                                          << "OL"
                                          << "";
        QTest::newRow("overload, blank") << "OL,GS,        kg"
                                         << "OL"
                                         << "";
        QTest::newRow("spaces inside") << "ST,GS,+ 158.35 kg"
                                       << "158.35"
                                       << "kg";
        // Here the sign and the unit are fields of their own, so the weight has to be put together
        // from everything after the second header, not from the third field alone.
        QTest::newRow("sign in its own column") << "ST,GS,-,0002.40,kg"
                                                << "-2.4"
                                                << "kg";
        // A point with no digits after it is valid: 001500. is 1500 g and comes out as 1.5 kg.
        QTest::newRow("grams") << "ST,GS,+001500. g"
                               << "1.5"
                               << "kg";
        QTest::newRow("lower-case header") << "st,gs,+0001.00kg"
                                           << "1"
                                           << "kg";
        // TR and QT lines carry a good number that is not the weight on the scale, so they give no
        // reading.
        QTest::newRow("tare on display") << "ST,TR,+0007.50kg"
                                         << ""
                                         << "";
        QTest::newRow("piece count") << "ST,QT,+0000012"
                                     << ""
                                     << "";
        QTest::newRow("two points") << "ST,GS,+01.2.3kg"
                                    << ""
                                    << "";
        // A first header other than ST, US or OL says nothing known about stability, so the line
        // is turned down although its number is sound.
        QTest::newRow("unknown header") << "XX,GS,+0001.00kg"
                                        << ""
                                        << "";
        QTest::newRow("no number") << "ST,GS,kg"
                                   << ""
                                   << "";
        QTest::newRow("too few fields") << "ST,GS"
                                        << ""
                                        << "";
    }
    void stGs()
    {
        QFETCH(QString, line);
        QFETCH(QString, reading);
        QFETCH(QString, unit);
        DialectReader r(Dialect::StGs);
        const QList<QByteArray> frames = r.frames(line.toLatin1() + "\r\n");
        // Framing goes by line ends alone, so even a line without a usable reading must come out
        // as one frame. The refusal belongs to read().
        QCOMPARE(frames.size(), 1);
        const auto got = r.read(frames[0]);
        QCOMPARE(got.has_value(), !reading.isEmpty());
        if (got) {
            QCOMPARE(describe({*got}), reading);
            QCOMPARE(got->unidade, unit);
        }
    }

    void stGsStream()
    {
        // A second CR LF, a line split over reads, a lone LF.
        const QByteArray s = "ST,GS,+0001.00kg\r\n\r\nUS,NT,-0002.50kg\r\nST,GS,+0003.00kg\n";
        // The same three readings must come out byte by byte, in fives that split numbers and line
        // ends, and in one read, since 100 exceeds the whole stream. The empty line between CR LF
        // pairs adds no reading.
        for (int chunk : {1, 5, 100})
            QCOMPARE(describe(readAll(Dialect::StGs, s, chunk)), QStringLiteral("1 -2.5~N 3"));
    }

    // ---- Bracket-framed polled replies -------------------------------------------------------

    void bracket_data()
    {
        // A chunk of 50 is longer than any stream it is used with, so those rows arrive in one
        // read.
        QTest::addColumn<QString>("stream");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QString>("readings");
        // The U marks a weight still moving; a reply without it counts as stable.
        QTest::newRow("unsteady") << "[U117.5]" << 50 << "117.5~";
        QTest::newRow("steady") << "[117.5]" << 50 << "117.5";
        QTest::newRow("negative") << "[-12.5]" << 50 << "-12.5";
        // Each reply is six bytes, so the first read of seven holds one reply and the opening
        // bracket of the next, which must be kept.
        QTest::newRow("varying length, 7 at a time") << "[98.5][98.5][98.5]" << 7 << "98.5 98.5 98.5";
        QTest::newRow("two in one read") << "[117.5][U118.0]" << 50 << "117.5 118~";
        // Reads of 3 deliver [11, then 7.5, then the closing bracket.
        QTest::newRow("split in two reads") << "[11"
                                               "7.5]"
                                            << 3 << "117.5";
        QTest::newRow("byte by byte, with line ends") << "[U1.5]\r\n[1.5]\r\n" << 1 << "1.5~ 1.5";
        // A closing bracket before any opening one ends nothing, and the 5 after it is not taken
        // as a weight.
        QTest::newRow("junk before") << "x]5[117.5]" << 50 << "117.5";
        // A new opening bracket discards the unfinished reply. Joining the two would mix digits of
        // different weighings.
        QTest::newRow("reply that lost its end") << "[U11[117.5]" << 50 << "117.5";
        QTest::newRow("two points") << "[12.3.4]" << 50 << "";
        // The U is accepted only in front of the number; anywhere else the reply is taken as
        // garbled.
        QTest::newRow("U inside") << "[1U2]" << 50 << "";
        // Only a minus sign is accepted, so a plus makes the reply invalid.
        QTest::newRow("plus sign") << "[+12.5]" << 50 << "";
        QTest::newRow("empty") << "[]" << 50 << "";
    }
    void bracket()
    {
        QFETCH(QString, stream);
        QFETCH(int, chunk);
        QFETCH(QString, readings);
        QCOMPARE(describe(readAll(Dialect::Bracket, stream.toLatin1(), chunk)), readings);
    }

    void bracketBufferIsBounded()
    {
        DialectReader r(Dialect::Bracket);
        // An opening bracket whose end never comes is the case that could grow without limit,
        // since every further digit might belong to the reply.
        QVERIFY(r.frames("[" + QByteArray(1000, '1')).isEmpty());
        QVERIFY(r.buffered().size() <= DialectReader::kMaxBuffered);
        // The overrun must not block the reader: the next opening bracket starts afresh and gives
        // exactly one frame, without the old digits.
        QCOMPARE(r.frames("[2.5]").size(), 1);
    }

    // ---- Units ------------------------------------------------------------------------------

    // Each dialect reads its unit: kilograms as sent, grams and tonnes converted as exactly as if
    // the indicator had sent kilograms, pounds and anything unknown refused with a reason for
    // the operator. A number in another unit is never taken as kilograms.
    void units_data()
    {
        // A refused row expects 0 in kg, so the number sent in the foreign unit must not get
        // through in the weight.
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<double>("kg");
        QTest::addColumn<QString>("unit"); // kg once converted; as sent when refused

        // Builds otherwise equal frames, so that a kg row and an lb row differ in the unit alone.
        auto toledo = [](bool lb, bool checksum) {
            return scale::toledo::encode({.peso = 330.0, .tara = 7.5, .lb = lb, .checksum = checksum});
        };
        QTest::newRow("toledo: kg") << int(Dialect::Toledo) << toledo(false, false) << false << 330.0 << "kg";
        QTest::newRow("toledo: lb") << int(Dialect::Toledo) << toledo(true, false) << true << 0.0 << "lb";
        // With the checksum on, the refusal must come from the unit and still be a reading; a
        // failed checksum would yield no frame.
        QTest::newRow("toledo, checksum: lb") << int(Dialect::ToledoChecksum) << toledo(true, true) << true << 0.0
                                              << "lb";

        const int stGs = int(Dialect::StGs);
        QTest::newRow("stgs: kg") << stGs << QByteArray("ST,GS,+0330.0kg\r\n") << false << 330.0 << "kg";
        QTest::newRow("stgs: KG") << stGs << QByteArray("ST,GS,+0330.0KG\r\n") << false << 330.0 << "kg";
        QTest::newRow("stgs: grams") << stGs << QByteArray("ST,GS,+158350 g\r\n") << false << 158.35 << "kg";
        QTest::newRow("stgs: negative grams") << stGs << QByteArray("ST,NT,-000240g\r\n") << false << -0.24 << "kg";
        // 0.1048 * 1000 is 104.80000000000001 in binary arithmetic.
        QTest::newRow("stgs: tonnes") << stGs << QByteArray("ST,GS,+0.1048t\r\n") << false << 104.8 << "kg";
        QTest::newRow("stgs: lb") << stGs << QByteArray("ST,GS,+0330.0lb\r\n") << true << 0.0 << "lb";
        // A refused unit is reported in the spelling received, unlike KG two rows up, which
        // becomes kg.
        QTest::newRow("stgs: LB") << stGs << QByteArray("ST,GS,+0330.0LB\r\n") << true << 0.0 << "LB";
        QTest::newRow("stgs: lbs") << stGs << QByteArray("US,GS,+0330.0lbs\r\n") << true << 0.0 << "lbs";
        QTest::newRow("stgs: ounces") << stGs << QByteArray("ST,GS,+0012.0oz\r\n") << true << 0.0 << "oz";
        // This dialect normally states its unit, so a missing one is refused and not assumed to be
        // kilograms.
        QTest::newRow("stgs: no unit") << stGs << QByteArray("ST,GS,+0330.00\r\n") << true << 0.0 << "";

        // The replies state no unit: the indicator weighs in kilograms.
        QTest::newRow("bracket") << int(Dialect::Bracket) << QByteArray("[330.0]") << false << 330.0 << "";
    }
    void units()
    {
        QFETCH(int, dialect);
        QFETCH(QByteArray, frame);
        QFETCH(bool, refused);
        QFETCH(double, kg);
        QFETCH(QString, unit);
        DialectReader r{Dialect(dialect)};
        const QList<QByteArray> frames = r.frames(frame);
        QCOMPARE(frames.size(), 1);
        const auto got = r.read(frames[0]);
        // A refused unit is still a reading, unlike a malformed line, because the reason has to
        // reach the operator.
        QVERIFY(got.has_value());
        QCOMPARE(got->unidade, unit);
        QCOMPARE(!got->recusa.isEmpty(), refused);
        // Refusal and overload are separate states, and a foreign unit must not show as an
        // overload.
        QVERIFY(!got->foraDeFaixa);
        QCOMPARE(got->peso, kg);
        if (refused) {
            // The line says ST in most refused StGs rows, yet the reading must not count as
            // stable, so code waiting for a stable weight does not accept it.
            QVERIFY(!got->estavel);
            QVERIFY2(got->recusa.contains(QStringLiteral("kg")), qPrintable(got->recusa)); // says what is wanted
        }
    }

    // ---- Set-up -------------------------------------------------------------------------

    void protocolValues_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("dialect");
        QTest::addColumn<bool>("polls");
        // Values outside 10 to 13 fall back to the generic dialect, and the rows at 9 and 14 pin
        // both edges of that range. Polling is a separate question: 2 is generic and polled, while
        // 10 to 12 have their own dialects and are not.
        QTest::newRow("0 generic") << 0 << int(Dialect::Generic) << false;
        QTest::newRow("1 generic") << 1 << int(Dialect::Generic) << false;
        QTest::newRow("2 Tru-Test, generic framing") << 2 << int(Dialect::Generic) << true;
        QTest::newRow("9 generic") << 9 << int(Dialect::Generic) << false;
        QTest::newRow("10 toledo") << 10 << int(Dialect::Toledo) << false;
        QTest::newRow("11 toledo with checksum") << 11 << int(Dialect::ToledoChecksum) << false;
        QTest::newRow("12 ST,GS") << 12 << int(Dialect::StGs) << false;
        QTest::newRow("13 brackets") << 13 << int(Dialect::Bracket) << true;
        QTest::newRow("14 generic") << 14 << int(Dialect::Generic) << false;
    }
    void protocolValues()
    {
        QFETCH(int, protocol);
        QFETCH(int, dialect);
        QFETCH(bool, polls);
        QCOMPARE(int(scale::dialectOf(static_cast<qint16>(protocol))), dialect);
        QCOMPARE(scale::pollsIndicator(static_cast<qint16>(protocol)), polls);
    }

    // A blank as the stability character (Western, Rinstrum FMT_2, OHAUS) survives the set-up
    // tables and the loader, and the generic parser tests it as any other character.
    void blankStabilityCharacterThroughTheDatabase()
    {
        hostdb::Fixture f;
        const auto base = f.attach();
        hostdb::ScaleSetup s;
        s.caracterEstab = QStringLiteral(" ");
        // Positions count from 1 after the STX: the polarity is 1, the seven characters of the
        // weight are 2 to 8, and the status is 16, the last one in the buffer.
        s.tamanhoBuffer = 16;
        s.posicoesPeso = 2;
        s.tamanhoString = 7;
        s.numeroDecimais = 2;
        s.posicoesEstab = 16;
        f.addScaleSetup(s);
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, s.estacao);
        // The blank must come back as one character. Trimmed to an empty string on the way, it
        // would leave the parser nothing to compare with position 16.
        QCOMPARE(p.CaracterEstab, QStringLiteral(" "));
        TBalanca b;
        scale::configure(b, p);
        // Western: STX POL W*7 SP U U SP M M SP STATUS CR LF; the status is blank when stable.
        const QString stable = QStringLiteral("\x02 0123.45 KG GR  \r\n");
        const QString moving = QStringLiteral("\x02 0123.45 KG GR M\r\n");
        // The 16 characters after the STX are the string to parse; the STX and the line end are
        // left out. One character more or less at the front would shift the weight and the status.
        QCOMPARE(b.geraStringLeitura(moving), moving.mid(1, 16));
        // The moving string goes first, so the stable one has to switch the same object from
        // unstable to stable. Only position 16 differs between the two, M against a blank.
        b.processarString(moving.mid(1, 16));
        QVERIFY(b.StringProcessada());
        QVERIFY(!b.PesoEstavel());
        QCOMPARE(b.Peso(), 123.45);
        b.processarString(stable.mid(1, 16));
        QVERIFY(b.PesoEstavel());
    }
};

// Supplies main() with a core application and no GUI, so no display is needed. The moc include has
// to follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Dialects)
#include "tst_Dialects.moc"
