/*
 * Prints labels through GerarEtiquetaZPL and checks the bytes that reach a port file or a CUPS
 * queue. A test stores a layout in a LabelDb, fills a TParametrosEtiquetaList and passes port,
 * optional fixed SQL, layout id and resolution. It then compares what was written, the message
 * raised and the use marks that LabelDb::marks() lists. The database is new for each test, while
 * the temporary folder is shared by all of them, so port names must differ between tests and
 * between data rows.
 */
#include "labels/U_EtiquetaZPL.h"
#include "testlib/PrivateCups.h"
#include "testlib/TestSupport.h"

#include "LabelDb.h"

#include <QTest>

namespace {

// Binds the two names standardParams() adds and returns a single row, so a print with it gives one
// label and one mark.
const QString kSql = QStringLiteral("select :cracha CRACHA, :peso PESO from dual");

// Fills the caller's list and returns the same list, so the print call can be chained on it. The
// list must outlive that call.
TParametrosEtiquetaList &standardParams(TParametrosEtiquetaList &l)
{
    l.Add(QStringLiteral("CRACHA"), QStringLiteral("0042"), labels::ftString);
    // The number is expected on the label with a decimal point, as 241.5.
    l.Add(QStringLiteral("PESO"), 241.5, labels::ftFloat);
    return l;
}

} // namespace

class tst_GerarEtiquetaZPL : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;
    std::unique_ptr<LabelDb> db;

private slots:
    // cleanup() must have dropped the previous LabelDb, because this assignment builds the new one
    // before it would destroy an old one.
    void init() { db = std::make_unique<LabelDb>(); }
    void cleanup() { db.reset(); }

    void resolutionChoosesTheTemplate_data()
    {
        // Resolution 1 picks the 203 dpi template, 2 the 300 and 3 the 600. A non-empty argument
        // wins over the station's setting, and without a station row the 203 template is used. Any
        // other value, such as 4, prints nothing and raises no error.
        QTest::addColumn<bool>("stationRow");
        QTest::addColumn<QVariant>("stationResolution");
        QTest::addColumn<QString>("pResolucao");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("no station row") << false << QVariant() << "" << QByteArray("203 0042 241.5\r\n");
        QTest::newRow("station 1") << true << QVariant("1") << "" << QByteArray("203 0042 241.5\r\n");
        QTest::newRow("station 2") << true << QVariant("2") << "" << QByteArray("300 0042 241.5\r\n");
        QTest::newRow("station 3") << true << QVariant("3") << "" << QByteArray("600 0042 241.5\r\n");
        QTest::newRow("argument beats station")
            << true << QVariant("1") << "3" << QByteArray("600 0042 241.5\r\n");
        // A station row whose resolution is null is not the same as no station row: the first
        // prints nothing, the second falls back to 203 dpi.
        QTest::newRow("station null: nothing") << true << QVariant() << "" << QByteArray("<missing>");
        QTest::newRow("station 4: nothing") << true << QVariant("4") << "" << QByteArray("<missing>");
        QTest::newRow("argument 4: nothing") << false << QVariant() << "4" << QByteArray("<missing>");
    }
    void resolutionChoosesTheTemplate()
    {
        QFETCH(bool, stationRow);
        QFETCH(QVariant, stationResolution);
        QFETCH(QString, pResolucao);
        QFETCH(QByteArray, printed);
        // The row is inserted only on request, which keeps "no row" and "row with a null value"
        // apart.
        if (stationRow)
            db->fixture.addScaleSetup({.resolucaoImpressoraZebra = stationResolution});
        hostdb::LabelLayout l;
        l.novoLayout = 1;
        l.sql = kSql;
        // Each template starts with its own resolution, so the first three bytes of the output
        // tell which one was chosen.
        l.layoutEtiqueta = QStringLiteral("203 <<CRACHA>> <<PESO>>");
        l.layoutEtiqueta300dpi = QStringLiteral("300 <<CRACHA>> <<PESO>>");
        l.layoutEtiqueta600dpi = QStringLiteral("600 <<CRACHA>> <<PESO>>");
        const auto id = db->fixture.addLabelLayout(l);
        const QString port = tmp.file(QStringLiteral("res-%1").arg(QTest::currentDataTag()));
        TParametrosEtiquetaList params;
        // The result is true even for the rows that print nothing, so a caller cannot learn from
        // it whether a label came out.
        QVERIFY(standardParams(params).GerarEtiquetaZPL(port, QString(), id, pResolucao));
        // The templates hold no line break; the CR LF at the end is added on the way to the port.
        QCOMPARE(readFile(port), printed);
        // The layout is marked as used once per row, printed or not.
        QCOMPARE(LabelDb::marks(), QList<double>{double(id)});
        QVERIFY(!db->value(QStringLiteral("SELECT DATA_UTILIZACAO FROM \"KORVO_VEN.LAYOUT_EXP\"")).isNull());
    }

    void layoutAndParameterErrors_data()
    {
        QTest::addColumn<int>("novoLayout");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("zpl203");
        QTest::addColumn<QString>("pResolucao");
        QTest::addColumn<QString>("message");
        const QString zpl = QStringLiteral("^XA<<CRACHA>>^XZ");
        // The layout with id 7 does exist here, but with novoLayout 0 it is reported as not found.
        QTest::newRow("not a ZPL layout") << 0 << kSql << zpl << "1"
                                          << "Layout Etiqueta (7) não localizado. Por favor verifique.";
        // Blanks and line breaks alone count as an empty field.
        QTest::newRow("blank SQL")
            << 1 << " \r\n " << zpl << "1"
            << "O campo Comando SQL do Layout Etiqueta (7) está vazio. Por favor verifique.";
        QTest::newRow("blank 203 dpi")
            << 1 << kSql << " "
            << "1"
            << "O campo Código ZPL 203 dpi do Layout Etiqueta (7) está vazio. Por favor "
               "verifique.";
        // Only the 203 dpi template is ever stored by this test, so asking for resolution 2 or 3
        // always meets an empty field.
        QTest::newRow("blank 300 dpi")
            << 1 << kSql << zpl << "2"
            << "O campo Código ZPL 300 dpi do Layout Etiqueta (7) está vazio. Por favor "
               "verifique.";
        QTest::newRow("blank 600 dpi")
            << 1 << kSql << zpl << "3"
            << "O campo Código ZPL 600 dpi do Layout Etiqueta (7) está vazio. Por favor "
               "verifique.";
        // The message gives the bind name in upper case, so :Lote_Abate is reported as LOTE_ABATE.
        // The :cracha before it is accepted.
        QTest::newRow("parameter the list lacks")
            << 1 << "select :cracha C from dual union all select :Lote_Abate from dual" << zpl << "1"
            << "Parâmetro (LOTE_ABATE) informado no SQL do Layout de Etiqueta (7) não previsto na Rotina de "
               "Impressão";
        QTest::newRow("value of the wrong type")
            << 1 << "select :peso P from dual" << zpl << "1"
            << "Atenção Problemas no parâmetro PESO com valor 12,5kg e tipo de dados 6";
    }
    void layoutAndParameterErrors()
    {
        QFETCH(int, novoLayout);
        QFETCH(QString, sql);
        QFETCH(QString, zpl203);
        QFETCH(QString, pResolucao);
        QFETCH(QString, message);
        db->fixture.addLabelLayout(
            {.idLayoutExp = 7, .sql = sql, .novoLayout = novoLayout, .layoutEtiqueta = zpl203});
        TParametrosEtiquetaList params;
        params.Add(QStringLiteral("cracha"), QStringLiteral("1"), labels::ftString);
        // This unusable number is in the list for every row. The blank-template rows bind :peso
        // too and still expect the message about the template, so the layout is checked before
        // parameter values are converted.
        params.Add(QStringLiteral("PESO"), QStringLiteral("12,5kg"), labels::ftFloat);
        const QString port = tmp.file(QStringLiteral("err-%1").arg(QTest::currentDataTag()));
        QCOMPARE(raised([&] { params.GerarEtiquetaZPL(port, QString(), 7, pResolucao); }), message);
        // Every one of these errors must come before the port is opened and before the layout is
        // marked as used.
        QVERIFY(!QFile::exists(port));
        QVERIFY(LabelDb::marks().isEmpty());
    }

    // Layout ids are floating-point numbers: 12.5 keeps its fraction in the message, while 7 is
    // written without one.
    void missingLayoutNamesItsId()
    {
        TParametrosEtiquetaList params;
        QCOMPARE(raised([&] { params.GerarEtiquetaZPL(tmp.file("x"), QString(), 12.5, QString()); }),
                 QStringLiteral("Layout Etiqueta (12.5) não localizado. Por favor verifique."));
    }

    void placeholdersFromTheQueryColumns()
    {
        // Unquoted column names come back in upper case: "<<lote>>" alone stays, "<<cracha>>" is
        // filled because "<<CRACHA>>" occurs too. "<<UNICODE C>>" decodes the hex UTF-16 the query
        // delivers, and the accented text reaches the port as UTF-8.
        hostdb::LabelLayout l;
        l.novoLayout = 1;
        // The quoted alias keeps its mixed case, and its value fills both <<Peso>> and <<PESO>>.
        // No column is called ABATE, so that placeholder stays as it is.
        l.sql = QStringLiteral("select :cracha cracha, :nome_hex nome, :peso \"Peso\", 5 lote from dual");
        l.layoutEtiqueta =
            QStringLiteral("^XA^FD<<cracha>>|<<UNICODE "
                           "NOME>>|<<Peso>>|<<PESO>>|<<lote>>|<<ABATE>>^FS^XZ\r\n^XA<<CRACHA>>^XZ");
        const auto id = db->fixture.addLabelLayout(l);
        TParametrosEtiquetaList params;
        params.Add(QStringLiteral("CRACHA"), QStringLiteral("A-17"), labels::ftString);
        params.Add(QStringLiteral("NOME_HEX"), hexUtf16(QStringLiteral("Maturação Çé ŵ")), labels::ftString);
        // A number handed over as text is accepted when it converts, here with a decimal point.
        params.Add(QStringLiteral("PESO"), QStringLiteral("98.25"), labels::ftFloat);
        const QString port = tmp.file(QStringLiteral("placeholders"));
        QVERIFY(params.GerarEtiquetaZPL(port, QString(), id, QString()));
        QCOMPARE(QString::fromUtf8(readFile(port)),
                 QStringLiteral(
                     "^XA^FDA-17|Maturação Çé ŵ|98.25|98.25|<<lote>>|<<ABATE>>^FS^XZ\r\n^XAA-17^XZ\r\n"));
    }

    void fixedSqlReplacesTheLayoutsAndEveryRowIsALabel()
    {
        testlib::PrivateCups cups;
        QString error;
        QVERIFY2(cups.start(&error), qPrintable(error));
        QVERIFY2(cups.addRawQueue(QStringLiteral("Zebra_Generic"), &error), qPrintable(error));
        hostdb::LabelLayout l;
        l.novoLayout = 1;
        // This SQL would print "layout" as the piece. It must not run, because the call below
        // passes a fixed SQL.
        l.sql = QStringLiteral("select 'layout' PECA from dual");
        l.layoutEtiqueta = QStringLiteral("^XA^FDDianteiro <<PECA>> – <<CRACHA>>^FS^XZ");
        const auto id = db->fixture.addLabelLayout(l);
        TParametrosEtiquetaList params;
        params.Add(QStringLiteral("CRACHA"), QStringLiteral("Ação 7"), labels::ftString);
        // One list entry serves all three binds, whatever their case.
        const QString fixed =
            QStringLiteral("select 'um' PECA, :cracha CRACHA from dual union all "
                           "select 'dois', :cracha from dual union all select 'três', :CRACHA "
                           "from dual");
        // The port "generic" reaches the queue Zebra_Generic, so a queue is found by part of its
        // name and without regard to case.
        QVERIFY(params.GerarEtiquetaZPL(QStringLiteral("generic"), fixed, id, QStringLiteral("1")));
        const QList<QByteArray> jobs = cups.waitForJobs(QStringLiteral("Zebra_Generic"), 3);
        // Each row is a job of its own, in row order and in UTF-8. Unlike a port file, a queue job
        // gets no CR LF at the end.
        QCOMPARE(jobs, (QList<QByteArray>{QStringLiteral("^XA^FDDianteiro um – Ação 7^FS^XZ").toUtf8(),
                                          QStringLiteral("^XA^FDDianteiro dois – Ação 7^FS^XZ").toUtf8(),
                                          QStringLiteral("^XA^FDDianteiro três – Ação 7^FS^XZ").toUtf8()}));
        QCOMPARE(LabelDb::marks().size(), 3);
    }

    void theFirstFailingLabelStopsTheRest()
    {
        hostdb::LabelLayout l;
        l.novoLayout = 1;
        l.sql = QStringLiteral("select 1 N from dual union all select 2 from dual");
        l.layoutEtiqueta = QStringLiteral("<<N>>");
        const auto id = db->fixture.addLabelLayout(l);
        TParametrosEtiquetaList params;
        const QString port = tmp.file(QStringLiteral("no/such/folder"));
        // Two rows are due, but the first send fails and its error ends the run. The empty mark
        // list below shows that a label is marked only after its send, so not even the first row
        // counts.
        QCOMPARE(raised([&] { params.GerarEtiquetaZPL(port, QString(), id, QString()); }),
                 QStringLiteral("Problemas ao abrir conexão com a porta %1 da impressora !").arg(port));
        QVERIFY(LabelDb::marks().isEmpty());
    }
};

// A QCoreApplication is enough here. The moc include has to stay below, since the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(tst_GerarEtiquetaZPL)
#include "tst_GerarEtiquetaZPL.moc"
