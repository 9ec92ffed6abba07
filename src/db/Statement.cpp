#include "Statement.h"

#include "Types.h"

#include <QHash>

namespace db {
namespace {
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}
} // namespace

namespace {
ParsedStatement parse(const QString &sql)
{
    ParsedStatement out;
    out.sql.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        out.sql += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // Literal or quoted identifier; doubled quote chars stay inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            copyUntil(qMin(j + 1, n));
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            qsizetype j = sql.indexOf(u'\n', i);
            copyUntil(j < 0 ? n : j);
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            copyUntil(j < 0 ? n : j + 2);
        } else if (c == u':' && i + 1 < n && (isNameChar(sql[i + 1]) || sql[i + 1] == u'"')
                   && !(i > 0 && sql[i - 1] == u':')) {
            QString name;
            qsizetype j = i + 1;
            if (sql[j] == u'"') {
                const qsizetype close = sql.indexOf(u'"', j + 1);
                if (close < 0) { // unterminated: leave it to the engine to reject
                    copyUntil(n);
                    continue;
                }
                name = sql.mid(j + 1, close - j - 1);
                j = close + 1;
            } else {
                while (j < n && isNameChar(sql[j]))
                    ++j;
                name = sql.mid(i + 1, j - i - 1);
            }
            const QString key = foldName(name);
            qsizetype pos = out.names.indexOf(key);
            if (pos < 0) {
                out.names << key;
                pos = out.names.size() - 1;
            }
            out.sql += u'?' + QString::number(pos + 1);
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}
} // namespace

ParsedStatement parseStatement(const QString &sql)
{
    // The station opens the same few statements over and over; reading each one character by
    // character every time was a measurable part of a recording.
    // Only statements with parameters are kept: one without is usually built with its values,
    // which would grow the cache without end and keep them (a role's password) in memory.
    thread_local QHash<QString, ParsedStatement> parsed;
    if (auto it = parsed.constFind(sql); it != parsed.constEnd())
        return *it;
    ParsedStatement out = parse(sql);
    if (out.names.isEmpty())
        return out;
    if (parsed.size() >= 1024)
        parsed.clear();
    return *parsed.insert(sql, std::move(out));
}

QStringList parameterNames(const QString &sql)
{
    return parseStatement(sql).names;
}

} // namespace db
