#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace db::oracle {

// A number as Oracle writes it without a format: "1", ".5", "-.5", "1234.25"
// (doubles read at 15 significant digits, which is what was stored).
QString numberText(const QVariant &number);

// TO_CHAR(number, format): 9 0 D G , . FM S MI; `decimal` and `group` are what D and G
// print. Throws Erro on a format it does not know.
QString formatNumber(const QVariant &number, const QString &format, QChar decimal, QChar group);

// TO_CHAR(date, format): YYYY YYY YY Y RRRR RR MM DD DDD D HH24 HH12 HH MI SS AM PM FM,
// quoted text and punctuation. Throws Erro on a format it does not know.
QString formatDate(QDate d, QTime t, const QString &format);
inline QString formatDate(const QDateTime &dt, const QString &format)
{
    return formatDate(dt.date(), dt.time(), format);
}

// TO_DATE(text, format) with the same elements; invalid when the text does not match.
QDateTime parseDate(const QString &text, const QString &format);

// The engine's stored date text ('YYYY-MM-DD HH:MM:SS' or 'YYYY-MM-DD'); invalid otherwise.
QDateTime storedDate(const QString &text);
QString storedDateText(const QDateTime &dt);

// Text as a number the way an implicit TO_NUMBER reads it: optional sign, digits, one
// `decimal` character, blanks around. Null variant when it is not a number.
QVariant parseNumber(const QString &text, QChar decimal);

// "NLS_NUMERIC_CHARACTERS=',.'" -> decimal ',' and group '.'; false when malformed.
bool parseNumericCharacters(const QString &nls, QChar &decimal, QChar &group);

// Exact decimal ROUND (half away from zero; negative places allowed) and MOD (sign of m;
// MOD(m, 0) = m). Integers stay integers.
QVariant roundNumber(const QVariant &n, int places);
QVariant truncNumber(const QVariant &n, int places);
QVariant modNumber(const QVariant &m, const QVariant &n);

// NUMBER's + - * / on two numbers (integers, or doubles taken as the shortest decimal that
// reads back as them): the nearest double of the exact decimal result. Throws Erro
// (ORA-01476) on division by zero.
enum class Arithmetic { Add, Subtract, Multiply, Divide };
double decimalArithmetic(Arithmetic op, const QVariant &a, const QVariant &b);

// A running sum of numbers kept as the exact decimal NUMBER would hold (SUM, AVG and their
// window forms). Plain data: an aggregate's zero-filled context is an empty sum.
struct ExactSum {
    __extension__ __int128 mantissa;
    int scale;
    qint64 count;      // values added and not removed
    bool fractional;   // a non-integer was added: the sum is no integer
    bool inexact;      // beyond what the exact form holds: `binary` is the answer
    double binary;     // the same sum in binary floating point

    // `sign` is +1 to add (a step), -1 to take a value out again (a window's inverse).
    void add(const QVariant &number, int sign = 1);
    // Null when nothing was added; an integer when only integers were.
    QVariant sum() const;
    QVariant average() const;
};

} // namespace db::oracle
