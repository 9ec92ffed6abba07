#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QSerialPort;
class QTcpSocket;
class TBalanca;

namespace scale {

// The station's receive paths: bytes from the serial port or the TCP socket go through
// the parser, and every complete frame goes to a handler. Gating by the station's pause
// flag and the dropping of frames after a recording stay with the station's handlers.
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

    // A frame that is not blank after trimming, untrimmed.
    std::function<void(const QString &frame)> onSerialFrame;
    // Any non-empty frame.
    std::function<void(const QString &frame)> onSocketFrame;
    // While it answers true, TCP data is left unread in the socket.
    std::function<bool()> socketPaused;
    // Every piece read from the port or the socket, as read, before the parser sees it.
    std::function<void(const QByteArray &bytes)> onBytes;

    // One serial receive step: at most kSerialChunk bytes, one byte per character.
    // Schedules another step while bytes remain.
    void serialStep();
    // What a serial receive step does with the bytes it read (also for bytes replayed from a file).
    void serialBytes(const QByteArray &bytes);
    // One TCP receive step: everything waiting, read as Windows-1252.
    void socketStep();

private:
    void scheduleSerialStep();

    TBalanca &parser_;
    QPointer<QSerialPort> port_;
    QPointer<QTcpSocket> socket_;
    QMetaObject::Connection portReady_;
    QMetaObject::Connection portError_;
    QMetaObject::Connection socketReady_;
    bool serialStepQueued_ = false;
};

} // namespace scale
