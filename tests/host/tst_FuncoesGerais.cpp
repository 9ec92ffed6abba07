/*
 * Exercises the general helpers that work without a database: decoding hexadecimal text, lining up
 * toolbar controls by tag, choosing the terminal's name and naming a company. Tables of inputs and
 * expected results drive the tests. No database object may be created in this program, because the
 * last test depends on a query being impossible. The terminal test changes an environment variable
 * and puts it back before its first check.
 */
#include "core/Erro.h"
#include "host/U_FuncoesGerais.h"
#include "testlib/TestSupport.h"

#include <QTest>
#include <QWidget>

// The routines that need no database; the database ones are in tst_RotinasBanco.
class tst_FuncoesGerais : public QObject {
    Q_OBJECT
private slots:
    void hexParaTexto_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QString>("texto");
        // The bytes are UTF-16 code units with the low byte first: 41 00 is U+0041, A, and 42 00
        // is B.
        QTest::newRow("two code units") << QByteArray("41004200") << QStringLiteral("AB");
        QTest::newRow("trailing odd byte ignored") << QByteArray("410042") << QStringLiteral("A");
        // Seven digits give the bytes 41 00 42 and a lone 0. The lone digit is dropped, and then
        // 42 has no partner byte, so just A is left.
        QTest::newRow("odd digit count") << QByteArray("4100420") << QStringLiteral("A");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("lower-case digits, accented") << QByteArray("e700e300") << QStringLiteral("çã");
        // AC 20 with the low byte first is U+20AC, the euro sign.
        QTest::newRow("upper-case digits, beyond Latin-1") << QByteArray("AC20") << QStringLiteral("€");
        // Decoding ends at zz without an error, and the good digits behind it are not picked up
        // again.
        QTest::newRow("stops at the first bad pair") << QByteArray("41004200zz004300") << QStringLiteral("AB");
        // 0G is no byte, which leaves 42 as half a code unit; it is dropped and not completed with
        // a zero.
        QTest::newRow("bad pair splits a code unit") << QByteArray("4100420G") << QStringLiteral("A");
    }
    void hexParaTexto()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QString, texto);
        QCOMPARE(HexParaTexto(hex), texto);
    }

    void ordenaBotoesToolbar_data()
    {
        QTest::addColumn<QList<int>>("tags");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<bool>>("hidden");
        QTest::addColumn<QList<int>>("expectedX");
        // Positions are listed in creation order, not in tag order. Tag 0 is 70 wide and sits at
        // 0, tag 1 is 80 wide and starts at 70, and tag 2 starts at 70 + 80 = 150.
        QTest::newRow("tags 2, 0, 1") << QList<int>{2, 0, 1} << QList<int>{65, 70, 80}
                                      << QList<bool>{false, false, false} << QList<int>{150, 0, 70};
        // The hidden control takes no room: tag 2 follows tag 0 directly at 70, and the hidden one
        // stays at 500.
        QTest::newRow("hidden tag 1 stays put") << QList<int>{2, 0, 1} << QList<int>{65, 70, 80}
                                                << QList<bool>{false, false, true} << QList<int>{70, 0, 500};
        // Only the first control with a tag is placed; negative and too-large tags never move.
        QTest::newRow("duplicate, negative, too large")
            << QList<int>{1, 1, -1, 9, 0} << QList<int>{30, 40, 50, 60, 20}
            << QList<bool>{false, false, false, false, false} << QList<int>{20, 500, 500, 500, 0};
        // With two controls, tag 3 is past the last position. It is not moved up to close the gap.
        QTest::newRow("gap in tags") << QList<int>{3, 0} << QList<int>{30, 40} << QList<bool>{false, false}
                                     << QList<int>{500, 0};
    }
    void ordenaBotoesToolbar()
    {
        QFETCH(QList<int>, tags);
        QFETCH(QList<int>, widths);
        QFETCH(QList<bool>, hidden);
        QFETCH(QList<int>, expectedX);
        // The bar is never shown, so isVisible would be false for each control in it. What
        // separates the controls is the explicit hide() below.
        QWidget barra;
        QList<QWidget *> botoes;
        for (int i = 0; i < tags.size(); ++i) {
            auto *b = new QWidget(&barra);
            b->setGeometry(500, 3, widths[i], 26); // 500 marks "not moved"
            host::setTag(b, tags[i]);
            if (hidden[i])
                b->hide();
            botoes << b;
        }
        OrdenaBotoesToolbar(&barra);
        for (int i = 0; i < botoes.size(); ++i) {
            QCOMPARE(botoes[i]->x(), expectedX[i]);
            // The layout changes the horizontal position alone.
            QCOMPARE(botoes[i]->y(), 3);
        }
    }

    void nomeTerminal_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("clientName");
        QTest::addColumn<QString>("expected"); // "*" = the computer name
        QTest::newRow("unset") << false << QString() << QStringLiteral("*");
        QTest::newRow("empty") << true << QString() << QStringLiteral("*");
        QTest::newRow("blanks only") << true << QStringLiteral("   ") << QStringLiteral("*");
        // Three characters are too few and four are enough, as the abcd row shows. The length is
        // taken without the outer blanks, so the padded ab in the next row fails as well.
        QTest::newRow("three letters") << true << QStringLiteral("abc") << QStringLiteral("*");
        QTest::newRow("short after trim") << true << QStringLiteral("  ab  ") << QStringLiteral("*");
        QTest::newRow("Console") << true << QStringLiteral("Console") << QStringLiteral("*");
        QTest::newRow("Console padded") << true << QStringLiteral(" Console ") << QStringLiteral("*");
        // The reserved name is compared with its case: Console is refused, while console is taken
        // as a name and put in capitals.
        QTest::newRow("console lower case is a name") << true << QStringLiteral("console") << QStringLiteral("CONSOLE");
        QTest::newRow("MS Sans Serif") << true << QStringLiteral("MS Sans Serif") << QStringLiteral("*");
        QTest::newRow("question mark") << true << QStringLiteral("pc?07") << QStringLiteral("*");
        QTest::newRow("y diaeresis") << true << QStringLiteral("pcÿ07") << QStringLiteral("*");
        // Trimming serves the checks alone; the name that comes back keeps its outer blanks.
        QTest::newRow("kept untrimmed") << true << QStringLiteral(" pc-07 ") << QStringLiteral(" PC-07 ");
        QTest::newRow("four letters") << true << QStringLiteral("abcd") << QStringLiteral("ABCD");
        // Just the plain letters are put in capitals, so ç stays small.
        QTest::newRow("accents stay") << true << QStringLiteral("balança-1") << QStringLiteral("BALANçA-1");
    }
    void nomeTerminal()
    {
        QFETCH(bool, set);
        QFETCH(QString, clientName);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("ClientName");
        // qgetenv gives an empty result both for an unset variable and for an empty one, so
        // whether it existed is noted separately.
        const bool hadIt = qEnvironmentVariableIsSet("ClientName");
        if (set)
            qputenv("ClientName", clientName.toUtf8());
        else
            qunsetenv("ClientName");
        const QString nome = NomeTerminal();
        // Restored before the checks, because a failing one returns from the function at once.
        if (hadIt)
            qputenv("ClientName", saved);
        else
            qunsetenv("ClientName");

        const QString computer = host::computerName();
        QVERIFY(!computer.isEmpty());
        QVERIFY(computer.size() <= 15);
        QCOMPARE(nome, expected == QLatin1String("*") ? computer.toUpper() : expected);
    }

    void nomeEmpresaAllCompaniesNeedsNoDatabase_data()
    {
        QTest::addColumn<double>("codigo");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -5.0;
    }
    void nomeEmpresaAllCompaniesNeedsNoDatabase()
    {
        QFETCH(double, codigo);
        // No "Data_Base" exists in this process: any query would throw.
        QCOMPARE(NomeEmpresa(codigo), QStringLiteral("<Todas>"));
        // The counterpart: a positive code does need a query and so fails here, which shows that
        // the line above really did without one.
        QVERIFY_THROWS_EXCEPTION(Erro, NomeEmpresa(1));
    }
};

QTEST_MAIN(tst_FuncoesGerais)
#include "tst_FuncoesGerais.moc"
