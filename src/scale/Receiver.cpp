#include "scale/Receiver.h"

#include "core/Codepage.h"
#include "core/Format.h"
#include "core/Guard.h"
#include "scale/U_RotinaBalanca.h"

#include <QSerialPort>
#include <QTcpSocket>

namespace scale {

Receiver::Receiver(TBalanca &parser, QObject *parent) : QObject(parent), parser_(parser) {}

void Receiver::setSerialPort(QSerialPort *port)
{
    disconnect(portReady_);
    disconnect(portError_);
    port_ = port;
    if (!port)
        return;
    portReady_ = connect(port, &QSerialPort::readyRead, this, core::guarded([this] { serialStep(); }));
    // A vanished device (cable pulled, adapter unplugged) keeps the port readable and every
    // read fails; close it so the station simply stops getting readings instead of spinning.
    portError_ = connect(port, &QSerialPort::errorOccurred, this,
                         core::guarded([this](QSerialPort::SerialPortError e) {
                             if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) && port_
                                 && port_->isOpen())
                                 port_->close();
                         }));
}

void Receiver::setSocket(QTcpSocket *socket)
{
    disconnect(socketReady_);
    socket_ = socket;
    if (!socket)
        return;
    socketReady_ = connect(socket, &QTcpSocket::readyRead, this, core::guarded([this] { socketStep(); }));
}

void Receiver::scheduleSerialStep()
{
    if (serialStepQueued_)
        return;
    serialStepQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        core::guarded([this] {
            serialStepQueued_ = false;
            serialStep();
        }),
        Qt::QueuedConnection);
}

void Receiver::serialStep()
{
    if (!port_ || !port_->isOpen())
        return;
    const QByteArray bytes = port_->read(kSerialChunk);
    // Later bytes get steps of their own, after whatever else is waiting in the event queue.
    if (port_->bytesAvailable() > 0)
        scheduleSerialStep();
    if (bytes.isEmpty())
        return;
    if (onBytes)
        onBytes(bytes);
    serialBytes(bytes);
}

void Receiver::serialBytes(const QByteArray &bytes)
{
    const QString frame = parser_.geraStringLeitura(QString::fromLatin1(bytes));
    if (core::trim(frame).isEmpty())
        return;
    if (onSerialFrame)
        onSerialFrame(frame);
}

void Receiver::socketStep()
{
    if (!socket_)
        return;
    if (socketPaused && socketPaused())
        return;
    const QByteArray bytes = socket_->readAll();
    if (bytes.isEmpty())
        return;
    if (onBytes)
        onBytes(bytes);
    const QString frame = parser_.geraStringLeitura(core::fromWindows1252(bytes));
    if (!frame.isEmpty() && onSocketFrame)
        onSocketFrame(frame);
}

} // namespace scale
