#include "U_EtiquetaZPL.h"

#include "ParamBinding.h"
#include "PrinterOutput.h"

#include "host/U_FuncoesGerais.h"

#include "core/Codepage.h"
#include "core/Erro.h"
#include "core/Format.h"
#include "db/Query.h"

int TParametrosEtiquetaList::Add(std::unique_ptr<TParametrosEtiqueta> Value)
{
    items_.push_back(std::move(Value));
    return Count() - 1;
}

int TParametrosEtiquetaList::Add(const QString &nome, const QVariant &valor, quint8 tipoDados)
{
    return Add(std::make_unique<TParametrosEtiqueta>(TParametrosEtiqueta{nome, valor, tipoDados}));
}

PParametrosEtiqueta TParametrosEtiquetaList::GetParam(const QString &ParamName) const
{
    const QString wanted = ParamName.toUpper();
    for (const auto &p : items_)
        if (p->nome.toUpper() == wanted)
            return p.get();
    return nullptr;
}

bool TParametrosEtiquetaList::GerarEtiquetaZPL(const QString &pPorta, const QString &pSQL, double pIdLayout,
                                               const QString &pResolucao)
{
    const QString id = core::floatToStr(pIdLayout);

    QString resolucao = pResolucao;
    if (resolucao.isEmpty()) {
        db::Query q;
        q.setSql(QStringList{QStringLiteral(" select B.RESOLUCAO_IMPRESSORA_ZEBRA "),
                             QStringLiteral("   from korvo_pcp.parametro_balanca b "),
                             QStringLiteral("  where b.codigo_empresa = :codigo_empresa "),
                             QStringLiteral("    and b.estacao = :estacao ")});
        q.setParam(QStringLiteral("codigo_empresa"), EmpresaAtual().toLongLong());
        q.setParam(QStringLiteral("estacao"), NomeTerminal());
        q.open();
        resolucao = q.isEmpty() ? QStringLiteral("1") : q.field(0).asString();
    }

    db::Query layout;
    layout.setSql(QStringList{
        QStringLiteral(
            "SELECT L.SQL, L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi "),
        QStringLiteral("  FROM KORVO_VEN.LAYOUT_EXP L "),
        QStringLiteral(" WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP "),
        QStringLiteral("   AND L.NOVO_LAYOUT = 1 ")});
    layout.setParam(QStringLiteral("ID_LAYOUT_EXP"), pIdLayout);
    layout.open();
    if (layout.isEmpty())
        throw Erro(QStringLiteral("Layout Etiqueta (%1) não localizado. Por favor verifique.").arg(id));
    const QString layoutSql = layout.field(0).asString();
    if (core::trim(layoutSql).isEmpty())
        throw Erro(
            QStringLiteral("O campo Comando SQL do Layout Etiqueta (%1) está vazio. Por favor verifique.")
                .arg(id));
    static const struct {
        const char *resolucao;
        int coluna;
        const char *dpi;
    } modelos[] = {{"1", 1, "203 dpi"}, {"2", 2, "300 dpi"}, {"3", 3, "600 dpi"}};
    QString modelo;
    for (const auto &m : modelos) {
        if (resolucao != QLatin1String(m.resolucao))
            continue;
        modelo = layout.field(m.coluna).asString();
        if (core::trim(modelo).isEmpty())
            throw Erro(QStringLiteral(
                           "O campo Código ZPL %1 do Layout Etiqueta (%2) está vazio. Por favor verifique.")
                           .arg(QLatin1String(m.dpi), id));
    }

    db::Query dados;
    dados.setSql(pSQL.isEmpty() ? layoutSql : pSQL);
    const QStringList nomes = dados.paramNames();
    for (const QString &nome : nomes)
        if (!GetParam(nome))
            throw Erro(QStringLiteral("Parâmetro (%1) informado no SQL do Layout de Etiqueta (%2) não "
                                      "previsto na Rotina de Impressão")
                           .arg(nome, id));
    for (const QString &nome : nomes) {
        const PParametrosEtiqueta p = GetParam(nome);
        QVariant valor;
        if (!labels::convertParam(p->valor, p->tipoDados, valor))
            throw Erro(QStringLiteral("Atenção Problemas no parâmetro %1 com valor %2 e tipo de dados %3")
                           .arg(nome, core::variantToText(p->valor), QString::number(p->tipoDados)));
        dados.setParam(nome, valor);
    }

    dados.open();
    const QStringList colunas = dados.fieldNames();
    for (dados.first(); !dados.eof(); dados.next()) {
        QVector<QVariant> valores;
        valores.reserve(colunas.size());
        for (int i = 0; i < colunas.size(); ++i)
            valores << dados.field(i).value();
        EnviarTextoImpressora(labels::fillTemplate(modelo, colunas, valores), pPorta);
        MarcaUsoLayout(QStringLiteral("Data_Base"), pIdLayout);
    }
    return true;
}

void EnviarTextoImpressora(const QString &texto, const QString &porta)
{
    if (core::trim(texto).isEmpty())
        return;
    try {
        if (core::upperAscii(porta) == QLatin1String("GENERIC")) {
            ImprimirRaw(QStringLiteral("Generic"), texto);
            return;
        }
        const QByteArray bytes = texto.toUtf8() + "\r\n";
        if (porta == QLatin1String("TSPRN"))
            labels::printTextOnDefault(bytes);
        else
            labels::writeToPort(porta, bytes);
    } catch (const std::exception &) {
        throw Erro(QStringLiteral("Problemas ao abrir conexão com a porta %1 da impressora !").arg(porta));
    }
}

void ImprimirRaw(const QString &nomeImpressora, const QString &texto)
{
    labels::printRaw(nomeImpressora, texto.toUtf8());
}

namespace labels {

QString fillTemplate(const QString &modelo, const QStringList &colunas, const QVector<QVariant> &valores)
{
    QString etiqueta = modelo;
    for (qsizetype i = 0; i < colunas.size() && i < valores.size(); ++i) {
        const QString marca = QStringLiteral("<<") + colunas[i] + QStringLiteral(">>");
        if (etiqueta.contains(marca, Qt::CaseSensitive))
            etiqueta.replace(marca, core::variantToText(valores[i]), Qt::CaseInsensitive);
        const QString marcaUnicode = QStringLiteral("<<UNICODE ") + colunas[i] + QStringLiteral(">>");
        if (etiqueta.contains(marcaUnicode, Qt::CaseSensitive))
            etiqueta.replace(marcaUnicode, HexParaTexto(core::toWindows1252(core::variantToText(valores[i]))),
                             Qt::CaseInsensitive);
    }
    return etiqueta;
}

} // namespace labels
