#include "weighing/SerialSetup.h"

#include "db/Dataset.h"
#include "scale/Rotinas.h"

#include <QSerialPort>

namespace weighing {
namespace {
QVariant coluna(db::Dataset &row, const QString &nome)
{
    const auto f = row.findField(nome);
    return f ? f->value() : QVariant();
}
} // namespace

void aplicaConfiguracaoSerial(QSerialPort &port, db::Dataset &row)
{
    const int baud = coluna(row, QStringLiteral("Bits_Segundos")).toInt();
    if (scale::isSupportedBaudRate(baud))
        port.setBaudRate(baud);

    const int dados = coluna(row, QStringLiteral("Bits_Dados")).toInt();
    if (dados >= 5 && dados <= 8)
        port.setDataBits(static_cast<QSerialPort::DataBits>(dados));

    const double parada = coluna(row, QStringLiteral("Bits_Parada")).toDouble();
    if (parada == 1)
        port.setStopBits(QSerialPort::OneStop);
    else if (parada == 1.5)
        port.setStopBits(QSerialPort::OneAndHalfStop);
    else
        port.setStopBits(QSerialPort::TwoStop);

    const QString paridade = coluna(row, QStringLiteral("Paridade")).toString();
    if (paridade == QStringLiteral("Nenhum"))
        port.setParity(QSerialPort::NoParity);
    else if (paridade == QStringLiteral("Par"))
        port.setParity(QSerialPort::EvenParity);
    else if (paridade == QStringLiteral("Ímpar"))
        port.setParity(QSerialPort::OddParity);
    else if (paridade == QStringLiteral("Marca"))
        port.setParity(QSerialPort::MarkParity);
    else
        port.setParity(QSerialPort::SpaceParity);

    const QString fluxo = coluna(row, QStringLiteral("Controle_Fluxo")).toString();
    if (fluxo == QStringLiteral("Nenhum"))
        port.setFlowControl(QSerialPort::NoFlowControl);
    else if (fluxo == QStringLiteral("Hardware"))
        port.setFlowControl(QSerialPort::HardwareControl);
    else if (fluxo == QStringLiteral("Software"))
        port.setFlowControl(QSerialPort::SoftwareControl);

    // DTR and RTS can be set only on an open port, and the station opens it right after this:
    // they go down as soon as control is back in the event loop.
    if (port.isOpen())
        scale::lowerControlLines(port);
    else
        QMetaObject::invokeMethod(
            &port,
            [&port] {
                if (port.isOpen())
                    scale::lowerControlLines(port);
            },
            Qt::QueuedConnection);
}

} // namespace weighing
