// Random scale byte streams through the serial receive path (generic parser or a named
// dialect) into the capture rules, with the link watch on a fake clock. However the bytes
// come, a side is confirmed only on a current, stable, finite reading above the minimum, and
// only once per arming (an empty hook in between).
#include "FuzzCheck.h"

#include "scale/Dialects.h"
#include "scale/LinkWatch.h"
#include "scale/Receiver.h"
#include "scale/U_RotinaBalanca.h"
#include "weighing/Capture.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

using fuzzcheck::check;

KORVO_FUZZ_WITH_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    TBalanca parser;
    parser.setTamanhoBuffer(in.ConsumeIntegralInRange<qint16>(0, 30));
    parser.setCaracterInicioString(in.ConsumeBool() ? 2 : in.ConsumeIntegralInRange<qint32>(0, 255));
    parser.setPosicaoInicioPeso(in.ConsumeIntegralInRange<qint16>(0, 12));
    parser.setTamanhoPeso(in.ConsumeIntegralInRange<qint16>(0, 10));
    parser.setCasasDecimaisPeso(in.ConsumeIntegralInRange<qint16>(0, 3));
    parser.setUtilizaEstabilizacaoBalanca(in.ConsumeIntegralInRange<qint16>(0, 1));
    parser.setPosicaoCaracterEstabilizacao(in.ConsumeIntegralInRange<qint16>(0, 12));
    parser.setCaracterPesoEstavel(QString(QChar(in.ConsumeIntegralInRange<char16_t>(32, 126))));

    static const qint16 protocols[] = {0, 1, scale::kProtocoloToledo, scale::kProtocoloToledoChecksum,
                                       scale::kProtocoloStGs, scale::kProtocoloColchetes};
    const qint16 protocol = in.PickValueInArray(protocols);
    std::unique_ptr<scale::DialectReader> dialect;
    if (scale::dialectOf(protocol) != scale::Dialect::Generic)
        dialect = std::make_unique<scale::DialectReader>(scale::dialectOf(protocol));

    qint64 nowMs = 0;
    scale::LinkWatch watch;
    watch.now = [&nowMs] { return nowMs; };
    watch.reopen = [] {};
    watch.start(true);

    weighing::Capture capture;
    capture.PesoMinimo = in.ConsumeIntegralInRange<int>(0, 400) / 10.0;
    capture.vTara = in.ConsumeIntegralInRange<int>(0, 300) / 10.0;
    capture.regra.tipo = in.PickValueInArray({QStringLiteral("K"), QStringLiteral("P"), QStringLiteral("A"),
                                              QString()});
    capture.regra.fator = in.ConsumeIntegralInRange<int>(0, 30);
    capture.regra.k = in.ConsumeIntegralInRange<int>(0, 20) / 10.0;
    capture.regra.fatorMacho = in.ConsumeIntegralInRange<int>(0, 50);
    capture.regra.fatorFemea = in.ConsumeIntegralInRange<int>(0, 50);
    capture.arredonda = [](double p) { return std::round(p * 10.0) / 10.0; };
    const QString sexo = in.ConsumeBool() ? QStringLiteral("M") : QStringLiteral("F");

    bool armed = false; // an empty hook was read on a current reading since the last confirmation
    scale::Receiver receiver(parser);
    receiver.setDialect(dialect.get());
    receiver.onFrameRead = [&](const QString &, const scale::FrameReading &r) {
        check(!r.processada || std::isfinite(r.peso), "a processed reading is a number");
        check(!r.processada || r.recusa.isEmpty(), "a refused reading is no reading");
    };
    receiver.onSerialFrame = [&](const QString &frame) {
        const scale::FrameReading r = receiver.readingOf(frame);
        if (!r.processada)
            return;
        const double peso = r.peso;
        const bool estavel = r.estavel;
        watch.frameArrived();
        watch.check();
        capture.leituraAtual = watch.state() == scale::LinkWatch::State::Connected;
        const bool current = capture.leituraAtual;
        const weighing::CaptureStep step = capture.read(peso, estavel, sexo);
        if (current && peso < capture.PesoMinimo)
            armed = true;
        if (step.confirmado) {
            check(current && estavel, "confirmed only on a current, stable reading");
            check(armed, "one confirmation per arming");
            check(std::isfinite(capture.Peso_Gravar) && capture.Peso_Gravar > capture.PesoMinimo,
                  "the confirmed weight is above the minimum");
            armed = false;
        }
    };

    // Pieces of the stream, each after a pause on the fake clock; a long pause makes the link stale.
    while (in.remaining_bytes() > 0) {
        nowMs += in.ConsumeIntegralInRange<int>(0, 4000);
        watch.check();
        const std::string piece = in.ConsumeRandomLengthString(80);
        receiver.serialBytes(QByteArray(piece.data(), qsizetype(piece.size())));
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
            receiver.discardInput();
    }
    watch.stop();
    return 0;
}
