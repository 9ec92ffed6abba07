/*
 * Cuts fixed-length frames out of the scale's serial text and turns them into a weight and a
 * stability flag. Received text goes to geraStringLeitura, which buffers it and hands back one
 * frame; processarString then takes that frame through the counter, Tru-Test or generic reading,
 * with strict number checks in the helpers. The last weight, the repeat counters and runBroken_
 * carry over between frames, so frames must be passed in the order they arrived. configure has to
 * set positions and lengths first: with the defaults the generic reading finds no weight.
 */
#include "scale/U_RotinaBalanca.h"

#include "scale/Rotinas.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// Substring by 1-based position; a position before the text starts at its first character.
QString copy(const QString &s, qsizetype index, qsizetype count)
{
    if (count <= 0)
        return {};
    if (index < 1)
        index = 1;
    if (index > s.size())
        return {};
    return s.mid(index - 1, count);
}

void removeFirst(QString &s, QChar c)
{
    const qsizetype i = s.indexOf(c);
    if (i >= 0)
        s.remove(i, 1);
}

QString withoutLineBreaks(QString s)
{
    s.remove(u'\r');
    s.remove(u'\n');
    return s;
}

// Takes off a "-" before the digits (blanks may come around it).
bool takeMinus(QString &w)
{
    qsizetype i = 0;
    while (i < w.size() && w[i] == u' ')
        ++i;
    if (i == w.size() || w[i] != u'-')
        return false;
    // Only one sign goes: "- 12" becomes " 12", while "--5" keeps a "-" that plainNumber then
    // refuses.
    w.remove(i, 1);
    return true;
}

// The weight text holds only digits, blanks and at most one more "." once the first ","
// and the first "." are gone; anything else (a sign, a letter, a second ",") is refused.
bool plainNumber(QString &w)
{
    // Changes the caller's text, so the number is parsed without these separators: "12,50" becomes
    // "1250" and the decimals come from the configured count. A point still left is read as a
    // decimal point: "1.234.5" becomes "1234.5". Blanks between digits, as in "12 5", pass here
    // but are refused by textToFloat.
    removeFirst(w, u',');
    removeFirst(w, u'.');
    QString t = w;
    removeFirst(t, u'.');
    t.remove(u' ');
    return SomenteNumeros(w) == t;
}

// The number of a Tru-Test reply: an optional "-", then digits with at most one ".", blanks
// around. An exponent or a "+" is never the indicator's, though the general reading takes them.
bool truTestNumber(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    if (b < e && s[b] == u'-')
        ++b;
    int digits = 0;
    int points = 0;
    for (qsizetype i = b; i < e; ++i) {
        if (s[i] >= u'0' && s[i] <= u'9')
            ++digits;
        else if (s[i] == u'.')
            ++points;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

} // namespace

namespace scale {

// Checks the whole grammar before converting, because from_chars alone would also take "inf" and
// "nan" and would stop quietly at trailing text. out is written only on success. " +1.5e2 " gives
// 150.
bool textToFloat(const QString &text, double &out)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    std::string a;
    a.reserve(static_cast<size_t>(e - b));
    for (qsizetype i = b; i < e; ++i) {
        const char16_t c = text[i].unicode();
        // Refused before the narrowing to char, which would keep only the low byte: U+0130 would
        // turn into the digit "0".
        if (c > 127)
            return false;
        a.push_back(static_cast<char>(c));
    }
    size_t i = 0;
    if (i < a.size() && (a[i] == '+' || a[i] == '-'))
        ++i;
    const size_t mantissa = i;
    // Counts the digits on both sides of the point, so ".5" and "5." are numbers but "." is not.
    size_t digits = 0;
    while (i < a.size() && a[i] >= '0' && a[i] <= '9')
        ++i, ++digits;
    if (i < a.size() && a[i] == '.') {
        ++i;
        while (i < a.size() && a[i] >= '0' && a[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < a.size() && (a[i] == 'e' || a[i] == 'E')) {
        ++i;
        if (i < a.size() && (a[i] == '+' || a[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < a.size() && a[i] >= '0' && a[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    if (i != a.size())
        return false;
    // from_chars takes no "+" and ignores the locale, unlike strtod.
    const char *first = a.data() + mantissa;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, a.data() + a.size(), v);
    // "1e999" fits the grammar but is refused here as out of range.
    if (ec != std::errc() || ptr != a.data() + a.size() || !std::isfinite(v))
        return false;
    // mantissa is 1 exactly when a sign was skipped, so a minus has to be put back here.
    out = (mantissa == 1 && a[0] == '-') ? -v : v;
    return true;
}

// Replaces settings only: buffered text, the last weight and the repeat counters stay. With
// FormaEnvioPeso 1, ExtrairSequenciaPesagem overwrites the weight's start and the counter's length
// again from the frame itself.
void configure(TBalanca &b, const TParametrizacaoPeriferico &p)
{
    auto n16 = [](int v) { return static_cast<qint16>(v); };
    b.setPosicaoCaracterEstabilizacao(n16(p.PosicoesInicioEstab));
    b.setCaracterPesoEstavel(p.CaracterEstab);
    b.setPosicaoInicioPeso(n16(p.PosicoesInicioPeso));
    b.setTamanhoPeso(n16(p.TamanhoString));
    b.setCasasDecimaisPeso(n16(p.NumeroDecimais));
    b.setUtilizaEstabilizacaoBalanca(n16(p.UtilizaEstabilizacaoBalanca));
    b.setQuantidadeVerificacoesPeso(n16(p.QuantidadeVerificacaoPeso));
    b.setProtocoloCapturaPeso(p.protocoloCapturaPeso);
    b.setCaracterInicioString(p.CaracterInicio);
    b.setTamanhoBuffer(n16(p.TamanhoBuffer));
    b.setFormaEnvioPeso(n16(p.FormaEnvioPeso));
    b.setPosicaoInicioIndicadorPesagem(n16(p.PosicaoInicioIndicadorPesagem));
    b.setTamanhoIndicadorPesagem(n16(p.TamanhoIndicadorPesagem));
}

} // namespace scale

// Returns at most one frame per call, without its start character. Further frames may stay in the
// buffer; a call with an empty string fetches the next one.
QString TBalanca::geraStringLeitura(const QString &str)
{
    QString result;
    try {
        const qsizetype len = FTamanhoBuffer == 0 ? kDefaultFrameLength : FTamanhoBuffer;
        FStringSerial += str;
        if (FStringSerial.size() < len)
            return {};
        const QChar start(static_cast<char16_t>(FCaracterInicioString));
        // a is the 1-based position of the start character, 0 when there is none. With length 5,
        // start "=" and "xx=12345y", a is 3, the 6 characters behind it are enough, "12345" is
        // returned and "y" stays buffered.
        const qsizetype a = FStringSerial.indexOf(start) + 1;
        if (a > 0) {
            if (FStringSerial.size() - a < len) {
                // The frame is still incomplete: the noise before the start character goes, but
                // that character stays so that the next call finds it again.
                FStringSerial.remove(0, a - 1);
            } else {
                result = copy(FStringSerial, a + 1, len);
                if (a + len > 0)
                    FStringSerial.remove(0, a + len);
            }
        }
        // Drops the oldest characters, so that input without a start character cannot grow the
        // buffer without end.
        if (FStringSerial.size() > kMaxBuffered)
            FStringSerial.remove(0, FStringSerial.size() - kMaxBuffered);
    } catch (...) {
        FStringSerial.clear();
        result.clear();
    }
    return result;
}

void TBalanca::restaurar()
{
    FPeso = FPesoAnterior;
    FPesoEstavel = FPesoEstavelAnterior;
}

// Puts the saved values back because a reader may already have changed them, and sets runBroken_
// so that the next count starts at 0.
void TBalanca::semLeitura()
{
    restaurar();
    FStringProcessada = false;
    runBroken_ = true;
}

// Counts repeats, not readings: after 80, three readings of 100 give 0, 1, 2. Exact comparison
// works because equal digits parse to the same double. The caller clears runBroken_ once it has
// finished counting.
void TBalanca::contaRepeticao(qint32 &contador, double peso, double anterior) const
{
    contador = !runBroken_ && peso == anterior ? contador + 1 : 0;
}

void TBalanca::processarString(const QVariant &stringBalanca)
{
    FStringProcessada = false;
    try {
        QString s = stringBalanca.toString();

        // A longer frame is cut to the configured length; a shorter one is refused, since the
        // configured positions could lie past its end. Length 0 skips the check.
        if (FTamanhoBuffer > 0) {
            if (s.size() > FTamanhoBuffer) {
                s.truncate(FTamanhoBuffer);
            } else if (s.size() < FTamanhoBuffer) {
                semLeitura();
                return;
            }
        }

        if (FFormaEnvioPeso == 1) {
            // Has to run before the weight is read, because it also moves FPosicaoInicioPeso to
            // where this frame's weight begins.
            const std::optional<double> seq = ExtrairSequenciaPesagem(s);
            if (!seq) {
                semLeitura();
                return;
            }
            const double q = *seq;
            // The weight in this frame is not read. If the counter goes from 7 to 8, the first
            // frame with 8 gives zero and the next one with 8 goes on to its weight.
            if (q != vSeqPesagemAnterior) {
                // A new weighing began: report a stable zero.
                FPesoAnterior = FPeso;
                FPesoEstavel = true;
                FPeso = 0;
                QuantidadeVezesPesoVerificado = 0;
                FStringProcessada = true;
                vSeqPesagemAnterior = q;
                return;
            }
        }

        const bool truTest = FProtocoloCapturaPeso == 2;
        if (truTest) {
            // The checks use up a copy, since ExtrairPesoTruTest still needs the point in s. More
            // than one "[", "]" or "." refuses the frame.
            QString t = s;
            removeFirst(t, u'[');
            removeFirst(t, u']');
            if (t.contains(u'[') || t.contains(u']')) {
                semLeitura();
                return;
            }
            removeFirst(t, u'.');
            if (t.contains(u'.')) {
                semLeitura();
                return;
            }
            // A "U" is accepted only in front: "[U12]" goes on, "12U" is refused.
            if (t.indexOf(u'U') > 0) {
                semLeitura();
                return;
            }
            removeFirst(t, u'U');
            if (t.contains(u'U')) {
                semLeitura();
                return;
            }
        }

        if (truTest) {
            const std::optional<double> peso = ExtrairPesoTruTest(s);
            if (!peso) {
                semLeitura();
                return;
            }
            // ExtrairPesoTruTest has already saved the old FPeso in FPesoAnterior, so it can be
            // put back below.
            FPeso = *peso;
            // Only the third equal reading in a row is delivered.
            contaRepeticao(QuantidadeChecagemPeso, FPeso, FPesoAnteriorChecagem);
            // Cleared only now, because two counters depend on it: the one in ExtrairPesoTruTest
            // and the one just above.
            runBroken_ = false;
            FPesoAnteriorChecagem = FPeso;
            // With 80 delivered, three readings of 100 count 0, 1, 2: the first two leave 80 in
            // FPeso, the third and later ones are delivered.
            if (QuantidadeChecagemPeso < 2) {
                FPeso = FPesoAnterior;
                FPesoEstavelAnterior = FPesoEstavel;
                FStringProcessada = false;
            } else {
                FStringProcessada = true;
            }
            return;
        }

        const std::optional<double> peso = ExtrairPeso(s);
        if (!peso) {
            semLeitura();
            return;
        }
        FPeso = *peso;
        // Must come before FPesoAnterior takes the new weight below, or each reading would look
        // like a repeat of itself.
        contaRepeticao(QuantidadeVezesPesoVerificado, FPeso, FPesoAnterior);
        runBroken_ = false;

        // Frames with a counter start as stable; otherwise mode 1 compares the character in the
        // frame, mode 0 uses the number of repeats, and other modes leave it false.
        bool estavel = false;
        if (FFormaEnvioPeso == 1)
            estavel = true;
        else if (FUtilizaEstabilizacaoBalanca == 1)
            estavel = LerCaracterEstabilizacao(s) == FCaracterPesoEstavel;
        else if (FUtilizaEstabilizacaoBalanca == 0)
            estavel = QuantidadeVezesPesoVerificado >= FQuantidadeVerificacoesPeso;
        // A required count of 0 would be met by the first reading, so this combination is reported
        // as not stable.
        if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0)
            estavel = false;
        // Comes last so that it overrides the rules above.
        if (FUtilizaProtocoloPrt1)
            estavel = true;

        FPesoEstavel = estavel;
        FPesoAnterior = FPeso;
        FPesoEstavelAnterior = FPesoEstavel;
        FStringProcessada = true;
    } catch (...) {
        semLeitura();
    }
}

QString TBalanca::LerCaracterEstabilizacao(const QString &frame) const
{
    // Counted in the frame as received: line breaks are not taken out here.
    if (FPosicaoCaracterEstabilizacao < 1 || FPosicaoCaracterEstabilizacao > frame.size())
        return {};
    return frame.mid(FPosicaoCaracterEstabilizacao - 1, 1);
}

double TBalanca::FatorDecimais() const
{
    // Two decimals give 100. Powers up to 10^10 are exact in a float; larger ones are rounded.
    return static_cast<float>(std::pow(10.0, FCasasDecimaisPeso));
}

// Positions count from 1 in the frame without its line breaks. With start 3, length 5 and two
// decimals, "E 01250 kg" yields "01250", and 1250 / 100 gives 12.5.
std::optional<double> TBalanca::ExtrairPeso(const QString &frame) const
{
    const QString s = withoutLineBreaks(frame);
    QString w = copy(s, FPosicaoInicioPeso, FTamanhoPeso);
    // An empty hook drifting below zero reads below zero: a reading, and one that re-arms.
    const bool negativo = takeMinus(w);
    double v = 0;
    if (!plainNumber(w) || !scale::textToFloat(w, v))
        return std::nullopt;
    const double peso = v / FatorDecimais();
    if (!std::isfinite(peso))
        return std::nullopt;
    // Keeps a zero with a minus sign from becoming -0.
    return negativo && peso != 0 ? -peso : peso;
}

// Reads the counter up to the first space. With start 1, "0007 01250" gives n = 5, the counter 7
// and a weight starting at position 6. Without a space n is 0, the text is empty and the frame is
// refused.
std::optional<double> TBalanca::ExtrairSequenciaPesagem(const QString &frame)
{
    const QString s = withoutLineBreaks(frame);
    const QString r = copy(s, FPosicaoInicioIndicadorPesagem, s.size());
    const qsizetype n = r.indexOf(u' ') + 1;
    FTamanhoIndicadorPesagem = static_cast<qint16>(n);
    // The weight follows the space that ends the counter.
    FPosicaoInicioPeso = static_cast<qint16>(FPosicaoInicioIndicadorPesagem + n);
    QString w = copy(s, FPosicaoInicioIndicadorPesagem, n);
    double v = 0;
    if (!plainNumber(w) || !scale::textToFloat(w, v))
        return std::nullopt;
    return v;
}

std::optional<double> TBalanca::ExtrairPesoTruTest(const QString &frame)
{
    QString s = withoutLineBreaks(frame);
    removeFirst(s, u'[');
    removeFirst(s, u']');
    // The station's decimal separator is "." already.
    if (s.isEmpty())
        return std::nullopt;
    const QChar first = s.front();
    // A leading "U" leaves this false: "[U12.5]" gives 12.5, not stable. The flag is set before
    // the number is checked, so a refusal relies on semLeitura to restore it.
    FPesoEstavel = first == u'-' || (first >= u'0' && first <= u'9');
    if (first == u'U')
        s.remove(0, 1);
    double v = 0;
    if (!truTestNumber(s) || !scale::textToFloat(s, v))
        return std::nullopt;
    contaRepeticao(QuantidadeVezesPesoVerificado, v, FPesoAnterior);
    if (FUtilizaEstabilizacaoBalanca == 0 && QuantidadeVezesPesoVerificado < FQuantidadeVerificacoesPeso)
        FPesoEstavel = false;
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0)
        FPesoEstavel = false;
    // FPeso still holds the earlier weight here; the caller replaces it only after this returns.
    FPesoAnterior = FPeso;
    return v;
}
