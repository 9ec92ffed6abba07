/*
 * Builds the reports of weight updates and cancellations from a dataset row, inserts them into the
 * queue table, and reads or requeues what is held there. weightReport and cancellationReport get
 * the body from TFMXEcoTrace and leave the rest to report(), whose key depends on how many rows
 * the table already has for that side and operation. So each report has to be enqueued before the
 * next one for the same side and operation is built; otherwise both carry the same key.
 */
#include "Outbox.h"

#include "UMetodosECOTRACE.h"

#include "db/Dataset.h"
#include "db/Query.h"

namespace traceability::outbox {
namespace {

// Counts rows in any state. Because the count becomes the next version, deleting rows would lower
// it and could repeat a key.
const QString kSqlVersoes = QStringLiteral(
    "SELECT COUNT(*) QTDE FROM korvo_mat.integracao_fila_ecotrace "
    " WHERE id_carcaca_pesagem = :id_carcaca_pesagem AND banda = :banda AND recurso = :recurso");

// Oracle does not give a sequence number back on rollback, so the ids may have gaps.
const QString kSqlProximoId = QStringLiteral("SELECT korvo_mat.sq_integracao_fila_ecotrace.nextval ID FROM dual");

// The creation time is the database's SYSDATE, the same clock readBacklog measures the age
// against.
const QStringList kSqlInsere = {
    QStringLiteral("INSERT INTO korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral("  (id_integracao_fila_ecotrace, recurso, json_envio, identificador, chave_idempotencia,"),
    QStringLiteral("   id_carcaca_pesagem, banda, data_criacao, tentativas, situacao)"),
    QStringLiteral("VALUES (:id, :recurso, :json_envio, :identificador, :chave_idempotencia,"),
    QStringLiteral("   :id_carcaca_pesagem, :banda, SYSDATE, 0, :situacao)"),
};

// The counts come from the index on (SITUACAO, ID): sent rows, the bulk, are never read.
const QString kSqlPendencias = QStringLiteral(
    "SELECT situacao, COUNT(*) QTDE, MIN(data_criacao) MAIS_ANTIGO FROM korvo_mat.integracao_fila_ecotrace "
    " WHERE situacao IN (:pendente, :recusado, :separado) GROUP BY situacao");

// Clears what the earlier handling left behind along with the state, so no old reservation or
// next-attempt time stays on a requeued row.
const QStringList kSqlReenvia = {
    QStringLiteral("UPDATE korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral("   SET situacao = :pendente, proxima_tentativa = NULL, data_conclusao = NULL,"),
    QStringLiteral("       reservado_por = NULL, reservado_ate = NULL"),
    QStringLiteral(" WHERE situacao = :separado"),
};

const QString kSqlAgora = QStringLiteral("SELECT SYSDATE AGORA FROM dual");

// Reads whatever row the dataset stands on, so the cursor must already be on the row the body was
// made from.
OutboxReport report(const QString &databaseName, db::Dataset &ds, const QString &operation, QString body,
                    qint64 idCarcacaPesagem)
{
    OutboxReport r;
    r.operation = operation;
    r.body = std::move(body);
    r.identifier = identifierOf(ds);
    r.idCarcacaPesagem = idCarcacaPesagem;
    r.side = ds.fieldByName(QStringLiteral("CARCACA")).asInteger();
    r.key = idempotencyKey(ds.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).asString(),
                           ds.fieldByName(QStringLiteral("SEQUENCIA")).asString(), r.side, operation,
                           idCarcacaPesagem, earlierReports(databaseName, idCarcacaPesagem, r.side, operation));
    return r;
}

} // namespace

QString identifierOf(db::Dataset &ds)
{
    // The three texts are filled in by one arg() call, so a "%2" inside a lot name is not taken
    // for a placeholder.
    return QStringLiteral("Lote %1 - Banda %2 - Sequência %3")
        .arg(ds.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).asString(),
             ds.fieldByName(QStringLiteral("CARCACA")).asString(),
             ds.fieldByName(QStringLiteral("SEQUENCIA")).asString());
}

// Lot L7, sequence 12, side 1, operation AtualizaPeso and id 345 give "L7:12:1:AtualizaPeso:345.0"
// for the first report and end in "345.1" for the second.
QString idempotencyKey(const QString &lot, const QString &sequence, int side, const QString &operation,
                       qint64 idCarcacaPesagem, qint64 version)
{
    return QStringLiteral("%1:%2:%3:%4:%5.%6")
        .arg(lot, sequence, QString::number(side), operation, QString::number(idCarcacaPesagem),
             QString::number(version));
}

qint64 earlierReports(const QString &databaseName, qint64 idCarcacaPesagem, int side, const QString &operation)
{
    db::Query q(databaseName);
    q.setSql(kSqlVersoes);
    q.setParam(QStringLiteral("id_carcaca_pesagem"), idCarcacaPesagem);
    q.setParam(QStringLiteral("banda"), side);
    q.setParam(QStringLiteral("recurso"), operation);
    q.open();
    // COUNT without GROUP BY returns one row even when nothing matches, so the field can be read
    // without testing for an empty result.
    return q.fieldByName(QStringLiteral("QTDE")).asLargeInt();
}

OutboxReport weightReport(const QString &databaseName, db::Dataset &ds, qint64 idCarcacaPesagem)
{
    return report(databaseName, ds, kAtualizaPeso, TFMXEcoTrace::JSONAtualizaPeso(&ds), idCarcacaPesagem);
}

OutboxReport cancellationReport(const QString &databaseName, db::Dataset &ds, qint64 idCarcacaPesagem)
{
    // Has to come before report(): the identifier, side and key are then read from the same last
    // row as the body.
    QString body = TFMXEcoTrace::JSONCancelaPeso(&ds); // moves to the last row first
    return report(databaseName, ds, kCancelaPeso, std::move(body), idCarcacaPesagem);
}

qint64 enqueue(const QString &databaseName, const OutboxReport &r)
{
    db::Query id(databaseName);
    id.setSql(kSqlProximoId);
    id.open();
    // The id is fetched ahead of the insert so that it can be both bound and returned.
    const qint64 novo = id.fieldByName(QStringLiteral("ID")).asLargeInt();

    db::Query q(databaseName);
    q.setSql(kSqlInsere);
    q.setParam(QStringLiteral("id"), novo);
    q.setParam(QStringLiteral("recurso"), r.operation);
    q.setParam(QStringLiteral("json_envio"), r.body);
    q.setParam(QStringLiteral("identificador"), r.identifier);
    q.setParam(QStringLiteral("chave_idempotencia"), r.key);
    q.setParam(QStringLiteral("id_carcaca_pesagem"), r.idCarcacaPesagem);
    q.setParam(QStringLiteral("banda"), r.side);
    q.setParam(QStringLiteral("situacao"), kPendente);
    q.execSql();
    return novo;
}

OutboxBacklog readBacklog(const QString &databaseName)
{
    db::Query agora(databaseName);
    agora.setSql(kSqlAgora);
    agora.open();
    const QDateTime now = agora.fieldByName(QStringLiteral("AGORA")).asDateTime();

    db::Query q(databaseName);
    q.setSql(kSqlPendencias);
    q.setParam(QStringLiteral("pendente"), kPendente);
    q.setParam(QStringLiteral("recusado"), kRecusado);
    q.setParam(QStringLiteral("separado"), kSeparado);
    q.open();
    // GROUP BY returns no row for a state without reports, so the defaults remain: zero counts and
    // an age of -1.
    OutboxBacklog b;
    for (q.first(); !q.eof(); q.next()) {
        const QString situacao = q.fieldByName(QStringLiteral("SITUACAO")).asString();
        const qint64 quantidade = q.fieldByName(QStringLiteral("QTDE")).asLargeInt();
        if (situacao == kPendente) {
            b.pending = quantidade;
            const QDateTime oldest = q.fieldByName(QStringLiteral("MAIS_ANTIGO")).asDateTime();
            // The clock was read before this query, so a row created in between would give a
            // negative age; it is raised to 0. A missing date also gives 0, as -1 is kept for
            // nothing pending. Created at 10:00:00 and read at 10:01:30 gives 90.
            b.oldestPendingAgeSeconds = oldest.isValid() ? std::max<qint64>(0, oldest.secsTo(now)) : 0;
        } else if (situacao == kRecusado) {
            b.refused = quantidade;
        } else {
            // The query selects three states, so what remains here is kSeparado. A state added to
            // its IN list needs a branch of its own.
            b.setAside = quantidade;
        }
    }
    return b;
}

qint64 resendSetAside(const QString &databaseName)
{
    db::Query q(databaseName);
    q.setSql(kSqlReenvia);
    q.setParam(QStringLiteral("pendente"), kPendente);
    q.setParam(QStringLiteral("separado"), kSeparado);
    q.execSql();
    // Zero when nothing was set aside.
    return q.rowsAffected();
}

} // namespace traceability::outbox
