// Frames cut and interpreted per second, judged against the line: processing time per frame
// divided by the time a 25-character frame takes on the wire at 115200 baud (goal: below 0.01).
#include "scale/U_RotinaBalanca.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// 25 characters, 10 bits each (start, 8 data, stop).
constexpr double kWireSeconds = 25.0 * 10.0 / 115200.0;

QStringList sampleStream()
{
    // A settling side: moving weights, then stable ones; each frame with its line end.
    QStringList chunks;
    for (int i = 0; i < 200; ++i) {
        const bool stable = i >= 120;
        const int w = stable ? 12345 : 12000 + (i * 37) % 700;
        const QString body = QStringLiteral("%1 %2 kg          ").arg(QChar(stable ? u'E' : u'O')).arg(w, 7, 10, QChar(u'0'));
        chunks << QChar(2) + body.left(25) + QStringLiteral("\r\n");
    }
    return chunks;
}

TBalanca genericParser()
{
    TBalanca b;
    b.setCaracterInicioString(2);
    b.setTamanhoBuffer(25);
    b.setPosicaoInicioPeso(3);
    b.setTamanhoPeso(7);
    b.setCasasDecimaisPeso(2);
    b.setUtilizaEstabilizacaoBalanca(1);
    b.setPosicaoCaracterEstabilizacao(1);
    b.setCaracterPesoEstavel(QStringLiteral("E"));
    return b;
}

} // namespace

class bench_TBalanca : public QObject {
    Q_OBJECT
private slots:
    void cutAndInterpret()
    {
        const QStringList stream = sampleStream();
        TBalanca b = genericParser();
        qint64 frames = 0;
        QBENCHMARK {
            for (const QString &c : stream) {
                const QString f = b.geraStringLeitura(c);
                if (!f.isEmpty()) {
                    b.processarString(f);
                    ++frames;
                }
            }
        }
        QVERIFY(frames > 0);
    }

    void ratioToTheLine()
    {
        const QStringList stream = sampleStream();
        TBalanca b = genericParser();
        qint64 frames = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000) {
            for (const QString &c : stream) {
                const QString f = b.geraStringLeitura(c);
                if (!f.isEmpty()) {
                    b.processarString(f);
                    ++frames;
                }
            }
        }
        const double perFrame = static_cast<double>(t.nsecsElapsed()) * 1e-9 / static_cast<double>(frames);
        qInfo("frames per second: %.0f", 1.0 / perFrame);
        qInfo("processing time per frame / 25 characters at 115200 baud: %.6f (goal below 0.01)",
              perFrame / kWireSeconds);
    }
};

QTEST_GUILESS_MAIN(bench_TBalanca)
#include "bench_TBalanca.moc"
