/*
 * Pins down the exact JSON text built from dataset rows, and the reading, masking and text helpers
 * around it. A map lists column, member name and kind; LinhaParaJSON walks it to write one row as
 * an object, and DataSetParaJSONArray does so for every row. The expected strings are compared
 * character for character, so member order, escapes and the form of decimals are all part of the
 * contract. The maps are shared by the whole run: they are built before the first test and
 * released after the last. Errors arrive as Erro exceptions, which a helper turns into text.
 */
#include "traceability/FMXUtils.h"
#include "traceability/Json.h"
#include "traceability/UDeDadosParaJSON.h"
#include "traceability/UMapeamentoDadosParaJSON.h"

#include "core/Erro.h"
#include "db/Dataset.h"

#include <QJsonObject>
#include <QTest>

using db::FieldKind;
using db::MemDataset;

namespace {

// Returns the message of the Erro that f throws, or an empty string when it throws none. Callers
// therefore read an empty result as success. An exception of another type is not caught here and
// fails the test.
QString erroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Erro &e) {
        return e.mensagem();
    }
    return {};
}

// The one-row record the station hands over after a recorded side.
void linhaAtualizaPeso(MemDataset &ds, const QVariant &peso)
{
    // The order of calls matters: fields are declared first, createDataSet opens the set with
    // them, append starts a row, and post stores it. The columns stand in another order than the
    // JSON members, which shows that the map decides the output order.
    ds.addField(QStringLiteral("SEQUENCIA"), FieldKind::Integer);
    ds.addField(QStringLiteral("ID_LOTE_ECOTRACE"), FieldKind::Text, 40);
    ds.addField(QStringLiteral("CARCACA"), FieldKind::Integer);
    ds.addField(QStringLiteral("DATA_ABATE"), FieldKind::DateTime);
    ds.addField(QStringLiteral("PESO"), FieldKind::Float);
    ds.createDataSet();
    ds.append();
    ds.fieldByName(QStringLiteral("SEQUENCIA")).setValue(57);
    ds.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).setValue(QStringLiteral("1203-2"));
    ds.fieldByName(QStringLiteral("CARCACA")).setValue(2);
    ds.fieldByName(QStringLiteral("DATA_ABATE")).setValue(QDateTime(QDate(2026, 12, 15), QTime(0, 0)));
    // An invalid QVariant stands for a database null, which is how the null weight row gets in.
    ds.fieldByName(QStringLiteral("PESO")).setValue(peso);
    ds.post();
}

} // namespace

class tst_DeDadosParaJSON : public QObject {
    Q_OBJECT

private slots:
    // Builds the maps once for all tests, paired with the release in cleanupTestCase.
    void initTestCase() { CriaMapeamentos(); }
    void cleanupTestCase() { LiberaMapeamentos(); }

    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("json");
        QTest::newRow("safe characters as they are") << "AZaz09!$'()*-.@_" << "\"AZaz09!$'()*-.@_\"";
        QTest::newRow("blank") << "a b" << "\"a\\u0020b\"";
        // The code point is written, not its UTF-8 bytes: ã is U+00E3 and Ç is U+00C7, four digits
        // each.
        QTest::newRow("accented letters") << QStringLiteral("São Ção") << "\"S\\u00E3o\\u0020\\u00C7\\u00E3o\"";
        QTest::newRow("quote and backslash") << "a\"b\\c" << "\"a\\\"b\\\\c\"";
        QTest::newRow("short escapes") << "\b\t\n\f\r" << "\"\\b\\t\\n\\f\\r\"";
        QTest::newRow("other control characters") << QString(QChar(1)) + QChar(0x1F) << "\"\\u0001\\u001F\"";
        QTest::newRow("slash after < only") << "</a> a/b" << "\"\\u003C\\/a\\u003E\\u0020a/b\"";
        QTest::newRow("punctuation outside the safe set") << "#%&+,:;=?[]^{|}~`"
                                                          << "\"\\u0023\\u0025\\u0026\\u002B\\u002C\\u003A\\u003B"
                                                             "\\u003D\\u003F\\u005B\\u005D\\u005E\\u007B\\u007C"
                                                             "\\u007D\\u007E\\u0060\"";
        // A character above U+FFFF is written as its two UTF-16 halves. For U+1F404, taking off
        // 0x10000 leaves 0xF404; the top ten bits, 0x3D, give D83D and the low ten, 0x004, give
        // DC04.
        QTest::newRow("beyond Latin-1 and surrogates")
            << QStringLiteral("€") + QString::fromUcs4(U"\U0001F404") << "\"\\u20AC\\uD83D\\uDC04\"";
        QTest::newRow("empty") << "" << "\"\"";
    }
    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, json);
        QCOMPARE(traceability::quoteJson(text), json);
        // Whatever was written reads back to the same text.
        const QJsonObject o = traceability::readJsonObject(QStringLiteral("{\"v\":") + json + u'}');
        QCOMPARE(traceability::memberAsText(o, QStringLiteral("v")), text);
    }

    // Two digits after a point in every case, whatever the size of the value, with no grouping of
    // thousands.
    void decimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("one decimal") << 123.4 << "123.40";
        QTest::newRow("whole value") << 5.0 << "5.00";
        QTest::newRow("below one") << 0.5 << "0.50";
        QTest::newRow("zero") << 0.0 << "0.00";
        // Halfway on paper, and expected with the larger magnitude: -12.35, not -12.34.
        QTest::newRow("negative") << -12.345 << "-12.35";
        QTest::newRow("rounds to the nearest cent") << 241.006 << "241.01";
        QTest::newRow("no thousands separator") << 1234567.891 << "1234567.89";
    }
    void decimals()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(traceability::formatJsonDecimal(value), text);
        // As a JSON value the decimal is quoted text and not a number, so 5.00 keeps its zeros for
        // whoever reads it.
        QCOMPARE(traceability::JsonValue::decimal(value).toJson(), u'"' + text + u'"');
    }

    // Setting a name again replaces the value but keeps its first place: b goes in as -7, ahead of
    // a and c, and is still first after it becomes "x".
    void memberOrderAndReplacement()
    {
        traceability::JsonObject o;
        o.set(QStringLiteral("b"), traceability::JsonValue::integer(-7));
        o.set(QStringLiteral("a"), traceability::JsonValue::boolean(true));
        o.set(QStringLiteral("c"), traceability::JsonValue::null());
        o.set(QStringLiteral("b"), traceability::JsonValue::string(QStringLiteral("x")));
        QCOMPARE(o.toJson(), QStringLiteral("{\"b\":\"x\",\"a\":true,\"c\":null}"));
    }

    void stationWeightRow_data()
    {
        QTest::addColumn<QVariant>("peso");
        QTest::addColumn<QString>("json");
        QTest::newRow("fractional weight") << QVariant(123.4)
                                           << "{\"in_dt_abate\":\"2026-12-15\",\"in_nr_sequencial\":57,"
                                              "\"in_nr_banda\":2,\"in_peso\":\"123.40\"}";
        QTest::newRow("whole weight stays a quoted decimal")
            << QVariant(5.0) << "{\"in_dt_abate\":\"2026-12-15\",\"in_nr_sequencial\":57,\"in_nr_banda\":2,\"in_peso\":\"5.00\"}";
        // A null weight is sent as "0.00", neither left out nor written as null.
        QTest::newRow("null weight") << QVariant() << "{\"in_dt_abate\":\"2026-12-15\",\"in_nr_sequencial\":57,"
                                                      "\"in_nr_banda\":2,\"in_peso\":\"0.00\"}";
    }
    // Feeds the same row to both maps. The weight map ends in in_peso, while the cancellation map
    // ignores that column and takes the lot instead, so one record can serve either report.
    void stationWeightRow()
    {
        QFETCH(QVariant, peso);
        QFETCH(QString, json);
        MemDataset ds;
        linhaAtualizaPeso(ds, peso);
        QCOMPARE(LinhaParaJSON(&ds, MapaAtualizaPeso()), json);
        QCOMPARE(LinhaParaJSON(&ds, MapaCancelaPeso()),
                 QStringLiteral("{\"in_dt_abate\":\"2026-12-15\",\"in_nr_sequencial\":57,\"in_nr_banda\":2,"
                                "\"in_nr_lote_abate\":\"1203-2\"}"));
    }

    // Every kind against a present, a null and an absent column.
    void valueKinds_data()
    {
        // Both enums travel as int and are cast back in the test. The present column is what the
        // value gives; the absent column is what the same kind gives when the dataset has no such
        // field.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("fieldKind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("absent");
        using K = TJSONTipoCampo;
        const QDateTime quando(QDate(2026, 1, 2), QTime(7, 8, 9, 10));
        QTest::newRow("string") << int(K::tpString) << int(FieldKind::Text) << QVariant("Boi") << "\"Boi\"" << "\"\"";
        QTest::newRow("string of null") << int(K::tpString) << int(FieldKind::Text) << QVariant() << "\"\"" << "\"\"";
        // tpNumeric follows the type of the column: an integer column gives the bare 42, a float
        // column the quoted "42.00". With no column to go by it falls back to a bare 0.
        QTest::newRow("numeric integer column") << int(K::tpNumeric) << int(FieldKind::Integer) << QVariant(42) << "42" << "0";
        QTest::newRow("numeric float column") << int(K::tpNumeric) << int(FieldKind::Float) << QVariant(42.0)
                                              << "\"42.00\"" << "0";
        // tpInteger, unlike tpNumeric, writes a bare whole number even from a float column.
        QTest::newRow("integer of float column") << int(K::tpInteger) << int(FieldKind::Float) << QVariant(3.0) << "3" << "0";
        QTest::newRow("integer of null") << int(K::tpInteger) << int(FieldKind::Integer) << QVariant() << "0" << "0";
        QTest::newRow("boolean") << int(K::tpBoolean) << int(FieldKind::Integer) << QVariant(1) << "true" << "false";
        QTest::newRow("date") << int(K::tpDate) << int(FieldKind::DateTime) << QVariant(quando) << "\"2026-01-02\"" << "null";
        // Dates have no neutral value, so a null one is written as null, where strings give "" and
        // numbers 0.
        QTest::newRow("null date") << int(K::tpDate) << int(FieldKind::DateTime) << QVariant() << "null" << "null";
        QTest::newRow("date-time with escaped colons")
            << int(K::tpDateTime) << int(FieldKind::DateTime) << QVariant(quando)
            << "\"2026-01-02T07\\u003A08\\u003A09.010\"" << "null";
    }
    void valueKinds()
    {
        QFETCH(int, kind);
        QFETCH(int, fieldKind);
        QFETCH(QVariant, value);
        QFETCH(QString, present);
        QFETCH(QString, absent);
        MemDataset ds;
        ds.addField(QStringLiteral("Coluna"), static_cast<FieldKind>(fieldKind));
        ds.createDataSet();
        ds.append();
        ds.field(0).setValue(value);
        ds.post();
        // Columns match without regard to case.
        const TMapaDadosParaJSON presente{{QStringLiteral("COLUNA"), QStringLiteral("m"), TJSONTipoCampo(kind)}};
        // A map entry whose column is not in the dataset is no error: the member is still written,
        // with the empty value of its kind.
        const TMapaDadosParaJSON ausente{{QStringLiteral("OUTRA"), QStringLiteral("m"), TJSONTipoCampo(kind)}};
        QCOMPARE(LinhaParaJSON(&ds, presente), QStringLiteral("{\"m\":") + present + u'}');
        QCOMPARE(LinhaParaJSON(&ds, ausente), QStringLiteral("{\"m\":") + absent + u'}');
    }

    // Two rules in one map. The tpMoney entry adds no member, so dinheiro is missing from the
    // result. The member x appears twice: A sets it to 1, and the later entry for B overwrites it
    // with 2 while it stays ahead of y.
    void moneyAndRepeatedMembers()
    {
        MemDataset ds;
        ds.addField(QStringLiteral("A"), FieldKind::Integer);
        ds.addField(QStringLiteral("B"), FieldKind::Integer);
        ds.createDataSet();
        ds.append();
        ds.field(0).setValue(1);
        ds.field(1).setValue(2);
        ds.post();
        const TMapaDadosParaJSON mapa{{QStringLiteral("A"), QStringLiteral("x"), TJSONTipoCampo::tpInteger},
                                      {QStringLiteral("A"), QStringLiteral("dinheiro"), TJSONTipoCampo::tpMoney},
                                      {QStringLiteral("B"), QStringLiteral("y"), TJSONTipoCampo::tpInteger},
                                      {QStringLiteral("B"), QStringLiteral("x"), TJSONTipoCampo::tpInteger}};
        QCOMPARE(LinhaParaJSON(&ds, mapa), QStringLiteral("{\"x\":2,\"y\":2}"));
    }

    void arraysAndInvoices()
    {
        // No dataset at all gives an empty string, which differs from the [] of an open dataset
        // without rows.
        QCOMPARE(LinhaParaJSON(nullptr, MapaAtualizaPeso()), QString());
        QCOMPARE(DataSetParaJSONArray(nullptr, MapaNotasFiscais()), QString());

        MemDataset notas;
        notas.addField(QStringLiteral("CHAVE_ACESSO"), FieldKind::Text);
        notas.addField(QStringLiteral("NUMERO_NOTA_FISCAL_PRODUTOR"), FieldKind::Text);
        notas.createDataSet();
        QCOMPARE(DataSetParaJSONArray(&notas, MapaNotasFiscais()), QStringLiteral("[]"));
        // The map asks for a series too, but the dataset has no such column, so each object
        // carries an empty serie.
        for (const char *n : {"1", "2"}) {
            notas.append();
            notas.field(0).setValue(QStringLiteral("K") + QLatin1String(n));
            notas.field(1).setValue(QLatin1String(n));
            notas.post();
        }
        const QString arr = DataSetParaJSONArray(&notas, MapaNotasFiscais());
        QCOMPARE(arr, QStringLiteral("[{\"chave\":\"K1\",\"numero\":\"1\",\"serie\":\"\"},"
                                     "{\"chave\":\"K2\",\"numero\":\"2\",\"serie\":\"\"}]"));
        // Writing the array moves the dataset's cursor and leaves it past the last row, so a
        // caller who needs a row afterwards must go back to it.
        QVERIFY(notas.eof());

        MemDataset escala;
        escala.addField(QStringLiteral("NUMERO_ORDEM_PRODUCAO"), FieldKind::Text);
        escala.createDataSet();
        escala.append();
        escala.field(0).setValue(QStringLiteral("OP1"));
        escala.post();
        // The invoices are handed over as finished JSON text and set in unchanged as the last
        // member, notas_fiscais. They must not be quoted or escaped a second time.
        const QString json = LinhaParaJSON(&escala, MapaEscalaAbate(), arr, true);
        QVERIFY(json.startsWith(QStringLiteral("{\"nr_op\":\"OP1\",\"dt_abate\":null,")));
        QVERIFY(json.endsWith(QStringLiteral(",\"id_monitoramento\":\"\",\"notas_fiscais\":") + arr + u'}'));
        // The blank-column entries always carry their missing-column values.
        QVERIFY(json.contains(QStringLiteral("\"faz_num_sisbov\":\"\",")));
        QVERIFY(json.contains(QStringLiteral("\"dt_alteracao_escala\":null,")));
        // The 36 entries of the map and notas_fiscais. The dataset has just one of the columns, so
        // this also shows that entries without a column are not dropped.
        QCOMPARE(traceability::readJsonObject(json).size(), 37);

        // With the last argument true, the details must be a JSON array. An object raises an
        // error, and so does an empty text.
        QVERIFY(!erroDe([&] { LinhaParaJSON(&escala, MapaEscalaAbate(), QStringLiteral("{}"), true); }).isEmpty());
        QVERIFY(!erroDe([&] { LinhaParaJSON(&escala, MapaEscalaAbate(), QString(), true); }).isEmpty());
    }

    void readerErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("error"); // a piece of the error text
        // The C++ \n puts a real line feed inside the JSON text, which is refused with a message
        // of its own. In the last row \\n leaves the two-character escape, and that is accepted.
        QTest::newRow("raw line feed in a text") << "{\"a\":\"x\ny\"}" << "a" << "quebra de linha";
        QTest::newRow("raw carriage return in a text") << "{\"a\":\"x\ry\"}" << "a" << "quebra de linha";
        QTest::newRow("not JSON") << "<html>" << "a" << "JSON inválido";
        QTest::newRow("array, not object") << "[1]" << "a" << "objeto";
        QTest::newRow("trailing garbage") << "{\"a\":1} x" << "a" << "JSON inválido";
        // The object itself is valid; the error comes from memberAsText and must name the member
        // that was looked for.
        QTest::newRow("missing member is named") << "{\"a\":1}" << "token" << "\"token\"";
        QTest::newRow("escaped line break is fine") << "{\"a\":\"x\\ny\"}" << "a" << "";
    }
    void readerErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, member);
        QFETCH(QString, error);
        // Reading and lookup share one lambda, so an error from either step ends up in got.
        const QString got = erroDe([&] { traceability::memberAsText(traceability::readJsonObject(text), member); });
        // The empty case needs its own comparison, because every string contains the empty string
        // and the other check would then pass on any error.
        if (error.isEmpty())
            QCOMPARE(got, QString());
        else
            QVERIFY2(got.contains(error), qPrintable(got));
    }

    // Secrets go as whole member values; nothing else of the text changes.
    void maskedSecrets_data()
    {
        // Names must match as a whole, though in any letter case. A value of whatever type is
        // replaced by the text ***, and all characters outside it, blanks included, stay where
        // they were.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        // The same abc in msg is kept: the name of a member decides, not whether its value turns
        // up elsewhere.
        QTest::newRow("token text") << "{\"token\":\"abc\",\"msg\":\"abc ok\"}"
                                    << "{\"token\":\"***\",\"msg\":\"abc ok\"}";
        QTest::newRow("any letter case, any value")
            << "{\"Senha\":1234,\"AUTHORIZATION\":null,\"Password\":{\"a\":[1]},\"n\":1234}"
            << "{\"Senha\":\"***\",\"AUTHORIZATION\":\"***\",\"Password\":\"***\",\"n\":1234}";
        // The escaped quote inside t\"1 must not be taken for the end of the value, or the tail of
        // the secret would be left standing.
        QTest::newRow("nested in objects and arrays, blanks kept")
            << "[ {\"dados\" : {\"x-access-token\" : \"t\\\"1\" } },\n {\"access_token\":\"a\",\"refresh_token\":\"r\"} ]"
            << "[ {\"dados\" : {\"x-access-token\" : \"***\" } },\n {\"access_token\":\"***\",\"refresh_token\":\"***\"} ]";
        QTest::newRow("escaped member name") << "{\"pass\\u0077ord\":\"x\"}" << "{\"pass\\u0077ord\":\"***\"}";
        // The outer member is replaced as a whole, which takes the inner senha with it, so there
        // is no second mask.
        QTest::newRow("a secret inside a secret") << "{\"token\":{\"senha\":\"s\"},\"b\":2}"
                                                  << "{\"token\":\"***\",\"b\":2}";
        QTest::newRow("names that only contain a secret's")
            << "{\"tokens\":\"a\",\"senhaNova\":\"b\",\"id_token2\":\"c\"}"
            << "{\"tokens\":\"a\",\"senhaNova\":\"b\",\"id_token2\":\"c\"}";
        QTest::newRow("secret as a value, not a name") << "{\"tipo\":\"token\",\"v\":\"senha\"}"
                                                       << "{\"tipo\":\"token\",\"v\":\"senha\"}";
        // Text that doesn't parse as JSON comes back unchanged, even where it contains something
        // that looks like a member.
        QTest::newRow("not JSON: kept") << "{\"msg\":\"x\"token\":\"y\"}" << "{\"msg\":\"x\"token\":\"y\"}";
        QTest::newRow("plain text: kept") << "senha 1234 token abc" << "senha 1234 token abc";
        QTest::newRow("trailing garbage: kept") << "{\"token\":\"a\"} x" << "{\"token\":\"a\"} x";
        QTest::newRow("empty") << "" << "";
    }
    void maskedSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(traceability::maskSecretMembers(text), masked);
    }

    void membersAsText_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << "\"a\\u0020b\"" << "a b";
        // Larger than 2^53 and odd, so a double can't hold it. The digits come back intact only if
        // the reader keeps it as a 64-bit integer.
        QTest::newRow("integer") << "12345678901234567" << "12345678901234567";
        QTest::newRow("decimal") << "480.5" << "480.5";
        QTest::newRow("boolean") << "false" << "false";
        // A null member is present and reads as the word null; only a missing member is an error.
        QTest::newRow("null") << "null" << "null";
        QTest::newRow("object") << "{\"x\":1}" << "{\"x\":1}";
    }
    void membersAsText()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        const QJsonObject o = traceability::readJsonObject(QStringLiteral("{\"m\":") + json + u'}');
        QCOMPARE(traceability::memberAsText(o, QStringLiteral("m")), text);
    }

    void utils_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        // Two digits for characters up to FF and four above, with no separator: 41, 0A, E7 and
        // 20AC. Since the widths vary, the result can't be split back into characters for certain.
        QTest::newRow("StringToHex") << "StringToHex" << QStringLiteral("A\nç€") << "410AE720AC";
        // Digits are taken in groups of four. 0041 is one group and gives A, 41 alone is too short
        // and gives nothing, and the fifth digit of 00414 is left over and ignored.
        QTest::newRow("HexToString of a \\u escape") << "HexToString" << "0041" << "A";
        QTest::newRow("HexToString of two digits") << "HexToString" << "41" << "";
        QTest::newRow("HexToString odd digit ignored") << "HexToString" << "00414" << "A";
        QTest::newRow("ReplaceHexToString") << "ReplaceHexToString" << "S\\u00E3o\\u0020Jo\\u00E3o"
                                            << QStringLiteral("São João");
        QTest::newRow("ReplaceHexToString low byte") << "ReplaceHexToString" << "\\u20AC" << QStringLiteral("\u00AC");
        QTest::newRow("ReplaceCommaText") << "ReplaceCommaText" << "\"a\",\"b\"" << "a,b";
        // Accented letters lose their accent and keep their case; a character with no plain
        // counterpart, here the euro sign, becomes a question mark.
        QTest::newRow("RemoveAcento") << "RemoveAcento" << QStringLiteral("Ação Éçü ñ €") << "Acao Ecu n ?";
    }
    void utils()
    {
        QFETCH(QString, operation);
        QFETCH(QString, input);
        QFETCH(QString, output);
        QString got;
        // The name in the row picks the function, and any name not listed falls through to
        // RemoveAcento. A row for a further function therefore needs a branch here.
        if (operation == QLatin1String("StringToHex"))
            got = TFMXUtils::StringToHex(input);
        else if (operation == QLatin1String("HexToString"))
            got = TFMXUtils::HexToString(input);
        else if (operation == QLatin1String("ReplaceHexToString"))
            got = TFMXUtils::ReplaceHexToString(input);
        else if (operation == QLatin1String("ReplaceCommaText"))
            got = TFMXUtils::ReplaceCommaText(input);
        else
            got = TFMXUtils::RemoveAcento(input);
        QCOMPARE(got, output);
    }

    void replaceHexRejectsBadDigits()
    {
        QVERIFY(!erroDe([] { TFMXUtils::ReplaceHexToString(QStringLiteral("a\\u00G1")); }).isEmpty());
        QVERIFY(!erroDe([] { TFMXUtils::ReplaceHexToString(QStringLiteral("fim\\u")); }).isEmpty());
    }

    // Building again while the maps exist must keep the same objects, which the unchanged address
    // shows, so references already handed out stay valid. After the release antes points to
    // nothing usable and must not be read.
    void mapsAreBuiltOnceAndReleased()
    {
        const TMapaDadosParaJSON *antes = &MapaCodigoBarras();
        CriaMapeamentos();
        QCOMPARE(&MapaCodigoBarras(), antes);
        // One less than the member count checked in arraysAndInvoices, where notas_fiscais comes
        // on top.
        QCOMPARE(MapaEscalaAbate().size(), std::size_t(36));
        QCOMPARE(MapaClassificacaoAbate().size(), std::size_t(23));
        QCOMPARE(MapaCorrelacionamentoAbate().size(), std::size_t(8));
        LiberaMapeamentos();
        // Since a use builds the maps again, a test added after this one would still find them,
        // and cleanupTestCase has something to release.
        QCOMPARE(MapaAtualizaPesoResgate().size(), std::size_t(5)); // a use after release builds them again
    }
};

QTEST_GUILESS_MAIN(tst_DeDadosParaJSON)
#include "tst_DeDadosParaJSON.moc"
