#pragma once

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

// Loopback services for the transport tests: a canned HTTP reply, plain or over TLS with a
// self-signed certificate made for the run.

// Answers every request on its connection with one canned reply and keeps what it was sent.
class CannedServer : public QObject
{
public:
    explicit CannedServer(QTcpServer *server, QByteArray reply) : server_(server), reply_(std::move(reply))
    {
        server_->setParent(this);
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = server_->nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    received += s->readAll();
                    if (received.contains("\r\n\r\n") && !answered_.contains(s)) {
                        answered_ << s;
                        s->write(reply_);
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }
    bool listen() { return server_->listen(QHostAddress::LocalHost); }
    quint16 port() const { return server_->serverPort(); }

    int connections = 0;
    QByteArray received;

private:
    QTcpServer *server_;
    QByteArray reply_;
    QList<QTcpSocket *> answered_;
};

inline const QByteArray kCannedOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// A self-signed certificate for 127.0.0.1 in a folder of its own; caFile() is its PEM.
class SelfSignedCertificate
{
public:
    // Empty when it could be made; otherwise what openssl said.
    QString make()
    {
        QProcess openssl;
        openssl.setWorkingDirectory(dir_.path());
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                       QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("cert.pem"),
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return QStringLiteral("openssl: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        QFile c(caFile());
        QFile k(dir_.filePath(QStringLiteral("key.pem")));
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return QStringLiteral("certificate files missing");
        cert_ = QSslCertificate(&c, QSsl::Pem);
        key_ = QSslKey(&k, QSsl::Rsa, QSsl::Pem);
        return cert_.isNull() || key_.isNull() ? QStringLiteral("certificate unreadable") : QString();
    }
    QString caFile() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    QString file(const QString &name) const { return dir_.filePath(name); }

    // An HTTPS service answering kCannedOk with this certificate.
    std::unique_ptr<CannedServer> server() const
    {
        auto *tls = new QSslServer;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(cert_);
        conf.setPrivateKey(key_);
        tls->setSslConfiguration(conf);
        return std::make_unique<CannedServer>(tls, kCannedOk);
    }

private:
    QTemporaryDir dir_;
    QSslCertificate cert_;
    QSslKey key_;
};
