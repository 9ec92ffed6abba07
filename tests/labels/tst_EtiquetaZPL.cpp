#include "labels/U_EtiquetaZPL.h"
#include "testlib/PrivateCups.h"
#include "testlib/TestSupport.h"

#include "TestText.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString kZpl = QStringLiteral("^XA^FO20,20^A0N,30,30^FDCarcaça nº 12 – Ação^FS^XZ");

} // namespace

class tst_EtiquetaZPL : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;
    testlib::PrivateCups cups;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(cups.start(&error), qPrintable(error));
        // Listed order is by name: the first match is "Balanca_GENERIC_1", not "Zebra_Generic_2".
        for (const char *q : {"Escritorio", "Balanca_GENERIC_1", "Zebra_Generic_2"})
            QVERIFY2(cups.addRawQueue(QLatin1String(q), &error), qPrintable(error));
        QVERIFY2(cups.setDefault(QStringLiteral("Escritorio"), &error), qPrintable(error));
    }

    void fillTemplate_data()
    {
        QTest::addColumn<QString>("modelo");
        QTest::addColumn<QStringList>("colunas");
        QTest::addColumn<QVariantList>("valores");
        QTest::addColumn<QString>("esperado");
        const QStringList cols{QStringLiteral("CRACHA"), QStringLiteral("PESO")};
        QTest::newRow("every occurrence, any case, once the exact form is present")
            << "^FD<<CRACHA>>^FS^FD<<cracha>>^FS^FD<<Cracha>>^FS" << cols << QVariantList{"A123", 241.5}
            << "^FDA123^FS^FDA123^FS^FDA123^FS";
        QTest::newRow("lower-case placeholder alone is not filled")
            << "^FD<<cracha>>^FS<<PESO>>" << cols << QVariantList{"A123", 241.5} << "^FD<<cracha>>^FS241.5";
        QTest::newRow("placeholder without a column stays")
            << "<<CRACHA>>|<<LOTE>>" << cols << QVariantList{"A1", 1} << "A1|<<LOTE>>";
        QTest::newRow("null value empties the placeholder")
            << "[<<CRACHA>>]" << cols << QVariantList{QVariant(), 1} << "[]";
        QTest::newRow("unicode placeholder decodes UTF-16LE hex")
            << "^FD<<UNICODE CRACHA>>^FS" << cols << QVariantList{hexUtf16(QStringLiteral("Ção ŵ€")), 0}
            << "^FDÇão ŵ€^FS";
        QTest::newRow("plain and unicode forms of one column")
            << "<<CRACHA>>/<<UNICODE CRACHA>>" << cols << QVariantList{QStringLiteral("4100"), 0} << "4100/A";
        QTest::newRow("a value holding a later placeholder is filled again")
            << "<<CRACHA>>" << cols << QVariantList{QStringLiteral("<<PESO>>"), 7} << "7";
        QTest::newRow("a value holding an earlier placeholder is not")
            << "<<PESO>>" << cols << QVariantList{QStringLiteral("x"), QStringLiteral("<<CRACHA>>")}
            << "<<CRACHA>>";
    }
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
        QCOMPARE(l.Add(QStringLiteral("CRACHA"), QStringLiteral("second"), labels::ftString), 2);
        QCOMPARE(l.GetParam(QStringLiteral("cRACHA"))->valor.toString(), QStringLiteral("A1"));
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
        QCOMPARE(readFile(port), QByteArray("^XA^XZ\r\n"));
    }

    void blankTextSendsNothing()
    {
        const QString port = tmp.file(QStringLiteral("blank.out"));
        EnviarTextoImpressora(QStringLiteral(" \t\r\n"), port);
        QVERIFY(!QFile::exists(port));
        const int before = static_cast<int>(cups.jobs(QStringLiteral("Balanca_GENERIC_1")).size());
        EnviarTextoImpressora(QString(), QStringLiteral("GENERIC"));
        QTest::qWait(300);
        QCOMPARE(cups.jobs(QStringLiteral("Balanca_GENERIC_1")).size(), before);
    }

    void lowerCaseTsprnIsAFileName()
    {
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        const int before = static_cast<int>(cups.jobs(QStringLiteral("Escritorio")).size());
        EnviarTextoImpressora(QStringLiteral("texto"), QStringLiteral("tsprn"));
        QDir::setCurrent(cwd);
        QCOMPARE(readFile(tmp.file(QStringLiteral("tsprn"))), QByteArray("texto\r\n"));
        QCOMPARE(cups.jobs(QStringLiteral("Escritorio")).size(), before);
    }

    void destinationFailures_data()
    {
        QTest::addColumn<QString>("porta");
        QTest::newRow("folder missing") << tmp.file(QStringLiteral("no/such/folder/lpt1"));
        QTest::newRow("a folder") << tmp.path();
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
        const int otherBefore = static_cast<int>(cups.jobs(QStringLiteral("Zebra_Generic_2")).size());
        EnviarTextoImpressora(kZpl, porta);
        const QList<QByteArray> jobs = cups.waitForJobs(queue, before + 1);
        QCOMPARE(jobs.size(), before + 1);
        QCOMPARE(jobs.last(), kZpl.toUtf8()); // byte-identical UTF-8, no line end
        QCOMPARE(cups.jobs(QStringLiteral("Zebra_Generic_2")).size(), otherBefore);
    }

    void imprimirRawMatchesAnyCase()
    {
        const QString queue = QStringLiteral("Zebra_Generic_2");
        const int before = static_cast<int>(cups.jobs(queue).size());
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
        QCOMPARE(jobs.last(), QStringLiteral("Peso 241,5 kg – banda A\r\n").toUtf8());
    }

    void withoutAGenericQueueTheDefaultPrints()
    {
        testlib::PrivateCups other;
        QString error;
        QVERIFY2(other.start(&error), qPrintable(error));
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
        down.stop();
        // The raw spool stays silent; the default printer reports the port.
        EnviarTextoImpressora(kZpl, QStringLiteral("GENERIC"));
        QCOMPARE(raised([] { EnviarTextoImpressora(kZpl, QStringLiteral("TSPRN")); }),
                 QStringLiteral("Problemas ao abrir conexão com a porta TSPRN da impressora !"));
    }

    void noDefaultDestination()
    {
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
