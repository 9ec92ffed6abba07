#include "scale/Receiver.h"

#include "core/Codepage.h"
#include "core/Format.h"
#include "core/Guard.h"
#include "scale/Dialects.h"
#include "scale/U_RotinaBalanca.h"

#include <QSerialPort>
#include <QTcpSocket>

#include <algorithm>
#include <sys/ioctl.h>

namespace scale {
namespace {

bool notBlank(const QString &frame)
{
    return !core::trim(frame).isEmpty();
}

bool notEmpty(const QString &frame)
{
    return !frame.isEmpty();
}

// Marks a receive step for as long as it runs.
struct StepScope {
    bool &flag;
    explicit StepScope(bool &f) : flag(f) { flag = true; }
    ~StepScope() { flag = false; }
    StepScope(const StepScope &) = delete;
    StepScope &operator=(const StepScope &) = delete;
};

// Bytes the system holds for the socket that Qt has not read yet.
int pendingInSystem(const QTcpSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    int n = 0;
    if (fd < 0 || ::ioctl(static_cast<int>(fd), FIONREAD, &n) != 0)
        return 0;
    return n;
}

} // namespace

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
                                 && port_->isOpen()) {
                                 port_->close();
                                 if (onLinkLost)
                                     onLinkLost();
                             }
                         }));
}

void Receiver::setSocket(QTcpSocket *socket)
{
    disconnect(socketReady_);
    disconnect(socketLost_);
    socket_ = socket;
    if (!socket)
        return;
    socketReady_ = connect(socket, &QTcpSocket::readyRead, this, core::guarded([this] { socketStep(); }));
    socketLost_ = connect(socket, &QTcpSocket::errorOccurred, this,
                          core::guarded([this](QAbstractSocket::SocketError e) {
                              // Refused, reset, closed by the peer, timed out: the link is gone.
                              if (e != QAbstractSocket::OperationError && onLinkLost)
                                  onLinkLost();
                          }));
}

void Receiver::scheduleStep()
{
    if (stepQueued_)
        return;
    stepQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        core::guarded([this] {
            stepQueued_ = false;
            if (port_ && port_->isOpen())
                serialStep();
            if (socket_ && socket_->isOpen())
                socketStep();
        }),
        Qt::QueuedConnection);
}

qint64 Receiver::backlogLimit() const
{
    // Room for two whole frames with their start character and a trailer: the newest complete
    // frame is always in it.
    const qint64 frame = dialect_ ? DialectReader::kMaxBuffered / 4
                                  : (parser_.TamanhoBuffer() > 0 ? parser_.TamanhoBuffer() : TBalanca::kDefaultFrameLength) + 4;
    return std::max(kSerialChunk, 2 * frame);
}

QString Receiver::newestDialectFrame(const QByteArray &bytes)
{
    const QList<QByteArray> frames = dialect_->frames(bytes);
    return frames.isEmpty() ? QString() : QString::fromLatin1(frames.constLast());
}

void Receiver::clearPartialFrame()
{
    parser_.clearBuffer();
    if (dialect_)
        dialect_->clear();
}

QString Receiver::newestFrame(const QString &text, bool (*accept)(const QString &))
{
    QString newest;
    for (QString f = parser_.geraStringLeitura(text); !f.isEmpty(); f = parser_.geraStringLeitura(QString()))
        if (accept(f))
            newest = f;
    return newest;
}

void Receiver::serialStep()
{
    if (!port_ || !port_->isOpen())
        return;
    if (inStep_ || held_) {
        deferred_ = true;
        return;
    }
    {
        StepScope step(inStep_);
        const qint64 keep = backlogLimit();
        const qint64 waiting = port_->bytesAvailable();
        if (waiting > keep + kSerialChunk) {
            // Older than the newest frames: a stale weight is worth nothing.
            skipped_ += port_->skip(waiting - keep);
            clearPartialFrame();
        }
        const QByteArray bytes = port_->read(kSerialChunk);
        if (!bytes.isEmpty()) {
            if (onBytes)
                onBytes(bytes);
            serialBytes(bytes);
        }
    }
    // The next step only once this frame is handled, after whatever else is waiting.
    if (port_ && port_->isOpen() && (port_->bytesAvailable() > 0 || deferred_))
        scheduleStep();
    deferred_ = false;
}

void Receiver::serialBytes(const QByteArray &bytes)
{
    const QString frame = dialect_ ? newestDialectFrame(bytes) : newestFrame(QString::fromLatin1(bytes), notBlank);
    if (!frame.isEmpty() && onSerialFrame)
        onSerialFrame(frame);
}

void Receiver::socketStep()
{
    if (!socket_ || !socket_->isOpen())
        return;
    if (discarding_ || (socketPaused && socketPaused())) {
        if (socket_->bytesAvailable() > 0) {
            socket_->readAll();
            clearPartialFrame();
        }
        return;
    }
    if (inStep_ || held_) {
        deferred_ = true;
        return;
    }
    {
        StepScope step(inStep_);
        const QByteArray bytes = socket_->readAll();
        if (bytes.isEmpty())
            return;
        if (onBytes)
            onBytes(bytes);
        const qint64 keep = backlogLimit();
        QString frame;
        if (dialect_) {
            // The dialects read bytes: a checksum is a byte, not a code-page character.
            QByteArray b = bytes;
            if (b.size() > keep) {
                skipped_ += b.size() - keep;
                b = b.right(keep);
                clearPartialFrame();
            }
            frame = newestDialectFrame(b);
        } else {
            QString text = core::fromWindows1252(bytes);
            if (text.size() > keep) {
                skipped_ += text.size() - keep;
                text = text.right(keep);
                clearPartialFrame();
            }
            frame = newestFrame(text, notEmpty);
        }
        if (!frame.isEmpty() && onSocketFrame)
            onSocketFrame(frame);
    }
    if (socket_ && (socket_->bytesAvailable() > 0 || deferred_))
        scheduleStep();
    deferred_ = false;
}

void Receiver::hold()
{
    held_ = true;
}

void Receiver::release()
{
    held_ = false;
    scheduleStep();
}

void Receiver::discardInput()
{
    discarding_ = true;
    if (port_ && port_->isOpen()) {
        port_->clear(QSerialPort::Input);
        port_->readAll();
    }
    if (socket_ && socket_->isOpen()) {
        socket_->readAll();
        // What the system holds already arrived, too. Bounded: a scale that never pauses must
        // not keep this loop going.
        for (int i = 0; i < 64 && socket_->state() == QAbstractSocket::ConnectedState && pendingInSystem(*socket_) > 0;
             ++i) {
            socket_->waitForReadyRead(0);
            socket_->readAll();
        }
    }
    discarding_ = false;
    clearPartialFrame();
}

} // namespace scale
