#include "db/pg/OracleDialect.h"

#include "db/Types.h"
#include "db/oracle/Format.h"
#include "db/sqlite/OracleRewrite.h"
#include "db/oracle/Tokenizer.h"

#include <QRegularExpression>
#include <QSet>
#include <QVector>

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

// Renders pieces [b, e), folding each `||` chain of this level into one CONCAT.
QString render(const QVector<Piece> &p, qsizetype b, qsizetype e)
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
        level << Piece{Piece::Atom, p[i].text + render(p, i + 1, close) + p[close].text, true, false};
        i = close;
    }

    QString out;
    QVector<QString> terms;
    QString term;
    bool chain = false;
    auto flush = [&] {
        if (chain && !terms.isEmpty() && !term.trimmed().isEmpty()) {
            QStringList args;
            for (const QString &t : std::as_const(terms))
                args << t.trimmed();
            args << term.trimmed();
            // Keep the blanks around the chain where they were.
            const QString &first = terms.first();
            qsizetype lead = 0, trail = 0;
            while (lead < first.size() && first[lead].isSpace())
                ++lead;
            while (trail < term.size() && term[term.size() - 1 - trail].isSpace())
                ++trail;
            out += first.left(lead) + QStringLiteral("NULLIF(CONCAT(") + args.join(QStringLiteral(", "))
                   + QStringLiteral("), '')") + term.right(trail);
        } else {
            for (const QString &t : std::as_const(terms))
                out += t + QStringLiteral("||");
            out += term;
        }
        terms.clear();
        term.clear();
        chain = false;
    };
    bool afterOperand = false; // the term so far ends with a value
    for (const Piece &piece : std::as_const(level)) {
        if (piece.kind == Piece::Atom && piece.name && afterOperand) {
            // A name right after a value is the value's alias: the chain ends before it.
            flush();
            out += piece.text;
            afterOperand = false;
        } else if (piece.kind == Piece::Boundary) {
            flush();
            out += piece.text;
            afterOperand = false;
        } else if (piece.kind == Piece::Concat) {
            terms << term;
            term.clear();
            chain = true;
            afterOperand = false;
        } else {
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
    if (out.close >= 0 && commas.size() == 1) {
        // TO_CHAR(n, fmt): D and G print the session's characters.
        const qsizetype format = nextSig(t, commas[0]);
        const QString f = t[format].text;
        if (t[format].kind != Token::String || nextSig(t, format) != out.close || f.contains(u',')
            || f.contains(u'.') || !(f.contains(u'D', Qt::CaseInsensitive) || f.contains(u'G', Qt::CaseInsensitive)))
            return {};
        out.dropFrom = out.close;
        out.wrap = QStringLiteral("TRANSLATE");
        out.tail = QStringLiteral(", '.,', COALESCE(NULLIF(current_setting('korvo.nls_numeric_characters', true), ''), ',.')");
        return out;
    }
    if (out.close < 0 || commas.size() != 2)
        return {};
    const qsizetype nls = nextSig(t, commas[1]);
    if (t[nls].kind != Token::String || nextSig(t, nls) != out.close)
        return {};
    QString text = t[nls].text.mid(1, t[nls].text.size() - 2);
    text.replace(QLatin1String("''"), QLatin1String("'"));
    QChar decimal, group;
    if (!db::oracle::parseNumericCharacters(text, decimal, group))
        return {};
    out.dropFrom = commas[1];
    // A literal ',' or '.' in the format prints as itself in Oracle: nothing to translate then.
    const qsizetype format = nextSig(t, commas[0]);
    if (t[format].kind == Token::String && (t[format].text.contains(u',') || t[format].text.contains(u'.')))
        return out;
    auto quoted = [](QChar c) { return c == u'\'' ? QStringLiteral("''") : QString(c); };
    out.wrap = QStringLiteral("TRANSLATE");
    out.tail = QStringLiteral(", '.,', '") + quoted(decimal) + quoted(group) + u'\'';
    return out;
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
    qsizetype prev = -1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i].kind == Token::Space || t[i].kind == Token::Comment)
            continue;
        if (t[i].isOp(u"(")) {
            const qsizetype inner = nextSig(t, i);
            open << (prev >= 0 && (t[prev].isWord(u"FROM") || t[prev].isWord(u"JOIN")) && inner < t.size()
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
    const QVector<Token> t = tokenize(sql);
    const qsizetype first = nextSig(t, -1);
    QVector<Piece> pieces;
    pieces.reserve(t.size());
    QVector<NlsToChar> nls; // TO_CHAR calls with an NLS argument, innermost last
    const QSet<qsizetype> unnamed = subqueriesWithoutAlias(t);
    const QSet<qsizetype> bareNumbers = bareNumberItems(t);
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
    out.sql = render(pieces, 0, pieces.size());
    return out;
}

} // namespace db::pg
