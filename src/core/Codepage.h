#pragma once

#include <QByteArray>
#include <QString>

namespace core {

// Windows-1252, the 8-bit code page of the station's printers and scales.
// Characters it lacks become '?'.
QByteArray toWindows1252(const QString &text);
QString fromWindows1252(const QByteArray &bytes);

} // namespace core
