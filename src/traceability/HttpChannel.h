#pragma once

#include "core/Erro.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace traceability {

// A request that did not complete: a socket-level failure ("Socket Error: ..."), a TLS
// failure, a reply larger than the channel takes (replyTooLarge()) or a reply with a status
// outside 2xx (then status() and body() are set).
class HttpError : public Erro {
public:
    HttpError(const QString &text, int status = 0, QByteArray body = {}, bool replyTooLarge = false)
        : Erro(text), status_(status), body_(std::move(body)), replyTooLarge_(replyTooLarge)
    {
    }
    bool isStatus() const { return status_ != 0; }
    int status() const { return status_; }
    const QByteArray &body() const { return body_; }
    bool replyTooLarge() const { return replyTooLarge_; }

private:
    int status_;
    QByteArray body_;
    bool replyTooLarge_;
};

// The service's replies are a few hundred bytes; anything near this is not one of them, and a
// reply streamed without end must not be kept in memory until the process dies.
inline constexpr qint64 kReplyLimitBytes = 1024 * 1024;

// One small blocking HTTP client. Each request waits in a local event loop that lets no user
// input through, with a limit on silence (connect or read), a hard deadline for the whole
// request (0: none) and a limit on the reply's size. TLS certificates are always verified,
// against the system's CAs and the one the transport policy names. Redirects are never
// followed: a 3xx comes back as the reply. A target without scheme and host is taken relative
// to the previous request's address.
class HttpChannel {
public:
    HttpChannel(int silenceLimitMs, int deadlineMs, qint64 replyLimitBytes = kReplyLimitBytes);
    ~HttpChannel();
    HttpChannel(const HttpChannel &) = delete;
    HttpChannel &operator=(const HttpChannel &) = delete;

    // Replaces the extra request headers.
    void setHeaders(const QList<QPair<QByteArray, QByteArray>> &headers) { headers_ = headers; }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return headers_; }

    struct Response {
        int status = 0;
        QByteArray body;
        QString reason;
    };
    // Any reply that arrived whole, whatever its status; throws HttpError when none did.
    Response send(bool post, const QString &target, const QByteArray &body = {});
    // The body of a 2xx reply; throws HttpError otherwise.
    QByteArray get(const QString &target);
    QByteArray post(const QString &target, const QByteArray &body);

    // Asked every few tens of milliseconds while a request waits (and before it starts); false
    // aborts the request with HttpError "Socket Error: Operation canceled". Lets a worker thread
    // stop promptly and do small chores meanwhile. Kept by reset().
    void setKeepGoing(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }

    // A deadline shared by every request from now until it is set back to forever: one still
    // waiting when it passes fails as a time-out, and one started after it fails at once. For a
    // sequence of requests (a token, then the report) that must end in time as a whole.
    void setOverallDeadline(QDeadlineTimer deadline) { overall_ = deadline; }

    // Forgets headers and the previous address.
    void reset();
    const QUrl &lastUrl() const { return lastUrl_; }

private:
    QUrl resolve(const QString &target) const;

    int silenceLimitMs_;
    int deadlineMs_;
    qint64 replyLimitBytes_;
    QDeadlineTimer overall_{QDeadlineTimer::Forever};
    std::unique_ptr<QNetworkAccessManager> nam_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QUrl lastUrl_;
    std::function<bool()> keepGoing_;
};

// How the installation lets the service be reached. Process-wide; read by every request.
struct TransportPolicy {
    // A PEM file of certificates to trust besides the system's (a private CA or the
    // service's own self-signed certificate). Empty: the system's only.
    QString trustedCaFile;
    // Plain http:// to a host other than loopback carries the token and credentials in
    // clear: refused unless allowed here.
    bool allowPlainHttp = false;
};
void setTransportPolicy(const TransportPolicy &policy);
TransportPolicy transportPolicy();

// True when a failure text means the server could not be reached.
bool isSocketErrorText(const QString &text);

} // namespace traceability
