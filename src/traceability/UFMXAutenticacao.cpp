/*
 * Reads the login, address and company tax number that calls to one outside API need. Both
 * constructors end in carrega, which takes the database name from bancoDasConsultas, queries the
 * company and then the API, and splits the address into host and port. The object is bound either
 * to a database name or to a connection, with usaConexao_ telling which; changing the binding
 * later reads nothing again.
 */
#include "UFMXAutenticacao.h"

#include "core/Erro.h"
#include "core/Format.h"
#include "db/Database.h"
#include "db/Query.h"

namespace {
const QString kSqlEmpresa = QStringLiteral("SELECT CGC FROM KORVO_FIS.EMPRESA WHERE CODIGO_EMPRESA = :CODIGO_EMPRESA");

// With id 0 the first half picks the API by name; with id 7, say, its test "7 = 0" fails and the
// second half alone finds the row. The column is upper-cased but the parameter is not, so the name
// must arrive in capitals.
const QStringList kSqlCredenciais = {
    QStringLiteral("SELECT USUARIO, SENHA, URL"),
    QStringLiteral("  FROM KORVO_MAT.INTEGRACAO_API"),
    QStringLiteral(" WHERE Upper(NOME) = :NOME"),
    QStringLiteral("   AND :ID_INTEGRACAO_API = 0"),
    QStringLiteral("UNION ALL"),
    QStringLiteral("SELECT USUARIO, SENHA, URL"),
    QStringLiteral("  FROM KORVO_MAT.INTEGRACAO_API"),
    QStringLiteral(" WHERE ID_INTEGRACAO_API = :ID_INTEGRACAO_API"),
};
} // namespace

TFMXAutenticacao::TFMXAutenticacao(const QString &ADBNAME, int ACodigoEmpresa, const QString &ANomeAPI, int AIDAPI)
    : dbName_(ADBNAME)
{
    carrega(ACodigoEmpresa, ANomeAPI, AIDAPI);
}

TFMXAutenticacao::TFMXAutenticacao(db::Database *ASQLConnection, int ACodigoEmpresa, const QString &ANomeAPI,
                                   int AIDAPI)
    : connection_(ASQLConnection), usaConexao_(true)
{
    carrega(ACodigoEmpresa, ANomeAPI, AIDAPI);
}

TFMXAutenticacao::~TFMXAutenticacao()
{
    SENHA.fill(u'\0');
}

void TFMXAutenticacao::setDBNAME(const QString &name)
{
    if (name == dbName_)
        return;
    dbName_ = name;
    connection_ = nullptr;
    usaConexao_ = false;
}

void TFMXAutenticacao::setSQLCONNECTION(db::Database *connection)
{
    if (connection == connection_)
        return;
    connection_ = connection;
    dbName_.clear();
    usaConexao_ = true;
}

QString TFMXAutenticacao::bancoDasConsultas() const
{
    if (usaConexao_) {
        // Checked before name() is called; since carrega runs in the constructor, building with a
        // null connection raises.
        if (!connection_)
            throw Erro(QStringLiteral("Conexão com o banco de dados não informada."));
        return connection_->name();
    }
    return dbName_;
}

void TFMXAutenticacao::SeparaURL(const QString &url, QString &host, QString &porta)
{
    // For example, "//srv:8080" gives host "srv" and port "8080", and "//srv" gives an empty port.
    const qsizetype slashes = url.indexOf(QLatin1String("//"));
    const QString resto = slashes >= 0 ? url.mid(slashes + 2) : url.mid(1);
    const qsizetype colon = resto.indexOf(u':');
    if (colon >= 0) {
        host = resto.left(colon);
        porta = resto.mid(colon + 1, 10);
    } else {
        host = resto;
        porta.clear();
    }
}

void TFMXAutenticacao::carrega(int codigoEmpresa, const QString &nomeAPI, int idAPI)
{
    const QString banco = bancoDasConsultas();
    {
        db::Query q(banco);
        q.setSql(kSqlEmpresa);
        q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(codigoEmpresa);
        q.open();
        // An unknown company leaves CNPJ empty instead of raising.
        QString cgc = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("CGC")).asString();
        cgc.remove(u'/');
        cgc.remove(u'-');
        cgc.remove(u'.');
        CNPJ = cgc;
    }
    {
        db::Query q(banco);
        q.setSql(kSqlCredenciais);
        q.paramByName(QStringLiteral("NOME")).setAsString(nomeAPI);
        q.paramByName(QStringLiteral("ID_INTEGRACAO_API")).setAsInteger(idAPI);
        q.open();
        if (!q.isEmpty()) {
            q.first();
            EMAIL = q.fieldByName(QStringLiteral("USUARIO")).asString();
            SENHA = q.fieldByName(QStringLiteral("SENHA")).asString();
            BASEURL = q.fieldByName(QStringLiteral("URL")).asString();
        }
    }
    // Covers a missing API row as well as a blank address, since BASEURL then stays empty.
    if (core::trim(BASEURL).isEmpty())
        throw Erro(QStringLiteral("Atenção! URL não informada na API ECOTRACE"));
    SeparaURL(BASEURL, HOST, PORTA);
}
