#pragma once

#include <QString>
#include <QVariant>

namespace tools {

// The shortest decimal text that reads back as exactly this value, with "." and no
// exponent ("121.4", "0.000001", "-3"); not a number or infinity give "NaN", "Infinity".
QString shortestDecimal(double value);

// A value as a support tool prints it: NULL empty, whole numbers as they are, other
// numbers by shortestDecimal, dates "YYYY-MM-DD HH:MM:SS", bytes in hex.
QString valueText(const QVariant &value);

// One CSV field, quoted the RFC 4180 way when it holds a comma, a quote or a line break.
QString csvField(const QString &text);

// Control characters (C0, DEL, C1) written as \xHH, so a frame shows on one line as it came.
QString escapeControls(const QString &text);

} // namespace tools
