#include "weighing/Capture.h"

#include "core/Decimal.h"
#include "core/Format.h"

namespace weighing {

QString Capture::formatPeso(double peso)
{
    return core::formatFloat(QStringLiteral("0000.0"), peso);
}

CaptureStep Capture::read(double lido, bool estavel, const QString &sexo)
{
    CaptureStep s;
    // The display weight and the recording weight come from the same reading the same way, so
    // one computation serves both; the scale step is only asked for a positive reading.
    const Netted n = netReading(regra, sexo, lido, vTara, arredonda, fator_gravar);
    const double liquido = n.liquido;
    s.tara = QStringLiteral("-") + core::formatFloat(QStringLiteral("0.0"), vTara);
    // No tare is taken off a reading lighter than the tare.
    s.peso = formatPeso(lido >= vTara ? liquido : n.bruto);
    if (!leituraAtual) {
        s.cor = WeightColour::Grey;
        return s;
    }

    if (lido < PesoMinimo) {
        s.cor = WeightColour::Yellow;
        s.mensagem = QStringLiteral("Aguardando Pesagem..");
        Nova_Pesagem = true;
    } else if (estavel) {
        s.cor = WeightColour::Green;
    } else {
        s.cor = WeightColour::Red;
        s.mensagem = Nova_Pesagem ? QStringLiteral("Estabilizando Peso..") : QStringLiteral("Aguardando Pesagem..");
    }

    if (estavel) {
        Peso_Gravar = lido > 0 && Nova_Pesagem && liquido > 0 ? core::roundDecimal(liquido, 4) : 0.0;
    }

    if (Peso_Gravar > PesoMinimo && Nova_Pesagem && estavel) {
        Nova_Pesagem = false;
        Lido_Gravar = lido;
        s.peso = formatPeso(Peso_Gravar);
        s.mensagem = QStringLiteral("Confirmando Pesagem..");
        s.confirmado = true;
    }
    return s;
}

} // namespace weighing
