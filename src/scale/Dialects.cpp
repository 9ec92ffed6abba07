#include "scale/Dialects.h"

#include "scale/U_RotinaBalanca.h"

#include <cmath>

namespace scale
{
namespace
{

constexpr char kStx = 0x02;
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
// STX, three status bytes, six weight digits, six tare digits, CR: 17 bytes (18 with the checksum).
constexpr qsizetype kToledoLength = 17;

bool isDigitOrBlank(char c)
{
    return (c >= '0' && c <= '9') || c == ' ';
}

// A status byte of the continuous output: bit 5 always set, 7 bits.
bool isStatusByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 && (u & 0x20) != 0;
}

// Six digits (leading blanks allowed) as a whole number.
std::optional<qint64> sixDigits(const QByteArray &f, qsizetype at)
{
    qint64 n = 0;
    bool any = false;
    for (qsizetype i = at; i < at + 6; ++i) {
        const char c = f[i];
        if (c == ' ') {
            if (any)
                return std::nullopt; // a blank between digits
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
        any = true;
    }
    return any ? std::optional<qint64>(n) : std::nullopt;
}

// The scale of the weight digits from SWA bits 0-2: 0 = x100, 1 = x10, 2 = units, 3..7 = 1..5 decimals.
double toledoScale(char swa)
{
    const int code = swa & 0x07;
    return std::pow(10.0, 2 - code);
}

bool toledoLayout(const QByteArray &f)
{
    if (f[0] != kStx || f[kToledoLength - 1] != kCr)
        return false;
    for (qsizetype i = 1; i <= 3; ++i)
        if (!isStatusByte(f[i]))
            return false;
    for (qsizetype i = 4; i < kToledoLength - 1; ++i)
        if (!isDigitOrBlank(f[i]))
            return false;
    return true;
}

// "-0001.20kg", "+ 158.35 kg", "0.5": sign, digits with at most one point, then the unit.
struct SignedField {
    double valor = 0;
    QString unidade;
    QByteArray numero; // the digits and the point, as sent
    bool negativo = false;
};

std::optional<SignedField> signedField(QByteArray t)
{
    t = t.trimmed();
    t.replace(' ', QByteArray());
    qsizetype i = 0;
    bool negativo = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negativo = t[i++] == '-';
    const qsizetype inicio = i;
    int digitos = 0;
    int pontos = 0;
    while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) {
        if (t[i] == '.')
            ++pontos;
        else
            ++digitos;
        ++i;
    }
    if (digitos == 0 || pontos > 1)
        return std::nullopt;
    double v = 0;
    if (!textToFloat(QString::fromLatin1(t.mid(inicio, i - inicio)), v))
        return std::nullopt;
    const QByteArray unidade = t.mid(i);
    for (char c : unidade)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return std::nullopt;
    // A negative zero is a zero.
    return SignedField{negativo && v != 0 ? -v : v, QString::fromLatin1(unidade), t.mid(inicio, i - inicio), negativo};
}

const QString kSobrecarga = QStringLiteral("Peso fora da faixa da balança (sobrecarga)!");

// Never a weight: what the operator is told instead.
void recusar(IndicatorReading &r, const QString &motivo)
{
    r.recusa = motivo;
    r.peso = 0;
    r.estavel = false;
}

QString motivoUnidade(const QString &unidade)
{
    if (unidade.startsWith(QLatin1String("lb"), Qt::CaseInsensitive))
        return QStringLiteral("Peso em libras (%1) recusado: a balança deve enviar o peso em kg.").arg(unidade);
    if (unidade.isEmpty())
        return QStringLiteral("Peso sem unidade recusado: a balança deve enviar o peso em kg.");
    return QStringLiteral("Unidade de peso \"%1\" desconhecida: a balança deve enviar o peso em kg.").arg(unidade);
}

// Kilograms from the number as sent in a unit of mass the station knows; nullopt for any other.
std::optional<double> kilograms(const SignedField &campo)
{
    int expoente = 0;
    if (campo.unidade.compare(QLatin1String("kg"), Qt::CaseInsensitive) == 0)
        expoente = 0;
    else if (campo.unidade.compare(QLatin1String("g"), Qt::CaseInsensitive) == 0)
        expoente = -3;
    else if (campo.unidade.compare(QLatin1String("t"), Qt::CaseInsensitive) == 0)
        expoente = 3;
    else
        return std::nullopt;
    // The point moved in the text: 0.1048 t is read as 104.8, where 0.1048 * 1000 is not.
    double v = 0;
    if (!textToFloat(QString::fromLatin1(campo.numero) + QStringLiteral("e%1").arg(expoente), v))
        return std::nullopt;
    return campo.negativo && v != 0 ? -v : v;
}

std::optional<IndicatorReading> readToledo(const QByteArray &f)
{
    if (f.size() < kToledoLength || !toledoLayout(f.left(kToledoLength)))
        return std::nullopt;
    const char swa = f[1];
    const char swb = f[2];
    IndicatorReading r;
    r.status = f.mid(1, 3);
    r.liquido = (swb & 0x01) != 0;
    r.foraDeFaixa = (swb & 0x04) != 0;
    // Stability is "motion bit clear", never a character compared for equality.
    r.estavel = (swb & 0x08) == 0;
    r.unidade = (swb & 0x10) != 0 ? QStringLiteral("kg") : QStringLiteral("lb");
    const auto peso = sixDigits(f, 4);
    const auto tara = sixDigits(f, 10);
    if (r.foraDeFaixa) {
        recusar(r, kSobrecarga); // the digits mean nothing then
        return r;
    }
    if (!peso)
        return std::nullopt;
    if (r.unidade != QLatin1String("kg")) {
        recusar(r, motivoUnidade(r.unidade));
        return r;
    }
    const double escala = toledoScale(swa);
    r.peso = static_cast<double>(*peso) * escala;
    // Rounded to the digits sent: 2468 * 0.1 is 246.8, not 246.80000000000001.
    const int casas = std::max(0, (swa & 0x07) - 2);
    const double q = std::pow(10.0, casas);
    r.peso = std::round(r.peso * q) / q;
    if ((swb & 0x02) != 0 && r.peso != 0)
        r.peso = -r.peso;
    if (tara)
        r.tara = std::round(static_cast<double>(*tara) * escala * q) / q;
    return r;
}

std::optional<IndicatorReading> readStGs(const QByteArray &frame)
{
    QByteArray f = frame;
    f.replace('\r', QByteArray());
    f.replace('\n', QByteArray());
    const QList<QByteArray> campos = f.split(',');
    if (campos.size() < 3)
        return std::nullopt;
    const QByteArray h1 = campos[0].trimmed().toUpper();
    const QByteArray h2 = campos[1].trimmed().toUpper();
    IndicatorReading r;
    r.status = h1 + ',' + h2;
    if (h1 == "OL") {
        r.foraDeFaixa = true;
        recusar(r, kSobrecarga);
        return r;
    }
    if (h1 != "ST" && h1 != "US")
        return std::nullopt;
    // A tare or a piece count on display is not the weight on the hook.
    if (h2 != "GS" && h2 != "NT")
        return std::nullopt;
    r.estavel = h1 == "ST";
    r.liquido = h2 == "NT";
    // Some models put the sign in a column of its own: the rest is one field.
    QByteArray resto;
    for (qsizetype i = 2; i < campos.size(); ++i)
        resto += campos[i];
    const auto campo = signedField(resto);
    if (!campo)
        return std::nullopt;
    r.unidade = campo->unidade;
    const std::optional<double> kg = kilograms(*campo);
    if (!kg) {
        recusar(r, motivoUnidade(campo->unidade));
        return r;
    }
    r.peso = *kg;
    r.unidade = QStringLiteral("kg");
    return r;
}

std::optional<IndicatorReading> readBracket(const QByteArray &frame)
{
    QByteArray f = frame.trimmed();
    if (f.size() < 3 || f.front() != '[' || f.back() != ']')
        return std::nullopt;
    QByteArray t = f.mid(1, f.size() - 2).trimmed();
    IndicatorReading r;
    r.estavel = true;
    if (t.startsWith('U')) {
        r.estavel = false;
        t.remove(0, 1);
    }
    r.status = r.estavel ? QByteArray() : QByteArray("U");
    // The number: an optional "-", digits and at most one point; no unit, no "+".
    if (t.startsWith('+'))
        return std::nullopt;
    const auto campo = signedField(t);
    if (!campo || !campo->unidade.isEmpty())
        return std::nullopt;
    r.peso = campo->valor;
    return r;
}

} // namespace

Dialect dialectOf(qint16 protocoloCapturaPeso)
{
    switch (protocoloCapturaPeso) {
    case kProtocoloToledo:
        return Dialect::Toledo;
    case kProtocoloToledoChecksum:
        return Dialect::ToledoChecksum;
    case kProtocoloStGs:
        return Dialect::StGs;
    case kProtocoloColchetes:
        return Dialect::Bracket;
    default:
        return Dialect::Generic;
    }
}

bool pollsIndicator(qint16 protocoloCapturaPeso)
{
    return protocoloCapturaPeso == 2 || protocoloCapturaPeso == kProtocoloColchetes;
}

std::optional<Dialect> dialectNamed(const QString &name)
{
    for (Dialect d :
         {Dialect::Generic, Dialect::Toledo, Dialect::ToledoChecksum, Dialect::StGs, Dialect::Bracket})
        if (dialectName(d) == name)
            return d;
    return std::nullopt;
}

QString dialectName(Dialect d)
{
    switch (d) {
    case Dialect::Toledo:
        return QStringLiteral("toledo");
    case Dialect::ToledoChecksum:
        return QStringLiteral("toledo-cks");
    case Dialect::StGs:
        return QStringLiteral("stgs");
    case Dialect::Bracket:
        return QStringLiteral("bracket");
    case Dialect::Generic:
        break;
    }
    return QStringLiteral("generic");
}

qint16 protocolOf(Dialect d)
{
    switch (d) {
    case Dialect::Toledo:
        return kProtocoloToledo;
    case Dialect::ToledoChecksum:
        return kProtocoloToledoChecksum;
    case Dialect::StGs:
        return kProtocoloStGs;
    case Dialect::Bracket:
        return kProtocoloColchetes;
    case Dialect::Generic:
        break;
    }
    return 0;
}

void DialectReader::skip(qsizetype n)
{
    n = std::min(n, buffer_.size());
    buffer_.remove(0, n);
    skipped_ += n;
}

QList<QByteArray> DialectReader::frames(const QByteArray &bytes)
{
    buffer_ += bytes;
    switch (dialect_) {
    case Dialect::Toledo:
        return toledoFrames(false);
    case Dialect::ToledoChecksum:
        return toledoFrames(true);
    case Dialect::StGs:
        return lineFrames();
    case Dialect::Bracket:
        return bracketFrames();
    case Dialect::Generic:
        break;
    }
    buffer_.clear();
    return {};
}

// Framed by the fixed layout, never by the first STX alone: a checksum byte can be 02h, and a
// frame cut there would be read one byte late (189.5 kg read as 18.9 kg).
QList<QByteArray> DialectReader::toledoFrames(bool checksum)
{
    const qsizetype len = kToledoLength + (checksum ? 1 : 0);
    QList<QByteArray> out;
    for (;;) {
        const qsizetype stx = buffer_.indexOf(kStx);
        if (stx < 0) {
            skip(buffer_.size());
            break;
        }
        skip(stx);
        if (buffer_.size() < len)
            break;
        const QByteArray candidate = buffer_.left(len);
        if (!toledoLayout(candidate)) {
            skip(1); // not a frame start: look for the next STX
            continue;
        }
        if (checksum && candidate[kToledoLength] != toledo::checksum(candidate.left(kToledoLength))) {
            ++checksumFailures_;
            skip(1);
            continue;
        }
        out << candidate;
        buffer_.remove(0, len);
    }
    return out;
}

// "ST,GS,+0158.35kg" CR LF: one line is one frame; blank lines (a second CR LF) are none.
QList<QByteArray> DialectReader::lineFrames()
{
    QList<QByteArray> out;
    for (qsizetype lf; (lf = buffer_.indexOf(kLf)) >= 0;) {
        QByteArray line = buffer_.left(lf);
        buffer_.remove(0, lf + 1);
        line.replace('\r', QByteArray());
        if (!line.trimmed().isEmpty())
            out << line;
    }
    if (buffer_.size() > kMaxBuffered)
        skip(buffer_.size() - kMaxBuffered);
    return out;
}

// "[U117.5]", "[117.5]": the length varies, so the brackets frame the reply.
QList<QByteArray> DialectReader::bracketFrames()
{
    QList<QByteArray> out;
    for (;;) {
        const qsizetype open = buffer_.indexOf('[');
        if (open < 0) {
            skip(buffer_.size());
            break;
        }
        skip(open);
        const qsizetype close = buffer_.indexOf(']');
        const qsizetype reopen = buffer_.indexOf('[', 1);
        if (reopen >= 0 && (close < 0 || reopen < close)) {
            skip(reopen); // a reply that lost its end
            continue;
        }
        if (close < 0) {
            if (buffer_.size() > kMaxBuffered)
                skip(buffer_.size());
            break;
        }
        out << buffer_.left(close + 1);
        buffer_.remove(0, close + 1);
    }
    return out;
}

std::optional<IndicatorReading> DialectReader::read(const QByteArray &frame) const
{
    switch (dialect_) {
    case Dialect::Toledo:
    case Dialect::ToledoChecksum:
        return readToledo(frame);
    case Dialect::StGs:
        return readStGs(frame);
    case Dialect::Bracket:
        return readBracket(frame);
    case Dialect::Generic:
        break;
    }
    return std::nullopt;
}

namespace toledo
{

char checksum(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    return static_cast<char>((0x80 - (sum & 0x7F)) & 0x7F);
}

QByteArray encode(const Frame &f)
{
    const int casas = std::clamp(f.decimals, 0, 5);
    const char swa = static_cast<char>(0x20 | ((std::clamp(f.increment, 1, 3) & 0x03) << 3) | (casas + 2));
    char swb = 0x20;
    if (f.liquido)
        swb |= 0x01;
    if (f.peso < 0)
        swb |= 0x02;
    if (f.foraDeFaixa)
        swb |= 0x04;
    if (f.movimento)
        swb |= 0x08;
    if (!f.lb)
        swb |= 0x10;
    const double q = std::pow(10.0, casas);
    auto digits = [&](double v) {
        const qint64 n = std::llround(std::abs(v) * q);
        return n > 999999 ? QByteArray(6, '9') : QByteArray::number(n).rightJustified(6, '0');
    };
    QByteArray out;
    out += kStx;
    out += swa;
    out += swb;
    out += char(0x20);
    out += digits(f.peso);
    out += digits(f.tara);
    out += kCr;
    if (f.checksum)
        out += checksum(out);
    return out;
}

} // namespace toledo

} // namespace scale
