#include "Types.h"

#include <QFileInfo>

#include <ctime>

namespace db {

QString foldName(const QString &name)
{
    return name.toUpper();
}

void Params::set(const QString &name, const QVariant &value)
{
    const QString key = foldName(name);
    for (auto &item : items_)
        if (item.first == key) {
            item.second = value;
            return;
        }
    items_.append({key, value});
}

bool Params::contains(const QString &name) const
{
    const QString key = foldName(name);
    for (const auto &item : items_)
        if (item.first == key)
            return true;
    return false;
}

QVariant Params::value(const QString &name) const
{
    const QString key = foldName(name);
    for (const auto &item : items_)
        if (item.first == key)
            return item.second;
    return {};
}

namespace {
QString firstLineOf(const QString &sql)
{
    const QString t = sql.trimmed();
    const qsizetype nl = t.indexOf(u'\n');
    const QString line = (nl < 0 ? t : t.left(nl)).trimmed();
    // A role statement carries the role's password: never let it into a message.
    if (line.startsWith(QLatin1String("SET ROLE"), Qt::CaseInsensitive))
        return QStringLiteral("SET ROLE ...");
    return line;
}
} // namespace

DatabaseError::DatabaseError(const QString &engineMessage, const QString &statement, int code, const QString &sqlState)
    : Erro(statement.isEmpty() ? engineMessage : engineMessage + u'\n' + firstLineOf(statement)),
      engineMessage_(engineMessage), firstLine_(firstLineOf(statement)), code_(code), sqlState_(sqlState)
{
}

namespace {
template <typename View>
bool readDigits(View s, qsizetype from, qsizetype count, int &out)
{
    out = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = QChar(s[i]).unicode();
        if (c < u'0' || c > u'9')
            return false;
        out = out * 10 + (c - u'0');
    }
    return true;
}

template <typename View>
bool readStoredDate(View s, bool lenient, QDate &date, QTime &time)
{
    int year, month, day;
    if (s.size() < 10 || QChar(s[4]) != u'-' || QChar(s[7]) != u'-' || !readDigits(s, 0, 4, year) || !readDigits(s, 5, 2, month)
        || !readDigits(s, 8, 2, day))
        return false;
    date = QDate(year, month, day);
    if (!date.isValid())
        return false;
    if (s.size() == 10) {
        time = QTime(0, 0);
        return true;
    }
    const bool separator = QChar(s[10]) == u' ' || (lenient && QChar(s[10]) == u'T');
    int hour, minute, second;
    if (s.size() < 19 || !separator || QChar(s[13]) != u':' || QChar(s[16]) != u':' || !readDigits(s, 11, 2, hour)
        || !readDigits(s, 14, 2, minute) || !readDigits(s, 17, 2, second))
        return false;
    if (s.size() > 19) {
        int ignored;
        if (!lenient || QChar(s[19]) != u'.' || s.size() == 20 || !readDigits(s, 20, s.size() - 20, ignored))
            return false;
    }
    time = QTime(hour, minute, second);
    return time.isValid();
}
} // namespace

bool parseStoredDateParts(QStringView s, bool lenient, QDate &date, QTime &time)
{
    return readStoredDate(s, lenient, date, time);
}

bool parseStoredDateParts(QLatin1String s, bool lenient, QDate &date, QTime &time)
{
    return readStoredDate(s, lenient, date, time);
}

QDateTime parseStoredDateTime(QStringView s, bool lenient)
{
    QDate date;
    QTime time;
    return parseStoredDateParts(s, lenient, date, time) ? QDateTime(date, time) : QDateTime();
}

void pinLocalTimeZone()
{
    // With TZ unset, glibc looks at /etc/localtime again (a stat at least) on every mktime, so
    // each local date built from a database cell cost microseconds; a queue of thousands of rows
    // spent most of its time there. Naming the same file in TZ reads it once. A change of the
    // machine's zone then needs a restart, as for most services.
    static const bool pinned = [] {
        if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
            qputenv("TZ", ":/etc/localtime");
            tzset();
        }
        return true;
    }();
    (void)pinned;
}

} // namespace db
