#include "db/pg/OracleDialect.h"

#include "db/Types.h"
#include "db/oracle/Format.h"
#include "db/sqlite/OracleRewrite.h"
#include "db/oracle/Tokenizer.h"

#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <algorithm>

namespace db::pg {
namespace {

using db::oracle::Token;
using db::oracle::tokenize;
using db::oracle::nextSig;
using db::oracle::refuseOuterJoinMark;

// A reserved word in the server's text ends one operand of `||` and starts the next thing,
// except those that carry on the operand before them (a window, a filter, a collation).
bool isBoundaryWord(const QString &upper)
{
    return db::oracle::isReservedWord(upper) && upper != QLatin1String("OVER") && upper != QLatin1String("FILTER")
           && upper != QLatin1String("COLLATE");
}

bool isBoundaryOp(const QString &op)
{
    return op == u',' || op == u';' || op == u'=' || op == u'<' || op == u'>' || op == QLatin1String("<=")
           || op == QLatin1String(">=") || op == QLatin1String("<>") || op == QLatin1String("!=");
}

struct Piece {
    enum Kind { Space, Atom, Open, Close, Concat, Boundary };
    Kind kind;
    QString text;
    bool operand = true; // an Atom that is a value, not an operator
    bool name = false;   // an Atom that is a plain name (could be an alias)
};

// `x` as Oracle's text of it (LIKE, `||`): a number as TO_CHAR prints it (".5", "120"), anything
// else as its own text. The server picks the branch by the operand's type; a literal needs none.
bool textLiteral(const QString &x)
{
    static const QRegularExpression text(QStringLiteral("^('([^']|'')*'|NULL)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return text.match(x).hasMatch();
}

QString oracleText(const QString &x)
{
    static const QRegularExpression number(QStringLiteral("^(-?)(\\d*)(?:\\.(\\d*))?$"));
    if (textLiteral(x))
        return x;
    if (const auto m = number.match(x); m.hasMatch() && !x.isEmpty() && x != u'-') {
        QString whole = m.captured(2), fraction = m.captured(3);
        while (whole.startsWith(u'0'))
            whole.remove(0, 1);
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        if (whole.isEmpty() && fraction.isEmpty())
            return QStringLiteral("'0'");
        return u'\'' + m.captured(1) + whole + (fraction.isEmpty() ? QString() : u'.' + fraction) + u'\'';
    }
    return QStringLiteral(
               "CASE WHEN pg_typeof(%1)::text IN ('numeric', 'integer', 'bigint', 'smallint', "
               "'double precision', 'real') THEN regexp_replace(regexp_replace(CAST(%1 AS TEXT), "
               "'(\\.[0-9]*[1-9])0+$|\\.0+$', '\\1'), '^(-?)0\\.', '\\1.') ELSE CAST(%1 AS TEXT) END")
        .arg(x);
}

// Renders pieces [b, e), folding each `||` chain of this level into one CONCAT; with
// `likeText`, the operand before each LIKE becomes text the way Oracle converts it.
QString render(const QVector<Piece> &p, qsizetype b, qsizetype e, bool likeText)
{
    // Groups first, so a parenthesised operand is one atom.
    QVector<Piece> level;
    for (qsizetype i = b; i < e; ++i) {
        if (p[i].kind != Piece::Open) {
            level << p[i];
            continue;
        }
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype k = i; k < e; ++k) {
            if (p[k].kind == Piece::Open)
                ++depth;
            else if (p[k].kind == Piece::Close && --depth == 0) {
                close = k;
                break;
            }
        }
        if (close < 0) { // unbalanced: the server rejects it
            for (; i < e; ++i)
                level << p[i];
            break;
        }
        level << Piece{Piece::Atom, p[i].text + render(p, i + 1, close, likeText) + p[close].text, true,
                       false};
        i = close;
    }

    QString out;
    QVector<QString> terms;
    QString term;
    // Where a binary + or - starts in each term: Oracle gives them the precedence of ||.
    QVector<QVector<qsizetype>> termSums;
    QVector<qsizetype> sums;
    bool chain = false;
    // The chain left to right: after a ||, "+ x" or "- x" applies to the text so far, read as a
    // number; a + or - before the first || binds first on the server as in Oracle.
    const auto chainText = [&] {
        QStringList args;
        const auto concat = [&args] {
            QStringList texts;
            for (const QString &a : std::as_const(args))
                texts << oracleText(a);
            return QStringLiteral("NULLIF(CONCAT(") + texts.join(QStringLiteral(", ")) + QStringLiteral("), '')");
        };
        bool number = false;
        for (qsizetype k = 0; k < terms.size(); ++k) {
            const QString &t = terms[k];
            const QVector<qsizetype> &at = termSums[k];
            if (k == 0 || at.isEmpty()) {
                args << t.trimmed();
                number = false;
                continue;
            }
            args << t.left(at.first()).trimmed();
            const QString sum =
                QStringLiteral("CAST(%1 AS NUMERIC) %2").arg(concat(), t.mid(at.first()).trimmed());
            args = QStringList{sum};
            number = true;
        }
        return number ? args.first() : concat();
    };
    auto flush = [&] {
        if (chain && !terms.isEmpty() && !term.trimmed().isEmpty()) {
            terms << term;
            termSums << sums;
            const QString text = chainText();
            terms.removeLast();
            termSums.removeLast();
            // Keep the blanks around the chain where they were.
            const QString &first = terms.first();
            qsizetype lead = 0, trail = 0;
            while (lead < first.size() && first[lead].isSpace())
                ++lead;
            while (trail < term.size() && term[term.size() - 1 - trail].isSpace())
                ++trail;
            out += first.left(lead) + text + term.right(trail);
        } else {
            for (const QString &t : std::as_const(terms))
                out += t + QStringLiteral("||");
            out += term;
        }
        terms.clear();
        termSums.clear();
        term.clear();
        sums.clear();
        chain = false;
    };
    bool afterOperand = false; // the term so far ends with a value
    // Where the operand before the next boundary starts in `out`; for NOT LIKE, the one before NOT.
    qsizetype operandStart = 0, beforeNot = 0, notAt = -1;
    for (const Piece &piece : std::as_const(level)) {
        if (piece.kind == Piece::Atom && piece.name && afterOperand) {
            // A name right after a value is the value's alias: the chain ends before it.
            flush();
            out += piece.text;
            afterOperand = false;
            operandStart = out.size();
            notAt = -1;
        } else if (piece.kind == Piece::Boundary) {
            flush();
            const QString word = piece.text.toUpper();
            if (likeText && word == QLatin1String("LIKE")) {
                qsizetype from = operandStart, to = out.size();
                if (notAt >= 0 && out.mid(operandStart).trimmed().isEmpty()) { // x NOT LIKE
                    from = beforeNot;
                    to = notAt;
                }
                const QString operand = out.mid(from, to - from);
                const QString core = operand.trimmed();
                if (!core.isEmpty())
                    out.replace(from + operand.indexOf(core), core.size(), oracleText(core));
            }
            notAt = word == QLatin1String("NOT") ? out.size() : -1;
            beforeNot = operandStart;
            out += piece.text;
            operandStart = out.size();
            afterOperand = false;
        } else if (piece.kind == Piece::Concat) {
            terms << term;
            termSums << sums;
            term.clear();
            sums.clear();
            chain = true;
            afterOperand = false;
        } else {
            if (afterOperand && piece.kind == Piece::Atom && (piece.text == u'+' || piece.text == u'-'))
                sums << term.size();
            term += piece.text;
            if (piece.kind == Piece::Atom)
                afterOperand = piece.operand;
        }
    }
    flush();
    return out;
}

// TO_CHAR(n, fmt, 'NLS_NUMERIC_CHARACTERS=...') -> TRANSLATE(TO_CHAR(n, fmt), '.,', 'dg'): the
// server has no third argument, and prints D and G as '.' and ',' (the session's numeric locale
// is C); without the third argument the session's own characters (korvo.nls_numeric_characters). TO_CHAR(n) -> REGEXP_REPLACE(TO_CHAR(n), ...): Oracle drops the 0 before the point of a
// fraction ('.5'). Says which tokens to drop (from the comma before the third argument up to the
// closing parenthesis), which function wraps the call and what goes after its parenthesis.
struct NlsToChar {
    qsizetype dropFrom = -1, close = -1;
    QString wrap, tail;
};
NlsToChar nlsToChar(const QVector<Token> &t, qsizetype name)
{
    NlsToChar out;
    const qsizetype open = nextSig(t, name);
    if (open >= t.size() || !t[open].isOp(u"("))
        return out;
    int depth = 0;
    QVector<qsizetype> commas;
    for (qsizetype i = open; i < t.size(); ++i) {
        if (t[i].isOp(u"(")) {
            ++depth;
        } else if (t[i].isOp(u")") && --depth == 0) {
            out.close = i;
            break;
        } else if (depth == 1 && t[i].isOp(u",")) {
            commas << i;
        }
    }
    if (out.close >= 0 && commas.isEmpty() && nextSig(t, open) != out.close) {
        out.dropFrom = out.close;
        out.wrap = QStringLiteral("REGEXP_REPLACE");
        out.tail = QStringLiteral(", '^(-?)0\\.', '\\1.'");
        return out;
    }
    if (out.close < 0 || commas.isEmpty() || commas.size() > 2)
        return {};
    const qsizetype format = nextSig(t, commas[0]);
    const bool literal = t[format].kind == Token::String
                         && nextSig(t, format) == (commas.size() == 2 ? commas[1] : out.close);
    const QString f = t[format].text;
    // A literal ',' or '.' in the format prints as itself in Oracle: nothing to translate then.
    const bool separators = f.contains(u',') || f.contains(u'.');
    if (commas.size() == 1) {
        // TO_CHAR(n, fmt): D and G print the session's characters.
        out.dropFrom = out.close;
        if (literal && !separators
            && (f.contains(u'D', Qt::CaseInsensitive) || f.contains(u'G', Qt::CaseInsensitive))) {
            out.wrap = QStringLiteral("TRANSLATE");
            out.tail = QStringLiteral(
                ", '.,', COALESCE(NULLIF(current_setting('korvo.nls_numeric_characters', true), ''), ',.')");
        }
    } else {
        const qsizetype nls = nextSig(t, commas[1]);
        if (t[nls].kind != Token::String || nextSig(t, nls) != out.close)
            return {};
        QString text = t[nls].text.mid(1, t[nls].text.size() - 2);
        text.replace(QLatin1String("''"), QLatin1String("'"));
        QChar decimal, group;
        if (!db::oracle::parseNumericCharacters(text, decimal, group))
            return {};
        out.dropFrom = commas[1];
        if (!(literal && separators)) {
            auto quoted = [](QChar c) { return c == u'\'' ? QStringLiteral("''") : QString(c); };
            out.wrap = QStringLiteral("TRANSLATE");
            out.tail = QStringLiteral(", '.,', '") + quoted(decimal) + quoted(group) + u'\'';
        }
    }
    // A number too wide for the format: Oracle prints only '#', one more than the format has
    // places (the sign's), where the server keeps the separators among its '#'.
    static const QRegularExpression numberFormat(QStringLiteral("^'(FM)?(S?)[90DG,.]+(S|MI)?'$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const auto m = literal ? numberFormat.match(f) : QRegularExpressionMatch();
    if (m.hasMatch()) {
        const bool sign = !m.captured(2).isEmpty() || !m.captured(3).isEmpty();
        const QString hashes(f.size() - 2 - m.captured(1).size() + (sign ? 0 : 1), u'#');
        const QString overflow = QStringLiteral(", '^.*#.*$', '%1'").arg(hashes);
        if (out.wrap.isEmpty()) {
            out.wrap = QStringLiteral("REGEXP_REPLACE");
            out.tail = overflow;
        } else {
            out.wrap = QStringLiteral("REGEXP_REPLACE(") + out.wrap;
            out.tail += u')' + overflow;
        }
    }
    return out.tail.isEmpty() && out.dropFrom == out.close ? NlsToChar{} : out;
}

// The closing parentheses of subqueries in FROM or JOIN that have no alias: Oracle takes them
// as they are, the server wants a name for each.
QSet<qsizetype> subqueriesWithoutAlias(const QVector<Token> &t)
{
    // After the parenthesis: a clause or a join, not a name for the subquery.
    static const QSet<QString> joins = {QStringLiteral("LEFT"),    QStringLiteral("RIGHT"), QStringLiteral("INNER"),
                                        QStringLiteral("FULL"),    QStringLiteral("CROSS"), QStringLiteral("CONNECT"),
                                        QStringLiteral("START"),   QStringLiteral("FOR"),   QStringLiteral("FETCH")};
    const auto notAnAlias = [](const QString &w) {
        return (isBoundaryWord(w) && w != QLatin1String("AS")) || joins.contains(w);
    };
    QSet<qsizetype> out;
    QVector<bool> open; // for each open parenthesis: a subquery right after FROM or JOIN
    qsizetype prev = -1, beforePrev = -1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i].kind == Token::Space || t[i].kind == Token::Comment)
            continue;
        if (t[i].isOp(u"(")) {
            const qsizetype inner = nextSig(t, i);
            // "IS [NOT] DISTINCT FROM (SELECT ...)" compares with a value, it reads no rows.
            const bool from = prev >= 0 && t[prev].isWord(u"FROM")
                              && !(beforePrev >= 0 && t[beforePrev].isWord(u"DISTINCT"));
            open << ((from || (prev >= 0 && t[prev].isWord(u"JOIN"))) && inner < t.size()
                     && (t[inner].isWord(u"SELECT") || t[inner].isWord(u"WITH")));
        } else if (t[i].isOp(u")") && !open.isEmpty()) {
            if (open.takeLast()) {
                const qsizetype next = nextSig(t, i);
                const bool alias = next < t.size() && t[next].kind == Token::Name
                                   && (t[next].quoted.value(0) || !notAnAlias(t[next].parts.value(0).toUpper()));
                if (!alias)
                    out.insert(i);
            }
        }
        beforePrev = prev;
        prev = i;
    }
    return out;
}

// Select-list items that are a bare number: Oracle names such a column by the number ("1"),
// the server "?column?".
QSet<qsizetype> bareNumberItems(const QVector<Token> &t)
{
    QSet<qsizetype> out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!t[i].isWord(u"SELECT"))
            continue;
        int depth = 0;
        qsizetype itemStart = nextSig(t, i), itemTokens = 0;
        for (qsizetype k = itemStart; k < t.size(); k = nextSig(t, k)) {
            if (t[k].isOp(u"(")) {
                ++depth;
            } else if (t[k].isOp(u")") && --depth < 0) {
                break;
            }
            const bool end = depth == 0 && (t[k].isOp(u",") || t[k].isWord(u"FROM"));
            if (end) {
                if (itemTokens == 1 && t[itemStart].kind == Token::Number)
                    out.insert(itemStart);
                if (t[k].isWord(u"FROM"))
                    break;
                itemStart = nextSig(t, k);
                itemTokens = 0;
            } else {
                ++itemTokens;
            }
        }
    }
    return out;
}

// DECODE(e, s1, r1, ..., [default]) -> (CASE WHEN e IS NOT DISTINCT FROM s1 THEN r1 ... END):
// orafce's DECODE cannot type two untyped NULLs (a literal, a null bind), and Oracle's matches
// NULL with NULL. A number as the first search value makes the comparison numeric, as in Oracle.
QString decodeAsCase(const QString &sql)
{
    if (!sql.contains(QLatin1String("decode"), Qt::CaseInsensitive))
        return sql;
    const QVector<Token> t = tokenize(sql);
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const qsizetype open = nextSig(t, i);
        if (!t[i].isWord(u"DECODE") || open >= t.size() || !t[open].isOp(u"(")) {
            out += t[i].text;
            continue;
        }
        QStringList args{QString()};
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype k = open; k < t.size() && close < 0; ++k) {
            if (t[k].isOp(u"(") && ++depth == 1)
                continue;
            if (t[k].isOp(u")") && --depth == 0)
                close = k;
            else if (depth == 1 && t[k].isOp(u","))
                args << QString();
            else
                args.last() += t[k].text;
        }
        if (close < 0 || args.size() < 3) {
            out += t[i].text;
            continue;
        }
        for (QString &a : args)
            a = decodeAsCase(a).trimmed();
        static const QRegularExpression number(QStringLiteral("^[-+]?\\s*(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?$"));
        const QString subject =
            number.match(args[1]).hasMatch() ? QStringLiteral("CAST((%1) AS NUMERIC)").arg(args[0]) : args[0];
        // Oracle returns the first result's type: text (or NULL) there makes the others text.
        if (textLiteral(args[2]))
            for (qsizetype r = 3; r < args.size(); ++r)
                if (r % 2 == 0 || (r == args.size() - 1 && args.size() % 2 == 0))
                    args[r] = oracleText(args[r]);
        QString c = QStringLiteral("(CASE");
        qsizetype k = 1;
        for (; k + 1 < args.size(); k += 2)
            c += QStringLiteral(" WHEN %1 IS NOT DISTINCT FROM %2 THEN %3").arg(subject, args[k], args[k + 1]);
        if (k < args.size())
            c += QStringLiteral(" ELSE ") + args[k];
        out += c + QStringLiteral(" END)");
        i = close;
    }
    return out;
}

// Oracle folds unquoted names to upper case, the server to lower: "PESO" is Oracle's unquoted
// PESO, which on the server is "peso".
QString serverName(const Token &tok)
{
    static const QRegularExpression upperName(QStringLiteral("^[A-Z_][A-Z0-9_$#]*$"));
    const auto folds = [](const QString &part) { return upperName.match(part).hasMatch(); };
    bool any = false;
    for (qsizetype k = 0; k < tok.parts.size(); ++k)
        any = any || (tok.quoted[k] && folds(tok.parts[k]));
    if (!any)
        return tok.text;
    QStringList parts;
    for (qsizetype k = 0; k < tok.parts.size(); ++k) {
        const QString &part = tok.parts[k];
        if (!tok.quoted[k])
            parts << part;
        else
            parts << u'"' + (folds(part) ? part.toLower() : QString(part).replace(u'"', QStringLiteral("\"\""))) + u'"';
    }
    return parts.join(u'.');
}

} // namespace

Rewrite rewriteOracle(const QString &sql, const std::function<QString(const QString &)> &routine)
{
    Rewrite out;
    if (db::sqlite::oracle::isSetRole(sql)) {
        out.noOp = true;
        return out;
    }
    const QVector<Token> t = tokenize(decodeAsCase(sql));
    const qsizetype first = nextSig(t, -1);
    QVector<Piece> pieces;
    pieces.reserve(t.size());
    QVector<NlsToChar> nls; // TO_CHAR calls with an NLS argument, innermost last
    const QSet<qsizetype> unnamed = subqueriesWithoutAlias(t);
    const QSet<qsizetype> bareNumbers = bareNumberItems(t);
    const bool hasLike = std::any_of(t.cbegin(), t.cend(), [](const Token &k) { return k.isWord(u"LIKE"); });
    for (qsizetype i = 0; i < t.size(); ++i) {
        const Token &tok = t[i];
        if (!nls.isEmpty() && i >= nls.last().dropFrom && i < nls.last().close)
            continue;
        if (!nls.isEmpty() && i == nls.last().close) {
            pieces << Piece{Piece::Close, tok.text};
            if (!nls.last().tail.isEmpty())
                pieces << Piece{Piece::Atom, nls.last().tail, false} << Piece{Piece::Close, QStringLiteral(")")};
            nls.removeLast();
            continue;
        }
        if (tok.isWord(u"TO_CHAR")) {
            const NlsToChar call = nlsToChar(t, i);
            if (call.dropFrom >= 0) {
                if (!call.tail.isEmpty())
                    pieces << Piece{Piece::Atom, call.wrap, true, false}
                           << Piece{Piece::Open, QStringLiteral("(")};
                nls << call;
            }
        }
        switch (tok.kind) {
        case Token::Space:
        case Token::Comment:
            pieces << Piece{Piece::Space, tok.text};
            break;
        case Token::String:
            pieces << Piece{Piece::Atom, tok.text == QLatin1String("''") ? QStringLiteral("NULL") : tok.text};
            break;
        case Token::Number:
            pieces << Piece{Piece::Atom, tok.text};
            if (bareNumbers.contains(i))
                pieces << Piece{Piece::Space, QStringLiteral(" AS \"%1\"").arg(tok.text.toUpper())};
            break;
        case Token::Param:
            pieces << Piece{Piece::Atom, tok.text.startsWith(u'?') ? u'$' + tok.text.mid(1) : tok.text};
            break;
        case Token::Op:
            if (tok.text == u'(') {
                refuseOuterJoinMark(t, i, sql);
                pieces << Piece{Piece::Open, tok.text};
            } else if (tok.text == u')') {
                pieces << Piece{Piece::Close, tok.text};
                if (unnamed.contains(i))
                    pieces << Piece{Piece::Space, QStringLiteral(" korvo_sub%1").arg(i)};
            } else if (tok.text == QLatin1String("||")) {
                pieces << Piece{Piece::Concat, tok.text};
            } else if (tok.text == u'/') {
                // Oracle never truncates a quotient; the server does for two integers.
                pieces << Piece{Piece::Atom, QStringLiteral("* 1.0 /"), false};
            } else {
                pieces << Piece{isBoundaryOp(tok.text) ? Piece::Boundary : Piece::Atom, tok.text, false};
            }
            break;
        case Token::Name: {
            const qsizetype next = nextSig(t, i);
            const bool call = next < t.size() && t[next].isOp(u"(");
            const int nParts = static_cast<int>(tok.parts.size());
            QStringList upper;
            for (int k = 0; k < nParts; ++k)
                upper << (tok.quoted[k] ? tok.parts[k] : tok.parts[k].toUpper());
            if (nParts >= 2 && !tok.quoted.last()
                && (upper.last() == QLatin1String("NEXTVAL") || upper.last() == QLatin1String("CURRVAL"))) {
                pieces << Piece{Piece::Atom, upper.last().toLower() + QStringLiteral("('")
                                                 + upper.mid(0, nParts - 1).join(u'.') + QStringLiteral("')")};
                break;
            }
            if (nParts == 2 || nParts == 3) {
                const QString name = routine(upper.join(u'.'));
                if (!name.isEmpty()) {
                    out.routine = true;
                    pieces << Piece{Piece::Atom, call ? name : name + QStringLiteral("()")};
                    break;
                }
                if (call && nParts == 3 && db::sqlite::oracle::isSchema(upper[0]))
                    throw DatabaseError(
                        QStringLiteral("Rotina inexistente no banco de dados: %1").arg(upper.join(u'.')), sql);
            }
            if (nParts == 1 && !tok.quoted[0]) {
                const QString &w = upper[0];
                if (!call && w == QLatin1String("SYSDATE")) {
                    pieces << Piece{Piece::Atom, QString::fromLatin1(kSysdate)};
                    out.sysdate = true;
                    break;
                }
                if (!call && w == QLatin1String("USER")) {
                    pieces << Piece{Piece::Atom, QStringLiteral("UPPER(SESSION_USER)")};
                    break;
                }
                if (call && w == QLatin1String("NVL")) {
                    pieces << Piece{Piece::Atom, QStringLiteral("COALESCE")};
                    break;
                }
                if (w == QLatin1String("DELETE") && i == first) {
                    const qsizetype target = nextSig(t, i);
                    pieces << Piece{Piece::Boundary, tok.text};
                    if (target < t.size() && !t[target].isWord(u"FROM"))
                        pieces << Piece{Piece::Space, QStringLiteral(" FROM")};
                    break;
                }
                if (isBoundaryWord(w)) {
                    pieces << Piece{Piece::Boundary, tok.text};
                    break;
                }
            }
            // A function's name is followed by its arguments, never an alias of what precedes.
            pieces << Piece{Piece::Atom, serverName(tok), true, !call};
            break;
        }
        }
    }
    out.sql = render(pieces, 0, pieces.size(), false);
    if (hasLike)
        out.likeAsText = render(pieces, 0, pieces.size(), true);
    return out;
}

} // namespace db::pg
