/*
 * Runs the ECOTRACE client, its credential reader and its resource look-up against a simulated
 * service and a fixture database. Each test starts with a new simulator, fixture, database binding
 * and client, built in that order because the client finds its address, credentials and resource
 * paths in database rows. A test then sets a failure or a canned reply, calls one client method,
 * and checks two sides: the requests the simulator received and the rows left in the integration
 * log. The data mappings are process-wide and must exist before the first test builds a payload.
 */
#include "traceability/UFMXAutenticacao.h"
#include "traceability/UFMXRecursosAPI.h"
#include "traceability/UMapeamentoDadosParaJSON.h"
#include "traceability/UMetodosECOTRACE.h"

#include "EcoTraceSim.h"
#include "TlsTestService.h"

#include "core/Erro.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/Fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using db::FieldKind;
using db::MemDataset;
using ecotracesim::Failure;
using ecotracesim::Mode;

namespace {

const QString kUsuario = QStringLiteral("integracao@frigorifico.example");
const QString kSenha = QStringLiteral("s3nha Ultra#Secreta");
const std::string kAuth = "/Ecotrace/Autenticacao";
const std::string kAtualiza = "/Ecotrace/AtualizaPeso";
const QString kServidorNaoLocalizado = QStringLiteral("Socket Error - Servidor não Localizado");

// One row of the integration log in the column order that logRows() selects. The reply stays a
// QVariant because the tests must tell a NULL reply (text that was not JSON) from an empty string;
// the other columns are flattened to plain values.
struct LogRow {
    qint64 recurso = 0;
    QString identificador;
    QString situacao;
    QString envio;
    QVariant retorno;
    QString mensagem;
    QString datahora;
};

// Turns a raised Erro into its message so that it can be compared. The marker text for the case
// without an error keeps it apart from an Erro whose message is empty. Other exception types pass
// through and end the test.
QString erroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Erro &e) {
        return e.mensagem();
    }
    return QStringLiteral("<nenhum erro>");
}

// Appends one weighing row. The fields are created only while the dataset is inactive, so repeated
// calls on one dataset add rows, and the cursor is left on the newest one. Batch and slaughter
// date are fixed, which is why the expected payloads repeat 1203-2 and 2026-12-15.
void linhaPeso(MemDataset &ds, int sequencia, int lado, double peso)
{
    if (!ds.active()) {
        ds.addField(QStringLiteral("SEQUENCIA"), FieldKind::Integer);
        ds.addField(QStringLiteral("ID_LOTE_ECOTRACE"), FieldKind::Text, 40);
        ds.addField(QStringLiteral("CARCACA"), FieldKind::Integer);
        ds.addField(QStringLiteral("DATA_ABATE"), FieldKind::DateTime);
        ds.addField(QStringLiteral("PESO"), FieldKind::Float);
        ds.createDataSet();
    }
    ds.append();
    ds.fieldByName(QStringLiteral("SEQUENCIA")).setValue(sequencia);
    ds.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).setValue(QStringLiteral("1203-2"));
    ds.fieldByName(QStringLiteral("CARCACA")).setValue(lado);
    ds.fieldByName(QStringLiteral("DATA_ABATE")).setValue(QDateTime(QDate(2026, 12, 15), QTime(0, 0)));
    ds.fieldByName(QStringLiteral("PESO")).setValue(peso);
    ds.post();
}

// Decodes the body as UTF-8, so expected texts with accents can be compared as they are written.
QString corpo(const ecotracesim::Request &r)
{
    return QString::fromStdString(r.body);
}

// Captures Qt messages and whatever is written to stderr while alive.
class CapturedOutput {
public:
    // Publishes the object before installing the handler, because a message may arrive at once and
    // the handler reaches the object only through instance().
    CapturedOutput()
    {
        instance() = this;
        // A Qt message handler is a plain function pointer, so the lambda cannot capture this;
        // that is the reason for the static pointer.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            instance()->messages_ += m + u'\n';
        });
        // Flushes first, or text buffered before the capture would end up in the temporary file.
        // The duplicate of descriptor 2 is what restore() later uses to bring the real stderr
        // back.
        fflush(stderr);
        savedErr_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    ~CapturedOutput() { restore(); }
    // Ends the capture before returning, so the result holds the Qt messages first and the stderr
    // text after them. Output written later goes to the real stderr again.
    QString text()
    {
        restore();
        return messages_;
    }

private:
    void restore()
    {
        // A null file marks a finished capture, which lets text() and then the destructor both
        // call this method without closing the descriptors twice.
        if (!file_)
            return;
        // Pending text must be flushed while descriptor 2 still points to the file; after dup2 it
        // would be written to the real stderr and be missing from the result.
        fflush(stderr);
        dup2(savedErr_, 2);
        close(savedErr_);
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            messages_ += QString::fromUtf8(buf, static_cast<qsizetype>(n));
        std::fclose(file_);
        file_ = nullptr;
        // The handler goes back before the pointer is cleared, since a message arriving between
        // the two steps would otherwise make the handler dereference null.
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }
    // Holds a single pointer, so just one capture may be alive at a time; a second one would take
    // over the messages of the first.
    static CapturedOutput *&instance()
    {
        static CapturedOutput *i = nullptr;
        return i;
    }
    QtMessageHandler previous_ = nullptr;
    int savedErr_ = -1;
    FILE *file_ = nullptr;
    QString messages_;
};

} // namespace

// Test fixture in the Qt Test sense: the private slots are the tests, a slot ending in _data feeds
// the slot of the same name, and init() and cleanup() run around each data row as well as around
// each plain test. State therefore does not carry over from one row to the next.
class tst_MetodosECOTRACE : public QObject {
    Q_OBJECT
    std::unique_ptr<ecotracesim::Simulator> sim;
    std::unique_ptr<hostdb::Fixture> f;
    // The attached database under the name DBEcotrace. Tests reach it in two ways, by that name or
    // by passing this pointer, because the client supports both bindings and they differ in some
    // rules.
    std::unique_ptr<db::Database> base;
    std::unique_ptr<TFMXEcoTrace> eco;
    hostdb::Id idApi = 0;

    QString url() const { return QString::fromStdString(sim->baseUrl()); }

    // Reads the log through the fixture's own connection instead of through the client. Ordering
    // by the key makes the index the order of writing, so rows[0] is the first attempt and rows[1]
    // the second.
    QVector<LogRow> logRows()
    {
        // Schema and table stand inside one pair of quotes, so in SQLite the dot is part of the
        // table name. New statements in these tests have to quote the whole name in the same way.
        const auto r = f->connection().executeRaw(
            QStringLiteral("SELECT ID_INTEGRACAO_RECURSO, IDENTIFICADOR, SITUACAO, JSON_ENVIO, JSON_RETORNO, "
                           "MENSAGEM_RETORNO, DATAHORA_TEXTO FROM \"KORVO_MAT.INTEGRACAO_LOG_ECOTRACE\" "
                           "ORDER BY ID_INTEGRACAO_LOG_ECOTRACE"),
            {});
        QVector<LogRow> out;
        for (const auto &row : r.rows)
            out.push_back({row[0].toLongLong(), row[1].toString(), row[2].toString(), row[3].toString(), row[4],
                           row[5].toString(), row[6].toString()});
        return out;
    }

    // Gives the key of a resource row, to be compared with the id the client remembers or logs. An
    // unknown name gives 0.
    hostdb::Id resourceId(const QString &nome)
    {
        const auto r = f->connection().executeRaw(
            QStringLiteral("SELECT ID_INTEGRACAO_RECURSO FROM \"KORVO_MAT.INTEGRACAO_RECURSO\" WHERE NOME_RECURSO = ?1"),
            {nome});
        return r.rows.isEmpty() ? 0 : r.rows[0][0].toLongLong();
    }

    // Runs the text as it stands, with an empty parameter list. Values spliced in with arg() must
    // not contain an apostrophe, which would end the SQL literal early.
    void sql(const QString &text) { f->connection().executeRaw(text, {}); }

    // One weight update that must fail without raising; the log rows it left.
    QVector<LogRow> failedWeightUpdateLog()
    {
        MemDataset ds;
        linhaPeso(ds, 57, 1, 99.5);
        // Starts as true so that a false can only come from the call itself.
        bool result = true;
        const QString erro = erroDe([&] { result = eco->AtualizaPesoEcotraceMETODO(&ds); });
        // QVERIFY and QCOMPARE leave the function with a bare return, which does not compile in a
        // function that returns a value, so the failure is reported by hand. Execution goes on and
        // the caller still gets the rows.
        if (erro != QStringLiteral("<nenhum erro>") || result)
            QTest::qFail(qPrintable(QStringLiteral("expected a quiet failure: ") + erro), __FILE__, __LINE__);
        return logRows();
    }

private slots:
    // Runs once, before the first init(). The dialect goes in before a fixture opens its
    // connection, and the mappings stay in place until cleanupTestCase() frees them.
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        CriaMapeamentos();
    }
    void cleanupTestCase() { LiberaMapeamentos(); }

    // The order is binding: the simulator must run before url() is read for the integration row,
    // and the fixture must exist before a database can be attached to it.
    void init()
    {
        sim = std::make_unique<ecotracesim::Simulator>(
            ecotracesim::Options{.user = kUsuario.toStdString(), .password = kSenha.toStdString()});
        sim->start();
        f = std::make_unique<hostdb::Fixture>();
        f->addCompany();
        idApi = f->addTraceabilityIntegration({.usuario = kUsuario, .senha = kSenha, .url = url()});
        base = f->attach(QStringLiteral("DBEcotrace"));
        // Created without a database name or id; the binding comes from the next call. That name
        // serves the credential and resource look-ups as well as the log.
        eco = std::make_unique<TFMXEcoTrace>(QString(), 0);
        eco->setDataBaseNameLog(QStringLiteral("DBEcotrace"));
        // Must match the code of the company row added above. The token test then finds that row's
        // tax number, 12345678000190, in its request; a code without a row would give an empty
        // one.
        eco->CodigoEmpresaAutenticacao = 1;
    }
    // Releases in the reverse order of init(), so the client goes before the binding it works
    // through, and the simulator goes last.
    void cleanup()
    {
        eco.reset();
        base.reset();
        f.reset();
        sim.reset();
    }

    // ---- Credentials ----

    void credentials_data()
    {
        QTest::addColumn<QString>("cgc");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("cnpj");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("porta");
        // The tax number loses its dots, slash and hyphen. Host and port are cut out of the
        // address, while the address itself is kept unchanged as the base URL.
        QTest::newRow("host and port") << "12.345.678/0001-90" << "http://srv.local:8443" << "12345678000190"
                                       << "srv.local" << "8443";
        QTest::newRow("no port; blanks kept in the tax number") << "12 345.678" << "https://srv.local" << "12 345678"
                                                                << "srv.local" << "";
        // The expected port is the text after the colon cut at ten characters: 8080/api/v1/x has
        // thirteen and gives 8080/api/v.
        QTest::newRow("path after the port") << "1" << "http://h:8080/api/v1/x" << "1" << "h" << "8080/api/v";
        // Without a scheme the expected host starts at the second character, so xhost:99 gives
        // host and 99.
        QTest::newRow("no scheme") << "1" << "xhost:99" << "1" << "host" << "99";
        // Neither blank is trimmed: the base URL keeps both, and the trailing one also stays in
        // the port.
        QTest::newRow("blanks around the address are kept") << "1" << " http://h:1 " << "1" << "h" << "1 ";
    }
    void credentials()
    {
        QFETCH(QString, cgc);
        QFETCH(QString, address);
        QFETCH(QString, cnpj);
        QFETCH(QString, host);
        QFETCH(QString, porta);
        // Adds a company with its own code 7, so the tax number under test does not mix with that
        // of the company from init().
        f->addCompany({.codigoEmpresa = 7, .cgc = cgc});
        sql(QStringLiteral("UPDATE \"KORVO_MAT.INTEGRACAO_API\" SET URL = '%1'").arg(address));
        // The id 0 means that the integration row is looked up by name. A real id takes precedence
        // over the name, as the next test shows.
        TFMXAutenticacao a(QStringLiteral("DBEcotrace"), 7, QStringLiteral("ECOTRACE"), 0);
        QCOMPARE(a.CNPJ, cnpj);
        QCOMPARE(a.BASEURL, address);
        QCOMPARE(a.HOST, host);
        QCOMPARE(a.PORTA, porta);
        QCOMPARE(a.EMAIL, kUsuario);
        QCOMPARE(a.SENHA, kSenha);
        QCOMPARE(a.DBNAME(), QStringLiteral("DBEcotrace"));
        QVERIFY(!a.usaConexao());
    }

    void credentialsChooseTheRowAndRefuseAMissingAddress()
    {
        const hostdb::Id outra = f->addTraceabilityIntegration(
            {.nome = QStringLiteral("OUTRA"), .usuario = QStringLiteral("u2"), .url = QStringLiteral("http://b:2")});
        // By id, on the connection binding; the company row is missing: empty tax number.
        TFMXAutenticacao porId(base.get(), 99, QStringLiteral("ECOTRACE"), int(outra));
        // The name passed in was ECOTRACE, yet the user is that of the other row: the id decides
        // and the name is ignored.
        QCOMPARE(porId.EMAIL, QStringLiteral("u2"));
        QCOMPARE(porId.HOST, QStringLiteral("b"));
        QCOMPARE(porId.CNPJ, QString());
        QVERIFY(porId.usaConexao());
        QCOMPARE(porId.DBNAME(), QString());
        // The two bindings exclude each other. Setting a database name drops the connection, so
        // the object reports the name binding and a null connection afterwards.
        porId.setDBNAME(QStringLiteral("DBEcotrace"));
        QVERIFY(!porId.usaConexao());
        QCOMPARE(porId.SQLCONNECTION(), nullptr);

        const QString semUrl = QStringLiteral("Atenção! URL não informada na API ECOTRACE");
        // An unknown name and a blank address end in the same message. The text names ECOTRACE in
        // both cases, even though the name looked up here is a different one.
        QCOMPARE(erroDe([] { TFMXAutenticacao(QStringLiteral("DBEcotrace"), 1, QStringLiteral("NENHUMA"), 0); }), semUrl);
        sql(QStringLiteral("UPDATE \"KORVO_MAT.INTEGRACAO_API\" SET URL = '   ' WHERE NOME = 'ECOTRACE'"));
        QCOMPARE(erroDe([] { TFMXAutenticacao(QStringLiteral("DBEcotrace"), 1, QStringLiteral("ECOTRACE"), 0); }), semUrl);
    }

    // ---- Resources ----

    void resourceLookUp()
    {
        // Prepares one case per row: the integration name in lower case is still found, the path
        // is trimmed, the resource name in lower case is not found, and a blank path counts as not
        // registered.
        sql(QStringLiteral("UPDATE \"KORVO_MAT.INTEGRACAO_API\" SET NOME = 'ecotrace'"));
        sql(QStringLiteral("UPDATE \"KORVO_MAT.INTEGRACAO_RECURSO\" SET STORED_PROCEDURE = '  /x/Peso  ' "
                           "WHERE NOME_RECURSO = 'AtualizaPeso'"));
        sql(QStringLiteral("UPDATE \"KORVO_MAT.INTEGRACAO_RECURSO\" SET NOME_RECURSO = 'cancelapeso' "
                           "WHERE NOME_RECURSO = 'CancelaPeso'"));
        sql(QStringLiteral("UPDATE \"KORVO_MAT.INTEGRACAO_RECURSO\" SET STORED_PROCEDURE = ' ' "
                           "WHERE NOME_RECURSO = 'EscalaAbate'"));
        TFMXRecursosAPI r(QStringLiteral("DBEcotrace"), QStringLiteral("ECOTRACE"), 0);
        QCOMPARE(r.AtualizaPeso(), QStringLiteral("/x/Peso"));
        // The look-up remembers the id of the resource it found last, and the log later writes
        // that id. The remembered value therefore follows each look-up, including the failing ones
        // below.
        QCOMPARE(r.ULTIMOIDINTEGRACAO, resourceId(QStringLiteral("AtualizaPeso")));
        QCOMPARE(r.ConsultaSequencialIA(), QStringLiteral("/Ecotrace/ConsultaSequencial"));
        QCOMPARE(erroDe([&] { r.CancelaPeso(); }), QStringLiteral("CancelaPeso , Recurso não encontrado/não cadastrado"));
        // No row matched, so the id is reset to 0 and the one from the earlier look-up does not
        // linger.
        QCOMPARE(r.ULTIMOIDINTEGRACAO, 0);
        QCOMPARE(erroDe([&] { r.EscalaAbate(); }), QStringLiteral("EscalaAbate , Recurso não encontrado/não cadastrado"));
        // This row exists and only its path is blank: the look-up raises the same message as for a
        // missing row, but the id is already set.
        QCOMPARE(r.ULTIMOIDINTEGRACAO, resourceId(QStringLiteral("EscalaAbate")));

        // By id, on a connection; a name with a quote is a literal, not SQL.
        TFMXRecursosAPI porId(base.get(), QStringLiteral("O'Hara"), int(idApi));
        QCOMPARE(porId.SolicitaCodigoBarras(), QStringLiteral("/Ecotrace/SolicitaCodigoBarras"));
        // The same odd name, now with id 0, takes part in the search. It must end in the ordinary
        // not-found message and not in an SQL error from the apostrophe.
        TFMXRecursosAPI outroNome(QStringLiteral("DBEcotrace"), QStringLiteral("O'Hara"), 0);
        QCOMPARE(erroDe([&] { outroNome.AtualizaPeso(); }), QStringLiteral("AtualizaPeso , Recurso não encontrado/não cadastrado"));
    }

    // ---- Token requests ----

    void tolerantToken()
    {
        const QString token = eco->AutenticacaoEcoTraceMETODO();
        QCOMPARE(token.toStdString(), sim->issuedTokens().back());
        const auto req = sim->requestsTo(kAuth).at(0);
        QCOMPARE(corpo(req), QStringLiteral("{\"cnpj\":\"12345678000190\",\"email\":\"integracao@frigorifico.example\","
                                            "\"password\":\"s3nha\\u0020Ultra\\u0023Secreta\"}"));
        QCOMPARE(req.headers.at("content-type"), std::string("application/json"));
        QCOMPARE(req.headers.at("cache-control"), std::string("no-cache"));
        QVERIFY(logRows().isEmpty());

        // With the service down this variant raises nothing. It tries three times, writes one log
        // row per attempt and returns an empty token, which callers must check for.
        sim->setDown(true);
        QCOMPARE(eco->AutenticacaoEcoTraceMETODO(), QString());
        const auto rows = logRows();
        QCOMPARE(rows.size(), 3);
        for (const LogRow &r : rows) {
            QCOMPARE(r.envio, QStringLiteral("Não foi possível autenticar o serviço. Verifique as credenciais cadastradas. "));
            // This reply has blanks after its colons and commas, unlike the compact text that
            // MontaRetornoFalha() builds. The log keeps the reply as text, so the blanks count.
            QCOMPARE(r.retorno.toString(), QStringLiteral("{\"msg\": \"%1\", \"success\": false}").arg(kServidorNaoLocalizado));
            QCOMPARE(r.mensagem, kServidorNaoLocalizado);
            QCOMPARE(r.situacao, QStringLiteral("Falha na Execução"));
        }
    }

    void tolerantTokenReplies_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("error"); // empty: no error, empty token
        QTest::newRow("empty reply") << int(Mode::Empty) << "";
        // The expected text for a bad reply is a fragment: a missing member is reported by its
        // name, so the test looks for "token" inside the message.
        QTest::newRow("reply without token") << int(Mode::SuccessFalse) << "\"token\"";
        QTest::newRow("reply that is not JSON") << int(Mode::Garbage) << "JSON inválido";
    }
    void tolerantTokenReplies()
    {
        QFETCH(int, mode);
        QFETCH(QString, error);
        sim->setFailure(kAuth, Failure{.mode = Mode(mode)});
        // Starts with a value the client would not return, so an empty token proves that the call
        // came back normally.
        QString token = QStringLiteral("?");
        const QString got = erroDe([&] { token = eco->AutenticacaoEcoTraceMETODO(); });
        if (error.isEmpty()) {
            QCOMPARE(got, QStringLiteral("<nenhum erro>"));
            QCOMPARE(token, QString());
        } else {
            QVERIFY2(got.contains(error), qPrintable(got));
        }
        // A reply of any of these kinds ends the attempts after one request. Only the unreachable
        // service of the previous test led to three.
        QCOMPARE(sim->requestsTo(kAuth).size(), std::size_t(1));
    }

    void strictToken_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        // The table fixes the order of preference: the error member, then message, then the whole
        // body behind a prefix. A text taken from a member has no prefix, so e1 arrives as just
        // e1.
        QTest::newRow("error member") << int(Mode::ErrorJson) << "{\"error\":\"e1\",\"message\":\"m1\"}" << "e1";
        QTest::newRow("message member") << int(Mode::ErrorJson) << "{\"message\":\"m1\"}" << "m1";
        QTest::newRow("neither member") << int(Mode::ErrorJson) << "{\"code\":7}" << "Autenticação falhou: {\"code\":7}";
        QTest::newRow("error page") << int(Mode::ErrorPage) << "<p>fora</p>" << "Autenticação falhou: <p>fora</p>";
        QTest::newRow("connection closed") << int(Mode::Refuse) << "" << "Autenticação falhou: " + kServidorNaoLocalizado;
        QTest::newRow("empty reply") << int(Mode::Empty) << "" << "";
    }
    void strictToken()
    {
        QFETCH(int, mode);
        QFETCH(QString, body);
        QFETCH(QString, error);
        sim->setFailure(kAuth, Failure{.mode = Mode(mode), .status = 401, .body = body.toStdString()});
        QString token = QStringLiteral("?");
        const QString got = erroDe([&] { token = eco->AutenticacaoExceptionEcoTraceMETODO(); });
        // An empty expectation means a normal return with an empty token. Had the call raised, the
        // token would still be the question mark and the comparison would fail.
        if (error.isEmpty()) {
            QCOMPARE(token, QString());
        } else {
            QCOMPARE(got, error);
        }
        // One attempt; the HTTP stack itself resends once on a connection closed before any reply.
        QVERIFY(sim->requestsTo(kAuth).size() <= (Mode(mode) == Mode::Refuse ? 2u : 1u));
        // The strict variant raises and leaves the logging to its callers. Logging here too would
        // give the operations two rows per failed attempt.
        QVERIFY(logRows().isEmpty());
    }

    void strictTokenWrongCredentialsAndStoppedService()
    {
        // No failure is set here: the password in the database no longer matches the simulator's,
        // so its own refusal is tested. The text comes without the prefix, as one taken from a
        // member does.
        sql(QStringLiteral("UPDATE \"KORVO_MAT.INTEGRACAO_API\" SET SENHA = 'outra'"));
        QCOMPARE(erroDe([&] { eco->AutenticacaoExceptionEcoTraceMETODO(); }), QStringLiteral("Credenciais inválidas"));
        sim->setDown(true);
        QCOMPARE(erroDe([&] { eco->AutenticacaoExceptionEcoTraceMETODO(); }),
                 QStringLiteral("Autenticação falhou: ") + kServidorNaoLocalizado);
    }

    void restToken_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("success") << int(Mode::Ok) << 0 << "" << "";
        // A status of 201 raises even though it belongs to the success class, and the status is
        // part of the message.
        QTest::newRow("201 is a failure") << int(Mode::ErrorJson) << 201 << "{\"message\":\"criado\"}"
                                          << "Autenticação falhou. Código: 201 Mensagem: criado";
        // The two blanks before the last words belong to the expected text. The bearer channel
        // reports an empty error with a single blank.
        QTest::newRow("empty error") << int(Mode::ErrorEmpty) << 500 << ""
                                     << "Autenticação falhou. Código: 500 Mensagem:  Erro desconhecido";
        // A JSON error without a message member raises the complaint about that member, so the
        // status 400 is not what the caller reads.
        QTest::newRow("error without message") << int(Mode::ErrorJson) << 400 << "{\"error\":\"x\"}" << "\"message\"";
    }
    void restToken()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, error);
        sim->setFailure("/auth/get-token", Failure{.mode = Mode(mode), .status = status, .body = body.toStdString()});
        QString token;
        const QString got = erroDe([&] { token = eco->AutenticacaoExceptionEcoTraceMETODO_IA(); });
        const auto req = sim->requestsTo("/auth/get-token").at(0);
        // This sign-in sends only the user and the password. The tax number that the other token
        // request starts with is absent.
        QCOMPARE(corpo(req), QStringLiteral("{\"email\":\"integracao@frigorifico.example\","
                                            "\"password\":\"s3nha\\u0020Ultra\\u0023Secreta\"}"));
        if (error.isEmpty()) {
            QCOMPARE(token.toStdString(), sim->issuedTokens().back());
        } else {
            QVERIFY2(got.contains(error), qPrintable(got));
            QCOMPARE(token, QString());
        }
    }

    // ---- Channels ----

    void tokenChannelFailureTexts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        // The order here is error, message, code and then the whole body, and none of the texts
        // gets a prefix. A numeric code is turned into text, so 42 raises the message 42.
        QTest::newRow("error member") << int(Mode::ErrorJson) << "{\"message\":\"m\",\"error\":\"e\"}" << "e";
        QTest::newRow("message member") << int(Mode::ErrorJson) << "{\"message\":\"m\",\"code\":1}" << "m";
        QTest::newRow("code member") << int(Mode::ErrorJson) << "{\"code\":42}" << "42";
        QTest::newRow("none of them") << int(Mode::ErrorJson) << "{\"x\":1}" << "{\"x\":1}";
        QTest::newRow("error page") << int(Mode::ErrorPage) << "<h1>503</h1>" << "<h1>503</h1>";
        QTest::newRow("closed") << int(Mode::Refuse) << "" << kServidorNaoLocalizado;
    }
    void tokenChannelFailureTexts()
    {
        QFETCH(int, mode);
        QFETCH(QString, body);
        QFETCH(QString, error);
        // One good call comes first, so that the last reply holds a known text before the failure
        // is set.
        const QString token = eco->AutenticacaoExceptionEcoTraceMETODO();
        QVERIFY(eco->RequisicaoToken(QStringLiteral("GET"), QStringLiteral("/Ecotrace/AtualizaPeso"), token,
                                     QStringLiteral("a=1&b=ç")));
        const QString anterior = eco->MSGRetorno;
        QCOMPARE(anterior, QStringLiteral("{\"msg\":\"Registro recebido\",\"success\":true}"));
        const auto get = sim->requestsTo(kAtualiza).at(0);
        QCOMPARE(get.method, std::string("GET"));
        // The ç travels percent-encoded as UTF-8, so the query is decoded before it is compared.
        QCOMPARE(QUrl::fromPercentEncoding(QByteArray::fromStdString(get.query)), QStringLiteral("a=1&b=ç"));
        QCOMPARE(get.headers.at("x-access-token"), token.toStdString());

        sim->setFailure(kAtualiza, Failure{.mode = Mode(mode), .status = 400, .body = body.toStdString()});
        QCOMPARE(erroDe([&] { eco->RequisicaoToken(QStringLiteral("POST"), QStringLiteral("/Ecotrace/AtualizaPeso"),
                                                   token, QStringLiteral("{}")); }),
                 error);
        // A failed request raises and leaves the last reply as it was. Code that reads MSGRetorno
        // after an error sees the reply of the previous successful request.
        QCOMPARE(eco->MSGRetorno, anterior);
    }

    void bearerChannel()
    {
        // The bearer channel takes its token from the other sign-in, and sends it in the
        // authorization header instead of x-access-token.
        const QString token = eco->AutenticacaoExceptionEcoTraceMETODO_IA();
        QVERIFY(eco->RequisicaoBearer(QStringLiteral("/Ecotrace/ConsultaSequencial"), token, QStringLiteral("sequenceNr=5")));
        const auto req = sim->requestsTo("/Ecotrace/ConsultaSequencial").at(0);
        QCOMPARE(req.headers.at("authorization"), "Bearer " + token.toStdString());
        QCOMPARE(req.query, std::string("sequenceNr=5"));
        QVERIFY(eco->MSGRetorno.contains(QLatin1String("Sequencial encontrado")));

        const QString inicio = QStringLiteral("O Serviço (/Ecotrace/ConsultaSequencial) falhou. Código: ");
        // Limited to one request, so this failure is used up by the next call and the one set
        // after it starts from a normal service.
        sim->setFailure("/Ecotrace/ConsultaSequencial", Failure{.mode = Mode::ErrorEmpty, .times = 1, .status = 404});
        QCOMPARE(erroDe([&] { eco->RequisicaoBearer(QStringLiteral("/Ecotrace/ConsultaSequencial"), token, {}); }),
                 inicio + QStringLiteral("404 Mensagem: Erro desconhecido"));
        sim->setFailure("/Ecotrace/ConsultaSequencial",
                        Failure{.mode = Mode::ErrorJson, .times = 1, .status = 500, .body = "{\"message\":\"fora\"}"});
        QCOMPARE(erroDe([&] { eco->RequisicaoBearer(QStringLiteral("/Ecotrace/ConsultaSequencial"), token, {}); }),
                 inicio + QStringLiteral("500 Mensagem: fora"));
    }

    // ---- Integration log ----

    void logEntryRules_data()
    {
        QTest::addColumn<bool>("connectionBinding");
        QTest::addColumn<QString>("retorno");
        QTest::addColumn<QString>("situacao"); // empty: no entry
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("mensagem");
        const QString falha = QStringLiteral("Falha na Execução");
        const QString ok = QStringLiteral("Executada");
        // Each row shows which of the two situations a reply gets, whether it is stored as JSON,
        // and which text becomes the message. The msg member comes first; what follows when it is
        // missing depends on the binding.
        QTest::newRow("success") << false << "{\"msg\":\"ok\",\"success\":true}" << ok << true << "ok";
        QTest::newRow("success false") << false << "{\"msg\":\"recusado\",\"success\":false}" << falha << true << "recusado";
        // The string False with a capital does not count as a failure. The correlation test below
        // shows that the string false in lower case does.
        QTest::newRow("False is not false") << false << "{\"msg\":\"x\",\"success\":\"False\"}" << ok << true << "x";
        QTest::newRow("error without msg") << false << "{\"error\":\"e\",\"success\":false}" << falha << true << "e";
        // On a connection binding the error member is not used as the message; the whole reply is
        // stored in its place.
        QTest::newRow("error without msg, connection binding")
            << true << "{\"error\":\"e\",\"success\":false}" << falha << true << "{\"error\":\"e\",\"success\":false}";
        QTest::newRow("no success member is kept as a failure") << false << "{\"msg\":\"m\"}" << falha << true << "m";
        QTest::newRow("no msg nor error is kept with the whole reply")
            << false << "{\"success\":true}" << ok << true << "{\"success\":true}";
        QTest::newRow("not JSON") << false << "<html>erro</html>" << falha << false << "<html>erro</html>";
        // MontaRetornoFalha() puts the text in unescaped, so a quote makes the result invalid
        // JSON. Such a reply gets a NULL reply column and goes whole into the message; the
        // carriage return in the next row has the same effect.
        QTest::newRow("failure reply with a quote")
            << false << TFMXEcoTrace::MontaRetornoFalha(QStringLiteral("a\"b")) << falha << false
            << "{\"msg\":\"a\"b\",\"success\":false}";
        QTest::newRow("failure reply with a carriage return")
            << false << TFMXEcoTrace::MontaRetornoFalha(QStringLiteral("a\rb")) << falha << false
            << "{\"msg\":\"a\rb\",\"success\":false}";
        QTest::newRow("empty reply") << false << "" << "" << false << "";
        QTest::newRow("blank reply") << false << "  \r\n" << "" << false << "";
    }
    void logEntryRules()
    {
        QFETCH(bool, connectionBinding);
        QFETCH(QString, retorno);
        QFETCH(QString, situacao);
        QFETCH(bool, json);
        QFETCH(QString, mensagem);
        if (connectionBinding)
            eco->setSQLConexao(base.get());
        // Called for its side effect: the look-up remembers the id of this resource, and the log
        // entry written below takes its resource id from there.
        eco->RecursoAPI()->CancelaPeso();
        eco->Identificador = QStringLiteral("Lote 1203-2 - Banda 1 - Sequência 57");
        eco->GravaLogIntegracao(QStringLiteral("{\"a\":1}"), retorno);
        const auto rows = logRows();
        if (situacao.isEmpty()) {
            QVERIFY(rows.isEmpty());
            return;
        }
        QCOMPARE(rows.size(), 1);
        const LogRow &r = rows[0];
        QCOMPARE(r.situacao, situacao);
        QCOMPARE(r.mensagem, mensagem);
        QCOMPARE(r.envio, QStringLiteral("{\"a\":1}"));
        // The reply column is filled only for valid JSON; other text is found in the message
        // column alone.
        QCOMPARE(r.retorno.isNull(), !json);
        if (json)
            QCOMPARE(r.retorno.toString(), retorno);
        QCOMPARE(r.identificador, QStringLiteral("Lote 1203-2 - Banda 1 - Sequência 57"));
        QCOMPARE(r.recurso, resourceId(QStringLiteral("CancelaPeso")));
        // The pattern has two blanks between date and time, matching the stored text exactly.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}  \\d\\d:\\d\\d:\\d\\d$")).match(r.datahora).hasMatch(),
                 qPrintable(r.datahora));
    }

    void logWithoutBindingOrDatabaseIsSilentlyLost()
    {
        // Neither a client without a database nor one with an unknown database name raises when it
        // logs. The entry is dropped, so a caller gets no sign that it was lost.
        TFMXEcoTrace semBanco(QString(), 0);
        semBanco.GravaLogIntegracao(QStringLiteral("x"), QStringLiteral("{\"msg\":\"m\",\"success\":true}"));
        eco->setDataBaseNameLog(QStringLiteral("NaoExiste"));
        eco->GravaLogIntegracao(QStringLiteral("x"), QStringLiteral("{\"msg\":\"m\",\"success\":true}"));
        QVERIFY(logRows().isEmpty());
    }

    // ---- Operations ----

    void weightUpdateRetriesAfterAFailedToken()
    {
        // Just the first token request fails. The operation asks for a token inside each attempt,
        // so the second attempt starts with a new request and succeeds.
        sim->setFailure(kAuth, Failure{.mode = Mode::ErrorJson, .times = 1});
        MemDataset ds;
        linhaPeso(ds, 57, 2, 123.4);
        eco->Identificador = QStringLiteral("Lote 1203-2 - Banda 2 - Sequência 57");
        QVERIFY(eco->AtualizaPesoEcotraceMETODO(&ds));

        // The weight is sent as a string with two decimals, 123.4 as 123.40, and the date loses
        // its time part.
        const QString envio = QStringLiteral(
            "{\"in_dt_abate\":\"2026-12-15\",\"in_nr_sequencial\":57,\"in_nr_banda\":2,\"in_peso\":\"123.40\"}");
        const auto ops = sim->requestsTo(kAtualiza);
        // Two token requests but one weight request: the first attempt ended before anything was
        // sent to the operation.
        QCOMPARE(ops.size(), std::size_t(1));
        QCOMPARE(corpo(ops[0]), envio);
        QCOMPARE(sim->requestsTo(kAuth).size(), std::size_t(2));
        QCOMPARE(ops[0].headers.at("x-access-token"), sim->issuedTokens().back());

        const auto rows = logRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].situacao, QStringLiteral("Falha na Execução"));
        QCOMPARE(rows[0].mensagem, QStringLiteral("Falha simulada no serviço"));
        // The error text of the failed token is wrapped into a reply of msg and success, so the
        // row reads like a refusal by the service. The payload is logged with it because it was
        // built before the token was asked for.
        QCOMPARE(rows[0].retorno.toString(), QStringLiteral("{\"msg\":\"Falha simulada no serviço\",\"success\":false}"));
        QCOMPARE(rows[1].situacao, QStringLiteral("Executada"));
        QCOMPARE(rows[1].mensagem, QStringLiteral("Registro recebido"));
        for (const LogRow &r : rows) {
            QCOMPARE(r.envio, envio);
            QCOMPARE(r.identificador, QStringLiteral("Lote 1203-2 - Banda 2 - Sequência 57"));
            QCOMPARE(r.recurso, resourceId(QStringLiteral("AtualizaPeso")));
        }
    }

    void everyAttemptGetsAFreshToken()
    {
        MemDataset ds;
        linhaPeso(ds, 1, 1, 100);
        QVERIFY(eco->AtualizaPesoEcotraceMETODO(&ds));
        sim->expireTokens(); // tokens are never cached, so an expired one is never sent
        // The first call used one token and one request. Here two attempts fail and the third
        // succeeds, which adds three of each, so four tokens, four requests and four log rows are
        // expected.
        sim->setFailure(kAtualiza, Failure{.mode = Mode::ErrorJson, .times = 2});
        QVERIFY(eco->AtualizaPesoEcotraceMETODO(&ds));
        const auto tokens = sim->issuedTokens();
        const auto ops = sim->requestsTo(kAtualiza);
        QCOMPARE(tokens.size(), std::size_t(4));
        QCOMPARE(ops.size(), std::size_t(4));
        // Pairs request and token by index: request i must carry the token issued just before it,
        // which rules out reuse between attempts.
        for (std::size_t i = 0; i < ops.size(); ++i)
            QCOMPARE(ops[i].headers.at("x-access-token"), tokens[i]);
        QCOMPARE(logRows().size(), 4);
    }

    void stoppedServiceGivesThreeEntriesAndFalse()
    {
        // The rows carry the prefix of the strict token request, one per attempt. The tolerant
        // variant would have logged its own text without it.
        sim->setDown(true);
        const auto rows = failedWeightUpdateLog();
        QCOMPARE(rows.size(), 3);
        for (const LogRow &r : rows) {
            QCOMPARE(r.mensagem, QStringLiteral("Autenticação falhou: ") + kServidorNaoLocalizado);
            QCOMPARE(r.situacao, QStringLiteral("Falha na Execução"));
        }
    }

    // A service whose certificate nobody vouches for gets no credentials, and the log says why.
    void untrustedCertificateIsLoggedAndNothingIsSent()
    {
        SelfSignedCertificate cert;
        // make() hands back a description of what went wrong, so an empty text means that the
        // certificate is ready.
        const QString problem = cert.make();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const auto servico = cert.server();
        QVERIFY(servico->listen());
        sql(QStringLiteral("UPDATE \"KORVO_MAT.INTEGRACAO_API\" SET URL = 'https://127.0.0.1:%1' WHERE NOME = "
                           "'ECOTRACE'")
                .arg(servico->port()));
        const auto rows = failedWeightUpdateLog();
        // The number of attempts is left open here; what matters is that at least one row exists
        // and that each row names the certificate.
        QVERIFY(!rows.isEmpty());
        for (const LogRow &r : rows)
            QVERIFY2(r.mensagem.contains(QStringLiteral("certificado")), qPrintable(r.mensagem));
        QCOMPARE(servico->received, QByteArray());
    }

    void blackHoledServiceHoldsTheCallerBriefly()
    {
        // The token request gets no answer at all, so only the client's own time limit can end an
        // attempt.
        sim->setFailure(kAuth, Failure{.mode = Mode::Hang});
        MemDataset ds;
        linhaPeso(ds, 57, 1, 99.5);
        QElapsedTimer t;
        t.start();
        const bool result = eco->AtualizaPesoEcotraceMETODO(&ds);
        const qint64 ms = t.elapsed();
        // Lets the held requests go before the first check. A failing check returns at once, and
        // cleanup() would then take down a simulator that still holds them.
        sim->releaseHangs();
        QVERIFY(!result);
        QCOMPARE(logRows().size(), 3);
        // Three attempts of token plus request, each under its hard deadline: a bound, not a goal.
        QVERIFY2(ms < 6500, qPrintable(QString::number(ms)));
    }

    void successFalseEndsTheLoop()
    {
        sim->setFailure(kAtualiza, Failure{.mode = Mode::SuccessFalse});
        MemDataset ds;
        linhaPeso(ds, 57, 1, 99.5);
        // A reply with success false still counts as delivered: the method returns true and does
        // not try again, while the log marks the row as a failure. Callers cannot read acceptance
        // from the result; it is in MSGRetorno and in the log.
        QVERIFY(eco->AtualizaPesoEcotraceMETODO(&ds));
        QCOMPARE(sim->requestsTo(kAtualiza).size(), std::size_t(1));
        const auto rows = logRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].situacao, QStringLiteral("Falha na Execução"));
        QCOMPARE(rows[0].mensagem, QStringLiteral("Registro recusado pelo serviço"));
        QCOMPARE(eco->MSGRetorno, QStringLiteral("{\"msg\":\"Registro recusado pelo serviço\",\"success\":false}"));
    }

    void missingResourceRaisesBeforeSending()
    {
        sql(QStringLiteral("DELETE FROM \"KORVO_MAT.INTEGRACAO_RECURSO\" WHERE NOME_RECURSO IN ('AtualizaPeso', 'CancelaPeso')"));
        MemDataset ds;
        linhaPeso(ds, 57, 1, 99.5);
        // The path is looked up before the attempts begin, so a missing resource reaches the
        // caller as an error, with no request sent and no row logged.
        QCOMPARE(erroDe([&] { eco->AtualizaPesoEcotraceMETODO(&ds); }),
                 QStringLiteral("AtualizaPeso , Recurso não encontrado/não cadastrado"));
        QCOMPARE(erroDe([&] { eco->CancelaPesoEcotraceMETODO(&ds); }),
                 QStringLiteral("CancelaPeso , Recurso não encontrado/não cadastrado"));
        QVERIFY(sim->requests().empty());
        QVERIFY(logRows().isEmpty());
        TFMXEcoTrace semBanco(QString(), 0);
        // Without a database the look-up cannot work either. Only the fact that an error is raised
        // is checked, not its text.
        QVERIFY(erroDe([&] { semBanco.AtualizaPesoEcotraceMETODO(&ds); }) != QStringLiteral("<nenhum erro>"));
    }

    void cancellationSendsTheLastRow()
    {
        MemDataset ds;
        ds.addField(QStringLiteral("ID_LOTE_ECOTRACE"), FieldKind::Text);
        linhaPeso(ds, 10, 1, 0);
        linhaPeso(ds, 11, 2, 0);
        // Puts the cursor on the first row to show that it does not matter: row 11 is sent, and
        // the cursor is on the second row afterwards.
        ds.first();
        QVERIFY(eco->CancelaPesoEcotraceMETODO(&ds));
        // A cancellation carries the batch number and no weight, where the weight update has the
        // weight and no batch.
        QCOMPARE(corpo(sim->requestsTo("/Ecotrace/CancelaPeso").at(0)),
                 QStringLiteral("{\"in_dt_abate\":\"2026-12-15\",\"in_nr_sequencial\":11,\"in_nr_banda\":2,"
                                "\"in_nr_lote_abate\":\"1203-2\"}"));
        QCOMPARE(ds.recNo(), 2);
    }

    void weightRecoveryWithoutDataset()
    {
        // A null dataset raises nothing here. The method returns false and logs one row in which a
        // sentence takes the place of the payload, and the service is not contacted.
        QVERIFY(!eco->AtualizaPesoResgateEcotraceMETODO(nullptr));
        const auto rows = logRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].envio, QStringLiteral("Problema com a geração do JSON em AtualizaPesoResgateMETODO"));
        QCOMPARE(rows[0].mensagem, QStringLiteral("Não foi possível gerar o JSON em AtualizaPesoResgateMETODO."));
        QVERIFY(sim->requests().empty());

        MemDataset ds;
        linhaPeso(ds, 3, 1, 7.255);
        QVERIFY(eco->AtualizaPesoResgateEcotraceMETODO(&ds));
        // The recovery payload has both the weight and the batch. The weight is rounded to two
        // decimals, 7.255 to 7.26.
        QCOMPARE(corpo(sim->requestsTo("/Ecotrace/AtualizaPesoResgate").at(0)),
                 QStringLiteral("{\"in_dt_abate\":\"2026-12-15\",\"in_nr_sequencial\":3,\"in_nr_banda\":1,"
                                "\"in_peso\":\"7.26\",\"in_nr_lote_abate\":\"1203-2\"}"));
    }

    void classificationSendsEachRowFromTheCurrentOne()
    {
        QVERIFY(!eco->EnviaClassificaoAbateEcotraceMETODO(nullptr));
        MemDataset ds;
        ds.addField(QStringLiteral("nr_sequencial"), FieldKind::Integer);
        ds.addField(QStringLiteral("peso"), FieldKind::Float);
        ds.createDataSet();
        for (int i = 1; i <= 3; ++i) {
            ds.append();
            ds.field(0).setValue(i);
            ds.field(1).setValue(100.0 + i);
            ds.post();
        }
        // Row 1 is skipped on purpose: sending starts at the current row, not at the first.
        ds.setRecNo(2);
        sim->setFailure("/Ecotrace/EnviaClassificacaoAbate", Failure{.mode = Mode::ErrorJson, .times = 3});
        // The result is true although row 2 used up its three attempts, so a caller has to read
        // the log to learn which rows failed. The cursor ends past the last row.
        QVERIFY(eco->EnviaClassificaoAbateEcotraceMETODO(&ds));
        QVERIFY(ds.eof());
        const auto ops = sim->requestsTo("/Ecotrace/EnviaClassificacaoAbate");
        // Row 2: three failed attempts; row 3: sent at once.
        QCOMPARE(ops.size(), std::size_t(4));
        QVERIFY(corpo(ops[0]).contains(QLatin1String("\"in_nr_sequencial\":2,")));
        QVERIFY(corpo(ops[3]).contains(QLatin1String("\"in_nr_sequencial\":3,")));
        QVERIFY(corpo(ops[3]).contains(QLatin1String("\"in_peso\":\"103.00\"")));
        // Three rows for the failed attempts of row 2 and one for row 3.
        QCOMPARE(logRows().size(), 4);
    }

    void correlationRaisesOnlyAfterItsThirdFailure()
    {
        MemDataset ds;
        ds.addField(QStringLiteral("nr_sequencial"), FieldKind::Integer);
        ds.createDataSet();
        ds.append();
        ds.field(0).setValue(9);
        ds.post();
        // Without a limit on its number of uses the failure applies to each request, so the three
        // attempts all fail. Unlike the weight update, this method then raises the service's text.
        sim->setFailure("/Ecotrace/EnviaCorrelacionamentoAbate", Failure{.mode = Mode::ErrorJson, .body = "{\"error\":\"recusado\"}"});
        QCOMPARE(erroDe([&] { eco->EnviaCorrelacionamentoAbateEcotraceMETODO(&ds); }), QStringLiteral("recusado"));
        QCOMPARE(logRows().size(), 3);

        sql(QStringLiteral("DELETE FROM \"KORVO_MAT.INTEGRACAO_RECURSO\" WHERE NOME_RECURSO = 'EnviaCorrelacionamentoAbate'"));
        bool result = true;
        // A missing resource is not raised here, unlike in the weight update: it is logged once
        // and the result is false. The third failed attempt above is what raises.
        QCOMPARE(erroDe([&] { result = eco->EnviaCorrelacionamentoAbateEcotraceMETODO(&ds); }), QStringLiteral("<nenhum erro>"));
        QVERIFY(!result);
        const auto rows = logRows();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[3].envio, QStringLiteral("Problema com a geração do JSON em EnviaCorrelacionamentoAbateMETODO"));
        // The success member is the string false instead of the JSON value, and the row is still
        // classed as a failure.
        QCOMPARE(rows[3].retorno.toString(),
                 QStringLiteral("{\"msg\":\"EnviaCorrelacionamentoAbate , Recurso não encontrado/não cadastrado\","
                                "\"success\":\"false\"}"));
        QCOMPARE(rows[3].situacao, QStringLiteral("Falha na Execução"));
    }

    void barcodeRecordAndRetry()
    {
        MemDataset ds;
        ds.addField(QStringLiteral("dt_abate"), FieldKind::DateTime);
        ds.addField(QStringLiteral("nr_sequencial"), FieldKind::Integer);
        ds.addField(QStringLiteral("nr_lote_abate"), FieldKind::Text);
        ds.addField(QStringLiteral("nr_lado"), FieldKind::Integer);
        ds.addField(QStringLiteral("ID_CARCACA_PESAGEM"), FieldKind::Integer);
        ds.createDataSet();
        ds.append();
        ds.field(0).setValue(QDateTime(QDate(2026, 12, 15), QTime(0, 0)));
        ds.field(1).setValue(57);
        ds.field(2).setValue(QStringLiteral("1203-2"));
        ds.field(3).setValue(2);
        ds.field(4).setValue(880);
        ds.post();
        // The first reply cannot be recorded: the attempt fails and a new barcode is asked for.
        sim->setFailure("/Ecotrace/SolicitaCodigoBarras",
                        Failure{.mode = Mode::SuccessFalse, .times = 1, .body = "{\"msg\":\"sem dados\",\"success\":true}"});
        QVERIFY(eco->SolicitaCodigoBarrasEcotraceMETODO(&ds));

        // The barcode request is a GET, so the carcass data travels in the query in this fixed
        // order.
        const QString consulta = QStringLiteral("in_dt_abate=2026-12-15&in_nr_sequencial=57&in_nr_lote_abate=1203-2&in_nr_lado=2");
        const auto gets = sim->requestsTo("/Ecotrace/SolicitaCodigoBarras");
        // The second request is the retry: the first reply reported success but had no data to
        // store.
        QCOMPARE(gets.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(gets[1].query), consulta);

        const auto r = f->connection().executeRaw(
            QStringLiteral("SELECT ID_CARCACA_PESAGEM, CODIGO_BARRA, DATA_ABATE, SEQUENCIAL, NUMERO_LOTE_ABATE, TIPO_SELO, "
                           "PESO_VIVO, PESO_CARCACA, PESO_PAGADORIA, NUMERO_LADO FROM \"KORVO_PEC.CARCACA_PESAGEM_ECOTRACE\""),
            {});
        // A single row proves that the failed first attempt left nothing behind in the table.
        QCOMPARE(r.rows.size(), 1);
        const auto &row = r.rows[0];
        // The carcass key 880 is not part of the query, so it is taken from the dataset row when
        // the record is written.
        QCOMPARE(row[0].toLongLong(), 880);
        QCOMPARE(row[1].toString(), QStringLiteral("789100001"));
        QVERIFY2(row[2].toString().startsWith(QLatin1String("2026-12-15")), qPrintable(row[2].toString()));
        QCOMPARE(row[3].toLongLong(), 57);
        QCOMPARE(row[4].toString(), QStringLiteral("1203-2"));
        QCOMPARE(row[5].toString(), QStringLiteral("A"));
        QCOMPARE(row[6].toDouble(), 480.5);
        QCOMPARE(row[7].toDouble(), 260.25);
        QCOMPARE(row[8].toDouble(), 255.0);
        QCOMPARE(row[9].toLongLong(), 2);

        const auto rows = logRows();
        QCOMPARE(rows.size(), 2);
        // For the reply that could not be recorded the sent column holds the reply itself. The
        // successful row holds the query there.
        QCOMPARE(rows[0].envio, QStringLiteral("{\"msg\":\"sem dados\",\"success\":true}"));
        QCOMPARE(rows[0].situacao, QStringLiteral("Falha na Execução"));
        QCOMPARE(rows[1].envio, consulta);
        QCOMPARE(rows[1].situacao, QStringLiteral("Executada"));
        QCOMPARE(rows[1].mensagem, QStringLiteral("Código Solicitado com Sucesso"));
        for (const LogRow &l : rows)
            QCOMPARE(l.identificador, QStringLiteral("Sequência: 57 Banda: 2 Lote: 1203-2"));
    }

    void slaughterScheduleWithInvoices()
    {
        MemDataset escala;
        escala.addField(QStringLiteral("NUMERO_ORDEM_PRODUCAO"), FieldKind::Text);
        escala.addField(QStringLiteral("PROPRIEDADE_CIDADE"), FieldKind::Text);
        escala.addField(QStringLiteral("QUANTIDADE"), FieldKind::Integer);
        escala.createDataSet();
        MemDataset notas;
        notas.addField(QStringLiteral("CHAVE_ACESSO"), FieldKind::Text);
        notas.createDataSet();
        // Both datasets are open but empty. No payload can be built, so the result is false and
        // one log row explains it.
        QVERIFY(!eco->EscalaAbateEcotraceMETODO(&escala, &notas));
        QCOMPARE(logRows().at(0).envio, QStringLiteral("Problema com a geração do JSON em EscalaAbateEcotraceMETODO"));

        for (const char *op : {"OP1", "OP2"}) {
            escala.append();
            escala.field(0).setValue(QLatin1String(op));
            escala.field(1).setValue(QStringLiteral("São Gonçalo"));
            escala.field(2).setValue(12);
            escala.post();
        }
        for (const char *k : {"K1", "K2", "K3"}) {
            notas.append();
            notas.field(0).setValue(QLatin1String(k));
            notas.post();
        }
        QVERIFY(eco->EscalaAbateEcotraceMETODO(&escala, &notas));
        const auto posts = sim->requestsTo("/Ecotrace/EscalaAbate");
        // The whole schedule goes out in one request as an array with one object per order.
        QCOMPARE(posts.size(), std::size_t(1));
        const QString body = corpo(posts[0]);
        QVERIFY2(body.contains(QStringLiteral("\"faz_cidade\":\"São Gonçalo\"")), qPrintable(body));
        // The accents are sent as plain UTF-8, while the sign-in payload escapes even a blank.
        QVERIFY(!body.contains(QLatin1String("\\u")));
        const QJsonArray arr = QJsonDocument::fromJson(QByteArray::fromStdString(posts[0].body)).array();
        QCOMPARE(arr.size(), 2);
        for (const auto &v : arr) {
            // The invoices are not divided among the orders: each of the two objects lists the
            // same three keys.
            QCOMPARE(v.toObject().value(QStringLiteral("notas_fiscais")).toArray().size(), 3);
            QCOMPARE(v.toObject().value(QStringLiteral("qtde")).toInt(), 12);
        }
        QCOMPARE(arr[1].toObject().value(QStringLiteral("nr_op")).toString(), QStringLiteral("OP2"));

        // A failure carries the schedule's own prefix, which keeps the reply from reading as JSON.
        sim->setFailure("/Ecotrace/EscalaAbate", Failure{.mode = Mode::ErrorJson, .body = "{\"error\":\"fechada\"}"});
        QVERIFY(!eco->EscalaAbateEcotraceMETODO(&escala, &notas));
        const auto rows = logRows();
        // One row from the empty datasets, one from the successful call and three from the failed
        // attempts make five, so rows[4] is the last attempt.
        QCOMPARE(rows.size(), 5);
        QVERIFY(rows[4].retorno.isNull());
        QCOMPARE(rows[4].mensagem,
                 TFMXEcoTrace::MontaRetornoFalha(QStringLiteral("Não foi possível fechar a Escala de Abate porque houve "
                                                                "falha na comunicação! Por favor, contacte o Setor de TI!\rfechada")));
    }

    void sequenceQuery()
    {
        // The old text shows that the argument is overwritten, on success with the reply and on
        // failure with an empty string.
        QString retorno = QStringLiteral("velho");
        QVERIFY(eco->ConsultaSequencialMETODO_IA(QDateTime(QDate(2026, 12, 15), QTime(23, 59)), QStringLiteral("57"), 2, retorno));
        const auto req = sim->requestsTo("/Ecotrace/ConsultaSequencial").at(0);
        // Only the date is sent: 23:59 on the 15th still gives 2026-12-15.
        QCOMPARE(req.query, std::string("sequenceNr=57&sideNr=2&slaughterDt=2026-12-15"));
        QCOMPARE(req.headers.at("authorization"), "Bearer " + sim->issuedTokens().back());
        QCOMPARE(sim->requestsTo("/auth/get-token").size(), std::size_t(1));
        QCOMPARE(retorno, eco->MSGRetorno);
        QVERIFY(retorno.contains(QLatin1String("\"sequenceNr\":\"57\"")));
        QCOMPARE(logRows().size(), 1);

        sim->setDown(true);
        QVERIFY(!eco->ConsultaSequencialMETODO_IA(QDateTime(QDate(2026, 12, 15), QTime()), QStringLiteral("57"), 1, retorno));
        QCOMPARE(retorno, QString());
        // One row from the successful query plus three from the attempts without a service.
        QCOMPARE(logRows().size(), 4);
    }

    void condemnedCarcassCancellation()
    {
        // Takes no dataset and posts an empty body. Success writes no log row, and a refusal by
        // the service is raised without being logged, as the count at the end of this test
        // confirms.
        QVERIFY(eco->CancelaPesoMortoEcotraceMETODO());
        const auto post = sim->requestsTo("/Ecotrace/CancelaPesoMorto").at(0);
        QCOMPARE(post.body, std::string());
        QVERIFY(logRows().isEmpty());

        sim->setFailure("/Ecotrace/CancelaPesoMorto", Failure{.mode = Mode::ErrorJson, .body = "{\"error\":\"negado\"}"});
        QCOMPARE(erroDe([&] { eco->CancelaPesoMortoEcotraceMETODO(); }), QStringLiteral("negado"));

        sim->setDown(true);
        // A new client has no reply from an earlier call in MSGRetorno, so the count below shows
        // the rows of the token request alone.
        TFMXEcoTrace novo(QString(), 0);
        novo.setDataBaseNameLog(QStringLiteral("DBEcotrace"));
        QVERIFY(!novo.CancelaPesoMortoEcotraceMETODO());
        QCOMPARE(logRows().size(), 3); // the token's own three; no reply to log afterwards
    }

    void credentialsAndTokensStayOutOfLogAndOutput()
    {
        // A service that echoes the credentials and its tokens in the members of its replies,
        // then stops.
        const std::string eco1 = "{\"error\":\"login recusado\",\"email\":\"" + kUsuario.toStdString()
                                 + "\",\"password\":\"" + kSenha.toStdString() + "\"}";
        sim->setFailure(kAuth, Failure{.mode = Mode::ErrorJson, .times = 1, .body = eco1});
        MemDataset ds;
        linhaPeso(ds, 57, 1, 99.5);
        // Starts before the first call of the client, so messages and stderr output from all the
        // operations below are captured.
        CapturedOutput out;
        QVERIFY(eco->AtualizaPesoEcotraceMETODO(&ds));
        sim->setFailure(kAtualiza, Failure{.mode = Mode::ErrorJson, .times = 1,
                                           .body = "{\"error\":\"token recusado\",\"token\":\""
                                                   + sim->issuedTokens().back() + "\"}"});
        QVERIFY(eco->AtualizaPesoEcotraceMETODO(&ds));
        // Places the token and the password one level down, inside a successful reply, to show
        // that nested members are covered as well.
        sim->setReply(kAtualiza, "{\"msg\":\"ok\",\"success\":true,\"pedido\":{\"x-access-token\":\""
                                     + sim->issuedTokens().back() + "\",\"senha\":\"" + kSenha.toStdString() + "\"}}");
        QVERIFY(eco->AtualizaPesoEcotraceMETODO(&ds));
        sim->setDown(true);
        QVERIFY(!eco->AtualizaPesoEcotraceMETODO(&ds));
        QVERIFY(eco->AutenticacaoEcoTraceMETODO().isEmpty());
        // Ends the capture before the checks, so the report of a failing check goes to the real
        // stderr.
        const QString saida = out.text();

        // The escaped form of the password is searched for too, because that is how it appears in
        // the sign-in payload.
        QStringList segredos{kUsuario, kSenha, QStringLiteral("s3nha\\u0020Ultra\\u0023Secreta")};
        for (const std::string &t : sim->issuedTokens())
            segredos << QString::fromStdString(t);
        const auto rows = logRows();
        // The calls above should give eleven rows: two with a failed token, two with a refused
        // request, one with the nested reply, and three for each of the two calls without a
        // service.
        QVERIFY(rows.size() >= 10);
        for (const LogRow &r : rows) {
            for (const QString &s : segredos) {
                QVERIFY2(!r.envio.contains(s) && !r.retorno.toString().contains(s) && !r.mensagem.contains(s) &&
                             !r.identificador.contains(s),
                         qPrintable(s));
            }
        }
        for (const QString &s : segredos)
            QVERIFY2(!saida.contains(s), qPrintable(saida));
        // Masking must not cost the reason for the failure: the error text of the reply that
        // echoed the credentials is still the message.
        QCOMPARE(rows[0].mensagem, QStringLiteral("login recusado"));
    }

    // Only the members that carry a secret are masked, each as a whole value. A short password
    // that equals real data (the year of the slaughter date here) leaves the data alone, and a
    // reply stays the JSON it was, in the log and in what a queued report keeps as its last reply.
    void secretsMaskedAsWholeMembers()
    {
        // Replaces the simulator from init() because the short password would not pass its check.
        // The new one has its own address, so the integration row is updated along with the
        // password.
        sim = std::make_unique<ecotracesim::Simulator>(ecotracesim::Options{.acceptAnyCredentials = true});
        sim->start();
        sql(QStringLiteral("UPDATE \"KORVO_MAT.INTEGRACAO_API\" SET SENHA = '2026', URL = '%1'").arg(url()));
        sim->setReply(kAtualiza, R"({"msg":"abate de 2026-12-15 recebido","success":true,"token":"tk-2026",)"
                                 R"("eco":{"Senha":"2026","x-access-token":"tk-2026","Authorization":"Bearer tk-2026",)"
                                 R"("password":{"valor":2026},"dt_abate":"2026-12-15","ano":2026}})");
        // Member names match regardless of case, as Senha shows, and a value is replaced whole
        // even when it is an object. The number 2026 under ano and the dates stay, because the
        // member's name decides and not its content.
        const QString mascarado =
            QStringLiteral(R"({"msg":"abate de 2026-12-15 recebido","success":true,"token":"***",)"
                           R"("eco":{"Senha":"***","x-access-token":"***","Authorization":"***",)"
                           R"("password":"***","dt_abate":"2026-12-15","ano":2026}})");
        MemDataset ds;
        linhaPeso(ds, 57, 1, 99.5);
        QVERIFY(eco->AtualizaPesoEcotraceMETODO(&ds));
        const auto rows = logRows();
        QCOMPARE(rows.size(), 1);
        // The payload is logged exactly as it was sent, although it contains the digits of the
        // password.
        QCOMPARE(rows[0].envio, corpo(sim->requestsTo(kAtualiza).at(0)));
        QVERIFY(rows[0].envio.contains(QLatin1String("\"in_dt_abate\":\"2026"))); // the password's digits
        QCOMPARE(rows[0].mensagem, QStringLiteral("abate de 2026-12-15 recebido"));
        QCOMPARE(rows[0].retorno.toString(), mascarado);

        QString ultima;
        // Sends the logged payload again through the path for queued reports, which hands back its
        // last reply in the final argument. That copy has to be masked in the same way as the log.
        QCOMPARE(eco->TentativaRelatorio(QStringLiteral("AtualizaPeso"), rows[0].envio, QStringLiteral("chave-1"),
                                         ultima),
                 TFMXEcoTrace::TResultadoTentativa::Enviada);
        QCOMPARE(ultima, mascarado);
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and the generated code needs
// to see the definition.
QTEST_GUILESS_MAIN(tst_MetodosECOTRACE)
#include "tst_MetodosECOTRACE.moc"
