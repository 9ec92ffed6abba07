#pragma once

class QSerialPort;
namespace db {
class Dataset;
}

namespace weighing {

// The serial settings of the station's scale set-up row (its current row) on a closed port:
// "Bits_Segundos", "Bits_Dados", "Bits_Parada", "Paridade" and "Controle_Fluxo". Texts are
// compared exactly, letter case included; what is not recognised leaves the port's setting,
// except the parity (space) and the stop bits (two). DTR and RTS go off as well
// (scale::lowerControlLines): at once on an open port, else on the event loop's next turn if
// the port is open by then.
void aplicaConfiguracaoSerial(QSerialPort &port, db::Dataset &row);

} // namespace weighing
