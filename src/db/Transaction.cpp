#include "db/Transaction.h"

#include "db/Database.h"
#include "db/sqlite/Connection.h"

#include <sqlite3.h>

namespace db {

Transaction::Transaction(const QString &databaseName) : c_(Database::get(databaseName).connection())
{
    own_ = sqlite3_get_autocommit(c_.handle()) != 0;
    c_.executeRaw(own_ ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT korvo_passo"), {});
}

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit()
{
    done_ = true;
    if (sqlite3_get_autocommit(c_.handle()))
        return; // a block's own COMMIT ended it already
    c_.executeRaw(own_ ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE korvo_passo"), {});
}

void Transaction::rollback() noexcept
{
    if (done_)
        return;
    done_ = true;
    try {
        if (sqlite3_get_autocommit(c_.handle()))
            return;
        if (own_) {
            c_.executeRaw(QStringLiteral("ROLLBACK"), {});
        } else {
            c_.executeRaw(QStringLiteral("ROLLBACK TO korvo_passo"), {});
            c_.executeRaw(QStringLiteral("RELEASE korvo_passo"), {});
        }
    } catch (...) {
        // The engine already ended the transaction.
    }
}

} // namespace db
