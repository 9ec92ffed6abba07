#pragma once

#include <QMetaType>
#include <QString>

namespace db {
class Dataset;
}

// The outbox of reports to the traceability service (KORVO_MAT.INTEGRACAO_FILA_ECOTRACE): the
// step that records or reverses a side inserts its report in its own transaction, and a sender
// (OutboxSender) delivers the rows later, in order, from a connection of its own.
namespace traceability {

// One report as the outbox keeps it.
struct OutboxReport {
    QString operation;          // the resource: outbox::kAtualizaPeso or outbox::kCancelaPeso
    QString body;               // the JSON text, exactly as it is sent
    QString identifier;         // the integration log's identifier for it
    QString key;                // sent as "Idempotency-Key"; unique in the outbox
    qint64 idCarcacaPesagem = 0;
    int side = 0;               // 1 = side A, 2 = side B
};

// What the outbox holds back.
struct OutboxBacklog {
    qint64 pending = 0;
    qint64 oldestPendingAgeSeconds = -1; // server clock; -1 when nothing is pending
    qint64 refused = 0;                  // refused for good by the service
    qint64 setAside = 0;                 // set aside unsettled, until someone sends them again
    bool operator==(const OutboxBacklog &) const = default;
};

namespace outbox {

inline const QString kAtualizaPeso = QStringLiteral("AtualizaPeso");
inline const QString kCancelaPeso = QStringLiteral("CancelaPeso");

// SITUACAO of a row.
inline const QString kPendente = QStringLiteral("PENDENTE");
inline const QString kEnviado = QStringLiteral("ENVIADO");
inline const QString kRecusado = QStringLiteral("RECUSADO");
// Set aside unsettled: the service kept answering without saying whether it took the report (or
// a report of the same side before it is set aside). Not sent again until resendSetAside.
inline const QString kSeparado = QStringLiteral("SEPARADO");

// "Lote %1 - Banda %2 - Sequência %3" from the current row's ID_LOTE_ECOTRACE, CARCACA and
// SEQUENCIA: the identifier the station logs its reports under.
QString identifierOf(db::Dataset &ds);

// "<lot>:<sequence>:<side>:<operation>:<idCarcacaPesagem>.<version>". The version tells apart
// the reports of a side weighed again after a reversal.
QString idempotencyKey(const QString &lot, const QString &sequence, int side, const QString &operation,
                       qint64 idCarcacaPesagem, qint64 version);

// How many reports of this operation the outbox already holds for the side (any state): the
// version of the next one.
qint64 earlierReports(const QString &databaseName, qint64 idCarcacaPesagem, int side, const QString &operation);

// The report of a weight update (the current row of the station's weight dataset) and of a
// cancellation (the last row of its cancellation dataset; the cursor moves there), with the
// body TFMXEcoTrace would send and a key whose version is read from the outbox on databaseName.
OutboxReport weightReport(const QString &databaseName, db::Dataset &ds, qint64 idCarcacaPesagem);
OutboxReport cancellationReport(const QString &databaseName, db::Dataset &ds, qint64 idCarcacaPesagem);

// Inserts the report as pending on the named database, inside the caller's open transaction
// (nothing is committed or opened here), and returns its id. Raises the database's error (a
// repeated key among them), so the caller's step fails and rolls back like any other statement.
qint64 enqueue(const QString &databaseName, const OutboxReport &report);

// The backlog as the named database sees it now.
OutboxBacklog readBacklog(const QString &databaseName);

// Puts every report set aside back in the queue, where its place (its id) comes before every
// report queued after it; returns how many. Its attempts so far stay counted.
qint64 resendSetAside(const QString &databaseName);

} // namespace outbox
} // namespace traceability

Q_DECLARE_METATYPE(traceability::OutboxBacklog)
