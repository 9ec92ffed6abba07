#pragma once

#include <QString>

namespace db {

class Connection;

// One step's work on a named database, all or nothing: rolls back unless committed. On its own
// it takes the write lock at once (a step that read first and wrote later would fail outright
// when another connection committed in between, instead of waiting its turn); inside work the
// host left open it is a savepoint of it. A block with a COMMIT of its own ends it early, this
// step's work included.
class Transaction {
public:
    explicit Transaction(const QString &databaseName);
    explicit Transaction(Connection &c);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback() noexcept;

    // A step is open on the calling thread (the statement counter counts only these: a
    // recording's or a reversal's statements come in the same order every run, the rest not).
    static bool openOnThisThread();

private:
    Connection &c_;
    bool own_ = false; // began the engine's transaction itself (none was open)
    bool done_ = false;
};

} // namespace db
