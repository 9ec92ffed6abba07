/*
 * Checks the functions that turn an operator, a column name and typed text into lines of SQL,
 * without a database or a window. Typed text ends up inside a quoted literal, so many rows follow
 * what happens to its quotes, blanks and letter case. A statement is kept as a list of lines with
 * two marker lines: the filter sits between them and the ordering after the second. The last tests
 * replace one of these parts and check that the rest stays as it was.
 */
#include "lookup/LookupSupport.h"

#include <QTest>

using namespace lookup;

class tst_LookupStatements : public QObject {
    Q_OBJECT
private slots:
    void predicado_data()
    {
        QTest::addColumn<QString>("operador");
        QTest::addColumn<QString>("valor");
        QTest::addColumn<QString>("expected");
        // The three words decide where the % goes. The symbols are passed through as they are, and
        // their value is quoted even when it is a number.
        QTest::newRow("contendo") << "Contendo" << "ana" << "LIKE '%ana%'";
        QTest::newRow("iniciado") << "Iniciado" << "ana" << "LIKE 'ana%'";
        QTest::newRow("finalizado") << "Finalizado" << "ana" << "LIKE '%ana'";
        QTest::newRow("equal") << "=" << "10" << "= '10'";
        QTest::newRow("less or equal") << "<=" << "10" << "<= '10'";
        QTest::newRow("different") << "<>" << "10" << "<> '10'";
        // Trimming takes tabs and line ends from both ends but leaves the two blanks between the
        // letters.
        QTest::newRow("trimmed, inner spaces kept") << "=" << " \t a  b \r\n" << "= 'a  b'";
        QTest::newRow("quote doubled") << "Contendo" << "O'BRIEN" << "LIKE '%O''BRIEN%'";
        QTest::newRow("closing attempt") << "=" << "x' OR '1'='1" << "= 'x'' OR ''1''=''1'";
        // Of the three quotes at the start, the first opens the literal and the other two stand
        // for the typed one, so the rest stays inside the literal.
        QTest::newRow("statement break") << "Iniciado" << "');DROP TABLE t;--" << "LIKE ''');DROP TABLE t;--%'";
        // Joined from pieces, because a plain C string would end at the NUL.
        QTest::newRow("NUL dropped") << "=" << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b") << "= 'ab'";
        // An empty value leaves both wildcards, which match any text but not null.
        QTest::newRow("empty contendo") << "Contendo" << "" << "LIKE '%%'";
    }
    void predicado()
    {
        QFETCH(QString, operador);
        QFETCH(QString, valor);
        QFETCH(QString, expected);
        QCOMPARE(lookup::predicado(operador, valor), expected);
    }

    void unknownOperatorNeverReachesTheStatement()
    {
        // An operator cannot be quoted like a value, so one that is not on the list throws, and so
        // does an empty one.
        QVERIFY_THROWS_EXCEPTION(Erro, lookup::predicado(QStringLiteral("= 1 OR 1"), QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(Erro, lookup::predicado(QString(), QStringLiteral("x")));
    }

    void filterLine_data()
    {
        // The letter case travels as an int and is cast back in the test, which spares registering
        // the enum with Qt.
        QTest::addColumn<int>("letterCase");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper folds ASCII only") << int(LetterCase::Upper) << "NOME" << "josé ação"
                                                << "WHERE Upper(\"NOME\") LIKE '%JOSé AçãO%'";
        QTest::newRow("lower folds ASCII only") << int(LetterCase::Lower) << "NOME" << "JOSÉ AÇÃO"
                                                << "WHERE Lower(\"NOME\") LIKE '%josÉ aÇÃo%'";
        QTest::newRow("identical unchanged") << int(LetterCase::Identical) << "NOME" << "José"
                                             << "WHERE \"NOME\" LIKE '%José%'";
        // A column name is a quoted identifier, so A"B is written as "A""B".
        QTest::newRow("column quotes doubled") << int(LetterCase::Identical) << "A\"B" << "x"
                                               << "WHERE \"A\"\"B\" LIKE '%x%'";
    }
    void filterLine()
    {
        QFETCH(int, letterCase);
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(lookup::filterLine(column, LetterCase(letterCase), QStringLiteral("Contendo"), typed), expected);
    }

    void filterAndOrderReplaceOnlyTheirPart()
    {
        QStringList lines{"SELECT * FROM (", "select 1 a from dual", ")", kWhereMarker, kOrderMarker,
                          "ORDER BY \"A\""};
        replaceFilter(lines, QStringLiteral("WHERE x"));
        // The second filter takes the place of the first and does not join it, and the ordering
        // line survives both calls.
        replaceFilter(lines, QStringLiteral("WHERE y"));
        QCOMPARE(lines, (QStringList{"SELECT * FROM (", "select 1 a from dual", ")", kWhereMarker, "WHERE y",
                                     kOrderMarker, "ORDER BY \"A\""}));
        replaceOrder(lines, QStringLiteral("ORDER BY \"B\""));
        QCOMPARE(lines, (QStringList{"SELECT * FROM (", "select 1 a from dual", ")", kWhereMarker, "WHERE y",
                                     kOrderMarker, "ORDER BY \"B\""}));
    }

    void typedMarkerTextIsNotAMarker()
    {
        QStringList lines{"SELECT * FROM (", "select 1 a from dual", ")", kWhereMarker, kOrderMarker};
        // The typed text holds both markers and a line break but enters the list as one entry.
        // Were it taken for a marker, the next replacement would leave pieces of it behind.
        replaceFilter(lines, lookup::filterLine("A", LetterCase::Identical, "=", kOrderMarker + u'\n' + kWhereMarker));
        replaceFilter(lines, QStringLiteral("WHERE z"));
        QCOMPARE(lines, (QStringList{"SELECT * FROM (", "select 1 a from dual", ")", kWhereMarker, "WHERE z",
                                     kOrderMarker}));
    }
};

QTEST_GUILESS_MAIN(tst_LookupStatements)
#include "tst_LookupStatements.moc"
