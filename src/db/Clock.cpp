/*
 * Supplies the current time from a replaceable function, or the local clock when none is set,
 * dropping milliseconds: 10:20:30.750 becomes 10:20:30.
 */
#include "db/Clock.h"

namespace db {
namespace {
std::function<QDateTime()> &clockSlot()
{
    static std::function<QDateTime()> c;
    return c;
}
} // namespace

void setClock(std::function<QDateTime()> clock)
{
    clockSlot() = std::move(clock);
}

bool clockFixed()
{
    return static_cast<bool>(clockSlot());
}

QDateTime now()
{
    QDateTime t = clockSlot() ? clockSlot()() : QDateTime::currentDateTime();
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

} // namespace db
