#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QTemporaryDir;
typedef struct pg_conn PGconn;

namespace testlib
{

// A private PostgreSQL server (scripts/pg-private): a cluster in a folder, reachable only through
// a Unix socket in a private folder, superuser "korvo", template database "korvo_template" with
// orafce. One server serves a whole ctest run: the tests registered with korvo_postgres_test()
// find it through KORVO_PG_DIR. A test that stops or restarts a server starts its own instance.
class PrivatePostgres
{
public:
    PrivatePostgres();
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres &) = delete;
    PrivatePostgres &operator=(const PrivatePostgres &) = delete;

    // A fresh cluster in a temporary folder of the build tree. On failure `error` says why
    // (missing programs, the server's own log).
    bool start(QString *error = nullptr);
    // Ends every session; the data stays.
    bool restart(QString *error = nullptr);
    void stop();
    bool running() const;
    // libpq parameters (host, port, user) without a database name.
    QString conninfo() const;

    // The run's server: its parameters, or empty with `error` saying what to do.
    static QString sharedConninfo(QString *error = nullptr);

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString conninfo_;
};

// One result of a statement run through libpq, values as the server's text (null: invalid QVariant).
struct PgResult {
    QString error;          // empty on success; the server's whole report ("ERROR:  ...", DETAIL lines)
    QString primaryMessage; // its first line alone, without the severity
    QString sqlState;
    QStringList columns;
    QList<QList<QVariant>> rows;
    bool ok() const { return error.isEmpty(); }
    QVariant value(int row = 0, int column = 0) const { return rows.value(row).value(column); }
};

// A plain libpq session for a test's own checks, independent of the library's drivers.
class PgSession
{
public:
    explicit PgSession(const QString &conninfo);
    ~PgSession();
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    bool isOpen() const;
    QString errorString() const;
    PGconn *handle() const { return conn_; }

    // One statement with $1.. parameters sent as text (a null or invalid QVariant sends NULL,
    // a QDateTime "yyyy-MM-dd HH:mm:ss"). Without parameters the text may hold several statements.
    PgResult exec(const QString &sql, const QVariantList &params = {}) const;

private:
    PGconn *conn_ = nullptr;
};

// A fresh database on the run's server (or another PrivatePostgres), copied from the template and
// dropped at the end, with a name no other test process uses: parallel tests never share one.
// The server keeps UTC; the database's zone (its `timezone`) is the test process's, as a plant's
// installation sets its own.
class PgDatabase
{
public:
    enum class Content {
        Empty,       // orafce only
        HostDatabase // the host's six schemas, sequences, indexes and stored routines
    };
    // serverConninfo: empty for the run's server.
    explicit PgDatabase(const QString &serverConninfo = {});
    explicit PgDatabase(Content content, const QString &serverConninfo = {});
    ~PgDatabase();
    PgDatabase(const PgDatabase &) = delete;
    PgDatabase &operator=(const PgDatabase &) = delete;

    bool isValid() const { return error_.isEmpty(); }
    QString errorString() const { return error_; }
    QString name() const { return name_; }
    // libpq parameters of this database (server parameters plus dbname).
    QString conninfo() const;
    // The ERROR lines the run's server logged for this database so far (what a session of it
    // had refused). On another server: empty.
    QStringList loggedErrors() const;

private:
    QString server_;
    QString name_;
    QString error_;
    bool created_ = false;
};

} // namespace testlib
