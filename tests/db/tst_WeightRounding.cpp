#include "core/Decimal.h"
#include "db/Statement.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "testlib/TestSupport.h"

#include <QTest>

#include <sqlite3.h>

using namespace db;
using namespace db::sqlite;

namespace {

// The station's weight rounding statement, line by line as it sends it.
QString roundingStatement(int intervalo)
{
    QStringList lines{QStringLiteral("select "), QStringLiteral("      case when mod(round(:peso,:decimais),:fator_intervalo) = 0 "),
                      QStringLiteral("           then round(:peso,:decimais)")};
    if (intervalo == 5)
        lines << QStringLiteral("           else decode( :decimais, 1, round(:peso) , round(:peso, (:decimais - 1) ))");
    else
        lines << QStringLiteral("           else round(:peso,:decimais) + mod(round(:peso,:decimais),:fator_intervalo)");
    lines << QStringLiteral("      end peso") << QStringLiteral("  from dual");
    return lines.join(u'\n');
}

double fatorIntervalo(int intervalo, int decimais)
{
    return intervalo / std::pow(10.0, decimais);
}

qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// A weight in hundredths rounded half up to `d` places, in units of 10^-d.
qint64 roundUnits(qint64 hundredths, int d)
{
    if (d >= 2)
        return hundredths * pow10(d - 2);
    const qint64 div = pow10(2 - d);
    return (hundredths + div / 2) / div;
}

// What the statement must give, exactly: units of 10^-places.
struct Exact {
    qint64 units;
    int places;
};
Exact expected(qint64 hundredths, int intervalo, int d)
{
    const qint64 r = roundUnits(hundredths, d);
    if (r % intervalo == 0)
        return {r, d};
    if (intervalo == 5)
        return {roundUnits(hundredths, d - 1), d - 1};
    return {r + r % intervalo, d};
}

// A result as the decimal the station sees (doubles carry the noise of `+`).
std::string seen(double v)
{
    return core::Decimal::fromDouble(v, 15).toPlainString();
}

// Equal as decimals: binary noise is below 1e-12 kg here, the smallest real error 1e-4 kg.
bool sameWeight(double got, Exact want)
{
    return std::fabs(got - static_cast<double>(want.units) / std::pow(10.0, want.places)) < 1e-9;
}

} // namespace

class tst_WeightRounding : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;
    std::unique_ptr<sqlite::Connection> c;

private slots:
    void initTestCase()
    {
        installOracleDialect();
        c = sqlite::Connection::open(tmp.file(QStringLiteral("w.db")));
    }
    void cleanupTestCase() { c.reset(); }

    void examples_data()
    {
        QTest::addColumn<double>("peso");
        QTest::addColumn<int>("decimais");
        QTest::addColumn<int>("intervalo");
        QTest::addColumn<double>("expected");
        QTest::newRow("step 2 rounds then moves to even tenth") << 123.45 << 1 << 2 << 123.6;
        QTest::newRow("step 2 keeps an even tenth") << 123.4 << 1 << 2 << 123.4;
        QTest::newRow("step 5 keeps a half") << 123.5 << 1 << 5 << 123.5;
        QTest::newRow("step 5 rounds down to the unit") << 123.3 << 1 << 5 << 123.0;
        QTest::newRow("step 5 rounds up to the unit") << 123.7 << 1 << 5 << 124.0;
        QTest::newRow("step 1 only rounds") << 123.45 << 1 << 1 << 123.5;
        QTest::newRow("step 2, two places") << 10.013 << 2 << 2 << 10.02;
        QTest::newRow("step 5, two places") << 10.07 << 2 << 5 << 10.1;
    }
    void examples()
    {
        QFETCH(double, peso);
        QFETCH(int, decimais);
        QFETCH(int, intervalo);
        QFETCH(double, expected);
        Params p;
        p.set(QStringLiteral("peso"), peso);
        p.set(QStringLiteral("decimais"), decimais);
        p.set(QStringLiteral("fator_intervalo"), fatorIntervalo(intervalo, decimais));
        const Result r = c->execute(roundingStatement(intervalo), p);
        QCOMPARE(r.columns, QStringList{QStringLiteral("PESO")});
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(seen(r.rows[0][0].toDouble()), seen(expected));
    }

    // Every reading from 0 to 2000 kg in 0.01 kg steps, against exact integer arithmetic.
    // The statement is prepared once and rebound, through the same rewrite and bind
    // conversion the driver applies to each execution.
    void sweepAgainstExactReference_data()
    {
        QTest::addColumn<int>("intervalo");
        QTest::addColumn<int>("decimais");
        for (int intervalo : {1, 2, 5})
            for (int d = 0; d <= 4; ++d)
                if (intervalo != 5 || (d >= 1 && d <= 3))
                    QTest::addRow("step %d, %d decimals", intervalo, d) << intervalo << d;
    }
    void sweepAgainstExactReference()
    {
        QFETCH(int, intervalo);
        QFETCH(int, decimais);
        const ParsedStatement parsed = parseStatement(roundingStatement(intervalo));
        const QString rewritten = dialect()->rewrite(*c, parsed.sql);
        const QByteArray text = rewritten.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(c->handle(), text.constData(), static_cast<int>(text.size()), &stmt, nullptr), SQLITE_OK);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(stmt, sqlite3_finalize);

        int mismatches = 0;
        QStringList firstMismatches;
        const double fator = fatorIntervalo(intervalo, decimais);
        for (qint64 hundredths = 0; hundredths <= 200000; ++hundredths) {
            const double peso = hundredths / 100.0;
            for (qsizetype i = 0; i < parsed.names.size(); ++i) {
                const int pos = static_cast<int>(i + 1);
                const QString &name = parsed.names[i];
                const QVariant value = name == QLatin1String("PESO")       ? QVariant(peso)
                                       : name == QLatin1String("DECIMAIS") ? QVariant(decimais)
                                                                           : QVariant(fator);
                const QVariant v = dialect()->bindValue(*c, rewritten, pos, value);
                if (v.typeId() == QMetaType::Double)
                    sqlite3_bind_double(stmt, pos, v.toDouble());
                else
                    sqlite3_bind_int64(stmt, pos, v.toLongLong());
            }
            QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
            const double got = sqlite3_column_double(stmt, 0);
            const Exact want = expected(hundredths, intervalo, decimais);
            if (!sameWeight(got, want)) {
                ++mismatches;
                if (firstMismatches.size() < 5)
                    firstMismatches << QStringLiteral("%1 -> %2 (expected %3e-%4)")
                                           .arg(peso)
                                           .arg(QString::fromStdString(seen(got)))
                                           .arg(want.units)
                                           .arg(want.places);
            }
            sqlite3_reset(stmt);
        }
        QVERIFY2(mismatches == 0, qPrintable(QStringLiteral("%1 mismatches: ").arg(mismatches) + firstMismatches.join(QStringLiteral("; "))));
    }
};

QTEST_GUILESS_MAIN(tst_WeightRounding)
#include "tst_WeightRounding.moc"
