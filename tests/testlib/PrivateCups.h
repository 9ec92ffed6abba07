#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testlib {

// A private CUPS scheduler for one test: cupsd in the foreground on a Unix socket in a
// temporary folder, with a capture backend that keeps every job's bytes. While it runs,
// CUPS_SERVER points the whole process (libcups, lpadmin) at it; stop() leaves it pointing
// at the dead socket, so "no server" can be tested, and the destructor restores it.
class PrivateCups {
public:
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups &) = delete;
    PrivateCups &operator=(const PrivateCups &) = delete;

    // Starts the daemon and waits until it accepts connections. On failure, `error`
    // tells why (the scheduler's own log included).
    bool start(QString *error = nullptr);
    void stop();
    bool running() const;
    QString socketPath() const;

    // A raw queue (no driver, no filter) whose jobs are captured byte for byte.
    bool addRawQueue(const QString &name, QString *error = nullptr);
    bool setDefault(const QString &name, QString *error = nullptr);

    // The jobs captured so far on the queue, oldest first.
    QList<QByteArray> jobs(const QString &queue) const;
    // Waits until at least `count` jobs were captured (or the timeout passed) and returns them.
    QList<QByteArray> waitForJobs(const QString &queue, int count, int timeoutMs = 10000) const;

private:
    bool lpadmin(const QStringList &args, QString *error);
    QString captureDir(const QString &queue) const;

    std::unique_ptr<QTemporaryDir> dir_;
    QProcess cupsd_;
    QByteArray previousServer_;
    bool hadPreviousServer_ = false;
    bool serverSet_ = false;
};

} // namespace testlib
