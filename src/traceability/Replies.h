#pragma once

#include <QByteArray>
#include <QString>

// How the client reads what the service answers (outside input: never trusted).
namespace traceability {

// What an integration-log entry records of a returned text.
struct LogReply {
    bool json = false; // the text read as a JSON object
    QString mensagem;
    QString sucesso;   // "false" when the reply says nothing
};
// Under the connection binding a JSON reply without "msg" is logged whole instead of its "error".
LogReply readLogReply(const QString &retorno, bool namedBinding);

// The text of an error reply: its member "error", "message" or "code" (the first present),
// or the whole body when it is not a JSON object or has none of them.
QString statusErrorText(const QByteArray &body);

// How a success-status reply to a weight report reads. Done: an empty reply (the service's way
// of taking a request without a word), or a JSON object whose "success" is true; Refused:
// "success" is false and the reply says why ("msg" or "error"); Unclear: anything else (not
// JSON, no "success", "success" as a text, a number or null): the report is sent again later
// under the same idempotency key.
enum class ReportReply { Done, Refused, Unclear };
ReportReply readReportReply(const QString &reply);

// A status that sending the same report again will never change: 4xx except 401 (token),
// 408 (time-out) and 429 (too many requests).
bool isPermanentStatus(int status);

// The member "token" of a token reply; raises the reader's errors.
QString tokenFromReply(const QByteArray &body);

} // namespace traceability
