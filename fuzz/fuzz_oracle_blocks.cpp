// Random anonymous blocks through the block parser and runner, on a connection that only
// keeps the transaction's books: a block must leave no savepoint or transaction of its own
// behind, whether it ends normally or a statement fails.
#include "FuzzCheck.h"

#include "db/Connection.h"
#include "db/Types.h"
#include "db/oracle/Blocks.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

using fuzzcheck::check;

namespace {

// Stands in for an engine: it holds no data and just tracks whether a transaction is open and how
// many savepoints exist. The checks in its methods fire at the moment the runner breaks the order,
// and the target reads the public counters afterwards.
class BookConnection : public db::Connection {
public:
    BookConnection(FuzzedDataProvider &in) : in_(in) {}

    db::Driver driver() const override { return db::Driver::Sqlite; }
    void *rawHandle() const override { return nullptr; }
    bool owned() const override { return true; }
    bool inTransaction() const override { return inTransaction_; }
    // Goes through executeRaw so that a transaction opened this way enters the same books.
    void beginWrite() override { executeRaw(QStringLiteral("BEGIN"), {}); }
    void executeScript(const QString &) override {}

    // What a statement inside the block does: changes some rows, none, or fails.
    db::Result execute(const QString &sql, const db::Params &) override
    {
        check(!sql.trimmed().isEmpty(), "a block runs no empty statement");
        check(inTransaction_ && savepoints_ > 0, "a block's statement runs inside its savepoint");
        ++statements;
        // 0 fails, 1 changes no row, and 2 to 5 change 1 to 4 rows. Once the outcome bytes run out
        // the provider returns the lower bound, so every later statement fails.
        const auto outcome = in_.ConsumeIntegralInRange<int>(0, 5);
        if (outcome == 0)
            throw db::DatabaseError(QStringLiteral("falha simulada"), sql);
        db::Result r;
        r.changes = outcome == 1 ? 0 : outcome - 1;
        return r;
    }

    db::Result executeRaw(const QString &sql, const QVector<QVariant> &) override
    {
        const QString s = sql.trimmed().toUpper();
        if (s == QLatin1String("BEGIN")) {
            check(!inTransaction_, "no BEGIN inside a transaction");
            inTransaction_ = true;
        } else if (s == QLatin1String("COMMIT") || s == QLatin1String("ROLLBACK")) {
            // These two match the whole text, so ROLLBACK TO SAVEPOINT falls through to its own
            // branch. Ending the transaction drops all its savepoints, hence the reset to 0.
            check(inTransaction_, "COMMIT or ROLLBACK inside a transaction");
            inTransaction_ = false;
            savepoints_ = 0;
        } else if (s.startsWith(QLatin1String("SAVEPOINT "))) {
            check(inTransaction_, "savepoint inside a transaction");
            ++savepoints_;
        } else if (s.startsWith(QLatin1String("RELEASE SAVEPOINT "))) {
            check(savepoints_ > 0, "a released savepoint exists");
            --savepoints_;
        } else if (s.startsWith(QLatin1String("ROLLBACK TO SAVEPOINT "))) {
            // Rolling back to a savepoint keeps it in place, so the count stays as it is until a
            // RELEASE or the end of the transaction.
            check(savepoints_ > 0, "a savepoint rolled back to exists");
        } else {
            check(false, "the runner sends only transaction control raw");
        }
        return {};
    }

    bool inTransaction_ = false;
    int savepoints_ = 0;
    int statements = 0;

private:
    FuzzedDataProvider &in_;
};

// Names under KORVO. get a SELECT in front of the call and others get nothing, so the runner meets
// both answers.
QString callPrefix(const QString &upper)
{
    return upper.startsWith(QLatin1String("KORVO.")) ? QStringLiteral("SELECT ") : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool hostTransaction = in.ConsumeBool();
    // Outcomes are split off before the block text, so a change in one need not disturb the other.
    // The provider built on them below keeps a pointer, so this string has to outlive it.
    const std::string outcomes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 64));
    const std::string block = in.ConsumeRemainingBytesAsString();
    const QString sql = fuzzcheck::text(reinterpret_cast<const uint8_t *>(block.data()), block.size());

    const bool isBlock = db::oracle::isAnonymousBlock(sql);

    FuzzedDataProvider decide(reinterpret_cast<const uint8_t *>(outcomes.data()), outcomes.size());
    BookConnection c(decide);
    // Plays a host that already has a transaction open when the block arrives.
    if (hostTransaction)
        c.executeRaw(QStringLiteral("BEGIN"), {});
    // An Erro is an accepted ending; the books are checked below in either case.
    try {
        const int changed = db::oracle::executeBlock(c, sql, {}, callPrefix);
        check(changed >= 0, "rows changed are never negative");
    } catch (const Erro &) {
    }
    // What the dispatcher does not take for a block never runs as one.
    if (!isBlock)
        check(c.statements == 0, "only a block runs statements");
    // Looks for the words anywhere, even in a literal or comment. A false hit merely skips the
    // last check, while a real COMMIT may rightly have closed the host's transaction.
    const bool committedInside = sql.contains(QLatin1String("COMMIT"), Qt::CaseInsensitive)
                      || sql.contains(QLatin1String("ROLLBACK"), Qt::CaseInsensitive);
    check(c.savepoints_ == 0, "the block's savepoint is gone");
    if (!hostTransaction)
        check(!c.inTransaction_, "a block outside a transaction leaves none open");
    else if (!committedInside)
        check(c.inTransaction_, "a block leaves the host's transaction open");
    return 0;
}
