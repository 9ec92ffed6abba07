#pragma once

#include <QThread>

#include <atomic>
#include <memory>

class QSerialPort;

// Asks a Tru-Test indicator for its weight: writes "{RW}" to the scale's port at a fixed
// interval. The answers come back through the ordinary serial receive path.
// The write itself runs on the port's thread; this thread never touches the port.
// Stop it with requestInterruption(), wait() and delete (the destructor does all three); it
// stops within a few tens of milliseconds, whatever the interval. The port must outlive it.
class TTruTest : public QThread {
    Q_OBJECT
public:
    // Starts at once; the first request goes out one interval later.
    TTruTest(QSerialPort *comPort, qint16 tempoMilessegundos);
    ~TTruTest() override;

    static std::unique_ptr<TTruTest> SolicitarPesagens(QSerialPort *comPort, qint16 tempoMilessegundos);

    bool processoTerminado() const { return FprocessoTerminado.load(); }

    static inline const QByteArray kPedido = QByteArrayLiteral("{RW}");

protected:
    void run() override; // Execute

private:
    // Sleeps the request interval; false when a stop was requested meanwhile.
    bool waitInterval();
    void SolicitarPeso();

    QSerialPort *FPortaComunicacao;
    qint16 FTempoSolicitacaoPeso;
    std::atomic<bool> FprocessoTerminado{false};
    // Cleared when the loop ends, so a request still queued for the port's thread is dropped.
    std::shared_ptr<std::atomic<bool>> ativo_ = std::make_shared<std::atomic<bool>>(true);
};

namespace scale {

// The station's TempoEspera as a request interval: negative becomes 0, and values beyond
// the 16-bit field are held at its maximum instead of wrapping around.
qint16 truTestInterval(int tempoEspera);

} // namespace scale
