// Random service replies through the token, channel-error, log and barcode readers.
#include "traceability/FMXUtils.h"
#include "traceability/Json.h"
#include "traceability/Replies.h"

#include "core/Erro.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    // Each try block stands alone, so an Erro from one reader does not keep the later ones from
    // seeing the same reply.
    try {
        traceability::tokenFromReply(bytes);
    } catch (const Erro &) {
    }
    // These two calls stand outside any try: they have to turn every reply into a result, since an
    // exception here would end the run as a failure.
    traceability::statusErrorText(bytes);
    traceability::readReportReply(text);
    try {
        traceability::readLogReply(text, true);
        // Reached only when the call with true did not throw.
        traceability::readLogReply(text, false);
    } catch (const Erro &) {
    }
    try {
        // The barcode reply nests a JSON text inside its "msg".
        const QJsonObject o = traceability::readJsonObject(text);
        traceability::readJsonObject(traceability::memberAsText(o, QStringLiteral("msg")));
    } catch (const Erro &) {
    }
    try {
        TFMXUtils::ReplaceHexToString(text);
    } catch (const Erro &) {
    }
    return 0;
}
