/*
 * Runs HttpChannel against a simulated service on loopback and checks what the caller gets back
 * and what the service saw. init() gives every test a fresh simulator, an access token and an
 * empty request log. Requests then go through call(), which turns a return or a thrown HttpError
 * into one Outcome that can be compared field by field. Tests that need exact bytes on the wire or
 * a dead port use a bare QTcpServer instead of the simulator.
 */
#include "traceability/HttpChannel.h"

#include "EcoTraceSim.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>

using ecotracesim::Failure;
using ecotracesim::Mode;
using traceability::HttpChannel;
using traceability::HttpError;

namespace {
// Either side of a request. On success only completed and body are filled and status stays 0,
// since get() and post() return just the body. An error reply such as a 500 gives completed false,
// status 500 and the body it carried.
struct Outcome {
    bool completed = false;
    int status = 0;
    QByteArray body;
    QString error;
};

// Catches HttpError alone, so any other exception still ends the test. The body is ignored when
// post is false.
Outcome call(HttpChannel &ch, bool post, const QString &target, const QByteArray &body = {})
{
    Outcome o;
    try {
        o.body = post ? ch.post(target, body) : ch.get(target);
        o.completed = true;
    } catch (const HttpError &e) {
        o.status = e.status();
        o.body = e.body();
        o.error = e.mensagem();
    }
    return o;
}

// A port on loopback with nothing listening on it.
quint16 closedPort()
{
    // The listener is closed when s goes out of scope on return, so the number handed back belongs
    // to a port that has just been released.
    QTcpServer s;
    // With no port given the system picks a free one, which serverPort() can report only while s
    // is listening.
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}
} // namespace

class tst_HttpChannel : public QObject {
    Q_OBJECT
    std::unique_ptr<ecotracesim::Simulator> sim;
    QString base;
    // Fetched again in init() for each simulator; tests send it as x-access-token.
    QString token;

private slots:
    void init()
    {
        sim = std::make_unique<ecotracesim::Simulator>(ecotracesim::Options{.acceptAnyCredentials = true});
        sim->start();
        base = QString::fromStdString(sim->baseUrl());
        HttpChannel ch(1000, 2000);
        const QByteArray r =
            ch.post(base + QStringLiteral("/auth/get-token"), R"({"email":"x","password":"y"})");
        // Takes the text between the third and fourth quotes: {"k":"abc"} splits into {, k, :, abc
        // and }, so field 3 is abc. This needs the token to be the first value in the reply.
        token = QString::fromUtf8(r).section(u'"', 3, 3);
        QVERIFY(!token.isEmpty());
        // Drops the token request from the log, so tests can count and index requests from 0.
        sim->clearRequests();
    }
    void cleanup() { sim.reset(); }

    // Completed rows expect status 0 because Outcome never learns the status of a success. Rows
    // ending in a socket error expect status 0 and no body, even where part of a reply had
    // arrived.
    void repliesAndFailures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // start of the failure text
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("success") << int(Mode::Ok) << true << 0 << "" << QByteArray(R"({"msg":"Registro recebido","success":true})");
        QTest::newRow("success false is still a completed request")
            << int(Mode::SuccessFalse) << true << 0 << "" << QByteArray(R"({"msg":"Registro recusado pelo serviço","success":false})");
        QTest::newRow("garbage body") << int(Mode::Garbage) << true << 0 << "" << QByteArray("<<não é JSON>>");
        QTest::newRow("error status keeps its body") << int(Mode::ErrorJson) << false << 500 << "HTTP/1.1 500"
                                                     << QByteArray(R"({"error":"Falha simulada no serviço"})");
        QTest::newRow("error page") << int(Mode::ErrorPage) << false << 500 << "HTTP/1.1 500"
                                    << QByteArray("<html><body><h1>Erro interno</h1></body></html>");
        QTest::newRow("connection closed without reply") << int(Mode::Refuse) << false << 0 << "Socket Error" << QByteArray();
        QTest::newRow("hang ends at the silence limit") << int(Mode::Hang) << false << 0 << "Socket Error" << QByteArray();
        QTest::newRow("slow reply ends at the silence limit") << int(Mode::Slow) << false << 0 << "Socket Error" << QByteArray();
        QTest::newRow("dripping reply ends at the hard deadline") << int(Mode::Drip) << false << 0 << "Socket Error"
                                                                  << QByteArray();
        QTest::newRow("endless reply ends at the size limit") << int(Mode::Endless) << false << 0
                                                              << "Resposta do serviço maior que o limite" << QByteArray();
    }
    void repliesAndFailures()
    {
        QFETCH(int, mode);
        QFETCH(bool, completed);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QByteArray, body);
        // Chosen against the channel's 1000 ms silence limit and 2000 ms deadline. 1500 breaks the
        // silence limit first; 400 keeps within it, so a dripping reply can only run into the
        // deadline; 5 lets the endless reply reach the size limit before either.
        const int delay = mode == int(Mode::Drip) ? 400 : mode == int(Mode::Endless) ? 5 : 1500;
        sim->setFailure("/Ecotrace/AtualizaPeso", Failure{.mode = Mode(mode), .delayMs = delay});
        HttpChannel ch(1000, 2000);
        ch.setHeaders({{"x-access-token", token.toUtf8()}});
        QElapsedTimer t;
        t.start();
        const Outcome o = call(ch, true, base + QStringLiteral("/Ecotrace/AtualizaPeso"), "{}");
        const qint64 ms = t.elapsed();
        QCOMPARE(o.completed, completed);
        QCOMPARE(o.status, status);
        // An empty expectation needs its own branch, because startsWith("") is true for any text
        // and would let an unexpected error through.
        QVERIFY2(error.isEmpty() ? o.error.isEmpty() : o.error.startsWith(error), qPrintable(o.error));
        QCOMPARE(o.body, body);
        // A bound on how long the caller is held, not a speed goal.
        QVERIFY2(ms < 2900, qPrintable(QString::number(ms)));
        // Reached only when the checks above pass, since a failed check returns from the function;
        // cleanup() destroys the simulator either way.
        sim->releaseHangs();
    }

    // The overall deadline spans requests: two slow replies that each keep within the silence
    // limit, and would each pass alone, do not both pass within it; lifted, they pass again.
    void overallDeadlineSpansRequests()
    {
        // At 600 ms each, the first reply ends near 600 and the second would end near 1200, past
        // the overall 1000, while neither reaches the 1000 ms silence limit.
        sim->setFailure("/Ecotrace/AtualizaPeso", Failure{.mode = Mode::Slow, .delayMs = 600});
        HttpChannel ch(1000, 0);
        ch.setHeaders({{"x-access-token", token.toUtf8()}});
        const QString alvo = base + QStringLiteral("/Ecotrace/AtualizaPeso");
        // The clock starts here, when the timer is built, and not at the first request.
        ch.setOverallDeadline(QDeadlineTimer(1000));
        QVERIFY(call(ch, true, alvo, "{}").completed);
        const Outcome segunda = call(ch, true, alvo, "{}");
        QVERIFY(!segunda.completed);
        QVERIFY2(traceability::isSocketErrorText(segunda.error), qPrintable(segunda.error));
        // Passed: the next request fails before it is sent.
        const auto pedidos = sim->requests().size();
        QVERIFY(!call(ch, true, alvo, "{}").completed);
        // An unchanged count shows that the request never reached the simulator.
        QCOMPARE(sim->requests().size(), pedidos);

        ch.setOverallDeadline(QDeadlineTimer::Forever);
        QVERIFY(call(ch, true, alvo, "{}").completed);
        QVERIFY(call(ch, true, alvo, "{}").completed);
    }

    // A server that announces a body and hangs up before sending all of it gave no reply: Qt at
    // times finishes such a reply without an error, and read as an empty or cut reply a report
    // could pass for taken. It depends on timing, so each case goes a few times.
    void replyCutShortIsNoReply_data()
    {
        QTest::addColumn<QByteArray>("sent"); // the whole of what the server sends, then it hangs up
        // Promises 42 bytes of body; the first row sends none of them and the second sends 12.
        const QByteArray cabecalho = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                     "Content-Length: 42\r\nConnection: close\r\n\r\n";
        QTest::newRow("no byte of the body") << cabecalho;
        QTest::newRow("part of the body") << cabecalho + "{\"msg\":\"Regi";
    }
    void replyCutShortIsNoReply()
    {
        QFETCH(QByteArray, sent);
        QTcpServer servidor;
        QVERIFY(servidor.listen(QHostAddress::LocalHost));
        // The server lives in the test's own thread, so these handlers run only while the
        // channel's blocking call processes events.
        connect(&servidor, &QTcpServer::newConnection, &servidor, [&] {
            QTcpSocket *s = servidor.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, sent] {
                s->readAll();
                s->write(sent);
                s->flush();
                // Waits 150 ms so the bytes can be read before the connection drops, yet stays far
                // below the 1000 ms silence limit, so the hang-up ends the request and not a
                // timeout. With s as context, the timer dies with the socket.
                QTimer::singleShot(150, s, &QTcpSocket::abort);
            });
        });
        const QString alvo = QStringLiteral("http://127.0.0.1:%1/Ecotrace/AtualizaPeso").arg(servidor.serverPort());
        for (int vez = 0; vez < 5; ++vez) {
            // A new channel each time, so no pass depends on the state left by the one before.
            HttpChannel ch(1000, 2000);
            const Outcome o = call(ch, true, alvo, "{}");
            QVERIFY2(!o.completed, o.body.constData());
            QVERIFY2(traceability::isSocketErrorText(o.error), qPrintable(o.error));
        }
    }

    void refusedPortIsASocketError()
    {
        HttpChannel ch(1000, 2000);
        const Outcome o = call(ch, false, QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()));
        QVERIFY(!o.completed);
        QVERIFY2(traceability::isSocketErrorText(o.error), qPrintable(o.error));
        // A timeout is a socket error too; the word "refused" tells the two apart.
        QVERIFY2(o.error.contains(QLatin1String("refused")), qPrintable(o.error));
    }

    void relativeTargetsFollowThePreviousAddress()
    {
        HttpChannel ch(1000, 2000);
        // Nothing to be relative to yet.
        QVERIFY(traceability::isSocketErrorText(call(ch, false, QStringLiteral("/Ecotrace/AtualizaPeso")).error));
        ch.setHeaders({{"x-access-token", token.toUtf8()}});
        // A full address, which becomes the starting point for the next two targets.
        QVERIFY(call(ch, false, base + QStringLiteral("/Ecotrace/Outro/a?b=1")).completed);
        // A leading slash keeps the host and port and replaces the whole path, dropping ?b=1 as
        // well.
        QVERIFY(call(ch, true, QStringLiteral("/Ecotrace/AtualizaPeso"), "{}").completed);
        // Without a leading slash only the last segment is replaced: /Ecotrace/AtualizaPeso
        // becomes /Ecotrace/CancelaPeso, with x=1 as its query.
        QVERIFY(call(ch, false, QStringLiteral("CancelaPeso?x=1")).completed);
        const auto r = sim->requests();
        // Three and not four: the first relative target failed without reaching the simulator.
        QCOMPARE(r.size(), std::size_t(3));
        QCOMPARE(r[1].path, std::string("/Ecotrace/AtualizaPeso"));
        QCOMPARE(r[2].path, std::string("/Ecotrace/CancelaPeso"));
        QCOMPARE(r[2].query, std::string("x=1"));
    }

    void headersAreExactlyTheOnesSet()
    {
        HttpChannel ch(1000, 2000);
        ch.setHeaders({{"Cache-Control", "no-cache"}, {"Content-type", "application/json"}, {"x-access-token", token.toUtf8()}});
        QVERIFY(call(ch, true, base + QStringLiteral("/Ecotrace/AtualizaPeso"), QByteArray("{\"a\":\"ç\"}")).completed);
        const auto r = sim->requests().at(0);
        // The log is looked up by lower-case names, however the header was spelled when set.
        QCOMPARE(r.headers.at("cache-control"), std::string("no-cache"));
        QCOMPARE(r.headers.at("content-type"), std::string("application/json"));
        QCOMPARE(r.headers.at("x-access-token"), token.toStdString());
        // The non-ASCII letter checks that the body arrives byte for byte.
        QCOMPARE(r.body, std::string("{\"a\":\"ç\"}"));
        QVERIFY(!r.headers.count("cookie"));
    }
};

QTEST_GUILESS_MAIN(tst_HttpChannel)
#include "tst_HttpChannel.moc"
