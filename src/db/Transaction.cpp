/*
 * Makes a group of database writes succeed or fail together, and can relax how long commits wait
 * for the disk. The outermost step owns the engine's transaction, while steps inside it use
 * savepoints, so an inner rollback leaves the outer work intact. Both classes act in the
 * constructor and undo in the destructor, so scope decides their extent.
 */
#include "db/Transaction.h"

#include "db/Connection.h"
#include "db/Database.h"

namespace db {
namespace {
// Nested steps share this name; the engine resolves it to the newest savepoint, so steps must end
// innermost first.
const QString kSavepoint = QStringLiteral("korvo_passo");
thread_local int t_openSteps = 0;
}

bool Transaction::openOnThisThread()
{
    return t_openSteps > 0;
}

Transaction::Transaction(const QString &databaseName) : Transaction(Database::get(databaseName).connection()) {}

Transaction::Transaction(Connection &c) : c_(c)
{
    ++t_openSteps;
    try {
        own_ = !c_.inTransaction();
        if (own_)
            c_.beginWrite();
        else
            c_.savepoint(kSavepoint);
    } catch (...) {
        // A throwing constructor gets no destructor call, so the count is taken back here.
        --t_openSteps;
        throw;
    }
}

Transaction::~Transaction()
{
    rollback();
    // The count drops only here, so a committed step still counts as open until destroyed.
    --t_openSteps;
}

void Transaction::commit()
{
    done_ = true;
    if (!c_.inTransaction())
        return; // a block's own COMMIT ended it already
    if (own_)
        c_.commit();
    else
        c_.releaseSavepoint(kSavepoint);
}

void Transaction::rollback() noexcept
{
    if (done_)
        return;
    done_ = true;
    try {
        if (!c_.inTransaction())
            return;
        if (own_) {
            c_.rollback();
        } else {
            // Rolling back to a savepoint leaves it in place; the release removes it.
            c_.rollbackToSavepoint(kSavepoint);
            c_.releaseSavepoint(kSavepoint);
        }
    } catch (...) {
        // The engine already ended the transaction.
    }
}

LazyDurability::LazyDurability(Connection &c) : c_(c)
{
    if (c_.inTransaction())
        return;
    if (c_.driver() == Driver::Sqlite) {
        // In WAL mode NORMAL keeps every commit in order and the file sound; only FULL waits.
        const QString level = c_.executeRaw(QStringLiteral("PRAGMA synchronous"), {}).rows.value(0).value(0).toString();
        // Levels 0 and 1 already do not wait in WAL mode; 2 and 3 are lowered.
        if (level.toInt() < 2)
            return;
        c_.executeScript(QStringLiteral("PRAGMA synchronous=NORMAL"));
        restore_ = level;
    } else {
        const QString level =
            c_.executeRaw(QStringLiteral("SELECT current_setting('synchronous_commit')"), {}).rows.value(0).value(0).toString();
        if (level == QLatin1String("off"))
            return;
        // The false makes the setting last for the session, not just this statement's transaction.
        c_.executeRaw(QStringLiteral("SELECT set_config('synchronous_commit', 'off', false)"), {});
        restore_ = level;
    }
}

LazyDurability::~LazyDurability()
{
    if (restore_.isEmpty())
        return;
    try {
        if (c_.driver() == Driver::Sqlite)
            c_.executeScript(QStringLiteral("PRAGMA synchronous=") + QString::number(restore_.toInt()));
        else
            c_.executeRaw(QStringLiteral("SELECT set_config('synchronous_commit', ?1, false)"), {restore_});
    } catch (...) {
        // A session that broke meanwhile has no setting left to restore.
    }
}

} // namespace db
