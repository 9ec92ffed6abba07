#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

// The data access layer's type numbers, as a label parameter carries them.
namespace labels {
enum TipoDados : quint8 { ftString = 1, ftInteger = 3, ftFloat = 6, ftDateTime = 11 };
}

// A named, typed value a label's data query may ask for.
struct TParametrosEtiqueta {
    QString nome;
    QVariant valor;
    quint8 tipoDados = 0;
};
using PParametrosEtiqueta = TParametrosEtiqueta *;

// The parameters one label print offers; the list owns its records.
class TParametrosEtiquetaList {
public:
    int Add(std::unique_ptr<TParametrosEtiqueta> Value);
    int Add(const QString &nome, const QVariant &valor, quint8 tipoDados);
    int Count() const { return static_cast<int>(items_.size()); }
    PParametrosEtiqueta Get(int Index) const { return items_.at(static_cast<size_t>(Index)).get(); }
    PParametrosEtiqueta Items(int Index) const { return Get(Index); }
    PParametrosEtiqueta operator[](int Index) const { return Get(Index); }
    // First entry whose name equals ParamName in upper case; nullptr when none.
    PParametrosEtiqueta GetParam(const QString &ParamName) const;
    PParametrosEtiqueta Params(const QString &ParamName) const { return GetParam(ParamName); }

    // Fills the layout's ZPL template once per row of its data query and sends each label
    // to pPorta. Errors (layout, parameters, destination) are raised; labels already sent stay.
    bool GerarEtiquetaZPL(const QString &pPorta, const QString &pSQL, double pIdLayout,
                          const QString &pResolucao);

private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> items_;
};

// Sends one label text to a destination: "GENERIC" (any case) as a raw spool job,
// "TSPRN" as a text job on the default printer, anything else as a file or device path
// written in UTF-8. Failures raise "Problemas ao abrir conexão com a porta ...".
void EnviarTextoImpressora(const QString &texto, const QString &porta);

// Raw spool job (UTF-8 bytes, no line end) to the first printer whose name contains
// nomeImpressora; spooler failures are silent.
void ImprimirRaw(const QString &nomeImpressora, const QString &texto);

namespace labels {

// One filled label: the template with the row's placeholders replaced in one pass, so a
// value is never searched for placeholders. Carets and tildes of values inside ^FD/^FV
// field data are hex-escaped (^FH is added to the field when missing); anywhere else, or
// when the template redefines the command prefixes, they raise Erro instead.
QString fillTemplate(const QString &modelo, const QStringList &colunas, const QVector<QVariant> &valores);

// The value without control characters, for text labels built from database values.
QString removeControlChars(const QString &valor);

} // namespace labels
