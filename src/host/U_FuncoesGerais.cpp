/*
 * Answers small questions for the host's screens: the server's time, the current company, a single
 * field, the next sequence number, the terminal name. A database routine builds a query on the
 * stack, opens or executes it and copies the result out, so nothing carries over to the next call.
 * The lookups that may match no row test isEmpty before they touch a field. The other routines
 * work on local data: NomeTerminal falls back on computerName, and OrdenaBotoesToolbar places
 * children by the tags that setTag stored on them.
 */
#include "U_FuncoesGerais.h"

#include "core/Erro.h"
#include "core/Format.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QWidget>

#include <unistd.h>

namespace {
const QString kDataBase = QStringLiteral("Data_Base");
constexpr char kTagProperty[] = "tag";
} // namespace

QDateTime DataHoraServidor()
{
    db::Query q(kDataBase);
    q.setSql(QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL"));
    q.open();
    return q.fieldByName(QStringLiteral("Data")).asDateTime();
}

QVariant EmpresaAtual()
{
    db::Query q(kDataBase);
    q.setSql(QStringLiteral("select KORVO.PKG_KORVO.Get_Empresa EMPRESA from dual"));
    q.open();
    return q.fieldByName(QStringLiteral("EMPRESA")).asInteger();
}

QString NomeEmpresa(double codigo)
{
    // Zero and below are answered without a query; a positive code with no row gives an empty
    // string.
    if (codigo <= 0)
        return QStringLiteral("<Todas>");
    db::Query q(kDataBase);
    q.setSql(QStringLiteral("select RAZAO_SOCIAL NOME from KORVO_FIS.EMPRESA WHERE Codigo_Empresa=:empresa"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(codigo);
    q.open();
    if (q.isEmpty())
        return {};
    return core::upperAscii(q.fieldByName(QStringLiteral("NOME")).asString());
}

double ProximaSequencia(const QString &nome)
{
    const QString sequencia = nome.trimmed();
    try {
        db::Query q(kDataBase);
        // Identifiers cannot be bind variables, so the name goes into the text itself. NEXTVAL
        // uses up a number at each call, and a rollback does not give it back.
        q.setSql(QStringLiteral("SELECT ") + sequencia + QStringLiteral(".NEXTVAL SEQUENCIAL FROM DUAL"));
        q.open();
        return q.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat();
    } catch (const std::exception &) {
        throw Erro(QStringLiteral("Sequence ") + sequencia + QStringLiteral(" não existe!"));
    }
}

QVariant BuscaCampo(const QString &tabela, const QString &campo, const QString &chave,
                    const QString &condicao, const QVariant &valor)
{
    db::Query q(kDataBase);
    q.addSql(QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM ") + tabela + QStringLiteral(" WHERE ")
             + chave + QStringLiteral(" = :1"));
    // The brackets keep an OR inside condicao from escaping the key test: with "A = 1 OR B = 2"
    // the key must still match.
    if (!condicao.isEmpty())
        q.addSql(QStringLiteral("AND (") + condicao + QStringLiteral(")"));
    q.paramByName(QStringLiteral("1")).setAsString(core::variantToText(valor));
    q.open();
    if (q.isEmpty())
        return {};
    return q.field(0).value();
}

QVariant LeConfiguracao(const QString &coluna)
{
    db::Query q(kDataBase);
    q.setSql(QStringLiteral("SELECT ") + coluna + QStringLiteral(" FROM KORVO.CONFIG_KORVO"));
    q.open();
    if (q.isEmpty())
        return {};
    return q.fieldByName(coluna).value();
}

namespace host {

QString computerName()
{
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return {};
    // The original asked for the name with a 16-character buffer.
    return QString::fromLocal8Bit(buf).left(15);
}

int tagOf(const QWidget *w)
{
    return w->property(kTagProperty).toInt();
}

void setTag(QWidget *w, int tag)
{
    w->setProperty(kTagProperty, tag);
}

} // namespace host

QString NomeTerminal()
{
    const QString cliente = qEnvironmentVariable("ClientName");
    const QString aparado = core::trim(cliente);
    QString nome = cliente;
    // The trimmed copy only decides; a client name that passes keeps the blanks around it.
    if (aparado.isEmpty() || aparado == QLatin1String("Console") || aparado == QLatin1String("MS Sans Serif")
        || aparado.size() < 4 || cliente.contains(u'?') || cliente.contains(QChar(0x00FF)))
        nome = host::computerName();
    return core::upperAscii(nome);
}

void MarcaUsoLayout(const QString &banco, double id_layout)
{
    db::Query q(banco);
    q.addSql(QStringLiteral(" begin "));
    q.addSql(QStringLiteral("   korvo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); "));
    q.addSql(QStringLiteral(" end; "));
    q.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(id_layout);
    // A label per side: the stamp must not make the line wait a second time for the disk.
    db::LazyDurability semEspera(db::Database::get(banco).connection());
    q.execSql();
}

QString HexParaTexto(const QByteArray &hex)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // Decoding stops at the first pair that is not two hex digits; what came before stays.
    QByteArray bytes;
    // Halving drops an odd last digit. The bytes then pair up low byte first: "41004200" becomes
    // 41 00 42 00, which gives U+0041 and U+0042, "AB".
    const qsizetype count = hex.size() / 2;
    bytes.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const int hi = digit(hex[2 * i]);
        const int lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            break;
        bytes.append(static_cast<char>(hi * 16 + lo));
    }
    QString out;
    out.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                               | static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return out;
}

void OrdenaBotoesToolbar(QWidget *barra)
{
    const QList<QWidget *> controles = barra->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    int x = 0;
    // Position i goes to the first child tagged i, so tags must run from 0 without repeats and
    // stay below the number of children. With widths 10, 50 and 50 the children land at x = 0, 10
    // and 60.
    for (int i = 0; i < controles.size(); ++i) {
        for (QWidget *c : controles) {
            if (host::tagOf(c) != i)
                continue;
            // isVisibleTo does not depend on the bar being on screen yet, so this works while a
            // form is still being built. Hidden children take up no width.
            if (c->isVisibleTo(barra)) {
                c->move(x, c->y());
                x += c->width();
            }
            break;
        }
    }
}
