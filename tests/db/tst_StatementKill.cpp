// The process killed (SIGKILL) right before each statement of a run that records sides and
// reverses one, each in one transaction, then restarted on the same file: nothing is ever half
// done, and the restarted run finishes the work exactly once.
#include "db/Connection.h"
#include "db/Transaction.h"
#include "db/sqlite/Connection.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <stdexcept>

namespace {

constexpr int kSides = 3;
constexpr int kReversed = 3;

qint64 scalar(db::Connection &c, const QString &sql, const QVector<QVariant> &binds = {})
{
    return c.executeRaw(sql, binds).rows.value(0).value(0).toLongLong();
}

// A side: its weight row, its mark, and its report queued, together or not at all.
void record(db::Connection &c, int side)
{
    db::Transaction t(c);
    c.executeRaw(QStringLiteral("INSERT INTO weight (side, kg) VALUES (?1, ?2)"), {side, 100 + side});
    if (c.executeRaw(QStringLiteral("UPDATE mark SET weighed = 1 WHERE side = ?1 AND weighed = 0"), {side}).changes != 1)
        throw std::runtime_error("side already weighed");
    c.executeRaw(QStringLiteral("INSERT INTO outbox (side, kind) VALUES (?1, 'record')"), {side});
    t.commit();
}

void reverse(db::Connection &c, int side)
{
    db::Transaction t(c);
    c.executeRaw(QStringLiteral("DELETE FROM weight WHERE side = ?1"), {side});
    c.executeRaw(QStringLiteral("UPDATE mark SET weighed = 0 WHERE side = ?1"), {side});
    c.executeRaw(QStringLiteral("INSERT INTO outbox (side, kind) VALUES (?1, 'cancel')"), {side});
    t.commit();
}

// The child's work, resumable: what a killed run left undone is done now.
int childRun(const QString &file)
{
    auto c = db::sqlite::Connection::open(file);
    for (int side = 1; side <= kSides; ++side)
        if (scalar(*c, QStringLiteral("SELECT COUNT(*) FROM outbox WHERE side = ?1 AND kind = 'record'"), {side}) == 0)
            record(*c, side);
    if (scalar(*c, QStringLiteral("SELECT COUNT(*) FROM outbox WHERE kind = 'cancel'")) == 0)
        reverse(*c, kReversed);
    c.reset();
    std::printf("%lld\n", static_cast<long long>(db::statementsRun()));
    return 0;
}

struct Child {
    bool killed = false;
    int exitCode = -1;
    qint64 statements = -1;
};

Child runChild(const QString &file, qint64 killAt)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVO_KILL_CHILD"), file);
    if (killAt > 0)
        env.insert(QStringLiteral("KORVO_KILL_AT_STATEMENT"), QString::number(killAt));
    else
        env.remove(QStringLiteral("KORVO_KILL_AT_STATEMENT"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    Child out;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return out;
    }
    out.killed = p.exitStatus() == QProcess::CrashExit;
    out.exitCode = p.exitCode();
    out.statements = p.readAllStandardOutput().trimmed().toLongLong();
    return out;
}

QString freshFile(const QTemporaryDir &dir, qint64 n)
{
    const QString file = dir.filePath(QStringLiteral("kill-%1.db").arg(n));
    auto c = db::sqlite::Connection::open(file);
    c->executeScript(QStringLiteral(
        "CREATE TABLE mark (side INTEGER PRIMARY KEY, weighed INTEGER NOT NULL);"
        "CREATE TABLE weight (side INTEGER PRIMARY KEY REFERENCES mark(side), kg REAL NOT NULL);"
        "CREATE TABLE outbox (id INTEGER PRIMARY KEY, side INTEGER NOT NULL REFERENCES mark(side), kind TEXT NOT NULL);"
        "INSERT INTO mark VALUES (1, 0), (2, 0), (3, 0);"));
    return file;
}

// What must hold after any kill: a side is weighed exactly when it has a weight row, and its
// queued reports say the same (one record, less one cancellation).
QStringList inconsistencies(db::Connection &c)
{
    QStringList out;
    for (int side = 1; side <= kSides; ++side) {
        const bool marked = scalar(c, QStringLiteral("SELECT weighed FROM mark WHERE side = ?1"), {side}) == 1;
        const qint64 weights = scalar(c, QStringLiteral("SELECT COUNT(*) FROM weight WHERE side = ?1"), {side});
        const qint64 records =
            scalar(c, QStringLiteral("SELECT COUNT(*) FROM outbox WHERE side = ?1 AND kind = 'record'"), {side});
        const qint64 cancels =
            scalar(c, QStringLiteral("SELECT COUNT(*) FROM outbox WHERE side = ?1 AND kind = 'cancel'"), {side});
        if (weights != (marked ? 1 : 0))
            out << QStringLiteral("side %1: marked %2 with %3 weight rows").arg(side).arg(marked).arg(weights);
        if (records > 1 || cancels > records || records - cancels != (marked ? 1 : 0))
            out << QStringLiteral("side %1: %2 reports and %3 cancellations queued").arg(side).arg(records).arg(cancels);
    }
    return out;
}

} // namespace

class tst_StatementKill : public QObject {
    Q_OBJECT
private slots:
    void everyStatementBoundary()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Child clean = runChild(freshFile(dir, 0), 0);
        QCOMPARE(clean.killed, false);
        QCOMPARE(clean.exitCode, 0);
        // At least the statements of three recordings and a reversal.
        QVERIFY2(clean.statements >= 4 * kSides + 4, qPrintable(QString::number(clean.statements)));

        for (qint64 k = 1; k <= clean.statements; ++k) {
            const QString file = freshFile(dir, k);
            const Child killed = runChild(file, k);
            QVERIFY2(killed.killed, qPrintable(QStringLiteral("not killed before statement %1").arg(k)));
            {
                auto c = db::sqlite::Connection::open(file);
                const QStringList bad = inconsistencies(*c);
                QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("killed before statement %1: %2").arg(k).arg(bad.join(QStringLiteral("; ")))));
            }
            const Child restarted = runChild(file, 0);
            QCOMPARE(restarted.killed, false);
            QCOMPARE(restarted.exitCode, 0);
            auto c = db::sqlite::Connection::open(file);
            QVERIFY(inconsistencies(*c).isEmpty());
            QCOMPARE(scalar(*c, QStringLiteral("SELECT COUNT(*) FROM mark WHERE weighed = 1")), kSides - 1);
            QCOMPARE(scalar(*c, QStringLiteral("SELECT COUNT(*) FROM outbox")), kSides + 1);
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("KORVO_KILL_CHILD")) {
        QCoreApplication app(argc, argv);
        return childRun(qEnvironmentVariable("KORVO_KILL_CHILD"));
    }
    QCoreApplication app(argc, argv);
    tst_StatementKill t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_StatementKill.moc"
