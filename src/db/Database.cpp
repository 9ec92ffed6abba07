#include "Database.h"
#include "Transaction.h"

#include "Dataset.h"

#include <QHash>
#include <QMutex>

namespace db {
namespace {
// A worker thread (the traceability sender) registers its own connection while the GUI thread
// looks names up; each Database is still used by one thread only.
QMutex &registryMutex()
{
    static QMutex m;
    return m;
}
QHash<QString, Database *> &registry()
{
    static QHash<QString, Database *> r;
    return r;
}
} // namespace

Database::Database(const QString &name) : name_(name)
{
    QMutexLocker lock(&registryMutex());
    registry().insert(foldName(name), this);
}

Database::~Database()
{
    close();
    QMutexLocker lock(&registryMutex());
    auto &r = registry();
    const QString key = foldName(name_);
    if (r.value(key) == this)
        r.remove(key);
}

Database *Database::find(const QString &name)
{
    QMutexLocker lock(&registryMutex());
    return registry().value(foldName(name), nullptr);
}

Database &Database::get(const QString &name)
{
    if (Database *d = find(name))
        return *d;
    throw Erro(QStringLiteral("Banco de dados \"%1\" não encontrado.").arg(name));
}

void Database::setParams(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = t.split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    setParams(lines);
}

void Database::setParams(const QStringList &lines)
{
    if (connected())
        throw Erro(QStringLiteral("Não é possível alterar os parâmetros de um banco de dados conectado."));
    params_ = lines;
}

QString Database::paramValue(const QString &key) const
{
    for (const QString &line : params_) {
        const qsizetype eq = line.indexOf(u'=');
        const QString k = eq < 0 ? line : line.left(eq);
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return eq < 0 ? QString() : line.mid(eq + 1);
    }
    return {};
}

void Database::attachHandle(void *handle, Driver driver)
{
    if (connection_ && connection_->rawHandle() == handle && connection_->driver() == driver
        && !connection_->owned())
        return;
    close();
    connection_ = adoptConnection(handle, driver);
}

void Database::detachHandle()
{
    if (connection_ && !connection_->owned()) {
        closeDataSets();
        connection_.reset();
    }
}

void *Database::attachedHandle() const
{
    return connection_ && !connection_->owned() ? connection_->rawHandle() : nullptr;
}

void Database::open()
{
    if (connected())
        return;
    connection_ = openConnection(paramValue(kFileKey));
    if (afterConnect)
        afterConnect(*this);
}

void Database::close()
{
    closeDataSets();
    connection_.reset();
}

void Database::closeDataSets()
{
    // close() unregisters, so iterate over a copy.
    const auto copy = datasets_;
    for (Dataset *ds : copy)
        ds->close();
    datasets_.clear();
}

Connection &Database::connection()
{
    if (connection_ && connection_->broken()) {
        // A session of our own is opened again (its after-connect step included), so the next
        // step of the station works once the server is back; the rows datasets hold stay.
        // The host's session is the host's to restore.
        if (!connection_->owned())
            throw DatabaseError(QStringLiteral("A conexão com o banco de dados foi perdida. Feche a tela e entre "
                                               "no sistema novamente."),
                                {});
        // Never inside a step: its work died with the session, what followed on a new one would
        // commit alone, and the step's own rollback still holds the old one. The step fails; the
        // next one reopens.
        if (connection_->inTransaction() || Transaction::openOnThisThread())
            throw DatabaseError(QStringLiteral("A conexão com o banco de dados foi perdida no meio da operação; "
                                               "nada dela foi gravado."),
                                {});
        connection_.reset();
    }
    if (!connection_)
        open();
    return *connection_;
}

void Database::registerDataset(Dataset *ds)
{
    datasets_.insert(ds);
}

void Database::unregisterDataset(Dataset *ds)
{
    datasets_.erase(ds);
}

} // namespace db
