#pragma once

// Indicators whose output the generic frame parser cannot read right: each named dialect frames
// the stream its own way and gives a signed weight with its own stability. Widget-free, no
// timers; the receive path feeds bytes and the station reads what comes out.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace scale
{

// Values of the capture protocol (PROTOCOLO_CAPTURA_PESO) that select a named dialect. Every
// other value keeps its meaning: 2 the Tru-Test replies of the generic parser, the rest generic.
constexpr qint16 kProtocoloToledo = 10;
constexpr qint16 kProtocoloToledoChecksum = 11;
constexpr qint16 kProtocoloStGs = 12;
constexpr qint16 kProtocoloColchetes = 13; // polled replies framed on the brackets

enum class Dialect { Generic, Toledo, ToledoChecksum, StGs, Bracket };

Dialect dialectOf(qint16 protocoloCapturaPeso);
// The station asks for every reading ("{RW}"): the Tru-Test protocol and bracket replies.
bool pollsIndicator(qint16 protocoloCapturaPeso);
// "toledo", "toledo-cks", "stgs", "bracket", "generic"; nullopt for anything else.
std::optional<Dialect> dialectNamed(const QString &name);
QString dialectName(Dialect d);
qint16 protocolOf(Dialect d);

// One reading as the indicator states it.
struct IndicatorReading {
    double peso = 0; // signed, in kilograms
    bool estavel = false;
    bool foraDeFaixa = false; // out of range or overload
    bool liquido = false;     // net mode
    std::optional<double> tara;
    QString unidade;   // "kg" once converted; as sent when refused; empty when the format has none
    QByteArray status; // the status bytes or header, for diagnostics
    // Why this reading is no weight the station may take (out of range, pounds, an unknown
    // unit), for the operator; peso is 0 and estavel false then.
    QString recusa;
};

class DialectReader
{
public:
    explicit DialectReader(Dialect d) : dialect_(d) {}

    Dialect dialect() const { return dialect_; }

    // Appends what arrived and returns the complete frames it held, oldest first. Frames that
    // fail their layout or checksum are never returned; the stream re-synchronises after them.
    QList<QByteArray> frames(const QByteArray &bytes);
    // The reading a frame states; nullopt when it states none (a tare or count display, a
    // malformed field).
    std::optional<IndicatorReading> read(const QByteArray &frame) const;

    // Forgets a partial frame.
    void clear() { buffer_.clear(); }
    const QByteArray &buffered() const { return buffer_; }
    // Frames refused for a wrong checksum since the start (diagnostics).
    qint64 checksumFailures() const { return checksumFailures_; }
    // Bytes thrown away while looking for a frame (diagnostics).
    qint64 skippedBytes() const { return skipped_; }

    // Nothing buffered grows beyond this while no frame completes.
    static constexpr qsizetype kMaxBuffered = 256;

private:
    QList<QByteArray> toledoFrames(bool checksum);
    QList<QByteArray> lineFrames();
    QList<QByteArray> bracketFrames();
    void skip(qsizetype n);

    Dialect dialect_;
    QByteArray buffer_;
    qint64 checksumFailures_ = 0;
    qint64 skipped_ = 0;
};

namespace toledo
{
// Two's complement of the 7 low bits of the sum of `bytes`.
char checksum(const QByteArray &bytes);
// A frame for the simulator and the tests: `decimals` 0 to 5 places, increment bits 1 (x1),
// 2 (x2) or 3 (x5); the status bits are the manual's.
struct Frame {
    double peso = 0; // signed
    double tara = 0;
    int decimals = 1;
    int increment = 1;
    bool liquido = false;
    bool movimento = false;
    bool foraDeFaixa = false;
    bool lb = false;
    bool checksum = false;
};
QByteArray encode(const Frame &f);
} // namespace toledo

} // namespace scale
