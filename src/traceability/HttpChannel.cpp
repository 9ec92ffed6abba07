/*
 * Sends blocking HTTP requests and turns each failure into an HttpError. get and post go through
 * send, which resolves the target, applies the shared transport policy, waits in a local event
 * loop under time, size and cancel limits, and then sorts the outcome; successBody lets only 2xx
 * replies through. Headers and the last URL persist between requests until reset, so a relative
 * target depends on the request before it. The policy is shared by all channels and guarded by a
 * mutex.
 */
#include "HttpChannel.h"

#include "core/Format.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace traceability {

namespace {
// isSocketErrorText looks for this prefix, ignoring case, so the two must change together.
QString socketError(const QString &cause)
{
    return QStringLiteral("Socket Error: ") + cause;
}

// Codes from 201 up, such as 404's, are left out because those replies carry an HTTP status.
// Cancelled requests and failed TLS handshakes do fall in the first range, so send tests for them
// earlier.
bool isTransportError(QNetworkReply::NetworkError e)
{
    // 1..99 are connection-level errors, 101..199 proxy errors.
    const int code = static_cast<int>(e);
    return (code >= 1 && code <= 99) || (code >= 101 && code <= 199);
}
} // namespace

namespace {
QMutex policyMutex;
// Hold policyMutex while using the returned reference.
TransportPolicy &policyStore()
{
    static TransportPolicy policy;
    return policy;
}

// Looks at the text alone, without a name lookup: a host name other than "localhost" is no address
// and gives false.
bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

void setTransportPolicy(const TransportPolicy &policy)
{
    const QMutexLocker lock(&policyMutex);
    policyStore() = policy;
}

// Returns a copy, so a request under way keeps the policy it started with.
TransportPolicy transportPolicy()
{
    const QMutexLocker lock(&policyMutex);
    return policyStore();
}

bool isSocketErrorText(const QString &text)
{
    return core::upperAscii(text).contains(QLatin1String("SOCKET ERROR"));
}

HttpChannel::HttpChannel(int silenceLimitMs, int deadlineMs, qint64 replyLimitBytes)
    : silenceLimitMs_(silenceLimitMs), deadlineMs_(deadlineMs), replyLimitBytes_(replyLimitBytes),
      nam_(std::make_unique<QNetworkAccessManager>())
{
    // Never keep credentials or cookies between requests.
    nam_->setCookieJar(nullptr);
}

HttpChannel::~HttpChannel() = default;

// After this a relative target fails until a full URL has been sent again. The cancel callback and
// the overall deadline are kept.
void HttpChannel::reset()
{
    headers_.clear();
    lastUrl_ = QUrl();
    nam_->clearConnectionCache();
}

namespace {
QByteArray successBody(HttpChannel::Response r)
{
    // Redirects end up here too, since they are not followed. The error carries the status and the
    // body, so the caller can still read what the service answered; trimmed() removes the blank
    // left by an empty reason.
    if (r.status < 200 || r.status > 299)
        throw HttpError(QStringLiteral("HTTP/1.1 %1 %2").arg(r.status).arg(r.reason).trimmed(), r.status,
                        std::move(r.body));
    return std::move(r.body);
}
} // namespace

QByteArray HttpChannel::get(const QString &target)
{
    return successBody(send(false, target));
}

QByteArray HttpChannel::post(const QString &target, const QByteArray &body)
{
    return successBody(send(true, target, body));
}

QUrl HttpChannel::resolve(const QString &target) const
{
    QUrl url(target, QUrl::TolerantMode);
    // After a request to /api/login, the target "items" goes to /api/items on the same host. With
    // no earlier URL the target stays without a host and send refuses it.
    if ((url.scheme().isEmpty() || url.host().isEmpty()) && lastUrl_.isValid() && !lastUrl_.host().isEmpty())
        url = lastUrl_.resolved(url);
    return url;
}

// Returns a Response for any HTTP status, 404 included; it throws when there is no complete reply
// or a limit was hit. Other events of this thread, except user input, are handled during the wait.
HttpChannel::Response HttpChannel::send(bool post, const QString &target, const QByteArray &body)
{
    const QUrl url = resolve(target);
    lastUrl_ = url;
    if (!url.isValid() || url.host().isEmpty())
        throw HttpError(socketError(QStringLiteral("Host not found (%1)").arg(target)));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw HttpError(QStringLiteral("Protocolo não suportado: %1").arg(url.scheme()));

    // Taken once, so the plain HTTP check and the certificate setup follow the same policy even if
    // it is replaced meanwhile.
    const TransportPolicy policy = transportPolicy();
    if (scheme == QLatin1String("http") && !policy.allowPlainHttp && !isLoopback(url.host()))
        throw HttpError(QStringLiteral("Endereço sem criptografia recusado (%1): o token e as credenciais "
                                       "trafegariam em texto claro. Use https ou permita HTTP na "
                                       "configuração da instalação.")
                            .arg(url.host()));

    if (keepGoing_ && !keepGoing_())
        throw HttpError(socketError(QStringLiteral("Operation canceled")));
    // The tighter of the request's own deadline and the overall one.
    qint64 limitMs = deadlineMs_ > 0 ? deadlineMs_ : -1;
    if (!overall_.isForever()) {
        const qint64 left = overall_.remainingTime();
        if (left <= 0)
            throw HttpError(socketError(QStringLiteral("Connection timed out")));
        limitMs = limitMs < 0 ? left : std::min(limitMs, left);
    }

    QNetworkRequest req(url);
    if (scheme == QLatin1String("https") && !policy.trustedCaFile.isEmpty()) {
        // Starts from the default configuration, so the file adds to the usual authorities for
        // this request only. An unreadable file stops the request instead of going on without it.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!tls.addCaCertificates(policy.trustedCaFile))
            throw HttpError(QStringLiteral("Falha na verificação do certificado TLS: o arquivo de "
                                           "certificados confiáveis da instalação não pôde ser lido."));
        req.setSslConfiguration(tls);
    }
    // Limits the time without any data moving; the deadline timer below limits the whole request,
    // even one that keeps trickling.
    req.setTransferTimeout(silenceLimitMs_);
    // A redirect is a failure status here: the body may carry credentials.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &h : headers_)
        req.setRawHeader(h.first, h.second);

    QNetworkReply *reply = post ? nam_->post(req, body) : nam_->get(req);
    // Frees the reply on every exit, including the throws below.
    std::unique_ptr<QNetworkReply> owner(reply);

    bool deadlinePassed = false;
    bool tooLarge = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The announced length or what has arrived: stop reading as soon as either is over the limit.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, so then only the received bytes count.
        if (!tooLarge && (received > replyLimitBytes_ || total > replyLimitBytes_)) {
            tooLarge = true;
            reply->abort();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        // The flag is set before abort() because abort() finishes the reply, which ends the loop;
        // the flag then tells why. The other two handlers do the same.
        deadlinePassed = true;
        reply->abort();
    });
    bool stopped = false;
    QTimer poll;
    if (keepGoing_) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!stopped && !keepGoing_()) {
                stopped = true;
                reply->abort();
            }
        });
    }
    // A reply that has already finished will not signal again, and the loop would never end.
    if (!reply->isFinished()) {
        if (limitMs > 0)
            deadline.start(static_cast<int>(std::min<qint64>(limitMs, std::numeric_limits<int>::max())));
        if (keepGoing_)
            poll.start(50);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    deadline.stop();
    poll.stop();

    // The order matters: each abort() above reports the same cancelled error, so the flags for
    // stop and size come first. What is left of that error is a timeout, by the deadline or by
    // silence.
    const QNetworkReply::NetworkError err = reply->error();
    if (stopped)
        throw HttpError(socketError(QStringLiteral("Operation canceled")));
    if (tooLarge || reply->bytesAvailable() > replyLimitBytes_)
        throw HttpError(QStringLiteral("Resposta do serviço maior que o limite de %1 bytes: leitura interrompida.")
                            .arg(replyLimitBytes_),
                        0, {}, true);
    if (deadlinePassed || err == QNetworkReply::OperationCanceledError)
        throw HttpError(socketError(QStringLiteral("Connection timed out")));
    // Tested before the transport errors, which would give it the socket prefix and make a
    // certificate problem look like a network fault.
    if (err == QNetworkReply::SslHandshakeFailedError)
        throw HttpError(QStringLiteral("Falha na verificação do certificado TLS: ") + reply->errorString());
    if (isTransportError(err))
        throw HttpError(socketError(reply->errorString()));

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray data = reply->readAll();
    // A 404 also sets err, but it has a status and goes on. Without a status there was no HTTP
    // answer at all.
    if (!statusAttr.isValid()) {
        if (err != QNetworkReply::NoError)
            throw HttpError(reply->errorString());
        throw HttpError(socketError(QStringLiteral("Connection closed")));
    }
    // A server that hangs up in the middle of the body leaves no error here, only fewer bytes
    // than it announced: an empty reply would then read as one the service sent. (A body the
    // client unpacked has no length of its own left to compare.)
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    // With 120 bytes announced and 80 received this throws; a reply without an announced length
    // cannot be checked.
    if (length.isValid() && (encoding.isEmpty() || encoding == "identity") && data.size() < length.toLongLong())
        throw HttpError(socketError(QStringLiteral("Connection closed before the whole reply")));
    return Response{statusAttr.toInt(), data,
                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()};
}

} // namespace traceability
