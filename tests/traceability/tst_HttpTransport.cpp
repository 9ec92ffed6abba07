/*
 * Checks which connections HttpChannel agrees to make and what it lets out over them: certificate
 * trust, redirects and unencrypted http. Loopback servers with fixed replies count connections and
 * keep the bytes received, so a test can check both the error text and that nothing was sent. The
 * transport policy and the application proxy outlive a single channel, so PolicyGuard and
 * cleanup() put them back before the next test.
 */
#include "traceability/HttpChannel.h"

#include "TlsTestService.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTest>

using traceability::HttpChannel;
using traceability::HttpError;

namespace
{

// The marker returned when nothing is thrown contains none of the texts the tests look for, so a
// request that wrongly succeeds fails the check on the message.
QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const HttpError &e) {
        return e.mensagem();
    }
    return QStringLiteral("<no error>");
}

// Restores the default policy from a destructor because a failed QVERIFY or QCOMPARE returns
// early, and a plain call at the end of the test would then be skipped.
struct PolicyGuard {
    ~PolicyGuard() { traceability::setTransportPolicy({}); }
};

} // namespace

class tst_HttpTransport : public QObject
{
    Q_OBJECT
    SelfSignedCertificate cert;

private slots:
    // One certificate serves all the tests. A failure here keeps the test functions from running
    // at all.
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl())
            QFAIL("this Qt has no TLS backend");
        const QString problem = cert.make();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // Runs after each test, failed ones included, so a proxy set by one test can't catch the
    // loopback requests of the next.
    void cleanup() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void untrustedCertificateIsRefusedBeforeTheBody()
    {
        auto server = cert.server();
        QVERIFY(server->listen());
        HttpChannel ch(2000, 5000);
        ch.setHeaders({{"x-access-token", "segredo"}});
        const QString erro = failureOf([&] {
            ch.post(QStringLiteral("https://127.0.0.1:%1/Ecotrace/AtualizaPeso").arg(server->port()),
                    "{\"peso\":1}");
        });
        QVERIFY2(erro.contains(QLatin1String("certificado")), qPrintable(erro));
        // A certificate refusal must not read as a connection problem, so its text has to fall
        // outside the socket errors.
        QVERIFY2(!traceability::isSocketErrorText(erro), qPrintable(erro));
        // Nothing at all was received, so the token in the headers stayed back as well as the
        // body.
        QCOMPARE(server->received, QByteArray());
    }

    void installationCaMakesItTrusted()
    {
        PolicyGuard guard;
        // The only change from the refused case is this CA file; the certificate is the same.
        traceability::setTransportPolicy({.trustedCaFile = cert.caFile()});
        auto server = cert.server();
        QVERIFY(server->listen());
        HttpChannel ch(2000, 5000);
        QCOMPARE(ch.post(QStringLiteral("https://127.0.0.1:%1/Ecotrace/AtualizaPeso").arg(server->port()),
                         "{\"peso\":1}"),
                 QByteArray("ok"));
        // What was received also holds the request line and headers, so only its end is compared.
        QVERIFY(server->received.endsWith("{\"peso\":1}"));
    }

    void unreadableCaFileIsACertificateFailure()
    {
        PolicyGuard guard;
        traceability::setTransportPolicy({.trustedCaFile = cert.file(QStringLiteral("missing.pem"))});
        auto server = cert.server();
        QVERIFY(server->listen());
        HttpChannel ch(2000, 5000);
        const QString erro =
            failureOf([&] { ch.get(QStringLiteral("https://127.0.0.1:%1/x").arg(server->port())); });
        QVERIFY2(erro.contains(QLatin1String("certificado")), qPrintable(erro));
        // The request must stop before connecting, not carry on without the configured CA.
        QCOMPARE(server->connections, 0);
    }

    // A redirect could carry the token to whoever the Location names: it is a failure, and
    // the other address never hears from us.
    void redirectIsAFailure_data()
    {
        QTest::addColumn<int>("status");
        for (int s : {301, 302, 303, 307, 308})
            QTest::addRow("%d", s) << s;
    }
    void redirectIsAFailure()
    {
        QFETCH(int, status);
        // Has to listen first, because its port is written into the Location of the redirecting
        // server.
        CannedServer elsewhere(new QTcpServer, kCannedOk);
        QVERIFY(elsewhere.listen());
        CannedServer redirecting(new QTcpServer,
                                 QStringLiteral("HTTP/1.1 %1 Moved\r\nLocation: http://127.0.0.1:%2/roubo\r\n"
                                                "Content-Length: 0\r\nConnection: close\r\n\r\n")
                                     .arg(status)
                                     .arg(elsewhere.port())
                                     .toLatin1());
        QVERIFY(redirecting.listen());
        HttpChannel ch(2000, 5000);
        ch.setHeaders({{"Authorization", "Bearer segredo"}});
        const QString url = QStringLiteral("http://127.0.0.1:%1/Ecotrace/Consulta").arg(redirecting.port());
        // Stays 0 if get() returns normally, which matches no row and fails the comparison.
        int got = 0;
        try {
            ch.get(url);
        } catch (const HttpError &e) {
            got = e.status();
        }
        QCOMPARE(got, status);
        // send() hands the status back in its result where get() throws, so the redirect is
        // checked through both.
        QCOMPARE(ch.send(true, url, "{}").status, status);
        // Keeps the event loop running for 100 ms, so a late connection to the other server would
        // be counted before the check.
        QTest::qWait(100);
        QCOMPARE(elsewhere.connections, 0);
        // Shows that the header really was sent to the first server, so the silence at the other
        // one isn't due to a request that never left.
        QVERIFY(redirecting.received.contains("Bearer segredo"));
    }

    // Routed through a loopback proxy, so a wrongly allowed request never leaves the machine.
    void plainHttpOnlyOnLoopbackUnlessAllowed_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allow");
        // The sent column means that a connection reached the proxy, not that the request
        // succeeded.
        QTest::addColumn<bool>("sent");
        QTest::newRow("remote host refused")
            << "http://servico.invalid/Ecotrace/AtualizaPeso" << false << false;
        QTest::newRow("remote address refused") << "http://192.0.2.7:8080/x" << false << false;
        QTest::newRow("remote host allowed by the installation")
            << "http://servico.invalid/Ecotrace/AtualizaPeso" << true << true;
        QTest::newRow("https is not plain") << "https://servico.invalid/x" << false << true;
    }
    void plainHttpOnlyOnLoopbackUnlessAllowed()
    {
        QFETCH(QString, url);
        QFETCH(bool, allow);
        QFETCH(bool, sent);
        PolicyGuard guard;
        traceability::setTransportPolicy({.trustedCaFile = {}, .allowPlainHttp = allow});
        CannedServer proxy(new QTcpServer, kCannedOk);
        QVERIFY(proxy.listen());
        // Names under .invalid never resolve, so it is the proxy that makes an allowed request
        // visible, as a connection to it.
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        HttpChannel ch(2000, 5000);
        ch.setHeaders({{"x-access-token", "segredo"}});
        const QString erro = failureOf([&] { ch.post(url, "{}"); });
        // The error text is left unchecked here: the canned reply is no TLS tunnel, so the https
        // row can fail after it has reached the proxy.
        if (sent) {
            QVERIFY(proxy.connections > 0);
        } else {
            QVERIFY2(erro.contains(QLatin1String("texto claro")), qPrintable(erro));
            QCOMPARE(proxy.connections, 0);
        }
    }

    void loopbackHttpNeedsNoSetting_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("127.0.0.1") << "127.0.0.1";
        // Mixed case checks that the host is recognised as loopback whatever its spelling.
        QTest::newRow("localhost") << "LocalHost";
    }
    void loopbackHttpNeedsNoSetting()
    {
        QFETCH(QString, host);
        CannedServer server(new QTcpServer, kCannedOk);
        QVERIFY(server.listen());
        HttpChannel ch(2000, 5000);
        // No policy is set in this test, so the default one has to let these requests through.
        QCOMPARE(ch.get(QStringLiteral("http://%1:%2/x").arg(host).arg(server.port())), QByteArray("ok"));
    }
};

QTEST_GUILESS_MAIN(tst_HttpTransport)
#include "tst_HttpTransport.moc"
