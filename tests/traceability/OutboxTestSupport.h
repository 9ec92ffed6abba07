#pragma once

// What the outbox tests and their child process share: the station's two report datasets and a
// way to queue reports the way the recording step and the reversal will.
#include "traceability/Outbox.h"

#include "db/Dataset.h"

#include <QDateTime>

namespace outboxtest {

inline const QString kLote = QStringLiteral("1203-2");

// One side's report: a weight, or with cancela the cancellation of it.
struct Lado {
    int sequencia = 1;
    int lado = 1;
    double peso = 0;
    qint64 idCarcacaPesagem = 1;
    bool cancela = false;
};

// The station's CDS_AtualizaPesoResgate / CDS_CancelaPeso row for the side.
inline void preenche(db::MemDataset &ds, const Lado &l)
{
    ds.addField(QStringLiteral("SEQUENCIA"), db::FieldKind::Integer);
    ds.addField(QStringLiteral("ID_LOTE_ECOTRACE"), db::FieldKind::Text, 40);
    ds.addField(QStringLiteral("CARCACA"), db::FieldKind::Integer);
    ds.addField(QStringLiteral("DATA_ABATE"), db::FieldKind::DateTime);
    if (!l.cancela)
        ds.addField(QStringLiteral("PESO"), db::FieldKind::Float);
    ds.createDataSet();
    ds.append();
    ds.fieldByName(QStringLiteral("SEQUENCIA")).setValue(l.sequencia);
    ds.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).setValue(kLote);
    ds.fieldByName(QStringLiteral("CARCACA")).setValue(l.lado);
    ds.fieldByName(QStringLiteral("DATA_ABATE")).setValue(QDateTime(QDate(2026, 12, 15), QTime(0, 0)));
    if (!l.cancela)
        ds.fieldByName(QStringLiteral("PESO")).setValue(l.peso);
    ds.post();
}

inline traceability::OutboxReport relatorio(const QString &base, const Lado &l)
{
    db::MemDataset ds;
    preenche(ds, l);
    return l.cancela ? traceability::outbox::cancellationReport(base, ds, l.idCarcacaPesagem)
                     : traceability::outbox::weightReport(base, ds, l.idCarcacaPesagem);
}

inline qint64 enfileira(const QString &base, const Lado &l)
{
    return traceability::outbox::enqueue(base, relatorio(base, l));
}

// n weights: sides A and B of animals 1, 2, ...
inline QVector<Lado> pesagens(int n)
{
    QVector<Lado> v;
    for (int i = 0; i < n; ++i)
        v.push_back({.sequencia = i / 2 + 1, .lado = i % 2 + 1, .peso = 120.5 + i, .idCarcacaPesagem = i / 2 + 1});
    return v;
}

} // namespace outboxtest
