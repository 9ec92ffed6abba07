#pragma once

#include <QDateTime>

#include <functional>

namespace db {

// The database's clock (SYSDATE), whole seconds. Tests fix it; unset, the embedded engine
// takes the local clock and a server its own.
void setClock(std::function<QDateTime()> clock);
bool clockFixed();
QDateTime now();

} // namespace db
