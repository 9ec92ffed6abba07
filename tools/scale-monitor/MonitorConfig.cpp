/*
 * Reads an ini-style file into a TParametrizacaoPeriferico and refuses whatever it doesn't
 * recognise. readConfig goes through the lines, skips those without a setting and splits the
 * others at the first '='. CaracterEstab goes to parseChar; the other keys are looked up in the
 * intKeys table, whose rows carry the allowed range and the assignment to make. The first bad line
 * throws, so the caller gets either a complete result or none.
 */
#include "MonitorConfig.h"

#include "core/Erro.h"

#include <QFile>

#include <functional>

namespace scalemonitor {
namespace {

// One whole-number setting: its key, the inclusive range, and the assignment, which is called only
// after the value has passed the range check.
struct Key {
    const char *name;
    int min;
    int max;
    std::function<void(TParametrizacaoPeriferico &, int)> set;
};

// What scale::configure reads. The parser holds 16-bit fields (the start character is a
// character code), so values beyond are refused rather than wrapped.
const std::vector<Key> &intKeys()
{
    using P = TParametrizacaoPeriferico;
    // A new whole-number setting needs only a row here. Rows are found by name, so their order
    // doesn't matter.
    static const std::vector<Key> keys{
        {"TamanhoBuffer", 0, 32767, [](P &p, int v) { p.TamanhoBuffer = v; }},
        {"CaracterInicio", 0, 65535, [](P &p, int v) { p.CaracterInicio = v; }},
        {"PosicoesInicioPeso", 0, 32767, [](P &p, int v) { p.PosicoesInicioPeso = v; }},
        {"TamanhoString", 0, 32767, [](P &p, int v) { p.TamanhoString = v; }},
        {"NumeroDecimais", 0, 32767, [](P &p, int v) { p.NumeroDecimais = v; }},
        {"UtilizaEstabilizacaoBalanca", 0, 32767, [](P &p, int v) { p.UtilizaEstabilizacaoBalanca = v; }},
        {"PosicoesInicioEstab", 0, 32767, [](P &p, int v) { p.PosicoesInicioEstab = v; }},
        {"QuantidadeVerificacaoPeso", 0, 32767, [](P &p, int v) { p.QuantidadeVerificacaoPeso = v; }},
        {"FormaEnvioPeso", 0, 32767, [](P &p, int v) { p.FormaEnvioPeso = v; }},
        {"PosicaoInicioIndicadorPesagem", 0, 32767, [](P &p, int v) { p.PosicaoInicioIndicadorPesagem = v; }},
        {"TamanhoIndicadorPesagem", 0, 32767, [](P &p, int v) { p.TamanhoIndicadorPesagem = v; }},
        {"protocoloCapturaPeso", 0, 32767, [](P &p, int v) { p.protocoloCapturaPeso = static_cast<qint16>(v); }},
    };
    return keys;
}

// One character, written as itself, in double quotes ("" keeps a blank, which the line's
// trimming would lose), or as \xHH (a blank or a control character).
bool parseChar(const QString &v, QString &out)
{
    // Exactly three characters, so a quote between quotes gives the quote itself. Two quotes with
    // nothing between them match no form and are refused.
    if (v.size() == 3 && v.front() == u'"' && v.back() == u'"') {
        out = v.mid(1, 1);
        return true;
    }
    if (v.size() <= 1) {
        out = v; // empty: no stability character
        return true;
    }
    if (v.size() != 4 || !v.startsWith(QLatin1String("\\x")))
        return false;
    bool ok = false;
    // Two digits remain after the \x prefix: \x20 gives a blank.
    const uint code = v.mid(2).toUInt(&ok, 16);
    if (ok)
        out = QChar(static_cast<char16_t>(code));
    return ok;
}

} // namespace

TParametrizacaoPeriferico readConfig(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Erro(QStringLiteral("%1: %2").arg(file, f.errorString()));
    TParametrizacaoPeriferico p;
    // A file that could be read counts as a set-up, even when it leaves every other field at its
    // default.
    p.Parametrizado = true;
    QStringList seen;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        auto fail = [&](const QString &what) {
            return Erro(QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(what));
        };
        // A ';' or '#' opens a comment only at the start of a line. After a value it belongs to
        // the value, so "TamanhoString=8 ; x" fails as a number.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')
            || (line.startsWith(u'[') && line.endsWith(u']')))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Covers both a line without '=' and one with nothing before it.
        if (eq <= 0)
            throw fail(QStringLiteral("expected KEY=VALUE"));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Section lines open no scope of their own, so the same key under two sections is still a
        // duplicate. Case is ignored here as it is in the lookup.
        if (seen.contains(key, Qt::CaseInsensitive))
            throw fail(QStringLiteral("%1 given twice").arg(key));
        seen << key;

        if (key.compare(QLatin1String("CaracterEstab"), Qt::CaseInsensitive) == 0) {
            if (!parseChar(value, p.CaracterEstab))
                throw fail(QStringLiteral("CaracterEstab '%1' is not one character (\"c\" or \\xHH)").arg(value));
            continue;
        }
        const auto &keys = intKeys();
        const auto k = std::find_if(keys.begin(), keys.end(), [&](const Key &candidate) {
            return key.compare(QLatin1String(candidate.name), Qt::CaseInsensitive) == 0;
        });
        if (k == keys.end())
            throw fail(QStringLiteral("unknown key '%1'").arg(key));
        bool ok = false;
        // toInt also clears ok for numbers too large for an int, so these get the same message as
        // other values out of range.
        const int v = value.toInt(&ok);
        if (!ok || v < k->min || v > k->max)
            throw fail(QStringLiteral("%1 '%2' is not a whole number from %3 to %4")
                           .arg(QLatin1String(k->name), value)
                           .arg(k->min)
                           .arg(k->max));
        k->set(p, v);
    }
    return p;
}

} // namespace scalemonitor
