/*
 * Turns command-line binds and input text into statements, and runs each one on the database named
 * by kBase. parseBind and splitStatements prepare the input, checkBinds compares the whole batch
 * with the binds, and run then executes one statement at a time. What run prints follows
 * statementKind: rows go through printLine, other statements give a one-line result. checkBinds
 * has to come before run, because run passes over a bind its statement doesn't name and does not
 * itself report a parameter left without a value.
 */
#include "Console.h"

#include "Output.h"
#include "core/Erro.h"
#include "db/Query.h"
#include "db/Statement.h"
#include "db/oracle/Blocks.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace korvosql {
namespace {

// Has to match the name main opens the database under, since each query finds its connection by
// it.
const QString kBase = QStringLiteral("Data_Base");

QDateTime parseDateTime(const QString &text)
{
    // The full date and time format is tried first, then a bare date, which becomes midnight:
    // 2024-03-05 gives 2024-03-05 00:00:00. Text in neither form comes back invalid, so the caller
    // must test isValid().
    QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(db::kDateTimeFormat));
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

// The first word of a statement, past blanks, comments and opening parentheses.
QString firstWord(const QString &sql)
{
    qsizetype i = 0;
    const qsizetype n = sql.size();
    for (;;) {
        while (i < n && (sql[i].isSpace() || sql[i] == u'('))
            ++i;
        if (sql.mid(i, 2) == QLatin1String("--")) {
            // The newline itself is left for the blank skipping at the top of the loop. A comment
            // with no newline runs to the end of the text.
            const qsizetype e = sql.indexOf(u'\n', i);
            i = e < 0 ? n : e;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            // Starting at i + 2 keeps the star of the opening mark from also closing the comment.
            const qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < n && sql[j].isLetter())
        ++j;
    return sql.mid(i, j - i).toUpper();
}

} // namespace

Bind parseBind(const QString &spec)
{
    // The first '=' divides name from value, so the value may hold more of them: F=a=b binds F to
    // "a=b".
    const qsizetype eq = spec.indexOf(u'=');
    if (eq < 0)
        throw Erro(QStringLiteral("--bind %1: expected NAME=VALUE[:text|int|float|date]").arg(spec));
    Bind b;
    b.name = spec.left(eq).trimmed();
    if (b.name.startsWith(u':'))
        b.name.remove(0, 1);
    // The names the library's statements take: letters, digits, _ $ # (":1" included), or
    // any text in double quotes.
    static const QRegularExpression ident(QStringLiteral("^(?:[\\w$#]+|\"([^\"]+)\")$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = ident.match(b.name);
    if (!m.hasMatch())
        throw Erro(QStringLiteral("--bind %1: '%2' is not a parameter name").arg(spec, b.name));
    if (m.hasCaptured(1))
        b.name = m.captured(1);

    QString value = spec.mid(eq + 1);
    QString type = QStringLiteral("text");
    // Only a known type word after the last colon is taken as a type. T=10:30 stays the text
    // "10:30", and D=2024-03-05 10:30:00:date loses just ":date". Text that itself ends in such a
    // word needs a further :text.
    const qsizetype colon = value.lastIndexOf(u':');
    if (colon >= 0) {
        const QString suffix = value.mid(colon + 1).toLower();
        if (suffix == QLatin1String("text") || suffix == QLatin1String("int") || suffix == QLatin1String("float")
            || suffix == QLatin1String("date")) {
            type = suffix;
            value.truncate(colon);
        }
    }
    auto bad = [&](const char *what) {
        return Erro(QStringLiteral("--bind %1: '%2' is not %3").arg(spec, value, QLatin1String(what)));
    };
    bool ok = false;
    if (type == QLatin1String("int")) {
        const qint64 v = value.trimmed().toLongLong(&ok);
        if (!ok)
            throw bad("a whole number");
        b.value = QVariant(v);
    } else if (type == QLatin1String("float")) {
        // The C locale keeps '.' as the decimal sign whatever the machine's regional settings; the
        // finite test refuses infinities and NaN.
        const double v = QLocale::c().toDouble(value.trimmed(), &ok);
        if (!ok || !std::isfinite(v))
            throw bad("a number (use '.' for decimals)");
        b.value = QVariant(v);
    } else if (type == QLatin1String("date")) {
        const QDateTime v = parseDateTime(value.trimmed());
        if (!v.isValid())
            throw bad("a date (YYYY-MM-DD or YYYY-MM-DD HH:MM:SS)");
        b.value = QVariant(v);
    } else {
        // Text keeps its leading and trailing blanks, unlike the other types, which are trimmed
        // before conversion.
        b.value = QVariant(value);
    }
    return b;
}

QStringList splitStatements(const QString &input)
{
    QStringList lines = input.split(u'\n');
    for (QString &l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    // A single '/' line changes the rule for the whole input. The lines a, b, /, c give two
    // statements, "a\nb" and "c"; without the '/' line they would give three.
    const bool slashes = std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.trimmed() == u'/'; });
    QStringList out;
    auto add = [&](const QString &s) {
        if (!s.trimmed().isEmpty())
            out << s;
    };
    if (!slashes) {
        for (const QString &l : lines)
            add(l);
        return out;
    }
    QStringList current;
    for (const QString &l : lines) {
        if (l.trimmed() == u'/') {
            add(current.join(u'\n'));
            current.clear();
        } else {
            current << l;
        }
    }
    // The last statement needs no closing '/'. When the input does end with one, add drops the
    // empty remainder.
    add(current.join(u'\n'));
    return out;
}

Kind statementKind(const QString &sql)
{
    // Tested ahead of the first word, because a block's opening word is not in rowWords and would
    // make it a Change.
    if (db::oracle::isAnonymousBlock(sql))
        return Kind::Block;
    static const QStringList rowWords{QStringLiteral("SELECT"), QStringLiteral("WITH"), QStringLiteral("VALUES"),
                                      QStringLiteral("PRAGMA"), QStringLiteral("EXPLAIN")};
    return rowWords.contains(firstWord(sql)) ? Kind::Rows : Kind::Change;
}

void Console::checkBinds(const QStringList &statements, const QVector<Bind> &binds)
{
    QStringList named;
    for (const QString &s : statements)
        for (const QString &p : db::parameterNames(s))
            if (!named.contains(p))
                named << p;
    for (const Bind &b : binds)
        if (!named.contains(db::foldName(b.name)))
            throw Erro(QStringLiteral("--bind %1: no statement has the parameter :%1").arg(b.name));
    for (const QString &p : named) {
        const bool bound =
            std::any_of(binds.begin(), binds.end(), [&](const Bind &b) { return db::foldName(b.name) == p; });
        if (!bound)
            throw Erro(QStringLiteral("parameter :%1 has no value (give --bind %1=VALUE)").arg(p));
    }
}

void Console::run(const QString &sql, const QVector<Bind> &binds)
{
    db::Query q(kBase);
    q.setSql(sql);
    // checkBinds accepts a bind that any statement of the batch names, so this statement may not
    // have it.
    for (const Bind &b : binds)
        if (q.hasParam(b.name))
            q.paramByName(b.name).setValue(b.value);

    switch (statementKind(sql)) {
    case Kind::Block:
        q.execSql();
        out_ << "block executed" << Qt::endl;
        return;
    case Kind::Change:
        q.execSql();
        out_ << q.rowsAffected() << " row(s) affected" << Qt::endl;
        return;
    case Kind::Rows:
        break;
    }
    q.open();
    printLine(q.fieldNames());
    const int columns = q.fieldCount();
    QStringList fields;
    for (int r = 0; r < q.recordCount(); ++r) {
        fields.clear();
        for (int c = 0; c < columns; ++c)
            fields << tools::valueText(q.valueAt(r, c));
        printLine(fields);
    }
    // printLine doesn't flush, so the rows are flushed together here; the other kinds flush
    // through Qt::endl.
    out_.flush();
}

void Console::printLine(const QStringList &fields)
{
    if (csv_) {
        QStringList quoted;
        for (const QString &f : fields)
            quoted << tools::csvField(f);
        out_ << quoted.join(u',') << "\r\n";
        return;
    }
    QStringList escaped;
    for (QString f : fields) {
        // The backslash goes first, or it would double those the next replacements add. A real tab
        // becomes \t and a typed backslash-t becomes \\t, so a reader can tell them apart.
        f.replace(u'\\', QLatin1String("\\\\"));
        f.replace(u'\t', QLatin1String("\\t"));
        f.replace(u'\n', QLatin1String("\\n"));
        f.replace(u'\r', QLatin1String("\\r"));
        escaped << f;
    }
    out_ << escaped.join(u'\t') << '\n';
}

} // namespace korvosql
