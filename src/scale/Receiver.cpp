#include "scale/Receiver.h"

#include "core/Codepage.h"
#include "core/Format.h"
#include "core/Guard.h"
#include "scale/Dialects.h"
#include "scale/U_RotinaBalanca.h"

#include <QSerialPort>
#include <QTcpSocket>

#include <sys/ioctl.h>

namespace scale {
namespace {

bool notBlank(const QString &frame)
{
    return !core::trim(frame).isEmpty();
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

void Receiver::setDialect(DialectReader *dialect)
{
    dialect_ = dialect;
    handed_.reset();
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

FrameReading Receiver::rules(const QString &frame)
{
    FrameReading r;
    if (dialect_) {
        // Dialect frames travel one character per byte.
        r.indicador = dialect_->read(frame.toLatin1());
        if (r.indicador) {
            r.foraDeFaixa = r.indicador->foraDeFaixa;
            r.recusa = r.indicador->recusa;
            r.processada = !r.foraDeFaixa && r.recusa.isEmpty();
            if (r.processada) {
                r.peso = r.indicador->peso;
                r.estavel = r.indicador->estavel;
            }
        }
        return r;
    }
    parser_.processarString(frame);
    r.processada = parser_.StringProcessada();
    r.peso = parser_.Peso();
    r.estavel = parser_.PesoEstavel();
    return r;
}

FrameReading Receiver::readingOf(const QString &frame)
{
    if (handed_ && handed_->frame == frame) {
        FrameReading r = std::move(handed_->reading);
        handed_.reset();
        return r;
    }
    return rules(frame);
}

void Receiver::read(const QString &frame, std::optional<Handed> &newest)
{
    FrameReading r = rules(frame);
    if (onFrameRead)
        onFrameRead(frame, r);
    newest = Handed{frame, std::move(r)};
}

void Receiver::take(const QByteArray &bytes, bool serial, std::optional<Handed> &newest)
{
    // In pieces the parser's buffer holds whole: it keeps no more than kMaxBuffered characters.
    for (qsizetype at = 0; at < bytes.size(); at += kSerialChunk) {
        const QByteArray piece = bytes.mid(at, kSerialChunk);
        if (dialect_) {
            for (const QByteArray &f : dialect_->frames(piece))
                read(QString::fromLatin1(f), newest);
            continue;
        }
        const QString text = serial ? QString::fromLatin1(piece) : core::fromWindows1252(piece);
        for (QString f = parser_.geraStringLeitura(text); !f.isEmpty(); f = parser_.geraStringLeitura(QString()))
            if (!serial || notBlank(f))
                read(f, newest);
    }
}

void Receiver::handOn(std::optional<Handed> &newest, const std::function<void(const QString &)> &handler)
{
    if (!newest)
        return;
    // A copy: the handler takes the reading, which lets go of the frame.
    const QString frame = newest->frame;
    handed_ = std::move(newest);
    newest.reset();
    if (handler)
        handler(frame);
}

void Receiver::lostInput()
{
    parser_.clearBuffer();
    parser_.breakRun();
    if (dialect_)
        dialect_->clear();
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
        std::optional<Handed> newest;
        // Everything waiting: a frame costs microseconds, and a backlog left for later steps
        // would only grow while each step waits for the station.
        while (port_ && port_->isOpen() && port_->bytesAvailable() > 0) {
            const QByteArray bytes = port_->read(kSerialChunk);
            if (bytes.isEmpty())
                break;
            if (onBytes)
                onBytes(bytes);
            take(bytes, true, newest);
        }
        handOn(newest, onSerialFrame);
    }
    // The next step only once this frame is handled, after whatever else is waiting.
    if (port_ && port_->isOpen() && (port_->bytesAvailable() > 0 || deferred_))
        scheduleStep();
    deferred_ = false;
}

void Receiver::serialBytes(const QByteArray &bytes)
{
    std::optional<Handed> newest;
    take(bytes, true, newest);
    handOn(newest, onSerialFrame);
}

void Receiver::socketStep()
{
    if (!socket_ || !socket_->isOpen())
        return;
    if (discarding_ || (socketPaused && socketPaused())) {
        if (socket_->bytesAvailable() > 0) {
            socket_->readAll();
            lostInput();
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
        std::optional<Handed> newest;
        take(bytes, false, newest);
        handOn(newest, onSocketFrame);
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
    lostInput();
}

} // namespace scale
