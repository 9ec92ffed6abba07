/*
 * Interprets the texts the service sends back, either as fields for a log entry or as a decision
 * on whether a report was taken. Most readers accept text that is not a JSON object and fall back
 * to the raw text or to Unclear, while the token reader lets the error out.
 */
#include "Replies.h"

#include "Json.h"

#include "core/Format.h"

namespace traceability {

LogReply readLogReply(const QString &retorno, bool namedBinding)
{
    LogReply r;
    QJsonObject o;
    r.json = tryReadJsonObject(retorno, o);
    if (!r.json) {
        r.mensagem = retorno;
        r.sucesso = QStringLiteral("false");
        return r;
    }
    if (o.contains(QStringLiteral("msg")))
        r.mensagem = memberAsText(o, QStringLiteral("msg"));
    else if (namedBinding && o.contains(QStringLiteral("error")))
        r.mensagem = memberAsText(o, QStringLiteral("error"));
    else
        r.mensagem = retorno; // keeps the entry rather than losing it
    if (o.contains(QStringLiteral("success")))
        r.sucesso = memberAsText(o, QStringLiteral("success"));
    // Also covers a "success" member that is present but reads as empty text.
    if (r.sucesso.isEmpty())
        r.sucesso = QStringLiteral("false");
    return r;
}

QString statusErrorText(const QByteArray &body)
{
    const QString texto = QString::fromUtf8(body);
    QJsonObject o;
    if (tryReadJsonObject(texto, o)) {
        for (const QString &membro : {QStringLiteral("error"), QStringLiteral("message"), QStringLiteral("code")})
            if (o.contains(membro))
                return memberAsText(o, membro);
    }
    return texto;
}

ReportReply readReportReply(const QString &reply)
{
    // Blank text counts as delivered, so the caller must have checked the HTTP status first.
    if (core::trim(reply).isEmpty())
        return ReportReply::Done;
    QJsonObject o;
    if (!tryReadJsonObject(reply, o))
        return ReportReply::Unclear;
    // Only the JSON values themselves: "False", 0 or null could mean either, and a report taken
    // for delivered is never sent again.
    const QJsonValue sucesso = o.value(QStringLiteral("success"));
    if (!sucesso.isBool())
        return ReportReply::Unclear;
    if (sucesso.toBool())
        return ReportReply::Done;
    // A blank reason does not count: success false with a msg of spaces stays Unclear and is
    // retried.
    for (const QString &membro : {QStringLiteral("msg"), QStringLiteral("error")})
        if (o.contains(membro) && !memberAsText(o, membro).trimmed().isEmpty())
            return ReportReply::Refused;
    return ReportReply::Unclear;
}

bool isPermanentStatus(int status)
{
    // So 404 and 422 are final, while 401, 429 and 503 leave the report to be retried.
    return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
}

QString tokenFromReply(const QByteArray &body)
{
    return memberAsText(readJsonObject(QString::fromUtf8(body)), QStringLiteral("token"));
}

} // namespace traceability
