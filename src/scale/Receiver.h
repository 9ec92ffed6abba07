#pragma once

#include "scale/Dialects.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QSerialPort;
class QTcpSocket;
class TBalanca;

namespace scale {

// What the stability rules made of one frame: the parser's reading, or a named dialect's.
struct FrameReading {
    bool processada = false; // a weight the station may act on
    double peso = 0;         // kilograms
    bool estavel = false;
    bool foraDeFaixa = false; // out of range or overload
    QString recusa;           // why the frame is no weight, for the operator (empty: nothing to say)
    std::optional<IndicatorReading> indicador; // a named dialect's reading, as stated
};

// The station's receive paths: bytes from the serial port or the TCP socket are cut into frames,
// and every complete frame goes through the parser (or the named dialect) and its stability
// rules, once and in the order received: stability judged on a sample of the frames is not
// stability (a side swinging 100/105 read two frames at a time would look like a steady 105).
// Only the hand-off skips: a receive step reads everything waiting and hands the station the
// newest frame; the station takes what the rules made of it with readingOf(), never by reading
// the frame again. Gating by the station's pause flag and the dropping of frames after a
// recording stay with the station's handlers.
//
// The handler of a frame runs to its end before anything else is read: a receive step never
// starts inside another one (a handler that opens a box runs a nested event loop; what arrives
// meanwhile waits for the next step).
class Receiver : public QObject {
    Q_OBJECT
public:
    explicit Receiver(TBalanca &parser, QObject *parent = nullptr);

    // Bytes taken from the port, and handed to the parser, at a time.
    static constexpr qint64 kSerialChunk = 50;

    // Listens to the port's readyRead (nullptr detaches). The port is not owned.
    void setSerialPort(QSerialPort *port);
    // Listens to the socket's readyRead (nullptr detaches). The socket is not owned.
    void setSocket(QTcpSocket *socket);
    // Frames by a named dialect instead of the parser (nullptr: the parser). Not owned.
    void setDialect(DialectReader *dialect);

    // The newest frame of a serial step that is not blank after trimming, untrimmed.
    std::function<void(const QString &frame)> onSerialFrame;
    // The newest frame of a TCP step.
    std::function<void(const QString &frame)> onSocketFrame;
    // While it answers true, TCP data is read and thrown away (a stopped station reads nothing,
    // and a scale streaming into it must not fill the process's memory).
    std::function<bool()> socketPaused;
    // The serial device vanished (the port is closed then), or the TCP link failed or closed.
    std::function<void()> onLinkLost;
    // Every piece read from the port or the socket, as read, before the parser sees it.
    std::function<void(const QByteArray &bytes)> onBytes;
    // Every frame that went through the rules, with what they made of it, in arrival order.
    std::function<void(const QString &frame, const FrameReading &reading)> onFrameRead;

    // What the rules made of `frame`. For the frame just handed on, the reading taken when it
    // arrived (once: a second call reads it again); a frame that did not come through this
    // receiver goes through the rules now.
    FrameReading readingOf(const QString &frame);

    // One serial receive step: everything waiting, read kSerialChunk bytes at a time, one byte
    // per character. Schedules another step once the frame is handled, while bytes remain.
    void serialStep();
    // What a serial receive step does with the bytes it read (also for bytes replayed from a file).
    void serialBytes(const QByteArray &bytes);
    // One TCP receive step: everything waiting, read as Windows-1252.
    void socketStep();

    // While held (the station waits before it handles a frame), nothing is read; release()
    // resumes with what arrived meanwhile.
    void hold();
    void release();
    // Throws away everything received so far, also what is still in the system's buffers, and
    // the parser's partial frame: what counts from now on is what arrives from now on, so the
    // next reading starts a new run of equal readings.
    void discardInput();

private:
    struct Handed {
        QString frame;
        FrameReading reading;
    };

    void scheduleStep();
    // Cuts `bytes` into frames and reads each; `newest` ends as the newest one to hand on.
    void take(const QByteArray &bytes, bool serial, std::optional<Handed> &newest);
    void read(const QString &frame, std::optional<Handed> &newest);
    FrameReading rules(const QString &frame);
    void handOn(std::optional<Handed> &newest, const std::function<void(const QString &)> &handler);
    // Bytes were thrown away: a partial frame is no frame, and no run goes on across the gap.
    void lostInput();

    TBalanca &parser_;
    DialectReader *dialect_ = nullptr;
    QPointer<QSerialPort> port_;
    QPointer<QTcpSocket> socket_;
    QMetaObject::Connection portReady_;
    QMetaObject::Connection portError_;
    QMetaObject::Connection socketReady_;
    QMetaObject::Connection socketLost_;
    std::optional<Handed> handed_; // the frame last handed on, until the station takes its reading
    bool stepQueued_ = false;
    bool inStep_ = false;
    bool held_ = false;
    bool deferred_ = false; // data arrived during a step or while held
    bool discarding_ = false;
};

} // namespace scale
