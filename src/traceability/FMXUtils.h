#pragma once

#include <QString>

// Small text utilities of the traceability client.
class TFMXUtils {
public:
    // Each character's code in upper-case hexadecimal, at least two digits each.
    static QString StringToHex(const QString &S);
    // Pairs of hexadecimal digits to characters; the first character is dropped and at most
    // 100 are kept, so the four digits of a \u escape give the character of its low byte.
    static QString HexToString(const QString &H);
    // Undoes every \uXXXX escape (through HexToString); non-hexadecimal digits raise.
    static QString ReplaceHexToString(const QString &H);
    // The text without double quotes.
    static QString ReplaceCommaText(const QString &ALista);
    // Accented letters to their base letters; characters without a fit become "?".
    static QString RemoveAcento(const QString &AInputString);
};
