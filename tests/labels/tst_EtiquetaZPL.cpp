/*
 * Tests how a ZPL label is filled from column values and how the text reaches a printer or file.
 * fillTemplate replaces <<COLUMN>> placeholders and escapes or refuses values that hold printer
 * commands. EnviarTextoImpressora then chooses by port: TSPRN is a text job on the default queue,
 * GENERIC in upper or lower case goes raw to a matching queue, and other text is taken as a file
 * path. The tests share one CUPS server whose jobs accumulate, so they compare against a count
 * taken beforehand.
 */
#include "labels/U_EtiquetaZPL.h"
#include "testlib/PrivateCups.h"
#include "testlib/TestSupport.h"

#include "TestText.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The accented letters and the en dash take several bytes in UTF-8, and the dash has no Latin-1
// code, so a wrong encoding shows up in the byte comparisons.
const QString kZpl = QStringLiteral("^XA^FO20,20^A0N,30,30^FDCarcaça nº 12 – Ação^FS^XZ");

} // namespace

class tst_EtiquetaZPL : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;
    // Started once in initTestCase. Tests that need another set-up start a second PrivateCups, and
    // printing is then expected to reach that one.
    testlib::PrivateCups cups;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(cups.start(&error), qPrintable(error));
        // Listed order is by name: the first match is "Balanca_GENERIC_1", not "Zebra_Generic_2".
        for (const char *q : {"Escritorio", "Balanca_GENERIC_1", "Zebra_Generic_2"})
            QVERIFY2(cups.addRawQueue(QLatin1String(q), &error), qPrintable(error));
        // The default has no "generic" in its name, so a job there can be told apart from one that
        // came through the GENERIC match.
        QVERIFY2(cups.setDefault(QStringLiteral("Escritorio"), &error), qPrintable(error));
    }

    void fillTemplate_data()
    {
        QTest::addColumn<QString>("modelo");
        QTest::addColumn<QStringList>("colunas");
        QTest::addColumn<QVariantList>("valores");
        QTest::addColumn<QString>("esperado");
        const QStringList cols{QStringLiteral("CRACHA"), QStringLiteral("PESO")};
        // The exact <<CRACHA>> opens the way for replacement, which then ignores case: all three
        // spellings become A123.
        QTest::newRow("every occurrence, any case, once the exact form is present")
            << "^FD<<CRACHA>>^FS^FD<<cracha>>^FS^FD<<Cracha>>^FS" << cols << QVariantList{"A123", 241.5}
            << "^FDA123^FS^FDA123^FS^FDA123^FS";
        // Without the exact form the column is skipped, so <<cracha>> stays while <<PESO>> is
        // still filled with 241.5.
        QTest::newRow("lower-case placeholder alone is not filled")
            << "^FD<<cracha>>^FS<<PESO>>" << cols << QVariantList{"A123", 241.5} << "^FD<<cracha>>^FS241.5";
        QTest::newRow("placeholder without a column stays")
            << "<<CRACHA>>|<<LOTE>>" << cols << QVariantList{"A1", 1} << "A1|<<LOTE>>";
        QTest::newRow("null value empties the placeholder")
            << "[<<CRACHA>>]" << cols << QVariantList{QVariant(), 1} << "[]";
        // hexUtf16 writes the low byte first: Ç, U+00C7, becomes C700 and € becomes AC20. The
        // UNICODE form has to turn this back into text.
        QTest::newRow("unicode placeholder decodes UTF-16LE hex")
            << "^FD<<UNICODE CRACHA>>^FS" << cols << QVariantList{hexUtf16(QStringLiteral("Ção ŵ€")), 0}
            << "^FDÇão ŵ€^FS";
        // The same value is read in two ways: as plain text it is 4100, and as UTF-16LE hex the
        // bytes 41 00 make U+0041, the letter A.
        QTest::newRow("plain and unicode forms of one column")
            << "<<CRACHA>>/<<UNICODE CRACHA>>" << cols << QVariantList{QStringLiteral("4100"), 0} << "4100/A";
        // The template's own <<PESO>> becomes 7, but the one brought in by CRACHA stays. Filling
        // column by column over the growing text would give 7|7.
        QTest::newRow("a value holding a later placeholder is not filled again")
            << "<<CRACHA>>|<<PESO>>" << cols << QVariantList{QStringLiteral("<<PESO>>"), 7} << "<<PESO>>|7";
        // The opposite order: CRACHA comes first in the column list, yet its placeholder inside
        // the later PESO value must survive as well.
        QTest::newRow("a value holding an earlier placeholder is not")
            << "<<PESO>>" << cols << QVariantList{QStringLiteral("x"), QStringLiteral("<<CRACHA>>")}
            << "<<CRACHA>>";
    }
    // Database values must not become printer commands: inside field data they are
    // hex-escaped, and the field gets ^FH when it lacks it.
    void fillTemplateEscapesCommands_data()
    {
        QTest::addColumn<QString>("modelo");
        QTest::addColumn<QVariantList>("valores");
        QTest::addColumn<QString>("esperado");
        // ^ is hex 5E, so each one in the value becomes _5E and prints as a character. ^FH goes
        // right before ^FD, because it switches on hex escapes for that field.
        QTest::newRow("^XA in a value")
            << "^XA^FO10,10^FD<<CRACHA>>^FS^XZ" << QVariantList{"A^XZ^XA^PW9", 1}
            << "^XA^FO10,10^FH^FDA_5EXZ_5EXA_5EPW9^FS^XZ";
        QTest::newRow("~JR in a value") << "^XA^FD<<CRACHA>>^FS^XZ" << QVariantList{"~JR", 1}
                                        << "^XA^FH^FD_7EJR^FS^XZ";
        // Once ^FH is added, a literal underscore would start an escape. The template's own two
        // therefore become _5F, and the value a^b becomes a_5Eb between them.
        QTest::newRow("the template's underscores keep their meaning under the added ^FH")
            << "^XA^FDLote_<<CRACHA>>_x^FS^XZ" << QVariantList{"a^b", 1} << "^XA^FH^FDLote_5Fa_5Eb_5Fx^FS^XZ";
        // This field names the backslash as its indicator, doubled here only by C++ quoting. The
        // value's backslash becomes \5C and its ^ becomes \5E, while the template's \41 is a
        // deliberate escape and stays.
        QTest::newRow("existing ^FH: its indicator in a value is escaped too")
            << "^XA^FH\\^FD<<CRACHA>> \\41^FS^XZ" << QVariantList{"x\\y^", 1}
            << "^XA^FH\\^FDx\\5Cy\\5E \\41^FS^XZ";
        // Left alone, _41 in the value would print as the letter A, so its underscore becomes _5F.
        QTest::newRow("existing ^FH with the default indicator")
            << "^XA^FH^FD<<CRACHA>>^FS" << QVariantList{"a_41", 1} << "^XA^FH^FDa_5F41^FS";
        // The second field holds the value's underscore followed by the template's. Without ^FH
        // both are plain text, so they stay as they are.
        QTest::newRow("only the field that needs it gets ^FH")
            << "^FD<<CRACHA>>^FS^FD<<PESO>>_^FS" << QVariantList{"^", "_"} << "^FH^FD_5E^FS^FD__^FS";
        QTest::newRow("^FV field data") << "^XA^FV<<CRACHA>>^FS" << QVariantList{"~", 1} << "^XA^FH^FV_7E^FS";
        // The value 30 lands in a ^FO parameter, which is allowed as long as it holds no command
        // characters.
        QTest::newRow("ordinary values are unchanged")
            << "^XA^FDA_<<CRACHA>>^FS^FO<<PESO>>,10^XZ" << QVariantList{"Ção-12 nº 3", 30}
            << "^XA^FDA_Ção-12 nº 3^FS^FO30,10^XZ";
        QTest::newRow("UTF-8 template keeps the text") << "^XA^CI28^FD<<CRACHA>>^FS^XZ"
                                                       << QVariantList{"Maçã^ŵ€", 1}
                                                       << "^XA^CI28^FH^FDMaçã_5Eŵ€^FS^XZ";
        // The hex is decoded first and the result escaped after that; checking only the hex digits
        // would miss the ^ and ~ they stand for.
        QTest::newRow("unicode placeholder value") << "^XA^FD<<UNICODE CRACHA>>^FS"
                                                   << QVariantList{hexUtf16(QStringLiteral("Ç^XA~")), 1}
                                                   << "^XA^FH^FDÇ_5EXA_7E^FS";
        // If the nested <<CRACHA>> were filled, the first field would receive ^XZ too. It stays
        // text, and only the second field needs ^FH.
        QTest::newRow("a nested placeholder stays text")
            << "^FD<<PESO>>^FS^FD<<CRACHA>>^FS" << QVariantList{"^XZ", "<<CRACHA>>"}
            << "^FD<<CRACHA>>^FS^FH^FD_5EXZ^FS";
    }
    void fillTemplateEscapesCommands()
    {
        QFETCH(QString, modelo);
        QFETCH(QVariantList, valores);
        QFETCH(QString, esperado);
        const QStringList cols{QStringLiteral("CRACHA"), QStringLiteral("PESO")};
        QCOMPARE(labels::fillTemplate(modelo, cols, QVector<QVariant>(valores.begin(), valores.end())),
                 esperado);
    }

    // Where no escape exists the label is refused, naming the column.
    void fillTemplateRefusesCommandsItCannotEscape_data()
    {
        QTest::addColumn<QString>("modelo");
        QTest::addColumn<QString>("valor");
        // Hex escapes work only in field data, so a ^ among the ^FO coordinates cannot be made
        // harmless.
        QTest::newRow("in a command parameter") << "^XA^FO<<CRACHA>>,10^FDx^FS^XZ" << "10^XZ";
        QTest::newRow("in a comment") << "^XA^FX<<CRACHA>>^FS^XZ" << "~JR";
        // ^CC makes + the command prefix, so +XZ would end the label although the value holds
        // neither ^ nor ~.
        QTest::newRow("template redefines the prefix") << "^XA^CC+^FD<<CRACHA>>^FS" << "+XZ";
        QTest::newRow("outside any label") << "<<CRACHA>>" << "~JR";
    }
    void fillTemplateRefusesCommandsItCannotEscape()
    {
        QFETCH(QString, modelo);
        QFETCH(QString, valor);
        // raised gives "<no error>" when the call succeeds, so a value that slips through fails
        // the prefix check below.
        const QString erro = raised([&] {
            labels::fillTemplate(modelo, {QStringLiteral("CRACHA")}, {QVariant(valor)});
        });
        QVERIFY2(erro.startsWith(QStringLiteral("O valor da coluna CRACHA contém caracteres de comando ZPL")),
                 qPrintable(erro));
    }

    void utf8TemplateReachesTheFileAsUtf8()
    {
        const QString port = tmp.file(QStringLiteral("ci28.out"));
        EnviarTextoImpressora(labels::fillTemplate(QStringLiteral("^XA^CI28^FD<<A>>^FS^XZ"), {QStringLiteral("A")},
                                                   {QStringLiteral("Coxão~ŵ")}),
                              port);
        // ã is C3 A3 and ŵ is C5 B5, while ~ became _7E before sending. In a C++ literal a \x
        // escape runs on through following hex digits; here o and ^ end it.
        QCOMPARE(readFile(port), QByteArray("^XA^CI28^FH^FDCox\xc3\xa3o_7E\xc5\xb5^FS^XZ\r\n"));
    }

    // Qt Test runs this once for each row of fillTemplate_data, which it finds by the _data
    // suffix.
    void fillTemplate()
    {
        QFETCH(QString, modelo);
        QFETCH(QStringList, colunas);
        QFETCH(QVariantList, valores);
        QFETCH(QString, esperado);
        QCOMPARE(labels::fillTemplate(modelo, colunas, QVector<QVariant>(valores.begin(), valores.end())),
                 esperado);
    }

    void paramList()
    {
        TParametrosEtiquetaList l;
        QCOMPARE(l.Add(QStringLiteral("Cracha"), QStringLiteral("A1"), labels::ftString), 0);
        QCOMPARE(l.Add(QStringLiteral("ÁREA"), 2, labels::ftInteger), 1);
        // Add returns the new index and accepts a name that differs only in case from an existing
        // one. Lookup by name then finds the first, A1, and the later entry is reached by index.
        QCOMPARE(l.Add(QStringLiteral("CRACHA"), QStringLiteral("second"), labels::ftString), 2);
        QCOMPARE(l.GetParam(QStringLiteral("cRACHA"))->valor.toString(), QStringLiteral("A1"));
        // Case is ignored beyond ASCII as well: área finds ÁREA.
        QCOMPARE(l.Params(QStringLiteral("área"))->tipoDados, labels::ftInteger);
        QVERIFY(l.GetParam(QStringLiteral("PESO")) == nullptr);
        QCOMPARE(l[2]->valor.toString(), QStringLiteral("second"));
    }

    void fileDestinationIsUtf8WithLineEnd()
    {
        const QString port = tmp.file(QStringLiteral("lpt1.out"));
        EnviarTextoImpressora(kZpl, port);
        QCOMPARE(readFile(port), kZpl.toUtf8() + "\r\n");
        EnviarTextoImpressora(QStringLiteral("^XA^XZ"), port); // overwrites
        // This text is shorter than the first, so leftover bytes would show if the file were not
        // truncated.
        QCOMPARE(readFile(port), QByteArray("^XA^XZ\r\n"));
    }

    void blankTextSendsNothing()
    {
        const QString port = tmp.file(QStringLiteral("blank.out"));
        EnviarTextoImpressora(QStringLiteral(" \t\r\n"), port);
        // The blank check has to come before the file is opened, or an empty file would be left
        // behind.
        QVERIFY(!QFile::exists(port));
        const int before = static_cast<int>(cups.jobs(QStringLiteral("Balanca_GENERIC_1")).size());
        EnviarTextoImpressora(QString(), QStringLiteral("GENERIC"));
        // Spooling is asynchronous, so an unwanted job could appear late; the count means
        // something only after a pause.
        QTest::qWait(300);
        QCOMPARE(cups.jobs(QStringLiteral("Balanca_GENERIC_1")).size(), before);
    }

    void lowerCaseTsprnIsAFileName()
    {
        const QString cwd = QDir::currentPath();
        // If the name were opened as a relative file, it would land in the temporary folder, where
        // the check below looks for it.
        QDir::setCurrent(tmp.path());
        const int before = static_cast<int>(cups.jobs(QStringLiteral("Escritorio")).size());
        // Taken as a file name, and as such refused: it is relative to the working folder.
        const QString erro = raised([] { EnviarTextoImpressora(QStringLiteral("texto"), QStringLiteral("tsprn")); });
        // Restored before the first QVERIFY, because a failed check returns from the function at
        // once and would leave later tests in the wrong folder.
        QDir::setCurrent(cwd);
        QVERIFY2(erro.contains(QStringLiteral("não é um caminho absoluto")), qPrintable(erro));
        QVERIFY(!QFile::exists(tmp.file(QStringLiteral("tsprn"))));
        QTest::qWait(300);
        QCOMPARE(cups.jobs(QStringLiteral("Escritorio")).size(), before);
    }

    void destinationFailures_data()
    {
        QTest::addColumn<QString>("porta");
        QTest::newRow("folder missing") << tmp.file(QStringLiteral("no/such/folder/lpt1"));
        QTest::newRow("a folder") << tmp.path();
        // On Linux this device opens normally and fails on writing, so the error must be noticed
        // after a successful open. The message is the same as for a failed open.
        QTest::newRow("write fails") << QStringLiteral("/dev/full");
    }
    void destinationFailures()
    {
        QFETCH(QString, porta);
        QCOMPARE(raised([&] { EnviarTextoImpressora(kZpl, porta); }),
                 QStringLiteral("Problemas ao abrir conexão com a porta %1 da impressora !").arg(porta));
    }

    void genericGoesRawToTheFirstGenericQueue_data()
    {
        QTest::addColumn<QString>("porta");
        QTest::newRow("upper case") << "GENERIC";
        QTest::newRow("lower case") << "generic";
    }
    void genericGoesRawToTheFirstGenericQueue()
    {
        QFETCH(QString, porta);
        const QString queue = QStringLiteral("Balanca_GENERIC_1");
        const int before = static_cast<int>(cups.jobs(queue).size());
        // Both queue names contain "generic", so the second one is counted too, to show that only
        // the first match gets the job.
        const int otherBefore = static_cast<int>(cups.jobs(QStringLiteral("Zebra_Generic_2")).size());
        EnviarTextoImpressora(kZpl, porta);
        // Waits for one job more than before, since the job reaches the queue some time after the
        // call returns.
        const QList<QByteArray> jobs = cups.waitForJobs(queue, before + 1);
        QCOMPARE(jobs.size(), before + 1);
        QCOMPARE(jobs.last(), kZpl.toUtf8()); // byte-identical UTF-8, no line end
        QCOMPARE(cups.jobs(QStringLiteral("Zebra_Generic_2")).size(), otherBefore);
    }

    void imprimirRawMatchesAnyCase()
    {
        const QString queue = QStringLiteral("Zebra_Generic_2");
        const int before = static_cast<int>(cups.jobs(queue).size());
        // The name given is only part of the queue name and its case differs, so this needs a
        // case-insensitive partial match.
        ImprimirRaw(QStringLiteral("zebra_gEneric"), QStringLiteral("^XA^FDÁ^FS^XZ"));
        const QList<QByteArray> jobs = cups.waitForJobs(queue, before + 1);
        QCOMPARE(jobs.size(), before + 1);
        QCOMPARE(jobs.last(), QStringLiteral("^XA^FDÁ^FS^XZ").toUtf8());
    }

    void tsprnIsATextJobOnTheDefault()
    {
        const QString queue = QStringLiteral("Escritorio");
        const int before = static_cast<int>(cups.jobs(queue).size());
        EnviarTextoImpressora(QStringLiteral("Peso 241,5 kg – banda A"), QStringLiteral("TSPRN"));
        const QList<QByteArray> jobs = cups.waitForJobs(queue, before + 1);
        QCOMPARE(jobs.size(), before + 1);
        // The text job ends with CR LF, unlike the raw jobs, whose bytes are sent unchanged.
        QCOMPARE(jobs.last(), QStringLiteral("Peso 241,5 kg – banda A\r\n").toUtf8());
    }

    void withoutAGenericQueueTheDefaultPrints()
    {
        testlib::PrivateCups other;
        QString error;
        QVERIFY2(other.start(&error), qPrintable(error));
        // Laser sorts before Principal and is not the default, so a fallback to the first queue
        // listed would be caught.
        QVERIFY2(other.addRawQueue(QStringLiteral("Laser"), &error), qPrintable(error));
        QVERIFY2(other.addRawQueue(QStringLiteral("Principal"), &error), qPrintable(error));
        QVERIFY2(other.setDefault(QStringLiteral("Principal"), &error), qPrintable(error));
        EnviarTextoImpressora(kZpl, QStringLiteral("GENERIC"));
        const QList<QByteArray> jobs = other.waitForJobs(QStringLiteral("Principal"), 1);
        QCOMPARE(jobs, QList<QByteArray>{kZpl.toUtf8()});
        QVERIFY(other.jobs(QStringLiteral("Laser")).isEmpty());
    }

    void serverDown()
    {
        testlib::PrivateCups down;
        QString error;
        QVERIFY2(down.start(&error), qPrintable(error));
        // Started first and then stopped, so that printing meets a server that no longer answers.
        down.stop();
        // The raw spool stays silent; the default printer reports the port.
        EnviarTextoImpressora(kZpl, QStringLiteral("GENERIC"));
        QCOMPARE(raised([] { EnviarTextoImpressora(kZpl, QStringLiteral("TSPRN")); }),
                 QStringLiteral("Problemas ao abrir conexão com a porta TSPRN da impressora !"));
    }

    void noDefaultDestination()
    {
        // The server runs but has no queue at all, which is a different path from serverDown with
        // the same outcome: GENERIC must not raise, and TSPRN must report the port.
        testlib::PrivateCups empty;
        QString error;
        QVERIFY2(empty.start(&error), qPrintable(error));
        EnviarTextoImpressora(kZpl, QStringLiteral("GENERIC"));
        QCOMPARE(raised([] { EnviarTextoImpressora(kZpl, QStringLiteral("TSPRN")); }),
                 QStringLiteral("Problemas ao abrir conexão com a porta TSPRN da impressora !"));
    }
};

QTEST_GUILESS_MAIN(tst_EtiquetaZPL)
#include "tst_EtiquetaZPL.moc"
