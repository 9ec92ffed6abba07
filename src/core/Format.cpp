/*
 * Converts numbers, dates and variants to display text and reads numbers back, with fixed
 * separators whatever the system locale. formatFloat picks one of up to three sections of a format
 * by the sign of the value and lets formatSection fill its placeholders; without a format, or for
 * NaN and infinity, floatToStr does the work. Both number writers go through Decimal with 15
 * significant digits, so binary noise stays out of the text. Reading trims first, then parses
 * strictly, and the Def variants turn a failure into the caller's fallback.
 */
#include "Format.h"

#include "Decimal.h"

#include <QStringList>

#include <cmath>

namespace core {
namespace {

// A semicolon inside quotes does not split. The quotes stay in the pieces because formatSection
// has to tell literals from placeholders again. There is always at least one section, so
// formatFloat can take the first unchecked.
QStringList splitSections(const QString &format)
{
    QStringList sections;
    QString cur;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            cur += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            cur += c;
        } else if (c == u';') {
            sections << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    sections << cur;
    return sections;
}

// Literal text of a format fragment: quotes removed, placeholders excluded by the caller.
QString literalText(const QString &frag)
{
    QString out;
    QChar quote;
    for (const QChar c : frag) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

// Expects bare digits without a sign; a comma goes wherever a multiple of three digits remains, so
// "1234567" becomes "1,234,567".
QString groupThousands(const QString &digits)
{
    QString out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    return out;
}

// Everything from the first to the last placeholder is the number's picture; the text around it
// becomes prefix and suffix. With "#,##0.00", 1234.5 has its decimals filled to "50" and its
// integer part grouped, giving "1,234.50". The caller passes the absolute value and says through
// withSign whether a minus is due.
QString formatSection(const QString &section, double absValue, bool withSign)
{
    // Locate the placeholder area outside quotes.
    int first = -1, last = -1;
    {
        QChar quote;
        for (int i = 0; i < section.size(); ++i) {
            const QChar c = section[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'"' || c == u'\'') {
                quote = c;
                continue;
            }
            if (c == u'0' || c == u'#' || c == u'.' || c == u',') {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
    }
    if (first < 0) // no placeholders: the section is all literal
        return literalText(section);

    const QString prefix = literalText(section.left(first));
    const QString suffix = literalText(section.mid(last + 1));
    const QString body = section.mid(first, last - first + 1);

    const qsizetype point = body.indexOf(u'.');
    const QString intPart = point < 0 ? body : body.left(point);
    const QString fracPart = point < 0 ? QString() : body.mid(point + 1);

    const bool grouping = intPart.contains(u',');
    int minInt = 0;
    {
        const qsizetype firstZero = intPart.indexOf(u'0');
        // From the first 0 on, each placeholder demands a digit, # included: "0##" writes 5 as
        // "005".
        if (firstZero >= 0)
            for (qsizetype i = firstZero; i < intPart.size(); ++i)
                if (intPart[i] == u'0' || intPart[i] == u'#')
                    ++minInt;
    }
    int maxFrac = 0, minFrac = 0;
    for (qsizetype i = 0; i < fracPart.size(); ++i) {
        if (fracPart[i] == u'0' || fracPart[i] == u'#') {
            ++maxFrac;
            // The last 0 fixes the minimum number of decimals, later # are optional: "0.0#" gives
            // "1.0" for 1 and "1.25" for 1.25.
            if (fracPart[i] == u'0')
                minFrac = maxFrac;
        }
    }

    // Cutting to 15 digits before rounding removes binary noise: 0.1 + 0.2 counts as 0.3.
    const Decimal d = Decimal::fromDouble(absValue, 15).rounded(maxFrac);
    QString intDigits = QString::fromStdString(d.integerPart());
    // Without a 0 before the point, a zero integer part vanishes: "#.##" writes 0.5 as ".5".
    if (intDigits == u"0" && minInt == 0)
        intDigits.clear();
    while (intDigits.size() < minInt)
        intDigits.prepend(u'0');
    QString frac = QString::fromStdString(d.fractionPart(maxFrac));
    while (frac.size() > minFrac && frac.endsWith(u'0'))
        frac.chop(1);

    // Grouping comes after the zero padding so that the padded digits are grouped too: "0,000"
    // writes 5 as "0,005".
    QString out = grouping ? groupThousands(intDigits) : intDigits;
    if (!frac.isEmpty())
        out += u'.' + frac;
    // The test uses the rounded value, so -0.001 under "0.00" is "0.00" and not "-0.00".
    if (withSign && !d.isZero())
        out.prepend(u'-');
    return prefix + out + suffix;
}

} // namespace

QString floatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const Decimal d = Decimal::fromDouble(value, 15);
    if (d.isZero())
        return QStringLiteral("0");
    // intDigits is one more than the exponent: 1e15 has 16 and becomes "1E15", 0.00001 has -4 and
    // stays plain, 0.000001 has -5 and becomes "1E-6".
    if (d.intDigits > 15 || d.intDigits < -4) {
        // Scientific: d.ddddE[-]x
        QString mant = QString::fromStdString(d.digits);
        QString s = mant.left(1);
        if (mant.size() > 1)
            s += u'.' + mant.mid(1);
        s += u'E' + QString::number(d.intDigits - 1);
        return d.negative ? u'-' + s : s;
    }
    return QString::fromStdString(d.toPlainString());
}

QString formatFloat(const QString &format, double value)
{
    if (format.isEmpty())
        return floatToStr(value);
    if (!std::isfinite(value))
        return floatToStr(value);
    const QStringList sections = splitSections(format);
    // A section of its own for negatives must bring its own sign marks: "0.00;(0.00)" writes -1.5
    // as "(1.50)". If that section is missing or empty, the first one is used with a minus in
    // front.
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        return formatSection(sections[1], -value, false);
    if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        return formatSection(sections[2], 0, false);
    return formatSection(sections[0], std::fabs(value), value < 0);
}

double strToFloat(const QString &text, bool *ok)
{
    QString t = trim(text);
    // A lone comma counts as the decimal separator, so "12,5" is 12.5 and "1,234" is 1.234. Text
    // with a point as well, such as "1.234,5", keeps its comma and is refused by the parser.
    if (!t.contains(u'.') && t.count(u',') == 1)
        t.replace(u',', u'.');
    Decimal d;
    const bool good = Decimal::parse(t.toStdString(), d);
    if (ok)
        *ok = good;
    return good ? d.toDouble() : 0.0;
}

double strToFloatDef(const QString &text, double fallback)
{
    bool ok = false;
    const double v = strToFloat(text, &ok);
    return ok ? v : fallback;
}

int strToIntDef(const QString &text, int fallback)
{
    bool ok = false;
    // toInt also fails on overflow and on "12.5", so both yield the fallback.
    const int v = trim(text).toInt(&ok);
    return ok ? v : fallback;
}

QString formatDate(const QDate &d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

QString formatDateTime(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString trimLeft(const QString &s)
{
    qsizetype b = 0;
    // Strips control characters as well as blanks, but leaves a non-breaking space (code 160) in
    // place.
    while (b < s.size() && s[b].unicode() <= 32)
        ++b;
    return s.mid(b);
}

QString trimRight(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].unicode() <= 32)
        --e;
    return s.left(e);
}

QString trim(const QString &s)
{
    return trimLeft(trimRight(s));
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

QString upperAscii(const QString &s)
{
    QString out = s;
    // Only a to z change; accented letters stay, so "ção" becomes "çãO".
    for (auto &c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    return out;
}

QString lowerAscii(const QString &s)
{
    QString out = s;
    for (auto &c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

QString variantToText(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return floatToStr(v.toDouble());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A time of exactly midnight is taken as a pure date and left out of the text.
        return dt.time() == QTime(0, 0) ? formatDate(dt.date()) : formatDateTime(dt);
    }
    case QMetaType::QDate:
        return formatDate(v.toDate());
    default:
        return v.toString();
    }
}

} // namespace core
