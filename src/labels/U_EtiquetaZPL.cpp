/*
 * Prints labels by filling a stored ZPL template from the rows of a data query and handing each
 * result to a printer destination. GerarEtiquetaZPL picks the template for the printer's
 * resolution, binds the query's parameters from the list, then runs fillTemplate and
 * EnviarTextoImpressora row by row, so the parameters the query names must be added beforehand.
 * fillTemplate works on positions in the untouched template: it finds the placeholders, then the
 * field data around them, settles the escaping, and only then writes the output.
 */
#include "U_EtiquetaZPL.h"

#include "ParamBinding.h"
#include "PrinterOutput.h"

#include "host/U_FuncoesGerais.h"

#include "core/Codepage.h"
#include "core/Erro.h"
#include "core/Format.h"
#include "db/Query.h"

// Value must not be null, because GetParam dereferences every entry it passes. Returns the index
// of the new record.
int TParametrosEtiquetaList::Add(std::unique_ptr<TParametrosEtiqueta> Value)
{
    items_.push_back(std::move(Value));
    return Count() - 1;
}

int TParametrosEtiquetaList::Add(const QString &nome, const QVariant &valor, quint8 tipoDados)
{
    return Add(std::make_unique<TParametrosEtiqueta>(TParametrosEtiqueta{nome, valor, tipoDados}));
}

// Linear search that ignores case, so "peso" finds "PESO". With duplicate names the earliest added
// wins. The pointer survives later Add calls, since the vector moves only its unique_ptrs and not
// the records, but it dies with the list.
PParametrosEtiqueta TParametrosEtiquetaList::GetParam(const QString &ParamName) const
{
    const QString wanted = ParamName.toUpper();
    for (const auto &p : items_)
        if (p->nome.toUpper() == wanted)
            return p.get();
    return nullptr;
}

bool TParametrosEtiquetaList::GerarEtiquetaZPL(const QString &pPorta, const QString &pSQL, double pIdLayout,
                                               const QString &pResolucao)
{
    const QString id = core::floatToStr(pIdLayout);

    QString resolucao = pResolucao;
    // An empty resolution falls back to the one stored for this company and station, and to "1"
    // (203 dpi) when the station has no row.
    if (resolucao.isEmpty()) {
        db::Query q;
        q.setSql(QStringList{QStringLiteral(" select B.RESOLUCAO_IMPRESSORA_ZEBRA "),
                             QStringLiteral("   from korvo_pcp.parametro_balanca b "),
                             QStringLiteral("  where b.codigo_empresa = :codigo_empresa "),
                             QStringLiteral("    and b.estacao = :estacao ")});
        q.setParam(QStringLiteral("codigo_empresa"), EmpresaAtual().toLongLong());
        q.setParam(QStringLiteral("estacao"), NomeTerminal());
        q.open();
        resolucao = q.isEmpty() ? QStringLiteral("1") : q.field(0).asString();
    }

    db::Query layout;
    layout.setSql(QStringList{
        QStringLiteral(
            "SELECT L.SQL, L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi "),
        QStringLiteral("  FROM KORVO_VEN.LAYOUT_EXP L "),
        QStringLiteral(" WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP "),
        QStringLiteral("   AND L.NOVO_LAYOUT = 1 ")});
    layout.setParam(QStringLiteral("ID_LAYOUT_EXP"), pIdLayout);
    layout.open();
    if (layout.isEmpty())
        throw Erro(QStringLiteral("Layout Etiqueta (%1) não localizado. Por favor verifique.").arg(id));
    // The layout's own SQL must be filled in even when pSQL is about to replace it.
    const QString layoutSql = layout.field(0).asString();
    if (core::trim(layoutSql).isEmpty())
        throw Erro(
            QStringLiteral("O campo Comando SQL do Layout Etiqueta (%1) está vazio. Por favor verifique.")
                .arg(id));
    // coluna is the position in the SELECT above, where 0 is the SQL and 1 to 3 are the templates;
    // reordering that list means changing these numbers too.
    static const struct {
        const char *resolucao;
        int coluna;
        const char *dpi;
    } modelos[] = {{"1", 1, "203 dpi"}, {"2", 2, "300 dpi"}, {"3", 3, "600 dpi"}};
    QString modelo;
    for (const auto &m : modelos) {
        if (resolucao != QLatin1String(m.resolucao))
            continue;
        // Just the template for the chosen resolution is checked, so a layout may leave the others
        // blank.
        modelo = layout.field(m.coluna).asString();
        if (core::trim(modelo).isEmpty())
            throw Erro(QStringLiteral(
                           "O campo Código ZPL %1 do Layout Etiqueta (%2) está vazio. Por favor verifique.")
                           .arg(QLatin1String(m.dpi), id));
    }

    db::Query dados;
    dados.setSql(pSQL.isEmpty() ? layoutSql : pSQL);
    const QStringList nomes = dados.paramNames();
    // All names are checked before any value is converted, so a missing parameter is reported
    // ahead of a bad value. Entries in the list that the query does not name are ignored.
    for (const QString &nome : nomes)
        if (!GetParam(nome))
            throw Erro(QStringLiteral("Parâmetro (%1) informado no SQL do Layout de Etiqueta (%2) não "
                                      "previsto na Rotina de Impressão")
                           .arg(nome, id));
    for (const QString &nome : nomes) {
        const PParametrosEtiqueta p = GetParam(nome);
        QVariant valor;
        if (!labels::convertParam(p->valor, p->tipoDados, valor))
            throw Erro(QStringLiteral("Atenção Problemas no parâmetro %1 com valor %2 e tipo de dados %3")
                           .arg(nome, core::variantToText(p->valor), QString::number(p->tipoDados)));
        dados.setParam(nome, valor);
    }

    dados.open();
    const QStringList colunas = dados.fieldNames();
    // A query without rows sends nothing and still returns true.
    for (dados.first(); !dados.eof(); dados.next()) {
        QVector<QVariant> valores;
        valores.reserve(colunas.size());
        for (int i = 0; i < colunas.size(); ++i)
            valores << dados.field(i).value();
        EnviarTextoImpressora(labels::fillTemplate(modelo, colunas, valores), pPorta);
        // Runs after the send, so a row whose label raised an error is not marked.
        MarcaUsoLayout(QStringLiteral("Data_Base"), pIdLayout);
    }
    return true;
}

void EnviarTextoImpressora(const QString &texto, const QString &porta)
{
    // Blank text is dropped before the destination is looked at, so it raises nothing even for a
    // bad one.
    if (core::trim(texto).isEmpty())
        return;
    try {
        // This route leaves before the line end is appended. GENERIC matches in any case, while
        // TSPRN below must match exactly; "tsprn" would be taken as a path.
        if (core::upperAscii(porta) == QLatin1String("GENERIC")) {
            ImprimirRaw(QStringLiteral("Generic"), texto);
            return;
        }
        const QByteArray bytes = texto.toUtf8() + "\r\n";
        if (porta == QLatin1String("TSPRN"))
            labels::printTextOnDefault(bytes);
        else
            labels::writeToPort(porta, bytes);
    } catch (const labels::DestinoRecusado &) {
        // Must stay ahead of the std::exception handler, which would replace the refusal's own
        // explanation with the general message.
        throw;
    } catch (const std::exception &) {
        throw Erro(QStringLiteral("Problemas ao abrir conexão com a porta %1 da impressora !").arg(porta));
    }
}

void ImprimirRaw(const QString &nomeImpressora, const QString &texto)
{
    labels::printRaw(nomeImpressora, texto.toUtf8());
}

namespace labels {

namespace {

// A placeholder found in the template and the text that takes its place.
struct Marca {
    qsizetype inicio;
    // One past the closing ">>", so the text from inicio up to fim is what gets replaced.
    qsizetype fim;
    QString valor;
};

// The data of one ^FD/^FV field: the only place where ZPL's hex escape can neutralise a
// caret or tilde coming from the database.
struct Campo {
    qsizetype comando; // the '^' of ^FD/^FV
    qsizetype inicio;
    // Index of the next '^' or '~', or the template's size when none follows.
    qsizetype fim;
    bool temFH;
    QChar indicador;
    // Set by fillTemplate when a value needs escaping and the template gave the field no ^FH.
    bool inserirFH = false;
};

// Matches the prefix exactly and the two command letters in any case. The bounds test also
// guarantees that i + 3 is at most the text's size.
bool comandoEm(const QString &t, qsizetype i, QChar prefixo, const char *nome)
{
    return i + 2 < t.size() && t[i] == prefixo && t[i + 1].toUpper() == QLatin1Char(nome[0])
           && t[i + 2].toUpper() == QLatin1Char(nome[1]);
}

QList<Campo> camposZpl(const QString &t)
{
    QList<Campo> campos;
    qsizetype inicioDoCampo = 0; // after the last ^FS
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (comandoEm(t, i, u'^', "FS")) {
            inicioDoCampo = i + 3;
            continue;
        }
        if (!comandoEm(t, i, u'^', "FD") && !comandoEm(t, i, u'^', "FV"))
            continue;
        Campo c{i, i + 3, t.size(), false, QChar(u'_')};
        // An ^FH counts if it stands between the last ^FS and this field's data; when there are
        // several, the last one sets the indicator.
        for (qsizetype j = inicioDoCampo; j < i; ++j)
            if (comandoEm(t, j, u'^', "FH")) {
                c.temFH = true;
                // The character after ^FH is the indicator unless another command or a space
                // follows: "^FH\^FD" gives '\', while "^FH^FD" gives the default '_'.
                const QChar a = j + 3 < i ? t[j + 3] : QChar(u'^');
                c.indicador = (a == u'^' || a == u'~' || a.isSpace()) ? QChar(u'_') : a;
            }
        for (qsizetype j = c.inicio; j < t.size(); ++j)
            if (t[j] == u'^' || t[j] == u'~') {
                c.fim = j;
                break;
            }
        campos << c;
        // The loop's ++i then lands on the character that ended the field, so an ^FS there is
        // still seen and resets inicioDoCampo.
        i = c.fim - 1;
    }
    return campos;
}

// Prefixes a template sets with ^CC/^CT: once they change, a value cannot be escaped
// reliably, only refused.
QString prefixosRedefinidos(const QString &t)
{
    QString p;
    for (qsizetype i = 0; i + 3 < t.size(); ++i)
        for (QChar prefixo : {QChar(u'^'), QChar(u'~')})
            if (comandoEm(t, i, prefixo, "CC") || comandoEm(t, i, prefixo, "CT"))
                p += t[i + 3];
    return p;
}

bool temComando(const QString &v, const QString &extras)
{
    for (QChar c : v)
        if (c == u'^' || c == u'~' || extras.contains(c))
            return true;
    return false;
}

// Writes each caret, tilde and indicator as the indicator plus two hex digits: with '_', "A^1"
// becomes "A_5E1". The indicator itself is included so that value text is not read as an escape.
QString escapeHex(const QString &v, QChar indicador)
{
    QString r;
    r.reserve(v.size());
    for (QChar c : v) {
        if (c == u'^' || c == u'~' || c == indicador)
            r += indicador + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            r += c;
    }
    return r;
}

[[noreturn]] void recusar(const QString &coluna)
{
    throw Erro(QStringLiteral("O valor da coluna %1 contém caracteres de comando ZPL (^ ou ~) em uma "
                              "posição do modelo de etiqueta onde não podem ser protegidos. A etiqueta "
                              "não foi impressa.")
                   .arg(coluna));
}

} // namespace

// Example: "^FDLOTE_<<LOTE>>^FS" with the value "A^1" becomes "^FH^FDLOTE_5FA_5E1^FS", which
// prints LOTE_A^1.
QString fillTemplate(const QString &modelo, const QStringList &colunas, const QVector<QVariant> &valores)
{
    // Candidates in column order, plain before Unicode: the first that matches wins.
    struct Candidata {
        QString marca;
        int coluna;
        bool unicode;
    };
    QList<Candidata> candidatas;
    for (qsizetype i = 0; i < colunas.size() && i < valores.size(); ++i) {
        const QString marca = QStringLiteral("<<") + colunas[i] + QStringLiteral(">>");
        // A column takes part only if its marker occurs somewhere in exactly this case; once it
        // does, the scan below replaces it in any case.
        if (modelo.contains(marca, Qt::CaseSensitive))
            candidatas.append({marca, int(i), false});
        const QString marcaUnicode = QStringLiteral("<<UNICODE ") + colunas[i] + QStringLiteral(">>");
        if (modelo.contains(marcaUnicode, Qt::CaseSensitive))
            candidatas.append({marcaUnicode, int(i), true});
    }

    // One pass over the template: a value is never searched for placeholders again.
    QList<Marca> marcas;
    QList<int> colunaDaMarca;
    for (qsizetype pos = modelo.indexOf(QLatin1String("<<")); pos >= 0;) {
        const QStringView resto = QStringView(modelo).mid(pos);
        const Candidata *achada = nullptr;
        for (const Candidata &c : candidatas)
            if (resto.startsWith(c.marca, Qt::CaseInsensitive)) {
                achada = &c;
                break;
            }
        if (!achada) {
            // Advances by one character, not two, so in "<<<PESO>>" the marker starting at the
            // second '<' is still found.
            pos = modelo.indexOf(QLatin1String("<<"), pos + 1);
            continue;
        }
        const QString texto = core::variantToText(valores[achada->coluna]);
        marcas.append({pos, pos + achada->marca.size(),
                       achada->unicode ? HexParaTexto(core::toWindows1252(texto)) : texto});
        colunaDaMarca.append(achada->coluna);
        pos = modelo.indexOf(QLatin1String("<<"), pos + achada->marca.size());
    }
    if (marcas.isEmpty())
        return modelo;

    const QString extras = prefixosRedefinidos(modelo);
    QList<Campo> campos = camposZpl(modelo);
    QList<Campo *> campoDaMarca;
    // Escaping is settled for all placeholders before any output is written, because a later value
    // can force ^FH on a field whose earlier values must then be escaped too.
    for (qsizetype m = 0; m < marcas.size(); ++m) {
        Campo *dono = nullptr;
        for (Campo &c : campos)
            if (c.inicio <= marcas[m].inicio && marcas[m].fim <= c.fim)
                dono = &c;
        // Null for a placeholder outside field data. These pointers go into campos, which must not
        // grow or shrink from here on.
        campoDaMarca << dono;
        if (!temComando(marcas[m].valor, extras))
            continue;
        if (!dono || !extras.isEmpty())
            recusar(colunas[colunaDaMarca[m]]);
        if (!dono->temFH)
            dono->inserirFH = true;
    }

    QString etiqueta;
    etiqueta.reserve(modelo.size());
    // marcas and campos are both in template order, so one forward index for each is enough.
    qsizetype m = 0;
    qsizetype proximoCampo = 0;
    const Campo *atual = nullptr;
    for (qsizetype i = 0; i < modelo.size();) {
        while (proximoCampo < campos.size() && campos[proximoCampo].comando <= i)
            atual = &campos[proximoCampo++];
        const bool emCampo = atual && atual->inicio <= i && i < atual->fim;
        if (m < marcas.size() && marcas[m].inicio == i) {
            const Campo *c = campoDaMarca[m];
            // Applies even to a value without carets: in a field with ^FH, "A_41" would print as
            // "AA" unless sent as "A_5F41".
            etiqueta += c && (c->temFH || c->inserirFH) ? escapeHex(marcas[m].valor, c->indicador)
                                                        : marcas[m].valor;
            i = marcas[m++].fim;
            continue;
        }
        // ^FH goes in just before the '^' of the field command, which is copied right after it.
        if (atual && atual->comando == i && atual->inserirFH)
            etiqueta += QStringLiteral("^FH");
        // Once ^FH is added, the template's own underscores would read as escapes.
        if (emCampo && atual->inserirFH && modelo[i] == u'_')
            etiqueta += QStringLiteral("_5F");
        else
            etiqueta += modelo[i];
        ++i;
    }
    return etiqueta;
}

// Control characters of a value would act on a text printer (escape sequences, form
// feeds, line breaks that split the label): they go, the rest of the value stays.
QString removeControlChars(const QString &valor)
{
    QString r;
    r.reserve(valor.size());
    for (QChar c : valor)
        if (c.category() != QChar::Other_Control)
            r += c;
    return r;
}

} // namespace labels
