#include "db/sqlite/Connection.h"
#include "db/Database.h"
#include "hostdb/Fixture.h"
#include "traceability/OutboxSender.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <cstring>

using db::sqlite::Connection;

namespace {

// The log as the wal-index (the "-shm" file) describes it: frames in the log and frames
// already copied to the database file. Read from the file, so looking checkpoints nothing.
struct LogState {
    quint32 frames = 0;
    quint32 backfilled = 0;
};

LogState logState(const QString &database)
{
    QFile shm(database + QStringLiteral("-shm"));
    if (!shm.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = shm.read(100);
    if (head.size() < 100)
        return {};
    LogState s;
    std::memcpy(&s.frames, head.constData() + 16, sizeof s.frames);     // mxFrame
    std::memcpy(&s.backfilled, head.constData() + 96, sizeof s.backfilled); // nBackfill
    return s;
}

// A session the way the host hands one over: a bare handle the library adopts.
class HostSession {
public:
    explicit HostSession(const QString &file)
    {
        if (sqlite3_open(QFile::encodeName(file).constData(), &db_) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(file));
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=OFF");
        exec("CREATE TABLE IF NOT EXISTS carga (dados BLOB)");
        adopted_ = Connection::adopt(db_);
    }
    ~HostSession()
    {
        adopted_.reset();
        sqlite3_close(db_);
    }
    void exec(const char *sql) const
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("%s: %s", sql, sqlite3_errmsg(db_));
    }
    // One commit of about `pages` pages.
    void commit(int pages) const
    {
        exec(QStringLiteral("INSERT INTO carga VALUES (zeroblob(%1))").arg(pages * 4000).toUtf8().constData());
    }
    Connection &connection() const { return *adopted_; }

private:
    sqlite3 *db_ = nullptr;
    std::unique_ptr<Connection> adopted_;
};

constexpr int kPagesPerCommit = 20;
// Generous room for one commit's frames above a threshold.
constexpr quint32 kOneCommit = 3 * kPagesPerCommit;

enum class Checkpointer { None, OtherConnection, TheWritingConnection, Released };

} // namespace

class tst_WalCheckpoints : public QObject {
    Q_OBJECT
private slots:
    void commitsLeaveTheCheckpointToTheCheckpointer_data()
    {
        QTest::addColumn<Checkpointer>("checkpointer");
        QTest::addColumn<bool>("delegated");
        QTest::newRow("none: the commit checkpoints") << Checkpointer::None << false;
        QTest::newRow("another connection takes over") << Checkpointer::OtherConnection << true;
        QTest::newRow("the writer itself is the checkpointer") << Checkpointer::TheWritingConnection << false;
        QTest::newRow("a checkpointer that went") << Checkpointer::Released << false;
    }
    void commitsLeaveTheCheckpointToTheCheckpointer()
    {
        QFETCH(Checkpointer, checkpointer);
        QFETCH(bool, delegated);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("estacao.db"));
        HostSession station(file);
        const auto sender = Connection::open(file);
        std::atomic<int> due{0};
        std::shared_ptr<void> guard;
        if (checkpointer == Checkpointer::OtherConnection || checkpointer == Checkpointer::Released)
            guard = sender->takeOverCheckpoints([&] { ++due; });
        if (checkpointer == Checkpointer::TheWritingConnection)
            guard = station.connection().takeOverCheckpoints([&] { ++due; });
        if (checkpointer == Checkpointer::Released)
            guard.reset();

        // Well past the threshold, in commits of the station's size.
        quint32 highest = 0;
        while (highest < quint32(Connection::kCheckpointFrames) * 3 / 2) {
            station.commit(kPagesPerCommit);
            const LogState s = logState(file);
            if (delegated)
                QCOMPARE(s.backfilled, 0u);
            if (s.frames < highest)
                break; // restarted after an inline checkpoint
            highest = s.frames;
        }
        if (!delegated) {
            QCOMPARE(due.load(), 0);
            QVERIFY(highest < quint32(Connection::kCheckpointFrames) + kOneCommit);
            return;
        }
        QVERIFY(due.load() > 0);
        // The checkpointer copies the whole log on its own connection; the station's next
        // commit then writes the log from its start again.
        const Connection::CheckpointResult r = sender->checkpoint();
        QCOMPARE(quint32(r.logFrames), highest);
        QCOMPARE(r.checkpointedFrames, r.logFrames);
        const qint64 walSize = QFileInfo(file + QStringLiteral("-wal")).size();
        station.commit(kPagesPerCommit);
        QVERIFY(logState(file).frames < kOneCommit);
        QCOMPARE(QFileInfo(file + QStringLiteral("-wal")).size(), walSize);
    }

    // A checkpointer that never gets round to it does not let the log grow without bound.
    void aStalledCheckpointerDoesNotLetTheLogGrow()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("estacao.db"));
        HostSession station(file);
        const auto sender = Connection::open(file);
        std::atomic<int> due{0};
        const auto guard = sender->takeOverCheckpoints([&] { ++due; });
        quint32 highest = 0;
        for (;;) {
            station.commit(10 * kPagesPerCommit);
            const LogState s = logState(file);
            if (s.frames < highest)
                break;
            highest = s.frames;
            QVERIFY(highest < quint32(Connection::kForcedCheckpointFrames) + 10 * kOneCommit);
        }
        QVERIFY(highest >= quint32(Connection::kForcedCheckpointFrames));
        QVERIFY(due.load() > 0);
    }

    // While a sender runs on the embedded engine it is the process's checkpointer: the log the
    // station writes is copied and started again without the station checkpointing. A
    // checkpointer that does nothing was there first, so only the sender taking over can
    // restart the log before it reaches the forced size.
    void theSenderCheckpointsTheStationsLog()
    {
        hostdb::Fixture f;
        const auto base = f.attach();
        const QString file = f.target();
        const auto idle = Connection::open(file);
        const auto doesNothing = idle->takeOverCheckpoints([] {});

        traceability::OutboxSender::Settings s;
        s.databaseParams = base->params();
        s.idleCheckMs = 50;
        traceability::OutboxSender sender(s);
        sender.start();

        auto &station = Connection::of(f.connection());
        station.executeScript(QStringLiteral("CREATE TABLE carga (dados BLOB)"));
        quint32 highest = 0;
        bool restarted = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                station.executeScript(QStringLiteral("INSERT INTO carga VALUES (zeroblob(80000))"));
                const LogState now = logState(file);
                restarted = now.frames < highest;
                highest = std::max(highest, now.frames);
                return restarted;
            }(),
            60000);
        QVERIFY(highest >= quint32(Connection::kCheckpointFrames));
        QVERIFY(highest < quint32(Connection::kForcedCheckpointFrames));
        sender.stop();
    }
};

QTEST_GUILESS_MAIN(tst_WalCheckpoints)
#include "tst_WalCheckpoints.moc"
