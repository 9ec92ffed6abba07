#include "db/Transaction.h"

#include "db/Connection.h"
#include "db/Database.h"

namespace db {
namespace {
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
        --t_openSteps;
        throw;
    }
}

Transaction::~Transaction()
{
    rollback();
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
            c_.rollbackToSavepoint(kSavepoint);
            c_.releaseSavepoint(kSavepoint);
        }
    } catch (...) {
        // The engine already ended the transaction.
    }
}

} // namespace db
