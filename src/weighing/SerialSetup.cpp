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
    // The caller has named the port already.
    scale::applyStationSerialSettings(port, {.porta = {},
                                             .bitsSegundos = coluna(row, QStringLiteral("Bits_Segundos")).toInt(),
                                             .bitsDados = coluna(row, QStringLiteral("Bits_Dados")).toInt(),
                                             .bitsParada = coluna(row, QStringLiteral("Bits_Parada")).toDouble(),
                                             .paridade = coluna(row, QStringLiteral("Paridade")).toString(),
                                             .controleFluxo = coluna(row, QStringLiteral("Controle_Fluxo")).toString()});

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
