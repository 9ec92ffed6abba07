#pragma once

#include "U_GeraEtiquetaProducao.h"

#include <QDate>
#include <QString>
#include <QVector>

namespace db {
class Dataset;
}

// One printer of the final classification label and the pieces it prints.
struct TLayoutEtq {
    qint32 Layout = 0;
    QString Porta;
    QString Pecas; // piece codes for the layout query's ORIGEM column, "1,2,3"
    bool Dianteiro = false;
    bool Traseiro = false;
    bool PontaAgulha = false;
};
using TALayoutEtq = QVector<TLayoutEtq>;

// Prints carcass labels from the layouts stored in the host database: ZPL template
// layouts through TParametrosEtiquetaList, the older text-line layouts built here.
class TImprimeEtqClass {
public:
    explicit TImprimeEtqClass(const QString &sDatabaseEtiquetas);

    qint32 IDLayout() const { return FIDLayout; }
    void setIDLayout(qint32 v) { FIDLayout = v; }
    QDate DataAbate() const { return FDataAbate; }
    void setDataAbate(const QDate &v) { FDataAbate = v; }
    TALayoutEtq &Config() { return FConfig; }
    const TALayoutEtq &Config() const { return FConfig; }

    // True when the label was produced and handed to its destination; false when the
    // data query found no row or an old Unicode layout could not be sent.
    bool imprimirEtiqueta(TEtiqueta etiqueta);
    // The final classification labels of one carcass side, through every selected printer.
    void imprimirEtiquetas(const QString &pCodigoBarras, bool pUltima, qint32 pSegundaVia,
                           const QString &pPorta, qint16 pbanda);

private:
    friend class tst_TImprimeEtqClass;

    qint32 ImprimirArquivo(const QString &arquivo, const QString &porta);
    void RegistrarImpressao(const TEtiqueta &etiqueta);
    // The generated column of the field at the current row of `campos`, over the columns of `dados`.
    static QString MontarColuna(db::Dataset &campos, db::Dataset &dados);

    bool imprimirLayoutNovo(const TEtiqueta &e, const QString &layoutSql);
    bool imprimirLayoutAntigo(const TEtiqueta &e, db::Dataset &layout, const QString &id);

    qint32 FIDLayout = 0;
    QDate FDataAbate;
    TALayoutEtq FConfig;
    QString FDataBaseImpressaoEtiqueta;
    bool Impressaodll = false;
};
