#pragma once

#include <QVariant>

namespace labels {

// Converts a label parameter's value to the type a query parameter of that type number
// holds (1 text, 3 integer, 6 float, 11 date-time; others pass unchanged). Null stays null.
// False when the value cannot take that type.
bool convertParam(const QVariant &valor, quint8 tipoDados, QVariant &out);

} // namespace labels
