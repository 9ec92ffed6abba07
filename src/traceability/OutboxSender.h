#pragma once

#include "Outbox.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;
namespace db {
class Database;
}

namespace traceability {

// Delivers the outbox on a thread of its own, with a database connection of its own, so no one
// waits on the service. One report at a time, strictly in creation order: the oldest pending row
// is claimed with a lease (renewed while it is worked on; a dead station's lease runs out), and no
// newer row goes out while it is pending, so a cancellation never overtakes its weight. Each
// report gets up to three attempts in a row, logged like the service operations' attempts, then
// one attempt at a time after a pause of 1 s doubling up to 60 s. Every request carries the
// report's Idempotency-Key. Sent and refused-for-good reports leave the pending state; so does a
// report whose replies cannot be settled for setAsideAfter (set aside, outbox::kSeparado), and
// with it every later report of its side, which must not overtake it.
// On the embedded engine the sender also checkpoints the database's log for the whole process,
// so the station's commits never wait on a checkpoint.
//
//   OutboxSender::Settings s;
//   s.databaseParams = db::Database::get("Data_Base").params();
//   s.afterConnect = [](db::Database &d) { ...role, NLS settings, company on d.name()... };
//   s.codigoEmpresa = vCodigoEmpresa;
//   sender = std::make_unique<OutboxSender>(s);
//   connect(sender.get(), &OutboxSender::backlogChanged, ...);   // queued to the GUI thread
//   sender->start();
//   ...after a commit that enqueued a report: sender->wake();
class OutboxSender : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QStringList databaseParams;                      // opens the sender's own connection
        std::function<void(db::Database &)> afterConnect; // runs on the sender's thread
        int codigoEmpresa = 0;                           // company whose credentials are used
        QString owner;       // lease owner written to the rows; empty: host, process and a unique suffix
        int leaseSeconds = 30;
        int idleCheckMs = 1000; // how often an idle sender looks for reports other stations queued
        // One attempt (its token and the report) still without its whole reply after this fails
        // and goes again later under the same key: a reply that trickles in without end would
        // otherwise hold every report behind it.
        int attemptDeadlineMs = 10000;
        // How long a report whose replies cannot be settled (the service answers, but neither
        // takes nor refuses it) is retried before it is set aside, so the rest of the plant's
        // reports are not held behind it. Counted from its first such reply on this sender.
        std::chrono::milliseconds setAsideAfter = std::chrono::minutes(30);
    };

    explicit OutboxSender(Settings settings, QObject *parent = nullptr);
    ~OutboxSender() override; // stops
    OutboxSender(const OutboxSender &) = delete;
    OutboxSender &operator=(const OutboxSender &) = delete;

    void start();
    // Prompt: aborts the request in flight (not logged, not counted: the report stays pending and
    // its key makes a later repeat harmless), frees the lease, waits for the thread.
    void stop();
    bool running() const;
    // Looks at the outbox now instead of at the next idle check. Any thread.
    void wake();

    const QString &owner() const { return settings_.owner; }
    // The figures the sender read last. Any thread.
    OutboxBacklog backlog() const;

signals:
    // Emitted from the sender's thread whenever the figures change.
    void backlogChanged(const traceability::OutboxBacklog &backlog);
    // A report left the pending state: outbox::kEnviado, outbox::kRecusado or outbox::kSeparado.
    void reportFinished(qint64 id, const QString &state);
    // The sender could not work (the database did not open, a statement failed); it tries again.
    void problem(const QString &message);

private:
    struct Row;
    class Worker;
    void run();
    bool stopping() const { return stopping_.load(); }
    // Sleeps up to ms; stop() cuts it short, and so does wake() when `wakeable`. `chore` runs
    // about every second meanwhile.
    void pause(int ms, const std::function<void()> &chore = {}, bool wakeable = true);

    Settings settings_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stopping_{false};
    mutable QMutex mutex_;
    QWaitCondition wakeUp_;
    bool woken_ = false;
    std::atomic<bool> checkpointDue_{false};
    OutboxBacklog backlog_;
};

} // namespace traceability
