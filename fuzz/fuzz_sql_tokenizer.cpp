// Random statement text through the tokenizer both dialects and the block runner share.
#include "FuzzCheck.h"

#include "db/oracle/Tokenizer.h"

#include <cstddef>
#include <cstdint>

using fuzzcheck::check;
namespace ora = db::oracle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sql = fuzzcheck::text(data, size);
    const QVector<ora::Token> tokens = ora::tokenize(sql);

    // The tokens cover the text exactly, in order, each non-empty: rewrites copy what they do
    // not change, so a gap or an overlap would lose or double statement text.
    qsizetype at = 0;
    QString joined;
    for (const ora::Token &t : tokens) {
        check(t.pos == at, "tokens are contiguous");
        check(t.len > 0 && t.text.size() == t.len, "token length matches its text");
        check(QStringView(sql).mid(t.pos, t.len) == t.text, "token text is the source text");
        if (t.kind == ora::Token::Name) {
            check(!t.parts.isEmpty() && t.parts.size() == t.quoted.size(), "name parts and quote flags agree");
        }
        at += t.len;
        joined += t.text;
    }
    check(at == sql.size() && joined == sql, "tokens cover the whole text");

    // The first significant character agrees with the first significant token.
    const qsizetype first = ora::skipBlanksAndComments(sql);
    const qsizetype sig = ora::nextSig(tokens, -1);
    check(first >= 0 && first <= sql.size(), "first word within the text");
    if (sig < tokens.size())
        check(first == tokens[sig].pos, "first word where the first significant token starts");
    else
        check(first == sql.size(), "no first word where no significant token");
    return 0;
}
