#include "db/pg/Connection.h"

#include "core/Decimal.h"
#include "db/Clock.h"
#include "db/Statement.h"
#include "db/oracle/Blocks.h"
#include "db/pg/OracleDialect.h"
#include "db/oracle/Format.h"
#include "db/oracle/Tokenizer.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <atomic>
#include <memory>

namespace db::pg {
namespace {

// Type oids of the server's built-in types (pg_type.dat); stable across versions.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

bool isNumberType(Oid t)
{
    return t == kInt2 || t == kInt4 || t == kInt8 || t == kOid || t == kFloat4 || t == kFloat8 || t == kNumeric;
}
bool isDateType(Oid t)
{
    return t == kDate || t == kTimestamp || t == kTimestampTz;
}

FieldKind kindOf(Oid t)
{
    switch (t) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
    case kBool:
        return FieldKind::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return FieldKind::Float;
    case kDate:
    case kTimestamp:
    case kTimestampTz:
        return FieldKind::DateTime;
    default:
        return FieldKind::Text;
    }
}

using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult *)>;
ResultPtr hold(PGresult *r)
{
    return ResultPtr(r, PQclear);
}

// A NUMERIC as the embedded engine returns a NUMBER: whole values as integers, others as the
// double nearest to the exact decimal (what its exact arithmetic gives too).
QVariant numericValue(const char *text)
{
    const QByteArray s(text);
    const qsizetype dot = s.indexOf('.');
    bool whole = dot < 0;
    if (!whole) {
        whole = true;
        for (qsizetype i = dot + 1; i < s.size(); ++i)
            if (s[i] != '0') {
                whole = false;
                break;
            }
    }
    if (whole) {
        bool ok = false;
        const qlonglong v = (dot < 0 ? s : s.left(dot)).toLongLong(&ok);
        if (ok)
            return QVariant(v);
    }
    return QVariant(s.toDouble());
}

QVariant cellValue(Oid type, const char *text, int length)
{
    switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return QVariant(QByteArray(text, length).toLongLong());
    case kBool:
        return QVariant(qlonglong(text[0] == 't' ? 1 : 0));
    case kNumeric:
        return numericValue(text);
    case kFloat4:
    case kFloat8:
        return QVariant(QByteArray(text, length).toDouble());
    case kDate:
    case kTimestamp:
    case kTimestampTz: {
        // ISO output: "2026-03-02 07:30:00[.fraction][+zone]"; the zone of a timestamptz is
        // the session's, which is local time.
        QString s = QString::fromLatin1(text, length);
        const qsizetype zone = s.indexOf(u'+', 19) >= 0 ? s.indexOf(u'+', 19) : s.indexOf(u'-', 19);
        if (type == kTimestampTz && zone > 0)
            s.truncate(zone);
        const QDateTime dt = parseStoredDateTime(s, true);
        return dt.isValid() ? QVariant(dt) : QVariant(s);
    }
    case kBytea: {
        size_t n = 0;
        unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &n);
        QByteArray b(reinterpret_cast<const char *>(raw), static_cast<qsizetype>(n));
        PQfreemem(raw);
        return QVariant(b);
    }
    default: {
        // Oracle has no empty text: what would be '' is NULL.
        if (length == 0)
            return QVariant();
        return QVariant(QString::fromUtf8(text, length));
    }
    }
}

QByteArray dateText(const QDateTime &dt)
{
    return dt.toString(QString::fromLatin1(kDateTimeFormat)).toUtf8();
}

// The type a bind is declared with: numbers with a fraction and dates say what they are, so
// "? + 1" stays exact; everything else is left to the server to infer from its place.
Oid declaredType(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return kNumeric;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return kTimestamp;
    case QMetaType::QByteArray:
        return kBytea;
    default:
        return 0;
    }
}

// Parameters that only ever appear as an operand of `||` made text (the dialect's oracleText:
// "pg_typeof($n)" and "CAST($n AS TEXT)"): text, known before the PREPARE. Left to the server,
// pg_typeof($n) is refused first ("could not determine data type") and the refusal lands in
// the server's log once per statement and session before the retry settles on text anyway.
QVector<Oid> textOnlyParameters(const QString &serverSql)
{
    if (!serverSql.contains(QLatin1String("pg_typeof($")))
        return {};
    static const QRegularExpression param(QStringLiteral("\\$(\\d+)"));
    QHash<int, bool> onlyText;
    for (auto it = param.globalMatch(serverSql); it.hasNext();) {
        const auto m = it.next();
        const int n = m.captured(1).toInt();
        const QStringView before = QStringView(serverSql).left(m.capturedStart());
        const QStringView after = QStringView(serverSql).mid(m.capturedEnd());
        const bool text = (before.endsWith(QLatin1String("pg_typeof(")) && after.startsWith(u')'))
                          || (before.endsWith(QLatin1String("CAST(")) && after.startsWith(QLatin1String(" AS TEXT)")));
        onlyText[n] = onlyText.value(n, true) && text;
    }
    QVector<Oid> types;
    for (auto it = onlyText.cbegin(); it != onlyText.cend(); ++it) {
        if (!it.value() || it.key() < 1 || it.key() > 65535)
            continue;
        if (types.size() < it.key())
            types.resize(it.key(), 0);
        types[it.key() - 1] = kText;
    }
    return types;
}

// Oracle's numbers for the errors the library's users see worded (the host's error texts
// know Oracle's codes).
QString oracleWording(const QString &sqlState, const QString &message)
{
    if (sqlState == QLatin1String("22012"))
        return QStringLiteral("ORA-01476: divisor is equal to zero");
    if (sqlState == QLatin1String("22P02") && message.contains(QLatin1String("numeric")))
        return QStringLiteral("ORA-01722: invalid number");
    return message;
}

} // namespace

Connection::Connection(PGconn *conn, bool owned) : conn_(conn), owned_(owned) {}

Connection::~Connection()
{
    if (owned_) {
        PQfinish(conn_);
        return;
    }
    // An adopted session stays open for its owner; the statements we prepared on it go.
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE)
        for (const Prepared &p : std::as_const(prepared_))
            hold(PQexec(conn_, ("DEALLOCATE " + p.name).constData()));
}

Connection &Connection::of(db::Connection &c)
{
    if (c.driver() != Driver::Postgresql)
        throw DatabaseError(QStringLiteral("A conexão não é de um servidor PostgreSQL."), {});
    return static_cast<Connection &>(c);
}

std::unique_ptr<Connection> Connection::open(const QString &target)
{
    const QByteArray info = target.trimmed().toUtf8();
    char *parseError = nullptr;
    PQconninfoOption *options = PQconninfoParse(info.constData(), &parseError);
    if (!options) {
        const QString why = parseError ? QString::fromUtf8(parseError).trimmed() : QString();
        PQfreemem(parseError);
        throw DatabaseError(QStringLiteral("Parâmetros de conexão ao PostgreSQL inválidos: %1").arg(why), {});
    }
    bool hasPassword = false;
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            hasPassword = true;
    PQconninfoFree(options);
    // A password written into the target ends up in parameter lists, logs and process listings.
    if (hasPassword)
        throw DatabaseError(QStringLiteral("A senha do banco de dados não pode vir nos parâmetros de conexão: use o "
                                           "arquivo de senhas do PostgreSQL (~/.pgpass) ou o arquivo de serviços."),
                            {});
    PGconn *conn = PQconnectdb(info.constData());
    if (!conn)
        throw DatabaseError(QStringLiteral("Sem memória para conectar ao PostgreSQL."), {});
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        throw DatabaseError(QStringLiteral("Não foi possível conectar ao servidor PostgreSQL: %1").arg(why), {});
    }
    std::unique_ptr<Connection> c(new Connection(conn, true));
    c->prepareSession();
    return c;
}

std::unique_ptr<Connection> Connection::adopt(PGconn *handle)
{
    if (!handle || PQstatus(handle) != CONNECTION_OK)
        throw DatabaseError(QStringLiteral("Sessão do banco de dados inválida."), {});
    std::unique_ptr<Connection> c(new Connection(handle, false));
    c->prepareSession();
    return c;
}

void Connection::prepareSession()
{
    // orafce's Oracle functions ahead of the built-ins they replace; dates read and written
    // the way the library exchanges them.
    executeScript(QStringLiteral("SET search_path TO \"$user\", public, oracle, pg_catalog;"
                                 " SET datestyle TO ISO, DMY; SET lc_numeric TO 'C';"));
    // orafce's DATE (a timestamp to the second), for a schema that uses it.
    oracleDate_ = executeRaw(QStringLiteral("SELECT to_regtype('oracle.date')::oid"), {})
                      .rows.value(0)
                      .value(0)
                      .toUInt();
}

unsigned Connection::builtinType(unsigned type) const
{
    return type != 0 && type == oracleDate_ ? kTimestamp : type;
}

bool Connection::broken() const
{
    return PQstatus(conn_) != CONNECTION_OK;
}

void Connection::fail(const PGresult *res, const QString &sql) const
{
    QString message, state;
    if (res) {
        state = QString::fromLatin1(PQresultErrorField(res, PG_DIAG_SQLSTATE));
        message = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
        const QString detail = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL));
        if (!detail.isEmpty())
            message += u'\n' + detail;
    }
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    if (PQstatus(conn_) != CONNECTION_OK)
        message = QStringLiteral("A conexão com o servidor PostgreSQL foi perdida: %1").arg(message);
    throw DatabaseError(oracleWording(state, message), sql, 0, state);
}

void Connection::executeScript(const QString &sql)
{
    statementBoundary();
    const auto res = hold(PQexec(conn_, sql.toUtf8().constData()));
    const ExecStatusType st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY)
        fail(res.get(), sql);
}

bool Connection::inTransaction() const
{
    const PGTransactionStatusType s = PQtransactionStatus(conn_);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

void Connection::beginWrite()
{
    // Rows are locked as they are written (the loser of a race waits, then sees the winner's
    // commit), so there is no engine-wide write lock to take up front.
    executeRaw(QStringLiteral("BEGIN"), {});
}

QString Connection::setting(const QString &name)
{
    const Result r = executeRaw(QStringLiteral("SELECT current_setting(?1, true)"), {name});
    return r.rows.value(0).value(0).toString();
}

void Connection::loadRoutines()
{
    routinesLoaded_ = true;
    routines_.clear();
    const Result r = executeRaw(
        QStringLiteral("SELECT n.nspname, p.proname, p.prokind FROM pg_proc p"
                       " JOIN pg_namespace n ON n.oid = p.pronamespace"
                       " WHERE n.nspname IN ('korvo', 'korvo_pec', 'korvo_pcp', 'korvo_ven', 'korvo_fis', 'korvo_mat')"),
        {});
    for (const auto &row : r.rows) {
        const QString schema = row[0].toString();
        const QString name = row[1].toString();
        // PACKAGE.NAME is stored as "package$name".
        const QString key = (schema + u'.' + name).toUpper().replace(u'$', u'.');
        routines_.insert(key, Routine{schema + u'.' + name, row[2].toString() == QLatin1String("p")});
    }
}

const Connection::Routine *Connection::routine(const QString &upperQualifiedName)
{
    if (!routinesLoaded_)
        loadRoutines();
    const auto it = routines_.constFind(upperQualifiedName);
    return it == routines_.constEnd() ? nullptr : &it.value();
}

const Connection::Prepared &Connection::prepare(const QString &serverSql)
{
    if (const auto it = prepared_.constFind(serverSql); it != prepared_.constEnd())
        return it.value();
    constexpr qsizetype kMaxKept = 256;
    if (prepared_.size() >= kMaxKept) { // built statements (lookups) would grow it without end
        for (const Prepared &p : std::as_const(prepared_))
            hold(PQexec(conn_, ("DEALLOCATE " + p.name).constData()));
        prepared_.clear();
    }
    Prepared p;
    // Unique on the session, whoever else prepares on it: the host and the plug-in each carry a
    // copy of this code and wrap one PGconn, and a session handed over is wrapped again and again.
    static const QByteArray copy = QByteArray::number(QRandomGenerator::system()->generate(), 36);
    static std::atomic<quint64> count{0};
    p.name = "korvo_" + copy + '_' + QByteArray::number(++count);
    const QByteArray text = serverSql.toUtf8();
    // The server infers each parameter's type from its place; where the place says nothing
    // (":x IS NULL", "SELECT :x"), the parameter is text, as Oracle would bind it.
    QVector<Oid> types = textOnlyParameters(serverSql);
    // A refused PREPARE would abort the transaction it runs in: each try runs in a savepoint there.
    const bool inWork = PQtransactionStatus(conn_) == PQTRANS_INTRANS;
    for (;;) {
        if (inWork)
            hold(PQexec(conn_, "SAVEPOINT korvo_prepare"));
        auto res = hold(PQprepare(conn_, p.name.constData(), text.constData(), static_cast<int>(types.size()),
                                  types.isEmpty() ? nullptr : types.constData()));
        const bool prepared = res && PQresultStatus(res.get()) == PGRES_COMMAND_OK;
        if (inWork)
            hold(PQexec(conn_, prepared ? "RELEASE SAVEPOINT korvo_prepare" : "ROLLBACK TO SAVEPOINT korvo_prepare"));
        if (prepared)
            break;
        static const QRegularExpression undetermined(QStringLiteral("parameter \\$(\\d+)"));
        const QString state = res ? QString::fromLatin1(PQresultErrorField(res.get(), PG_DIAG_SQLSTATE)) : QString();
        const auto m = undetermined.match(
            res ? QString::fromUtf8(PQresultErrorField(res.get(), PG_DIAG_MESSAGE_PRIMARY)) : QString());
        const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
        // 42P08: two places say different things (a test of its type, a cast to text).
        if ((state != QLatin1String("42P18") && state != QLatin1String("42P08")) || n < 1 || n > 65535 || (n <= types.size() && types[n - 1] != 0))
            fail(res.get(), serverSql);
        if (types.size() < n)
            types.resize(n, 0);
        types[n - 1] = kText;
    }
    const auto desc = hold(PQdescribePrepared(conn_, p.name.constData()));
    if (!desc || PQresultStatus(desc.get()) != PGRES_COMMAND_OK)
        fail(desc.get(), serverSql);
    for (int i = 0; i < PQnparams(desc.get()); ++i)
        p.paramTypes << PQparamtype(desc.get(), i);
    return prepared_.insert(serverSql, p).value();
}

Result Connection::fetch(PGresult *res) const
{
    Result result;
    const int nCols = PQnfields(res);
    result.isQuery = PQresultStatus(res) == PGRES_TUPLES_OK && nCols > 0;
    for (int c = 0; c < nCols; ++c) {
        QString name = QString::fromUtf8(PQfname(res, c));
        // The server folds unquoted names to lower case, Oracle to upper case.
        if (name == name.toLower())
            name = name.toUpper();
        appendColumnName(result.columns, name);
        result.kinds << kindOf(builtinType(PQftype(res, c)));
    }
    const int nRows = PQntuples(res);
    result.rows.reserve(nRows);
    QVector<Oid> types(nCols);
    for (int c = 0; c < nCols; ++c)
        types[c] = builtinType(PQftype(res, c));
    RepeatedCells repeated(nCols);
    for (int r = 0; r < nRows; ++r) {
        QVector<QVariant> row(nCols);
        for (int c = 0; c < nCols; ++c) {
            if (PQgetisnull(res, r, c))
                continue;
            const char *text = PQgetvalue(res, r, c);
            const int length = PQgetlength(res, r, c);
            row[c] = repeated.value(c, text, length, [&] { return cellValue(types[c], text, length); });
        }
        result.rows << row;
    }
    if (!result.isQuery)
        result.changes = QByteArray(PQcmdTuples(res)).toInt();
    return result;
}

Result Connection::run(const QString &serverSql, const QVector<QVariant> &binds, bool convertText)
{
    // Only the types we declare vary the prepared form; the server infers the others.
    QString key = serverSql;
    QVector<Oid> declared;
    declared.reserve(binds.size());
    bool anyDeclared = false;
    for (const QVariant &v : binds) {
        declared << declaredType(v);
        anyDeclared = anyDeclared || declared.last() != 0;
    }
    QString castSql = serverSql;
    if (anyDeclared) {
        // "$n" carries its type in the text, so each combination is a statement of its own.
        for (qsizetype i = binds.size() - 1; i >= 0; --i) {
            if (!declared[i])
                continue;
            const QString mark = u'$' + QString::number(i + 1);
            const QString cast = QStringLiteral("CAST(%1 AS %2)")
                                     .arg(mark, declared[i] == kNumeric     ? QStringLiteral("NUMERIC")
                                                : declared[i] == kTimestamp ? QStringLiteral("TIMESTAMP(0)")
                                                                            : QStringLiteral("BYTEA"));
            // Whole-token replacement: "$1" must not touch "$10".
            qsizetype at = 0;
            while ((at = castSql.indexOf(mark, at)) >= 0) {
                const qsizetype end = at + mark.size();
                if (end < castSql.size() && castSql[end].isDigit()) {
                    at = end;
                    continue;
                }
                castSql.replace(at, mark.size(), cast);
                at += cast.size();
            }
        }
        key = castSql;
    }
    const Prepared &p = prepare(key);

    QVector<QByteArray> values(p.paramTypes.size());
    QVector<const char *> pointers(p.paramTypes.size(), nullptr);
    QVector<int> lengths(p.paramTypes.size(), 0);
    QVector<int> formats(p.paramTypes.size(), 0);
    QChar decimal = u'\0';
    QString dateFormat;
    for (qsizetype i = 0; i < p.paramTypes.size(); ++i) {
        const QVariant v = binds.value(i);
        if (v.isNull() || !v.isValid())
            continue;
        const Oid type = builtinType(p.paramTypes[i]);
        QByteArray &out = values[i];
        switch (v.typeId()) {
        case QMetaType::Bool:
            out = v.toBool() ? "1" : "0";
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            out = QByteArray::number(v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // The shortest decimal that reads back as the double: 228.9, never 228.900000000000006.
            out = QByteArray::fromStdString(core::Decimal::fromDouble(v.toDouble()).toPlainString());
            if (out.isEmpty())
                out = "0";
            break;
        case QMetaType::QDateTime:
            out = dateText(v.toDateTime());
            break;
        case QMetaType::QDate:
            out = dateText(QDateTime(v.toDate(), QTime(0, 0)));
            break;
        case QMetaType::QByteArray:
            out = v.toByteArray();
            formats[i] = 1;
            break;
        default: {
            const QString text = v.toString();
            if (text.isEmpty() && convertText)
                continue; // Oracle: '' is NULL
            if (convertText && isNumberType(type)) {
                // Oracle reads a text bound as a number with the session's decimal character.
                if (decimal.isNull()) {
                    const QString nls = setting(QStringLiteral("korvo.nls_numeric_characters"));
                    decimal = nls.isEmpty() ? QChar(u',') : nls[0];
                }
                const QVariant n = db::oracle::parseNumber(text, decimal);
                if (n.isNull())
                    throw DatabaseError(QStringLiteral("ORA-01722: invalid number: '%1'").arg(text), serverSql);
                if (n.typeId() == QMetaType::Double && (type == kInt2 || type == kInt4 || type == kInt8)) {
                    // The server took the place for a whole number; Oracle keeps the fraction.
                    QVector<QVariant> exact = binds;
                    exact[i] = n;
                    return run(serverSql, exact, convertText);
                }
                out = n.typeId() == QMetaType::Double
                          ? QByteArray::fromStdString(core::Decimal::fromDouble(n.toDouble()).toPlainString())
                          : QByteArray::number(n.toLongLong());
                if (out.isEmpty())
                    out = "0";
            } else if (convertText && isDateType(type)) {
                QDateTime dt = db::oracle::storedDate(text);
                if (!dt.isValid()) {
                    if (dateFormat.isEmpty()) {
                        dateFormat = setting(QStringLiteral("korvo.nls_date_format"));
                        if (dateFormat.isEmpty())
                            dateFormat = QStringLiteral("dd/mm/yyyy");
                    }
                    dt = db::oracle::parseDate(text, dateFormat);
                }
                if (!dt.isValid())
                    throw DatabaseError(QStringLiteral("Data inválida: '%1'").arg(text), serverSql);
                out = dateText(dt);
            } else {
                out = text.toUtf8();
            }
            break;
        }
        }
        pointers[i] = out.constData();
        lengths[i] = static_cast<int>(out.size());
    }
    statementBoundary();
    const auto res = hold(PQexecPrepared(conn_, p.name.constData(), static_cast<int>(p.paramTypes.size()),
                                         pointers.constData(), lengths.constData(), formats.constData(), 0));
    const ExecStatusType st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
        // A statement the schema changed under (its plan or its objects) is prepared afresh
        // next time; one that met bad data or a lock stays.
        const QByteArray state = res ? QByteArray(PQresultErrorField(res.get(), PG_DIAG_SQLSTATE)) : QByteArray();
        if (state.startsWith("0A") || state.startsWith("42") || state.startsWith("26")) {
            const QByteArray name = p.name;
            prepared_.remove(key);
            if (!inTransaction() || PQtransactionStatus(conn_) != PQTRANS_INERROR)
                hold(PQexec(conn_, ("DEALLOCATE " + name).constData()));
        }
        fail(res.get(), serverSql);
    }
    return fetch(res.get());
}

Result Connection::executeRaw(const QString &positionalSql, const QVector<QVariant> &binds)
{
    // ?n -> $n outside literals, identifiers and comments.
    if (binds.isEmpty()) {
        // Transaction control among them: those must run even in a failed transaction, where
        // the server prepares nothing.
        statementBoundary();
        const auto res = hold(PQexec(conn_, positionalSql.toUtf8().constData()));
        const ExecStatusType st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY)
            fail(res.get(), positionalSql);
        return fetch(res.get());
    }
    QString sql;
    sql.reserve(positionalSql.size());
    for (const auto &tok : db::oracle::tokenize(positionalSql))
        sql += tok.kind == db::oracle::Token::Param && tok.text.startsWith(u'?') ? u'$' + tok.text.mid(1)
                                                                                      : tok.text;
    return run(sql, binds, false);
}

void Connection::shareClock()
{
    if (!clockFixed() && !clockShared_)
        return;
    // Sent every time: a rolled-back transaction takes a setting back with it. Only tests fix
    // the clock, so the station never pays for it.
    if (PQtransactionStatus(conn_) == PQTRANS_INERROR)
        return;
    executeRaw(QStringLiteral("SELECT set_config('korvo.relogio', ?1, false)"),
               {clockFixed() ? QString::fromUtf8(dateText(now())) : QString()});
    clockShared_ = clockFixed();
}

Result Connection::execute(const QString &sql, const Params &params)
{
    if (oracle::isAnonymousBlock(sql)) {
        shareClock();
        Result result;
        result.changes = oracle::executeBlock(
            *this, sql, params,
            [this](const QString &name) -> QString {
                const Routine *r = routine(name);
                if (!r)
                    return {};
                return r->procedure ? QStringLiteral("CALL ") : QStringLiteral("SELECT ");
            });
        return result;
    }
    const ParsedStatement parsed = parseStatement(sql);
    auto cached = rewrites_.constFind(parsed.sql);
    if (cached == rewrites_.constEnd()) {
        const Rewrite made = rewriteOracle(parsed.sql, [this](const QString &name) {
            const Routine *r = routine(name);
            return r ? r->sqlName : QString();
        });
        if (made.noOp)
            return {}; // a role statement carries a password: nothing of it is kept
        if (rewrites_.size() > 4096) // built statements (lookups) would grow it without end
            rewrites_.clear();
        cached = rewrites_.insert(parsed.sql, made);
    }
    Rewrite rw = cached.value();
    if (rw.routine)
        shareClock();
    if (rw.sysdate && clockFixed())
        rw.sql.replace(QString::fromLatin1(kSysdate),
                       QStringLiteral("CAST('%1' AS TIMESTAMP(0))").arg(QString::fromUtf8(dateText(now()))));
    QVector<QVariant> binds;
    binds.reserve(parsed.names.size());
    for (const QString &name : parsed.names)
        binds << params.value(name);
    try {
        return run(rw.sql, binds, true);
    } catch (const DatabaseError &e) {
        // A number beside LIKE: the server has no LIKE for it, Oracle compares its text. The
        // refusal comes from the prepare, which leaves an open transaction usable.
        static const QRegularExpression numberLike(QStringLiteral(
            "operator does not exist: (numeric|integer|bigint|smallint|double precision|real) !?~~ "));
        if (rw.likeAsText.isEmpty() || e.sqlState() != QLatin1String("42883")
            || !numberLike.match(e.engineMessage()).hasMatch())
            throw;
    }
    // From now on the statement goes straight to the converting text (which still holds
    // kSysdate: only rw.sql had the fixed clock put in).
    Rewrite converted = rw;
    converted.sql = converted.likeAsText;
    converted.likeAsText.clear();
    rewrites_.insert(parsed.sql, converted);
    return execute(sql, params);
}

} // namespace db::pg
