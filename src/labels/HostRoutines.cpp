/*
 * Gives the label code its own versions of a few host routines, each with a query that lives only
 * for the call. Lookups use the query's default database, while marcaUsoLayout works on the one
 * named by its caller. A lookup without a row returns a null QVariant.
 */
#include "HostRoutines.h"

#include "core/Format.h"
#include "db/Query.h"

#include <unistd.h>

namespace labels {

QVariant empresaAtual()
{
    db::Query q;
    q.setSql(QStringLiteral("select KORVO.PKG_KORVO.Get_Empresa EMPRESA from dual"));
    q.open();
    return q.fieldByName(QStringLiteral("EMPRESA")).asLargeInt();
}

QString nomeTerminal()
{
    const QString client = qEnvironmentVariable("ClientName");
    const QString t = core::trim(client);
    QString name = client;
    if (t.isEmpty() || t == QLatin1String("Console") || t == QLatin1String("MS Sans Serif") || t.size() < 4
        || client.contains(u'?') || client.contains(QChar(0xFF))) {
        // The zeroed 16th byte always ends the string, which limits the name to 15 bytes.
        char host[16] = {};
        ::gethostname(host, sizeof host - 1);
        name = QString::fromLocal8Bit(host);
    }
    return core::upperAscii(name);
}

QVariant buscaCampo(const QString &tabela, const QString &campo, const QString &chave, const QVariant &valor)
{
    db::Query q;
    // One arg call fills all three places at once, so a percent sign inside a name is not taken
    // for another place.
    q.setSql(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :1").arg(campo, tabela, chave));
    q.setParam(QStringLiteral("1"), core::variantToText(valor));
    q.open();
    return q.isEmpty() ? QVariant() : q.field(0).value();
}

void marcaUsoLayout(const QString &banco, double idLayout)
{
    db::Query q(banco);
    q.setSql(QStringList{QStringLiteral(" begin "),
                         QStringLiteral("   korvo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); "),
                         QStringLiteral(" end; ")});
    q.setParam(QStringLiteral("ID_LAYOUT_EXP"), idLayout);
    q.execSql();
}

QString hexParaTexto(const QByteArray &hex)
{
    // The odd last digit must go first, because fromHex pairs from the end: "41004" would turn
    // into 04 10 04 instead of 41 00.
    const QByteArray bytes = QByteArray::fromHex(hex.left(hex.size() / 2 * 2));
    QString out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                           | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return out;
}

} // namespace labels
