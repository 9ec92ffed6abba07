// Random statement text through the named-parameter parser every query goes through.
#include "FuzzCheck.h"

#include "db/Statement.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sql = fuzzcheck::text(data, size);
    const db::ParsedStatement parsed = db::parseStatement(sql);

    // One position per name, however often and in whatever case it occurs.
    check(QSet<QString>(parsed.names.begin(), parsed.names.end()).size() == parsed.names.size(),
          "parameter names are unique");
    check(parsed.names.size() <= sql.count(u':'), "no more parameters than colons");
    for (qsizetype i = 0; i < parsed.names.size(); ++i)
        check(parsed.sql.contains(u'?' + QString::number(i + 1)), "every position is used");
    check(db::parameterNames(sql) == parsed.names, "parameterNames agrees with the parse");

    // The positional text has no named parameters left: literals, quoted identifiers and
    // comments are read the same way a second time.
    check(db::parseStatement(parsed.sql).names.isEmpty(), "no named parameter survives the parse");
    check(db::parseStatement(sql).sql == parsed.sql, "the parse is deterministic");
    return 0;
}
