/*
 * Sends slaughter data from datasets to the ECOTRACE service and records the exchanges in a
 * database log. An operation typically sets integracao_, looks up its service path, builds JSON
 * from a field map, then fetches a token, sends and logs, repeating a failed try. The token-header
 * operations go through restClient_ and the sequence query through bearer_; both leave the reply
 * in MSGRetorno. The log reads integracao_ and the id of the last look-up, so both must be current
 * before an entry is written. A database name or connection must be chosen first, because the
 * look-up depends on it.
 */
#include "UMetodosECOTRACE.h"

#include "FMXUtils.h"
#include "HttpChannel.h"
#include "Json.h"
#include "Replies.h"
#include "UFMXAutenticacao.h"
#include "UFMXRecursosAPI.h"
#include "UMapeamentoDadosParaJSON.h"

#include "core/Erro.h"
#include "core/Format.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Query.h"

#include <exception>

using traceability::HttpChannel;
using traceability::HttpError;
using traceability::JsonObject;
using traceability::JsonValue;

namespace {

// The token-header channel waits at most 1000 ms to connect and 1000 ms for data.
constexpr int kSilencioMs = 1000;
constexpr int kPrazoMs = 2000;
// The REST client of the bearer channel keeps the HTTP client's usual limits.
constexpr int kSilencioRestMs = 30000;
constexpr int kPrazoRestMs = 60000;
// The retry loops here share this limit, counted per row where rows go out one at a time. No loop
// waits between tries.
constexpr int kTentativas = 3;
// How much of an unclear reply its failure entry quotes: enough to tell it, and the entry still
// fits the log's 4000-character message.
constexpr qsizetype kCitacaoResposta = 2000;

const QString kNomeAPI = QStringLiteral("ECOTRACE");
const QString kServidorNaoLocalizado = QStringLiteral("Socket Error - Servidor não Localizado");
const QString kPrefixoEscala = QStringLiteral(
    "Não foi possível fechar a Escala de Abate porque houve falha na comunicação! Por favor, contacte o Setor de TI!");

const QStringList kSqlLog = {
    QStringLiteral("BEGIN"),
    QStringLiteral("  korvo_mat.pkg_integracao_log.inserir_log_ecotrace(:id_integracao_recurso, :datahora, "
                   ":identificador, :chave, :situacao, :json_envio, :json_retorno, :mensagem_retorno);"),
    QStringLiteral("END;"),
};

const QStringList kSqlCodigoBarras = {
    QStringLiteral("BEGIN"),
    QStringLiteral("  INSERT INTO KORVO_PEC.CARCACA_PESAGEM_ECOTRACE (ID_CARCACA_PESAGEM, CODIGO_BARRA, DATA_ABATE, "
                   "SEQUENCIAL, NUMERO_LOTE_ABATE, TIPO_SELO, PESO_VIVO, PESO_CARCACA, PESO_PAGADORIA, NUMERO_LADO)"),
    QStringLiteral("  VALUES (:ID_CARCACA_PESAGEM, :CODIGO_BARRA, :DATA_ABATE, :SEQUENCIAL, :NUMERO_LOTE_ABATE, "
                   ":TIPO_SELO, :PESO_VIVO, :PESO_CARCACA, :PESO_PAGADORIA, :NUMERO_LADO);"),
    QStringLiteral("END;"),
};

QString textoDoErro(const std::exception &e)
{
    if (const auto *erro = dynamic_cast<const Erro *>(&e))
        return erro->mensagem();
    return QString::fromUtf8(e.what());
}

// A success reply that neither confirms nor refuses a report: the attempt failed.
class RespostaIndefinida : public Erro {
public:
    using Erro::Erro;
};

QString semSocketError(const QString &texto)
{
    return traceability::isSocketErrorText(texto) ? kServidorNaoLocalizado : texto;
}

// "yyyy-mm-ddThh..." -> "dd/mm/yyyy"
QString dataDoCodigoBarras(const QString &dtAbate)
{
    // Traced: "2024-03-05T00:00" has its T at position 10, becomes "2024/03/05" and returns
    // "05/03/2024". Text without a T returns empty, and a date that does not split into three
    // parts returns with its dashes turned into slashes.
    const qsizetype t = dtAbate.indexOf(u'T');
    QString data = t < 0 ? QString() : dtAbate.left(t);
    data.replace(u'-', u'/');
    const QStringList partes = data.split(u'/');
    if (partes.size() == 3)
        return partes[2] + u'/' + partes[1] + u'/' + partes[0];
    return data;
}

// Weights travel as numbers, so the session's decimal separator cannot misread them.
QVariant valorNumerico(const QJsonObject &o, const QString &membro)
{
    const auto it = o.constFind(membro);
    // A missing weight raises, so a caller that tolerates its absence must test for the member
    // first, as GravaCodigoBarras does for pesoCarcaca.
    if (it == o.constEnd())
        throw Erro(QStringLiteral("Membro \"%1\" não encontrado no JSON").arg(membro));
    // A whole number such as 250 stays a 64-bit integer and 250.5 becomes a double. A value that
    // is not a number goes on as text.
    if (it->isDouble()) {
        const QVariant v = it->toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return v;
        return it->toDouble();
    }
    return traceability::valueAsText(*it);
}

} // namespace

// Both parameters are ignored. Token requests and the bearer channel take their address from the
// credentials row, while token-header calls use the looked-up service path as the whole address.
TFMXEcoTrace::TFMXEcoTrace(const QString & /*ABaseURL*/, int /*APorta*/)
    : restClient_(std::make_unique<HttpChannel>(kSilencioMs, kPrazoMs)),
      bearer_(std::make_unique<HttpChannel>(kSilencioRestMs, kPrazoRestMs))
{
}

TFMXEcoTrace::~TFMXEcoTrace() = default;

// The look-up is rebuilt with the IdApiIntegracao of this moment, so that id has to be set first;
// changing it later and setting the same name again keeps the old look-up. Choosing a name drops
// the connection, as the two bindings exclude each other.
void TFMXEcoTrace::setDataBaseNameLog(const QString &name)
{
    if (name == dataBaseNameLog_ && recursoAPI_)
        return;
    dataBaseNameLog_ = name;
    recursoAPI_.reset();
    recursoAPI_ = std::make_unique<TFMXRecursosAPI>(name, kNomeAPI, IdApiIntegracao);
    sqlConexao_ = nullptr;
    IsDBX = false;
}

void TFMXEcoTrace::setSQLConexao(db::Database *conexao)
{
    if (conexao == sqlConexao_ && recursoAPI_)
        return;
    dataBaseNameLog_.clear();
    sqlConexao_ = conexao;
    IsDBX = true;
    recursoAPI_.reset();
    // A null connection builds no look-up, and recursos() then raises as soon as an operation asks
    // for its path.
    if (conexao)
        recursoAPI_ = std::make_unique<TFMXRecursosAPI>(conexao, kNomeAPI, IdApiIntegracao);
}

TFMXRecursosAPI &TFMXEcoTrace::recursos()
{
    if (!recursoAPI_)
        throw Erro(QStringLiteral("Serviço ECOTRACE sem banco de dados definido."));
    return *recursoAPI_;
}

// Credentials are read from the database anew on each call, so a changed login applies to the next
// request and the password goes away with the returned object. Id 0 selects the API by the name
// ECOTRACE, another id by that id.
std::unique_ptr<TFMXAutenticacao> TFMXEcoTrace::novaAutenticacao(int idAPI)
{
    std::unique_ptr<TFMXAutenticacao> a =
        IsDBX ? std::make_unique<TFMXAutenticacao>(sqlConexao_, CodigoEmpresaAutenticacao, kNomeAPI, idAPI)
              : std::make_unique<TFMXAutenticacao>(dataBaseNameLog_, CodigoEmpresaAutenticacao, kNomeAPI, idAPI);
    return a;
}

QByteArray TFMXEcoTrace::corpoAutenticacao(const TFMXAutenticacao &a, bool comCnpj) const
{
    JsonObject corpo;
    if (comCnpj)
        corpo.set(QStringLiteral("cnpj"), JsonValue::string(a.CNPJ));
    corpo.set(QStringLiteral("email"), JsonValue::string(a.EMAIL));
    corpo.set(QStringLiteral("password"), JsonValue::string(a.SENHA));
    return corpo.toJson().toUtf8();
}

// ---- Token requests ----

QString TFMXEcoTrace::AutenticacaoEcoTraceMETODO()
{
    restClient_->setHeaders({{"Cache-Control", "no-cache"}, {"Content-Type", "application/json"}});
    QByteArray resposta;
    bool recebida = false;
    // Reading the credentials is part of the try, so a database error uses up a try like a network
    // one. Each failure is logged, and after the third the method returns an empty token instead
    // of raising; CancelaPesoMortoEcotraceMETODO tests for that.
    for (int tentativa = 0; tentativa < kTentativas && !recebida; ++tentativa) {
        try {
            const std::unique_ptr<TFMXAutenticacao> a = novaAutenticacao(0);
            resposta = restClient_->post(a->BASEURL + QStringLiteral("/Ecotrace/Autenticacao"),
                                         corpoAutenticacao(*a, true));
            recebida = true;
        } catch (const std::exception &e) {
            const QString msg = semSocketError(textoDoErro(e));
            GravaLogIntegracao(
                QStringLiteral("Não foi possível autenticar o serviço. Verifique as credenciais cadastradas. "),
                QStringLiteral("{\"msg\": \"%1\", \"success\": false}").arg(msg));
        }
    }
    if (!recebida || resposta.isEmpty())
        return {};
    const QString token = traceability::tokenFromReply(resposta);
    return token;
}

QString TFMXEcoTrace::AutenticacaoExceptionEcoTraceMETODO()
{
    restClient_->setHeaders({{"Cache-Control", "no-cache"}, {"Content-Type", "application/json"}});
    // Credentials are read outside the try, so a database error reaches the caller as it is. There
    // is one request here; repeating it is left to the operations' own loops, which take a fresh
    // token on each try.
    const std::unique_ptr<TFMXAutenticacao> a = novaAutenticacao(0);
    QByteArray resposta;
    try {
        resposta =
            restClient_->post(a->BASEURL + QStringLiteral("/Ecotrace/Autenticacao"), corpoAutenticacao(*a, true));
    } catch (const HttpError &e) {
        // The server's reason is looked for in "error", then in "message", and otherwise the whole
        // body is quoted. Each case raises a plain Erro without the HTTP status, so tentativa
        // records status 0 for a failed login and does not mistake it for the service's answer to
        // a report.
        if (e.isStatus()) {
            const QString corpo = QString::fromUtf8(e.body());
            QJsonObject o;
            if (traceability::tryReadJsonObject(corpo, o)) {
                if (o.contains(QStringLiteral("error")))
                    throw Erro(traceability::memberAsText(o, QStringLiteral("error")));
                if (o.contains(QStringLiteral("message")))
                    throw Erro(traceability::memberAsText(o, QStringLiteral("message")));
            }
            throw Erro(QStringLiteral("Autenticação falhou: ") + corpo);
        }
        throw Erro(QStringLiteral("Autenticação falhou: ") + semSocketError(e.mensagem()));
    }
    if (resposta.isEmpty())
        return {};
    const QString token = traceability::tokenFromReply(resposta);
    return token;
}

namespace {
// The REST client joins its base address and the resource with one "/".
QString juntaEndereco(const QString &base, const QString &recurso)
{
    // A resource that is a full address with a host replaces the base. Otherwise base "b" and
    // resource "r" give "b/r", "b/" and "r" also give "b/r", and an empty resource leaves the base
    // as it is.
    if (QUrl(recurso).isRelative() == false && !QUrl(recurso).host().isEmpty())
        return recurso;
    if (base.endsWith(u'/') || recurso.startsWith(u'/') || recurso.isEmpty())
        return base + recurso;
    return base + u'/' + recurso;
}
} // namespace

QString TFMXEcoTrace::AutenticacaoExceptionEcoTraceMETODO_IA()
{
    bearer_->reset();
    // Unlike the other two token requests, this one picks the credentials by IdApiIntegracao. The
    // channel returns the status for the code to check, and anything but 200 raises, 201 included.
    const std::unique_ptr<TFMXAutenticacao> a = novaAutenticacao(IdApiIntegracao);
    bearer_->setHeaders({{"Content-Type", "application/json"}});
    const HttpChannel::Response r =
        bearer_->send(true, juntaEndereco(a->BASEURL, QStringLiteral("/auth/get-token")), corpoAutenticacao(*a, false));
    const QString conteudo = QString::fromUtf8(r.body);
    if (r.status != 200) {
        if (conteudo.isEmpty())
            throw Erro(QStringLiteral("Autenticação falhou. Código: %1 Mensagem:  Erro desconhecido").arg(r.status));
        throw Erro(QStringLiteral("Autenticação falhou. Código: %1 Mensagem: ").arg(r.status) +
                   traceability::memberAsText(traceability::readJsonObject(conteudo), QStringLiteral("message")));
    }
    const QString token = traceability::tokenFromReply(r.body);
    return token;
}

// ---- Channels ----

bool TFMXEcoTrace::RequisicaoToken(const QString &AMetodo, const QString &AServico, const QString &AToken,
                                   const QString &ABody)
{
    QList<QPair<QByteArray, QByteArray>> cabecalhos{
        {"Cache-Control", "no-cache"}, {"Content-type", "application/json"}, {"x-access-token", AToken.toUtf8()}};
    // TentativaRelatorio sets the key for the length of one attempt; outside it the field is empty
    // and the header is left out.
    if (!chaveIdempotencia_.isEmpty())
        cabecalhos.append({"Idempotency-Key", chaveIdempotencia_.toUtf8()});
    restClient_->setHeaders(cabecalhos);
    try {
        const QByteArray resposta = AMetodo.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0
                                        ? restClient_->get(AServico + u'?' + ABody)
                                        : restClient_->post(AServico, ABody.toUtf8());
        MSGRetorno = QString::fromUtf8(resposta);
        return true;
    } catch (const HttpError &e) {
        QString texto;
        if (e.isStatus()) {
            texto = traceability::statusErrorText(e.body());
        } else {
            texto = semSocketError(e.mensagem());
        }
        // Depends on integracao_, so the kind must be set before the request; the prefix then
        // reaches the log and the caller through the rethrown text.
        if (integracao_ == TIntegracao::tiEscalaAbate)
            texto = kPrefixoEscala + u'\r' + texto;
        // Keeps the status, so a report's sender can tell a refusal from a passing failure.
        throw HttpError(texto, e.status(), e.body(), e.replyTooLarge());
    }
}

bool TFMXEcoTrace::RequisicaoBearer(const QString &AServico, const QString &AToken, const QString &AQuery)
{
    bearer_->reset();
    QString base;
    {
        const std::unique_ptr<TFMXAutenticacao> a = novaAutenticacao(IdApiIntegracao);
        base = a->BASEURL;
    }
    bearer_->setHeaders({{"Authorization", QByteArray("Bearer ") + AToken.toUtf8()}});
    const HttpChannel::Response r = bearer_->send(false, juntaEndereco(base, AServico + u'?' + AQuery));
    const QString conteudo = QString::fromUtf8(r.body);
    // Only 200 counts as success. The error names the service path and the status, then the
    // "message" member of the reply, or "Erro desconhecido" for an empty body.
    if (r.status != 200) {
        const QString inicio = QStringLiteral("O Serviço (%1) falhou. Código: %2 Mensagem: ").arg(AServico).arg(r.status);
        if (conteudo.isEmpty())
            throw Erro(inicio + QStringLiteral("Erro desconhecido"));
        throw Erro(inicio + traceability::memberAsText(traceability::readJsonObject(conteudo), QStringLiteral("message")));
    }
    MSGRetorno = conteudo;
    return true;
}

// ---- Failure reply, log, barcode ----

QString TFMXEcoTrace::MontaRetornoFalha(const QString &AMensagem)
{
    return QStringLiteral("{\"msg\":\"") + AMensagem + QStringLiteral("\",") + QStringLiteral("\"success\":false}");
}

void TFMXEcoTrace::GravaLogIntegracao(const QString &AEnvio, const QString &ARetorno)
{
    if (core::trim(ARetorno).isEmpty())
        return;
    QString banco;
    // A database name takes precedence over the connection; with neither, no entry is written.
    const bool nomeado = !dataBaseNameLog_.isEmpty();
    if (nomeado)
        banco = dataBaseNameLog_;
    else if (IsDBX && sqlConexao_)
        banco = sqlConexao_->name();
    else
        return;
    try {
        const traceability::LogReply lido = traceability::readLogReply(ARetorno, nomeado);
        const bool ehJson = lido.json;
        QString mensagem = lido.mensagem;
        const QString sucesso = lido.sucesso;
        // Failure is the exact text "false"; whatever else sucesso holds, including nothing, is
        // logged as "Executada".
        const bool falhou = sucesso == QLatin1String("false");
        // On a barcode success the msg member holds the barcode data itself, as GravaCodigoBarras
        // shows, so a fixed sentence is logged in its place.
        if (integracao_ == TIntegracao::tiCodigoDeBarra && !falhou)
            mensagem = QStringLiteral("Código Solicitado com Sucesso");
        // The three parts are left by the last MontaConsultaCodigoBarras call, so that call has to
        // come before the log entry of its row.
        const QString identificador =
            integracao_ == TIntegracao::tiCodigoDeBarra ? SeqCodBarras + BandaCodBarras + LoteCodBarras : Identificador;
        // Id of the last path looked up, 0 if no row was found for it; this is why operations look
        // their path up before they log.
        const qint64 idRecurso = recursoAPI_ ? recursoAPI_->ULTIMOIDINTEGRACAO : 0;

        db::Query q(banco);
        q.setSql(kSqlLog);
        q.paramByName(QStringLiteral("id_integracao_recurso")).setAsInteger(idRecurso);
        q.paramByName(QStringLiteral("datahora"))
            .setAsString(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy  HH:mm:ss")));
        q.paramByName(QStringLiteral("identificador")).setAsString(identificador);
        q.paramByName(QStringLiteral("chave")).setAsInteger(idRecurso);
        q.paramByName(QStringLiteral("situacao"))
            .setAsString(falhou ? QStringLiteral("Falha na Execução") : QStringLiteral("Executada"));
        q.paramByName(QStringLiteral("json_envio")).setAsString(traceability::maskSecretMembers(AEnvio));
        if (ehJson)
            q.paramByName(QStringLiteral("json_retorno")).setAsString(traceability::maskSecretMembers(ARetorno));
        else
            q.paramByName(QStringLiteral("json_retorno")).setNull();
        q.paramByName(QStringLiteral("mensagem_retorno")).setAsString(traceability::maskSecretMembers(mensagem));
        q.execSql();
    } catch (const std::exception &) {
        // A log entry that cannot be written is lost; the operation goes on.
    }
}

void TFMXEcoTrace::GravaCodigoBarras(const QString &ARetorno, qint64 AIdCarcacaPesagem)
{
    // Needs the database name: with a connection binding dataBaseNameLog_ is empty, and the method
    // returns without storing or raising.
    if (dataBaseNameLog_.isEmpty())
        return;
    using traceability::memberAsText;
    const QJsonObject resposta = traceability::readJsonObject(ARetorno);
    // Two parses, since the msg member holds the barcode fields as a JSON object of its own.
    const QJsonObject dados = traceability::readJsonObject(memberAsText(resposta, QStringLiteral("msg")));

    db::Query q(dataBaseNameLog_);
    q.setSql(kSqlCodigoBarras);
    q.paramByName(QStringLiteral("ID_CARCACA_PESAGEM")).setAsInteger(AIdCarcacaPesagem);
    q.paramByName(QStringLiteral("CODIGO_BARRA")).setAsString(memberAsText(dados, QStringLiteral("cod_barra")));
    q.paramByName(QStringLiteral("DATA_ABATE"))
        .setAsString(dataDoCodigoBarras(memberAsText(dados, QStringLiteral("dt_abate"))));
    q.paramByName(QStringLiteral("SEQUENCIAL")).setAsString(memberAsText(dados, QStringLiteral("nr_sequencial")));
    q.paramByName(QStringLiteral("NUMERO_LOTE_ABATE")).setAsString(memberAsText(dados, QStringLiteral("nr_lote_abate")));
    q.paramByName(QStringLiteral("TIPO_SELO")).setAsString(memberAsText(dados, QStringLiteral("tipo_selo")));
    q.paramByName(QStringLiteral("PESO_VIVO")).setValue(valorNumerico(dados, QStringLiteral("pesoVivo")));
    // pesoCarcaca may be absent and then counts as 0; pesoVivo and pesoPagadoria must be there, or
    // valorNumerico raises before the insert runs.
    q.paramByName(QStringLiteral("PESO_CARCACA"))
        .setValue(dados.contains(QStringLiteral("pesoCarcaca")) ? valorNumerico(dados, QStringLiteral("pesoCarcaca"))
                                                                 : QVariant(0));
    q.paramByName(QStringLiteral("PESO_PAGADORIA")).setValue(valorNumerico(dados, QStringLiteral("pesoPagadoria")));
    q.paramByName(QStringLiteral("NUMERO_LADO")).setAsString(memberAsText(dados, QStringLiteral("nr_lado")));
    q.execSql();
}

QString TFMXEcoTrace::MontaConsultaCodigoBarras(const QString &AJSON)
{
    using traceability::memberAsText;
    const QJsonObject o = traceability::readJsonObject(AJSON);
    const QString data = memberAsText(o, QStringLiteral("in_dt_abate"));
    const QString sequencial = memberAsText(o, QStringLiteral("in_nr_sequencial"));
    const QString lote = memberAsText(o, QStringLiteral("in_nr_lote_abate"));
    const QString lado = memberAsText(o, QStringLiteral("in_nr_lado"));
    // A side effect the log depends on: sequence 15, side 1 and lot 7 make GravaLogIntegracao
    // write "Sequência: 15 Banda: 1 Lote: 7" as the identifier.
    SeqCodBarras = QStringLiteral("Sequência: ") + sequencial;
    LoteCodBarras = QStringLiteral(" Lote: ") + lote;
    BandaCodBarras = QStringLiteral(" Banda: ") + lado;
    return QStringLiteral("in_dt_abate=") + data + QStringLiteral("&in_nr_sequencial=") + sequencial +
           QStringLiteral("&in_nr_lote_abate=") + lote + QStringLiteral("&in_nr_lado=") + lado;
}

// ---- Operations ----

TFMXEcoTrace::TResultadoTentativa TFMXEcoTrace::tentativa(TIntegracao tipo, Recurso recurso, const QString &metodo,
                                                          const QString &envio, Falha &falha, bool relatorio)
{
    // One complete try: fresh token, path look-up, request, log entry. A failure is turned into a
    // result, with its details in falha, so that the callers can decide what to do next.
    try {
        const QString token = AutenticacaoExceptionEcoTraceMETODO();
        // Set after the token request, with the path looked up anew, so the log entry and the
        // schedule prefix belong to this operation whatever ran before.
        integracao_ = tipo;
        servico_ = (recursos().*recurso)();
        RequisicaoToken(metodo, servico_, token, envio);
        // Logged as the failure it is, not as the "Executada" its text may read as.
        if (relatorio && traceability::readReportReply(MSGRetorno) == traceability::ReportReply::Unclear)
            throw RespostaIndefinida(QStringLiteral("Resposta do serviço sem confirmação do recebimento: ") +
                                     traceability::maskSecretMembers(MSGRetorno).left(kCitacaoResposta));
        GravaLogIntegracao(envio, MSGRetorno);
        return TResultadoTentativa::Enviada;
    } catch (const std::exception &e) {
        // A request aborted because the worker stops is no attempt: it is neither logged nor counted.
        if (continua_ && !continua_())
            return TResultadoTentativa::Interrompida;
        const QString retorno = MontaRetornoFalha(textoDoErro(e));
        GravaLogIntegracao(envio, retorno);
        // Status is 0 for errors that are not HttpError, such as a failed login or an unclear
        // reply. resposta takes the server's own body when there was a status reply, and the built
        // failure JSON otherwise.
        const auto *http = dynamic_cast<const HttpError *>(&e);
        falha.status = http ? http->status() : 0;
        falha.resposta = http && http->isStatus() ? QString::fromUtf8(http->body()) : retorno;
        // Marks a report whose fate is unknown: the reply confirmed nothing or was larger than the
        // channel accepts.
        falha.indefinida = dynamic_cast<const RespostaIndefinida *>(&e) || (http && http->replyTooLarge());
        return TResultadoTentativa::Falhou;
    }
}

bool TFMXEcoTrace::tentativas(TIntegracao tipo, Recurso recurso, const QString &metodo, const QString &envio)
{
    // Every try authenticates anew and sends the same envio; the first one delivered ends the
    // loop. tentativa has already logged the errors, so the caller learns just the final true or
    // false.
    for (int n = 0; n < kTentativas; ++n) {
        Falha falha;
        if (tentativa(tipo, recurso, metodo, envio, falha) == TResultadoTentativa::Enviada)
            return true;
    }
    return false;
}

TFMXEcoTrace::TResultadoTentativa TFMXEcoTrace::TentativaRelatorio(const QString &ARecurso, const QString &AEnvio,
                                                                  const QString &AChave, QString &ARetorno)
{
    TIntegracao tipo;
    Recurso recurso;
    // Only these two reports can be sent this way; another name comes back as Recusada with an
    // explanation in ARetorno, before any look-up, request or log entry.
    if (ARecurso == QLatin1String("AtualizaPeso")) {
        tipo = TIntegracao::tiAtualizaPeso;
        recurso = &TFMXRecursosAPI::AtualizaPeso;
    } else if (ARecurso == QLatin1String("CancelaPeso")) {
        tipo = TIntegracao::tiCancelaPeso;
        recurso = &TFMXRecursosAPI::CancelaPeso;
    } else {
        ARetorno = MontaRetornoFalha(QStringLiteral("Recurso sem envio pela fila: ") + ARecurso);
        return TResultadoTentativa::Recusada;
    }
    // As the operations do: the kind and the resource (a missing one raises) before anything is
    // logged, so every entry carries them.
    integracao_ = tipo;
    servico_ = (recursos().*recurso)();
    // The destructor clears the key and lifts the deadline on each way out, exceptions included,
    // so later operations on the same channel inherit neither.
    struct Chave {
        QString &campo;
        HttpChannel &canal;
        ~Chave()
        {
            campo.clear();
            canal.setOverallDeadline(QDeadlineTimer::Forever);
        }
    } chave{chaveIdempotencia_, *restClient_};
    chaveIdempotencia_ = AChave;
    // The token and the report together: a reply still arriving after it fails the attempt.
    if (prazoTentativaMs_ > 0)
        restClient_->setOverallDeadline(QDeadlineTimer(prazoTentativaMs_));

    Falha falha;
    TResultadoTentativa resultado = tentativa(tipo, recurso, QStringLiteral("POST"), AEnvio, falha, true);
    // Delivery is not acceptance: a reply that arrived but refuses the report becomes Recusada.
    // Unclear replies do not get here, as tentativa has turned them into a failure.
    if (resultado == TResultadoTentativa::Enviada) {
        ARetorno = traceability::maskSecretMembers(MSGRetorno);
        if (traceability::readReportReply(MSGRetorno) == traceability::ReportReply::Refused)
            resultado = TResultadoTentativa::Recusada;
    } else if (resultado == TResultadoTentativa::Falhou) {
        ARetorno = traceability::maskSecretMembers(falha.resposta);
        // The order decides mixed cases: a permanent status makes the report Recusada even if its
        // reply was also too large. What remains Falhou is a failure with neither mark;
        // Interrompida passes through with ARetorno untouched.
        if (traceability::isPermanentStatus(falha.status))
            resultado = TResultadoTentativa::Recusada;
        else if (falha.indefinida)
            resultado = TResultadoTentativa::Indefinida;
    }
    return resultado;
}

void TFMXEcoTrace::UsaPrazosPorFase(std::function<bool()> AContinua, int APrazoTentativaMs)
{
    continua_ = std::move(AContinua);
    prazoTentativaMs_ = APrazoTentativaMs;
    // Replaces the channel the constructor made, with 0 for the second limit; APrazoTentativaMs
    // bounds a report instead, applied in TentativaRelatorio, where 0 or less sets no deadline. It
    // must not be called while a request or TentativaRelatorio is running, since the old channel
    // is destroyed here.
    restClient_ = std::make_unique<HttpChannel>(kSilencioMs, 0);
    restClient_->setKeepGoing(continua_);
}

QString TFMXEcoTrace::JSONAtualizaPeso(db::Dataset *ADataSet)
{
    return LinhaParaJSON(ADataSet, MapaAtualizaPeso());
}

QString TFMXEcoTrace::JSONCancelaPeso(db::Dataset *ADataSet)
{
    if (!ADataSet)
        return {};
    // Moves the caller's dataset: the cancellation is built from the last row, not the current
    // one, and the cursor stays there.
    ADataSet->last();
    return LinhaParaJSON(ADataSet, MapaCancelaPeso());
}

bool TFMXEcoTrace::AtualizaPesoEcotraceMETODO(db::Dataset *ADataSet)
{
    // The kind is set before anything is logged, so no entry carries the previous operation's.
    integracao_ = TIntegracao::tiAtualizaPeso;
    servico_ = recursos().AtualizaPeso();
    // The path look-up above has to come first, because it raises for an unknown resource and
    // leaves the id that this entry is logged with.
    if (!ADataSet) {
        GravaLogIntegracao(QStringLiteral("Problema com a geração do JSON em AtualizaPesoEcotraceMETODO"),
                           QStringLiteral("{\"msg\":\"Não foi possível gerar o JSON em AtualizaPesoEcotraceMETODO.\","
                                          "\"success\":false}"));
        return false;
    }
    // Built once, outside the tries: a mapping error raises straight to the caller, and each try
    // sends the same text.
    const QString envio = JSONAtualizaPeso(ADataSet);
    return tentativas(TIntegracao::tiAtualizaPeso, &TFMXRecursosAPI::AtualizaPeso, QStringLiteral("POST"), envio);
}

bool TFMXEcoTrace::AtualizaPesoResgateEcotraceMETODO(db::Dataset *ADataSet)
{
    integracao_ = TIntegracao::tiPesoResgate;
    servico_ = recursos().AtualizaPesoResgate();
    if (!ADataSet) {
        GravaLogIntegracao(QStringLiteral("Problema com a geração do JSON em AtualizaPesoResgateMETODO"),
                           QStringLiteral("{\"msg\":\"Não foi possível gerar o JSON em AtualizaPesoResgateMETODO.\","
                                          "\"success\":false}"));
        return false;
    }
    const QString envio = LinhaParaJSON(ADataSet, MapaAtualizaPesoResgate());
    return tentativas(TIntegracao::tiPesoResgate, &TFMXRecursosAPI::AtualizaPesoResgate, QStringLiteral("POST"),
                      envio);
}

bool TFMXEcoTrace::CancelaPesoEcotraceMETODO(db::Dataset *ADataSet)
{
    integracao_ = TIntegracao::tiCancelaPeso;
    servico_ = recursos().CancelaPeso();
    if (!ADataSet) {
        GravaLogIntegracao(QStringLiteral("Problema com a geração do JSON em CancelaPesoEcotraceMETODO"),
                           QStringLiteral("{\"msg\":\"Não foi possível gerar o JSON em CancelaPesoEcotraceMETODO.\","
                                          "\"success\":false}"));
        return false;
    }
    const QString envio = JSONCancelaPeso(ADataSet);
    return tentativas(TIntegracao::tiCancelaPeso, &TFMXRecursosAPI::CancelaPeso, QStringLiteral("POST"), envio);
}

bool TFMXEcoTrace::EnviaClassificaoAbateEcotraceMETODO(db::Dataset *ADataSet)
{
    // Returns before any look-up, so a null dataset leaves no log entry here.
    if (!ADataSet)
        return false;
    integracao_ = TIntegracao::tiClassificacaoAbate;
    servico_ = recursos().EnviaClassificacaoAbate();
    bool enviou = false;
    // Starts at the current row, not at the first, so the caller must place the dataset. Each row
    // gets its own three tries and a failed row does not stop the rest: with three rows of which
    // the second fails, the result is still true.
    while (!ADataSet->eof()) {
        const QString envio = LinhaParaJSON(ADataSet, MapaClassificacaoAbate());
        if (tentativas(TIntegracao::tiClassificacaoAbate, &TFMXRecursosAPI::EnviaClassificacaoAbate,
                       QStringLiteral("POST"), envio))
            enviou = true;
        ADataSet->next();
    }
    return enviou;
}

bool TFMXEcoTrace::EnviaCorrelacionamentoAbateEcotraceMETODO(db::Dataset *ADataSet)
{
    // Failed tries so far. The outer catch uses it to tell an error from before the sending, when
    // it is still 0, from the last failed try, when it is 3.
    int tentativa = 0;
    try {
        integracao_ = TIntegracao::tiCorrelacionamento;
        servico_ = recursos().EnviaCorrelacionamentoAbate();
        if (!ADataSet) {
            GravaLogIntegracao(
                QStringLiteral("Problema com a geração do JSON em EnviaCorrelacionamentoAbateMETODO"),
                QStringLiteral("{\"msg\":\"Não foi possível gerar o JSON em EnviaCorrelacionamentoAbateMETODO.\","
                               "\"success\":\"false\"}"));
            return false;
        }
        const QString envio = LinhaParaJSON(ADataSet, MapaCorrelacionamentoAbate());
        while (tentativa < kTentativas) {
            try {
                const QString token = AutenticacaoExceptionEcoTraceMETODO();
                integracao_ = TIntegracao::tiCorrelacionamento;
                servico_ = recursos().EnviaCorrelacionamentoAbate();
                RequisicaoToken(QStringLiteral("POST"), servico_, token, envio);
                GravaLogIntegracao(envio, MSGRetorno);
                return true;
            } catch (const std::exception &e) {
                GravaLogIntegracao(envio, MontaRetornoFalha(textoDoErro(e)));
                // Three failures count 1, 2, 3; the third is rethrown, already logged, so this
                // operation raises where the ones built on tentativas return false.
                if (++tentativa >= kTentativas)
                    throw;
            }
        }
    } catch (const std::exception &e) {
        if (tentativa >= kTentativas)
            throw;
        GravaLogIntegracao(QStringLiteral("Problema com a geração do JSON em EnviaCorrelacionamentoAbateMETODO"),
                           QStringLiteral("{\"msg\":\"") + textoDoErro(e) + QStringLiteral("\",\"success\":\"false\"}"));
    }
    return false;
}

bool TFMXEcoTrace::EscalaAbateEcotraceMETODO(db::Dataset *ADataSet, db::Dataset *ANotaFiscalDS)
{
    integracao_ = TIntegracao::tiEscalaAbate;
    servico_ = recursos().EscalaAbate();
    QString texto;
    int linhas = 0;
    if (ADataSet) {
        ADataSet->first();
        while (!ADataSet->eof()) {
            if (!texto.isEmpty())
                texto += u',';
            // Every schedule row carries the complete list of notes: the array is built anew from
            // the first row of ANotaFiscalDS each time, since the previous pass left that dataset
            // at its end.
            const QString notas = DataSetParaJSONArray(ANotaFiscalDS, MapaNotasFiscais());
            texto += LinhaParaJSON(ADataSet, MapaEscalaAbate(), notas, true);
            ++linhas;
            ADataSet->next();
        }
    }
    texto = core::trim(texto);
    if (texto.endsWith(u','))
        texto.chop(1);
    if (linhas == 0) {
        GravaLogIntegracao(QStringLiteral("Problema com a geração do JSON em EscalaAbateEcotraceMETODO"),
                           QStringLiteral("{\"msg\":\"Não foi possível gerar o JSON em EscalaAbateEcotraceMETODO.\","
                                          "\"success\":false}"));
        return false;
    }
    // The schedule goes out with its characters themselves, not as \u escapes.
    texto = u'[' + TFMXUtils::ReplaceHexToString(texto) + u']';
    // All rows travel in one request, for two rows "[{...},{...}]", so a try succeeds or fails for
    // the whole schedule.
    return tentativas(TIntegracao::tiEscalaAbate, &TFMXRecursosAPI::EscalaAbate, QStringLiteral("POST"), texto);
}

bool TFMXEcoTrace::SolicitaCodigoBarrasEcotraceMETODO(db::Dataset *ADataSet)
{
    integracao_ = TIntegracao::tiCodigoDeBarra;
    servico_ = recursos().SolicitaCodigoBarras();
    if (!ADataSet) {
        GravaLogIntegracao(QStringLiteral("Problema com a geração do JSON em SolicitaCodigoBarrasEcotraceMETODO"),
                           QStringLiteral("{\"msg\":\"Não foi possível gerar o JSON em "
                                          "SolicitaCodigoBarrasEcotraceMETODO.\",\"success\":false}"));
        return false;
    }
    bool algum = false;
    QString envioAnterior; // sent text of this call's previous entry
    auto registra = [&](const QString &envio, const QString &retorno) {
        GravaLogIntegracao(envio, retorno);
        envioAnterior = envio;
    };
    ADataSet->first();
    while (!ADataSet->eof()) {
        QString json;
        QString consulta;
        try {
            // Built before the tries so that MontaConsultaCodigoBarras has set this row's
            // identifier even if the token request fails.
            json = LinhaParaJSON(ADataSet, MapaCodigoBarras());
            consulta = MontaConsultaCodigoBarras(json);
        } catch (const std::exception &e) {
            registra(QStringLiteral("Ocorreu uma exceção na rotina de \"SolicitaCodigoBarrasEcotraceMETODO\". "),
                     MontaRetornoFalha(textoDoErro(e)));
            // Leaves the loop over the rows, not just this row: later rows are not requested, but
            // barcodes already obtained keep the result true.
            break;
        }
        for (int tentativa = 0; tentativa < kTentativas; ++tentativa) {
            QString envioDaFalha;
            try {
                const QString token = AutenticacaoExceptionEcoTraceMETODO();
                integracao_ = TIntegracao::tiCodigoDeBarra;
                servico_ = recursos().SolicitaCodigoBarras();
                consulta = MontaConsultaCodigoBarras(json);
                // envioDaFalha follows the progress of the try: empty until the token and path are
                // there, then the query, then the reply received. A failed insert is therefore
                // logged with the reply it could not store.
                envioDaFalha = consulta;
                RequisicaoToken(QStringLiteral("GET"), servico_, token, consulta);
                envioDaFalha = MSGRetorno;
                // A failure while storing counts as a failed try, so the barcode is requested
                // again.
                GravaCodigoBarras(MSGRetorno, ADataSet->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asLargeInt());
                registra(consulta, MSGRetorno);
                algum = true;
                break;
            } catch (const std::exception &e) {
                // Empty means that the try failed before it had a query to send. The text of this
                // call's previous entry is then logged, or this row's query when there is no entry
                // yet.
                if (envioDaFalha.isEmpty())
                    envioDaFalha = envioAnterior.isEmpty() ? consulta : envioAnterior;
                registra(envioDaFalha, MontaRetornoFalha(textoDoErro(e)));
            }
        }
        ADataSet->next();
    }
    return algum;
}

bool TFMXEcoTrace::CancelaPesoMortoEcotraceMETODO()
{
    integracao_ = TIntegracao::tiCancelaPesoMorto;
    servico_ = recursos().CancelaPesoMorto();
    // The token request has its own three tries and returns empty on failure; the POST below goes
    // out once, and an error from it reaches the caller.
    const QString token = AutenticacaoEcoTraceMETODO();
    if (token.isEmpty()) {
        GravaLogIntegracao(QStringLiteral("Problema com a geração do Token"), MSGRetorno);
        return false;
    }
    integracao_ = TIntegracao::tiCancelaPesoMorto;
    servico_ = recursos().CancelaPesoMorto();
    RequisicaoToken(QStringLiteral("POST"), servico_, token, QString());
    return true;
}

bool TFMXEcoTrace::ConsultaSequencialMETODO_IA(const QDateTime &ADataAbate, const QString &ASequencia, int ABanda,
                                               QString &ARetorno)
{
    integracao_ = TIntegracao::tiConsultaSequencialIA;
    servico_ = recursos().ConsultaSequencialIA();
    // Cleared at the start so that the caller does not read an old reply after three failures.
    ARetorno.clear();
    // Sequence "15", side 1 and 5 March 2024 give "sequenceNr=15&sideNr=1&slaughterDt=2024-03-05".
    const QString consulta = QStringLiteral("sequenceNr=") + ASequencia + QStringLiteral("&sideNr=") +
                             QString::number(ABanda) + QStringLiteral("&slaughterDt=") +
                             ADataAbate.toString(QStringLiteral("yyyy-MM-dd"));
    for (int tentativa = 0; tentativa < kTentativas; ++tentativa) {
        try {
            // Each try fetches its own bearer token, through the same channel that then carries
            // the query; both calls reset that channel and set their own headers.
            const QString token = AutenticacaoExceptionEcoTraceMETODO_IA();
            integracao_ = TIntegracao::tiConsultaSequencialIA;
            servico_ = recursos().ConsultaSequencialIA();
            RequisicaoBearer(servico_, token, consulta);
            GravaLogIntegracao(consulta, MSGRetorno);
            ARetorno = MSGRetorno;
            return true;
        } catch (const std::exception &e) {
            GravaLogIntegracao(consulta, MontaRetornoFalha(textoDoErro(e)));
        }
    }
    return false;
}
