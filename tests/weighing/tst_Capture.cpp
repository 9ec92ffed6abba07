// The capture rules fed with sequences of readings, without a screen or a scale.
#include "weighing/Capture.h"

#include <QTest>

#include <cmath>

namespace {

struct Reading {
    double kg;
    bool stable;
};
using Readings = QList<Reading>;
using Weights = QList<double>;

Reading s(double kg)
{
    return {kg, true};
}
Reading u(double kg)
{
    return {kg, false};
}

weighing::Capture capture(double minimo, double tara, const weighing::DiscountRule &regra = {})
{
    weighing::Capture c;
    c.PesoMinimo = minimo;
    c.vTara = tara;
    c.regra = regra;
    c.arredonda = [](double p) { return std::round(p * 10.0) / 10.0; };
    return c;
}

} // namespace

Q_DECLARE_METATYPE(Readings)
Q_DECLARE_METATYPE(weighing::DiscountRule)

class tst_Capture : public QObject {
    Q_OBJECT
private slots:
    // Which weights a sequence of readings confirms, and what the display shows last.
    void confirmedWeights_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<double>("tara");
        QTest::addColumn<weighing::DiscountRule>("regra");
        QTest::addColumn<Weights>("confirmed");
        QTest::addColumn<QString>("display");

        const weighing::DiscountRule none;
        QTest::newRow("empty hook, settling, stable") << Readings{s(0), u(120.5), s(120.5)} << 0.0 << none
                                                      << Weights{120.5} << "0120.5";
        QTest::newRow("recorded once however long it hangs")
            << Readings{s(0), s(120.5), s(120.5), u(121), s(120.5)} << 0.0 << none << Weights{120.5} << "0120.5";
        QTest::newRow("never an empty hook: never armed") << Readings{s(120), s(120)} << 0.0 << none << Weights{}
                                                          << "0120.0";
        QTest::newRow("a reading equal to the minimum does not arm")
            << Readings{s(30), s(120)} << 0.0 << none << Weights{} << "0120.0";
        QTest::newRow("a net weight equal to the minimum is not confirmed, just above is")
            << Readings{s(10), s(30), s(30.1)} << 0.0 << none << Weights{30.1} << "0030.1";
        QTest::newRow("moving weights never confirm") << Readings{s(0), u(120), u(120), u(119)} << 0.0 << none
                                                      << Weights{} << "0119.0";
        QTest::newRow("two sides with the hook empty between")
            << Readings{s(0), s(120), s(0), u(99.5), s(99.5)} << 0.0 << none << Weights{120, 99.5} << "0099.5";
        QTest::newRow("tare off the net weight") << Readings{s(0), s(120)} << 2.0 << none << Weights{118} << "0118.0";
        QTest::newRow("a reading lighter than the tare shows itself, records nothing")
            << Readings{s(0), s(40)} << 50.0 << none << Weights{} << "0040.0";
        QTest::newRow("K rule, 2 kg") << Readings{s(0), s(120)} << 0.0 << weighing::DiscountRule{"K", 2}
                                      << Weights{118} << "0118.0";
        QTest::newRow("A rule, male") << Readings{s(0), s(120)} << 0.0
                                      << weighing::DiscountRule{"A", 10, 0, 2.5, 1} << Weights{117} << "0117.0";
        QTest::newRow("empty scale shows zero") << Readings{s(0)} << 0.0 << none << Weights{} << "0000.0";
    }
    void confirmedWeights()
    {
        QFETCH(Readings, readings);
        QFETCH(double, tara);
        QFETCH(weighing::DiscountRule, regra);
        QFETCH(Weights, confirmed);
        QFETCH(QString, display);

        weighing::Capture c = capture(30, tara, regra);
        Weights got;
        QString shown;
        for (const Reading &r : readings) {
            const auto step = c.read(r.kg, r.stable, QStringLiteral("M"));
            shown = step.peso;
            if (step.confirmado) {
                QVERIFY(c.Peso_Gravar > c.PesoMinimo);
                got << c.Peso_Gravar;
            }
        }
        QCOMPARE(got, confirmed);
        QCOMPARE(shown, display);
    }

    // Colour and message line through one side: armed, settling, confirmed, disarmed.
    void colourAndMessageThroughASide()
    {
        using C = weighing::WeightColour;
        weighing::Capture c = capture(30, 0);
        struct Expect {
            Reading r;
            C cor;
            QString mensagem; // empty: the line is left as it is
        };
        const QList<Expect> steps{
            {s(0), C::Yellow, "Aguardando Pesagem.."},
            {u(80), C::Red, "Estabilizando Peso.."},
            {s(80), C::Green, "Confirmando Pesagem.."},
            {u(81), C::Red, "Aguardando Pesagem.."},
            {s(80), C::Green, {}},
        };
        for (const Expect &e : steps) {
            const auto step = c.read(e.r.kg, e.r.stable, {});
            QCOMPARE(step.cor, e.cor);
            QCOMPARE(step.mensagem.value_or(QString()), e.mensagem);
            QCOMPARE(step.tara, QStringLiteral("-0.0"));
        }
    }

    // A stable reading while disarmed, or of an empty hook, leaves nothing to record; a moving
    // one keeps what there was.
    void weightToRecordFollowsStableReadings()
    {
        weighing::Capture c = capture(30, 0);
        c.read(0, true, {});
        QVERIFY(c.read(120, true, {}).confirmado);
        QCOMPARE(c.Peso_Gravar, 120.0);
        c.read(125, false, {});
        QCOMPARE(c.Peso_Gravar, 120.0);
        c.read(120, true, {});
        QCOMPARE(c.Peso_Gravar, 0.0);
        c.read(0, true, {});
        QCOMPARE(c.Peso_Gravar, 0.0);
        QVERIFY(c.Nova_Pesagem);
        c.desarma();
        QVERIFY(!c.read(120, true, {}).confirmado);
    }

    // While the link is stale or lost a reading is shown greyed and neither arms nor confirms:
    // it may be older than what hangs on the hook.
    void staleReadingsNeitherArmNorConfirm()
    {
        weighing::Capture c = capture(30, 0);
        c.leituraAtual = false;
        auto step = c.read(0, true, {});
        QCOMPARE(step.cor, weighing::WeightColour::Grey);
        QVERIFY(!step.mensagem.has_value());
        QVERIFY(!c.Nova_Pesagem);
        c.leituraAtual = true;
        QVERIFY(!c.read(120, true, {}).confirmado); // never armed by a current reading

        c.read(0, true, {});
        QVERIFY(c.Nova_Pesagem);
        c.leituraAtual = false;
        step = c.read(120, true, {});
        QVERIFY(!step.confirmado);
        QCOMPARE(step.peso, QStringLiteral("0120.0"));
        c.leituraAtual = true;
        QVERIFY(c.read(120, true, {}).confirmado);
    }

    // A dialect's signed weight: a tare drift below zero arms and shows its sign.
    void negativeReadingsKeepTheirSign()
    {
        weighing::Capture c = capture(30, 0);
        const auto step = c.read(-2.4, true, {});
        QCOMPARE(step.peso, QStringLiteral("-0002.4"));
        QCOMPARE(step.cor, weighing::WeightColour::Yellow);
        QVERIFY(c.Nova_Pesagem);
        QCOMPARE(c.Peso_Gravar, 0.0);
        QVERIFY(c.read(118.5, true, {}).confirmado);
    }

    // The scale step is asked only for a positive reading.
    void roundingOnlyForPositiveReadings()
    {
        weighing::Capture c = capture(30, 0);
        int asked = 0;
        c.arredonda = [&](double p) {
            ++asked;
            return p + 0.4; // a step that makes the effect visible
        };
        c.read(0, true, {});
        c.read(-3, true, {});
        QCOMPARE(asked, 0);
        QVERIFY(c.read(100, true, {}).confirmado);
        QCOMPARE(asked, 1);
        QCOMPARE(c.Peso_Gravar, 100.4);
    }
};

QTEST_GUILESS_MAIN(tst_Capture)
#include "tst_Capture.moc"
