// Random label templates and database values through the ZPL template fill, the hex-to-text
// conversion of <<UNICODE ...>> values, the Windows-1252 conversion and the text-label clean-up.
#include "FuzzCheck.h"

#include "core/Codepage.h"
#include "core/Erro.h"
#include "host/U_FuncoesGerais.h"
#include "labels/U_EtiquetaZPL.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

using fuzzcheck::check;

namespace {

const QStringList kColumns{QStringLiteral("CRACHA"), QStringLiteral("PESO"), QStringLiteral("LOTE")};
// Appears in no template the run keeps (checked), and holds no character ZPL's default
// prefixes or the hex escape give a meaning to.
const QString kSentinel = QStringLiteral("qQ7sentinela7Qq");

qsizetype commandChars(const QString &t)
{
    return t.count(u'^') + t.count(u'~');
}

// ^CC/^CT can make any character, a letter of the sentinel included, a command prefix:
// values are then refused as soon as they hold it, which is the safe answer.
bool redefinesPrefix(const QString &t)
{
    for (const char *c : {"^CC", "~CC", "^CT", "~CT"})
        if (t.contains(QLatin1String(c), Qt::CaseInsensitive))
            return true;
    return false;
}

bool fill(const QString &modelo, const QVector<QVariant> &valores, QString &out)
{
    try {
        out = labels::fillTemplate(modelo, kColumns, valores);
        return true;
    } catch (const Erro &) {
        return false;
    }
}

void codePage(const QByteArray &bytes, const QString &text)
{
    // Every byte decodes to one character and encodes back to itself: labels and scale
    // frames pass through both directions.
    const QString decoded = core::fromWindows1252(bytes);
    check(decoded.size() == bytes.size(), "one character per byte");
    check(core::toWindows1252(decoded) == bytes, "Windows-1252 round trip of bytes");
    const QByteArray encoded = core::toWindows1252(text);
    check(encoded.size() == text.size(), "one byte per UTF-16 unit");
}

void hexToText(const QString &text)
{
    // The database sends <<UNICODE ...>> values as hex of UTF-16LE.
    QByteArray hex;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        hex += QByteArray::number(u & 0xFF, 16).rightJustified(2, '0');
        hex += QByteArray::number(u >> 8, 16).rightJustified(2, '0').toUpper();
    }
    check(HexParaTexto(hex) == text, "hex of UTF-16LE decodes to the text");
    HexParaTexto(core::toWindows1252(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    QVector<QVariant> valores;
    for (int i = 0; i < kColumns.size(); ++i) {
        const std::string v = in.ConsumeRandomLengthString(64);
        valores << (in.ConsumeBool() ? QVariant() : QVariant(QString::fromUtf8(v.data(), qsizetype(v.size()))));
    }
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), qsizetype(rest.size()));
    const QString modelo = fuzzcheck::text(reinterpret_cast<const uint8_t *>(rest.data()), rest.size());

    codePage(bytes, modelo);
    hexToText(modelo);
    for (const QVariant &v : valores) {
        const QString cleaned = labels::removeControlChars(v.toString());
        for (const QChar c : cleaned)
            check(c.unicode() >= 0x20 && c.unicode() != 0x7F, "no control character left in a text label value");
    }

    QString out;
    if (fill(modelo, valores, out)) {
        // Values bring no command: every caret or tilde is the template's, or a ^FH added to
        // one of its ^FD/^FV fields.
        const qsizetype fields = modelo.count(QLatin1String("^FD"), Qt::CaseInsensitive)
                                 + modelo.count(QLatin1String("^FV"), Qt::CaseInsensitive);
        check(commandChars(out) >= commandChars(modelo) && commandChars(out) <= commandChars(modelo) + fields,
              "values add no ZPL command");
    }

    // A placeholder inside a value stays text: the first column's value names the second
    // column, whose value is a sentinel; the sentinel appears only where the template itself
    // has the second column's placeholder.
    if (modelo.contains(kSentinel, Qt::CaseInsensitive) || redefinesPrefix(modelo))
        return 0;
    QString plain, nested;
    const bool a = fill(modelo, {QString(), kSentinel, QString()}, plain);
    const bool b = fill(modelo, {QStringLiteral("<<PESO>>"), kSentinel, QString()}, nested);
    check(a && b, "values without commands are never refused");
    check(nested.count(kSentinel) == plain.count(kSentinel), "a placeholder inside a value is not expanded");
    return 0;
}
