#include "OracleDialect.h"

#include "Connection.h"
#include "OracleInternal.h"
#include "OracleRewrite.h"
#include "Routines.h"
#include "db/oracle/Format.h"
#include "db/oracle/Tokenizer.h"

#include "db/oracle/Blocks.h"

#include <QHash>
#include <QMutex>

#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace db::sqlite {
namespace {

using oracle::Rewrite;

// Rewrites per statement text: the station runs the same statements over and over.
class RewriteCache {
public:
    std::shared_ptr<const Rewrite> get(const QString &positionalSql)
    {
        const int gen = routinesGeneration();
        {
            QMutexLocker lock(&mutex_);
            if (gen != generation_) { // a routine name may now mean something else
                byInput_.clear();
                byOutput_.clear();
                generation_ = gen;
            }
            if (auto it = byInput_.constFind(positionalSql); it != byInput_.constEnd())
                return it.value();
        }
        auto r = std::make_shared<const Rewrite>(oracle::rewriteStatement(
            positionalSql, [](const QString &name) { return findRoutine(name) != nullptr; }));
        if (r->noOp)
            return r; // a role statement carries a password: keep nothing of it
        QMutexLocker lock(&mutex_);
        if (byInput_.size() > 20000) { // built statements (lookups) would grow it without end
            byInput_.clear();
            byOutput_.clear();
        }
        byInput_.insert(positionalSql, r);
        if (!r->targets.isEmpty())
            byOutput_.insert(r->sql, r);
        return r;
    }

    std::shared_ptr<const Rewrite> byOutput(const QString &rewrittenSql)
    {
        QMutexLocker lock(&mutex_);
        return byOutput_.value(rewrittenSql);
    }

private:
    QMutex mutex_;
    int generation_ = -1;
    QHash<QString, std::shared_ptr<const Rewrite>> byInput_;
    QHash<QString, std::shared_ptr<const Rewrite>> byOutput_;
};

RewriteCache &cache()
{
    static RewriteCache c;
    return c;
}

// What the dialect remembers about one Connection object.
struct ConnectionState {
    int routineGeneration = -1;
};

bool statementRunning(sqlite3 *db)
{
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (sqlite3_stmt_busy(s))
            return true;
    return false;
}

void execOrThrow(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_free(err);
        throw DatabaseError(msg, QString(), rc);
    }
}

// The first word of a statement, after blanks and comments, in upper case.
QString firstWord(const QString &sql)
{
    const qsizetype i = oracle::skipBlanksAndComments(sql);
    const qsizetype n = sql.size();
    qsizetype j = i;
    while (j < n && oracle::isIdentChar(sql[j]))
        ++j;
    return sql.mid(i, j - i).toUpper();
}

QVariant numberFromText(Connection &c, const QString &sql, const QString &text)
{
    const QString nls = session(c).nlsNumericCharacters;
    const QVariant n = oracle::parseNumber(text, nls.isEmpty() ? QChar(u'.') : nls[0]);
    if (n.isNull())
        throw DatabaseError(QStringLiteral("ORA-01722: invalid number: '%1'").arg(text), sql);
    return n;
}

QVariant convertForColumn(Connection &c, const QString &sql, const oracle::BindTarget &target, const QString &text)
{
    if (target.table.isEmpty())
        return numberFromText(c, sql, text);
    const char *declType = nullptr;
    if (sqlite3_table_column_metadata(c.handle(), nullptr, target.table.toUtf8().constData(),
                                      target.column.toUtf8().constData(), &declType, nullptr, nullptr, nullptr,
                                      nullptr)
            != SQLITE_OK
        || !declType)
        return text;
    const QByteArray type = QByteArray(declType).toUpper();
    if (!target.compared && (type.contains("DATE") || type.contains("TIME"))) {
        QDateTime dt = oracle::storedDate(text);
        if (!dt.isValid())
            dt = oracle::parseDate(text, session(c).nlsDateFormat);
        if (!dt.isValid())
            throw DatabaseError(QStringLiteral("Data inválida para a coluna %1: '%2'").arg(target.column, text), sql);
        return oracle::storedDateText(dt);
    }
    if (type.contains("NUM") || type.contains("INT") || type.contains("DEC") || type.contains("REAL")
        || type.contains("FLOA") || type.contains("DOUB"))
        return numberFromText(c, sql, text);
    return text;
}

class OracleDialect : public Dialect {
public:
    void prepareConnection(Connection &c) override
    {
        prepareOracleConnection(c.handle());
        if (!statementRunning(c.handle()))
            c.state<ConnectionState>().routineGeneration = routinesGeneration();
    }

    bool execute(Connection &c, const QString &sql, const Params &params, Result &result) override
    {
        const QString word = firstWord(sql);
        if (word == QLatin1String("SET") && oracle::isSetRole(sql)) {
            result = Result{}; // roles mean nothing here
            return true;
        }
        if ((word == QLatin1String("BEGIN") || word == QLatin1String("DECLARE")) && db::oracle::isAnonymousBlock(sql)) {
            result = Result{};
            // Routines are SQL functions here, procedures included.
            result.changes = db::oracle::executeBlock(c, sql, params, [](const QString &name) {
                return findRoutine(name) ? QStringLiteral("SELECT ") : QString();
            });
            return true;
        }
        return false;
    }

    QString rewrite(Connection &c, const QString &positionalSql) override
    {
        // Routines registered after this connection was prepared.
        auto &state = c.state<ConnectionState>();
        const int gen = routinesGeneration();
        if (state.routineGeneration != gen && !statementRunning(c.handle())) {
            oracle::registerRoutineFunctions(c.handle());
            state.routineGeneration = gen;
        }
        const auto r = cache().get(positionalSql);
        return r->noOp ? QString() : r->sql;
    }

    QVariant bindValue(Connection &c, const QString &rewrittenSql, int position, const QVariant &v) override
    {
        if (v.isNull() || !v.isValid())
            return v;
        switch (v.typeId()) {
        case QMetaType::QString: {
            const QString s = v.toString();
            if (s.isEmpty())
                return QVariant(); // Oracle: '' is NULL
            const auto r = cache().byOutput(rewrittenSql);
            if (!r)
                return v;
            const auto it = r->targets.constFind(position);
            if (it == r->targets.constEnd())
                return v;
            return convertForColumn(c, rewrittenSql, it.value(), s);
        }
        case QMetaType::QDateTime:
            return oracle::storedDateText(v.toDateTime());
        case QMetaType::QDate:
            return oracle::storedDateText(QDateTime(v.toDate(), QTime(0, 0)));
        default:
            return v;
        }
    }
};

std::atomic<bool> &installed()
{
    static std::atomic<bool> b{false};
    return b;
}

QMutex &installerMutex()
{
    static QMutex m;
    return m;
}

QVector<std::function<void()>> &installers()
{
    static QVector<std::function<void()>> v;
    return v;
}

void registerSessionRoutines()
{
    registerRoutine({QStringLiteral("KORVO.SET_NLS_PARAMETERS"), 0, 0, [](Connection &c, const QVector<QVariant> &) {
                         Session s = session(c);
                         s.nlsDateFormat = QStringLiteral("dd/mm/yyyy");
                         s.nlsNumericCharacters = QStringLiteral(",.");
                         s.nlsSet = true;
                         setSession(c, s);
                         return QVariant();
                     }});
    registerRoutine({QStringLiteral("KORVO.PKG_KORVO.SET_EMPRESA"), 1, 1,
                     [](Connection &c, const QVector<QVariant> &args) {
                         bool ok = false;
                         const double v = args[0].toDouble(&ok);
                         if (args[0].isNull() || !ok)
                             throw Erro(QStringLiteral("Empresa inválida: '%1'").arg(args[0].toString()));
                         Session s = session(c);
                         s.company = static_cast<qint64>(v);
                         setSession(c, s);
                         return QVariant();
                     }});
    registerRoutine({QStringLiteral("KORVO.ID_SESSAO"), 0, 0,
                     [](Connection &c, const QVector<QVariant> &) { return QVariant(session(c).id); }});
    registerRoutine({QStringLiteral("KORVO.PKG_KORVO.GET_EMPRESA"), 0, 0,
                     [](Connection &c, const QVector<QVariant> &) { return QVariant(session(c).company); }});
}

} // namespace

void prepareOracleConnection(sqlite3 *db)
{
    // A misspelt "COLUMN" must fail, not turn into a text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Functions cannot be replaced while a statement runs (a routine adopting the handle).
    if (!statementRunning(db)) {
        execOrThrow(db, "PRAGMA case_sensitive_like=ON");
        oracle::registerFunctions(db);
        oracle::registerRoutineFunctions(db);
    }
    oracle::createSessionObjects(db);
}

void installOracleDialect()
{
    QVector<std::function<void()>> pending;
    {
        QMutexLocker lock(&installerMutex());
        if (!installed().exchange(true)) {
            // Dates are read from text by the thousand.
            pinLocalTimeZone();
            registerSessionRoutines();
            setDialect(std::make_shared<OracleDialect>());
        }
        pending = installers();
    }
    for (const auto &f : pending)
        f();
}

void uninstallOracleDialect()
{
    QMutexLocker lock(&installerMutex());
    if (installed().exchange(false))
        setDialect(nullptr);
}

void setRoutineInstaller(std::function<void()> installer)
{
    bool now;
    {
        QMutexLocker lock(&installerMutex());
        installers() << installer;
        now = installed();
    }
    if (now)
        installer();
}

} // namespace db::sqlite
