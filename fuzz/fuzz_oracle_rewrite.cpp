// Random statements through both dialects' rewriters (text only, no engine).
#include "FuzzCheck.h"

#include "db/Statement.h"
#include "db/Types.h"
#include "db/pg/OracleDialect.h"
#include "db/sqlite/OracleRewrite.h"

#include <cstddef>
#include <cstdint>

using fuzzcheck::check;

namespace {

// A few of the host's routines, so calls take the routine paths too.
bool isRoutine(const QString &upper)
{
    return upper == QLatin1String("KORVO.PKG_KORVO.SET_EMPRESA") || upper == QLatin1String("KORVO.SET_NLS_PARAMETERS")
           || upper == QLatin1String("KORVO_PEC.FC_PESO");
}

QString pgRoutine(const QString &upper)
{
    return isRoutine(upper) ? upper.toLower().replace(u'.', u'$') : QString();
}

void sqlite(const QString &positional)
{
    db::sqlite::oracle::Rewrite first;
    try {
        first = db::sqlite::oracle::rewriteStatement(positional, isRoutine);
    } catch (const db::DatabaseError &) {
        return;
    }
    // A statement is rewritten the same way every time: prepared statements are kept by text.
    const auto again = db::sqlite::oracle::rewriteStatement(positional, isRoutine);
    check(again.sql == first.sql && again.noOp == first.noOp, "the embedded rewrite is deterministic");
    check(again.targets.keys() == first.targets.keys(), "bind targets are deterministic");
}

void pg(const QString &positional)
{
    db::pg::Rewrite first;
    try {
        first = db::pg::rewriteOracle(positional, pgRoutine);
    } catch (const db::DatabaseError &) {
        return;
    }
    const auto again = db::pg::rewriteOracle(positional, pgRoutine);
    check(again.sql == first.sql && again.noOp == first.noOp && again.sysdate == first.sysdate,
          "the server rewrite is deterministic");
    check(!first.sysdate || first.sql.contains(QLatin1String(db::pg::kSysdate)), "SYSDATE is marked where it is");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sql = fuzzcheck::text(data, size);
    // As the drivers hand it over (named parameters made positional), and as given.
    const QString positional = db::parseStatement(sql).sql;
    sqlite(positional);
    pg(positional);
    if (positional != sql) {
        sqlite(sql);
        pg(sql);
    }
    return 0;
}
