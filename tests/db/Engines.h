#pragma once

// The engine a database test runs on. ctest registers such a test once per engine, with
// KORVO_TEST_ENGINE=sqlite (the default) or postgresql; on the server each test gets a fresh
// database of the run's private server.

#include "db/Connection.h"
#include "db/sqlite/Connection.h"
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

private:
    testlib::TempFolder tmp_;
    std::unique_ptr<testlib::PgDatabase> pg_;
};

} // namespace dbtest
