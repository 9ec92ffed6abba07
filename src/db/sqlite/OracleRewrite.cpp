/*
 * Turns one Oracle statement into SQL the engine accepts, and works out which column or number
 * each positional parameter stands for. rewriteStatement tokenizes the text, drops or refuses what
 * has no counterpart, and maps each remaining token to a Piece. ExpressionRewriter then folds the
 * pieces into operands and function calls, one parenthesis level at a time, noting parameters
 * compared with numbers. Two further scans read the tokens, not the pieces, to tie parameters to
 * columns. The scans share one target map in which a later entry replaces an earlier one, so their
 * order decides the result.
 */
#include "OracleRewrite.h"

#include "db/oracle/Tokenizer.h"
#include "db/Types.h"

#include <QSet>

#include <algorithm>

namespace db::sqlite::oracle {

using namespace ::db::oracle;

namespace {

// Embedded quotes are doubled before wrapping, so a"b comes out as "a""b" and cannot end the
// identifier early.
QString quoteIdent(const QString &name)
{
    QString s = name;
    s.replace(u'"', QLatin1String("\"\""));
    return u'"' + s + u'"';
}


// The output of the first pass: rewritten text per token, with what the expression pass needs.
struct Piece {
    // Atom is an operand, Word a reserved word in upper case, and Other anything left, such as
    // commas and comparison operators. Comments travel as Space, so the folding steps look past
    // them but still output them.
    enum Kind { Space, Atom, Word, Open, Close, Concat, Additive, Multiplicative, Other };
    Kind kind;
    QString text;
    bool number = false; // a numeric literal
};

// The position of a lone positional parameter ("?3"), or 0.
int loneParameter(const QString &text)
{
    // A bare "?" has no position, and a merged operand such as "(?3)" starts with another
    // character; both give 0.
    if (text.size() < 2 || text[0] != u'?')
        return 0;
    bool ok = false;
    // The whole remainder must be a number: "?3" gives 3, while an operand that merely begins with
    // a parameter fails the conversion and gives 0.
    const int n = text.mid(1).toInt(&ok);
    return ok ? n : 0;
}

bool isIntegerLiteral(const QString &text)
{
    // The emptiness test is needed because all_of is true for an empty range. "10" passes; "1.5"
    // and the signed "-3" do not.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Expressions, level by level: `||` with Oracle's precedence; with `exact`, also NUMBER's
// decimal + - * / as function calls, comparisons of text with numbers made numeric, and
// numbers in LIKE written as Oracle writes them.
class ExpressionRewriter {
public:
    // Both references are kept, not copied, so the pieces and the set must outlive the rewriter.
    // The const methods still add to the set through its reference.
    ExpressionRewriter(const QVector<Piece> &p, bool exact, QSet<int> &numericParameters)
        : pieces(p), exact(exact), numericParameters(numericParameters)
    {
    }

    QString run() { return render(0, pieces.size()); }

private:
    // One operand, operator or blank at the current level. An operand may already hold the
    // rendered text of a whole call, group or CASE, so later steps treat it as indivisible.
    struct Item {
        Piece::Kind kind;
        QString text;
        bool keywordBeforeParen = false;
        bool number = false; // known to be a number: a numeric literal or decimal arithmetic
        bool cast = false;   // compared with a text: carries NUMERIC affinity
    };
    const QVector<Piece> &pieces;
    const bool exact;
    QSet<int> &numericParameters;

    // Expects `open` to index an Open piece. Returns the index of its partner before `end`, or -1
    // when the parentheses do not balance within the range.
    qsizetype matchingClose(qsizetype open, qsizetype end) const
    {
        int depth = 0;
        for (qsizetype i = open; i < end; ++i) {
            if (pieces[i].kind == Piece::Open)
                ++depth;
            else if (pieces[i].kind == Piece::Close && --depth == 0)
                return i;
        }
        return -1;
    }

    // Counts nested CASE words so that an inner END does not close the outer CASE. `caseAt` itself
    // raises the depth to 1; -1 means no matching END was found.
    qsizetype matchingEnd(qsizetype caseAt, qsizetype end) const
    {
        int depth = 0;
        for (qsizetype i = caseAt; i < end; ++i) {
            if (pieces[i].kind == Piece::Open) {
                const qsizetype c = matchingClose(i, end);
                if (c < 0)
                    return -1;
                // A parenthesised group is skipped whole, so a CASE inside it does not affect the
                // count.
                i = c;
            } else if (pieces[i].kind == Piece::Word && pieces[i].text == QLatin1String("CASE")) {
                ++depth;
            } else if (pieces[i].kind == Piece::Word && pieces[i].text == QLatin1String("END") && --depth == 0) {
                return i;
            }
        }
        return -1;
    }

    static bool isChainOp(const Item &it)
    {
        return it.kind == Piece::Concat || it.kind == Piece::Additive || it.kind == Piece::Multiplicative;
    }

    // Renders the half-open range [b, e). Groups and CASE bodies are rendered by recursion first,
    // then this level is folded from the tightest operator to the loosest. In exact mode `a + b *
    // 2 || c` becomes ORA_CONCAT(ORA_ADD(a, ORA_MUL(b, 2)), c).
    QString render(qsizetype b, qsizetype e) const
    {
        QVector<Item> items;
        for (qsizetype i = b; i < e; ++i) {
            const Piece &p = pieces[i];
            if (p.kind == Piece::Open) {
                const qsizetype close = matchingClose(i, e);
                if (close < 0) { // unbalanced: leave the rest alone for the engine to reject
                    for (; i < e; ++i)
                        items << Item{Piece::Other, pieces[i].text};
                    break;
                }
                // The recursion gets only what lies between the parentheses, so each call sees a
                // single level and operators never pair up across a parenthesis.
                const QString group = p.text + render(i + 1, close) + pieces[close].text;
                // A function call: the name, any blanks and the argument list form one operand.
                qsizetype prev = items.size() - 1;
                while (prev >= 0 && items[prev].kind == Piece::Space)
                    --prev;
                if (prev >= 0 && items[prev].kind == Piece::Atom && !items[prev].keywordBeforeParen) {
                    QString merged;
                    for (qsizetype k = prev; k < items.size(); ++k)
                        merged += items[k].text;
                    // The name and blanks are replaced by one Atom whose number flag stays false,
                    // since a call's result type is not known here. In `LENGTH(x) = 3` it is
                    // therefore the 3 that gets the cast.
                    items.resize(prev);
                    items << Item{Piece::Atom, merged + group};
                } else {
                    items << Item{Piece::Atom, group};
                }
                i = close;
            } else if (p.kind == Piece::Word && p.text == QLatin1String("CASE")) {
                const qsizetype end = matchingEnd(i, e);
                // With no matching END the word is kept as plain text and the scan goes on with
                // the next piece.
                if (end < 0) {
                    items << Item{Piece::Other, p.text};
                    continue;
                }
                // The complete CASE becomes one operand, so an operator before or after it takes
                // the whole expression and not just the piece next to it.
                items << Item{Piece::Atom, p.text + render(i + 1, end) + pieces[end].text};
                i = end;
            } else if (p.kind == Piece::Word) {
                // Keywords taking a parenthesised list (IN, EXISTS, VALUES...) are not calls.
                items << Item{Piece::Other, p.text, true};
            } else {
                // Only numeric literals arrive here with the number flag set; parameters and
                // column names start as not known to be numbers.
                items << Item{p.kind, p.text, false, p.number};
            }
        }
        // Signs must be merged before multiplication is folded: `-2 * x` has to become ORA_MUL(-2,
        // x), and in `a * -b` the operator needs an Atom on its right.
        if (exact) {
            mergeSigns(items);
            foldArithmetic(items, Piece::Multiplicative);
        }
        // Runs in both modes, because the precedence of `||` differs even where arithmetic stays
        // as plain operators.
        foldConcats(items);
        // Additive operators in a chain with `||` are already folded by now, so only chains
        // without one remain. Comparisons come after all arithmetic so that each side is a single
        // item, and LIKE comes last because it clears the flags set before it.
        if (exact) {
            foldArithmetic(items, Piece::Additive);
            numericComparisons(items);
            likeAsText(items);
        }
        QString out;
        // The cast is written only here, so the item text stays bare while comparisons inspect it.
        // In `5 BETWEEN a AND b` the 5 is flagged twice but wrapped once.
        for (const Item &it : items)
            out += it.cast ? QStringLiteral("CAST(") + it.text + QStringLiteral(" AS NUMERIC)") : it.text;
        return out;
    }

    // A sign not after an operand belongs to what follows it.
    static void mergeSigns(QVector<Item> &items)
    {
        for (qsizetype k = 0; k < items.size(); ++k) {
            if (items[k].kind != Piece::Additive)
                continue;
            const qsizetype before = prevSignificant(items, k);
            // A plus or minus right after an operand is binary and is left for the additive fold.
            if (before >= 0 && items[before].kind == Piece::Atom)
                continue;
            qsizetype operand = nextSignificant(items, k);
            // Several signs in a row, as in `- - x`, are gathered up to the first operand.
            while (operand >= 0 && items[operand].kind == Piece::Additive)
                operand = nextSignificant(items, operand);
            if (operand < 0 || items[operand].kind != Piece::Atom)
                continue;
            QString text;
            for (qsizetype i = k; i <= operand; ++i)
                text += items[i].text;
            // The sign keeps what is known of its operand: -5 is still a number, while -x still is
            // not.
            const bool number = items[operand].number;
            items.remove(k, operand - k + 1);
            items.insert(k, Item{Piece::Atom, text, false, number});
        }
    }

    // Returns a null string for other operators such as `%`, which makes foldArithmetic leave them
    // as they are.
    static QString arithmeticFunction(const QString &op)
    {
        if (op == u'+')
            return QStringLiteral("ORA_ADD");
        if (op == u'-')
            return QStringLiteral("ORA_SUB");
        if (op == u'*')
            return QStringLiteral("ORA_MUL");
        if (op == u'/')
            return QStringLiteral("ORA_DIV");
        return QString();
    }

    // Binary operators of one precedence, left to right, as calls. Whole-number literals on
    // both sides stay as they are: nothing decimal to keep.
    static void foldArithmetic(QVector<Item> &items, Piece::Kind kind)
    {
        for (qsizetype k = 0; k < items.size(); ++k) {
            if (items[k].kind != kind)
                continue;
            const QString fn = arithmeticFunction(items[k].text);
            const qsizetype l = prevSignificant(items, k);
            const qsizetype r = nextSignificant(items, k);
            // A missing or non-operand neighbour means this is not a binary operation. That covers
            // the star in COUNT(*) and the one in `SELECT *`.
            if (fn.isEmpty() || l < 0 || r < 0 || items[l].kind != Piece::Atom || items[r].kind != Piece::Atom)
                continue;
            QString text;
            // Division is excluded from the shortcut because the engine would truncate it: 1 / 2
            // would give 0, so it becomes ORA_DIV(1, 2). A kept result is no longer a bare
            // literal, so `2 * 3 * 4` becomes ORA_MUL(2 * 3, 4).
            if (fn != QLatin1String("ORA_DIV") && isIntegerLiteral(items[l].text) && isIntegerLiteral(items[r].text)) {
                for (qsizetype i = l; i <= r; ++i)
                    text += items[i].text;
            } else {
                text = fn + u'(' + items[l].text + QStringLiteral(", ") + items[r].text + u')';
            }
            items.remove(l, r - l + 1);
            items.insert(l, Item{Piece::Atom, text, false, true});
            // Resuming at the new operand makes it the left side of the next operator: `a - b - c`
            // becomes ORA_SUB(ORA_SUB(a, b), c).
            k = l;
        }
    }

    // Oracle compares a text with a number as numbers. The number side gets NUMERIC affinity
    // (the engine then reads the other side as a number), and a text bound there is read as
    // a number before it is bound.
    void numericComparisons(QVector<Item> &items) const
    {
        // Acts only when exactly one side is known to be a number. `?1 = 5` becomes `?1 = CAST(5
        // AS NUMERIC)` and records parameter 1; two numbers, or two operands of unknown type, stay
        // untouched.
        auto compare = [&](qsizetype a, qsizetype b) {
            if (a < 0 || b < 0 || items[a].kind != Piece::Atom || items[b].kind != Piece::Atom
                || items[a].number == items[b].number)
                return;
            Item &num = items[a].number ? items[a] : items[b];
            const Item &other = items[a].number ? items[b] : items[a];
            num.cast = true;
            // Only a parameter standing alone is recorded, since a parameter inside a larger
            // expression is not itself what is compared.
            if (const int p = loneParameter(other.text))
                numericParameters.insert(p);
        };
        for (qsizetype k = 0; k < items.size(); ++k) {
            if (items[k].kind != Piece::Other)
                continue;
            const QString &op = items[k].text;
            if (op == u'=' || op == u'<' || op == u'>' || op == QLatin1String("<>") || op == QLatin1String("!=")
                || op == QLatin1String("<=") || op == QLatin1String(">=")) {
                compare(prevSignificant(items, k), nextSignificant(items, k));
            } else if (op == QLatin1String("BETWEEN")) {
                qsizetype subject = prevSignificant(items, k);
                // In `x NOT BETWEEN 1 AND 9` the subject stands before the NOT.
                if (subject >= 0 && items[subject].text == QLatin1String("NOT"))
                    subject = prevSignificant(items, subject);
                const qsizetype low = nextSignificant(items, k);
                // The low bound is already a single item, so the AND right after it belongs to
                // BETWEEN and is not a logical AND.
                const qsizetype andAt = low < 0 ? -1 : nextSignificant(items, low);
                if (andAt < 0 || items[andAt].text != QLatin1String("AND"))
                    continue;
                // Each bound is judged on its own: in `a BETWEEN 1 AND b` the 1 is cast and b is
                // left alone.
                compare(subject, low);
                compare(subject, nextSignificant(items, andAt));
            }
        }
    }

    // LIKE reads numbers as text the way TO_CHAR writes them (.5, 120), not the engine's way.
    static void likeAsText(QVector<Item> &items)
    {
        // A quoted literal is already text and stays bare; other operands are wrapped in a
        // one-argument call, so `x LIKE ?1` becomes `ORA_CONCAT(x) LIKE ORA_CONCAT(?1)`. The flags
        // are cleared so that no numeric cast is put around the text.
        auto asText = [&](qsizetype i) {
            if (i >= 0 && items[i].kind == Piece::Atom && !items[i].text.startsWith(u'\'')) {
                items[i].text = QStringLiteral("ORA_CONCAT(") + items[i].text + u')';
                items[i].number = false;
                items[i].cast = false;
            }
        };
        for (qsizetype k = 0; k < items.size(); ++k) {
            if (items[k].kind != Piece::Other || items[k].text != QLatin1String("LIKE"))
                continue;
            qsizetype subject = prevSignificant(items, k);
            if (subject >= 0 && items[subject].text == QLatin1String("NOT"))
                subject = prevSignificant(items, subject);
            asText(subject);
            asText(nextSignificant(items, k));
        }
    }

    // Searches strictly before i, passing over blanks and comments. Returns -1 when nothing is
    // left, which callers must test before indexing.
    static qsizetype prevSignificant(const QVector<Item> &items, qsizetype i)
    {
        for (--i; i >= 0; --i)
            if (items[i].kind != Piece::Space)
                return i;
        return -1;
    }
    static qsizetype nextSignificant(const QVector<Item> &items, qsizetype i)
    {
        for (++i; i < items.size(); ++i)
            if (items[i].kind != Piece::Space)
                return i;
        return -1;
    }

    // Oracle gives `||`, `+` and `-` one precedence, left to right; the engine binds `||`
    // tighter. Each additive expression that holds a `||` becomes nested ORA_CONCAT calls.
    void foldConcats(QVector<Item> &items) const
    {
        // The first `||` met in a chain folds the whole chain, including operators on both sides.
        // `a || b + 1 || c` in exact mode becomes ORA_CONCAT(ORA_ADD(ORA_CONCAT(a, b), 1), c).
        for (qsizetype k = 0; k < items.size(); ++k) {
            if (items[k].kind != Piece::Concat)
                continue;
            const qsizetype leftAtom = prevSignificant(items, k);
            if (leftAtom < 0 || items[leftAtom].kind != Piece::Atom)
                continue;
            // Walks left to the start of the chain. Outside exact mode products and signs are
            // still separate items, so for `-a * b || c` the walk goes from b over a to the
            // leading minus.
            qsizetype first = leftAtom;
            for (;;) {
                const qsizetype op = prevSignificant(items, first);
                if (op < 0 || !isChainOp(items[op]))
                    break;
                const qsizetype before = prevSignificant(items, op);
                if (before >= 0 && items[before].kind == Piece::Atom)
                    first = before;
                else if (items[op].kind == Piece::Additive)
                    first = op; // a sign
                else
                    break;
            }
            // Right: [signs] atom { op [signs] atom }
            qsizetype last = leftAtom;
            // Starts again from the atom left of the `||`, so the first operator seen is that `||`
            // itself. `last` moves only after a complete operand, which keeps a dangling operator
            // out of the fold.
            qsizetype at = nextSignificant(items, leftAtom);
            while (at >= 0 && isChainOp(items[at])) {
                qsizetype operand = nextSignificant(items, at);
                while (operand >= 0 && items[operand].kind == Piece::Additive)
                    operand = nextSignificant(items, operand);
                if (operand < 0 || items[operand].kind != Piece::Atom)
                    break;
                last = operand;
                at = nextSignificant(items, operand);
            }
            // Nothing usable follows the `||`, so the text is left as written.
            if (last == leftAtom)
                continue;

            // Split into terms at binary additive and concatenation operators.
            struct Term {
                QString op;
                QString text;
            };
            // The first term has no operator; each later one carries the operator that joins it to
            // what came before.
            QVector<Term> terms{{QString(), QString()}};
            bool afterOperand = false;
            for (qsizetype i = first; i <= last; ++i) {
                const Item &it = items[i];
                // A plus or minus counts as binary only after an operand. In `a || -b` the minus
                // stays in the second term, and a multiplicative operator never splits a term.
                if (afterOperand && (it.kind == Piece::Concat || it.kind == Piece::Additive)) {
                    terms << Term{it.text, QString()};
                    afterOperand = false;
                    continue;
                }
                terms.last().text += it.text;
                if (it.kind == Piece::Atom)
                    afterOperand = true;
                else if (it.kind != Piece::Space)
                    afterOperand = false;
            }
            QString expr = terms[0].text.trimmed();
            QStringList args;
            for (qsizetype t = 1; t < terms.size(); ++t) {
                const QString operand = terms[t].text.trimmed();
                // Neighbouring `||` operands collect into one call, so `a || b || c` gives
                // ORA_CONCAT(a, b, c) and not nested calls.
                if (terms[t].op == QLatin1String("||")) {
                    if (args.isEmpty())
                        args << expr;
                    args << operand;
                } else {
                    // A pending concatenation must be closed before plus or minus applies, because
                    // the arithmetic works on everything to its left.
                    if (!args.isEmpty()) {
                        expr = QStringLiteral("ORA_CONCAT(") + args.join(QLatin1String(", ")) + u')';
                        args.clear();
                    }
                    // Terms are split only at `||`, plus and minus, so the function name found
                    // here is never empty.
                    if (exact)
                        expr = arithmeticFunction(terms[t].op) + u'(' + expr + QStringLiteral(", ") + operand + u')';
                    else
                        expr += u' ' + terms[t].op + u' ' + operand;
                }
            }
            const bool number = args.isEmpty() && exact; // ends with + or -
            if (!args.isEmpty())
                expr = QStringLiteral("ORA_CONCAT(") + args.join(QLatin1String(", ")) + u')';
            items.remove(first, last - first + 1);
            items.insert(first, Item{Piece::Atom, expr, false, number});
            // Continuing from the folded item keeps the loop index valid after the removal.
            k = first;
        }
    }
};

// The engine's name for a (possibly schema-qualified) table name token.
QString tableName(const Token &t)
{
    // Unquoted parts are folded to upper case and quoted ones keep their case, so korvo.pessoa
    // gives KORVO.PESSOA. The result carries no quotes; it is a lookup name, not SQL text.
    QStringList parts;
    for (qsizetype k = 0; k < t.parts.size(); ++k)
        parts << (t.quoted[k] ? t.parts[k] : t.parts[k].toUpper());
    return parts.join(u'.');
}

int paramPosition(const Token &t)
{
    // Drops the leading character, so "?3" gives 3; a remainder that is not a number gives 0.
    return t.text.mid(1).toInt();
}

bool isComparison(const Token &t)
{
    // The same operators numericComparisons handles, tested here on tokens and not on rendered
    // items.
    return t.kind == Token::Op
           && (t.text == u'=' || t.text == u'<' || t.text == u'>' || t.text == QLatin1String("<>")
               || t.text == QLatin1String("!=") || t.text == QLatin1String("<=") || t.text == QLatin1String(">="));
}

// `column op ?n` and `?n op column` on a table of the statement: the parameter is compared
// with that column, so a text bound there is read as the column's number.
void findComparedColumns(const QVector<Token> &t, QHash<int, BindTarget> &targets)
{
    QHash<QString, QString> tables; // alias or table name -> table
    QSet<QString> distinct;
    // The scan ignores nesting, so tables of subqueries land in the same map and count towards
    // `distinct`.
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!(t[i].isWord(u"FROM") || t[i].isWord(u"JOIN") || t[i].isWord(u"UPDATE")))
            continue;
        for (qsizetype k = nextSig(t, i); k < t.size() && t[k].kind == Token::Name;) {
            const QString table = tableName(t[k]);
            // Keyed by the last part alone: `FROM korvo.pessoa p` makes both PESSOA and P lead to
            // KORVO.PESSOA.
            tables.insert(t[k].parts.last().toUpper(), table);
            distinct.insert(table);
            k = nextSig(t, k);
            if (k < t.size() && t[k].isWord(u"AS"))
                k = nextSig(t, k);
            // A reserved word such as WHERE after the table name starts the next clause and must
            // not be taken for an alias.
            if (k < t.size() && t[k].kind == Token::Name && !isReservedWord(t[k].parts[0].toUpper())) {
                tables.insert(t[k].parts[0].toUpper(), table);
                k = nextSig(t, k);
            }
            if (k >= t.size() || !t[k].isOp(u","))
                break;
            k = nextSig(t, k);
        }
    }
    if (distinct.isEmpty())
        return;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!isComparison(t[i]))
            continue;
        qsizetype a = i - 1;
        while (a >= 0 && !t[a].significant())
            --a;
        const qsizetype b = nextSig(t, i);
        if (a < 0 || b >= t.size())
            continue;
        const Token *column = nullptr, *param = nullptr;
        if (t[a].kind == Token::Name && t[b].kind == Token::Param) {
            column = &t[a];
            param = &t[b];
        } else if (t[a].kind == Token::Param && t[b].kind == Token::Name) {
            column = &t[b];
            param = &t[a];
        } else {
            continue;
        }
        // The tokenizer delivers keywords as names too, so a reserved word beside the operator is
        // ruled out as a column. So are names of more than two parts.
        if (column->parts.size() > 2 || isReservedWord(column->parts.last().toUpper()))
            continue;
        QString table;
        // A qualifier must match a known table or alias. An unqualified column is resolved only
        // when the statement names a single table, since otherwise its owner is ambiguous.
        if (column->parts.size() == 2)
            table = tables.value(column->parts[0].toUpper());
        else if (distinct.size() == 1)
            table = *distinct.begin();
        if (table.isEmpty())
            continue;
        const QString name = column->quoted.last() ? column->parts.last() : column->parts.last().toUpper();
        // The final true sets these targets apart from those findBindTargets makes for stored
        // values, which leave that member at its default.
        targets.insert(paramPosition(*param), BindTarget{table, name, true});
    }
}

// INSERT INTO t (c1, c2) VALUES (?1, ?2) and UPDATE t SET c = ?n: which column each
// parameter is stored into.
void findBindTargets(const QVector<Token> &t, QHash<int, BindTarget> &targets)
{
    const qsizetype n = t.size();
    qsizetype i = nextSig(t, -1);
    if (i >= n)
        return;
    if (t[i].isWord(u"INSERT")) {
        i = nextSig(t, i);
        if (i >= n || !t[i].isWord(u"INTO"))
            return;
        i = nextSig(t, i);
        if (i >= n || t[i].kind != Token::Name)
            return;
        const QString table = tableName(t[i]);
        i = nextSig(t, i);
        // A name here that is not VALUES is an alias; `table` already holds the real name.
        if (i < n && t[i].kind == Token::Name && !t[i].isWord(u"VALUES")) // alias
            i = nextSig(t, i);
        if (i >= n || !t[i].isOp(u"("))
            return;
        QStringList columns;
        // Column order matters, because values are matched to columns by position. Anything but
        // names and commas ends the search without targets.
        for (i = nextSig(t, i); i < n && !t[i].isOp(u")"); i = nextSig(t, i)) {
            if (t[i].kind == Token::Name)
                columns << (t[i].quoted.last() ? t[i].parts.last() : t[i].parts.last().toUpper());
            else if (!t[i].isOp(u","))
                return;
        }
        i = nextSig(t, i);
        if (i >= n || !t[i].isWord(u"VALUES"))
            return;
        i = nextSig(t, i);
        if (i >= n || !t[i].isOp(u"("))
            return;
        // Values at depth 1, split at commas; only a lone parameter has a target.
        int depth = 0;
        int index = 0;
        qsizetype itemStart = -1;
        int itemTokens = 0;
        for (i = nextSig(t, i); i < n; i = nextSig(t, i)) {
            const Token &tok = t[i];
            // The opening parenthesis is already consumed, so depth 0 is the value list itself and
            // a closing parenthesis there ends it.
            const bool closes = depth == 0 && tok.isOp(u")");
            if (depth == 0 && (tok.isOp(u",") || closes)) {
                // For `INSERT INTO t (a, b, c) VALUES (?1, NVL(?2, 0), ?3)` this maps 1 to A and 3
                // to C. The call has several tokens, so ?2 gets no target, yet it still advances
                // the index. The size test covers lists with more values than columns.
                if (itemTokens == 1 && itemStart >= 0 && t[itemStart].kind == Token::Param && index < columns.size())
                    targets.insert(paramPosition(t[itemStart]), BindTarget{table, columns[index]});
                ++index;
                itemStart = -1;
                itemTokens = 0;
                if (closes)
                    break;
                continue;
            }
            if (tok.isOp(u"("))
                ++depth;
            else if (tok.isOp(u")"))
                --depth;
            if (itemStart < 0)
                itemStart = i;
            ++itemTokens;
        }
    } else if (t[i].isWord(u"UPDATE")) {
        i = nextSig(t, i);
        if (i >= n || t[i].kind != Token::Name)
            return;
        const QString table = tableName(t[i]);
        i = nextSig(t, i);
        if (i < n && t[i].kind == Token::Name && !t[i].isWord(u"SET"))
            i = nextSig(t, i);
        if (i >= n || !t[i].isWord(u"SET"))
            return;
        int depth = 0;
        for (i = nextSig(t, i); i < n; i = nextSig(t, i)) {
            const Token &tok = t[i];
            if (tok.isOp(u"("))
                ++depth;
            else if (tok.isOp(u")"))
                --depth;
            // Names inside parentheses belong to calls or subqueries and are not assignment
            // targets.
            if (depth != 0 || tok.kind != Token::Name)
                continue;
            // Ends the SET list, so an equality in the WHERE clause is not mistaken for an
            // assignment.
            if (tok.isWord(u"WHERE") || tok.isWord(u"RETURNING"))
                break;
            const qsizetype eq = nextSig(t, i);
            if (eq >= n || !t[eq].isOp(u"="))
                continue;
            const qsizetype val = nextSig(t, eq);
            if (val >= n || t[val].kind != Token::Param)
                continue;
            const qsizetype after = nextSig(t, val);
            // The parameter must be the entire value: `SET a = ?1, b = ?2` yields both, but in
            // `SET a = ?1 + b` what is stored is not the parameter, so none is recorded.
            if (after < n && !t[after].isOp(u",") && !t[after].isWord(u"WHERE") && !t[after].isOp(u";")
                && !t[after].isWord(u"RETURNING"))
                continue;
            const QString column = tok.quoted.last() ? tok.parts.last() : tok.parts.last().toUpper();
            targets.insert(paramPosition(t[val]), BindTarget{table, column});
            i = val;
        }
    }
}

} // namespace

bool isSchema(const QString &upperName)
{
    // The match is exact, so callers pass the name already in upper case; "korvo" is not found.
    static const QSet<QString> schemas = {QStringLiteral("KORVO"),     QStringLiteral("KORVO_PEC"),
                                          QStringLiteral("KORVO_PCP"), QStringLiteral("KORVO_VEN"),
                                          QStringLiteral("KORVO_FIS"), QStringLiteral("KORVO_MAT")};
    return schemas.contains(upperName);
}

bool isSetRole(const QString &sql)
{
    const QVector<Token> t = tokenize(sql);
    // Starting at -1 lets the search find the first significant token, so leading blanks and
    // comments do not hide the statement.
    const qsizetype a = nextSig(t, -1);
    const qsizetype b = nextSig(t, a);
    return b < t.size() && t[a].isWord(u"SET") && t[b].isWord(u"ROLE");
}

// Throws DatabaseError for a name in a known schema that is called but is not a routine. When noOp
// comes back set, sql is empty and there is nothing to run, so callers must test noOp first.
Rewrite rewriteStatement(const QString &sql, const std::function<bool(const QString &)> &isRoutine)
{
    Rewrite out;
    QVector<Token> t = tokenize(sql);
    const qsizetype first = nextSig(t, -1);
    if (first < t.size() && t[first].isWord(u"SET")) {
        const qsizetype second = nextSig(t, first);
        if (second < t.size() && t[second].isWord(u"ROLE")) {
            out.noOp = true;
            return out;
        }
    }

    // A locking clause ends an Oracle query. The engine has no row locks: a step's transaction
    // holds the write lock from its start, which is what the clause asks for here.
    {
        int depth = 0;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i].isOp(u"("))
                ++depth;
            else if (t[i].isOp(u")"))
                --depth;
            else if (depth == 0 && t[i].isWord(u"FOR")) {
                const qsizetype next = nextSig(t, i);
                if (next < t.size() && t[next].isWord(u"UPDATE")) {
                    // Everything from FOR to the end goes, including any column list or wait
                    // option. A FOR inside parentheses is not considered.
                    t.resize(i);
                    while (!t.isEmpty() && !t.last().significant())
                        t.removeLast();
                    break;
                }
            }
        }
    }

    // The schema must stay readable without the dialect's functions.
    const bool exact = first >= t.size() || !(t[first].isWord(u"CREATE") || t[first].isWord(u"ALTER"));
    QVector<Piece> pieces;
    pieces.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        const Token &tok = t[i];
        switch (tok.kind) {
        case Token::Space:
        case Token::Comment:
            pieces << Piece{Piece::Space, tok.text};
            break;
        case Token::String:
            // Oracle treats the empty string as NULL, so the literal is replaced by the keyword. A
            // literal holding even one blank is kept.
            pieces << Piece{Piece::Atom, tok.text == QLatin1String("''") ? QStringLiteral("NULL") : tok.text};
            break;
        case Token::Number:
            pieces << Piece{Piece::Atom, tok.text, true};
            break;
        case Token::Param:
            pieces << Piece{Piece::Atom, tok.text};
            break;
        // Operators are sorted by precedence for the second pass. Outside exact mode division gets
        // a factor of 1.0, so 7 / 2 is written 7 * 1.0 / 2 and gives 3.5.
        case Token::Op:
            if (tok.text == u'(') {
                refuseOuterJoinMark(t, i, sql);
                pieces << Piece{Piece::Open, tok.text};
            } else if (tok.text == u')') {
                pieces << Piece{Piece::Close, tok.text};
            } else if (tok.text == QLatin1String("||")) {
                pieces << Piece{Piece::Concat, tok.text};
            } else if (tok.text == u'+' || tok.text == u'-') {
                pieces << Piece{Piece::Additive, tok.text};
            } else if (tok.text == u'/') {
                // NUMBER columns keep integral values as integers; Oracle never truncates.
                pieces << Piece{Piece::Multiplicative, exact ? tok.text : QStringLiteral("* 1.0 /")};
            } else if (tok.text == u'*' || tok.text == u'%') {
                pieces << Piece{Piece::Multiplicative, tok.text};
            } else {
                pieces << Piece{Piece::Other, tok.text};
            }
            break;
        // The order of these tests matters: sequences and routines must be recognised before the
        // schema test, which would refuse a routine call or quote either as a table.
        case Token::Name: {
            const qsizetype next = nextSig(t, i);
            const bool call = next < t.size() && t[next].isOp(u"(");
            const int nParts = static_cast<int>(tok.parts.size());
            QStringList upper;
            for (int k = 0; k < nParts; ++k)
                upper << (tok.quoted[k] ? tok.parts[k] : tok.parts[k].toUpper());
            const bool plainFirst = !tok.quoted[0];
            // korvo.seq.nextval becomes NEXTVAL('KORVO.SEQ'), with the sequence name passed as
            // text.
            if (nParts >= 2 && !tok.quoted.last() && upper.last() == QLatin1String("NEXTVAL")) {
                pieces << Piece{Piece::Atom, QStringLiteral("NEXTVAL('") + upper.mid(0, nParts - 1).join(u'.')
                                                 + QStringLiteral("')")};
                break;
            }
            if ((nParts == 2 || nParts == 3) && isRoutine(upper.join(u'.'))) {
                const QString name = quoteIdent(upper.join(u'.'));
                // Oracle lets a routine without arguments be called without parentheses, but the
                // engine needs them to see a function and not a column.
                pieces << Piece{Piece::Atom, call ? name : name + QStringLiteral("()")};
                break;
            }
            if (nParts >= 2 && isSchema(upper[0])) {
                qsizetype prev = i - 1;
                while (prev >= 0 && !t[prev].significant())
                    --prev;
                // In `INSERT INTO korvo.pessoa (nome)` or `CREATE TABLE korvo.pessoa (...)` the
                // parenthesis opens a column list, so the name must not be taken for a call.
                const bool columnList = nParts == 2 && prev >= 0 && (t[prev].isWord(u"INTO") || t[prev].isWord(u"TABLE"));
                if ((call && !columnList) || nParts > 3)
                    throw DatabaseError(QStringLiteral("Rotina inexistente no banco de dados: %1").arg(upper.join(u'.')), sql);
                // Schema and table become one quoted identifier with the dot inside:
                // korvo.pessoa.nome is written "KORVO.PESSOA".NOME.
                QString text = quoteIdent(upper[0] + u'.' + upper[1]);
                if (nParts == 3)
                    text += u'.' + (tok.quoted[2] ? quoteIdent(upper[2]) : upper[2]);
                pieces << Piece{Piece::Atom, text};
                break;
            }
            if (nParts == 1 && plainFirst) {
                const QString &w = upper[0];
                // Oracle writes these without parentheses, while here they are functions. Quoted
                // or qualified names do not reach this test, so a column "USER" keeps its meaning.
                if (!call && (w == QLatin1String("SYSDATE") || w == QLatin1String("USER"))) {
                    pieces << Piece{Piece::Atom, w + QStringLiteral("()")};
                    break;
                }
                if (call && w == QLatin1String("NVL")) {
                    pieces << Piece{Piece::Atom, QStringLiteral("IFNULL")};
                    break;
                }
                // Oracle allows `DELETE t`, and the missing FROM is supplied. Only the first word
                // of the statement qualifies, which leaves ON DELETE in a table definition alone.
                if (w == QLatin1String("DELETE") && i == first) {
                    const qsizetype target = nextSig(t, i);
                    pieces << Piece{Piece::Word, w};
                    if (target < t.size() && !t[target].isWord(u"FROM"))
                        pieces << Piece{Piece::Space, QStringLiteral(" FROM")};
                    break;
                }
                // NULL is a value, so it must be an Atom and be tested before the reserved words;
                // otherwise `NULL || x` would have no left operand to fold.
                if (w == QLatin1String("NULL")) {
                    pieces << Piece{Piece::Atom, w};
                    break;
                }
                if (isReservedWord(w)) {
                    // The upper-case text is what the second pass matches for CASE, END, BETWEEN,
                    // AND, NOT and LIKE.
                    pieces << Piece{Piece::Word, w};
                    break;
                }
            }
            QStringList text;
            for (int k = 0; k < nParts; ++k)
                text << (tok.quoted[k] ? quoteIdent(tok.parts[k]) : upper[k]);
            pieces << Piece{Piece::Atom, text.join(u'.')};
            break;
        }
        }
    }
    QSet<int> numericParameters;
    // run() also fills numericParameters, so it must finish before the loop below reads the set.
    out.sql = ExpressionRewriter(pieces, exact, numericParameters).run();
    for (const int p : std::as_const(numericParameters))
        out.targets.insert(p, BindTarget{});
    // A column found here replaces the plain numeric entry of the same parameter, giving the more
    // specific target.
    if (exact)
        findComparedColumns(t, out.targets);
    // Runs last, so a parameter that is both compared and stored ends up with the column it is
    // stored into.
    findBindTargets(t, out.targets);
    return out;
}

} // namespace db::sqlite::oracle
