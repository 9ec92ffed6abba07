#pragma once

#include "db/Connection.h"
#include "db/pg/OracleDialect.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace db::pg {

// One PostgreSQL session through libpq: opened from a URI or conninfo, or adopted from a
// PGconn* that stays its owner's. The password never travels in the target: libpq takes it
// from its password or service file (or the environment the installation sets).
//
// execute() speaks the library's Oracle SQL: statements are rewritten once per text (see
// OracleDialect.h), prepared on the server and kept, and text binds are converted to what the
// server infers for their place (a NUMBER, a DATE) the way Oracle converts them.
class Connection final : public db::Connection {
public:
    static std::unique_ptr<Connection> open(const QString &target);
    static std::unique_ptr<Connection> adopt(PGconn *handle);
    ~Connection() override;

    // The PostgreSQL connection behind a generic one; throws when it runs on another engine.
    static Connection &of(db::Connection &c);

    PGconn *handle() const { return conn_; }

    Driver driver() const override { return Driver::Postgresql; }
    void *rawHandle() const override { return conn_; }
    bool owned() const override { return owned_; }
    Result execute(const QString &sql, const Params &params = {}) override;
    Result executeRaw(const QString &positionalSql, const QVector<QVariant> &binds) override;
    void executeScript(const QString &sql) override;
    bool inTransaction() const override;
    void beginWrite() override;
    bool broken() const override;

    // Session settings the dialect reads (NLS characters, date format).
    QString setting(const QString &name);
    // Host routines of the server's schemas: upper-case "SCHEMA.PACKAGE.NAME" -> SQL name and
    // whether it is a procedure (CALL) or a function (SELECT).
    struct Routine {
        QString sqlName;
        bool procedure = false;
    };
    const Routine *routine(const QString &upperQualifiedName);

private:
    Connection(PGconn *conn, bool owned);
    void prepareSession();
    [[noreturn]] void fail(const PGresult *res, const QString &sql) const;
    // A kept prepared statement: its server name and the types the server inferred.
    struct Prepared {
        QByteArray name;
        QVector<unsigned> paramTypes;
    };
    const Prepared &prepare(const QString &serverSql);
    Result run(const QString &serverSql, const QVector<QVariant> &binds, bool convertText);
    Result fetch(PGresult *res) const;
    void loadRoutines();
    // Hands a fixed clock to the routines inside the server (setting korvo.relogio).
    void shareClock();
    // The built-in type a column or parameter type stands for (orafce's DATE is a timestamp).
    unsigned builtinType(unsigned type) const;

    PGconn *conn_;
    bool owned_;
    bool clockShared_ = false;
    unsigned oracleDate_ = 0;
    // Prepared statements by their server text: the station runs the same few dozen statements
    // all day, some for every scale frame.
    QHash<QString, Prepared> prepared_;
    // Rewrites by statement text (named parameters already positional).
    QHash<QString, Rewrite> rewrites_;
    bool routinesLoaded_ = false;
    QHash<QString, Routine> routines_;
};

} // namespace db::pg
