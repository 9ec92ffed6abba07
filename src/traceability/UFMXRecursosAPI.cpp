/*
 * Looks up the stored service path of a named operation in the database. The constructors prepare
 * one query with the API's name and id written into its text, and BuscaRecurso reruns it with a
 * different operation name each time. The query object is shared by all look-ups of one instance,
 * so one must finish before the next begins.
 */
#include "UFMXRecursosAPI.h"

#include "core/Erro.h"
#include "core/Format.h"
#include "db/Database.h"
#include "db/Query.h"

namespace {
QString literal(const QString &text)
{
    QString t = text;
    // Doubled quotes keep the name inside its SQL literal: A'B becomes 'A''B'.
    t.replace(u'\'', QLatin1String("''"));
    return u'\'' + t + u'\'';
}
} // namespace

QString TFMXRecursosAPI::MontaSql(const QString &ANomeAPI, int AIDAPI)
{
    const QString id = QString::number(AIDAPI);
    const QString colunas = QStringLiteral(
        "SELECT R.ID_INTEGRACAO_RECURSO, A.ID_INTEGRACAO_API, R.NOME_RECURSO, R.STORED_PROCEDURE\n"
        "  FROM KORVO_MAT.INTEGRACAO_RECURSO R\n"
        " INNER JOIN KORVO_MAT.INTEGRACAO_API A ON R.ID_INTEGRACAO_API = A.ID_INTEGRACAO_API\n");
    // The id chooses the half that can match: with 0 the test "0 = 0" lets the name decide, with 7
    // "0 = 7" is false and the second half selects by id.
    return colunas + QStringLiteral(" WHERE Upper(A.NOME) = Upper(") + literal(ANomeAPI) + QStringLiteral(")\n") +
           QStringLiteral("   AND R.NOME_RECURSO = :NOME_RECURSO\n") + QStringLiteral("   AND 0 = ") + id +
           QStringLiteral("\nUNION ALL\n") + colunas + QStringLiteral(" WHERE A.ID_INTEGRACAO_API = ") + id +
           QStringLiteral("\n   AND R.NOME_RECURSO = :NOME_RECURSO");
}

TFMXRecursosAPI::TFMXRecursosAPI(const QString &ADBNAME, const QString &ANomeAPI, int AIDAPI)
    : DBNAME(ADBNAME), NOMEAPI(ANomeAPI)
{
    prepara(ADBNAME, ANomeAPI, AIDAPI);
}

TFMXRecursosAPI::TFMXRecursosAPI(db::Database *ASQLConnection, const QString &ANomeAPI, int AIDAPI)
    : NOMEAPI(ANomeAPI), SQLConnection(ASQLConnection), IsDBX(true)
{
    if (!ASQLConnection)
        throw Erro(QStringLiteral("Conexão com o banco de dados não informada."));
    prepara(ASQLConnection->name(), ANomeAPI, AIDAPI);
}

TFMXRecursosAPI::~TFMXRecursosAPI() = default;

void TFMXRecursosAPI::prepara(const QString &banco, const QString &nomeAPI, int idAPI)
{
    query_ = std::make_unique<db::Query>(banco);
    query_->setSql(MontaSql(nomeAPI, idAPI));
}

QString TFMXRecursosAPI::BuscaRecurso(const QString &ANomeRecurso)
{
    db::Query &q = *query_;
    q.close();
    q.paramByName(QStringLiteral("NOME_RECURSO")).setAsString(ANomeRecurso);
    QString caminho;
    try {
        q.open();
        // Reset once the query has opened, so an operation that is not found leaves 0 rather than
        // the previous id.
        ULTIMOIDINTEGRACAO = 0;
        if (!q.isEmpty()) {
            q.first();
            ULTIMOIDINTEGRACAO = q.fieldByName(QStringLiteral("ID_INTEGRACAO_RECURSO")).asLargeInt();
            caminho = core::trim(q.fieldByName(QStringLiteral("STORED_PROCEDURE")).asString());
        }
    } catch (...) {
        q.close();
        throw;
    }
    q.close();
    // A row with a blank path raises like a missing row, but by then its id has been stored.
    if (caminho.isEmpty())
        throw Erro(QStringLiteral("%1 , Recurso não encontrado/não cadastrado").arg(ANomeRecurso));
    return caminho;
}
