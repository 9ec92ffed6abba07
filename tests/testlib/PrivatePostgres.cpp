/*
 * Gives tests a PostgreSQL server and databases of their own. PrivatePostgres drives the
 * scripts/pg-private script to start, restart and stop a cluster, and reads the connection string
 * from a file in the cluster's folder. PgSession wraps one libpq connection and turns results into
 * Qt values. PgDatabase opens an administrative session, copies a template into a uniquely named
 * database and drops it on destruction; by default it uses the shared server that KORVO_PG_DIR
 * names. Failures are reported through error strings, not exceptions, so callers have to check
 * them.
 */
#include "PrivatePostgres.h"

#include "TestSupport.h"

#include "hostdb/Schema.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <libpq-fe.h>

namespace testlib
{
namespace
{

// Upper limit for one run of pg-private, whichever command it carries out.
constexpr int kScriptTimeoutMs = 60000;

QString script(QString *error)
{
    const QString source = qEnvironmentVariable("KORVO_SOURCE_DIR");
    const QString path = source + QStringLiteral("/scripts/pg-private");
    if (source.isEmpty() || !QFile::exists(path)) {
        if (error)
            *error =
                QStringLiteral("scripts/pg-private not found: KORVO_SOURCE_DIR must name the source tree "
                               "(run the test through ctest)");
        return {};
    }
    return path;
}

// Only exit code 0 counts as success. The script's error output and normal output both go into the
// message, since either may hold the reason.
bool runScript(const QString &command, const QString &dir, QString *error)
{
    const QString path = script(error);
    if (path.isEmpty())
        return false;
    const ProgramRun run = runProgram(path, {command, dir}, {}, kScriptTimeoutMs);
    if (run.exitCode == 0)
        return true;
    if (error)
        *error = QStringLiteral("pg-private %1 failed (exit code %2): %3")
                     .arg(command)
                     .arg(run.exitCode)
                     .arg((run.err + run.out).trimmed());
    return false;
}

// Trimming drops the file's final line break, which matters because callers append " dbname=..."
// to this string.
QString readConninfo(const QString &dir, QString *error)
{
    QFile f(dir + QStringLiteral("/conninfo"));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("no PostgreSQL server is running in %1 (did ctest's setup test "
                                    "korvo_postgres_start fail? see server.log there)")
                         .arg(dir);
        return {};
    }
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString connectionError(PGconn *c)
{
    // libpq returns a null connection only when it could not allocate one, so there is no object
    // to ask for a message.
    return c ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : QStringLiteral("out of memory");
}

// The process id separates test processes that share a server, the counter separates calls within
// one, and the random part covers a process id that comes round again. The result, such as
// korvo_t1234_0_k3f9, has only lower-case letters, digits and underscores, so SQL can take it
// unquoted.
QString uniqueName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("korvo_t%1_%2_%3")
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1))
        .arg(QRandomGenerator::global()->bounded(1 << 30), 0, 36);
}

} // namespace

PrivatePostgres::PrivatePostgres() = default;

PrivatePostgres::~PrivatePostgres()
{
    // Must happen before dir_ is destroyed, as that deletes the cluster's folder.
    stop();
}

bool PrivatePostgres::start(QString *error)
{
    if (running())
        return true;
    QString base = qEnvironmentVariable("KORVO_BINARY_DIR");
    if (base.isEmpty())
        base = QDir::tempPath();
    dir_ = std::make_unique<QTemporaryDir>(base + QStringLiteral("/test-postgres-XXXXXX"));
    if (!dir_->isValid()) {
        if (error)
            *error = QStringLiteral("no folder for the PostgreSQL cluster: ") + dir_->errorString();
        return false;
    }
    if (!runScript(QStringLiteral("start"), dir_->path(), error))
        return false;
    // A non-empty conninfo_ is what marks the server as running, so it is set only after the
    // script has succeeded.
    conninfo_ = readConninfo(dir_->path(), error);
    return !conninfo_.isEmpty();
}

bool PrivatePostgres::restart(QString *error)
{
    if (!running()) {
        if (error)
            *error = QStringLiteral("the server is not running");
        return false;
    }
    // conninfo_ is not read again, so the restarted server has to answer at the same address.
    // Sessions opened before the restart are lost.
    return runScript(QStringLiteral("restart"), dir_->path(), error);
}

void PrivatePostgres::stop()
{
    if (!running())
        return;
    QString ignored;
    // A failure to stop is ignored, and conninfo_ is cleared either way, so a second call does
    // nothing.
    runScript(QStringLiteral("stop"), dir_->path(), &ignored);
    conninfo_.clear();
}

bool PrivatePostgres::running() const
{
    // Tells what the last start() or stop() left behind; the server itself is not asked.
    return !conninfo_.isEmpty();
}

QString PrivatePostgres::conninfo() const
{
    return conninfo_;
}

QString PrivatePostgres::sharedConninfo(QString *error)
{
    const QString dir = qEnvironmentVariable("KORVO_PG_DIR");
    if (dir.isEmpty()) {
        if (error)
            *error = QStringLiteral("KORVO_PG_DIR is not set: run the test through ctest, or start a server "
                                    "with scripts/pg-private start DIR and set KORVO_PG_DIR=DIR");
        return {};
    }
    return readConninfo(dir, error);
}

// Blocks until the connection is made or refused. A refusal leaves the object usable: isOpen() is
// false and exec() returns the connection's error.
PgSession::PgSession(const QString &conninfo) : conn_(PQconnectdb(conninfo.toUtf8().constData()))
{
    // Statements are sent and results decoded as UTF-8, so the session must not keep another
    // client encoding.
    if (isOpen())
        PQsetClientEncoding(conn_, "UTF8");
}

PgSession::~PgSession()
{
    PQfinish(conn_);
}

bool PgSession::isOpen() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

QString PgSession::errorString() const
{
    return isOpen() ? QString() : connectionError(conn_);
}

// Without params the text goes through PQexec, which accepts several statements at once; loading
// the schema scripts relies on that. With params it goes through PQexecParams, which takes a
// single statement with $1, $2 and so on.
PgResult PgSession::exec(const QString &sql, const QVariantList &params) const
{
    PgResult out;
    if (!isOpen()) {
        out.error = connectionError(conn_);
        return out;
    }
    const QByteArray text = sql.toUtf8();
    PGresult *res = nullptr;
    if (params.isEmpty()) {
        res = PQexec(conn_, text.constData());
    } else {
        // values owns the bytes that pointers refers to, so it has to live until PQexecParams
        // returns.
        QList<QByteArray> values;
        std::vector<const char *> pointers;
        values.reserve(params.size());
        for (const QVariant &p : params) {
            // A null still takes a slot, to keep both lists aligned with params. Date-times are
            // sent without fraction or zone, as in 2024-05-01 13:30:00, so the server sees the
            // plain clock reading.
            if (p.isNull() || !p.isValid())
                values << QByteArray();
            else if (p.typeId() == QMetaType::QDateTime)
                values << p.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            else
                values << p.toString().toUtf8();
        }
        // A null pointer becomes SQL NULL, while an empty string is sent as a pointer to an empty
        // text; the two stay distinct.
        for (qsizetype i = 0; i < params.size(); ++i)
            pointers.push_back(params[i].isNull() || !params[i].isValid() ? nullptr : values[i].constData());
        // No parameter types are given, so the server infers them from the statement; where it
        // cannot, the SQL needs a cast such as $1::text. The final 0 asks for results as text.
        res = PQexecParams(conn_, text.constData(), static_cast<int>(pointers.size()), nullptr,
                           pointers.data(), nullptr, nullptr, 0);
    }
    // A null result reads as a fatal error here, so it takes the failure branch too.
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        out.error = res ? QString::fromUtf8(PQresultErrorMessage(res)).trimmed() : connectionError(conn_);
        // An empty statement, for one, ends here without any message; a non-empty error keeps it
        // recognisable as a failure.
        if (out.error.isEmpty())
            out.error = QStringLiteral("statement failed");
        out.primaryMessage = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
        out.sqlState = QString::fromLatin1(PQresultErrorField(res, PG_DIAG_SQLSTATE));
        PQclear(res);
        return out;
    }
    for (int c = 0; c < PQnfields(res); ++c)
        out.columns << QString::fromUtf8(PQfname(res, c));
    // Values arrive as strings whatever the column's type, and SQL NULL as an invalid QVariant. A
    // command that returns no rows skips both loops.
    for (int r = 0; r < PQntuples(res); ++r) {
        QList<QVariant> row;
        for (int c = 0; c < PQnfields(res); ++c)
            row << (PQgetisnull(res, r, c) ? QVariant() : QVariant(QString::fromUtf8(PQgetvalue(res, r, c))));
        out.rows << row;
    }
    PQclear(res);
    return out;
}

namespace
{

// The host database is loaded once per server into a template of its own, named after the SQL
// it was built from; each test's database is then a copy. The advisory lock makes concurrent
// test processes wait for the one that builds it.
QString hostTemplate(const QString &server, const PgSession &admin, QString *error)
{
    const QByteArray sql = (hostdb::pgSchemaSql() + hostdb::pgRoutinesSql()).toUtf8();
    // 16 hex digits of the hash follow the prefix, so changed SQL leads to a new template instead
    // of reusing an outdated one.
    const QString name =
        QStringLiteral("korvo_host_") +
        QString::fromLatin1(QCryptographicHash::hash(sql, QCryptographicHash::Sha1).toHex().left(16));
    // Drops the half-built database before giving up the lock, so that a waiting process does not
    // find it and take it for finished. FORCE is needed because the loading session may still be
    // open. A finished template survives this, as PostgreSQL refuses to drop a database marked as
    // one.
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("cannot build the host database template %1: %2").arg(name, why);
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        admin.exec(QStringLiteral("SELECT pg_advisory_unlock(4711)"));
        return QString();
    };
    // The lock belongs to the session, so it must be released on the same admin connection.
    // Advisory locks are also local to a database; they exclude each other here because the admin
    // sessions all connect to "postgres". The lookup has to come after it, or two processes could
    // both find the template absent.
    PgResult r = admin.exec(QStringLiteral("SELECT pg_advisory_lock(4711)"));
    if (!r.ok())
        return fail(r.error);
    r = admin.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"), {name});
    if (!r.ok())
        return fail(r.error);
    if (r.rows.isEmpty()) {
        r = admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE korvo_template").arg(name));
        if (!r.ok())
            return fail(r.error);
        {
            // The inner scope closes this session before the template is used: PostgreSQL will not
            // copy a database while others are connected to it. If the connection fails, the first
            // exec() reports it.
            const PgSession load(server + QStringLiteral(" dbname=") + name);
            for (const QString &text : {hostdb::pgSchemaSql(), hostdb::pgRoutinesSql()}) {
                r = load.exec(text);
                if (!r.ok())
                    return fail(r.error);
            }
        }
        // Refusing connections keeps stray sessions from blocking later copies.
        r = admin.exec(
            QStringLiteral("ALTER DATABASE %1 WITH IS_TEMPLATE true ALLOW_CONNECTIONS false").arg(name));
        if (!r.ok())
            return fail(r.error);
    }
    admin.exec(QStringLiteral("SELECT pg_advisory_unlock(4711)"));
    return name;
}

} // namespace

PgDatabase::PgDatabase(const QString &serverConninfo) : PgDatabase(Content::Empty, serverConninfo)
{
}

PgDatabase::PgDatabase(Content content, const QString &serverConninfo) : server_(serverConninfo)
{
    if (server_.isEmpty())
        server_ = PrivatePostgres::sharedConninfo(&error_);
    if (server_.isEmpty())
        return;
    name_ = uniqueName();
    // A database cannot be created from within itself, and a session in the template would block
    // the copy, so the work is done from "postgres".
    const PgSession admin(server_ + QStringLiteral(" dbname=postgres"));
    QString from = QStringLiteral("korvo_template");
    if (content == Content::HostDatabase) {
        from = hostTemplate(server_, admin, &error_);
        if (from.isEmpty())
            return;
    }
    const PgResult r = admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name_, from));
    if (!r.ok()) {
        error_ = QStringLiteral("cannot create database %1: %2").arg(name_, r.error);
        return;
    }
    // Set before the zone step, so that a database whose zone could not be set is still dropped by
    // the destructor.
    created_ = true;
    // The server keeps UTC; the database takes the plant's zone, the test's own, as an
    // installation sets it.
    const PgResult zone = admin.exec(QStringLiteral("SELECT format('ALTER DATABASE %I SET timezone = %L', $1::text, $2::text)"),
                                     {name_, QString::fromUtf8(QTimeZone::systemTimeZoneId())});
    // ALTER DATABASE takes no parameters, so the server first builds the statement, with format()
    // quoting name and zone, and it is then run as text. A failed first step is passed on as set,
    // so one check covers both. The zone applies to sessions opened from now on.
    const PgResult set = zone.ok() ? admin.exec(zone.value().toString()) : zone;
    if (!set.ok())
        error_ = QStringLiteral("cannot set the zone of database %1: %2").arg(name_, set.error);
}

PgDatabase::~PgDatabase()
{
    if (!created_)
        return;
    // FORCE ends sessions a test left open, which would otherwise keep the database alive.
    const PgSession admin(server_ + QStringLiteral(" dbname=postgres"));
    const PgResult r = admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
    if (!r.ok())
        qWarning("PgDatabase: cannot drop %s: %s", qPrintable(name_), qPrintable(r.error));
}

QStringList PgDatabase::loggedErrors() const
{
    const QString dir = qEnvironmentVariable("KORVO_PG_DIR");
    // The log read below belongs to the shared server, so a database on any other server yields an
    // empty list.
    if (name_.isEmpty() || dir.isEmpty() || server_ != PrivatePostgres::sharedConninfo())
        return {};
    // scripts/pg-private keeps the log beside its cluster, which may live in a folder of its own.
    QString base = dir;
    if (QFile basedir(dir + QStringLiteral("/basedir")); basedir.open(QIODevice::ReadOnly))
        base = QString::fromUtf8(basedir.readAll()).trimmed();
    QFile log(base + QStringLiteral("/server.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read the server's log %1: %2").arg(log.fileName(), log.errorString())};
    // Expects the log to put the database name right before the severity. The blanks on both sides
    // keep korvo_t12_1_a from matching lines of korvo_t12_1_ab.
    const QString mark = QStringLiteral(" %1 ERROR: ").arg(name_);
    QStringList out;
    for (const QString &line : QString::fromUtf8(log.readAll()).split(u'\n'))
        if (line.contains(mark))
            out << line;
    return out;
}

QString PgDatabase::conninfo() const
{
    // Empty only while no name was assigned, which happens when no server was found; a non-empty
    // string does not prove that the database was created.
    return name_.isEmpty() ? QString() : server_ + QStringLiteral(" dbname=") + name_;
}

} // namespace testlib
