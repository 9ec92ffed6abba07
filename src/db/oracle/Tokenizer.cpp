/*
 * Splits SQL text into a flat run of tokens and offers a few helpers for walking it. The scanner
 * cuts the text without gaps, blanks and comments included, so joining the token texts gives the
 * source back; code that rewrites one kind of token can copy the others unchanged. Quoted runs
 * share one routine for finding their end, whether they are literals, names or parameters. The
 * walking helpers work on token indexes and use the list's size to mean "none". No state is kept
 * between calls.
 */
#include "db/oracle/Tokenizer.h"

#include "db/Types.h"

#include <QSet>

namespace db::oracle {
namespace {

// End of a quoted run starting at `i` (the opening quote); doubled quotes stay inside.
qsizetype quotedEnd(const QString &s, qsizetype i)
{
    // The closing quote must be the same character as the opening one, so a " inside '...' is
    // plain content. For 'it''s' the pair at offsets 3 and 4 is stepped over and the result is 7,
    // one past the last quote.
    const QChar q = s[i];
    qsizetype j = i + 1;
    while (j < s.size()) {
        if (s[j] == q) {
            if (j + 1 < s.size() && s[j + 1] == q) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    // Without a closing quote the run takes the rest of the text.
    return s.size();
}

} // namespace

qsizetype skipBlanksAndComments(const QString &sql, qsizetype i)
{
    // Blanks and comments can alternate, so the loop repeats until a pass finds neither. A line
    // comment stops at its newline, which the next pass skips as a blank; an unclosed block
    // comment ends at the size of the text.
    const qsizetype n = sql.size();
    for (;;) {
        while (i < n && sql[i].isSpace())
            ++i;
        if (i + 1 < n && sql[i] == u'-' && sql[i + 1] == u'-') {
            const qsizetype e = sql.indexOf(u'\n', i);
            i = e < 0 ? n : e;
        } else if (i + 1 < n && sql[i] == u'/' && sql[i + 1] == u'*') {
            const qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
        } else {
            return i;
        }
    }
}

QVector<Token> tokenize(const QString &sql)
{
    QVector<Token> out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Takes the token from the current `i` up to `end`, then moves `i` there. Each caller must
    // pass an `end` beyond `i`, or the main loop would not advance.
    auto push = [&](Token::Kind kind, qsizetype end) {
        Token t;
        t.kind = kind;
        t.pos = i;
        t.len = end - i;
        t.text = sql.mid(i, end - i);
        out << t;
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        // A null character at the end of the text makes the two-character tests below fail without
        // bounds checks of their own.
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c.isSpace()) {
            qsizetype j = i;
            while (j < n && sql[j].isSpace())
                ++j;
            push(Token::Space, j);
        } else if (c == u'-' && next == u'-') {
            // The newline stays out of the comment and starts the following Space token.
            const qsizetype j = sql.indexOf(u'\n', i);
            push(Token::Comment, j < 0 ? n : j);
        } else if (c == u'/' && next == u'*') {
            const qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            push(Token::Comment, j < 0 ? n : j + 2);
        } else if (c == u'\'') {
            push(Token::String, quotedEnd(sql, i));
        } else if (c == u'"' || isIdentStart(c)) {
            // A dotted chain of plain and quoted names: a.b, "X".y, korvo_pec.t.col
            Token t;
            t.kind = Token::Name;
            t.pos = i;
            qsizetype j = i;
            for (;;) {
                if (sql[j] == u'"') {
                    const qsizetype e = quotedEnd(sql, j);
                    // `parts` gets the bare name, with the outer quotes dropped and doubled ones
                    // halved: "a""b" becomes a"b. `text` keeps the source spelling.
                    t.parts << sql.mid(j + 1, e - j - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
                    t.quoted << true;
                    j = e;
                } else {
                    qsizetype e = j + 1;
                    while (e < n && isIdentChar(sql[e]))
                        ++e;
                    t.parts << sql.mid(j, e - j);
                    t.quoted << false;
                    j = e;
                }
                // A dot joins the chain only when a name follows it directly: "t.*" gives the name
                // t and then two operators.
                if (j + 1 < n && sql[j] == u'.' && (sql[j + 1] == u'"' || isIdentStart(sql[j + 1])))
                    ++j;
                else
                    break;
            }
            t.len = j - i;
            t.text = sql.mid(i, j - i);
            out << t;
            i = j;
        } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
            qsizetype j = i;
            while (j < n && sql[j].isDigit())
                ++j;
            if (j < n && sql[j] == u'.') {
                ++j;
                while (j < n && sql[j].isDigit())
                    ++j;
            }
            if (j < n && (sql[j] == u'e' || sql[j] == u'E')) {
                // The exponent is tried on a separate index and accepted only if a digit follows:
                // "1e-5" is one number, while "1em" gives the number 1 and the name em.
                qsizetype k = j + 1;
                if (k < n && (sql[k] == u'+' || sql[k] == u'-'))
                    ++k;
                if (k < n && sql[k].isDigit()) {
                    while (k < n && sql[k].isDigit())
                        ++k;
                    j = k;
                }
            }
            push(Token::Number, j);
        } else if (c == u'?') {
            qsizetype j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            push(Token::Param, j);
        } else if (c == u':' && next == u'"') {
            push(Token::Param, quotedEnd(sql, i + 1));
        } else if (c == u':' && i + 1 < n && isIdentChar(next)) {
            qsizetype j = i + 1;
            while (j < n && isIdentChar(sql[j]))
                ++j;
            push(Token::Param, j);
        } else {
            // Operators not listed here come out one character at a time, so "(+)" is three
            // tokens, which refuseOuterJoinMark relies on.
            static const char *const twoChar[] = {"||", "<=", ">=", "<>", "!=", ":=", "==", "<<", ">>", "=>"};
            qsizetype len = 1;
            for (const char *op : twoChar)
                if (c == QLatin1Char(op[0]) && next == QLatin1Char(op[1]))
                    len = 2;
            push(Token::Op, i + len);
        }
    }
    return out;
}

qsizetype nextSig(const QVector<Token> &t, qsizetype i)
{
    // The token at `i` itself is never returned. Starting from the size of the list gives the size
    // again, so calls can be chained without a check between them.
    for (++i; i < t.size(); ++i)
        if (t[i].significant())
            return i;
    return t.size();
}

void refuseOuterJoinMark(const QVector<Token> &t, qsizetype i, const QString &sql)
{
    const qsizetype plus = nextSig(t, i);
    const qsizetype close = nextSig(t, plus);
    // Testing `close` is enough to guard both reads, since `plus` comes before it whenever it is
    // in range.
    if (close < t.size() && t[plus].isOp(u"+") && t[close].isOp(u")"))
        throw DatabaseError(QStringLiteral("Junção externa com (+) não é suportada: use LEFT JOIN."), sql);
}

bool isReservedWord(const QString &upper)
{
    // Built on the first call and then reused. The lookup is exact, so a lower-case word is not
    // found.
    static const QSet<QString> words = {
        QStringLiteral("SELECT"), QStringLiteral("FROM"), QStringLiteral("WHERE"), QStringLiteral("AND"),
        QStringLiteral("OR"), QStringLiteral("NOT"), QStringLiteral("IN"), QStringLiteral("EXISTS"),
        QStringLiteral("VALUES"), QStringLiteral("AS"), QStringLiteral("ON"), QStringLiteral("BY"),
        QStringLiteral("THEN"), QStringLiteral("ELSE"), QStringLiteral("WHEN"), QStringLiteral("CASE"),
        QStringLiteral("END"), QStringLiteral("IS"), QStringLiteral("LIKE"), QStringLiteral("BETWEEN"),
        QStringLiteral("SET"), QStringLiteral("INTO"), QStringLiteral("JOIN"), QStringLiteral("USING"),
        QStringLiteral("OVER"), QStringLiteral("HAVING"), QStringLiteral("UNION"), QStringLiteral("ALL"),
        QStringLiteral("ANY"), QStringLiteral("SOME"), QStringLiteral("DISTINCT"), QStringLiteral("RETURNING"),
        QStringLiteral("INTERSECT"), QStringLiteral("EXCEPT"), QStringLiteral("MINUS"), QStringLiteral("WITH"),
        QStringLiteral("ORDER"), QStringLiteral("GROUP"), QStringLiteral("ASC"), QStringLiteral("DESC"),
        QStringLiteral("NULLS"), QStringLiteral("ESCAPE"), QStringLiteral("LEFT"), QStringLiteral("RIGHT"),
        QStringLiteral("INNER"), QStringLiteral("OUTER"), QStringLiteral("CROSS"), QStringLiteral("FULL"),
        QStringLiteral("UPDATE"), QStringLiteral("DELETE"), QStringLiteral("INSERT"), QStringLiteral("COLLATE"),
        QStringLiteral("LIMIT"), QStringLiteral("OFFSET"), QStringLiteral("PARTITION"), QStringLiteral("FILTER")};
    return words.contains(upper);
}

} // namespace db::oracle
