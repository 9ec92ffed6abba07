#include "Replies.h"

#include "Json.h"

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

QString tokenFromReply(const QByteArray &body)
{
    return memberAsText(readJsonObject(QString::fromUtf8(body)), QStringLiteral("token"));
}

} // namespace traceability
