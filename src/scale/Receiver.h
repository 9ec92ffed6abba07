#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QSerialPort;
class QTcpSocket;
class TBalanca;

namespace scale {

class DialectReader;

// The station's receive paths: bytes from the serial port or the TCP socket go through the
// parser, and a complete frame goes to a handler. Gating by the station's pause flag and the
// dropping of frames after a recording stay with the station's handlers.
//
// A weight is a state, not a queue of events: when several complete frames are waiting, the
// older ones are dropped and only the newest is handed on. The handler of a frame runs to its
// end before anything else is read: a receive step never starts inside another one (a handler
// that opens a box runs a nested event loop; what arrives meanwhile waits for the next step).
class Receiver : public QObject {
    Q_OBJECT
public:
    explicit Receiver(TBalanca &parser, QObject *parent = nullptr);

    // Bytes taken from the serial port per receive step; the rest waits for further steps.
    static constexpr qint64 kSerialChunk = 50;

    // Listens to the port's readyRead (nullptr detaches). The port is not owned.
    void setSerialPort(QSerialPort *port);
    // Listens to the socket's readyRead (nullptr detaches). The socket is not owned.
    void setSocket(QTcpSocket *socket);
    // Frames by a named dialect instead of the parser (nullptr: the parser). Not owned.
    void setDialect(DialectReader *dialect) { dialect_ = dialect; }

    // A frame that is not blank after trimming, untrimmed.
    std::function<void(const QString &frame)> onSerialFrame;
    // Any non-empty frame.
    std::function<void(const QString &frame)> onSocketFrame;
    // While it answers true, TCP data is read and thrown away (a stopped station reads nothing,
    // and a scale streaming into it must not fill the process's memory).
    std::function<bool()> socketPaused;
    // The serial device vanished (the port is closed then), or the TCP link failed or closed.
    std::function<void()> onLinkLost;
    // Every piece read from the port or the socket, as read, before the parser sees it.
    std::function<void(const QByteArray &bytes)> onBytes;

    // One serial receive step: at most kSerialChunk bytes, one byte per character. When more is
    // waiting than a few frames, the older bytes are skipped. Schedules another step once the
    // frame is handled, while bytes remain.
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
    // the parser's partial frame: what counts from now on is what arrives from now on.
    void discardInput();

    // Bytes skipped because newer ones were waiting (diagnostics).
    qint64 skippedBytes() const { return skipped_; }

private:
    void scheduleStep();
    // The newest complete frame the parser holds after `text`, or empty; `accept` filters.
    QString newestFrame(const QString &text, bool (*accept)(const QString &));
    // The same through the dialect, from the bytes as received.
    QString newestDialectFrame(const QByteArray &bytes);
    void clearPartialFrame();
    qint64 backlogLimit() const;

    TBalanca &parser_;
    DialectReader *dialect_ = nullptr;
    QPointer<QSerialPort> port_;
    QPointer<QTcpSocket> socket_;
    QMetaObject::Connection portReady_;
    QMetaObject::Connection portError_;
    QMetaObject::Connection socketReady_;
    QMetaObject::Connection socketLost_;
    bool stepQueued_ = false;
    bool inStep_ = false;
    bool held_ = false;
    bool deferred_ = false; // data arrived during a step or while held
    bool discarding_ = false;
    qint64 skipped_ = 0;
};

} // namespace scale
