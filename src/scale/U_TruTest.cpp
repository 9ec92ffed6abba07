#include "scale/U_TruTest.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QSerialPort>

#include <algorithm>
#include <limits>

namespace {

// How long one wait (the interval, or the port's thread) lasts before the stop request is
// looked at again: a stop never waits out a whole interval.
constexpr qint64 kWaitSliceMs = 20;

} // namespace

TTruTest::TTruTest(QSerialPort *comPort, qint16 tempoMilessegundos)
    : FPortaComunicacao(comPort), FTempoSolicitacaoPeso(tempoMilessegundos)
{
    start();
}

TTruTest::~TTruTest()
{
    requestInterruption();
    wait();
}

std::unique_ptr<TTruTest> TTruTest::SolicitarPesagens(QSerialPort *comPort, qint16 tempoMilessegundos)
{
    return std::make_unique<TTruTest>(comPort, tempoMilessegundos);
}

void TTruTest::run()
{
    while (!isInterruptionRequested()) {
        if (!waitInterval())
            break;
        SolicitarPeso();
    }
    *ativo_ = false;
    FprocessoTerminado = true;
}

bool TTruTest::waitInterval()
{
    const QDeadlineTimer interval(FTempoSolicitacaoPeso > 0 ? FTempoSolicitacaoPeso : 0);
    while (!interval.hasExpired()) {
        if (isInterruptionRequested())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min(kWaitSliceMs, interval.remainingTime())));
    }
    return !isInterruptionRequested();
}

void TTruTest::SolicitarPeso()
{
    if (!FPortaComunicacao)
        return;
    // The write is posted to the port's thread; the next request waits until it ran, so a
    // short interval cannot pile requests up in the event queue or in the port's buffer.
    auto done = std::make_shared<QSemaphore>();
    QSerialPort *port = FPortaComunicacao;
    QMetaObject::invokeMethod(
        port,
        [port, done, ativo = ativo_] {
            if (*ativo && port->isOpen() && port->bytesToWrite() == 0)
                port->write(kPedido);
            done->release();
        },
        Qt::QueuedConnection);
    while (!done->tryAcquire(1, kWaitSliceMs))
        if (isInterruptionRequested())
            return;
}

namespace scale {

qint16 truTestInterval(int tempoEspera)
{
    if (tempoEspera < 0)
        return 0;
    if (tempoEspera > std::numeric_limits<qint16>::max())
        return std::numeric_limits<qint16>::max();
    return static_cast<qint16>(tempoEspera);
}

} // namespace scale
