/*
 * Holds the process-wide routine registry: a hash keyed by upper-case name and a change counter,
 * both read and written under one mutex.
 */
#include "Routines.h"

#include "Connection.h"

#include <QHash>
#include <QMutex>

namespace db::sqlite {
namespace {
QMutex &mutex()
{
    static QMutex m;
    return m;
}
QHash<QString, Routine> &table()
{
    static QHash<QString, Routine> t;
    return t;
}
int &generation()
{
    static int g = 0;
    return g;
}
} // namespace

void registerRoutine(Routine r)
{
    QMutexLocker lock(&mutex());
    // Taken before r is moved from, because the order in which insert's arguments are evaluated is
    // not fixed.
    const QString key = r.name.toUpper();
    table().insert(key, std::move(r));
    // Also moves when an existing name is replaced, within the same lock as the insert.
    ++generation();
}

int routinesGeneration()
{
    QMutexLocker lock(&mutex());
    return generation();
}

const Routine *findRoutine(const QString &qualifiedName)
{
    QMutexLocker lock(&mutex());
    auto it = table().constFind(qualifiedName.toUpper());
    return it == table().constEnd() ? nullptr : &it.value();
}

QVector<const Routine *> routines()
{
    QMutexLocker lock(&mutex());
    QVector<const Routine *> out;
    for (auto it = table().constBegin(); it != table().constEnd(); ++it)
        out << &it.value();
    return out;
}

} // namespace db::sqlite
