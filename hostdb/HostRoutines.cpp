/*
 * Gives a SQLite host database the stored routines that the program calls by their package names,
 * and turns raw engine errors into messages for the user. Registration ties each name to a
 * function here that receives the connection and an argument list, runs its SQL on that connection
 * and returns a value or null. Errors from the SQL are not caught here, so they reach whoever
 * called the routine. Message translation tries an ordered list of patterns and falls back to the
 * raw text.
 */
#include "hostdb/HostRoutines.h"

#include "db/Types.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/Routines.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <mutex>

namespace hostdb {
namespace {

using db::sqlite::Connection;
using db::sqlite::Routine;

// Takes the time from the db layer's clock rather than straight from the system, and writes it in
// the same text format as parsed client times, so stored values compare alike.
QString nowText()
{
    return db::now().toString(QString::fromLatin1(db::kDateTimeFormat));
}

// "KORVO_PEC.CARCACA_PESAGEM.PESO1" -> table "KORVO_PEC.CARCACA_PESAGEM", column "PESO1".
void splitColumn(const QString &qualified, QString &table, QString &column)
{
    // The last dot is the one that counts, because the table names hold a dot themselves. Without
    // a dot, the whole text is the column and the table stays empty.
    const qsizetype dot = qualified.lastIndexOf(u'.');
    table = dot < 0 ? QString() : qualified.left(dot);
    column = dot < 0 ? qualified : qualified.mid(dot + 1);
}

// The engine names the offending columns after the colon: "T.A, T.B".
QString describeColumns(const QString &list, QString &table)
{
    // For "KORVO_PEC.T.A, KORVO_PEC.T.B" the result is "A, B" and table becomes "KORVO_PEC.T". The
    // caller must pass table in empty, since it is filled from the first item that has one.
    QStringList columns;
    for (const QString &item : list.split(u',', Qt::SkipEmptyParts)) {
        QString t, c;
        splitColumn(item.trimmed(), t, c);
        if (table.isEmpty())
            table = t;
        columns << c;
    }
    return columns.join(QStringLiteral(", "));
}

// Pairs a pattern searched for anywhere in the raw error with the function that builds the message
// from its captures.
struct ErrorRule {
    QRegularExpression pattern;
    std::function<QString(const QRegularExpressionMatch &)> text;
};

const QVector<ErrorRule> &errorRules()
{
    // Built on first use and then shared, so the expressions are created once per process. The
    // order matters, because the first rule that matches decides the message.
    static const QVector<ErrorRule> rules = [] {
        QVector<ErrorRule> r;
        auto rule = [&r](const char *re, std::function<QString(const QRegularExpressionMatch &)> f) {
            r.push_back({QRegularExpression(QString::fromLatin1(re)), std::move(f)});
        };
        rule(R"(UNIQUE constraint failed: ([^\n]+))", [](const QRegularExpressionMatch &m) {
            QString table;
            const QString columns = describeColumns(m.captured(1), table);
            return QStringLiteral("Registro duplicado: já existe um registro em %1 com o mesmo valor de %2.")
                .arg(table, columns);
        });
        rule(R"(NOT NULL constraint failed: ([^\n]+))", [](const QRegularExpressionMatch &m) {
            QString table;
            const QString columns = describeColumns(m.captured(1), table);
            return QStringLiteral("Campo obrigatório não informado: %1 em %2.").arg(columns, table);
        });
        // SQLite does not say which table or key broke the relation, so there is nothing to
        // capture and the message stays general.
        rule(R"(FOREIGN KEY constraint failed)", [](const QRegularExpressionMatch &) {
            return QStringLiteral("Operação não permitida: o registro está relacionado a outros cadastros.");
        });
        rule(R"(CHECK constraint failed: ([^\n]+))", [](const QRegularExpressionMatch &m) {
            return QStringLiteral("Valor inválido: a regra de validação \"%1\" não foi atendida.")
                .arg(m.captured(1).trimmed());
        });
        // Covers "database is locked", "database table is locked", "database schema is locked" and
        // "database is busy" with one message, since the user's remedy is the same: wait and
        // retry.
        rule(R"(database (table |schema )?is locked|database is busy)", [](const QRegularExpressionMatch &) {
            return QStringLiteral("O registro está bloqueado por outro usuário ou estação. "
                                  "Aguarde alguns instantes e tente novamente.");
        });
        rule(R"(no such table: ([^\s]+))", [](const QRegularExpressionMatch &m) {
            return QStringLiteral("Tabela ou visão inexistente no banco de dados: %1.").arg(m.captured(1));
        });
        rule(R"(no such column: ([^\s]+))", [](const QRegularExpressionMatch &m) {
            return QStringLiteral("Coluna inexistente no banco de dados: %1.").arg(m.captured(1));
        });
        rule(R"(disk I/O error)", [](const QRegularExpressionMatch &) {
            return QStringLiteral("Erro de leitura ou gravação no disco do banco de dados. "
                                  "Verifique o disco e tente novamente.");
        });
        rule(R"(database or disk is full)", [](const QRegularExpressionMatch &) {
            return QStringLiteral("Espaço em disco esgotado: o banco de dados não pôde gravar a alteração.");
        });
        rule(R"(attempt to write a readonly database)", [](const QRegularExpressionMatch &) {
            return QStringLiteral("O banco de dados está disponível somente para leitura: "
                                  "a alteração não foi gravada.");
        });
        return r;
    }();
    return rules;
}

// Accepts ids that arrive as a number or as text: 12.0 and "12" both give 12. Passing through a
// double keeps ids exact up to 2^53. Null turns into 0, so callers for which null has its own
// meaning test for it first.
qint64 toId(const QVariant &v)
{
    return static_cast<qint64>(std::llround(v.toDouble()));
}

// Oracle converts a number bound into a text column to its shortest text ("12", not "12.0"),
// and empty text is NULL.
QVariant asText(const QVariant &v)
{
    if (v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
        return {};
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // Whole numbers below 1e15 are printed as integers, so 12.0 gives "12". The rest use up to
        // 15 significant digits, which turns 12.5 into "12.5" and hides binary noise such as
        // 0.30000000000000004.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    return v.toString();
}

// The client sends its local time as "dd/mm/yyyy  hh:mm:ss" with its regional separators.
QVariant parseClientDateTime(const QVariant &v)
{
    // Any single non-digit may separate the parts, and one or more spaces may stand between day
    // and time. The seconds are optional: an unmatched group reads as 0, so "7:08" becomes
    // 07:08:00.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,2})\D(\d{1,2})\D(\d{4})\s+(\d{1,2})\D(\d{1,2})(?:\D(\d{1,2}))?\s*$)"));
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QString::fromLatin1(db::kDateTimeFormat));
    const QRegularExpressionMatch m = re.match(v.toString());
    if (!m.hasMatch())
        return {};
    // The captures run day, month, year, while QDate wants year, month, day. An impossible day
    // such as 31/02 gives an invalid date and so a null result.
    const QDate day(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // QDateTime would take an impossible time ("24:00:00") as midnight.
    if (!day.isValid() || !time.isValid())
        return {};
    const QDateTime dt(day, time);
    return dt.toString(QString::fromLatin1(db::kDateTimeFormat));
}

QVariant mensagemErroRoutine(Connection &, const QVector<QVariant> &args)
{
    if (args.value(0).isNull())
        return {};
    return mensagemErro(args.value(0).toString());
}

// Copies the pending rows into the permanent table in the order of their ids and leaves the
// pending ones in place. Call zeraInconsistencia afterwards: clearing first would lose them, and a
// second call without clearing would insert the same rows again.
QVariant gravaInconsistencia(Connection &c, const QVector<QVariant> &)
{
    // The quotes make schema and table a single SQLite identifier that contains a dot. Unquoted,
    // SQLite would look for an attached database with the schema's name.
    c.executeRaw(QStringLiteral(
                     "INSERT INTO \"KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO\" "
                     "(CODIGO_EMPRESA, DATA, CHAVE, ESPECIE, DOCUMENTO, DESCRICAO_ERRO) "
                     "SELECT CODIGO_EMPRESA, DATA, CHAVE, ESPECIE, DOCUMENTO, DESCRICAO_ERRO "
                     "FROM \"KORVO_FIS.INCONSISTENCIA_CONTABIL_PENDENTE\" ORDER BY ID_PENDENTE"),
                 {});
    return {};
}

QVariant zeraInconsistencia(Connection &c, const QVector<QVariant> &)
{
    c.executeRaw(QStringLiteral("DELETE FROM \"KORVO_FIS.INCONSISTENCIA_CONTABIL_PENDENTE\""), {});
    return {};
}

// Stamps the layout with the current time. A null id does nothing, and an id that matches no row
// changes nothing without an error.
QVariant setarDataUtilizacao(Connection &c, const QVector<QVariant> &args)
{
    if (args.value(0).isNull())
        return {};
    c.executeRaw(QStringLiteral("UPDATE \"KORVO_VEN.LAYOUT_EXP\" SET DATA_UTILIZACAO = ?1 "
                                "WHERE ID_LAYOUT_EXP = ?2"),
                 {nowText(), toId(args[0])});
    return {};
}

// Writes one log row from eight arguments, taken in the order of the columns. The client's time is
// stored twice, parsed and as received, so a time that can't be parsed leaves DATAHORA null but
// its text is still kept. DATA_REGISTRO comes from the local clock instead.
QVariant inserirLogEcotrace(Connection &c, const QVector<QVariant> &args)
{
    // A null resource must stay null, because toId would turn it into 0.
    const QVariant recurso = args.value(0).isNull() ? QVariant() : QVariant(toId(args.value(0)));
    c.executeRaw(QStringLiteral(
                     "INSERT INTO \"KORVO_MAT.INTEGRACAO_LOG_ECOTRACE\" "
                     "(ID_INTEGRACAO_RECURSO, DATAHORA, DATAHORA_TEXTO, IDENTIFICADOR, CHAVE, SITUACAO, "
                     "JSON_ENVIO, JSON_RETORNO, MENSAGEM_RETORNO, DATA_REGISTRO) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
                 {recurso, parseClientDateTime(args.value(1)), asText(args.value(1)), asText(args.value(2)),
                  asText(args.value(3)), asText(args.value(4)), asText(args.value(5)), asText(args.value(6)),
                  asText(args.value(7)), nowText()});
    return {};
}

// Second argument: the side to undo (1 = A, 2 = B); 0 undoes both sides.
QVariant estornaQuartPesagemCarcaca(Connection &c, const QVector<QVariant> &args)
{
    if (args.value(0).isNull())
        return {};
    // The side may be left out or null, and both count as 0, which makes the condition below true
    // for either side.
    const qint64 banda = args.value(1).isNull() ? 0 : toId(args.value(1));
    c.executeRaw(QStringLiteral("DELETE FROM \"KORVO_PCP.QUARTEIO_CARCACA\" "
                                "WHERE ID_CARCACA_PESAGEM = ?1 AND (?2 = 0 OR BANDA = ?2)"),
                 {toId(args[0]), banda});
    return {};
}

// The lot's head count comes from its pens; a lot without pens counts its registered animals.
QVariant quantidadeAnimaisLote(Connection &c, const QVector<QVariant> &args)
{
    if (args.value(0).isNull())
        return {};
    // SUM over no rows is null, and that is what makes COALESCE move on to the animal count. Pens
    // of 12 and 8 give 20 even if 3 animals are registered, while a lot without pens and with 3
    // animals gives 3. With neither, the result is 0.
    const auto r = c.executeRaw(
        QStringLiteral("SELECT COALESCE((SELECT SUM(QUANTIDADE) FROM \"KORVO_PEC.LOTE_ABATE_CURRAL\" "
                       "WHERE ID_LOTE_ABATE = ?1), "
                       "(SELECT COUNT(*) FROM \"KORVO_PEC.REGISTRO_ABATE\" WHERE ID_LOTE_ABATE = ?1))"),
        {toId(args[0])});
    return r.rows.value(0).value(0);
}

} // namespace

// A text that no rule recognises comes back unchanged, so the original error is never lost.
QString mensagemErro(const QString &raw)
{
    for (const ErrorRule &rule : errorRules()) {
        const QRegularExpressionMatch m = rule.pattern.match(raw);
        if (m.hasMatch())
            return rule.text(m);
    }
    return raw;
}

void registerHostRoutines()
{
    // The flag lets any number of callers, on any thread, ask for registration while the list is
    // added once.
    static std::once_flag once;
    std::call_once(once, [] {
        auto add = [](const char *name, int minArgs, int maxArgs,
                      QVariant (*body)(Connection &, const QVector<QVariant> &)) {
            db::sqlite::registerRoutine(Routine{QString::fromLatin1(name), minArgs, maxArgs, body});
        };
        // The two numbers are the fewest and the most arguments a call may pass. A routine whose
        // range is open, such as the quartering reversal with 1 to 2, has to cope with the missing
        // one itself.
        add("KORVO.PKG_ERRO.MENSAGEM_ERRO", 1, 1, mensagemErroRoutine);
        add("KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA", 0, 0, gravaInconsistencia);
        add("KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.ZERA_INCONSISTENCIA", 0, 0, zeraInconsistencia);
        add("KORVO_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO", 1, 1, setarDataUtilizacao);
        add("KORVO_MAT.PKG_INTEGRACAO_LOG.INSERIR_LOG_ECOTRACE", 8, 8, inserirLogEcotrace);
        add("KORVO_PCP.PKG_QUARTEIO.ESTORNA_QUART_PESAGEM_CARCACA", 1, 2, estornaQuartPesagemCarcaca);
        add("KORVO_PEC.PKG_LOTE_ABATE.QUANTIDADE_ANIMAIS_LOTE", 1, 1, quantidadeAnimaisLote);
    });
}

} // namespace hostdb
