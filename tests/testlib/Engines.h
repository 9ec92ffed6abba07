#pragma once

// The engine a database test runs on. ctest registers such a test once per engine, with
// KORVO_TEST_ENGINE=sqlite (the default) or postgresql; on the server each test gets a fresh
// database of the run's private server.

#include "db/Connection.h"
#include "db/sqlite/Connection.h"
#include "hostdb/Fixture.h"
#include "hostdb/Schema.h"
#include "testlib/PrivatePostgres.h"
#include "testlib/TestSupport.h"

#include <QtGlobal>

#include <memory>

namespace dbtest {

inline db::Driver engine()
{
    db::Driver d = db::Driver::Sqlite;
    const QString name = qEnvironmentVariable("KORVO_TEST_ENGINE");
    if (!name.isEmpty() && !db::driverFromName(name, d))
        qFatal("KORVO_TEST_ENGINE=%s names no engine", qPrintable(name));
    return d;
}

inline bool onServer()
{
    return engine() == db::Driver::Postgresql;
}

// The same thing said in each engine's own SQL (DDL, mostly).
inline QString perEngine(const QString &sqlite, const QString &postgresql)
{
    return onServer() ? postgresql : sqlite;
}

// Named parameter values for a statement.
inline db::Params params(std::initializer_list<std::pair<QString, QVariant>> values)
{
    db::Params p;
    for (const auto &[k, v] : values)
        p.set(k, v);
    return p;
}

// A fresh database on the engine under test: empty, or with the host's schemas, sequences and
// stored routines.
class ScratchDatabase {
public:
    enum class Content { Empty, HostDatabase };
    explicit ScratchDatabase(Content content = Content::Empty)
    {
        if (onServer())
            pg_ = std::make_unique<testlib::PgDatabase>(content == Content::HostDatabase
                                                            ? testlib::PgDatabase::Content::HostDatabase
                                                            : testlib::PgDatabase::Content::Empty);
        else if (content == Content::HostDatabase)
            hostdb::createDatabase(target());
    }
    bool isValid() const { return !pg_ || pg_->isValid(); }
    QString errorString() const { return pg_ ? pg_->errorString() : QString(); }
    // What Database's "DATABASE NAME" takes: a file of the test's folder, or the server's conninfo.
    QString target(const QString &fileName = QStringLiteral("t.db")) const
    {
        return pg_ ? pg_->conninfo() : tmp_.file(fileName);
    }
    // On the server, the errors it logged for this database (statements it refused).
    QStringList serverErrors() const { return pg_ ? pg_->loggedErrors() : QStringList(); }

private:
    testlib::TempFolder tmp_;
    std::unique_ptr<testlib::PgDatabase> pg_;
};

// A trigger that makes every `event` ("BEFORE INSERT", "BEFORE UPDATE") on a host table fail
// with `message`; `condition` (the engine's own SQL over NEW) narrows it. dropFailure removes it.
inline void addFailure(db::Connection &c, const QString &name, const QString &event, const QString &table,
                       const QString &message, const QString &condition = {})
{
    if (c.driver() == db::Driver::Sqlite) {
        c.executeScript(QStringLiteral("CREATE TRIGGER %1 %2 ON \"%3\"%4 BEGIN SELECT RAISE(ABORT, '%5'); END")
                            .arg(name, event, table,
                                 condition.isEmpty() ? QString() : QStringLiteral(" WHEN ") + condition, message));
        return;
    }
    c.executeScript(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                                   "$f$BEGIN RAISE EXCEPTION '%2'; END$f$; "
                                   "CREATE TRIGGER %1 %3 ON %4 FOR EACH ROW%5 EXECUTE FUNCTION %1()")
                        .arg(name, message, event, table,
                             condition.isEmpty() ? QString() : QStringLiteral(" WHEN (") + condition + u')'));
}

inline void dropFailure(db::Connection &c, const QString &name)
{
    c.executeScript(c.driver() == db::Driver::Sqlite ? QStringLiteral("DROP TRIGGER ") + name
                                                     : QStringLiteral("DROP FUNCTION %1() CASCADE").arg(name));
}

// The host fixture on the engine under test: a new file, or a fresh host database of the run's
// server that lives as long as the fixture.
class Fixture : public hostdb::Fixture {
public:
    Fixture() : Fixture(onServer() ? std::make_shared<testlib::PgDatabase>(testlib::PgDatabase::Content::HostDatabase)
                                   : nullptr)
    {
    }

private:
    explicit Fixture(std::shared_ptr<testlib::PgDatabase> server) :
        hostdb::Fixture(server ? db::openConnection(checked(*server).conninfo()) : nullptr,
                        server ? server->conninfo() : QString(), server)
    {
    }
    static const testlib::PgDatabase &checked(const testlib::PgDatabase &d)
    {
        if (!d.isValid())
            qFatal("no server database for the fixture: %s", qPrintable(d.errorString()));
        return d;
    }
};

} // namespace dbtest
