/*
 * Tests how a report is queued in the outbox table: the inserted row, its JSON body, its
 * idempotency key and the backlog figures read back. Each test gets its own fixture and attached
 * database; reports are queued through the outbox functions under the name Data_Base, and the
 * table is then read over the fixture's own connection. One test also runs the direct service
 * operations against a simulator, so that the queued body can be compared with the one really
 * sent. The clock can be replaced for a test and is put back in cleanup.
 */
#include "OutboxTestSupport.h"

#include "traceability/UMapeamentoDadosParaJSON.h"
#include "traceability/UMetodosECOTRACE.h"

#include "EcoTraceSim.h"

#include "core/Erro.h"
#include "db/Clock.h"
#include "db/Database.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/Fixture.h"
#include "testlib/Engines.h"

#include <QTest>

using namespace outboxtest;
using traceability::OutboxBacklog;
namespace outbox = traceability::outbox;

namespace {
const QString kFila = QStringLiteral("KORVO_MAT.INTEGRACAO_FILA_ECOTRACE");
}

// Queuing a report: the row the recording step's transaction inserts, its body, its key.
class tst_Outbox : public QObject {
    Q_OBJECT
    std::unique_ptr<hostdb::Fixture> f;
    std::unique_ptr<db::Database> base;

    // Callers read the cells by position, from 0 for RECURSO and 3 for the key to 10 for the id,
    // so a new column belongs at the end of the list. Ordering by id returns the rows in the order
    // they were queued.
    db::Result linhas()
    {
        return f->connection().execute(
            QStringLiteral("SELECT RECURSO, JSON_ENVIO, IDENTIFICADOR, CHAVE_IDEMPOTENCIA, ID_CARCACA_PESAGEM, BANDA, "
                           "SITUACAO, TENTATIVAS, DATA_CRIACAO, RESERVADO_POR, ID_INTEGRACAO_FILA_ECOTRACE "
                           "FROM %1 ORDER BY ID_INTEGRACAO_FILA_ECOTRACE")
                .arg(kFila));
    }

private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        CriaMapeamentos();
    }
    void cleanupTestCase() { LiberaMapeamentos(); }
    // Qt Test runs this before each test function, so every test starts with an empty queue. The
    // backlog test relies on it when it addresses rows by the ids 1 to 5.
    void init()
    {
        f = std::make_unique<dbtest::Fixture>();
        base = f->attach();
    }
    void cleanup()
    {
        // An empty function drops the fixed clock a test may have set, which would otherwise leak
        // into the next one. The database goes before the fixture that attached it.
        db::setClock({});
        base.reset();
        f.reset();
    }

    // The insert joins the caller's transaction: it neither commits nor survives a rollback.
    void enqueueRunsInTheCallersTransaction()
    {
        auto &c = f->connection();
        c.beginWrite();
        enfileira(QStringLiteral("Data_Base"), {.sequencia = 7, .lado = 2, .peso = 131.5, .idCarcacaPesagem = 40});
        {
            // A second connection sees only committed rows, so a count of 0 here shows that the
            // insert is still inside the open transaction.
            auto outra = db::openConnection(f->target());
            QCOMPARE(outra->execute(QStringLiteral("SELECT COUNT(*) N FROM %1").arg(kFila)).rows[0][0].toInt(), 0);
        }
        c.rollback();
        QCOMPARE(f->count(kFila), 0);

        c.beginWrite();
        const qint64 id =
            enfileira(QStringLiteral("Data_Base"), {.sequencia = 7, .lado = 2, .peso = 131.5, .idCarcacaPesagem = 40});
        c.commit();
        const auto r = linhas();
        QCOMPARE(r.rows.size(), 1);
        const auto &row = r.rows[0];
        QCOMPARE(row[10].toLongLong(), id);
        QCOMPARE(row[0].toString(), QStringLiteral("AtualizaPeso"));
        QCOMPARE(row[2].toString(), QStringLiteral("Lote 1203-2 - Banda 2 - Sequência 7"));
        // The key joins lot, sequence, side, operation and carcass id, then a counter after the
        // dot that is 0 for the first such report.
        QCOMPARE(row[3].toString(), QStringLiteral("1203-2:7:2:AtualizaPeso:40.0"));
        QCOMPARE(row[4].toLongLong(), 40);
        QCOMPARE(row[5].toInt(), 2);
        QCOMPARE(row[6].toString(), QStringLiteral("PENDENTE"));
        QCOMPARE(row[7].toInt(), 0);
        QVERIFY(row[8].toDateTime().isValid());
        QVERIFY(row[9].isNull());
    }

    // The body is exactly what the service operations send for the same dataset.
    void bodiesAreWhatTheOperationsSend()
    {
        ecotracesim::Simulator sim(ecotracesim::Options{.acceptAnyCredentials = true});
        sim.start();
        f->addCompany();
        // The integration row carries the simulator's address, which is how the operations below
        // come to send their requests there.
        f->addTraceabilityIntegration({.url = QString::fromStdString(sim.baseUrl())});
        TFMXEcoTrace eco(QString(), 0);
        eco.setDataBaseNameLog(QStringLiteral("Data_Base"));
        eco.CodigoEmpresaAutenticacao = 1;

        db::MemDataset peso;
        preenche(peso, {.sequencia = 3, .lado = 1, .peso = 250.75, .idCarcacaPesagem = 9});
        QVERIFY(eco.AtualizaPesoEcotraceMETODO(&peso));
        const auto pesoRelatorio = outbox::weightReport(QStringLiteral("Data_Base"), peso, 9);
        QCOMPARE(pesoRelatorio.body, QString::fromStdString(sim.requestsTo("/Ecotrace/AtualizaPeso").at(0).body));
        QVERIFY(pesoRelatorio.body.contains(QLatin1String("250.75")));

        // The cancellation sends the dataset's last row, wherever the cursor stands.
        db::MemDataset cancela;
        // The two rows differ in sequence and side: 3 and 1 in the first, 4 and 2 in the appended
        // one. The values checked at the end can therefore only come from the last row.
        preenche(cancela, {.sequencia = 3, .lado = 1, .idCarcacaPesagem = 9, .cancela = true});
        cancela.append();
        cancela.fieldByName(QStringLiteral("SEQUENCIA")).setValue(4);
        cancela.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).setValue(kLote);
        cancela.fieldByName(QStringLiteral("CARCACA")).setValue(2);
        cancela.post();
        cancela.first();
        QVERIFY(eco.CancelaPesoEcotraceMETODO(&cancela));
        // Rewound again so that the report is built from the same cursor position as the
        // operation, whatever that call did to the cursor.
        cancela.first();
        const auto cancelamento = outbox::cancellationReport(QStringLiteral("Data_Base"), cancela, 9);
        QCOMPARE(cancelamento.body, QString::fromStdString(sim.requestsTo("/Ecotrace/CancelaPeso").at(0).body));
        QCOMPARE(cancelamento.operation, QStringLiteral("CancelaPeso"));
        QCOMPARE(cancelamento.side, 2);
        QCOMPARE(cancelamento.identifier, QStringLiteral("Lote 1203-2 - Banda 2 - Sequência 4"));
    }

    // A side weighed, reversed and weighed again gets a new key each time; the other side and
    // the cancellation count on their own. A repeated key is refused by the database.
    void keysChangeWhenASideIsReportedAgain()
    {
        const QString b = QStringLiteral("Data_Base");
        const Lado pesoA{.sequencia = 5, .lado = 1, .peso = 100, .idCarcacaPesagem = 21};
        Lado cancelaA = pesoA;
        cancelaA.cancela = true;
        const Lado pesoB{.sequencia = 5, .lado = 2, .peso = 101, .idCarcacaPesagem = 21};
        enfileira(b, pesoA);
        enfileira(b, pesoB);
        enfileira(b, cancelaA);
        enfileira(b, pesoA);
        enfileira(b, cancelaA);
        enfileira(b, pesoA);
        QStringList chaves;
        for (const auto &row : linhas().rows)
            chaves << row[3].toString();
        // Side 1 is weighed three times and counts 0, 1, 2; its two cancellations count 0, 1 on
        // their own. Side 2, queued in between, stays at 0 and does not shift the others.
        QCOMPARE(chaves, (QStringList{"1203-2:5:1:AtualizaPeso:21.0", "1203-2:5:2:AtualizaPeso:21.0",
                                      "1203-2:5:1:CancelaPeso:21.0", "1203-2:5:1:AtualizaPeso:21.1",
                                      "1203-2:5:1:CancelaPeso:21.1", "1203-2:5:1:AtualizaPeso:21.2"}));

        // A newly built report would get a key of its own, so the key already stored for side 2 is
        // put in by hand to force the duplicate. The count of 6 afterwards shows that nothing was
        // added.
        auto repetido = relatorio(b, pesoB);
        repetido.key = chaves[1];
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, outbox::enqueue(b, repetido));
        QCOMPARE(f->count(kFila), 6);
    }

    // Pending (with the age of the oldest), refused and set-aside reports; sent ones are not
    // counted. Set-aside reports go back to pending, ready at once and free of any lease.
    void backlogCountsWhatWaitsAndSetAsideGoesBack()
    {
        const QString b = QStringLiteral("Data_Base");
        // With nothing pending the age is -1, which keeps an empty queue apart from a report
        // queued this very second, whose age would be 0.
        QCOMPARE(outbox::readBacklog(b), (OutboxBacklog{0, -1, 0}));

        const QDateTime t0(QDate(2026, 12, 15), QTime(6, 0, 0));
        db::setClock([t0] { return t0; });
        const QVector<Lado> lados = pesagens(4);
        for (const Lado &l : lados)
            enfileira(b, l);
        // Four reports are created at t0 and the fifth 125 s later, with the clock left there. The
        // oldest pending one is thus 125 s old, while the newest has age 0.
        db::setClock([t0] { return t0.addSecs(125); });
        enfileira(b, {.sequencia = 9, .lado = 1, .idCarcacaPesagem = 9});
        f->connection().execute(
            QStringLiteral("UPDATE %1 SET SITUACAO = 'ENVIADO' WHERE ID_INTEGRACAO_FILA_ECOTRACE = 1").arg(kFila));
        f->connection().execute(
            QStringLiteral("UPDATE %1 SET SITUACAO = 'RECUSADO' WHERE ID_INTEGRACAO_FILA_ECOTRACE = 2").arg(kFila));
        // Row 1 is sent and row 2 refused, so rows 3, 4 and 5 are pending: 3 waiting, 125 s, 1
        // refused, none set aside.
        QCOMPARE(outbox::readBacklog(b), (OutboxBacklog{3, 125, 1, 0}));

        f->connection().execute(QStringLiteral("UPDATE %1 SET SITUACAO = 'SEPARADO', TENTATIVAS = 9, "
                                               "PROXIMA_TENTATIVA = SYSDATE, DATA_CONCLUSAO = SYSDATE, "
                                               "RESERVADO_POR = 'estacao-morta', RESERVADO_ATE = SYSDATE "
                                               "WHERE ID_INTEGRACAO_FILA_ECOTRACE IN (3, 5)")
                                    .arg(kFila));
        // Only row 4 is still pending. It dates from t0, so the age remains 125.
        QCOMPARE(outbox::readBacklog(b), (OutboxBacklog{1, 125, 1, 2}));

        QCOMPARE(outbox::resendSetAside(b), 2);
        QCOMPARE(outbox::readBacklog(b), (OutboxBacklog{3, 125, 1, 0}));
        const auto r = f->connection().execute(
            QStringLiteral("SELECT SITUACAO, TENTATIVAS, PROXIMA_TENTATIVA, DATA_CONCLUSAO, RESERVADO_POR, RESERVADO_ATE "
                           "FROM %1 WHERE ID_INTEGRACAO_FILA_ECOTRACE IN (3, 5)")
                .arg(kFila));
        QCOMPARE(r.rows.size(), 2);
        for (const auto &row : r.rows) {
            QCOMPARE(row[0].toString(), QStringLiteral("PENDENTE"));
            // The attempt count survives the return to pending; only the next-attempt time, the
            // completion date and the two lease columns are cleared.
            QCOMPARE(row[1].toInt(), 9);
            for (int i = 2; i < 6; ++i)
                QVERIFY(row[i].isNull());
        }
        // Nothing is set aside any more, so a second call changes no row and returns 0.
        QCOMPARE(outbox::resendSetAside(b), 0);
    }
};

QTEST_GUILESS_MAIN(tst_Outbox)
#include "tst_Outbox.moc"
