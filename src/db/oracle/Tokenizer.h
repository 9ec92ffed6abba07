#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace db::oracle {

// One lexical token of an Oracle statement. Literals, quoted identifiers and comments
// are single tokens, so rewrites never reach inside them.
struct Token {
    enum Kind { Space, Comment, String, Name, Number, Param, Op };
    Kind kind = Space;
    qsizetype pos = 0;   // offset in the source text
    qsizetype len = 0;
    QString text;        // source text of the token
    // Name tokens: the dotted parts ("korvo_pec", "registro_abate"), unquoted ones as
    // written and quoted ones without their quotes.
    QStringList parts;
    QVector<bool> quoted;

    bool significant() const { return kind != Space && kind != Comment; }
    bool isOp(QStringView op) const { return kind == Op && text == op; }
    // A one-part unquoted name equal to `word` without regard to case.
    bool isWord(QStringView word) const
    {
        return kind == Name && parts.size() == 1 && !quoted[0]
               && parts[0].compare(word, Qt::CaseInsensitive) == 0;
    }
};

QVector<Token> tokenize(const QString &sql);

// The next significant token after `i` (the size of `t` when there is none).
qsizetype nextSig(const QVector<Token> &t, qsizetype i);

// Throws DatabaseError when the "(" at `i` opens Oracle's old outer-join mark "(+)", which
// neither engine can run.
void refuseOuterJoinMark(const QVector<Token> &t, qsizetype i, const QString &sql);

// The position of the first character of `sql` from `from` on that is neither blank nor inside
// a comment (the size of the text when there is none). Cheaper than tokenize for a first word.
qsizetype skipBlanksAndComments(const QString &sql, qsizetype from = 0);

// Reserved words (upper case) that never start or end an operand of `||`: a name in their
// place is no value.
bool isReservedWord(const QString &upper);

// Identifier characters after the first one.
inline bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}
inline bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

} // namespace db::oracle
