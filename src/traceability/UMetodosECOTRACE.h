#pragma once

#include "UDeDadosParaJSON.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace db {
class Database;
class Dataset;
}
namespace traceability {
class HttpChannel;
}
class TFMXAutenticacao;
class TFMXRecursosAPI;

enum class TIntegracao {
    tiCorrelacionamento,
    tiClassificacaoAbate,
    tiCodigoDeBarra,
    tiPesoResgate,
    tiEscalaAbate,
    tiCancelaPeso,
    tiCancelaPesoMorto,
    tiAtualizaPeso,
    tiConsultaSequencialIA
};

// The client of the traceability service: tokens, the two request channels, the integration
// log and the service operations. Operations report failure by their result and by log rows.
class TFMXEcoTrace {
public:
    // The address is read from the database on every request; both arguments are unused.
    TFMXEcoTrace(const QString &ABaseURL, int APorta);
    ~TFMXEcoTrace();
    TFMXEcoTrace(const TFMXEcoTrace &) = delete;
    TFMXEcoTrace &operator=(const TFMXEcoTrace &) = delete;

    // Binding: a named database, or a connection object. Either one rebuilds the resource finder
    // with the IdApiIntegracao current at that moment.
    const QString &DataBaseNameLog() const { return dataBaseNameLog_; }
    void setDataBaseNameLog(const QString &name);
    db::Database *SQLConexao() const { return sqlConexao_; }
    void setSQLConexao(db::Database *conexao);

    bool IsDBX = false;
    int CodigoEmpresaAutenticacao = 0;
    int IdApiIntegracao = 0;
    QString Identificador;
    QString SeqCodBarras;
    QString BandaCodBarras;
    QString LoteCodBarras;
    QString MSGRetorno;
    QString JSONEnvio;
    bool verificaAPIECOTRace = false;

    // Token requests: tolerant (3 logged attempts, empty text on failure), strict (raises),
    // and the REST form for the bearer channel.
    QString AutenticacaoEcoTraceMETODO();
    QString AutenticacaoExceptionEcoTraceMETODO();
    QString AutenticacaoExceptionEcoTraceMETODO_IA();

    // Channels. A success stores the reply in MSGRetorno; a failure raises.
    bool RequisicaoToken(const QString &AMetodo, const QString &AServico, const QString &AToken,
                         const QString &ABody);
    bool RequisicaoBearer(const QString &AServico, const QString &AToken, const QString &AQuery);

    static QString MontaRetornoFalha(const QString &AMensagem);
    // One integration-log entry; never raises.
    void GravaLogIntegracao(const QString &AEnvio, const QString &ARetorno);
    // The barcode issued by the service; raises on failure.
    void GravaCodigoBarras(const QString &ARetorno, qint64 AIdCarcacaPesagem);
    QString MontaConsultaCodigoBarras(const QString &AJSON);

    // The texts AtualizaPesoEcotraceMETODO and CancelaPesoEcotraceMETODO send: the object of the
    // dataset's current row, and of its last row (the cursor moves there). Empty without a dataset.
    static QString JSONAtualizaPeso(db::Dataset *ADataSet);
    static QString JSONCancelaPeso(db::Dataset *ADataSet);

    // How one attempt at a prepared report ended.
    enum class TResultadoTentativa {
        Enviada,     // the service took it
        Recusada,    // the service will never take it (see traceability::isPermanentStatus/readReportReply)
        Falhou,      // try again later
        Indefinida,  // a reply came that cannot be settled (unclear, or too large): try again later
        Interrompida // the worker is stopping; nothing was logged
    };
    // One attempt at a prepared weight update or cancellation (ARecurso "AtualizaPeso" or
    // "CancelaPeso"), exactly as one attempt of AtualizaPesoEcotraceMETODO/CancelaPesoEcotraceMETODO
    // (a new token, the request, one log entry), with the request carrying "Idempotency-Key: AChave",
    // except that a success reply unclear about the report fails the attempt and is logged as a
    // failure quoting it. ARetorno receives the reply, the error reply's body, or the failure
    // reply, with its secret members masked (traceability::maskSecretMembers) as in the log.
    TResultadoTentativa TentativaRelatorio(const QString &ARecurso, const QString &AEnvio, const QString &AChave,
                                           QString &ARetorno);

    // For a worker thread, where waiting blocks no one: the token-header channel keeps its 1000 ms
    // limit per phase (connect, each read), and the 2000 ms limit on one request gives way to
    // APrazoTentativaMs on a whole TentativaRelatorio (its token and its report), so a slow reply
    // that keeps arriving passes and one that never ends fails the attempt. AContinua is asked
    // while a request waits; false aborts it.
    void UsaPrazosPorFase(std::function<bool()> AContinua, int APrazoTentativaMs);

    // Operations.
    bool AtualizaPesoEcotraceMETODO(db::Dataset *ADataSet);
    bool AtualizaPesoResgateEcotraceMETODO(db::Dataset *ADataSet);
    bool CancelaPesoEcotraceMETODO(db::Dataset *ADataSet);
    bool EnviaClassificaoAbateEcotraceMETODO(db::Dataset *ADataSet);
    bool EnviaCorrelacionamentoAbateEcotraceMETODO(db::Dataset *ADataSet);
    bool EscalaAbateEcotraceMETODO(db::Dataset *ADataSet, db::Dataset *ANotaFiscalDS);
    bool SolicitaCodigoBarrasEcotraceMETODO(db::Dataset *ADataSet);
    bool CancelaPesoMortoEcotraceMETODO();
    bool ConsultaSequencialMETODO_IA(const QDateTime &ADataAbate, const QString &ASequencia, int ABanda,
                                     QString &ARetorno);

    TIntegracao Integracao() const { return integracao_; }
    const QString &Servico() const { return servico_; }
    // The finder of the current binding (nullptr before any binding).
    TFMXRecursosAPI *RecursoAPI() const { return recursoAPI_.get(); }

private:
    using Recurso = QString (TFMXRecursosAPI::*)();

    TFMXRecursosAPI &recursos();
    std::unique_ptr<TFMXAutenticacao> novaAutenticacao(int idAPI);
    QByteArray corpoAutenticacao(const TFMXAutenticacao &a, bool comCnpj) const;
    bool tentativas(TIntegracao tipo, Recurso recurso, const QString &metodo, const QString &envio);
    struct Falha {
        int status = 0;     // HTTP status of the operation's request, 0 for any other failure
        QString resposta;   // the error reply's body, or the failure reply
        bool indefinida = false; // the service answered, but not in a way that settles the request
    };
    // relatorio: a success reply that is not clear about the report (traceability::readReportReply)
    // is a failed attempt.
    TResultadoTentativa tentativa(TIntegracao tipo, Recurso recurso, const QString &metodo, const QString &envio,
                                  Falha &falha, bool relatorio = false);

    QString dataBaseNameLog_;
    db::Database *sqlConexao_ = nullptr;
    TIntegracao integracao_ = TIntegracao::tiCorrelacionamento;
    QString servico_;
    std::unique_ptr<TFMXRecursosAPI> recursoAPI_;
    std::unique_ptr<traceability::HttpChannel> restClient_; // token-header channel
    std::unique_ptr<traceability::HttpChannel> bearer_;     // REST client of the bearer channel
    QString chaveIdempotencia_;    // header of the report request in progress, if any
    std::function<bool()> continua_; // worker thread's stop check, if any
    int prazoTentativaMs_ = 0;       // a report attempt's deadline on a worker thread; 0: none
};
