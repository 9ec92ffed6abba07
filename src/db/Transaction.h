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

// While it lives, commits on `c` do not wait for the disk: for a write whose loss in a power cut
// costs nothing (a use-date stamp), made on the line between two recordings that each wait for
// theirs. The engine keeps such commits in order and the next commit that waits makes them
// durable too. Inside open work it changes nothing: that work's commit waits as before.
class LazyDurability {
public:
    explicit LazyDurability(Connection &c);
    ~LazyDurability();
    LazyDurability(const LazyDurability &) = delete;
    LazyDurability &operator=(const LazyDurability &) = delete;

private:
    Connection &c_;
    QString restore_; // the session's own setting, to put back; empty: nothing changed
};

} // namespace db
