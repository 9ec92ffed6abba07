// The station's statements against a small plant: who is next in the queue, what a recording
// and a reversal leave behind, and what the summaries count.
#include "weighing/StationSql.h"

#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "hostdb/Fixture.h"
#include "testlib/Engines.h"
#include "testlib/StationPlant.h"

#include <QTest>

using namespace hostdb;
namespace sql = weighing::sql;

namespace {
// Time the engine's clock reads. Plant::record() moves it 7 seconds on after a recording and no
// test sets it back, so a test that expects a clock time depends on what was recorded before it:
// recordingBothSidesAndTheGrid() expects 07:00:07 because the one test ahead of it records
// nothing.
QDateTime gClock;

// A small plant with one open lot, one closed lot and three classified animals, plus the helpers
// that run statements on it. Each test builds its own, so tests share no rows, only gClock.
struct Plant : testlib::StationPlant {
    Id lot = 0, closedLot = 0;
    Id a1 = 0, a2 = 0, difAnimal = 0;

    // heavyFrom sits above the weights used here: a full carcass of 120.5 + 118 = 238.5 kg is
    // still "Leve". The species group 7 is what the grid later returns.
    Plant() : StationPlant(std::make_unique<dbtest::Fixture>(), {.heavyFrom = 250, .speciesGroup = 7})
    {
        lot = addLot({.sequencia = 1, .idDestinoAbate = sif, .cabecas = 3});
        closedLot = addLot({.sequencia = 2, .dataEncerramento = QDateTime(day, QTime(5, 0)), .cabecas = 1});
        // The address differs by side, 11 for A and 12 for B, so a test can tell which side's
        // column a row was read from.
        auto animal = [&](QTime classified, int difA) {
            return addClassified(lot, classified,
                                 {.idTipificacaoCarcaca = tc, .idEnderecoAlmoxarifado = 11, .idEnderecoAlmoxarifadoB = 12,
                                  .classificadoDif = difA, .cracha = QStringLiteral("B%1").arg(classified.minute())});
        };
        // a2 is inserted before a1 although a1 was classified a minute earlier, so a queue sorted
        // by insertion instead of classification time would fail.
        a2 = animal(QTime(6, 1), 0);
        a1 = animal(QTime(6, 0), 0);
        difAnimal = animal(QTime(6, 2), 1);
        // Not classified yet: never in the queue.
        f.addAnimal({.idLoteAbate = lot, .dataAbate = day, .idEspecie = boi, .classificado = 0});
    }

    // Returns an open query that the caller owns. Queries held in locals declared after the Plant
    // are destroyed before it, and so before its database.
    std::unique_ptr<db::Query> open(const QStringList &text, const QVector<QPair<QString, QVariant>> &params = {})
    {
        auto q = std::make_unique<db::Query>();
        q->setSql(text);
        // As the station opens them: the dataset numbers the rows in LINHA.
        q->setRowNumberField(QStringLiteral("LINHA"));
        for (const auto &p : params)
            q->setParam(p.first, p.second);
        q->open();
        return q;
    }

    void exec(const QStringList &text, const QVector<QPair<QString, QVariant>> &params = {})
    {
        db::Query q;
        q.setSql(text);
        for (const auto &p : params)
            q.setParam(p.first, p.second);
        q.execSql();
    }

    // Turns each queue row into one string of LINHA, animal and side: row 1 with side A of animal
    // 2 reads "1:2A". One list comparison then checks order, numbering and exclusions together.
    QStringList queue()
    {
        auto q = open(sql::Q_ProxRegistroAbate, {{"data_abate", QDateTime(day, QTime())}, {"codigo_empresa", 1}});
        QStringList out;
        for (q->first(); !q->eof(); q->next())
            out << QStringLiteral("%1:%2%3").arg(q->fieldByName("LINHA").asString(),
                                                  q->fieldByName("ID_REGISTRO_ABATE").asString(),
                                                  q->fieldByName("BANDA").asString());
        return out;
    }

    // The queue head recorded the way the station records it, a few seconds after the last.
    Id record(double peso)
    {
        testlib::SideRecorder station(day);
        station.readHead();
        // Throws because the QtTest check macros return without a value and can't be used in a
        // function that returns an Id. Tests that catch it fail with its message.
        if (station.weigh(peso) != weighing::Outcome::Recorded)
            throw Erro(QStringLiteral("side %1 not linked to its row").arg(station.head.banda));
        // Moved on after the recording, so that sides recorded in turn get different weighing
        // times and "most recent first" has one answer.
        gClock = gClock.addSecs(7);
        return static_cast<Id>(station.id);
    }
};
} // namespace

static void summariesBody()
{
    Plant p;
    p.record(120.5);
    p.record(118);
    p.record(135); // a2 side A
    auto lote = p.open(sql::Q_TotalLote, {{"id_lote_abate", p.lot}});
    QCOMPARE(lote->fieldByName("Pesadas").asFloat(), 1.5);
    QCOMPARE(lote->fieldByName("Graxaria").asFloat(), 0.0);
    QCOMPARE(lote->fieldByName("Total Peso").asFloat(), 373.5);
    // 373.5 / 1.5 = 249 kg an animal, and at 15 kg to the arroba 249 / 15 = 16.6.
    QCOMPARE(lote->fieldByName("Média Kg").asFloat(), 249.0);
    QCOMPARE(lote->fieldByName("Média @").asFloat(), 16.6);
    QCOMPARE(lote->fieldByName("QUANTIDADE_LOTE").asFloat(), 3.0);
    QCOMPARE(lote->fieldByName("Restantes").asFloat(), 1.5);

    auto dia = p.open(sql::Q_TotalDia, {{"data_abate", QDateTime(p.day, QTime())}, {"id_linha_producao", 1}});
    QCOMPARE(dia->fieldByName("CABECAS").asFloat(), 4.0); // both lots of the day on the line
    QCOMPARE(dia->fieldByName("PESADAS").asFloat(), 1.5);
    // 3 head of the open lot and 1 of the closed one, less 1.5 weighed.
    QCOMPARE(dia->fieldByName("RESTANTES").asFloat(), 2.5);

    auto tip = p.open(sql::Q_Tipificacao, {{"id_lote_abate", p.lot}});
    QCOMPARE(tip->fieldByName("Tipificação").asString(), QStringLiteral("Mercado Interno"));
    QCOMPARE(tip->fieldByName("Cabeças").asFloat(), 1.5);
    QCOMPARE(tip->fieldByName("Média").asFloat(), 249.0);

    auto cls = p.open(sql::Q_Classificacao, {{"id_lote_abate", p.lot}});
    // Both weighing rows, 238.5 and 135 kg, stay under 250, so they fall into one class.
    QCOMPARE(cls->recordCount(), 1);
    QCOMPARE(cls->fieldByName("Cabeças").asFloat(), 1.5);

    auto media = p.open(sql::Q_Media, {{"id_lote_abate", p.lot}});
    // Here the divisor is the weighing row, not the animal: a2's half carcass counts as a full
    // row, which gives 186.75 instead of 249. The general average comes as the last row.
    QCOMPARE(media->recordCount(), 2);
    QCOMPARE(media->fieldByName("KG").asFloat(), 186.75); // 373.5 over two weighing rows
    media->last();
    QCOMPARE(media->fieldByName("MEDIA").asString(), QStringLiteral("Média Geral"));

    auto sexo = p.open(sql::Q_MediaSexo, {{"id_lote_abate", p.lot}});
    QCOMPARE(sexo->fieldByName("CABECAS").asFloat(), 1.5);
    QCOMPARE(sexo->fieldByName("MEDIA_KG").asFloat(), 249.0);
    QCOMPARE(sexo->fieldByName("MEDIA_ARROBA").asFloat(), 16.6);

    auto nom = p.open(sql::Q_Nomenclatura, {{"id_lote_abate", p.lot}});
    QCOMPARE(nom->fieldByName("NOMENCLATURA").asString(), QStringLiteral("Sem Linha"));
    QCOMPARE(nom->fieldByName("PERCENTUAL").asFloat(), 1.0);
    nom->last();
    QCOMPARE(nom->fieldByName("NOMENCLATURA").asString(), QStringLiteral("Total Lote"));
    QCOMPARE(nom->fieldByName("QUANTIDADE").asFloat(), 1.5);
    QCOMPARE(nom->fieldByName("PERCENTUAL").asFloat(), 100.0);
}


// The tests record through Plant and read back with the station's own statements. QtTest runs the
// slots in the order declared, which matters for gClock.
class tst_StationSql : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        gClock = QDateTime(QDate(2026, 3, 17), QTime(7, 0));
        // The clock function reads gClock at each call, so record() can move time without
        // installing it again.
        db::sqlite::setClock([] { return gClock; });
    }
    void cleanupTestCase() { db::sqlite::setClock({}); }

    void queueOrderAndExclusions()
    {
        Plant p;
        // Side A before side B at the same classification time; side A sent to the final
        // inspection department never enters; its side B does.
        QCOMPARE(p.queue(), (QStringList{QStringLiteral("1:%1A").arg(p.a1), QStringLiteral("2:%1B").arg(p.a1),
                                         QStringLiteral("3:%1A").arg(p.a2), QStringLiteral("4:%1B").arg(p.a2),
                                         QStringLiteral("5:%1B").arg(p.difAnimal)}));
        auto q = p.open(sql::Q_ProxRegistroAbate, {{"data_abate", QDateTime(p.day, QTime())}, {"codigo_empresa", 1}});
        QCOMPARE(q->fieldByName("HORA_CLASSIFICACAO").asString(), QStringLiteral("06:00:00"));
        QCOMPARE(q->fieldByName("PESO_MINIMO").asFloat(), 30.0);
        QCOMPARE(q->fieldByName("SIGLA").asString(), QStringLiteral("SIF"));
        QCOMPARE(q->fieldByName("PECUARISTA").asString(), QStringLiteral("João Batista Pereira"));
        q->next();
        QCOMPARE(q->fieldByName("ID_ENDERECO_ALMOXARIFADO").asInteger(), 12); // side B's address

        // Sides classified one by one: side B waits for its own classification and typing.
        p.exec({QStringLiteral("UPDATE KORVO_PEC.PARAMETROS SET UTILIZA_DESCLASSIFICACAO_BANDA = 1")});
        // Only a2's side B gets its own classification. The side B of a1 and of difAnimal drop
        // out, and difAnimal, whose side A was not in the queue either, disappears with it: five
        // rows become three.
        p.exec({QStringLiteral("UPDATE KORVO_PEC.REGISTRO_ABATE SET CLASSIFICADO_BANDA_B = 1, ID_TIPIFICACAO_B = :tip, "
                               "DATA_CLASS_BANDA_B = :quando WHERE ID_REGISTRO_ABATE = :id")},
               {{"tip", p.grax}, {"quando", QDateTime(p.day, QTime(6, 5))}, {"id", p.a2}});
        QCOMPARE(p.queue(), (QStringList{QStringLiteral("1:%1A").arg(p.a1), QStringLiteral("2:%1A").arg(p.a2),
                                         QStringLiteral("3:%1B").arg(p.a2)}));
        auto own = p.open(sql::Q_ProxRegistroAbate, {{"data_abate", QDateTime(p.day, QTime())}, {"codigo_empresa", 1}});
        // The last row is a2's side B, and must show its own typing and 06:05, not side A's 06:01.
        own->last();
        QCOMPARE(own->fieldByName("ID_TIPIFICACAO_GADO").asLargeInt(), p.grax);
        QCOMPARE(own->fieldByName("HORA_CLASSIFICACAO").asString(), QStringLiteral("06:05:00"));
    }

    void recordingBothSidesAndTheGrid()
    {
        Plant p;
        Id first = 0, second = 0;
        try {
            first = p.record(120.5);
            second = p.record(118); // side B of the same animal completes the same row
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QCOMPARE(second, first);
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
        auto row = p.open(sql::Q_GravaPesagem, {{"ID_CARCACA_PESAGEM", first}});
        QCOMPARE(row->recordCount(), 1);
        QCOMPARE(row->fieldByName("Peso").asFloat(), 120.5);
        QCOMPARE(row->fieldByName("Peso2").asFloat(), 118.0);
        QCOMPARE(row->fieldByName("Total").asFloat(), 238.5);
        QCOMPARE(row->fieldByName("Número Carcaça1").asInteger(), 1);
        QCOMPARE(row->fieldByName("Número Carcaça2").asInteger(), 2);
        QCOMPARE(row->fieldByName("ID_ENDERECO_ALMOXARIFADO_B").asInteger(), 12);
        QCOMPARE(row->fieldByName("Classificação").asString(), QStringLiteral("Leve"));
        QCOMPARE(row->fieldByName("NOME_PECUARISTA").asString(), QStringLiteral("João Batista Pereira"));

        auto link = p.open(sql::VerificaVinculo, {{"ID_CARCACA_PESAGEM", first}, {"DATA_ABATE", QDateTime(p.day, QTime())}});
        QCOMPARE(link->recordCount(), 1);

        auto grid = p.open(sql::Q_GridPrincipal, {{"DATA_ABATE", QDateTime(p.day, QTime())}, {"CODIGO_EMPRESA", 1}});
        // The single weighing row shows as two grid rows, one a side. Side A was recorded at
        // 07:00:00 and side B at 07:00:07, so B leads.
        QCOMPARE(grid->recordCount(), 2);
        QCOMPARE(grid->fieldByName("BANDA").asString(), QStringLiteral("B")); // most recent first
        QCOMPARE(grid->fieldByName("LINHA").asInteger(), 1);
        QCOMPARE(grid->fieldByName("Peso").asFloat(), 118.0);
        QCOMPARE(grid->fieldByName("HORA_PESAGEM").asString(), QStringLiteral("07:00:07"));
        QCOMPARE(grid->fieldByName("ID_GRUPO_ESPECIE").asInteger(), 7);

        QCOMPARE(p.queue().first(), QStringLiteral("1:%1A").arg(p.a2));
        auto header = p.open(sql::Q_Cabecalho, {{"pesagem_atual", 1}, {"id_lote_abate", p.lot}});
        QCOMPARE(header->fieldByName("QUANTIDADE_PESADAS").asInteger(), 2);
        // The lot counts its animals by its pens (3 head).
        QCOMPARE(header->fieldByName("ANDAMENTO_LOTE").asString(), QStringLiteral("2 / 3"));
    }

    void summaries()
    {
        try {
            summariesBody();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }
    // A side classified without typing or quality takes its place in the queue, and once
    // recorded it shows in the weighed grid, the lot's totals and the typing summary as well.
    void sideWithoutTypingOrQualityStaysVisible_data()
    {
        QTest::addColumn<QString>("coluna");
        QTest::newRow("no typing") << "ID_TIPIFICACAO";
        QTest::newRow("no quality") << "ID_QUALIDADE";
    }
    void sideWithoutTypingOrQualityStaysVisible()
    {
        QFETCH(QString, coluna);
        Plant p;
        // The column name goes into the text with arg(), since a bound parameter can only stand
        // for a value; the id is bound.
        p.exec({QStringLiteral("UPDATE KORVO_PEC.REGISTRO_ABATE SET %1 = NULL WHERE ID_REGISTRO_ABATE = :id").arg(coluna)},
               {{"id", p.a1}});
        // This would fail if the statement dropped animals with no typing or quality, as an inner
        // join on those tables does.
        QCOMPARE(p.queue().value(0), QStringLiteral("1:%1A").arg(p.a1));
        p.record(120.5);
        const QDateTime dia(p.day, QTime());
        auto grid = p.open(sql::Q_GridPrincipal, {{"data_abate", dia}, {"codigo_empresa", 1}});
        QCOMPARE(grid->recordCount(), 1);
        auto lote = p.open(sql::Q_TotalLote, {{"id_lote_abate", p.lot}});
        QCOMPARE(lote->fieldByName("Pesadas").asFloat(), 0.5);
        auto tip = p.open(sql::Q_Tipificacao, {{"id_lote_abate", p.lot}});
        // Summed over all groups, so the test doesn't depend on the group a side without typing is
        // listed under.
        double pesoTipificado = 0;
        for (tip->first(); !tip->eof(); tip->next())
            pesoTipificado += tip->fieldByName("Total").asFloat();
        QCOMPARE(pesoTipificado, 120.5);
    }

    void renderingSideCountsUnderGraxaria()
    {
        Plant p;
        p.exec({QStringLiteral("UPDATE KORVO_PEC.REGISTRO_ABATE SET ID_TIPIFICACAO = :tip")}, {{"tip", p.grax}});
        p.record(100);
        auto lote = p.open(sql::Q_TotalLote, {{"id_lote_abate", p.lot}});
        QCOMPARE(lote->fieldByName("Pesadas").asFloat(), 0.0);
        QCOMPARE(lote->fieldByName("Graxaria").asFloat(), 0.5);
        // With no weighed animal to divide by, the average must read as 0.
        QCOMPARE(lote->fieldByName("Média Kg").asFloat(), 0.0);
    }

    void reversal()
    {
        Plant p;
        const Id id = p.record(120.5);
        p.record(118);
        auto last = p.open(sql::Q_UltimoPeso, {{"codigo_empresa", 1}, {"data_abate", QDateTime(p.day, QTime())}, {"estacao", "ESTACAO01"}});
        // Both sides come from the one weighing row, latest first. POSSUI_DUAS_BANDAS holds the
        // number of sides weighed, 2 here and 1 after the first reversal.
        QCOMPARE(last->recordCount(), 2);
        QCOMPARE(last->fieldByName("BANDA").asString(), QStringLiteral("B"));
        QCOMPARE(last->fieldByName("POSSUI_DUAS_BANDAS").asInteger(), 2);
        QCOMPARE(last->fieldByName("PESO_TOTAL").asFloat(), 238.5);

        // Both sides weighed: side B goes back to the queue, side A stays, reclassified.
        auto cls = p.open(sql::Q_ClassifPeso, {{"PESO_TOTAL", 120.5}, {"ID_ESPECIE_GADO", p.boi}, {"CODIGO_EMPRESA", 1}});
        // The weight class was looked up for 120.5 kg, what is left when side B's 118 goes,
        // because the class depends on the row's total. The flag picks the side: false here takes
        // back side B, and true further down side A.
        p.exec(sql::EstornoBandaDupla(false), {{"ID_CLASSIFICACAO_PESAGEM", cls->fieldByName("ID_CLASSIFICACAO_PESAGEM").value()},
                                                {"ID_CARCACA_PESAGEM", id}});
        // The reversed side returns to its old place, ahead of a2: the order follows the 06:00
        // classification, not the time of the reversal.
        QCOMPARE(p.queue().first(), QStringLiteral("1:%1B").arg(p.a1));
        auto row = p.open(sql::Q_GravaPesagem, {{"ID_CARCACA_PESAGEM", id}});
        QCOMPARE(row->fieldByName("PESO2").asFloat(), 0.0);
        QCOMPARE(row->fieldByName("PESO1").asFloat(), 120.5);

        // Only side A left: the row goes.
        last = p.open(sql::Q_UltimoPeso, {{"codigo_empresa", 1}, {"data_abate", QDateTime(p.day, QTime())}, {"estacao", "ESTACAO01"}});
        QCOMPARE(last->recordCount(), 1);
        QCOMPARE(last->fieldByName("POSSUI_DUAS_BANDAS").asInteger(), 1);
        p.exec(sql::EstornoBandaUnica(true), {{"ID_CARCACA_PESAGEM", id}});
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 0);
        QCOMPARE(p.queue().mid(0, 2), (QStringList{QStringLiteral("1:%1A").arg(p.a1), QStringLiteral("2:%1B").arg(p.a1)}));
    }

    // Two account entries name the same weighing row, but the row names only 501. The search must
    // find 501, and of the two deletions only that of 502 takes effect, which leaves one entry.
    void stockAccountEntryGoesOnlyWhenUnreferenced()
    {
        Plant p;
        const Id id = p.record(120.5);
        for (int seq : {501, 502})
            p.exec({QStringLiteral("INSERT INTO KORVO_VEN.CONTA_CORRENTE_PRODUTO (SEQUENCIAL_CONTA_CORRENTE, "
                                   "ID_CARCACA_PESAGEM) VALUES (:seq, :id)")},
                   {{"seq", seq}, {"id", id}});
        p.exec({QStringLiteral("UPDATE KORVO_PEC.CARCACA_PESAGEM SET SEQUENCIAL_CONTA_CORRENTE1 = 501")});
        auto found = p.open(sql::BuscaContaCorrente, {{"id_carcaca_pesagem", id}});
        QCOMPARE(found->fieldByName("SEQUENCIAL_CONTA_CORRENTE").asInteger(), 501);
        p.exec(sql::ExcluiContaCorrente, {{"sequencial_conta_corrente", 501}});
        p.exec(sql::ExcluiContaCorrente, {{"sequencial_conta_corrente", 502}});
        QCOMPARE(p.f.count(QStringLiteral("KORVO_VEN.CONTA_CORRENTE_PRODUTO")), 1);
    }

    // Both calls pass id 9 and differ only in the text. The second must extend the text of the
    // existing row instead of adding a row or replacing what is there.
    void scaleLogAppendsUnderOneId()
    {
        Plant p;
        const QVector<QPair<QString, QVariant>> first{{"p_log", QStringLiteral("E0120500\r\n")},
                                                      {"p_id_carcaca_pesagem_log_balanca", 9},
                                                      {"p_id_carcaca_pesagem", 3}, {"p_banda", 1}};
        p.exec(sql::Q_LogBalanca, first);
        auto again = first;
        // Index 0 is p_log, so that pair has to stay first in the list.
        again[0].second = QStringLiteral("E0120600\r\n");
        p.exec(sql::Q_LogBalanca, again);
        const auto r = p.f.connection().execute(
            QStringLiteral("SELECT STRING_BALANCA, BANDA FROM KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA"));
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("E0120500\r\nE0120600\r\n"));
    }

    void parametersAndDiscountFactors()
    {
        Plant p;
        auto par = p.open(sql::Q_Parametro, {{"codigo_empresa", 1}});
        QCOMPARE(par->fieldByName("LAYOUT_ATIVO").asInteger(), 0); // no layout: 0, not null
        QCOMPARE(par->fieldByName("MODO_CLASSIFICACAO_FINAL").asInteger(), 0);
        auto none = p.open(sql::Q_Parametro, {{"codigo_empresa", 99}});
        QVERIFY(none->isEmpty());

        p.exec({QStringLiteral("INSERT INTO KORVO_PEC.PARAMETRO_PESAGEM (TIPO_FATOR, FATOR, K) VALUES ('K', 2, 0)")});
        // Entity 0 has no factors of its own, so it gets the general row.
        auto general = p.open(sql::FatoresDesconto, {{"id_entidade", 0}});
        QCOMPARE(general->fieldByName("TIPO_FATOR").asString(), QStringLiteral("K"));
        p.exec({QStringLiteral("INSERT INTO KORVO_PEC.PARAMETRO_PESAGEM_ASSESSOR (ID_ENTIDADE, TIPO_FATOR, FATOR, K) "
                               "VALUES (44, 'P', 3, 1)")});
        auto agent = p.open(sql::FatoresDesconto, {{"id_entidade", 44}});
        // The agent's row comes on top of the general one and ahead of it, so a reader that takes
        // the first row gets the agent's P.
        QCOMPARE(agent->recordCount(), 2);
        QCOMPARE(agent->fieldByName("TIPO_FATOR").asString(), QStringLiteral("P")); // the agent's own row wins

        p.f.addScaleSetup({.estacao = QStringLiteral("BAL-07")});
        auto set = p.open(sql::Q_Parametro_Balanca, {{"CODIGO_EMPRESA", 1}, {"ESTACAO", QStringLiteral("BAL-07")}});
        QCOMPARE(set->recordCount(), 1);
        QCOMPARE(set->fieldByName("ROTINA").asString(), QStringLiteral("G"));

        auto lots = p.open(sql::Q_LoteAbate, {{"DATA_ABATE", QDateTime(p.day, QTime())}, {"codigo_empresa", 1}});
        QCOMPARE(lots->recordCount(), 1); // the closed lot is not offered
        QCOMPARE(lots->fieldByName("ID_LOTE_ABATE").asLargeInt(), p.lot);
    }

    // The rule differs by step. With step 2, 123.45 goes up to the next even tenth, 123.6,
    // although 123.4 is nearer. With step 5, a half stays and the rest goes to the nearest whole:
    // 123.3 to 123.0 and 123.7 to 124.0, where the nearest multiple of 0.5 would be 123.5 for
    // both. Step 1 rounds to one decimal, 123.45 to 123.5.
    void rounding_data()
    {
        QTest::addColumn<int>("intervalo");
        QTest::addColumn<int>("decimais");
        QTest::addColumn<double>("peso");
        QTest::addColumn<double>("expected");
        QTest::newRow("step 2 up") << 2 << 1 << 123.45 << 123.6;
        QTest::newRow("step 2 kept") << 2 << 1 << 123.4 << 123.4;
        QTest::newRow("step 5 kept") << 5 << 1 << 123.5 << 123.5;
        QTest::newRow("step 5 down") << 5 << 1 << 123.3 << 123.0;
        QTest::newRow("step 5 up") << 5 << 1 << 123.7 << 124.0;
        QTest::newRow("step 1") << 1 << 1 << 123.45 << 123.5;
    }
    void rounding()
    {
        QFETCH(int, intervalo);
        QFETCH(int, decimais);
        QFETCH(double, peso);
        QFETCH(double, expected);
        Plant p;
        // The step counts units of the last decimal: 5 with 1 decimal gives 5 / 10 = 0.5.
        const double fator = intervalo / std::pow(10.0, decimais);
        auto q = p.open(sql::ArredondaPeso(intervalo), {{"peso", peso}, {"decimais", decimais}, {"fator_intervalo", fator}});
        QCOMPARE(q->fieldByName("peso").asFloat(), expected);
    }
};

QTEST_GUILESS_MAIN(tst_StationSql)
#include "tst_StationSql.moc"
