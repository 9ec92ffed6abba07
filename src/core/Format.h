#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace core {

// The station's number conventions: decimal ".", thousands ",".
// Delphi-style float format: '0' and '#' digit placeholders, '.', ',' grouping,
// up to three ';'-separated sections (positive;negative;zero), quoted literals.
// Rounds half away from zero on the value's decimal digits. Empty format = general.
QString formatFloat(const QString &format, double value);

// General float format: up to 15 significant digits, shortest, "E" notation for
// very large or very small values.
QString floatToStr(double value);

// Parses "[-]ddd[.ddd]" with "." (also accepts a single "," as the decimal separator
// when no "." is present); `ok` tells whether the whole text was a number.
double strToFloat(const QString &text, bool *ok = nullptr);
double strToFloatDef(const QString &text, double fallback);
int strToIntDef(const QString &text, int fallback);

// "dd/mm/yyyy"
QString formatDate(const QDate &d);
QString formatDateTime(const QDateTime &dt); // "dd/mm/yyyy hh:mm:ss"

// Removes leading and trailing characters whose code is 32 or below.
QString trim(const QString &s);
QString trimLeft(const QString &s);
QString trimRight(const QString &s);

// Letter case that leaves non-ASCII characters alone.
QString upperAscii(const QString &s);
QString lowerAscii(const QString &s);

// The value of a hexadecimal digit (either case); -1 for anything else.
int hexDigit(QChar c);

// A variant as text the way the station shows it (null -> empty; numbers in general format).
QString variantToText(const QVariant &v);

} // namespace core
