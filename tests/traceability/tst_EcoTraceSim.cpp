#include "traceability/HttpChannel.h"

#include "EcoTraceSim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using traceability::HttpChannel;
using traceability::HttpError;

// The service stand-in's idempotency, as a client and as people see it over HTTP.
class tst_EcoTraceSim : public QObject {
    Q_OBJECT
    std::unique_ptr<ecotracesim::Simulator> sim;
    QString url;

    // An operation request with a fresh token and the given key; the reply body, or the error.
    QString operacao(const QByteArray &chave, const QByteArray &corpo)
    {
        HttpChannel ch(2000, 5000);
        ch.setHeaders({{"Content-Type", "application/json"}});
        const QByteArray token = QJsonDocument::fromJson(ch.post(url + QStringLiteral("/Ecotrace/Autenticacao"),
                                                                 R"({"cnpj":"1","email":"a","password":"b"})"))
                                     .object()
                                     .value(QStringLiteral("token"))
                                     .toString()
                                     .toUtf8();
        ch.setHeaders({{"Content-Type", "application/json"}, {"x-access-token", token}, {"Idempotency-Key", chave}});
        try {
            return QString::fromUtf8(ch.post(url + QStringLiteral("/Ecotrace/AtualizaPeso"), corpo));
        } catch (const HttpError &e) {
            return e.mensagem();
        }
    }

    QJsonArray registros()
    {
        HttpChannel ch(2000, 5000);
        return QJsonDocument::fromJson(ch.get(url + QStringLiteral("/_sim/requests"))).array();
    }

private slots:
    void init()
    {
        sim = std::make_unique<ecotracesim::Simulator>(ecotracesim::Options{.acceptAnyCredentials = true});
        sim->start();
        url = QString::fromStdString(sim->baseUrl());
        sim->setReply("/Ecotrace/AtualizaPeso", R"({"msg":"primeira","success":true})");
    }
    void cleanup() { sim.reset(); }

    // A repeated key gets the first answer and is not applied again; another key is.
    void repeatedKeyGetsTheFirstAnswer()
    {
        const QString primeira = operacao("k-1", "{\"peso\":1}");
        sim->setReply("/Ecotrace/AtualizaPeso", R"({"msg":"segunda","success":true})");
        QCOMPARE(operacao("k-1", "{\"peso\":1}"), primeira);
        QCOMPARE(operacao("k-2", "{\"peso\":2}"), QStringLiteral(R"({"msg":"segunda","success":true})"));
        QCOMPARE(sim->appliedCount("k-1"), 1);
        QCOMPARE(sim->appliedCount("k-2"), 1);

        QStringList vistos;
        for (const QJsonValue &v : registros()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("path")).toString() != QLatin1String("/Ecotrace/AtualizaPeso"))
                continue;
            vistos << QStringLiteral("%1 repeat=%2 applied=%3")
                          .arg(o.value(QStringLiteral("key")).toString())
                          .arg(o.value(QStringLiteral("repeat")).toBool())
                          .arg(o.value(QStringLiteral("applied")).toBool());
        }
        QCOMPARE(vistos, (QStringList{"k-1 repeat=0 applied=1", "k-1 repeat=1 applied=0", "k-2 repeat=0 applied=1"}));
    }

    // lost-reply, set over HTTP: the request is applied and the client gets no answer; asking
    // again with the same key returns the answer that was lost.
    // A service stopped at once after starting (a test giving up early) must stop, not hang.
    void stopsRightAfterStarting()
    {
        for (int i = 0; i < 50; ++i) {
            ecotracesim::Simulator quick(ecotracesim::Options{});
            QVERIFY(quick.start() > 0);
            quick.stop();
        }
    }

    void lostReplyAppliesAndDrops()
    {
        HttpChannel ch(2000, 5000);
        ch.setHeaders({{"Content-Type", "application/json"}});
        ch.post(url + QStringLiteral("/_sim/failure?path=/Ecotrace/AtualizaPeso&mode=lost-reply"), {});
        QVERIFY(traceability::isSocketErrorText(operacao("k-9", "{}")));
        QCOMPARE(sim->appliedCount("k-9"), 1);
        sim->clearFailures();
        QCOMPARE(operacao("k-9", "{}"), QStringLiteral(R"({"msg":"primeira","success":true})"));
        QCOMPARE(sim->appliedCount("k-9"), 1);
        const auto pedidos = sim->requestsTo("/Ecotrace/AtualizaPeso");
        QVERIFY(pedidos.size() >= 2);
        QCOMPARE(pedidos.front().status, 0);
        QVERIFY(pedidos.front().applied);
        QVERIFY(pedidos.back().repeat);
        QCOMPARE(pedidos.back().status, 200);
    }
};

QTEST_GUILESS_MAIN(tst_EcoTraceSim)
#include "tst_EcoTraceSim.moc"
