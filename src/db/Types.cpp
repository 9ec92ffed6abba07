#include "Types.h"

namespace db {

QString foldName(const QString &name)
{
    return name.toUpper();
}

void Params::set(const QString &name, const QVariant &value)
{
    const QString key = foldName(name);
    for (auto &item : items_)
        if (item.first == key) {
            item.second = value;
            return;
        }
    items_.append({key, value});
}

bool Params::contains(const QString &name) const
{
    const QString key = foldName(name);
    for (const auto &item : items_)
        if (item.first == key)
            return true;
    return false;
}

QVariant Params::value(const QString &name) const
{
    const QString key = foldName(name);
    for (const auto &item : items_)
        if (item.first == key)
            return item.second;
    return {};
}

namespace {
QString firstLineOf(const QString &sql)
{
    const QString t = sql.trimmed();
    const qsizetype nl = t.indexOf(u'\n');
    const QString line = (nl < 0 ? t : t.left(nl)).trimmed();
    // A role statement carries the role's password: never let it into a message.
    if (line.startsWith(QLatin1String("SET ROLE"), Qt::CaseInsensitive))
        return QStringLiteral("SET ROLE ...");
    return line;
}
} // namespace

DatabaseError::DatabaseError(const QString &engineMessage, const QString &statement, int code)
    : Erro(statement.isEmpty() ? engineMessage : engineMessage + u'\n' + firstLineOf(statement)),
      engineMessage_(engineMessage), firstLine_(firstLineOf(statement)), code_(code)
{
}

} // namespace db
