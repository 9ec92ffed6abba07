// Random parser set-ups and byte streams, fed whole and in random pieces.
#include "scale/U_RotinaBalanca.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void setUp(TBalanca &b, FuzzedDataProvider &in)
{
    // Runs a little below zero and past short frames, so positions and sizes that are negative,
    // zero or beyond the frame all occur.
    auto small = [&] { return in.ConsumeIntegralInRange<qint16>(-3, 40); };
    // One bit chooses between a size near real frames and the full 16-bit range, so both ordinary
    // set-ups and extreme ones turn up.
    b.setTamanhoBuffer(in.ConsumeBool() ? in.ConsumeIntegralInRange<qint16>(-2, 40) : in.ConsumeIntegral<qint16>());
    b.setCaracterInicioString(in.ConsumeBool() ? 2 : in.ConsumeIntegral<qint32>());
    b.setPosicaoInicioPeso(small());
    b.setTamanhoPeso(small());
    b.setCasasDecimaisPeso(in.ConsumeBool() ? in.ConsumeIntegralInRange<qint16>(0, 4) : in.ConsumeIntegral<qint16>());
    b.setUtilizaEstabilizacaoBalanca(in.ConsumeIntegralInRange<qint16>(-1, 2));
    b.setQuantidadeVerificacoesPeso(in.ConsumeIntegralInRange<qint16>(-1, 5));
    b.setPosicaoCaracterEstabilizacao(small());
    b.setCaracterPesoEstavel(QString(QChar(in.ConsumeIntegral<char16_t>())));
    b.setFormaEnvioPeso(in.ConsumeIntegralInRange<qint16>(0, 2));
    b.setPosicaoInicioIndicadorPesagem(small());
    b.setProtocoloCapturaPeso(in.ConsumeIntegralInRange<qint16>(0, 3));
    b.setUtilizaProtocoloPrt1(in.ConsumeBool());
}

void feed(TBalanca &b, const QString &piece)
{
    // A configured size of 0 stands for kDefaultFrameLength, so the expected frame size has to be
    // worked out the same way before comparing.
    const int configured = b.TamanhoBuffer();
    const int length = configured == 0 ? TBalanca::kDefaultFrameLength : configured;
    const QString frame = b.geraStringLeitura(piece);
    check(frame.isEmpty() || frame.size() == length);
    // What stays buffered may reach kMaxBuffered or, when a frame is longer than that, one
    // character short of a full frame.
    check(b.bufferedText().size() <= std::max(TBalanca::kMaxBuffered, length - 1));
    if (!frame.isEmpty()) {
        b.processarString(frame);
        check(std::isfinite(b.Peso()));
    }
    // The station also hands over what the TCP path returns untrimmed; raw pieces must be safe too.
    b.processarString(piece);
    check(std::isfinite(b.Peso()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    TBalanca whole;
    setUp(whole, in);
    // Copied after the set-up and before any bytes, so both parsers share one configuration and
    // start without input. A second setUp call would consume further input and give different
    // settings.
    TBalanca pieces = whole;
    const std::string stream = in.ConsumeRemainingBytesAsString();
    const QString text = QString::fromLatin1(stream.data(), static_cast<qsizetype>(stream.size()));

    feed(whole, text);

    // Piece sizes come from the stream itself so the run stays reproducible.
    qsizetype at = 0;
    size_t k = 0;
    while (at < text.size()) {
        // The byte gives a length from 1 to 60: 125 % 60 is 5, so the piece has 6 characters. The
        // 1 added keeps the loop moving, and mid() shortens the last piece.
        const qsizetype n = 1 + static_cast<unsigned char>(stream[k++ % stream.size()]) % 60;
        feed(pieces, text.mid(at, n));
        at += n;
    }
    return 0;
}
