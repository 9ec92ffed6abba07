#pragma once

// The capture rules of the station, without a screen: one reading of the scale in, what the
// screen shows and whether a side's weight is confirmed out. The form feeds every processed
// frame to `Capture::read` and shows what it returns; tests feed sequences of readings.

#include "weighing/Recording.h"

#include <QString>

#include <functional>
#include <optional>

namespace weighing {

enum class WeightColour { Yellow, Green, Red, Grey };

// What one reading says.
struct CaptureStep {
    QString tara;        // the tare display: "-" and the tare
    QString peso;        // the weight display
    WeightColour cor = WeightColour::Yellow;
    std::optional<QString> mensagem; // a new message line; none leaves it as it is
    bool confirmado = false;         // a side's weight is confirmed: record Peso_Gravar
};

class Capture {
public:
    // The station's state the rules read and change; the form shows these under the same names.
    bool Nova_Pesagem = false; // armed: the scale read less than the minimum since the last side
    double Peso_Gravar = 0;    // the net weight to record
    double fator_gravar = 0;   // the discount factor applied to it
    double Lido_Gravar = 0;    // the scale's reading it was confirmed on: the recording nets it again
                               // with the tare and rule of the animal it is recorded against
    double PesoMinimo = 0;     // of the queue head
    double vTara = 0;
    DiscountRule regra;
    // False while the scale link is stale or lost: a reading shown then is greyed, and it
    // neither arms nor confirms (it may be older than what hangs on the hook now).
    bool leituraAtual = true;

    // Rounds a positive weight to the scale's step (the station asks the database).
    std::function<double(double)> arredonda;

    // One processed reading: R kilograms, stable or not; `sexo` is the queue head's.
    CaptureStep read(double lido, bool estavel, const QString &sexo);

    // Weighing stopped: the next side needs an empty hook first.
    void desarma() { Nova_Pesagem = false; }

    // The weight display's format.
    static QString formatPeso(double peso);
};

} // namespace weighing
