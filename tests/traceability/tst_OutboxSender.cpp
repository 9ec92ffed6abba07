#include "OutboxTestSupport.h"

#include "traceability/OutboxSender.h"
#include "traceability/UMapeamentoDadosParaJSON.h"

#include "EcoTraceSim.h"

#include "db/Clock.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/Fixture.h"
#include "testlib/Engines.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <set>

using ecotracesim::Failure;
using ecotracesim::Mode;
using namespace outboxtest;
using traceability::OutboxBacklog;
using traceability::OutboxSender;

namespace {

const QString kFila = QStringLiteral("KORVO_MAT.INTEGRACAO_FILA_ECOTRACE");
const QString kUsuario = QStringLiteral("integracao@frigorifico.example");
const QString kSenha = QStringLiteral("s3nha-da-fila");
const std::string kAuth = "/Ecotrace/Autenticacao";
const std::string kAtualiza = "/Ecotrace/AtualizaPeso";
const std::string kCancela = "/Ecotrace/CancelaPeso";
constexpr int kPrazoMs = 30000;

struct Linha {
    qint64 id = 0;
    QString recurso;
    QString corpo;
    QString chave;
    QString situacao;
    int tentativas = 0;
    QString retorno;
    QVariant dono;
};

bool ehOperacao(const ecotracesim::Request &r)
{
    return r.path == kAtualiza || r.path == kCancela;
}

} // namespace

// The sender drains the outbox in order, once per report, through faults of the service,
// refusals, a second sender and a sender that dies.
class tst_OutboxSender : public QObject {
    Q_OBJECT
    std::unique_ptr<ecotracesim::Simulator> sim;
    std::unique_ptr<hostdb::Fixture> f;
    std::unique_ptr<db::Database> base;

    OutboxSender::Settings ajustes(const QString &dono = {})
    {
        OutboxSender::Settings s;
        s.databaseParams = base->params();
        s.codigoEmpresa = 1;
        s.owner = dono;
        s.idleCheckMs = 100;
        // Runs on the sender's thread, on its own connection, as the station's does.
        s.afterConnect = [](db::Database &d) {
            db::Query q(d.name());
            q.setSql(QStringLiteral("BEGIN korvo.pkg_korvo.Set_Empresa(:codigo_empresa); END; "));
            q.setParam(QStringLiteral("codigo_empresa"), 1);
            q.execSql();
        };
        return s;
    }

    QVector<Linha> linhas()
    {
        const auto r = f->connection().execute(
            QStringLiteral("SELECT ID_INTEGRACAO_FILA_ECOTRACE, RECURSO, JSON_ENVIO, CHAVE_IDEMPOTENCIA, SITUACAO, "
                           "TENTATIVAS, ULTIMO_RETORNO, RESERVADO_POR FROM %1 ORDER BY ID_INTEGRACAO_FILA_ECOTRACE")
                .arg(kFila));
        QVector<Linha> out;
        for (const auto &row : r.rows)
            out.push_back({row[0].toLongLong(), row[1].toString(), row[2].toString(), row[3].toString(),
                           row[4].toString(), row[5].toInt(), row[6].toString(), row[7]});
        return out;
    }

    qint64 pendentes() { return f->count(kFila, QStringLiteral("SITUACAO = 'PENDENTE'")); }

    // Log rows of one report (its identifier), oldest first: SITUACAO.
    QStringList registros(const QString &identificador)
    {
        const auto r = f->connection().execute(
            QStringLiteral("SELECT SITUACAO FROM KORVO_MAT.INTEGRACAO_LOG_ECOTRACE WHERE IDENTIFICADOR = :identificador "
                           "ORDER BY ID_INTEGRACAO_LOG_ECOTRACE"),
            dbtest::params({{QStringLiteral("identificador"), identificador}}));
        QStringList out;
        for (const auto &row : r.rows)
            out << row[0].toString();
        return out;
    }

    QVector<Linha> enfileiraTodos(const QVector<Lado> &lados)
    {
        auto &c = f->connection();
        c.beginWrite();
        for (const Lado &l : lados)
            enfileira(QStringLiteral("Data_Base"), l);
        c.commit();
        return linhas();
    }

    // Every report went out applied exactly once, in outbox order, with its own body and key.
    void confereEntregaUnica(const QVector<Linha> &fila)
    {
        std::vector<ecotracesim::Request> aplicados;
        for (const auto &r : sim->requests())
            if (ehOperacao(r) && r.applied)
                aplicados.push_back(r);
        QCOMPARE(aplicados.size(), size_t(fila.size()));
        for (qsizetype i = 0; i < fila.size(); ++i) {
            const std::string chave = fila[i].chave.toStdString();
            QCOMPARE(aplicados[size_t(i)].idempotencyKey, chave);
            QCOMPARE(QString::fromStdString(aplicados[size_t(i)].body), fila[i].corpo);
            QCOMPARE(sim->appliedCount(chave), 1);
        }
    }

private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        CriaMapeamentos();
    }
    void cleanupTestCase() { LiberaMapeamentos(); }

    void init()
    {
        sim = std::make_unique<ecotracesim::Simulator>(
            ecotracesim::Options{.user = kUsuario.toStdString(), .password = kSenha.toStdString()});
        sim->start();
        f = std::make_unique<dbtest::Fixture>();
        f->addCompany();
        f->addTraceabilityIntegration({.usuario = kUsuario, .senha = kSenha, .url = QString::fromStdString(sim->baseUrl())});
        base = f->attach();
    }
    void cleanup()
    {
        db::setClock({});
        sim->releaseHangs();
        base.reset();
        f.reset();
        sim.reset();
    }

    // Weights and a cancellation go out in the order they were queued, each once, with its key;
    // each report is logged as the service operations log it.
    void deliversInOrderWithKeys()
    {
        const Lado a{.sequencia = 4, .lado = 1, .peso = 128.25, .idCarcacaPesagem = 12};
        Lado cancelaA = a;
        cancelaA.cancela = true;
        Lado deNovoA = a;
        deNovoA.peso = 127.5;
        const Lado b{.sequencia = 4, .lado = 2, .peso = 130, .idCarcacaPesagem = 12};
        const auto fila = enfileiraTodos({a, b, cancelaA, deNovoA});

        OutboxSender sender(ajustes());
        QSignalSpy concluidos(&sender, &OutboxSender::reportFinished);
        sender.start();
        QTRY_COMPARE_WITH_TIMEOUT(pendentes(), 0, kPrazoMs);

        confereEntregaUnica(fila);
        std::vector<std::string> caminhos;
        for (const auto &r : sim->requests())
            if (ehOperacao(r)) {
                caminhos.push_back(r.path);
                QVERIFY(!r.repeat);
            }
        QCOMPARE(caminhos, (std::vector<std::string>{kAtualiza, kAtualiza, kCancela, kAtualiza}));
        for (const Linha &l : linhas()) {
            QCOMPARE(l.situacao, QStringLiteral("ENVIADO"));
            QCOMPARE(l.tentativas, 1);
            QCOMPARE(l.retorno, QStringLiteral("{\"msg\":\"Registro recebido\",\"success\":true}"));
            QVERIFY(l.dono.isNull());
        }
        QCOMPARE(registros(QStringLiteral("Lote 1203-2 - Banda 1 - Sequência 4")),
                 (QStringList{"Executada", "Executada", "Executada"}));
        QTRY_COMPARE(concluidos.size(), 4);
        QCOMPARE(concluidos.at(2).at(0).toLongLong(), fila[2].id);
        QCOMPARE(concluidos.at(2).at(1).toString(), QStringLiteral("ENVIADO"));
        QTRY_COMPARE(sender.backlog(), (OutboxBacklog{0, -1, 0}));
    }

    // The service fails for a while, then recovers: every report is delivered once, the first
    // after three logged attempts in a row and one more after a pause.
    void serviceFaultThenRecovery_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("logged");   // a failed attempt writes a log row
        QTest::addColumn<bool>("repeated"); // the service applied a request whose answer was lost
        auto row = [](const char *name, const std::string &path, Mode m, int status, bool logged, bool repeated) {
            QTest::newRow(name) << QString::fromStdString(path) << int(m) << status << logged << repeated;
        };
        row("hung", kAtualiza, Mode::Hang, 0, true, false);
        row("connection closed", kAtualiza, Mode::Refuse, 0, true, false);
        row("error status", kAtualiza, Mode::ErrorJson, 500, true, false);
        row("html error page", kAtualiza, Mode::ErrorPage, 503, true, false);
        row("rate limited", kAtualiza, Mode::ErrorJson, 429, true, false);
        row("garbage", kAtualiza, Mode::Garbage, 0, true, false);
        row("token service down", kAuth, Mode::Refuse, 0, true, false);
        row("token refused", kAuth, Mode::ErrorJson, 401, true, false);
        // Applied, answered after the sender gave up: the retry gets the first answer back.
        row("answers too late", kAtualiza, Mode::Slow, 0, true, true);
        row("reply lost", kAtualiza, Mode::LostReply, 0, true, true);
    }
    void serviceFaultThenRecovery()
    {
        QFETCH(QString, path);
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(bool, logged);
        QFETCH(bool, repeated);
        sim->setFailure(path.toStdString(), Failure{.mode = Mode(mode), .status = status, .delayMs = 1300});
        const auto fila = enfileiraTodos(pesagens(3));

        OutboxSender sender(ajustes());
        sender.start();
        // Three attempts in a row, one after a pause of 1 s; the service recovers during the next
        // pause (2 s).
        QTRY_VERIFY_WITH_TIMEOUT(linhas()[0].tentativas >= 4, kPrazoMs);
        sim->clearFailures();
        QCOMPARE(linhas()[0].situacao, QStringLiteral("PENDENTE"));
        QTRY_COMPARE_WITH_TIMEOUT(pendentes(), 0, kPrazoMs);
        sender.stop();

        confereEntregaUnica(fila);
        int repetidos = 0;
        for (const auto &r : sim->requests())
            repetidos += r.repeat ? 1 : 0;
        QCOMPARE(repetidos > 0, repeated);
        const auto depois = linhas();
        QCOMPARE(depois[0].tentativas, 5);
        for (const Linha &l : depois)
            QCOMPARE(l.situacao, QStringLiteral("ENVIADO"));
        QStringList esperado(logged ? 4 : 0, QStringLiteral("Falha na Execução"));
        esperado << QStringLiteral("Executada");
        QCOMPARE(registros(QStringLiteral("Lote 1203-2 - Banda 1 - Sequência 1")), esperado);
    }

    // A success status delivers a report only when its reply says so: "success" as the JSON value
    // true, or an empty reply (which writes no log entry). Anything else is logged as a failed
    // attempt and sent again; here the second attempt gets a clear reply.
    void successRepliesDeliverOnlyWhenClear_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("delivered"); // at the first attempt
        QTest::addColumn<QStringList>("logged");
        const QStringList falhaDepoisEnviado{QStringLiteral("Falha na Execução"), QStringLiteral("Executada")};
        auto naoEntrega = [&](const char *name, const QString &body, Mode m = Mode::Unclear) {
            QTest::newRow(name) << int(m) << body << false << falhaDepoisEnviado;
        };
        naoEntrega("success null", R"({"success":null,"msg":"erro"})");
        naoEntrega("success zero", R"({"success":0})");
        naoEntrega("success one", R"({"msg":"ok","success":1})");
        naoEntrega("success False as a text", R"({"success":"False"})");
        naoEntrega("success true as a text", R"({"msg":"ok","success":"true"})");
        naoEntrega("false as a text, with a message", R"({"msg":"Lote inexistente","success":"false"})");
        naoEntrega("false without a message", R"({"success":false})");
        naoEntrega("no success", R"({"msg":"Registro recebido"})");
        naoEntrega("an array", R"([{"success":true}])");
        naoEntrega("not JSON, longer than the outbox keeps", QString(5000, u'x'), Mode::Garbage);
        QTest::newRow("empty") << int(Mode::Empty) << QString() << true << QStringList{};
        QTest::newRow("blank") << int(Mode::Unclear) << QStringLiteral(" \r\n") << true << QStringList{};
        QTest::newRow("true without a message")
            << int(Mode::Unclear) << QStringLiteral(R"({"success":true})") << true << QStringList{"Executada"};
    }
    void successRepliesDeliverOnlyWhenClear()
    {
        QFETCH(int, mode);
        QFETCH(QString, body);
        QFETCH(bool, delivered);
        QFETCH(QStringList, logged);
        sim->setFailure(kAtualiza, Failure{.mode = Mode(mode), .times = 1, .body = body.toStdString()});
        const auto fila = enfileiraTodos(pesagens(2));

        OutboxSender sender(ajustes());
        sender.start();
        QTRY_COMPARE_WITH_TIMEOUT(pendentes(), 0, kPrazoMs);
        sender.stop();

        const auto depois = linhas();
        QCOMPARE(depois[0].situacao, QStringLiteral("ENVIADO"));
        QCOMPARE(depois[0].tentativas, delivered ? 1 : 2);
        QCOMPARE(depois[1].situacao, QStringLiteral("ENVIADO"));
        int pedidos = 0;
        for (const auto &r : sim->requestsTo(kAtualiza))
            pedidos += r.idempotencyKey == fila[0].chave.toStdString() ? 1 : 0;
        QCOMPARE(pedidos, delivered ? 1 : 2);
        QCOMPARE(registros(QStringLiteral("Lote 1203-2 - Banda 1 - Sequência 1")), logged);
    }

    // A report the service keeps answering without taking or refusing it is retried with pauses
    // for the time the installation allows, then set aside, and the reports behind it go out; a
    // later report of its side is set aside unsent rather than overtake it. Sent again, both go
    // out, in their order, each applied once.
    void unsettledReportIsSetAsideAndSentAgain()
    {
        const Lado a{.sequencia = 1, .lado = 1, .peso = 120.5, .idCarcacaPesagem = 1};
        const Lado b{.sequencia = 1, .lado = 2, .peso = 121.5, .idCarcacaPesagem = 1};
        Lado cancelaA = a;
        cancelaA.cancela = true;
        const Lado c{.sequencia = 2, .lado = 1, .peso = 122.5, .idCarcacaPesagem = 2};
        const auto fila = enfileiraTodos({a, b, cancelaA, c});
        sim->setFailure(kAtualiza, Failure{.mode = Mode::Unclear, .key = fila[0].chave.toStdString()});

        OutboxSender::Settings s = ajustes();
        s.setAsideAfter = std::chrono::seconds(2);
        OutboxSender sender(s);
        QSignalSpy concluidos(&sender, &OutboxSender::reportFinished);
        sender.start();
        QTRY_COMPARE_WITH_TIMEOUT(pendentes(), 0, kPrazoMs);

        auto depois = linhas();
        QStringList situacoes;
        for (const Linha &l : depois)
            situacoes << l.situacao;
        QCOMPARE(situacoes, (QStringList{"SEPARADO", "ENVIADO", "SEPARADO", "ENVIADO"}));
        // Three attempts in a row and more after pauses, the last reply kept.
        QVERIFY2(depois[0].tentativas >= 5, qPrintable(QString::number(depois[0].tentativas)));
        QVERIFY2(depois[0].retorno.contains(QLatin1String("success\":null")), qPrintable(depois[0].retorno));
        QVERIFY(depois[0].dono.isNull());
        QCOMPARE(depois[2].tentativas, 0);
        QCOMPARE(sim->appliedCount(fila[0].chave.toStdString()), 0);
        for (const auto &r : sim->requests())
            QVERIFY(r.idempotencyKey != fila[2].chave.toStdString());
        QTRY_COMPARE(sender.backlog(), (OutboxBacklog{0, -1, 0, 2}));
        QTRY_VERIFY(concluidos.size() >= 4);
        QCOMPARE(concluidos.at(0).at(0).toLongLong(), fila[0].id);
        QCOMPARE(concluidos.at(0).at(1).toString(), QStringLiteral("SEPARADO"));

        sim->clearFailures();
        QCOMPARE(traceability::outbox::resendSetAside(QStringLiteral("Data_Base")), 2);
        sender.wake();
        QTRY_COMPARE_WITH_TIMEOUT(f->count(kFila, QStringLiteral("SITUACAO = 'ENVIADO'")), 4, kPrazoMs);
        std::vector<std::string> aplicados;
        for (const auto &r : sim->requests())
            if (ehOperacao(r) && r.applied)
                aplicados.push_back(r.idempotencyKey);
        QCOMPARE(aplicados, (std::vector<std::string>{fila[1].chave.toStdString(), fila[3].chave.toStdString(),
                                                      fila[0].chave.toStdString(), fila[2].chave.toStdString()}));
        QTRY_COMPARE(sender.backlog(), (OutboxBacklog{0, -1, 0, 0}));
    }

    // Three attempts in a row, then pauses of 1 s doubling up to 60 s, each written to the row
    // for whichever station takes it over; a row taken over goes on from where it was.
    void retryPauses_data()
    {
        QTest::addColumn<int>("seeded");          // attempts of a row a dead station left; -1: a new report
        QTest::addColumn<QList<int>>("attempts"); // TENTATIVAS after each failure observed
        QTest::addColumn<QList<int>>("pauses");   // PROXIMA_TENTATIVA then, seconds after "now"
        QTest::newRow("new report") << -1 << QList<int>{3, 4, 5} << QList<int>{1, 2, 4};
        QTest::newRow("left after 20 attempts") << 20 << QList<int>{21} << QList<int>{60};
    }
    void retryPauses()
    {
        QFETCH(int, seeded);
        QFETCH(QList<int>, attempts);
        QFETCH(QList<int>, pauses);
        const QDateTime t0(QDate(2026, 12, 15), QTime(7, 0, 0));
        db::setClock([t0] { return t0; });
        sim->setFailure(kAtualiza, Failure{.mode = Mode::ErrorJson, .status = 500});
        QString identificador = QStringLiteral("Lote 1203-2 - Banda 1 - Sequência 1");
        if (seeded < 0) {
            enfileiraTodos(pesagens(1));
        } else {
            const hostdb::OutboxEntry e{.tentativas = seeded, .proximaTentativa = t0.addSecs(-5),
                                        .reservadoPor = QStringLiteral("estacao-morta"), .reservadoAte = t0.addSecs(-1)};
            f->addOutboxEntry(e);
            identificador = e.identificador;
        }
        OutboxSender sender(ajustes());
        sender.start();
        for (qsizetype i = 0; i < attempts.size(); ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(linhas()[0].tentativas >= attempts[i], kPrazoMs);
            const auto r = f->connection().execute(
                QStringLiteral("SELECT TENTATIVAS, PROXIMA_TENTATIVA, RESERVADO_POR FROM %1").arg(kFila));
            QCOMPARE(r.rows[0][0].toInt(), attempts[i]);
            QCOMPARE(r.rows[0][1].toDateTime(), t0.addSecs(pauses[i]));
            QCOMPARE(r.rows[0][2].toString(), sender.owner());
        }
        sender.stop();
        db::setClock({});
        QCOMPARE(registros(identificador).size(), attempts.last() - std::max(seeded, 0));
    }

    // A reply that will never succeed is kept with the report, which is not sent again; the
    // reports behind it still go out. Statuses worth another try are retried.
    void refusalsForGood_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("body"); // empty: the mode's own
        QTest::newRow("bad request") << int(Mode::ErrorJson) << 400 << "RECUSADO" << 1
                                     << "{\"error\":\"Falha simulada no serviço\"}" << QString();
        // Kept as far as the column holds it.
        QTest::newRow("bad request, a long page")
            << int(Mode::ErrorPage) << 400 << "RECUSADO" << 1 << QString(4000, u'x') << QString(5000, u'x');
        QTest::newRow("unprocessable, html") << int(Mode::ErrorPage) << 422 << "RECUSADO" << 1
                                             << "<html><body><h1>Erro interno</h1></body></html>" << QString();
        QTest::newRow("success false") << int(Mode::SuccessFalse) << 200 << "RECUSADO" << 1
                                       << "{\"msg\":\"Registro recusado pelo serviço\",\"success\":false}" << QString();
        QTest::newRow("expired token") << int(Mode::ErrorJson) << 401 << "ENVIADO" << 2
                                       << "{\"msg\":\"Registro recebido\",\"success\":true}" << QString();
        QTest::newRow("request time-out") << int(Mode::ErrorJson) << 408 << "ENVIADO" << 2
                                          << "{\"msg\":\"Registro recebido\",\"success\":true}" << QString();
    }
    void refusalsForGood()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QString, state);
        QFETCH(int, requests);
        QFETCH(QString, reply);
        QFETCH(QString, body);
        sim->setFailure(kAtualiza, Failure{.mode = Mode(mode), .times = 1, .status = status, .body = body.toStdString()});
        const auto fila = enfileiraTodos(pesagens(2));

        OutboxSender sender(ajustes());
        QSignalSpy pendencias(&sender, &OutboxSender::backlogChanged);
        sender.start();
        QTRY_COMPARE_WITH_TIMEOUT(pendentes(), 0, kPrazoMs);

        const auto depois = linhas();
        QCOMPARE(depois[0].situacao, state);
        QCOMPARE(depois[0].retorno, reply);
        QCOMPARE(depois[0].tentativas, requests);
        QCOMPARE(depois[1].situacao, QStringLiteral("ENVIADO"));
        int pedidos = 0;
        for (const auto &r : sim->requestsTo(kAtualiza))
            pedidos += r.idempotencyKey == fila[0].chave.toStdString() ? 1 : 0;
        QCOMPARE(pedidos, requests);
        const OutboxBacklog fim{0, -1, state == QLatin1String("RECUSADO") ? 1 : 0};
        QTRY_VERIFY(!pendencias.isEmpty() && pendencias.last().at(0).value<OutboxBacklog>() == fim);
        QCOMPARE(sender.backlog(), fim);
    }

    // Off the GUI thread the attempt's own deadline replaces the channel's 2 s one: a reply
    // trickling in for longer than 2 s, but within it, passes at the first attempt.
    void slowButProgressingReplyPasses()
    {
        sim->setFailure(kAtualiza, Failure{.mode = Mode::Drip, .times = 1, .delayMs = 60});
        enfileiraTodos(pesagens(1));
        OutboxSender sender(ajustes());
        sender.start();
        QTRY_COMPARE_WITH_TIMEOUT(pendentes(), 0, kPrazoMs);
        const auto depois = linhas();
        QCOMPARE(depois[0].situacao, QStringLiteral("ENVIADO"));
        QCOMPARE(depois[0].tentativas, 1);
        QCOMPARE(sim->requestsTo(kAtualiza).size(), size_t(1));
    }

    // A reply that keeps arriving without end, a byte at a time or as a stream, fails the attempt
    // at its deadline or at the size limit, so the reports behind it are not held for ever. Once
    // the service answers again every report goes out once; the one it had applied is answered
    // from its key.
    void replyWithoutEndFailsTheAttempt_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("why"); // in the report's last reply while it fails
        QTest::newRow("a byte at a time") << int(Mode::Drip) << 900 << "Servidor não Localizado";
        QTest::newRow("streamed without end") << int(Mode::Endless) << 5 << "maior que o limite";
    }
    void replyWithoutEndFailsTheAttempt()
    {
        QFETCH(int, mode);
        QFETCH(int, delay);
        QFETCH(QString, why);
        sim->setFailure(kAtualiza, Failure{.mode = Mode(mode), .delayMs = delay});
        const auto fila = enfileiraTodos(pesagens(3));
        OutboxSender::Settings s = ajustes();
        s.attemptDeadlineMs = 3000;
        OutboxSender sender(s);
        sender.start();
        QTRY_VERIFY_WITH_TIMEOUT(linhas()[0].tentativas >= 2, kPrazoMs);
        const Linha falhando = linhas()[0];
        QCOMPARE(falhando.situacao, QStringLiteral("PENDENTE"));
        QVERIFY2(falhando.retorno.contains(why), qPrintable(falhando.retorno));
        QCOMPARE(linhas()[1].tentativas, 0);
        sim->clearFailures();
        sim->releaseHangs();
        QTRY_COMPARE_WITH_TIMEOUT(pendentes(), 0, kPrazoMs);
        sender.stop();

        confereEntregaUnica(fila);
        int repetidos = 0;
        for (const auto &r : sim->requests())
            repetidos += r.repeat ? 1 : 0;
        QVERIFY(repetidos > 0);
        const QStringList registrados = registros(QStringLiteral("Lote 1203-2 - Banda 1 - Sequência 1"));
        QVERIFY2(registrados.size() >= 3, qPrintable(registrados.join(u'|')));
        QCOMPARE(registrados.last(), QStringLiteral("Executada"));
        QCOMPARE(registrados.count(QStringLiteral("Falha na Execução")), registrados.size() - 1);
    }

    // Stopping aborts the request in flight: not logged, not counted, the lease given back.
    void stopAbortsTheRequestInFlight()
    {
        // The first token reply trickles in for about ten seconds.
        sim->setFailure(kAuth, Failure{.mode = Mode::Drip, .times = 1, .delayMs = 200});
        enfileiraTodos(pesagens(1));
        OutboxSender sender(ajustes(QStringLiteral("estacao-1")));
        sender.start();
        QTRY_COMPARE_WITH_TIMEOUT(sim->requestsTo(kAuth).size(), size_t(1), kPrazoMs);
        QCOMPARE(linhas()[0].dono.toString(), QStringLiteral("estacao-1"));
        sender.stop();
        QVERIFY(!sender.running());
        const auto depois = linhas();
        QCOMPARE(depois[0].situacao, QStringLiteral("PENDENTE"));
        QCOMPARE(depois[0].tentativas, 0);
        QVERIFY(depois[0].dono.isNull());
        QCOMPARE(registros(QStringLiteral("Lote 1203-2 - Banda 1 - Sequência 1")), QStringList{});
    }

    // Two stations draining one outbox, each on its own connection and thread: no report is
    // sent twice, and the order still holds.
    void twoSendersNeverSendTheSameReport()
    {
        const auto fila = enfileiraTodos(pesagens(30));
        OutboxSender um(ajustes(QStringLiteral("estacao-1")));
        OutboxSender dois(ajustes(QStringLiteral("estacao-2")));
        um.start();
        dois.start();
        QTRY_COMPARE_WITH_TIMEOUT(pendentes(), 0, kPrazoMs);
        um.stop();
        dois.stop();
        confereEntregaUnica(fila);
        for (const auto &r : sim->requests())
            QVERIFY(!r.repeat);
        QCOMPARE(sim->requestsTo(kAtualiza).size(), size_t(fila.size()));
    }

    // A station killed with 20 reports queued, one of them on the wire to a hung service: a new
    // sender on the same database takes over once the dead one's lease runs out and delivers
    // all 20, none twice.
    void killedSenderLeavesNothingBehind()
    {
        sim->setFailure(kAtualiza, Failure{.mode = Mode::Hang});
        QProcess filho;
        filho.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        filho.start(QStringLiteral(KORVO_OUTBOX_CHILD), {f->target(), QStringLiteral("20")});
        QVERIFY(filho.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requestsTo(kAtualiza).empty(), kPrazoMs);
        ::kill(static_cast<pid_t>(filho.processId()), SIGKILL);
        QVERIFY(filho.waitForFinished());
        QCOMPARE(filho.exitStatus(), QProcess::CrashExit);

        auto fila = linhas();
        QCOMPARE(fila.size(), 20);
        QCOMPARE(pendentes(), 20);
        QVERIFY(!fila[0].dono.toString().isEmpty()); // the dead station's lease
        sim->clearFailures();
        sim->releaseHangs();

        OutboxSender sender(ajustes());
        sender.start();
        QTRY_COMPARE_WITH_TIMEOUT(pendentes(), 0, kPrazoMs);
        confereEntregaUnica(fila);
        std::set<std::string> chaves;
        for (const Linha &l : fila)
            chaves.insert(l.chave.toStdString());
        QCOMPARE(chaves.size(), size_t(20));
    }
};

QTEST_GUILESS_MAIN(tst_OutboxSender)
#include "tst_OutboxSender.moc"
