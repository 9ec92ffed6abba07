#pragma once

#include <QString>
#include <QVariant>

#include <optional>

struct TParametrizacaoPeriferico;

// Cuts frames out of what the scale sends and turns each frame into a weight and a
// stability flag. Generic frames, frames with a weighing counter, and Tru-Test replies.
// Neither operation throws. A frame that cannot be read is no reading: StringProcessada is
// false, the last reading stays in Peso and PesoEstavel, and the next reading starts a new run
// of equal readings (a garbled frame must never pass for a repeat of the last weight).
// Not thread-safe: one parser per station, used on the GUI thread.
class TBalanca {
public:
    TBalanca() = default;

    // Appends what arrived and returns the next complete frame (empty when none is complete).
    QString geraStringLeitura(const QString &str);
    // Interprets one frame; afterwards read StringProcessada, Peso and PesoEstavel.
    void processarString(const QVariant &stringBalanca);

    qint16 PosicaoCaracterEstabilizacao() const { return FPosicaoCaracterEstabilizacao; }
    void setPosicaoCaracterEstabilizacao(qint16 v) { FPosicaoCaracterEstabilizacao = v; }
    QString CaracterPesoEstavel() const { return FCaracterPesoEstavel; }
    void setCaracterPesoEstavel(const QString &v) { FCaracterPesoEstavel = v; }
    qint16 PosicaoInicioPeso() const { return FPosicaoInicioPeso; }
    void setPosicaoInicioPeso(qint16 v) { FPosicaoInicioPeso = v; }
    qint16 TamanhoPeso() const { return FTamanhoPeso; }
    void setTamanhoPeso(qint16 v) { FTamanhoPeso = v; }
    qint16 CasasDecimaisPeso() const { return FCasasDecimaisPeso; }
    void setCasasDecimaisPeso(qint16 v) { FCasasDecimaisPeso = v; }
    qint16 UtilizaEstabilizacaoBalanca() const { return FUtilizaEstabilizacaoBalanca; }
    void setUtilizaEstabilizacaoBalanca(qint16 v) { FUtilizaEstabilizacaoBalanca = v; }
    qint16 QuantidadeVerificacoesPeso() const { return FQuantidadeVerificacoesPeso; }
    void setQuantidadeVerificacoesPeso(qint16 v) { FQuantidadeVerificacoesPeso = v; }
    bool StringProcessada() const { return FStringProcessada; }
    void setStringProcessada(bool v) { FStringProcessada = v; }
    bool UtilizaProtocoloPrt1() const { return FUtilizaProtocoloPrt1; }
    void setUtilizaProtocoloPrt1(bool v) { FUtilizaProtocoloPrt1 = v; }
    qint16 ProtocoloCapturaPeso() const { return FProtocoloCapturaPeso; }
    void setProtocoloCapturaPeso(qint16 v) { FProtocoloCapturaPeso = v; }
    qint32 CaracterInicioString() const { return FCaracterInicioString; }
    void setCaracterInicioString(qint32 v) { FCaracterInicioString = v; }
    qint16 TamanhoBuffer() const { return FTamanhoBuffer; }
    void setTamanhoBuffer(qint16 v) { FTamanhoBuffer = v; }
    qint16 FormaEnvioPeso() const { return FFormaEnvioPeso; }
    void setFormaEnvioPeso(qint16 v) { FFormaEnvioPeso = v; }
    qint16 PosicaoInicioIndicadorPesagem() const { return FPosicaoInicioIndicadorPesagem; }
    void setPosicaoInicioIndicadorPesagem(qint16 v) { FPosicaoInicioIndicadorPesagem = v; }
    qint16 TamanhoIndicadorPesagem() const { return FTamanhoIndicadorPesagem; }
    void setTamanhoIndicadorPesagem(qint16 v) { FTamanhoIndicadorPesagem = v; }

    double Peso() const { return FPeso; }
    bool PesoEstavel() const { return FPesoEstavel; }

    // What is waiting for the rest of a frame (for diagnostics and tests).
    const QString &bufferedText() const { return FStringSerial; }
    // Forgets a partial frame (the bytes before it were skipped or thrown away).
    void clearBuffer() { FStringSerial.clear(); }
    // Frames were lost or thrown away: the next reading starts a new run of equal readings.
    void breakRun() { runBroken_ = true; }

    // The buffer never keeps more than this many characters once a start character was searched for.
    static constexpr int kMaxBuffered = 200;
    // Frame length when none is configured.
    static constexpr int kDefaultFrameLength = 25;

private:
    QString LerCaracterEstabilizacao(const QString &frame) const;
    double FatorDecimais() const;
    // Each nullopt when the frame holds no number there.
    std::optional<double> ExtrairPeso(const QString &frame) const;
    std::optional<double> ExtrairSequenciaPesagem(const QString &frame);
    std::optional<double> ExtrairPesoTruTest(const QString &frame);
    void restaurar();
    // The frame is no reading.
    void semLeitura();
    // Counts an equal reading of `peso` after `anterior`, unless the run was broken since.
    void contaRepeticao(qint32 &contador, double peso, double anterior) const;

    qint16 FPosicaoCaracterEstabilizacao = 0;
    QString FCaracterPesoEstavel;
    qint16 FPosicaoInicioPeso = 0;
    qint16 FTamanhoPeso = 0;
    qint16 FCasasDecimaisPeso = 0;
    qint16 FUtilizaEstabilizacaoBalanca = 0;
    qint16 FQuantidadeVerificacoesPeso = 0;
    double FPesoAnterior = 0;
    double FPesoAnteriorChecagem = 0;
    double FPeso = 0;
    bool FPesoEstavel = false;
    bool FStringProcessada = false;
    bool FPesoEstavelAnterior = false;
    bool FUtilizaProtocoloPrt1 = false;
    qint16 FProtocoloCapturaPeso = 0;
    QString FStringSerial;
    qint32 FCaracterInicioString = 0;
    qint16 FTamanhoBuffer = 0;
    qint16 FFormaEnvioPeso = 0;
    qint16 FPosicaoInicioIndicadorPesagem = 0;
    qint16 FTamanhoIndicadorPesagem = 0;
    qint32 QuantidadeVezesPesoVerificado = 0;
    qint32 QuantidadeChecagemPeso = 0;
    double vSeqPesagemAnterior = 0;
    bool runBroken_ = false; // no reading since the last one: the next is no repeat of it
};

namespace scale {

// Sets the parser up from the station's parameters (integers narrowed to 16 bits).
void configure(TBalanca &b, const TParametrizacaoPeriferico &p);

// A number the way the station's number format reads it: blanks around it, an optional
// sign, digits with at most one "." and an optional exponent. False for anything else,
// and for values too large to hold.
bool textToFloat(const QString &text, double &out);

} // namespace scale
