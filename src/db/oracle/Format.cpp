/*
 * Converts numbers and dates to and from text under Oracle format models, and does rounding, MOD,
 * arithmetic and sums on decimal digits so that binary noise does not reach the result. Rounding,
 * truncation and MOD first try 64-bit integer mantissas and fall back to core::Decimal or 128-bit
 * integers when a value is out of range. Arithmetic and sums start instead from the shortest
 * decimal that reads back as the same double, and keep the plain binary result as a last resort.
 * Formatting and parsing of dates share one parsed form of the format, cached per thread.
 */
#include "db/oracle/Format.h"

#include "core/Decimal.h"
#include "core/Erro.h"
#include "db/Types.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace db::oracle {
namespace {

// The __extension__ mark keeps pedantic builds from warning about the non-standard type. It holds
// any integer of 38 decimal digits, and the limits below are chosen to stay inside that.
__extension__ typedef __int128 Int128;

bool isIntegerVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// A stored double as the decimal the user typed: 15 significant digits drop the noise of
// binary arithmetic (1.1 + 0.1) that Oracle's decimal NUMBER never has.
core::Decimal decimalOf(const QVariant &v)
{
    if (isIntegerVariant(v)) {
        core::Decimal d;
        // Going through text keeps all 19 digits of a 64-bit integer; the double path below would
        // cut 1234567890123456789 to 15.
        core::Decimal::parse(std::to_string(v.toLongLong()), d);
        return d;
    }
    return core::Decimal::fromDouble(v.toDouble(), 15);
}

// The integer flag is a wish: a value with decimals left, or one beyond 64 bits, does not parse as
// qlonglong and comes back as a double.
QVariant fromDecimal(const core::Decimal &d, bool integer)
{
    if (integer) {
        const std::string s = d.toPlainString();
        bool ok = false;
        const qlonglong v = QByteArray::fromStdString(s).toLongLong(&ok);
        if (ok)
            return QVariant(v);
    }
    return QVariant(d.toDouble());
}

// value = mantissa / 10^scale
struct Exact {
    // 12.34 is mantissa 1234 with scale 2. The scale may be negative: 1200 held as the digits "12"
    // has scale -2.
    Int128 mantissa = 0;
    int scale = 0;
};

bool toExact(const core::Decimal &d, Exact &out)
{
    if (d.isZero()) {
        out = Exact{};
        return true;
    }
    // Thirty digits stay below 10^30, which leaves rescale() room to add zeros before its limit
    // near 10^36.
    if (d.digits.size() > 30)
        return false;
    Int128 m = 0;
    for (char c : d.digits)
        m = m * 10 + (c - '0');
    out.mantissa = d.negative ? -m : m;
    out.scale = static_cast<int>(d.digits.size()) - d.intDigits;
    return true;
}

// Raises the scale by appending zeros, so 12 at scale 0 becomes 1200 at scale 2; a scale that is
// already high enough is left as it is. On false, e may be partly scaled and must be discarded.
bool rescale(Exact &e, int scale)
{
    static const Int128 limit = Int128(1) << 120;
    while (e.scale < scale) {
        // Tested before the multiplication, because signed overflow would be undefined and could
        // not be detected afterwards.
        if (e.mantissa > limit / 10 || e.mantissa < -limit / 10)
            return false;
        e.mantissa *= 10;
        ++e.scale;
    }
    return true;
}

core::Decimal exactToDecimal(Exact e)
{
    core::Decimal d;
    if (e.mantissa == 0)
        return d;
    const bool negative = e.mantissa < 0;
    Int128 m = negative ? -e.mantissa : e.mantissa;
    std::string digits;
    while (m > 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    }
    // Digits are still in reverse here, so zeros appended now become leading ones. Mantissa 5 with
    // scale 3 turns into "5000", then "0005" once reversed, and is split as "0.005".
    if (e.scale > 0 && digits.size() <= static_cast<std::size_t>(e.scale))
        digits.append(static_cast<std::size_t>(e.scale) - digits.size() + 1, '0');
    std::reverse(digits.begin(), digits.end());
    // Built by appending only: GCC 12 warns (wrongly) about overlapping copies in inserts here.
    std::string text = negative ? "-" : "";
    if (e.scale > 0) {
        const std::size_t whole = digits.size() - static_cast<std::size_t>(e.scale);
        text.append(digits, 0, whole);
        text.push_back('.');
        text.append(digits, whole, std::string::npos);
    } else {
        text.append(digits);
        // A negative scale stands for trailing zeros: mantissa 12 with scale -2 gives "1200".
        text.append(static_cast<std::size_t>(-e.scale), '0');
    }
    core::Decimal::parse(text, d);
    return d;
}

// Cuts toward zero by dropping digits. 12.345 to 1 place has 2 integer digits, so 3 digits are
// kept and 12.3 results; with places -1 one digit is kept and the result is 10.
core::Decimal truncated(const core::Decimal &v, int places)
{
    core::Decimal d = v;
    if (d.isZero())
        return d;
    const int keep = d.intDigits + places;
    // The cut lies at or before the first significant digit, so nothing of the value is left.
    if (keep <= 0)
        return core::Decimal{};
    if (keep < static_cast<int>(d.digits.size())) {
        d.digits.resize(static_cast<std::size_t>(keep));
        // The cut can leave trailing zeros, as in 1.205 to 2 places, which keeps the digits "120";
        // reading the text back removes them.
        core::Decimal::parse(d.toPlainString(), d); // normalise
    }
    return d;
}

// The same decimal as decimalOf (15 significant digits) as mantissa / 10^scale, without
// building strings: ROUND and MOD run for every weight read.
struct Dec15 {
    qint64 mantissa = 0;
    int scale = 0;
};

// Returns false for infinities, NaN and scales outside the range below, which sends callers to
// their slower path. 1.25 is printed as 1.25000000000000e+00, read as 125000000000000 with scale
// 14, and stripped to 125 with scale 2.
bool dec15(double v, Dec15 &out)
{
    if (!std::isfinite(v))
        return false;
    if (v == 0.0) {
        out = Dec15{};
        return true;
    }
    char buf[40];
    // Precision 14 in scientific form means one digit before the point and 14 after it, 15 in all.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    qint64 m = 0;
    const char *p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.')
            m = m * 10 + (*p - '0');
    if (p >= r.ptr)
        return false;
    int exponent = 0;
    // std::from_chars takes a minus sign but not a plus, so a '+' has to be stepped over.
    std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, r.ptr, exponent);
    int scale = 14 - exponent;
    // The mantissa is nonzero here, since zero returned earlier, so the loop ends by itself; the
    // scale test bounds it as well.
    while (m % 10 == 0 && scale > -20) {
        m /= 10;
        --scale;
    }
    if (scale > 22 || scale < -15)
        return false;
    out = Dec15{negative ? -m : m, scale};
    return true;
}

// 10^22 is the largest power of ten a double holds exactly, which is why the table stops there.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// n must not exceed 18, as 10^19 does not fit in qint64. Zero or a negative n gives 1.
qint64 ipow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// mantissa / 10^scale as the nearest double (one correctly rounded operation).
bool toDouble(qint64 mantissa, int scale, double &out)
{
    // Below 2^53 the mantissa converts to double without loss, and so does the power of ten. The
    // single division or multiplication is then the one place where rounding occurs: 125 with
    // scale 2 is 125 / 100.
    const qint64 limit = qint64(1) << 53;
    if (mantissa >= limit || mantissa <= -limit || scale > 22 || scale < -22)
        return false;
    out = scale >= 0 ? static_cast<double>(mantissa) / kPow10[scale] : static_cast<double>(mantissa) * kPow10[-scale];
    return true;
}

// Rounds (or truncates) a Dec15 to `places` decimals; false when out of the fast range.
bool roundDec15(Dec15 d, int places, bool truncate, double &out)
{
    // The value has no more decimals than asked for, so there is nothing to round.
    if (d.scale <= places)
        return toDouble(d.mantissa, d.scale, out);
    const int cut = d.scale - places;
    // A mantissa has at most 15 digits, less than half of 10^19, so such a cut rounds to zero.
    // This also keeps ipow10() within its range.
    if (cut > 18)
        return toDouble(0, 0, out);
    const qint64 div = ipow10(cut);
    qint64 q = d.mantissa / div;
    const qint64 rem = d.mantissa % div;
    // Halves go away from zero. 2.345 to 2 places is 2345 with scale 3: the quotient is 234, the
    // remainder 5, and 5 * 2 >= 10 lifts it to 235, read as 2.35. -2.345 gives -2.35 in the same
    // way.
    if (!truncate && (rem >= 0 ? rem : -rem) * 2 >= div)
        q += d.mantissa < 0 ? -1 : 1;
    return toDouble(q, places, out);
}

// The names hold accented letters in UTF-8, so they have to be read with QString::fromUtf8().
const char *const kMonths[] = {"JANEIRO", "FEVEREIRO", "MARÇO",    "ABRIL",    "MAIO",     "JUNHO",
                               "JULHO",   "AGOSTO",    "SETEMBRO", "OUTUBRO",  "NOVEMBRO", "DEZEMBRO"};
const char *const kMonthsShort[] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                    "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
const char *const kDays[] = {"SEGUNDA-FEIRA", "TERÇA-FEIRA", "QUARTA-FEIRA", "QUINTA-FEIRA",
                             "SEXTA-FEIRA",   "SÁBADO",      "DOMINGO"};
const char *const kDaysShort[] = {"SEG", "TER", "QUA", "QUI", "SEX", "SÁB", "DOM"};

// Names follow the case of the format element: MON -> JAN, Mon -> Jan, mon -> jan.
QString caseLike(const QString &upperText, QStringView element)
{
    // The first two letters of the element settle the case, so "Month" capitalises and "MOnth"
    // gives upper case.
    if (element.size() >= 2 && element[0].isUpper() && element[1].isLower()) {
        QString s = upperText.toLower();
        if (!s.isEmpty())
            s[0] = s[0].toUpper();
        return s;
    }
    return element[0].isLower() ? upperText.toLower() : upperText;
}

// One element of a date format.
struct DateElement {
    QString code;   // upper case element, or empty for literal text
    QString raw;    // as written
};

QVector<DateElement> parseDateElements(const QString &format)
{
    // The first code that matches wins, so a longer code has to stand before its own prefix: SSSSS
    // before SS, MONTH before MON, DDD before DD before D.
    static const char *const codes[] = {"SSSSS", "MONTH", "YYYY", "RRRR", "HH24", "HH12", "A.M.", "P.M.",
                                        "YYY", "DDD", "MON", "DAY", "YY", "RR", "MM", "DD", "DY", "HH",
                                        "MI", "SS", "AM", "PM", "FM", "Y", "D"};
    QVector<DateElement> out;
    const QStringView f(format);
    qsizetype i = 0;
    while (i < f.size()) {
        const QChar c = f[i];
        if (c == u'"') {
            const qsizetype close = f.indexOf(u'"', i + 1);
            // Quoted text is literal and loses its quotes. Without a closing quote it runs to the
            // end of the format.
            const qsizetype end = close < 0 ? f.size() : close;
            out << DateElement{QString(), f.mid(i + 1, end - i - 1).toString()};
            i = end + 1;
            continue;
        }
        if (!c.isLetterOrNumber()) {
            // Each punctuation mark is an element of its own: "DD/MM" becomes DD, "/", MM.
            out << DateElement{QString(), QString(c)};
            ++i;
            continue;
        }
        bool found = false;
        for (const char *code : codes) {
            const QLatin1String s(code);
            if (f.mid(i).startsWith(s, Qt::CaseInsensitive)) {
                out << DateElement{QString(s), f.mid(i, s.size()).toString()};
                i += s.size();
                found = true;
                break;
            }
        }
        // A letter or digit that starts no known code rejects the whole format, before anything is
        // written or read with it.
        if (!found)
            throw Erro(QStringLiteral("Formato de data não reconhecido: %1").arg(format));
    }
    return out;
}

// A statement converts every row with the same format: parse each format once per thread.
const QVector<DateElement> &dateElements(const QString &format)
{
    // One cache per thread needs no lock. The returned reference is good only until this thread
    // asks for a format that is not cached yet, since inserting or clearing may move or destroy
    // the entries.
    thread_local QHash<QString, QVector<DateElement>> parsed;
    if (auto it = parsed.constFind(format); it != parsed.constEnd())
        return *it;
    QVector<DateElement> elements = parseDateElements(format);
    // Formats can come from data, so the cache is emptied at 64 entries to keep it from growing
    // without end.
    if (parsed.size() >= 64)
        parsed.clear();
    return *parsed.insert(format, std::move(elements));
}

} // namespace

// Text without a format model: null gives a null string, integers keep all their digits, and
// values that are not numeric types pass through as their own text. A double is reduced to 15
// significant digits, so 1.1 + 0.1 reads 1.2.
QString numberText(const QVariant &number)
{
    if (number.isNull())
        return QString();
    if (isIntegerVariant(number))
        return QString::number(number.toLongLong());
    if (number.typeId() != QMetaType::Double && number.typeId() != QMetaType::Float)
        return number.toString();
    const double v = number.toDouble();
    if (std::isnan(v))
        return QStringLiteral("Nan");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-~") : QStringLiteral("~");
    const core::Decimal d = core::Decimal::fromDouble(v, 15);
    if (d.isZero())
        return QStringLiteral("0");
    QString s = d.negative ? QStringLiteral("-") : QString();
    // With 41 integer digits and the digits "15" the text is "1.5E+40": one digit, the rest after
    // a point, and an exponent one below the digit count.
    if (d.intDigits > 40) { // Oracle switches to scientific notation past 40 digits
        s += QLatin1Char(d.digits[0]);
        if (d.digits.size() > 1)
            s += u'.' + QString::fromStdString(d.digits.substr(1));
        return s + QStringLiteral("E+") + QString::number(d.intDigits - 1);
    }
    // Below 1 no integer part is written, so 0.5 reads ".5" without a leading zero.
    if (d.intDigits > 0)
        s += QString::fromStdString(d.integerPart());
    const int frac = static_cast<int>(d.digits.size()) - d.intDigits;
    if (frac > 0)
        s += u'.' + QString::fromStdString(d.fractionPart(frac));
    return s;
}

// Strips FM and then the sign marker from the mask, rounds the value to the mask's decimals, fills
// the digits from right to left, and places the sign last. A malformed mask throws; a value too
// large for it gives a row of '#'.
QString formatNumber(const QVariant &number, const QString &format, QChar decimal, QChar group)
{
    auto bad = [&] { return Erro(QStringLiteral("Formato numérico inválido: %1").arg(format)); };
    QString fmt = format.toUpper();
    bool fm = false;
    if (fmt.startsWith(QLatin1String("FM"))) {
        fm = true;
        fmt = fmt.mid(2);
    }
    enum { SignNone, SignLeadS, SignTrailS, SignTrailMI } sign = SignNone;
    if (fmt.startsWith(u'S')) {
        sign = SignLeadS;
        fmt = fmt.mid(1);
    } else if (fmt.endsWith(u'S')) {
        sign = SignTrailS;
        fmt.chop(1);
    } else if (fmt.endsWith(QLatin1String("MI"))) {
        sign = SignTrailMI;
        fmt.chop(2);
    }
    if (fmt.isEmpty())
        throw bad();
    // One decimal mark is allowed. D is written as the caller's decimal character and '.' as a
    // literal point; G and ',' differ in the same way.
    qsizetype point = -1;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c == u'D' || c == u'.') {
            if (point >= 0)
                throw bad();
            point = i;
        } else if (c != u'9' && c != u'0' && c != u'G' && c != u',') {
            throw bad();
        }
    }
    const QString intMask = point < 0 ? fmt : fmt.left(point);
    const QString fracMask = point < 0 ? QString() : fmt.mid(point + 1);
    if (fracMask.contains(u'G') || fracMask.contains(u','))
        throw bad();
    const int intDigits = static_cast<int>(intMask.count(u'9') + intMask.count(u'0'));
    const int fracDigits = static_cast<int>(fracMask.size());
    // Width of the '#' row. Without a sign marker one column is added for the minus: "999" gives
    // 4, and "S999" gives 4 as well.
    const qsizetype width = format.size() - (fm ? 2 : 0) + (sign == SignNone ? 1 : 0);

    // Rounding comes before the size test because it can add a digit: 999.5 under "999" becomes
    // 1000 and overflows.
    const core::Decimal value = decimalOf(number).rounded(fracDigits);
    const std::string intText = value.intDigits > 0 ? value.integerPart() : std::string();
    if (static_cast<int>(intText.size()) > intDigits)
        return QString(width, u'#');

    // Integer part, right to left; a '0' forces digits from its position on.
    const qsizetype firstZero = intMask.indexOf(u'0');
    // Positions start blank, and unused '9's stay so. 12 under "9999" gives two blanks and "12";
    // under "0999" the zero at the front fills them and gives "0012".
    QString body(intMask.size(), u' ');
    QVector<bool> isDigit(intMask.size(), false);
    int next = static_cast<int>(intText.size()) - 1;
    qsizetype lastDigitPos = -1;
    for (qsizetype i = intMask.size() - 1; i >= 0; --i) {
        const QChar m = intMask[i];
        if (m == u'9' || m == u'0') {
            if (lastDigitPos < 0)
                lastDigitPos = i;
            if (next >= 0) {
                body[i] = QLatin1Char(intText[static_cast<std::size_t>(next--)]);
                isDigit[i] = true;
            } else if (firstZero >= 0 && i >= firstZero) {
                body[i] = u'0';
                isDigit[i] = true;
            }
        }
    }
    // Zero with no decimals still shows one digit.
    if (intText.empty() && fracDigits == 0 && lastDigitPos >= 0 && !isDigit[lastDigitPos]) {
        // Without this step 0 under "999" would be all blanks, because a value below 1 has no
        // integer digits to place.
        body[lastDigitPos] = u'0';
        isDigit[lastDigitPos] = true;
    }
    bool digitSeen = false;
    for (qsizetype i = 0; i < intMask.size(); ++i) {
        const QChar m = intMask[i];
        if (m == u'G' || m == u',')
            body[i] = digitSeen ? (m == u'G' ? group : u',') : u' ';
        digitSeen = digitSeen || isDigit[i];
    }
    if (point >= 0) {
        body += fmt[point] == u'D' ? decimal : u'.';
        QString frac = QString::fromStdString(value.fractionPart(fracDigits));
        if (fm) { // trailing zeros under '9' go away in fill mode
            // 1.5 under "FM9.99" loses its last zero and reads "1.5", while "FM9.90" keeps "1.50".
            // The decimal mark itself stays even if no decimals are left.
            qsizetype keep = frac.size();
            while (keep > 0 && fracMask[keep - 1] == u'9' && frac[keep - 1] == u'0')
                --keep;
            frac.truncate(keep);
        }
        body += frac;
    }
    // A value that rounds to zero loses its minus: -0.4 under "9" shows 0.
    const bool negative = value.negative && !value.isZero();
    QString out;
    switch (sign) {
    case SignNone:
    case SignLeadS: {
        // The added blank guarantees a column for the sign, so firstChar is at least 1. The sign
        // goes right before the first visible character: -5 under "999" gives "  -5".
        out = u' ' + body;
        qsizetype firstChar = 0;
        while (firstChar < out.size() && out[firstChar] == u' ')
            ++firstChar;
        if (negative || sign == SignLeadS)
            out[firstChar - 1] = negative ? u'-' : u'+';
        break;
    }
    case SignTrailS:
        out = body + (negative ? u'-' : u'+');
        break;
    case SignTrailMI:
        out = body + (negative ? u'-' : u' ');
        break;
    }
    // Fill mode drops the blanks that kept the columns aligned, both in front and behind.
    if (fm)
        out = out.trimmed();
    return out;
}

// d has to be valid, since MONTH and DAY index the name tables by month() - 1 and dayOfWeek() - 1.
// Literal elements are copied as they are.
QString formatDate(QDate d, QTime t, const QString &format)
{
    // FM works as a switch for the elements after it, and a second FM turns it off. With it on, 5
    // March under "FMDD/MM" is "5/3" instead of "05/03".
    bool fm = false;
    QString out;
    auto num = [&](int v, int width) {
        const QString digits = QString::number(v);
        return fm ? digits : digits.rightJustified(width, u'0');
    };
    for (const DateElement &e : dateElements(format)) {
        const QString &c = e.code;
        if (c.isEmpty())
            out += e.raw;
        else if (c == QLatin1String("FM"))
            fm = !fm;
        else if (c == QLatin1String("YYYY") || c == QLatin1String("RRRR"))
            out += num(d.year(), 4);
        else if (c == QLatin1String("YYY"))
            out += QStringLiteral("%1").arg(d.year() % 1000, 3, 10, QLatin1Char('0'));
        else if (c == QLatin1String("YY") || c == QLatin1String("RR"))
            out += QStringLiteral("%1").arg(d.year() % 100, 2, 10, QLatin1Char('0'));
        else if (c == QLatin1String("Y"))
            out += QString::number(d.year() % 10);
        else if (c == QLatin1String("MM"))
            out += num(d.month(), 2);
        else if (c == QLatin1String("MONTH")) {
            QString name = QString::fromUtf8(kMonths[d.month() - 1]);
            // Nine columns is the length of FEVEREIRO, the longest month name, so months take
            // equal width unless FM is on.
            if (!fm)
                name = name.leftJustified(9);
            out += caseLike(name, e.raw);
        } else if (c == QLatin1String("MON"))
            out += caseLike(QString::fromUtf8(kMonthsShort[d.month() - 1]), e.raw);
        else if (c == QLatin1String("DAY")) {
            QString name = QString::fromUtf8(kDays[d.dayOfWeek() - 1]);
            // Thirteen columns fit SEGUNDA-FEIRA, the longest day name.
            if (!fm)
                name = name.leftJustified(13);
            out += caseLike(name, e.raw);
        } else if (c == QLatin1String("DY"))
            out += caseLike(QString::fromUtf8(kDaysShort[d.dayOfWeek() - 1]), e.raw);
        else if (c == QLatin1String("DDD"))
            out += num(d.dayOfYear(), 3);
        else if (c == QLatin1String("DD"))
            out += num(d.day(), 2);
        else if (c == QLatin1String("D"))
            out += QString::number(d.dayOfWeek() % 7 + 1); // Sunday is 1
        else if (c == QLatin1String("HH24"))
            out += num(t.hour(), 2);
        else if (c == QLatin1String("HH12") || c == QLatin1String("HH"))
            out += num(t.hour() % 12 == 0 ? 12 : t.hour() % 12, 2);
        else if (c == QLatin1String("MI"))
            out += num(t.minute(), 2);
        else if (c == QLatin1String("SS"))
            out += num(t.second(), 2);
        else if (c == QLatin1String("SSSSS"))
            out += num(t.msecsSinceStartOfDay() / 1000, 5);
        else if (c == QLatin1String("AM") || c == QLatin1String("PM"))
            out += caseLike(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"), e.raw);
        else if (c == QLatin1String("A.M.") || c == QLatin1String("P.M."))
            out += caseLike(t.hour() < 12 ? QStringLiteral("A.M.") : QStringLiteral("P.M."), e.raw);
    }
    return out;
}

// Walks the format elements and the text side by side, with i as the position in the text. An
// invalid QDateTime means the text does not fit or names no real date; an unknown format throws
// instead.
QDateTime parseDate(const QString &text, const QString &format)
{
    // Fields the text does not supply keep these values, so a date without a time part is read as
    // midnight.
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool pm = false, twelve = false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Takes up to maxDigits digits after optional blanks and needs at least one, so "5/3/2024" is
    // read under DD/MM/YYYY without leading zeros.
    auto readInt = [&](int maxDigits, int &out) {
        while (i < n && text[i] == u' ')
            ++i;
        qsizetype j = i;
        while (j < n && j - i < maxDigits && text[j].isDigit())
            ++j;
        if (j == i)
            return false;
        out = text.mid(i, j - i).toInt();
        i = j;
        return true;
    };
    const QVector<DateElement> elements = dateElements(format);
    for (const DateElement &e : elements) {
        if (i >= n)
            break; // Oracle lets the text stop before the format does
        const QString &c = e.code;
        bool ok = true;
        if (c.isEmpty()) {
            // Any punctuation matches any punctuation; blanks are optional.
            for (QChar f : e.raw) {
                if (f == u' ') {
                    while (i < n && text[i] == u' ')
                        ++i;
                } else if (i < n && (text[i] == f || (!text[i].isLetterOrNumber() && !f.isLetterOrNumber()))) {
                    // "05.03.2024" therefore fits DD/MM/YYYY, but a quoted letter in the format
                    // must appear exactly as written.
                    ++i;
                } else {
                    ok = false;
                }
            }
        } else if (c == QLatin1String("FM")) {
        } else if (c == QLatin1String("YYYY") || c == QLatin1String("RRRR")) {
            const qsizetype start = i;
            ok = readInt(4, year);
            // A one or two digit year under RRRR gets a century: 24 becomes 2024 and 99 becomes
            // 1999, while 2024 stays as it is.
            if (ok && c == QLatin1String("RRRR") && i - start <= 2)
                year += year < 50 ? 2000 : 1900;
        } else if (c == QLatin1String("YY") || c == QLatin1String("RR")) {
            ok = readInt(2, year);
            // RR splits the century at 50, so 49 is 2049 and 50 is 1950. YY takes the current
            // century whatever the two digits are.
            year += c == QLatin1String("RR") ? (year < 50 ? 2000 : 1900) : (QDate::currentDate().year() / 100 * 100);
        } else if (c == QLatin1String("MM")) {
            ok = readInt(2, month);
        } else if (c == QLatin1String("MON") || c == QLatin1String("MONTH")) {
            ok = false;
            for (int m = 0; m < 12 && !ok; ++m) {
                // The full name is tried before the short one; otherwise FEV would match FEVEREIRO
                // and leave "EREIRO" in the text. MON and MONTH accept both forms.
                for (const char *name : {kMonths[m], kMonthsShort[m]}) {
                    const QString s = QString::fromUtf8(name);
                    if (text.mid(i, s.size()).compare(s, Qt::CaseInsensitive) == 0) {
                        month = m + 1;
                        i += s.size();
                        ok = true;
                        break;
                    }
                }
            }
        } else if (c == QLatin1String("DD")) {
            ok = readInt(2, day);
        } else if (c == QLatin1String("HH24")) {
            ok = readInt(2, hour);
        } else if (c == QLatin1String("HH12") || c == QLatin1String("HH")) {
            ok = readInt(2, hour);
            twelve = true;
        } else if (c == QLatin1String("MI")) {
            ok = readInt(2, minute);
        } else if (c == QLatin1String("SS")) {
            ok = readInt(2, second);
        } else if (c == QLatin1String("AM") || c == QLatin1String("PM") || c == QLatin1String("A.M.")
                   || c == QLatin1String("P.M.")) {
            // Only the first letter is examined, and the position moves on by the length of the
            // element. The flag has an effect only together with HH or HH12.
            const QString s = text.mid(i, c.size()).toUpper();
            pm = s.startsWith(u'P');
            ok = s.startsWith(u'A') || pm;
            i += c.size();
        } else {
            ok = false; // names of days and the like identify nothing
        }
        if (!ok)
            return QDateTime();
    }
    while (i < n && text[i] == u' ')
        ++i;
    // Trailing blanks are allowed, but other text left over means the format did not describe the
    // whole input.
    if (i < n)
        return QDateTime();
    if (twelve) {
        if (hour < 1 || hour > 12)
            return QDateTime();
        // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15, because the remainder turns 12 into
        // 0 before the half day is added.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    // The fields were read without range checks, so 31/02 or minute 75 is caught here.
    if (!d.isValid() || !t.isValid())
        return QDateTime();
    return QDateTime(d, t);
}

// Reads leniently: a "T" between date and time and a fraction of a second are accepted, and the
// fraction is dropped.
QDateTime storedDate(const QString &text)
{
    return parseStoredDateTime(text, true);
}

// The text has the form storedDate() reads back. An invalid date gives an empty string.
QString storedDateText(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Reads an optional sign, digits and at most one decimal character. With ',' as decimal, "-1,5"
// gives -1.5 and "42" the integer 42. Blank text, group separators and exponents give a null
// variant.
QVariant parseNumber(const QString &text, QChar decimal)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    std::string plain;
    qsizetype i = 0;
    if (s[0] == u'-' || s[0] == u'+') {
        if (s[0] == u'-')
            plain += '-';
        ++i;
    }
    bool point = false, digits = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        // isDigit() also accepts digits of other scripts, which the cast to char would corrupt,
        // hence the ASCII test.
        if (c.isDigit() && c.unicode() < 128) {
            plain += static_cast<char>(c.unicode());
            digits = true;
        } else if (c == decimal && !point) {
            plain += '.';
            point = true;
        } else {
            return QVariant();
        }
    }
    // A sign or decimal character alone is no number.
    if (!digits)
        return QVariant();
    core::Decimal d;
    if (!core::Decimal::parse(plain, d))
        return QVariant();
    // A decimal character makes the result a double even for "5,0". Without one it is a 64-bit
    // integer, or a double if it does not fit.
    return fromDecimal(d, !point);
}

// Reads a setting such as NLS_NUMERIC_CHARACTERS = ',.', where the decimal character comes first
// and the group character second. Quotes are optional. On false both outputs are left unchanged.
bool parseNumericCharacters(const QString &nls, QChar &decimal, QChar &group)
{
    const qsizetype eq = nls.indexOf(u'=');
    if (eq < 0 || nls.left(eq).trimmed().compare(QLatin1String("NLS_NUMERIC_CHARACTERS"), Qt::CaseInsensitive) != 0)
        return false;
    QString v = nls.mid(eq + 1).trimmed();
    if (v.size() >= 2 && (v.startsWith(u'\'') || v.startsWith(u'"')) && v.endsWith(v[0]))
        v = v.mid(1, v.size() - 2);
    // The two characters have to differ, or a number could not be read unambiguously.
    if (v.size() != 2 || v[0] == v[1])
        return false;
    decimal = v[0];
    group = v[1];
    return true;
}

// Integers keep an integer result, doubles a double one. An integer changes only for negative
// places: 1250 at -2 becomes 1300 through the decimal path.
QVariant roundNumber(const QVariant &n, int places)
{
    if (isIntegerVariant(n) && places >= 0)
        return QVariant(n.toLongLong());
    if (!isIntegerVariant(n) && !std::isfinite(n.toDouble()))
        return n;
    Dec15 d;
    double fast;
    if (!isIntegerVariant(n) && dec15(n.toDouble(), d) && roundDec15(d, places, false, fast))
        return QVariant(fast);
    return fromDecimal(decimalOf(n).rounded(places), isIntegerVariant(n));
}

// Follows the same steps as roundNumber() but cuts toward zero, so -2.7 gives -2.
QVariant truncNumber(const QVariant &n, int places)
{
    if (isIntegerVariant(n) && places >= 0)
        return QVariant(n.toLongLong());
    if (!isIntegerVariant(n) && !std::isfinite(n.toDouble()))
        return n;
    Dec15 d;
    double fast;
    if (!isIntegerVariant(n) && dec15(n.toDouble(), d) && roundDec15(d, places, true, fast))
        return QVariant(fast);
    return fromDecimal(truncated(decimalOf(n), places), isIntegerVariant(n));
}

QVariant modNumber(const QVariant &m, const QVariant &n)
{
    const bool integers = isIntegerVariant(m) && isIntegerVariant(n);
    if (integers) {
        const qlonglong a = m.toLongLong(), b = n.toLongLong();
        // Oracle defines MOD(m, 0) as m, while % by zero is undefined in C++.
        if (b == 0)
            return QVariant(a);
        // The remainder by -1 is zero for any integer, and computing it for the smallest 64-bit
        // value would overflow.
        if (b == -1)
            return QVariant(qlonglong(0));
        return QVariant(a % b);
    }
    const double md = m.toDouble(), nd = n.toDouble();
    if (!std::isfinite(md) || !std::isfinite(nd))
        return QVariant(std::fmod(md, nd));
    if (nd == 0.0)
        return m;
    Dec15 a15, b15;
    if (dec15(md, a15) && dec15(nd, b15)) {
        const int scale = std::max(a15.scale, b15.scale);
        // Mantissas stay below 10^15, so a raise by at most 3 digits keeps them under 10^18 and
        // inside qint64. 5.5 and 0.2 become 55 and 2 at scale 1; the remainder 1 is 0.1.
        if (scale >= 0 && scale - std::min(a15.scale, b15.scale) <= 3) {
            const qint64 am = a15.mantissa * ipow10(scale - a15.scale);
            const qint64 bm = b15.mantissa * ipow10(scale - b15.scale);
            double fast;
            if (toDouble(am % bm, scale, fast)) // truncating: the sign follows m
                return QVariant(fast);
        }
    }
    // Second attempt, with 128-bit mantissas, for scales further apart or a remainder too large
    // for the quick conversion.
    Exact a, b;
    if (toExact(decimalOf(m), a) && toExact(decimalOf(n), b)) {
        const int scale = std::max(a.scale, b.scale);
        if (rescale(a, scale) && rescale(b, scale)) {
            Exact r{a.mantissa % b.mantissa, scale}; // truncating: the sign follows m
            return fromDecimal(exactToDecimal(r), false);
        }
    }
    // Last resort when the operands cannot share a scale within the limit; this remainder is
    // binary.
    return QVariant(std::fmod(md, nd));
}

namespace {

// value = mantissa * 10^-scale, from the shortest decimal that reads back as the double.
struct Shortest {
    qint64 mantissa = 0;
    int scale = 0;
};

// Unlike dec15() this keeps up to 17 digits, so no two different doubles share a result. Integers
// are taken as they are, and infinities and NaN return false.
bool shortestOf(const QVariant &v, Shortest &out)
{
    if (isIntegerVariant(v)) {
        out = Shortest{v.toLongLong(), 0};
        return true;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return false;
    if (d == 0.0) {
        out = Shortest{};
        return true;
    }
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    qint64 m = 0;
    int digits = 0;
    const char *p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') {
            m = m * 10 + (*p - '0');
            ++digits;
        }
    if (p >= r.ptr)
        return false;
    int exponent = 0;
    std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, r.ptr, exponent);
    // 1.25 prints as 1.25e+00, three digits with exponent 0, so the scale is 2. 1.5e+10 gives
    // mantissa 15 with scale -9.
    out = Shortest{negative ? -m : m, digits - 1 - exponent};
    return true;
}

// The nearest double of text digits * 10^exponent (the reader rounds correctly).
double readDecimal(const std::string &digits, int exponent, bool negative, double fallback)
{
    const std::string text = (negative ? "-" : "") + digits + 'e' + std::to_string(exponent);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // A result outside the range of double makes from_chars fail, and the caller's binary result
    // is used instead.
    return r.ec == std::errc() ? v : fallback;
}

// m must not be negative. std::to_string has no overload for 128-bit integers, so the digits are
// taken off one by one.
std::string digitsOf(Int128 m)
{
    if (m == 0)
        return "0";
    std::string s;
    for (; m > 0; m /= 10)
        s.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    std::reverse(s.begin(), s.end());
    return s;
}

// mantissa * 10^-scale as the nearest double.
double nearest(Int128 mantissa, int scale, double fallback)
{
    const Int128 limit = Int128(1) << 53;
    if (mantissa < limit && mantissa > -limit && scale >= -22 && scale <= 22) {
        double out;
        toDouble(static_cast<qint64>(mantissa), scale, out);
        return out;
    }
    const bool negative = mantissa < 0;
    return readDecimal(digitsOf(negative ? -mantissa : mantissa), -scale, negative, fallback);
}

// |a| / |b| * 10^exponent with the sign given: 60 significant digits of the quotient and a
// last nonzero digit for any remainder are enough for the reader to round as the exact
// quotient would.
double quotient(quint64 a, quint64 b, int exponent, bool negative, double fallback)
{
    // b must not be zero. This is long division in steps of 18 digits: for 1/8 the integer part is
    // "0", the first step yields 125000000000000000 with no remainder, and the exponent falls by
    // 18, giving 0.125.
    std::string digits = std::to_string(a / b);
    quint64 r = a % b;
    int fraction = 0;
    auto significant = [&] {
        const std::size_t lead = digits.find_first_not_of('0');
        return lead == std::string::npos ? 0 : static_cast<int>(digits.size() - lead);
    };
    while (r != 0 && significant() < 60) {
        // The remainder is below b, which is at most 2^63 here, so the product stays under 10^37
        // and fits 128 bits.
        const Int128 x = Int128(r) * 1000000000000000000LL;
        const quint64 chunk = static_cast<quint64>(x / b);
        r = static_cast<quint64>(x % b);
        const std::string c = std::to_string(chunk);
        // The step's leading zeros are lost in to_string() and must be put back, or later digits
        // would move to a higher place.
        digits.append(18 - c.size(), '0');
        digits += c;
        fraction += 18;
    }
    if (r != 0) {
        digits.push_back('1');
        ++fraction;
    }
    return readDecimal(digits, exponent - fraction, negative, fallback);
}

} // namespace

double decimalArithmetic(Arithmetic op, const QVariant &a, const QVariant &b)
{
    const double x = a.toDouble(), y = b.toDouble();
    double binary = 0;
    switch (op) {
    case Arithmetic::Add:
        binary = x + y;
        break;
    case Arithmetic::Subtract:
        binary = x - y;
        break;
    case Arithmetic::Multiply:
        binary = x * y;
        break;
    case Arithmetic::Divide:
        if (y == 0.0)
            throw Erro(QStringLiteral("ORA-01476: divisor is equal to zero"));
        binary = x / y;
        break;
    }
    Shortest p, q;
    if (!shortestOf(a, p) || !shortestOf(b, q))
        return binary; // infinities and NaN: nothing decimal about them
    switch (op) {
    case Arithmetic::Add:
    case Arithmetic::Subtract: {
        const int scale = std::max(p.scale, q.scale);
        // Both aligned stay below 10^37: one operand far below the other's last digit
        // changes nothing a double can hold.
        if (scale - p.scale > 18 || scale - q.scale > 18)
            return binary;
        const Int128 m = Int128(p.mantissa) * ipow10(scale - p.scale);
        const Int128 n = Int128(q.mantissa) * ipow10(scale - q.scale);
        return nearest(op == Arithmetic::Add ? m + n : m - n, scale, binary);
    }
    case Arithmetic::Multiply:
        // Two 64-bit mantissas multiply without overflow in 128 bits, and their scales simply add
        // up.
        return nearest(Int128(p.mantissa) * q.mantissa, p.scale + q.scale, binary);
    case Arithmetic::Divide: {
        if (p.mantissa == 0)
            return 0.0;
        // Negating the smallest 64-bit value would overflow as signed, so the subtraction is done
        // unsigned. The sign is passed separately.
        auto magnitude = [](qint64 v) { return v < 0 ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v); };
        return quotient(magnitude(p.mantissa), magnitude(q.mantissa), q.scale - p.scale,
                        (p.mantissa < 0) != (q.mantissa < 0), binary);
    }
    }
    return binary;
}

// sign is 1 to add a value and -1 to take one out again. The binary total runs alongside the exact
// one, so sum() has something to return once inexact is set.
void ExactSum::add(const QVariant &number, int sign)
{
    count += sign;
    binary += sign * number.toDouble();
    if (!isIntegerVariant(number))
        fractional = true;
    if (inexact)
        return;
    Shortest p;
    if (!shortestOf(number, p) || p.scale > 40 || p.scale < -18) {
        // From here on the exact total is no longer updated, and nothing in this method clears the
        // flag.
        inexact = true;
        return;
    }
    static const Int128 limit = Int128(1) << 120;
    Int128 m = p.mantissa;
    Exact acc{mantissa, scale};
    // A value with more decimals raises the total first: 15 at scale 1 plus 0.25 becomes 150 at
    // scale 2, then 175. Work goes through a copy, so a failed rescale leaves the total untouched.
    if (p.scale > scale && !rescale(acc, p.scale)) {
        inexact = true;
        return;
    }
    mantissa = acc.mantissa;
    scale = acc.scale;
    for (int i = p.scale; i < scale; ++i) {
        if (m > limit / 10 || m < -limit / 10) {
            inexact = true;
            return;
        }
        m *= 10;
    }
    mantissa += sign * m;
    // Both terms are bounded near 2^120, so the addition itself cannot overflow 128 bits before
    // this test.
    if (mantissa > limit || mantissa < -limit)
        inexact = true;
}

QVariant ExactSum::sum() const
{
    // No values gives null and not zero, as SQL defines SUM.
    if (count <= 0)
        return {};
    if (inexact)
        return binary;
    // An integer comes back only if no other type was ever added and the total fits 64 bits;
    // otherwise the total is returned as a double.
    if (!fractional && scale == 0 && mantissa <= std::numeric_limits<qint64>::max()
        && mantissa >= std::numeric_limits<qint64>::min())
        return static_cast<qlonglong>(mantissa);
    return nearest(mantissa, scale, binary);
}

QVariant ExactSum::average() const
{
    const QVariant total = sum();
    if (total.isNull())
        return total;
    // A non-null total implies count > 0, so the division cannot throw for zero. The average is a
    // double even for integers: 1 and 2 give 1.5.
    return decimalArithmetic(Arithmetic::Divide, total, static_cast<qlonglong>(count));
}

} // namespace db::oracle
