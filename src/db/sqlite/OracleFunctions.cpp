#include "Connection.h"
#include "OracleInternal.h"
#include "Routines.h"
#include "db/oracle/Format.h"

#include "db/Types.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

namespace db::sqlite::oracle {
namespace {

QVariant valueOf(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)),
                                          sqlite3_value_bytes(v)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
    default:
        return QVariant();
    }
}

void setResult(sqlite3_context *ctx, const QVariant &v)
{
    if (v.isNull() || !v.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        sqlite3_result_int64(ctx, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_result_double(ctx, v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_result_blob(ctx, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        const QByteArray s = storedDateText(v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0))
                                                                          : v.toDateTime())
                                 .toUtf8();
        sqlite3_result_text(ctx, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QString text = v.toString();
        if (text.isEmpty()) { // Oracle has no empty text
            sqlite3_result_null(ctx);
            break;
        }
        const QByteArray s = text.toUtf8();
        sqlite3_result_text(ctx, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

// Runs a function body; errors become the statement's error.
template <typename F>
void guarded(sqlite3_context *ctx, F &&body)
{
    try {
        body();
    } catch (const DatabaseError &e) {
        const QByteArray m = e.engineMessage().toUtf8();
        sqlite3_result_error(ctx, m.constData(), static_cast<int>(m.size()));
    } catch (const Erro &e) {
        const QByteArray m = e.mensagem().toUtf8();
        sqlite3_result_error(ctx, m.constData(), static_cast<int>(m.size()));
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// The Connection that wraps the calling handle, adopting it for the call when this copy of
// the engine did not open it.
template <typename F>
void onConnection(sqlite3_context *ctx, F &&f)
{
    sqlite3 *db = sqlite3_context_db_handle(ctx);
    if (Connection *c = Connection::fromHandle(db)) {
        f(*c);
        return;
    }
    std::unique_ptr<Connection> c = Connection::adopt(db);
    f(*c);
}

[[noreturn]] void invalidNumber(const QVariant &v)
{
    throw Erro(QStringLiteral("ORA-01722: invalid number: '%1'").arg(v.toString()));
}

// An argument as a number: integers and doubles as they are, text read as a number.
QVariant number(sqlite3_value *arg)
{
    const QVariant v = valueOf(arg);
    if (v.isNull() || v.typeId() != QMetaType::QString)
        return v;
    const QVariant n = parseNumber(v.toString(), u'.');
    if (n.isNull())
        invalidNumber(v);
    return n;
}

int integerArg(sqlite3_value *arg)
{
    const QVariant v = number(arg);
    const double d = std::trunc(v.toDouble());
    return static_cast<int>(std::clamp(d, -1000.0, 1000.0));
}

// An argument as text, numbers written the way Oracle writes them.
QString text(sqlite3_value *arg)
{
    const QVariant v = valueOf(arg);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return numberText(v);
}

bool anyNull(int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

void fnRound(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv))
            return sqlite3_result_null(ctx);
        setResult(ctx, roundNumber(number(argv[0]), argc > 1 ? integerArg(argv[1]) : 0));
    });
}

void fnTrunc(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv))
            return sqlite3_result_null(ctx);
        const QVariant v = valueOf(argv[0]);
        if (v.typeId() == QMetaType::QString) {
            const QDateTime dt = storedDate(v.toString());
            if (dt.isValid()) {
                const QString unit = argc > 1 ? text(argv[1]).toUpper() : QStringLiteral("DD");
                QDate d = dt.date();
                if (unit == QLatin1String("MM") || unit == QLatin1String("MON") || unit == QLatin1String("MONTH"))
                    d = QDate(d.year(), d.month(), 1);
                else if (unit == QLatin1String("YYYY") || unit == QLatin1String("YEAR") || unit == QLatin1String("Y"))
                    d = QDate(d.year(), 1, 1);
                else if (unit != QLatin1String("DD") && unit != QLatin1String("DDD") && unit != QLatin1String("J"))
                    throw Erro(QStringLiteral("Formato de data não reconhecido: %1").arg(unit));
                return setResult(ctx, QDateTime(d, QTime(0, 0)));
            }
        }
        setResult(ctx, truncNumber(number(argv[0]), argc > 1 ? integerArg(argv[1]) : 0));
    });
}

void fnMod(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv))
            return sqlite3_result_null(ctx);
        setResult(ctx, modNumber(number(argv[0]), number(argv[1])));
    });
}

// The rewritten + - * / (ORA_ADD, ORA_SUB, ORA_MUL, ORA_DIV). Integers stay integers and
// take the short way; text is read as a number.
template <Arithmetic op>
void fnArithmetic(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const int ta = sqlite3_value_type(argv[0]), tb = sqlite3_value_type(argv[1]);
    if (ta == SQLITE_NULL || tb == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    auto integers = [&](qint64 a, qint64 b) {
        qint64 r;
        const bool overflow = op == Arithmetic::Add        ? __builtin_add_overflow(a, b, &r)
                              : op == Arithmetic::Subtract ? __builtin_sub_overflow(a, b, &r)
                                                           : __builtin_mul_overflow(a, b, &r);
        if (overflow)
            return false;
        sqlite3_result_int64(ctx, r);
        return true;
    };
    if (op != Arithmetic::Divide && ta == SQLITE_INTEGER && tb == SQLITE_INTEGER
        && integers(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1])))
        return;
    guarded(ctx, [&] {
        const QVariant a = number(argv[0]), b = number(argv[1]);
        if (op != Arithmetic::Divide && a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong
            && integers(a.toLongLong(), b.toLongLong()))
            return;
        sqlite3_result_double(ctx, decimalArithmetic(op, a, b));
    });
}

// SUM and AVG over NUMBER: the engine's own add binary doubles, so a day of one-decimal
// weights drifts off its exact total. Window forms too (step, inverse, value).
// The engine aligns an aggregate's context to 8 bytes only, short of what the 128-bit
// mantissa needs: the state is copied in and out.
bool updateSum(sqlite3_context *ctx, sqlite3_value *arg, int sign)
{
    void *raw = sqlite3_aggregate_context(ctx, sizeof(ExactSum));
    if (!raw)
        return false;
    ExactSum s;
    std::memcpy(&s, raw, sizeof s);
    s.add(number(arg), sign);
    std::memcpy(raw, &s, sizeof s);
    return true;
}

template <int sign>
void sumStep(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    guarded(ctx, [&] {
        if (!updateSum(ctx, argv[0], sign))
            sqlite3_result_error_nomem(ctx);
    });
}

template <bool average>
void sumValue(sqlite3_context *ctx)
{
    guarded(ctx, [&] {
        void *raw = sqlite3_aggregate_context(ctx, 0);
        if (!raw)
            return sqlite3_result_null(ctx);
        ExactSum s;
        std::memcpy(&s, raw, sizeof s);
        setResult(ctx, average ? s.average() : s.sum());
    });
}

bool isNumeric(const QVariant &v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
}

void fnDecode(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (argc < 3)
            throw Erro(QStringLiteral("DECODE: número de argumentos insuficiente."));
        const QVariant expr = valueOf(argv[0]);
        const bool numeric = isNumeric(valueOf(argv[1]));
        int i = 1;
        for (; i + 1 < argc; i += 2) {
            const QVariant search = valueOf(argv[i]);
            bool match;
            if (expr.isNull() || search.isNull())
                match = expr.isNull() && search.isNull();
            else if (numeric) // compared as decimals, the way NUMBER compares
                match = numberText(number(argv[0])) == numberText(number(argv[i]));
            else
                match = text(argv[0]) == text(argv[i]);
            if (match) {
                sqlite3_result_value(ctx, argv[i + 1]);
                return;
            }
        }
        if (i < argc)
            sqlite3_result_value(ctx, argv[i]);
        else
            sqlite3_result_null(ctx);
    });
}

// A date format of numeric elements only (YYYY MM DD HH24 MI SS and separators), as pieces
// of the stored text "YYYY-MM-DD HH:MI:SS": a piece with `at` >= 0 copies `width` characters
// from there, one with `at` < 0 is the separator `width`. Not numeric-only when the format has
// anything else (an element that runs on, like SSSSS or DDD, is another element).
struct DigitFormat {
    QByteArray format;
    QVector<std::pair<int, char>> pieces;
    bool numericOnly = false;
};

const DigitFormat &digitFormat(QByteArrayView format)
{
    thread_local DigitFormat last;
    if (!last.format.isNull() && format == last.format)
        return last;
    last = DigitFormat{format.toByteArray(), {}, false};
    const QByteArray f = last.format.toUpper();
    if (f.contains("SSS") || f.contains("DDD") || f.contains("YYYYY") || f.contains("MMM"))
        return last;
    static constexpr struct {
        const char *code;
        int at;
        char width;
    } kElements[] = {{"YYYY", 0, 4}, {"MM", 5, 2}, {"DD", 8, 2}, {"HH24", 11, 2}, {"MI", 14, 2}, {"SS", 17, 2}};
    for (qsizetype i = 0; i < f.size();) {
        bool matched = false;
        for (const auto &e : kElements) {
            if (QByteArrayView(f).sliced(i).startsWith(e.code)) {
                last.pieces.push_back({e.at, e.width});
                i += qsizetype(std::strlen(e.code));
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (f[i] == '\0' || !std::strchr(":/-. ", f[i]))
            return last;
        last.pieces.push_back({-1, f[i++]});
    }
    last.numericOnly = !last.pieces.isEmpty();
    return last;
}

// TO_CHAR of a stored date in such a format, cut from the stored digits: the text the general
// path gives, without its conversions, which cost a tenth of a queue's read. False for
// anything else, which takes the general path.
bool storedDateDigits(sqlite3_value *value, sqlite3_value *format, QByteArray &out)
{
    if (sqlite3_value_type(value) != SQLITE_TEXT || sqlite3_value_type(format) != SQLITE_TEXT
        || sqlite3_value_bytes(value) != 19)
        return false;
    const DigitFormat &f = digitFormat(
        QByteArrayView(reinterpret_cast<const char *>(sqlite3_value_text(format)), sqlite3_value_bytes(format)));
    if (!f.numericOnly)
        return false;
    const char *s = reinterpret_cast<const char *>(sqlite3_value_text(value));
    QDate d;
    QTime t;
    if (!parseStoredDateParts(QLatin1String(s, 19), false, d, t))
        return false;
    out.clear();
    for (const auto &[at, width] : f.pieces) {
        if (at >= 0)
            out.append(s + at, width);
        else
            out.append(width);
    }
    return true;
}

void fnToChar(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (QByteArray digits; argc == 2 && storedDateDigits(argv[0], argv[1], digits))
            return sqlite3_result_text(ctx, digits.constData(), static_cast<int>(digits.size()), SQLITE_TRANSIENT);
        const QVariant v = valueOf(argv[0]);
        if (v.isNull())
            return sqlite3_result_null(ctx);
        const QString format = argc > 1 ? text(argv[1]) : QString();
        if (argc > 1 && format.isEmpty()) // a NULL format gives NULL
            return sqlite3_result_null(ctx);
        if (v.typeId() == QMetaType::QString) {
            // The stored wall-clock date as it is: a DATE has no zone, and building a local
            // QDateTime for every row was a good part of a queue's read.
            QDate d;
            QTime t;
            if (parseStoredDateParts(v.toString(), true, d, t)) {
                QString f = format;
                if (f.isEmpty())
                    onConnection(ctx, [&](Connection &c) { f = session(c).nlsDateFormat; });
                return setResult(ctx, formatDate(d, t, f));
            }
            if (format.isEmpty())
                return setResult(ctx, v);
        }
        if (format.isEmpty())
            return setResult(ctx, numberText(number(argv[0])));
        QChar decimal, group;
        if (argc > 2) {
            if (!parseNumericCharacters(text(argv[2]), decimal, group))
                throw Erro(QStringLiteral("Parâmetro NLS inválido: %1").arg(text(argv[2])));
        } else {
            onConnection(ctx, [&](Connection &c) {
                const QString nls = session(c).nlsNumericCharacters;
                decimal = nls.size() > 0 ? nls[0] : u'.';
                group = nls.size() > 1 ? nls[1] : u',';
            });
        }
        setResult(ctx, formatNumber(number(argv[0]), format, decimal, group));
    });
}

void fnToDate(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv))
            return sqlite3_result_null(ctx);
        const QString s = text(argv[0]);
        QString format;
        if (argc > 1)
            format = text(argv[1]);
        else
            onConnection(ctx, [&](Connection &c) { format = session(c).nlsDateFormat; });
        QDateTime dt = parseDate(s, format);
        if (!dt.isValid())
            dt = storedDate(s);
        if (!dt.isValid())
            throw Erro(QStringLiteral("Data '%1' não corresponde ao formato '%2'.").arg(s, format));
        setResult(ctx, dt);
    });
}

void fnToNumber(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        const QVariant v = valueOf(argv[0]);
        if (v.isNull())
            return sqlite3_result_null(ctx);
        if (v.typeId() != QMetaType::QString)
            return setResult(ctx, v);
        QChar decimal = u'.', group = u',';
        if (argc > 2) {
            if (!parseNumericCharacters(text(argv[2]), decimal, group))
                throw Erro(QStringLiteral("Parâmetro NLS inválido: %1").arg(text(argv[2])));
        } else {
            onConnection(ctx, [&](Connection &c) {
                const QString nls = session(c).nlsNumericCharacters;
                if (!nls.isEmpty())
                    decimal = nls[0];
            });
        }
        QString s = v.toString();
        if (argc > 1 && !text(argv[1]).contains(u'D', Qt::CaseInsensitive) && text(argv[1]).contains(u'.'))
            decimal = u'.';
        s.remove(decimal == u'.' ? u',' : group);
        const QVariant n = parseNumber(s, decimal);
        if (n.isNull())
            invalidNumber(v);
        setResult(ctx, n);
    });
}

void pad(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool right)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv))
            return sqlite3_result_null(ctx);
        const QString s = text(argv[0]);
        const int n = integerArg(argv[1]);
        const QString fill = argc > 2 ? text(argv[2]) : QStringLiteral(" ");
        if (n <= 0 || fill.isEmpty())
            return sqlite3_result_null(ctx);
        if (s.size() >= n)
            return setResult(ctx, s.left(n));
        QString padding;
        while (padding.size() < n - s.size())
            padding += fill;
        padding.truncate(n - s.size());
        setResult(ctx, right ? s + padding : padding + s);
    });
}

void fnRpad(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    pad(ctx, argc, argv, true);
}
void fnLpad(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    pad(ctx, argc, argv, false);
}

void trimWith(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool left, bool right)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv))
            return sqlite3_result_null(ctx);
        const QString s = text(argv[0]);
        const QString set = argc > 1 ? text(argv[1]) : QStringLiteral(" ");
        qsizetype b = 0, e = s.size();
        if (left)
            while (b < e && set.contains(s[b]))
                ++b;
        if (right)
            while (e > b && set.contains(s[e - 1]))
                --e;
        setResult(ctx, s.mid(b, e - b));
    });
}

void fnTrim(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    trimWith(ctx, argc, argv, true, true);
}
void fnLtrim(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    trimWith(ctx, argc, argv, true, false);
}
void fnRtrim(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    trimWith(ctx, argc, argv, false, true);
}

void fnSubstr(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv))
            return sqlite3_result_null(ctx);
        const QString s = text(argv[0]);
        qsizetype pos = integerArg(argv[1]);
        if (pos == 0)
            pos = 1;
        if (pos < 0)
            pos = s.size() + pos + 1;
        if (pos < 1 || pos > s.size())
            return sqlite3_result_null(ctx);
        if (argc > 2) {
            const qsizetype len = integerArg(argv[2]);
            if (len < 1)
                return sqlite3_result_null(ctx);
            return setResult(ctx, s.mid(pos - 1, len));
        }
        setResult(ctx, s.mid(pos - 1));
    });
}

void fnUpper(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
        setResult(ctx, text(argv[0]).toUpper());
    });
}

void fnLower(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
        setResult(ctx, text(argv[0]).toLower());
    });
}

void fnConcat(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        QString out;
        for (int i = 0; i < argc; ++i)
            out += text(argv[i]); // NULL is empty text
        setResult(ctx, out);
    });
}

void fnNextval(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        const QString name = text(argv[0]).toUpper();
        onConnection(ctx, [&](Connection &c) {
            const Result r = c.executeRaw(
                QStringLiteral("UPDATE KORVO_SEQUENCES SET LAST_VALUE = LAST_VALUE + INCREMENT_BY WHERE NAME = ?1 "
                               "RETURNING LAST_VALUE"),
                {name});
            if (r.rows.isEmpty())
                throw Erro(QStringLiteral("A sequência %1 não existe.").arg(name));
            setResult(ctx, r.rows[0][0]);
        });
    });
}

void fnSysdate(sqlite3_context *ctx, int, sqlite3_value **)
{
    guarded(ctx, [&] { setResult(ctx, now()); });
}

void fnUser(sqlite3_context *ctx, int, sqlite3_value **)
{
    guarded(ctx, [&] { onConnection(ctx, [&](Connection &c) { setResult(ctx, session(c).user); }); });
}

void fnRoutine(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        const auto *name = static_cast<const QString *>(sqlite3_user_data(ctx));
        const Routine *found = findRoutine(*name);
        if (!found)
            throw Erro(QStringLiteral("Rotina inexistente no banco de dados: %1").arg(*name));
        const Routine routine = *found; // the registry may grow while the body runs
        if (argc < routine.minArgs || argc > routine.maxArgs)
            throw Erro(QStringLiteral("Número de argumentos errado na chamada de %1.").arg(routine.name));
        QVector<QVariant> args;
        args.reserve(argc);
        for (int i = 0; i < argc; ++i)
            args << valueOf(argv[i]);
        onConnection(ctx, [&](Connection &c) { setResult(ctx, routine.body(c, args)); });
    });
}

void destroyName(void *p)
{
    delete static_cast<QString *>(p);
}

using Fn = void (*)(sqlite3_context *, int, sqlite3_value **);

void create(sqlite3 *db, const char *name, int nArg, Fn fn, bool deterministic)
{
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc = sqlite3_create_function_v2(db, name, nArg, flags, nullptr, fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), QString(), rc);
}

} // namespace

void registerFunctions(sqlite3 *db)
{
    struct Def {
        const char *name;
        int minArgs, maxArgs;
        Fn fn;
        bool deterministic;
    };
    static const Def defs[] = {
        {"ROUND", 1, 2, fnRound, true},       {"TRUNC", 1, 2, fnTrunc, true},
        {"MOD", 2, 2, fnMod, true},           {"DECODE", -1, -1, fnDecode, true},
        {"TO_CHAR", 1, 3, fnToChar, false},   {"TO_DATE", 1, 3, fnToDate, false},
        {"TO_NUMBER", 1, 3, fnToNumber, false}, {"RPAD", 2, 3, fnRpad, true},
        {"LPAD", 2, 3, fnLpad, true},         {"TRIM", 1, 2, fnTrim, true},
        {"LTRIM", 1, 2, fnLtrim, true},       {"RTRIM", 1, 2, fnRtrim, true},
        {"SUBSTR", 2, 3, fnSubstr, true},     {"UPPER", 1, 1, fnUpper, true},
        {"LOWER", 1, 1, fnLower, true},       {"ORA_CONCAT", -1, -1, fnConcat, true},
        {"NEXTVAL", 1, 1, fnNextval, false},  {"SYSDATE", 0, 0, fnSysdate, false},
        {"USER", 0, 0, fnUser, false},
        {"ORA_ADD", 2, 2, fnArithmetic<Arithmetic::Add>, true},
        {"ORA_SUB", 2, 2, fnArithmetic<Arithmetic::Subtract>, true},
        {"ORA_MUL", 2, 2, fnArithmetic<Arithmetic::Multiply>, true},
        {"ORA_DIV", 2, 2, fnArithmetic<Arithmetic::Divide>, true},
    };
    // Replace the engine's own SUM and AVG.
    for (auto [name, value] : {std::pair{"SUM", &sumValue<false>}, std::pair{"AVG", &sumValue<true>}}) {
        const int rc = sqlite3_create_window_function(db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                      sumStep<1>, value, value, sumStep<-1>, nullptr);
        if (rc != SQLITE_OK)
            throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), QString(), rc);
    }
    for (const Def &d : defs) {
        if (d.minArgs < 0) {
            create(db, d.name, -1, d.fn, d.deterministic);
            continue;
        }
        for (int n = d.minArgs; n <= d.maxArgs; ++n)
            create(db, d.name, n, d.fn, d.deterministic);
    }
}

void registerRoutineFunctions(sqlite3 *db)
{
    for (const Routine *r : routines()) {
        const QByteArray name = r->name.toUpper().toUtf8();
        auto *data = new QString(r->name.toUpper());
        const int rc = sqlite3_create_function_v2(db, name.constData(), -1, SQLITE_UTF8, data, fnRoutine, nullptr,
                                                  nullptr, destroyName);
        if (rc != SQLITE_OK)
            throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), QString(), rc);
    }
}

} // namespace db::sqlite::oracle
