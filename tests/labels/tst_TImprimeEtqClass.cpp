/*
 * Prints labels with TImprimeEtqClass from a prepared database and checks the output, the warnings
 * and the marks left behind. Most tests store a layout, build a request with pedido(), call
 * imprimirEtiqueta() and read the port file. Old layouts are lines of fields put together from a
 * query row, while new ones fill a ZPL template. Prints leave two kinds of trace: the layout's use
 * marks and the flags IMPRIMIU and SEGUNDA_VIA on the slaughter records. After each test cleanup()
 * requires that no label file is left in the private folder.
 */
#include "labels/U_ImpressaoEtiquetaClassificacaoFinal.h"
#include "testlib/PrivateCups.h"
#include "testlib/TestSupport.h"

#include "LabelDb.h"

#include "core/Codepage.h"
#include "core/Dialogs.h"
#include "core/TempDir.h"
#include "db/Query.h"

#include <QDir>
#include <QTest>

// Allows a whole layout field to be a test data column.
Q_DECLARE_METATYPE(hostdb::LayoutField)

namespace {

const QDateTime kNow(QDate(2026, 3, 17), QTime(6, 30, 0));
const QDate kAbate(2026, 3, 17);

// A field that shows a query column. In these tests tamanho is the width used on fixed lines,
// elimina = 1 trims the value, and formato is the mask for numbers and dates.
hostdb::LayoutField valor(const QString &coluna, int tamanho = 0, int elimina = 0,
                          const QVariant &formato = {})
{
    return {.tipo = QStringLiteral("V"),
            .conteudo = coluna,
            .formato = formato,
            .tamanho = tamanho,
            .eliminaEspacoVazio = elimina};
}
// A field with fixed text, using the same width and trim settings.
hostdb::LayoutField constante(const QString &texto, int tamanho = 0, int elimina = 0)
{
    return {
        .tipo = QStringLiteral("C"), .conteudo = texto, .tamanho = tamanho, .eliminaEspacoVazio = elimina};
}

// Label files the printer may leave in the private temporary folder.
QStringList labelFiles()
{
    return QDir(core::privateTempDir()).entryList({QStringLiteral("etiqueta_*")}, QDir::Files);
}

} // namespace

class tst_TImprimeEtqClass : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;
    std::unique_ptr<LabelDb> db;
    // Set again by init(), because the ids belong to the database of the current test.
    hostdb::Id especie = 0;
    hostdb::Id lote = 0;

    // Adds a slaughter record to the current species and lot and returns its id. The defaults
    // match pedido(): same day, company 1, not printed yet.
    hostdb::Id animal(const QString &cracha, const QDate &data = kAbate, hostdb::Id empresa = 1,
                      int imprimiu = 0)
    {
        const auto id = db->fixture.addAnimal({.idLoteAbate = lote,
                                               .dataAbate = data,
                                               .codigoEmpresa = empresa,
                                               .idEspecie = especie,
                                               .cracha = cracha});
        // The printed flag is not among the values given to addAnimal(), so it is set by a
        // separate update.
        db->fixture.connection().execute(
            QStringLiteral("UPDATE KORVO_PEC.REGISTRO_ABATE SET IMPRIMIU = :i WHERE ID_REGISTRO_ABATE = :id"),
            [&] {
                // The names are given in upper case and bind :i and :id.
                db::Params p;
                p.set(QStringLiteral("I"), imprimiu);
                p.set(QStringLiteral("ID"), id);
                return p;
            }());
        return id;
    }
    // Lists the animals whose given flag is 1, sorted so that the result can be compared directly.
    QStringList marcados(const QString &coluna)
    {
        QStringList out;
        // A column name cannot be a bind parameter, so it is put into the SQL text; callers pass
        // fixed names only.
        const auto r = db->fixture.connection().execute(
            QStringLiteral("SELECT CRACHA FROM KORVO_PEC.REGISTRO_ABATE WHERE %1 = 1 ORDER BY CRACHA")
                .arg(coluna));
        for (const auto &row : r.rows)
            out << row[0].toString();
        return out;
    }
    TEtiqueta pedido(double layout, const QString &porta)
    {
        TEtiqueta e;
        // The box number becomes part of the temporary file's name, here etiqueta_ISENTO.
        e.numeroCaixa = QStringLiteral("ISENTO");
        e.idLayoutImpressao = layout;
        e.portaImpressora = porta;
        e.dataAbate = QDateTime(kAbate, QTime(0, 0));
        e.codigoEmpresa = 1;
        return e;
    }

    // Data query over the slaughter records of the day, two rows for animals 0042A and 0042B.
    static QString dadosDoDia()
    {
        // The weight grows with the slaughter sequence: 617.25 for the first record and 1234.50
        // for the second, one value without and one with a thousands separator.
        return QStringLiteral(
            "select r.cracha CRACHA, r.sequencia_abate * 617.25 PESO, r.data_abate DATA_ABATE, "
            ":banda BANDA from korvo_pec.registro_abate r where r.data_abate = :data_abate "
            "and r.cracha like '0042%' order by r.cracha");
    }

private slots:
    void initTestCase()
    {
        // Gives the database a fixed date and time for the whole run; cleanupTestCase() removes it
        // again.
        db::sqlite::setClock([] { return kNow; });
    }
    void cleanupTestCase() { db::sqlite::setClock({}); }
    void init()
    {
        db = std::make_unique<LabelDb>();
        especie = db->fixture.addSpecies();
        lote = db->fixture.addLot();
    }
    void cleanup()
    {
        // Covers the failing prints too, so a test that plants files with this prefix has to
        // delete them itself.
        QCOMPARE(labelFiles(), QStringList{});
        db.reset();
    }

    void oldLayoutLinesAndRows()
    {
        animal(QStringLiteral("0042A"));
        animal(QStringLiteral("0042B"));
        hostdb::LabelLayout l;
        l.sql = dadosDoDia();
        // Fixed lines use the field widths: "Carcaça" has 7 letters and gets 3 blanks to reach 10.
        // The blanks at either end of a finished line are not in the output, so the padding after
        // 0042A and the mask's blanks before 617,25 are gone.
        l.linhas = {
            {.fixo = 1,
             .campos = {constante(QStringLiteral("Carcaça"), 10), valor(QStringLiteral("CRACHA"), 10)}},
            {.fixo = 0,
             .campos = {valor(QStringLiteral("PESO"), 0, 0, QStringLiteral("999G990D00")),
                        constante(QStringLiteral(" kg"))}},
            {.fixo = 1,
             .campos = {valor(QStringLiteral("DATA_ABATE"), 0, 1, QStringLiteral("dd/mm/yyyy")),
                        constante(QStringLiteral(" B"), 0, 1),
                        valor(QStringLiteral("BANDA"), 3, 0, QStringLiteral("0"))}},
        };
        const auto id = db->fixture.addLabelLayout(l);
        // Records dialogs instead of showing them, so the test can also claim that there were
        // none.
        core::ScopedRecordingDialogs dialogs;
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        TEtiqueta e = pedido(id, tmp.file(QStringLiteral("lpt1")));
        // Reaches the label through the :banda bind of the data query.
        e.banda = 2;
        QVERIFY(printer.imprimirEtiqueta(e));
        // Six line texts (three lines for each of two rows), joined, in the 8-bit code page.
        const QString esperado = QStringLiteral("Carcaça   0042A"
                                                "617,25 kg"
                                                "17/03/2026B2"
                                                "Carcaça   0042B"
                                                "1.234,50 kg"
                                                "17/03/2026B2\r\n");
        // The expected text is converted too, because accented letters take one byte each in the
        // port file.
        QCOMPARE(readFile(e.portaImpressora), core::toWindows1252(esperado));
        QVERIFY(dialogs->log.isEmpty());
        // Two rows but a single mark: an old layout is marked once per print, unlike the ZPL
        // layouts of GerarEtiquetaZPL, which are marked once per row.
        QCOMPARE(LabelDb::marks(), QList<double>{double(id)});
        QCOMPARE(marcados(QStringLiteral("IMPRIMIU")), QStringList{}); // not asked for
    }

    void generatedColumns_data()
    {
        QTest::addColumn<int>("fixo");
        QTest::addColumn<hostdb::LayoutField>("campo");
        QTest::addColumn<QString>("linha");
        const QString num = QStringLiteral("999G990D00");
        // The column holds "  Ab  ", six characters, so a width of 8 adds two blanks at the end
        // and keeps the leading ones.
        QTest::newRow("fixed text pad") << 1 << valor("T", 8) << "[  Ab    |";
        // With trimming on, the width no longer pads: only "Ab" is left.
        QTest::newRow("fixed text trim") << 1 << valor("T", 8, 1) << "[Ab|";
        // A value that is too long is cut at the right, leaving the first three characters "  A".
        QTest::newRow("fixed text longer than width") << 1 << valor("T", 3) << "[  A|";
        // On a fixed line the mask's leading blanks are dropped before padding: "1.234,50" has 8
        // characters and gets 4 blanks to reach 12.
        QTest::newRow("fixed number pad") << 1 << valor("N", 12, 0, num) << "[1.234,50    |";
        QTest::newRow("fixed number trim") << 1 << valor("N", 12, 1, num) << "[1.234,50|";
        QTest::newRow("fixed integer") << 1 << valor("I", 4, 0, QStringLiteral("0000")) << "[0007|";
        QTest::newRow("fixed date pad")
            << 1 << valor("D", 12, 0, QStringLiteral("dd/mm/yyyy")) << "[17/03/2026  |";
        QTest::newRow("fixed date trim")
            << 1 << valor("D", 12, 1, QStringLiteral("dd/mm/yyyy")) << "[17/03/2026|";
        QTest::newRow("fixed constant pad") << 1 << constante(QStringLiteral("ab"), 5) << "[ab   |";
        QTest::newRow("fixed constant trim") << 1 << constante(QStringLiteral(" ab "), 5, 1) << "[ab|";
        QTest::newRow("free text") << 0 << valor("T") << "[  Ab  |";
        QTest::newRow("free text trim") << 0 << valor("T", 0, 1) << "[Ab|";
        // A free line keeps the full width of the mask. It has 10 characters plus one for the
        // sign, so "1.234,50" gets 3 leading blanks.
        QTest::newRow("free number") << 0 << valor("N", 0, 0, num) << "[   1.234,50|";
        QTest::newRow("free number trim") << 0 << valor("N", 0, 1, num) << "[1.234,50|";
        QTest::newRow("free date") << 0 << valor("D", 0, 0, QStringLiteral("dd/mm/yyyy")) << "[17/03/2026|";
        // A quote in the fixed text must come out once and must not disturb the print.
        QTest::newRow("free constant with a quote") << 0 << constante(QStringLiteral("d'água")) << "[d'água|";
        QTest::newRow("free constant trim") << 0 << constante(QStringLiteral("  x  "), 0, 1) << "[x|";
    }
    void generatedColumns()
    {
        QFETCH(int, fixo);
        QFETCH(hostdb::LayoutField, campo);
        QFETCH(QString, linha);
        // The query reads from the record table without a filter, so exactly one record means one
        // label.
        animal(QStringLiteral("0042A"));
        hostdb::LabelLayout l;
        l.sql = QStringLiteral(
            "select 1234.5 N, '  Ab  ' T, r.data_abate D, 7 I from korvo_pec.registro_abate r");
        // The bracket and the bar stand around the tested field, so its blanks are never at the
        // end of the line, where they would be lost.
        l.linhas = {{.fixo = fixo, .campos = {constante("[", 1), campo, constante("|", 1)}}};
        const auto id = db->fixture.addLabelLayout(l);
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        const TEtiqueta e = pedido(id, tmp.file(QStringLiteral("col")));
        QVERIFY(printer.imprimirEtiqueta(e));
        QCOMPARE(readFile(e.portaImpressora), core::toWindows1252(linha + QStringLiteral("\r\n")));
    }

    void unicodeLayoutSendsTheDecodedText()
    {
        animal(QStringLiteral("0042A"));
        hostdb::LabelLayout l;
        l.sql = QStringLiteral("select :nome NOME, r.cracha CRACHA from korvo_pec.registro_abate r");
        // The field of type U holds hex UTF-16 and is decoded. The letter ŵ does not exist in
        // Windows-1252, so this label has to leave as UTF-8.
        l.linhas = {{.fixo = 0,
                     .campos = {constante(QStringLiteral("^XA^FD")),
                                {.tipo = QStringLiteral("U"), .conteudo = "NOME"},
                                constante(QStringLiteral(" ")),
                                valor(QStringLiteral("CRACHA"), 0, 0),
                                constante(QStringLiteral("^FS^XZ"))}}};
        const auto id = db->fixture.addLabelLayout(l);
        // The query hands the text over as hex UTF-16; it has no bound parameter named NOME, so
        // the layout gets it through the fixed SQL.
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        TEtiqueta e = pedido(id, tmp.file(QStringLiteral("zebra")));
        e.sqlFixaImpressao =
            QStringLiteral("select '%1' NOME, r.cracha CRACHA from korvo_pec.registro_abate r")
                .arg(hexUtf16(QStringLiteral("Coxão ŵ")));
        QVERIFY(printer.imprimirEtiqueta(e));
        QCOMPARE(QString::fromUtf8(readFile(e.portaImpressora)),
                 QStringLiteral("^XA^FDCoxão ŵ 0042A^FS^XZ\r\n"));
        QCOMPARE(LabelDb::marks().size(), 1);

        // A failed send makes the result False, without an error, and the marks stay.
        e.portaImpressora = tmp.file(QStringLiteral("no/such/folder"));
        // Asks for the slaughter records to be flagged. The flag is expected although the send
        // fails, so it is set without waiting for the outcome.
        e.setaImpressaoClassificacaoFinalRastreabilidade = true;
        e.cracha = QStringLiteral("0042A");
        QCOMPARE(raised([&] { QVERIFY(!printer.imprimirEtiqueta(e)); }), QStringLiteral("<no error>"));
        QCOMPARE(marcados(QStringLiteral("IMPRIMIU")), QStringList{QStringLiteral("0042A")});
        // The flag does not outlive the print: a plain layout afterwards goes through the file.
        hostdb::LabelLayout plain;
        plain.sql = QStringLiteral("select 'x' C from dual");
        plain.linhas = {{.fixo = 0, .campos = {valor(QStringLiteral("C"))}}};
        // The same printer object is used again on purpose, to show that nothing of the previous
        // label's mode remains in it.
        const TEtiqueta p = pedido(db->fixture.addLabelLayout(plain), tmp.file(QStringLiteral("plain")));
        QVERIFY(printer.imprimirEtiqueta(p));
        QCOMPARE(readFile(p.portaImpressora), QByteArray("x\r\n"));
    }

    // Control characters coming from the data would drive a text printer; the layout's own stay.
    void textLabelValuesLoseControlCharacters()
    {
        animal(QStringLiteral("0042A"));
        hostdb::LabelLayout l;
        l.sql = QStringLiteral("select r.cracha CRACHA from korvo_pec.registro_abate r");
        // The 0x02 belongs to the layout itself and has to reach the port.
        l.linhas = {{.fixo = 0,
                     .campos = {constante(QStringLiteral("[\x02")), valor(QStringLiteral("CRACHA")),
                                constante(QStringLiteral("]"))}}};
        const auto id = db->fixture.addLabelLayout(l);
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        TEtiqueta e = pedido(id, tmp.file(QStringLiteral("texto")));
        // Puts an escape, a form feed and the control character 0x85 between the letters. All
        // three must vanish and leave "abcd".
        e.sqlFixaImpressao = QStringLiteral("select 'a%1b%2c%3d' CRACHA from korvo_pec.registro_abate r")
                                 .arg(QChar(0x1b), QChar(u'\f'), QChar(0x85));
        QVERIFY(printer.imprimirEtiqueta(e));
        // The literal is split because a, b, c and d are hex digits: written in one piece, they
        // would be read as part of the \x escape.
        QCOMPARE(readFile(e.portaImpressora), QByteArray("[\x02" "abcd]\r\n"));
    }

    void sendingTheLabelFile()
    {
        testlib::PrivateCups cups;
        QString error;
        QVERIFY2(cups.start(&error), qPrintable(error));
        QVERIFY2(cups.addRawQueue(QStringLiteral("Padrao"), &error), qPrintable(error));
        QVERIFY2(cups.setDefault(QStringLiteral("Padrao"), &error), qPrintable(error));
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        const QString arquivo = tmp.file(QStringLiteral("etiqueta_teste"));
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The label file is UTF-8, and its third line is empty.
        f.write(QStringLiteral("Linha 1 ação\r\nLinha 2\r\n\r\nLinha 4\r\n").toUtf8());
        f.close();
        // Line breaks inside the file disappear, the empty line adds nothing, and one CR LF closes
        // the text.
        const QString joined = QStringLiteral("Linha 1 açãoLinha 2Linha 4\r\n");

        // A port gets the joined lines in the 8-bit code page; "PRN" and "TSPRN" (exactly) print
        // the text on the default printer.
        const QString port = tmp.file(QStringLiteral("lpt"));
        QCOMPARE(printer.ImprimirArquivo(arquivo, port), 1);
        QCOMPARE(readFile(port), core::toWindows1252(joined));
        QCOMPARE(printer.ImprimirArquivo(arquivo, QStringLiteral("PRN")), 1);
        QCOMPARE(printer.ImprimirArquivo(arquivo, QStringLiteral("TSPRN")), 1);
        // The default printer gets the same joined text as UTF-8, where a port gets it in
        // Windows-1252.
        QCOMPARE(cups.waitForJobs(QStringLiteral("Padrao"), 2),
                 (QList<QByteArray>{joined.toUtf8(), joined.toUtf8()}));

        // Nothing to send: no file, or a file without text.
        QCOMPARE(printer.ImprimirArquivo(tmp.file(QStringLiteral("absent")), port + QStringLiteral("2")), 1);
        QFile vazio(tmp.file(QStringLiteral("vazio")));
        QVERIFY(vazio.open(QIODevice::WriteOnly));
        // Line breaks alone count as no text; the port must not even be created.
        vazio.write("\r\n\r\n");
        vazio.close();
        QCOMPARE(printer.ImprimirArquivo(vazio.fileName(), port + QStringLiteral("2")), 1);
        QVERIFY(!QFile::exists(port + QStringLiteral("2")));

        // A folder in place of the file does exist but cannot be read as one, and that is an
        // error, unlike a missing file.
        QCOMPARE(raised([&] { printer.ImprimirArquivo(tmp.path(), port); }),
                 QStringLiteral("Problemas ao acessar o arquivo de impressão \"%1\"!").arg(tmp.path()));
        QCOMPARE(raised([&] { printer.ImprimirArquivo(arquivo, tmp.path()); }),
                 QStringLiteral("Problemas ao abrir conexão com a porta %1 da impressora !").arg(tmp.path()));
        // With the scheduler gone, the text route must fail with the same message as a port,
        // naming PRN.
        cups.stop();
        QCOMPARE(raised([&] { printer.ImprimirArquivo(arquivo, QStringLiteral("PRN")); }),
                 QStringLiteral("Problemas ao abrir conexão com a porta PRN da impressora !"));
    }

    void noRowsWarnsAndReturnsFalse()
    {
        animal(QStringLiteral("0042A"));
        hostdb::LabelLayout l;
        l.idLayoutExp = 5;
        // The bind :cracha occurs twice, yet the warning below counts two parameters in all, so
        // each name is listed once.
        l.sql =
            QStringLiteral("select r.cracha C from korvo_pec.registro_abate r "
                           "where r.cracha = :cracha and r.data_abate = :data_abate and :cracha is not null");
        l.linhas = {{.fixo = 0, .campos = {valor(QStringLiteral("C"))}}};
        db->fixture.addLabelLayout(l);
        core::ScopedRecordingDialogs dialogs;
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        TEtiqueta e = pedido(5, tmp.file(QStringLiteral("none")));
        // No record carries this number, so the query gives no rows.
        e.cracha = QStringLiteral("9999");
        e.setaImpressaoClassificacaoFinalRastreabilidade = true;
        // No rows is not raised as an error: the user sees a warning and the caller gets false.
        QVERIFY(!printer.imprimirEtiqueta(e));
        QCOMPARE(dialogs->texts(),
                 QStringList{QStringLiteral(
                     "Etiqueta não impressa, faça a pesagem novamente.Layout (5) ! Parametros: "
                     "CRACHA = 9999\rDATA_ABATE = 17/03/2026\rTotal parametros: 2")});
        QCOMPARE(dialogs->log.first().kind, QStringLiteral("warning"));
        QVERIFY(!QFile::exists(e.portaImpressora));
        // The layout is marked as used although nothing was printed, while the slaughter records
        // stay unflagged.
        QCOMPARE(LabelDb::marks(), QList<double>{5});
        QCOMPARE(marcados(QStringLiteral("IMPRIMIU")), QStringList{});
    }

    void layoutProblems_data()
    {
        QTest::addColumn<int>("ativo");
        QTest::addColumn<double>("idPedido");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("erro");
        QTest::addColumn<QString>("aviso");
        // The stored layout has the id 3, so 8.5 finds none. Here the user is told in a dialog and
        // the call then ends by an abort, which raised() reports as "<abort>".
        QTest::newRow("missing layout") << 1 << 8.5 << "C"
                                        << "<abort>"
                                        << "Verifique a existência do Layout Informado(8.5)!";
        QTest::newRow("inactive layout")
            << 0 << 3.0 << "C"
            << "<abort>"
            << "O Layout Informado(3) encontra-se inativo! Por favor, verifique!";
        // A field without a matching column raises its own message and shows no dialog.
        QTest::newRow("field naming a missing column") << 1 << 3.0 << "PESO"
                                                       << "Campo 'PESO' não encontrado."
                                                       << "";
    }
    void layoutProblems()
    {
        QFETCH(int, ativo);
        QFETCH(double, idPedido);
        QFETCH(QString, campo);
        QFETCH(QString, erro);
        QFETCH(QString, aviso);
        hostdb::LabelLayout l;
        l.idLayoutExp = 3;
        l.ativo = ativo;
        l.sql = QStringLiteral("select 'x' C from dual");
        l.linhas = {{.fixo = 0, .campos = {valor(campo)}}};
        db->fixture.addLabelLayout(l);
        core::ScopedRecordingDialogs dialogs;
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        const TEtiqueta e = pedido(idPedido, tmp.file(QStringLiteral("problem")));
        QCOMPARE(raised([&] { printer.imprimirEtiqueta(e); }), erro);
        QCOMPARE(dialogs->texts(), aviso.isEmpty() ? QStringList{} : QStringList{aviso});
        QVERIFY(!QFile::exists(e.portaImpressora));
        // Each of these problems stops the print before the layout is marked.
        QVERIFY(LabelDb::marks().isEmpty());
    }

    void destinationFailureAfterTheMarks()
    {
        animal(QStringLiteral("0042A"));
        hostdb::LabelLayout l;
        l.sql = QStringLiteral("select 'x' C from dual");
        l.linhas = {{.fixo = 0, .campos = {valor(QStringLiteral("C"))}}};
        const auto id = db->fixture.addLabelLayout(l);
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        // This device can be opened but refuses every write, so the failure comes only when the
        // text is sent.
        TEtiqueta e = pedido(id, QStringLiteral("/dev/full"));
        e.cracha = QStringLiteral("0042A");
        e.setaImpressaoClassificacaoFinalRastreabilidade = true;
        QCOMPARE(raised([&] { printer.imprimirEtiqueta(e); }),
                 QStringLiteral("Problemas ao abrir conexão com a porta /dev/full da impressora !"));
        // Both marks are made before the send and are not taken back when it fails.
        QCOMPARE(LabelDb::marks().size(), 1);
        QCOMPARE(marcados(QStringLiteral("IMPRIMIU")), QStringList{QStringLiteral("0042A")});
    }

    void temporaryNameAlreadyTaken()
    {
        hostdb::LabelLayout l;
        l.sql = QStringLiteral("select 'x' C from dual");
        l.linhas = {{.fixo = 0, .campos = {valor(QStringLiteral("C"))}}};
        const auto id = db->fixture.addLabelLayout(l);
        const QString dir = core::privateTempDir();
        // The name the print would choose first for box number ISENTO.
        const QString left = dir + QStringLiteral("/etiqueta_ISENTO");
        QFile f(left);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("left by an earlier failure");
        f.close();
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        const TEtiqueta e = pedido(id, tmp.file(QStringLiteral("taken")));
        QVERIFY(printer.imprimirEtiqueta(e));
        // The print moves on to another name, leaves the old file untouched and removes its own
        // temporary file afterwards.
        QCOMPARE(readFile(e.portaImpressora), QByteArray("x\r\n"));
        QCOMPARE(readFile(left), QByteArray("left by an earlier failure"));
        QCOMPARE(labelFiles(), QStringList{QStringLiteral("etiqueta_ISENTO")});

        // Every time-stamped name of the next seconds taken as well: the print gives up.
        QStringList taken{left};
        // The extra names carry the real clock's time, not the fixed kNow, so they are worked out
        // from the current time.
        const QDateTime now = QDateTime::currentDateTime();
        // Takes 32 names, from one second ago to 30 seconds ahead. The print below has to start
        // within that span to find its name in use.
        for (int s = -1; s <= 30; ++s) {
            taken << left + now.addSecs(s).toString(QStringLiteral("ddMMyy_HH_mm_ss"));
            QFile t(taken.last());
            QVERIFY(t.open(QIODevice::WriteOnly));
        }
        // With the plain name and the time-stamped one both taken, no third name is tried and the
        // print aborts.
        QCOMPARE(raised([&] { printer.imprimirEtiqueta(e); }), QStringLiteral("<abort>"));
        // Needed before cleanup(), which accepts no label files in the folder.
        for (const QString &t : taken)
            QFile::remove(t);

        // A box number cannot lead the file out of the private folder.
        TEtiqueta fora = e;
        // The print must still work, but the file may not end up two levels above the private
        // folder.
        fora.numeroCaixa = QStringLiteral("../../fora");
        QVERIFY(printer.imprimirEtiqueta(fora));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/../../fora")));
    }

    void newLayoutGetsTheRequestsParameters()
    {
        // The id of this station is the value expected for :maquina.
        const auto estacao = db->fixture.addScaleSetup({.estacao = QStringLiteral("ESTACAO01")});
        // The line belongs to company 3 while the request says company 1. The label then shows
        // which one each bind uses: :empresa_conectada gives 1, :codigo_empresa and :empresa give
        // 3.
        db->fixture.addProductionLine({.idLinhaProducao = 4, .codigoEmpresa = 3});
        hostdb::LabelLayout l;
        l.novoLayout = 1;
        l.sql = QStringLiteral(
            "select :cracha C, :banda B, :id_carcaca_pesagem IDC, :maquina M, :empresa_conectada EC, "
            ":codigo_empresa CE, :empresa E, :data_abate DA, :peso P, :quantidade Q, :extra X from dual");
        l.layoutEtiqueta =
            QStringLiteral("<<C>>|<<B>>|<<IDC>>|<<M>>|<<EC>>|<<CE>>|<<E>>|<<DA>>|<<P>>|<<Q>>|<<X>>");
        const auto id = db->fixture.addLabelLayout(l);
        db::Query adicionais;
        // Each row is a name and a value for an extra parameter. EXTRA is new and gets used;
        // CRACHA is already known from the request, so its row has no effect.
        adicionais.setSql(
            QStringLiteral("select 'EXTRA' parametro, 'lote 9' valor from dual union all "
                           "select 'CRACHA', 'ignored: the table entry comes first' from dual"));
        // Opened before the print, which receives the query ready to read.
        adicionais.open();
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        TEtiqueta e = pedido(id, tmp.file(QStringLiteral("novo")));
        e.cracha = QStringLiteral("0042A");
        e.banda = 2;
        e.idCarcacaPesagem = 77;
        e.idLinhaProducao = 4;
        e.pesoLiquido = 241.5;
        e.qtdPC = 3;
        // Only a pointer is handed over, so the query has to live until the print has returned.
        e.Q_ParametrosAdicionais = &adicionais;
        QVERIFY(printer.imprimirEtiqueta(e));
        QCOMPARE(QString::fromUtf8(readFile(e.portaImpressora)),
                 QStringLiteral("0042A|2|77|%1|1|3|3|17/03/2026|241.5|3|lote 9\r\n").arg(estacao));
        QCOMPARE(LabelDb::marks(), QList<double>{double(id)});
    }

    void internalLabelParameters()
    {
        hostdb::LabelLayout l;
        l.novoLayout = 1;
        l.sql = QStringLiteral("select :empresa E, :codigo_barra CB from dual");
        l.layoutEtiqueta = QStringLiteral("<<E>>/<<CB>>");
        const auto id = db->fixture.addLabelLayout(l);
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        TEtiqueta e = pedido(id, tmp.file(QStringLiteral("interna")));
        e.codigoProduto = QStringLiteral("1501");
        e.codigoBarrasEtiquetaInterna = QStringLiteral("789000");
        // Without the internal-label flag the request offers no CODIGO_BARRA, although the field
        // for it is filled.
        QCOMPARE(raised([&] { printer.imprimirEtiqueta(e); }),
                 QStringLiteral(
                     "Parâmetro (CODIGO_BARRA) informado no SQL do Layout de Etiqueta (%1) não previsto "
                     "na Rotina de Impressão")
                     .arg(id));
        // The flag also changes what :empresa means: it now carries the product code 1501 instead
        // of a company.
        e.etiquetaInterna = true;
        QVERIFY(printer.imprimirEtiqueta(e));
        QCOMPARE(readFile(e.portaImpressora), QByteArray("1501/789000\r\n"));
    }

    void finalClassificationLabels_data()
    {
        QTest::addColumn<QString>("pecas0");
        QTest::addColumn<QString>("pecas1");
        QTest::addColumn<QString>("pPorta");
        QTest::addColumn<QByteArray>("impressora0");
        QTest::addColumn<QByteArray>("impressora1");
        QTest::addColumn<QStringList>("impressos");
        const QByteArray nada("<missing>");
        const QStringList mesmoPrefixo{QStringLiteral("0042A"), QStringLiteral("0042B")};
        // Pieces 1, 2 and 3 are the letters T, P and D. The first printer gets T and D, the second
        // gets P. The flag goes to both animals whose number starts with 0042.
        QTest::newRow("both printers")
            << "1,3"
            << "2"
            << "" << QByteArray("T:0042A/D:0042A\r\n") << QByteArray("P:0042A\r\n") << mesmoPrefixo;
        // Labels come out, but no record is flagged: in this table the flag appears only when the
        // first printer has printed.
        QTest::newRow("only the second has pieces")
            << ""
            << "1,2,3"
            << "" << nada << QByteArray("T:0042A/P:0042A/D:0042A\r\n") << QStringList{};
        // A given port limits the print to the printer with exactly that port, so the first one
        // stays silent although it has a piece.
        QTest::newRow("port selects the second")
            << "1"
            << "3"
            << "port1" << nada << QByteArray("D:0042A\r\n") << QStringList{};
        QTest::newRow("port matching none") << "1"
                                            << "3"
                                            << "elsewhere" << nada << nada << QStringList{};
    }
    void finalClassificationLabels()
    {
        QFETCH(QString, pecas0);
        QFETCH(QString, pecas1);
        QFETCH(QString, pPorta);
        QFETCH(QByteArray, impressora0);
        QFETCH(QByteArray, impressora1);
        QFETCH(QStringList, impressos);
        // Only the first animal is printed. The second shares its prefix, day and company and is
        // flagged along with it. The other three differ in prefix, in day or in company and must
        // never be flagged.
        animal(QStringLiteral("0042A"));
        animal(QStringLiteral("0042B"));
        animal(QStringLiteral("0043A"));
        animal(QStringLiteral("0042C"), kAbate.addDays(-1));
        animal(QStringLiteral("0042D"), kAbate, 2);
        hostdb::LabelLayout l;
        // Gives three rows for the animal, with ORIGEM 1 to 3. The printers' piece lists decide
        // which of these rows each one prints.
        l.sql = QStringLiteral(
            "select p.origem ORIGEM, p.letra LETRA, r.cracha CRACHA from korvo_pec.registro_abate r, "
            "(select 1 origem, 'T' letra from dual union all select 2, 'P' from dual union all "
            "select 3, 'D' from dual) p where r.cracha = :cracha and r.data_abate = :data_abate "
            "and r.codigo_empresa = :codigo_empresa order by p.origem");
        l.linhas = {{.fixo = 0,
                     .campos = {valor(QStringLiteral("LETRA")), constante(QStringLiteral(":")),
                                valor(QStringLiteral("CRACHA")), constante(QStringLiteral("/"))}}};
        const auto id = db->fixture.addLabelLayout(l);
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        printer.setIDLayout(static_cast<qint32>(id));
        printer.setDataAbate(kAbate);
        QCOMPARE(printer.Config().size(), 2);
        // A folder for each data row, so a port file from an earlier row cannot pass for output of
        // this one.
        const QString pasta = tmp.file(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(pasta));
        printer.Config()[0].Porta = pasta + QStringLiteral("/port0");
        printer.Config()[0].Pecas = pecas0;
        printer.Config()[1].Porta = pasta + QStringLiteral("/port1");
        printer.Config()[1].Pecas = pecas1;
        // Built from the same folder as the configured ports, since the port is compared as a
        // whole path.
        const QString porta = pPorta.isEmpty() ? QString() : pasta + u'/' + pPorta;
        // The blanks around the number are there on purpose; the labels must show it without them.
        printer.imprimirEtiquetas(QStringLiteral("  0042A "), false, 0, porta, 1);
        // One line per piece, joined; the last piece's "/" is dropped here to keep the table readable.
        const auto semBarraFinal = [](QByteArray b) { return b.replace("/\r\n", "\r\n"); };
        QCOMPARE(semBarraFinal(readFile(printer.Config()[0].Porta)), impressora0);
        QCOMPARE(semBarraFinal(readFile(printer.Config()[1].Porta)), impressora1);
        QCOMPARE(marcados(QStringLiteral("IMPRIMIU")), impressos);
    }

    void secondCopyMark_data()
    {
        QTest::addColumn<int>("jaImpresso");
        QTest::addColumn<QStringList>("imprimiu");
        QTest::addColumn<QStringList>("segundaVia");
        // An animal that was already printed gets only the second-copy flag, and its neighbour
        // 0042B stays without any.
        QTest::newRow("printed before: second copy") << 1 << QStringList{"0042A"} << QStringList{"0042A"};
        // Without an earlier print the request for a second copy acts as a first one: both animals
        // of the prefix are flagged as printed.
        QTest::newRow("never printed: plain mark") << 0 << QStringList{"0042A", "0042B"} << QStringList{};
    }
    void secondCopyMark()
    {
        QFETCH(int, jaImpresso);
        QFETCH(QStringList, imprimiu);
        QFETCH(QStringList, segundaVia);
        animal(QStringLiteral("0042A"), kAbate, 1, jaImpresso);
        animal(QStringLiteral("0042B"));
        hostdb::LabelLayout l;
        l.sql = QStringLiteral("select 'x' C from dual");
        l.linhas = {{.fixo = 0, .campos = {valor(QStringLiteral("C"))}}};
        const auto id = db->fixture.addLabelLayout(l);
        TImprimeEtqClass printer(QStringLiteral("Data_Base"));
        TEtiqueta e = pedido(id, tmp.file(QStringLiteral("via")));
        // Just the four characters that both animals share, so the request covers the two of them.
        e.cracha = QStringLiteral("0042");
        e.setaImpressaoClassificacaoFinalRastreabilidade = true;
        e.seta2ViaImpressa = true;
        QVERIFY(printer.imprimirEtiqueta(e));
        QCOMPARE(marcados(QStringLiteral("IMPRIMIU")), imprimiu);
        QCOMPARE(marcados(QStringLiteral("SEGUNDA_VIA")), segundaVia);
        // The user is recorded only with a second copy. It has to be the database user, compared
        // without surrounding blanks.
        if (!segundaVia.isEmpty())
            QCOMPARE(db->value(QStringLiteral("SELECT USUARIO_SEGUNDA_VIA FROM KORVO_PEC.REGISTRO_ABATE "
                                              "WHERE SEGUNDA_VIA = 1"))
                         .toString(),
                     db->value(QStringLiteral("SELECT TRIM(USER) FROM DUAL")).toString());
    }
};

// Starts a full application object and not the guiless one, as the printing code tested here can
// show dialogs.
QTEST_MAIN(tst_TImprimeEtqClass)
#include "tst_TImprimeEtqClass.moc"
