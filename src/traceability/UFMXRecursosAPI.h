#pragma once

#include <QString>

#include <memory>

namespace db {
class Database;
class Query;
}

// Finds the service path of an operation ("resource") of one outside API.
class TFMXRecursosAPI {
public:
    TFMXRecursosAPI(const QString &ADBNAME, const QString &ANomeAPI, int AIDAPI);
    TFMXRecursosAPI(db::Database *ASQLConnection, const QString &ANomeAPI, int AIDAPI);
    ~TFMXRecursosAPI();
    TFMXRecursosAPI(const TFMXRecursosAPI &) = delete;
    TFMXRecursosAPI &operator=(const TFMXRecursosAPI &) = delete;

    // The trimmed service path; raises "<name> , Recurso não encontrado/não cadastrado"
    // when there is none. Sets ULTIMOIDINTEGRACAO either way.
    QString BuscaRecurso(const QString &ANomeRecurso);

    QString AtualizaPeso() { return BuscaRecurso(QStringLiteral("AtualizaPeso")); }
    QString AtualizaPesoResgate() { return BuscaRecurso(QStringLiteral("AtualizaPesoResgate")); }
    QString CancelaPeso() { return BuscaRecurso(QStringLiteral("CancelaPeso")); }
    QString CancelaPesoMorto() { return BuscaRecurso(QStringLiteral("CancelaPesoMorto")); }
    QString ConsultaSequencialIA() { return BuscaRecurso(QStringLiteral("ConsultaSequencial")); }
    QString EnviaClassificacaoAbate() { return BuscaRecurso(QStringLiteral("EnviaClassificacaoAbate")); }
    QString EnviaCorrelacionamentoAbate() { return BuscaRecurso(QStringLiteral("EnviaCorrelacionamentoAbate")); }
    QString EscalaAbate() { return BuscaRecurso(QStringLiteral("EscalaAbate")); }
    QString SolicitaCodigoBarras() { return BuscaRecurso(QStringLiteral("SolicitaCodigoBarras")); }

    qint64 ULTIMOIDINTEGRACAO = 0;
    QString DBNAME;
    QString NOMEAPI;
    db::Database *SQLConnection = nullptr;
    bool IsDBX = false;

    // The look-up statement (the API chosen by quoted name when the id is 0, else by id).
    static QString MontaSql(const QString &ANomeAPI, int AIDAPI);

private:
    void prepara(const QString &banco, const QString &nomeAPI, int idAPI);
    std::unique_ptr<db::Query> query_;
};
