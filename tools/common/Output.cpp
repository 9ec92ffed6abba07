/*
 * Turns values into text for the tools' output. valueText picks a form by the value's type and
 * leaves floating-point numbers to shortestDecimal. csvField and escapeControls work on finished
 * text and do not depend on the others.
 */
#include "Output.h"

#include "db/Types.h"

#include <QDateTime>

#include <charconv>
#include <cmath>

namespace tools {

QString shortestDecimal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    if (value == 0)
        return QStringLiteral("0"); // also -0
    // Fixed notation of a double needs at most ~330 characters (the smallest subnormal).
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString valueText(const QVariant &value)
{
    // A null gives an empty text, the same as an empty string does.
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return shortestDecimal(value.toDouble());
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QString::fromLatin1(db::kDateTimeFormat));
    case QMetaType::QDate:
        // A plain date gets midnight, so dates and date-times share one format.
        return QDateTime(value.toDate(), QTime(0, 0)).toString(QString::fromLatin1(db::kDateTimeFormat));
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

QString csvField(const QString &text)
{
    // A lone carriage return counts as a line break too.
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quote)
        return text;
    QString out = text;
    // Inner quotes are doubled before the outer ones are added: a"b becomes "a""b".
    out.replace(u'"', QLatin1String("\"\""));
    return u'"' + out + u'"';
}

QString escapeControls(const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Both ranges end below 0x100, so two hex digits are enough: a line feed becomes \x0A.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            out += QLatin1String("\\x");
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 0xF]);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace tools
