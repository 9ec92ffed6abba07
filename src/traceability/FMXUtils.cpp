#include "FMXUtils.h"

#include "core/Erro.h"
#include "core/Format.h"

namespace {
using core::hexDigit;

// Needs a character at i + 1. "4F" gives 4 * 16 + 15 = 79.
int hexPair(const QString &h, qsizetype i)
{
    const int hi = hexDigit(h.at(i));
    const int lo = hexDigit(h.at(i + 1));
    if (hi < 0 || lo < 0)
        throw Erro(QStringLiteral("'%1' não é um valor hexadecimal válido").arg(h.mid(i, 2)));
    return hi * 16 + lo;
}

// Base letter of a Latin-1 / Latin Extended-A accented letter; 0 when there is no fit.
char16_t baseLetter(char16_t c)
{
    // Latin-1 supplement, from U+00C0.
    static const char latin1[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    if (c >= 0xC0 && c <= 0xFF) {
        const char b = latin1[c - 0xC0];
        // These table entries mark characters with no single base letter, so they count as no fit.
        if (b == 'x' || b == '/' || b == 'T' || b == 't' || b == 's')
            return 0;
        return static_cast<char16_t>(b);
    }
    // Latin Extended-A: letters come in case pairs; decompose and keep the base.
    const QString d = QString(QChar(c)).normalized(QString::NormalizationForm_D);
    // U+0101 splits into "a" and a mark, giving "a"; U+0142 does not decompose and gives 0.
    if (d.size() > 1 && d.at(0).unicode() < 0x80 && d.at(0).isLetter())
        return d.at(0).unicode();
    return 0;
}
} // namespace

QString TFMXUtils::StringToHex(const QString &S)
{
    QString out;
    for (const QChar c : S) {
        // Codes above FF take three or four digits, so such output cannot be split back into
        // pairs.
        QString h = QString::number(c.unicode(), 16).toUpper();
        if (h.size() < 2)
            h.prepend(u'0');
        out += h;
    }
    return out;
}

QString TFMXUtils::HexToString(const QString &H)
{
    QString out;
    // A last digit without a partner is ignored. "0041" gives two characters, and dropping the
    // first leaves "A".
    for (qsizetype i = 0; i + 1 < H.size(); i += 2)
        out += QChar(static_cast<char16_t>(hexPair(H, i)));
    return out.mid(1, 100);
}

QString TFMXUtils::ReplaceHexToString(const QString &H)
{
    QString s = H;
    qsizetype at;
    while ((at = s.indexOf(QLatin1String("\\u"))) >= 0) {
        const QString escape = s.mid(at, 6);
        const QString digits = escape.mid(2, 4);
        if (digits.size() < 4)
            throw Erro(QStringLiteral("'%1' não é um valor hexadecimal válido").arg(digits));
        // Replaces each copy of this escape at once. Six characters become one, so the text
        // shrinks on every pass and the loop ends.
        s.replace(escape, HexToString(digits));
    }
    return s;
}

QString TFMXUtils::ReplaceCommaText(const QString &ALista)
{
    QString s = ALista;
    s.remove(u'"');
    return s;
}

QString TFMXUtils::RemoveAcento(const QString &AInputString)
{
    QString out;
    out.reserve(AInputString.size());
    for (const QChar qc : AInputString) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            out += qc;
            continue;
        }
        const char16_t b = baseLetter(c);
        out += b ? QChar(b) : QChar(u'?');
    }
    return out;
}
