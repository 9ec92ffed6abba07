#include "core/Decimal.h"
#include "core/Format.h"

#include <QLocale>
#include <QTest>

class tst_Format : public QObject {
    Q_OBJECT
private slots:
    // The station's numbers keep "." and "," whatever number format the host process uses (a
    // host in Brazil writes "1.234,5"): every row below runs under such a format.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void formatFloat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pad integer part") << "0000.0" << 123.4 << "0123.4";
        QTest::newRow("plain") << "0.0" << 2.5 << "2.5";
        QTest::newRow("grouping") << "##,###,##0.0" << 1234567.8 << "1,234,567.8";
        QTest::newRow("grouping small") << "##,###,##0.0" << 12.0 << "12.0";
        QTest::newRow("hash integer") << "#######0.0" << 0.04 << "0.0";
        QTest::newRow("half up") << "0.0" << 0.25 << "0.3";
        QTest::newRow("half up 2") << "0.00" << 1.005 << "1.01";
        QTest::newRow("half away from zero negative") << "0.0" << -0.25 << "-0.3";
        QTest::newRow("negative") << "0000.0" << -12.34 << "-0012.3";
        QTest::newRow("negative rounds to zero") << "0.0" << -0.04 << "0.0";
        QTest::newRow("carry") << "0.0" << 9.96 << "10.0";
        QTest::newRow("no decimals") << "0" << 2.5 << "3";
        QTest::newRow("optional decimals") << "0.##" << 2.5 << "2.5";
        QTest::newRow("optional decimals gone") << "0.##" << 2.0 << "2";
        QTest::newRow("hash only zero") << "#.##" << 0.5 << ".5";
        QTest::newRow("big grouping") << "#,##0.00" << 1234567890.125 << "1,234,567,890.13";
        QTest::newRow("negative section") << "0.0;(0.0)" << -1.5 << "(1.5)";
        QTest::newRow("zero section") << "0.0;-0.0;zero" << 0.0 << "zero";
        QTest::newRow("literal suffix") << "0.0 'kg'" << 3.14 << "3.1 kg";
        QTest::newRow("general when empty") << "" << 0.1 << "0.1";
        QTest::newRow("binary noise") << "0.0" << 0.1 + 0.2 << "0.3";
        QTest::newRow("weights") << "0.0" << 123.45 << "123.5";
    }
    void formatFloat()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(core::formatFloat(format, value), expected);
    }

    void floatToStr_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << 120.0 << "120";
        QTest::newRow("fraction") << 241.5 << "241.5";
        QTest::newRow("noise") << 0.1 + 0.2 << "0.3";
        QTest::newRow("negative") << -3.25 << "-3.25";
        QTest::newRow("small") << 0.0001 << "0.0001";
        QTest::newRow("tiny") << 0.000001 << "1E-6";
        QTest::newRow("huge") << 1e20 << "1E20";
        QTest::newRow("zero") << 0.0 << "0";
    }
    void floatToStr()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(core::floatToStr(value), expected);
    }

    void roundDecimal_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("expected");
        QTest::newRow("123.45 to 1") << 123.45 << 1 << 123.5;
        QTest::newRow("1.005 to 2") << 1.005 << 2 << 1.01;
        QTest::newRow("negative half") << -2.5 << 0 << -3.0;
        QTest::newRow("negative places") << 1250.0 << -2 << 1300.0;
        QTest::newRow("below precision") << 0.0004 << 3 << 0.0;
        QTest::newRow("carry to new digit") << 999.95 << 1 << 1000.0;
    }
    void roundDecimal()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, expected);
        QCOMPARE(core::roundDecimal(value, decimals), expected);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("dot") << "241.5" << true << 241.5;
        QTest::newRow("comma") << "241,5" << true << 241.5;
        QTest::newRow("spaces") << "  12 " << true << 12.0;
        QTest::newRow("negative") << "-0.5" << true << -0.5;
        QTest::newRow("garbage") << "12a" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("two separators") << "1,234.5" << false << 0.0;
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        bool good = false;
        const double v = core::strToFloat(text, &good);
        QCOMPARE(good, ok);
        if (ok)
            QCOMPARE(v, value);
        QCOMPARE(core::strToFloatDef(text, -1.0), ok ? value : -1.0);
    }
};

QTEST_GUILESS_MAIN(tst_Format)
#include "tst_Format.moc"
