/*
 * Prints labels whose layouts are rows of LAYOUT_EXP. imprimirEtiquetas goes through the
 * configured printers and fills a TEtiqueta for each one selected; imprimirEtiqueta reads the
 * layout row and branches on NOVO_LAYOUT. A new layout becomes a parameter list handed to
 * GerarEtiquetaZPL. An old one is turned into a generated SELECT wrapped around the data query,
 * and its rows are sent directly or through a temporary file. The parameter table at the top feeds
 * both routes, and the member Impressaodll tells the old route which way to send.
 */
#include "U_ImpressaoEtiquetaClassificacaoFinal.h"

#include "ParamBinding.h"
#include "PrinterOutput.h"
#include "U_EtiquetaZPL.h"

#include "host/U_FuncoesGerais.h"

#include "core/Codepage.h"
#include "core/Dialogs.h"
#include "core/Erro.h"
#include "core/Format.h"
#include "core/TempDir.h"
#include "db/Query.h"
#include "db/Statement.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// Entries marked Novos are left out when an old layout asks for them; Ambos entries serve both
// kinds.
enum class Layouts { Ambos, Novos };

// A parameter a layout's query may ask for, and how a request supplies it.
struct ParametroEtiqueta {
    // Matched exactly, including case, against the parameter names found in the query.
    const char *nome;
    // Travels with the value: the old route converts by it before binding, the new route passes it
    // on to the parameter list.
    quint8 tipo;
    Layouts layouts;
    // Called only when the query asks for the name, so entries that do a lookup cost nothing
    // otherwise. The flag lets one entry give different values to new and old layouts.
    std::function<QVariant(const TEtiqueta &, bool novo)> valor;
};

// Without a production line (0) the label's own company code is used; otherwise the code is looked
// up by the line. If that lookup gives an empty text, an old layout falls back to the label's
// code, while a new layout receives the empty value as it is.
QVariant codigoEmpresaDaEtiqueta(const TEtiqueta &e, bool novo)
{
    if (e.idLinhaProducao == 0)
        return e.codigoEmpresa;
    const QVariant v =
        BuscaCampo(QStringLiteral("KORVO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                   QStringLiteral("ID_LINHA_PRODUCAO"), QString(), e.idLinhaProducao);
    if (!novo && core::variantToText(v).isEmpty())
        return e.codigoEmpresa;
    return v;
}

// Turns an invalid date into a null QVariant, so that no invalid QDateTime is wrapped and handed
// on as a value.
QVariant dataHora(const QDateTime &dt)
{
    return dt.isValid() ? QVariant(dt) : QVariant();
}

const std::vector<ParametroEtiqueta> &parametrosEtiqueta()
{
    using labels::ftDateTime;
    using labels::ftFloat;
    using labels::ftInteger;
    using labels::ftString;
    // Built on the first call and then shared. The lambdas capture nothing and work only from the
    // label passed to them, so the table can outlive any label. Entry order is the order in which
    // parametrosDaEtiqueta returns its results.
    static const std::vector<ParametroEtiqueta> tabela = {
        {"ID_LOTE_ENTRADA", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return e.idLoteEntrada; }},
        {"NUMERO_CAIXA", ftString, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return QVariant(e.numeroCaixa); }},
        {"ID_IDIOMA", ftFloat, Layouts::Ambos, [](const TEtiqueta &e, bool) { return e.idIdioma; }},
        {"MAQUINA", ftString, Layouts::Ambos,
         [](const TEtiqueta &, bool novo) {
             // The terminal name is upper-cased because it is compared with upper(ESTACAO). Old
             // layouts get the found id as text, new ones get it unchanged.
             const QVariant v = BuscaCampo(
                 QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA"), QStringLiteral("ID_PARAMETRO_BALANCA"),
                 QStringLiteral("upper(ESTACAO)"), QString(), core::upperAscii(NomeTerminal()));
             return novo ? v : QVariant(core::variantToText(v));
         }},
        {"DATA_IMPRESSA", ftDateTime, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return dataHora(e.dataImpressa); }},
        {"DATA_PRODUCAO", ftDateTime, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return dataHora(e.dataProducao); }},
        {"DATA", ftDateTime, Layouts::Novos,
         [](const TEtiqueta &e, bool) { return dataHora(e.dataProducao); }},
        {"PESO", ftFloat, Layouts::Ambos, [](const TEtiqueta &e, bool) { return QVariant(e.pesoLiquido); }},
        {"NUMERO_LOTE", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return QVariant(e.numeroLote); }},
        {"DATA_VALIDADE", ftDateTime, Layouts::Ambos,
         [](const TEtiqueta &e, bool novo) {
             // Old layouts get the expiry date at midnight: 10 May 14:30 is passed as 10 May
             // 00:00. New layouts keep the time, and an invalid date becomes null for both.
             if (novo || !e.dataValidade.isValid())
                 return dataHora(e.dataValidade);
             return QVariant(QDateTime(e.dataValidade.date(), QTime(0, 0)));
         }},
        {"QUANTIDADE", ftFloat, Layouts::Ambos, [](const TEtiqueta &e, bool) { return QVariant(e.qtdPC); }},
        {"CODIGO_PRODUTO", ftString, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return QVariant(e.codigoProduto); }},
        {"TARA_CAIXA", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return QVariant(e.taraCaixa); }},
        {"TARA_EMBALAGEM", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return QVariant(e.taraEmbalagem); }},
        {"PESO_BRUTO", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return QVariant(e.pesoBruto); }},
        {"PESO_LIQUIDO", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return QVariant(e.pesoLiquido); }},
        {"SEQUENCIAL_PRODUTO", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return QVariant(e.sequencialProduto); }},
        {"CODIGO_EMPRESA", ftFloat, Layouts::Ambos, codigoEmpresaDaEtiqueta},
        // EMPRESA is special-cased for internal labels of new layouts (integer, the product code).
        {"EMPRESA", ftFloat, Layouts::Ambos, codigoEmpresaDaEtiqueta},
        {"CLIENTE", ftFloat, Layouts::Ambos, [](const TEtiqueta &e, bool) { return e.codigoCliente; }},
        {"CODIGO_FABRICA", ftString, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return QVariant(e.codigoFabricaCodBar); }},
        {"PRODUTO_SIMILAR", ftString, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return e.codigoProdutoSimilar; }},
        {"SEQUENCIAL_PRODUTO_SIMILAR", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return e.sequencialProdutoSimilar; }},
        {"ID_CARCACA_PESAGEM", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &e, bool) { return e.idCarcacaPesagem; }},
        {"CRACHA", ftString, Layouts::Ambos, [](const TEtiqueta &e, bool) { return QVariant(e.cracha); }},
        {"DATA_ABATE", ftDateTime, Layouts::Ambos, [](const TEtiqueta &e, bool) { return e.dataAbate; }},
        {"EMPRESA_CONECTADA", ftFloat, Layouts::Ambos,
         [](const TEtiqueta &, bool) { return EmpresaAtual(); }},
        {"ID_PALLET", ftFloat, Layouts::Ambos, [](const TEtiqueta &e, bool) { return e.idPallet; }},
        {"ID_GANCHEIRA", ftFloat, Layouts::Ambos, [](const TEtiqueta &e, bool) { return e.idGancheira; }},
        {"BANDA", ftInteger, Layouts::Ambos, [](const TEtiqueta &e, bool) { return QVariant(e.banda); }},
        {"RASTREABILIDADE", ftString, Layouts::Novos,
         [](const TEtiqueta &e, bool) { return QVariant(e.rastreabilidade); }},
        {"ID_TABELA_PCP", ftFloat, Layouts::Novos, [](const TEtiqueta &e, bool) { return e.idTabelaPcp; }},
        {"ID_ITEM_TABELA_PCP", ftFloat, Layouts::Novos,
         [](const TEtiqueta &e, bool) { return e.idItemTabelaPcp; }},
        {"CODIGO_BARRA", ftString, Layouts::Novos,
         [](const TEtiqueta &e, bool) { return QVariant(e.codigoBarrasEtiquetaInterna); }},
    };
    return tabela;
}

// The parameters of the table above that occur among `nomes`, in table order.
QVector<TParametrosEtiqueta> parametrosDaEtiqueta(const TEtiqueta &e, bool novo, const QStringList &nomes)
{
    QVector<TParametrosEtiqueta> out;
    for (const ParametroEtiqueta &p : parametrosEtiqueta()) {
        const QString nome = QString::fromLatin1(p.nome);
        // The check comes before p.valor is called, so a name the query does not use never
        // triggers its database lookup.
        if (!nomes.contains(nome) || (!novo && p.layouts == Layouts::Novos))
            continue;
        // New layouts get this parameter only for internal labels; old ones were already turned
        // away by the Novos test above.
        if (novo && nome == QLatin1String("CODIGO_BARRA") && !e.etiquetaInterna)
            continue;
        if (novo && nome == QLatin1String("EMPRESA") && e.etiquetaInterna) {
            // The continue after this keeps the table's own EMPRESA value from being added as a
            // second entry.
            out.push_back({nome, QVariant(e.codigoProduto), labels::ftInteger});
            continue;
        }
        out.push_back({nome, p.valor(e, novo), p.tipo});
    }
    return out;
}

// Quotes a text for use inside generated SQL, doubling inner apostrophes: D'OESTE becomes
// 'D''OESTE'. The replacement works on a copy because QString::replace changes the string in
// place.
QString sqlLiteral(const QString &s)
{
    return u'\'' + QString(s).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The temporary label file, created exclusively in the private folder and removed when
// the print is over, whatever happens.
class ArquivoEtiqueta {
public:
    explicit ArquivoEtiqueta(const QString &numeroCaixa)
    {
        // The box number becomes part of a file name: keep it inside the folder.
        QString caixa = numeroCaixa;
        // A box number of 12/3 gives etiqueta_12_3. A NUL character would end the path early once
        // it reaches open() as a C string.
        caixa.replace(u'/', u'_').replace(QChar(0), u'_');
        const QString base = core::privateTempDir() + QStringLiteral("/etiqueta_") + caixa;
        nome_ = base;
        // Tries the plain name first, then names with a time stamp, as long as criar() reports
        // that the name is taken. The counter reaches 11 when the twelfth attempt has failed, and
        // the print is then aborted. Other failures leave criar() as an Erro and end the loop at
        // once.
        for (int tentativas = 0; !criar(); ++tentativas) {
            if (tentativas == 11)
                throw Abort();
            nome_ = base + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_HH_mm_ss"));
        }
    }
    // Closing again after fechar() does no harm, and on an error path this is the call that closes
    // the descriptor before the name is removed.
    ~ArquivoEtiqueta()
    {
        file_.close();
        QFile::remove(nome_);
    }
    // A copy would share the same path, and the first of the two to be destroyed would delete the
    // file under the other.
    ArquivoEtiqueta(const ArquivoEtiqueta &) = delete;
    ArquivoEtiqueta &operator=(const ArquivoEtiqueta &) = delete;

    const QString &nome() const { return nome_; }
    // Writes UTF-8, which ImprimirArquivo relies on when it reads the file back. A failed write is
    // not reported here but shows up in fechar().
    void escreverLinha(const QString &linha) { file_.write(linha.toUtf8() + "\r\n"); }
    // False when the text could not all reach the disk.
    bool fechar()
    {
        // The buffer is flushed and the error state read before close(), since close() returns
        // nothing that would reveal a failed write.
        const bool ok = file_.flush() && file_.error() == QFileDevice::NoError;
        file_.close();
        return ok;
    }

private:
    // Returns false only when the name already exists, which tells the constructor to try another
    // one; any other failure throws. O_EXCL makes the existence test and the creation a single
    // step, so a file that is already there is never opened or overwritten. Mode 0600 limits
    // access to the owner, and O_CLOEXEC keeps the descriptor out of programs started by this
    // process.
    bool criar()
    {
        const int fd =
            ::open(QFile::encodeName(nome_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                return false;
            throw Erro(QStringLiteral("Não foi possível criar o arquivo temporário %1.").arg(nome_));
        }
        // With AutoCloseHandle the QFile owns the descriptor from here on and closes it.
        if (!file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw Erro(QStringLiteral("Não foi possível criar o arquivo temporário %1.").arg(nome_));
        }
        return true;
    }

    // Kept separately because a QFile opened from a descriptor does not know its path, which the
    // destructor needs for the removal.
    QString nome_;
    QFile file_;
};

// Clears a flag when the scope ends, also by an error.
struct LimpaFlag {
    // A reference to the caller's flag, which must therefore outlive this object.
    bool &flag;
    ~LimpaFlag() { flag = false; }
};

} // namespace

// Starts with two empty printer entries. imprimirEtiquetas skips an entry until it has both a port
// and a list of pieces.
TImprimeEtqClass::TImprimeEtqClass(const QString &sDatabaseEtiquetas) :
    FConfig(2), FDataBaseImpressaoEtiqueta(sDatabaseEtiquetas)
{
}

// Loads the layout row and picks the route. A layout id with no row shows a warning and throws
// Abort, so false is never used to report a missing layout.
bool TImprimeEtqClass::imprimirEtiqueta(TEtiqueta etiqueta)
{
    const TEtiqueta &e = etiqueta;
    const QString id = core::floatToStr(e.idLayoutImpressao);
    db::Query layout(QStringLiteral("data_base"));
    layout.setSql(QStringLiteral(
        "SELECT /*PRG #8214*/ L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, "
        "L.ID_IDIOMA, L.SQL, L.ATIVO, NVL(L.NOVO_LAYOUT, 0) NOVO_LAYOUT FROM KORVO_VEN.LAYOUT_EXP "
        "L WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT"));
    layout.setParam(QStringLiteral("ID_LAYOUT"), e.idLayoutImpressao);
    layout.open();
    if (layout.isEmpty()) {
        core::dialogs().warning(QStringLiteral("Verifique a existência do Layout Informado(%1)!").arg(id));
        throw Abort();
    }
    // The query turns a null NOVO_LAYOUT into 0, so a layout that was never marked takes the old
    // route. The old route also receives the open dataset, because it still reads ATIVO, SQL and
    // ID_LAYOUT_EXP from this row.
    if (layout.fieldByName(QStringLiteral("NOVO_LAYOUT")).asFloat() == 1)
        return imprimirLayoutNovo(e, layout.fieldByName(QStringLiteral("SQL")).asString());
    return imprimirLayoutAntigo(e, layout, id);
}

// The layout's own SQL decides which parameters are gathered. They go into the list in table
// order, followed by the caller's additional ones, and GerarEtiquetaZPL does the rest.
bool TImprimeEtqClass::imprimirLayoutNovo(const TEtiqueta &e, const QString &layoutSql)
{
    TParametrosEtiquetaList lista;
    const QStringList nomes = db::parameterNames(layoutSql);
    for (const TParametrosEtiqueta &p : parametrosDaEtiqueta(e, true, nomes))
        lista.Add(p.nome, p.valor, p.tipoDados);
    // A null pointer means there are no additional parameters. The dataset is the caller's: it is
    // read from its first row and left at its end, and its values are passed as text.
    if (db::Query *adicionais = e.Q_ParametrosAdicionais) {
        for (adicionais->first(); !adicionais->eof(); adicionais->next())
            lista.Add(adicionais->fieldByName(QStringLiteral("parametro")).asString(),
                      adicionais->fieldByName(QStringLiteral("valor")).asString(), labels::ftString);
    }
    return lista.GerarEtiquetaZPL(e.portaImpressora, e.sqlFixaImpressao, e.idLayoutImpressao, QString());
}

// Opens the data query to learn its columns, turns the layout's fields into SELECT expressions
// over it, and runs the combined statement with the same parameters. The rows are then sent as one
// text or written as lines to the temporary file, after which the use of the layout and, if
// wanted, the print are recorded.
bool TImprimeEtqClass::imprimirLayoutAntigo(const TEtiqueta &e, db::Dataset &layout, const QString &id)
{
    Impressaodll = false;
    // Impressaodll is a member and outlives the call, so the guard resets it on return, Abort and
    // Erro alike.
    LimpaFlag limpa{Impressaodll};

    ArquivoEtiqueta arquivo(e.numeroCaixa);

    if (layout.fieldByName(QStringLiteral("ATIVO")).asFloat() == 0) {
        core::dialogs().warning(
            QStringLiteral("O Layout Informado(%1) encontra-se inativo! Por favor, verifique!").arg(id));
        throw Abort();
    }

    // A fixed SQL on the label replaces the layout's own. imprimirEtiquetas uses this to limit the
    // layout's query to the pieces of one printer.
    const QString sqlDados = core::trim(e.sqlFixaImpressao).isEmpty()
                                 ? layout.fieldByName(QStringLiteral("SQL")).asString()
                                 : core::trim(e.sqlFixaImpressao);
    db::Query dados(QStringLiteral("data_base"));
    dados.setSql(sqlDados);
    for (const TParametrosEtiqueta &p : parametrosDaEtiqueta(e, false, dados.paramNames())) {
        QVariant v;
        // Binds the converted value when convertParam succeeds and the original value when it does
        // not.
        dados.setParam(p.nome, labels::convertParam(p.valor, p.tipoDados, v) ? v : p.valor);
    }
    // Must be open before the loop below: MontarColuna asks it for the kind of each column. Its
    // rows are not read here; the generated query fetches them again.
    dados.open();

    db::Query campos(QStringLiteral("data_base"));
    campos.setSql(QStringLiteral(
        "SELECT /*PRG #8214*/ r.ordem ordem_registro , l.ID_LAYOUT_EXP_CAMPO , l.ID_LAYOUT_EXP_REGISTRO , "
        "l.ORDEM , "
        "l.TIPO , l.FORMATO , l.TAMANHO , l.CONTEUDO , l.NOME , l.ELIMINA_ESPACO_VAZIO , r.FIXO FROM "
        "KORVO_VEN.LAYOUT_EXP_CAMPO l, korvo_ven.layout_exp_registro r WHERE l.id_layout_exp_registro = "
        "r.id_layout_exp_registro AND r.id_layout_exp = :id_layout_exp ORDER BY r.ordem, l.ordem"));
    // The order by record and then by field sets the order of the generated columns, and so the
    // order of the text on the label.
    campos.setParam(QStringLiteral("id_layout_exp"),
                    layout.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asFloat());
    campos.open();
    QString colunas;
    QVector<bool> colunaDeDados; // value columns, as opposed to the layout's own text
    for (campos.first(); !campos.eof(); campos.next()) {
        const QString coluna = MontarColuna(campos, dados);
        const QString tipoCampo = campos.fieldByName(QStringLiteral("TIPO")).asString();
        // One field of type U is enough to send the whole label directly instead of through the
        // file.
        if (tipoCampo == QLatin1String("U"))
            Impressaodll = true;
        // Skipping before the append below keeps colunaDeDados in step with the generated columns,
        // entry i describing column i.
        if (core::trim(coluna).isEmpty())
            continue;
        colunaDeDados << (tipoCampo == QLatin1String("V") || tipoCampo == QLatin1String("U"));
        colunas += colunas.isEmpty() ? QStringLiteral("SELECT ") + coluna : QStringLiteral(", \r") + coluna;
    }

    db::Query gerada(QStringLiteral("data_base"));
    // A layout without usable fields still needs one column to be valid SQL, hence SELECT NULL
    // LINHA. It returns as many rows as the data query, so the empty test below keeps its meaning.
    gerada.setSql(colunas.isEmpty() ? QStringLiteral("SELECT NULL LINHA FROM (") + sqlDados + u')'
                                    : colunas + QStringLiteral("   FROM (") + sqlDados + u')');
    // The data query sits inside the generated one with its parameter names unchanged, so the
    // values already bound are copied over.
    for (const auto &[nome, valor] : dados.params().items())
        gerada.setParam(nome, valor);
    gerada.open();

    const double idLayout = e.idLayoutImpressao;
    // No data means nothing is sent or registered. The warning lists each parameter with its
    // value, the layout is still marked as used when its id is not 0, and the caller gets false.
    if (gerada.isEmpty()) {
        QString lista;
        const QStringList nomes = dados.paramNames();
        for (const QString &nome : nomes)
            lista += nome + QStringLiteral(" = ") + core::variantToText(dados.params().value(nome)) + u'\r';
        core::dialogs().warning(
            QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (%1) ! "
                           "Parametros: %2Total parametros: %3")
                .arg(id, lista, QString::number(nomes.size())));
        if (idLayout != 0)
            MarcaUsoLayout(QStringLiteral("data_base"), idLayout);
        return false;
    }

    const QStringList nomesColunas = gerada.fieldNames();
    const auto valorDaColuna = [&](int i, const QString &valor) {
        // Control characters are removed only from data columns; the layout's own text keeps them,
        // as they may be printer commands. The size test covers the LINHA query, for which
        // colunaDeDados is empty.
        return i < colunaDeDados.size() && colunaDeDados[i] ? labels::removeControlChars(valor) : valor;
    };
    bool resultado = true;
    if (Impressaodll) {
        QString texto;
        for (gerada.first(); !gerada.eof(); gerada.next())
            for (int i = 0; i < nomesColunas.size(); ++i) {
                // Rows and columns are joined without any separator. Columns that MontarColuna
                // named with the UNICODE suffix, such as X1UNICODE, go through HexParaTexto first.
                const QString valor = gerada.field(i).asString();
                texto += valorDaColuna(i, nomesColunas[i].contains(QLatin1String("UNICODE"))
                                              ? HexParaTexto(core::toWindows1252(valor))
                                              : valor);
            }
        // This route writes nothing to the file; it is closed here and removed when the function
        // ends.
        arquivo.fechar();
        try {
            EnviarTextoImpressora(texto, e.portaImpressora);
        } catch (const std::exception &) {
            // A failed send is reported through the result instead of an exception, so the steps
            // after this branch still run.
            resultado = false;
        }
    } else {
        // Columns of one line share its alias; duplicates come back as X1, X1_1, X1_2...
        QStringList linhas;
        QVector<int> linhaDaColuna;
        for (const QString &nome : nomesColunas) {
            const QString alias = nome.section(u'_', 0, 0);
            if (!linhas.contains(alias))
                linhas << alias;
            linhaDaColuna << static_cast<int>(linhas.indexOf(alias));
        }
        for (gerada.first(); !gerada.eof(); gerada.next()) {
            // Every row starts with fresh texts, so a query returning 3 rows over 2 aliases writes
            // 6 lines.
            QStringList textos(linhas.size());
            for (int i = 0; i < nomesColunas.size(); ++i)
                textos[linhaDaColuna[i]] += valorDaColuna(i, gerada.field(i).asString());
            for (const QString &t : textos)
                arquivo.escreverLinha(core::trim(t));
        }
        // The lines must be flushed and closed here because ImprimirArquivo opens the same path
        // again for reading.
        resultado = arquivo.fechar();
    }

    if (idLayout != 0)
        MarcaUsoLayout(QStringLiteral("data_base"), idLayout);
    // Needs both the flag and a non-blank cracha, which is part of the condition that finds the
    // records to update.
    if (e.setaImpressaoClassificacaoFinalRastreabilidade && !core::trim(e.cracha).isEmpty())
        RegistrarImpressao(e);
    // A direct label was already sent above. The file has to be printed before this function
    // returns, since arquivo deletes it on leaving.
    if (!Impressaodll)
        ImprimirArquivo(arquivo.nome(), e.portaImpressora);
    return resultado;
}

// Sends the content as one block to the default printer or to a port. It returns 1 on every path
// that does not throw, including a missing or empty file, so the result cannot tell whether
// anything was sent.
qint32 TImprimeEtqClass::ImprimirArquivo(const QString &arquivo, const QString &porta)
{
    QFile f(arquivo);
    if (!f.exists())
        return 1;
    if (!f.open(QIODevice::ReadOnly))
        throw Erro(QStringLiteral("Problemas ao acessar o arquivo de impressão \"%1\"!").arg(arquivo));
    const QByteArray conteudo = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw Erro(QStringLiteral("Problemas ao acessar o arquivo de impressão \"%1\"!").arg(arquivo));
    f.close();
    // Line by line, joined without separators: the line breaks go.
    QString texto = QString::fromUtf8(conteudo);
    // Lines A and B, stored as A CR LF B CR LF, become AB; a single CR LF is added again when
    // sending.
    texto.remove(u'\r').remove(u'\n');
    if (texto.isEmpty())
        return 1;
    try {
        // These two exact names select the default printer, which receives UTF-8. Any other value
        // is taken as a port and receives Windows-1252.
        if (porta == QLatin1String("TSPRN") || porta == QLatin1String("PRN"))
            labels::printTextOnDefault(texto.toUtf8() + "\r\n");
        else
            labels::writeToPort(porta, core::toWindows1252(texto) + "\r\n");
    } catch (const labels::DestinoRecusado &) {
        // Passed on unchanged, so that the handler below does not replace it with the general
        // connection message.
        throw;
    } catch (const std::exception &) {
        throw Erro(QStringLiteral("Problemas ao abrir conexão com a porta %1 da impressora !").arg(porta));
    }
    return 1;
}

// Marks the slaughter records of this label as printed. They are matched by the first four
// characters of CRACHA, the date and the company, so 12345 also marks a record with 12340 on the
// same day.
void TImprimeEtqClass::RegistrarImpressao(const TEtiqueta &etiqueta)
{
    static const QString condicoes =
        QStringLiteral(" WHERE SUBSTR(CRACHA,1,4) = SUBSTR(:CRACHA,1,4) AND DATA_ABATE = :DATA_ABATE AND "
                       "CODIGO_EMPRESA = :CODIGO_EMPRESA");
    static const QString imprimiu =
        QStringLiteral("UPDATE KORVO_PEC.REGISTRO_ABATE SET IMPRIMIU = 1") + condicoes;
    db::Query q(QStringLiteral("data_base"));
    // A first print just sets IMPRIMIU. A second copy runs a block that marks SEGUNDA_VIA on
    // records already printed and, if there are none, records a first print instead. SQL%NOTFOUND
    // refers to the latest statement, so the IF has to follow the first UPDATE directly.
    if (!etiqueta.seta2ViaImpressa)
        q.setSql(imprimiu);
    else
        q.setSql(QStringList{
            QStringLiteral("BEGIN"),
            QStringLiteral(
                "  UPDATE KORVO_PEC.REGISTRO_ABATE SET SEGUNDA_VIA = 1, USUARIO_SEGUNDA_VIA = TRIM(USER)")
                + condicoes + QStringLiteral(" AND NVL(IMPRIMIU,0) = 1;"),
            QStringLiteral("  IF SQL%NOTFOUND THEN"), QStringLiteral("    ") + imprimiu + u';',
            QStringLiteral("  END IF;"), QStringLiteral("END;")});
    QVariant dataAbate;
    labels::convertParam(etiqueta.dataAbate, labels::ftDateTime, dataAbate);
    QVariant empresa;
    labels::convertParam(etiqueta.codigoEmpresa, labels::ftFloat, empresa);
    q.setParam(QStringLiteral("CRACHA"), etiqueta.cracha);
    // The time is cut to midnight because the condition compares DATA_ABATE for equality. With no
    // date a null is bound, and in SQL an equality with null matches no record.
    q.setParam(QStringLiteral("DATA_ABATE"),
               dataAbate.isNull() ? QVariant()
                                  : QVariant(QDateTime(dataAbate.toDateTime().date(), QTime(0, 0))));
    q.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
    q.execSql();
}

// Reads the current row of campos and the column kinds of dados without moving either. In every
// branch trimming wins over padding when a field asks for both.
QString TImprimeEtqClass::MontarColuna(db::Dataset &campos, db::Dataset &dados)
{
    const auto texto = [&](const char *nome) {
        return campos.fieldByName(QString::fromLatin1(nome)).asString();
    };
    const QString tipo = texto("TIPO");
    // For types V and U this is the name of a data column; for other types it is the text to
    // print.
    const QString c = texto("CONTEUDO");
    const QString q = sqlLiteral(c);
    const QString f = sqlLiteral(texto("FORMATO"));
    const QString w = texto("TAMANHO");
    // Fields of one record share the alias, so all the fields of record 3 become X3. The caller
    // uses this to put them back together on one line.
    const QString alias = QStringLiteral(" AS X") + texto("ORDEM_REGISTRO");
    const bool apara = campos.fieldByName(QStringLiteral("ELIMINA_ESPACO_VAZIO")).asFloat() == 1;
    const bool fixo = campos.fieldByName(QStringLiteral("FIXO")).asFloat() == 1;

    // The layout's own text becomes an SQL literal. With text Peso:, size 10 and FIXO set, record
    // 1 gives RPAD('Peso:', 10) AS X1.
    if (tipo != QLatin1String("V") && tipo != QLatin1String("U")) {
        if (apara)
            return QStringLiteral(" TRIM(") + q + u')' + alias;
        return fixo ? QStringLiteral(" RPAD(") + q + QStringLiteral(", ") + w + u')' + alias : q + alias;
    }

    // Ends up at the end of the alias, where imprimirLayoutAntigo looks for it to decide which
    // values need HexParaTexto.
    const QString u = tipo == QLatin1String("U") ? QStringLiteral("UNICODE") : QString();
    // The quotes make Oracle take the name literally, so it must match the data query's column in
    // case as well.
    const QString col = u'"' + c + u'"';
    // Fixes the comma as decimal sign and the point as group sign whatever the session uses:
    // 1234.5 with format 9G990D00 prints as 1.234,50. The apostrophes are doubled because they sit
    // inside an SQL literal.
    const QString nls = QStringLiteral(", 'NLS_NUMERIC_CHARACTERS='',.''')");
    QString valor;
    switch (dados.fieldByName(c).kind()) {
    case db::FieldKind::Integer:
    case db::FieldKind::Float:
        valor = QStringLiteral("TO_CHAR(") + col + QStringLiteral(", ") + f + nls;
        // TO_CHAR leaves blanks on the left of a number, so it is trimmed before being padded on
        // the right. With format 990D00 and size 8, 12.5 gives 12,50 followed by three blanks.
        if (fixo)
            return apara
                       ? QStringLiteral(" TRIM(") + valor + u')' + alias + u
                       : QStringLiteral(" RPAD(TRIM(") + valor + QStringLiteral("), ") + w + u')' + alias + u;
        return (apara ? QStringLiteral(" TRIM( ") + valor + u')' : u' ' + valor) + alias + u;
    case db::FieldKind::DateTime:
        valor = QStringLiteral("TO_CHAR(") + col + QStringLiteral(" , ") + f + u')';
        if (fixo)
            return (apara ? QStringLiteral(" TRIM(") + valor + u')'
                          : QStringLiteral(" RPAD(") + valor + QStringLiteral(", ") + w + u')')
                   + alias + u;
        return (apara ? QStringLiteral(" TRIM( ") + valor + u')' : u' ' + valor) + alias + u;
    // Text columns are used as they are; FORMATO plays no part here.
    case db::FieldKind::Text:
        if (apara)
            return QStringLiteral(" TRIM(") + col + u')' + alias + u;
        return (fixo ? QStringLiteral(" RPAD(") + col + QStringLiteral(", ") + w + u')' : u' ' + col) + alias
               + u;
    }
    // A column of any other kind yields an empty text, which the caller takes as a field to leave
    // out.
    return {};
}

// Prints the same layout once for each matching printer entry, each time limited to the pieces of
// that entry.
void TImprimeEtqClass::imprimirEtiquetas(const QString &pCodigoBarras, bool /*pUltima*/,
                                         qint32 /*pSegundaVia*/, const QString &pPorta, qint16 pbanda)
{
    db::Query q(FDataBaseImpressaoEtiqueta);
    q.setSql(QStringLiteral(" select sql from korvo_ven.layout_exp where id_layout_exp = :id_layout_exp "));
    q.setParam(QStringLiteral("id_layout_exp"), static_cast<qlonglong>(FIDLayout));
    q.open();
    const QString s = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("sql")).asString();

    // A false result from one printer does not stop the next, but an exception leaves the loop and
    // the remaining printers are not reached.
    for (int i = 0; i < FConfig.size(); ++i) {
        const TLayoutEtq &cfg = FConfig[i];
        // Without pPorta, each entry that has a port is used; with pPorta, only entries with
        // exactly that port.
        if (!((!cfg.Porta.isEmpty() && pPorta.isEmpty()) || (!pPorta.isEmpty() && cfg.Porta == pPorta)))
            continue;
        // An empty list would produce IN (), which is not valid SQL.
        if (cfg.Pecas.isEmpty())
            continue;
        TEtiqueta e;
        e.imprimeTesteira = true;
        e.qtdEtiquetas = 1;
        // A fixed text in place of a box number; in the old route it also forms the temporary
        // file's name, etiqueta_ISENTO.
        e.numeroCaixa = QStringLiteral("ISENTO");
        e.dataAbate = FDataAbate.isValid() ? QVariant(QDateTime(FDataAbate, QTime(0, 0))) : QVariant();
        e.idLayoutImpressao = FIDLayout;
        e.portaImpressora = cfg.Porta;
        // The layout's query must return a column ORIGEM for this filter. With Pecas set to 1,2
        // the statement ends in WHERE ORIGEM IN (1,2).
        e.sqlFixaImpressao = QStringLiteral("SELECT T.*                                          FROM (") + s
                             + QStringLiteral(" ) T           ") + QStringLiteral(" WHERE ORIGEM IN (")
                             + cfg.Pecas + QStringLiteral(")           ");
        e.banda = pbanda;
        e.cracha = core::trim(pCodigoBarras);
        e.codigoEmpresa = EmpresaAtual();
        e.dataBaseName = FDataBaseImpressaoEtiqueta;
        // Only entry 0 asks for registration, so a carcass printed through both entries is not
        // recorded twice.
        e.setaImpressaoClassificacaoFinalRastreabilidade = i == 0;
        imprimirEtiqueta(e);
    }
}
