/*
 * Maps a short kind name to one of four lookup dialogs, runs it with fixed defaults and turns its
 * result into printable text. runLookupFromCommandLine picks the dialog, and withDialog supplies
 * the shared instance or a temporary one. Both report kinds use the same class with a different
 * flag.
 */
#include "CommandLine.h"

#include "C_PesquisaGlobal.h"
#include "C_PesquisaGlobal2.h"
#include "C_PesquisaGlobal5.h"
#include "C_PesquisaGlobal5Report.h"

#include "core/Erro.h"
#include "core/Format.h"
#include "db/Statement.h"

#include <memory>

namespace lookup {

namespace {
// parent matters only for a fresh dialog, which is destroyed on return, so run must hand back a
// value that does not refer to it.
template <typename T>
QVariant withDialog(T *shared, QWidget *parent, const std::function<QVariant(T &)> &run)
{
    if (shared)
        return run(*shared);
    T fresh(parent);
    return run(fresh);
}
} // namespace

QVariant runLookupFromCommandLine(const QString &kind, const QString &sql, QWidget *parent)
{
    const QString k = kind.trimmed().toLower();
    if (k == QLatin1String("5"))
        return withDialog<TF_PesquisaGlobal5>(F_PesquisaGlobal5, parent, [&](TF_PesquisaGlobal5 &d) {
            return d.Open(sql, 1, 1, 3, pgWordSearch);
        });
    if (k == QLatin1String("2"))
        return withDialog<TF_PesquisaGlobal2>(F_PesquisaGlobal2, parent, [&](TF_PesquisaGlobal2 &d) {
            // Operator 1 is "Contendo" in this dialog's own list.
            return d.Open(sql, 1, 1, 1, pgWordSearch);
        });
    if (k == QLatin1String("1"))
        return withDialog<TF_PesquisaGlobal>(F_PesquisaGlobal, parent, [&](TF_PesquisaGlobal &d) {
            d.Query->setSql(sql);
            d.ResultField = 1;
            d.WordSearch = db::parameterNames(sql).contains(QStringLiteral("WORDSEARCH"));
            return d.Open();
        });
    if (k == QLatin1String("report") || k == QLatin1String("report-multi"))
        return withDialog<TF_PesquisaGlobal5Report>(
            F_PesquisaGlobal5Report, parent, [&](TF_PesquisaGlobal5Report &d) {
                // Only these two are set; the dialog resets the others to their defaults after
                // each call.
                d.parametrosPesquisa.Sql = sql;
                d.parametrosPesquisa.utilizaMultiplasSelecao = k == QLatin1String("report-multi");
                const std::optional<QStringList> list = d.Open();
                return list ? QVariant(*list) : QVariant();
            });
    throw Erro(QStringLiteral("Tipo de pesquisa desconhecido: %1 (use 5, 2, 1, report ou report-multi).").arg(kind));
}

QString lookupResultText(const QVariant &result)
{
    if (result.isNull() || !result.isValid())
        return QStringLiteral("NULL");
    // An empty list, from a confirmed report lookup with nothing ticked, gives empty text here and
    // not "NULL".
    if (result.typeId() == QMetaType::QStringList)
        return result.toStringList().join(u'\n');
    return core::variantToText(result);
}

} // namespace lookup
