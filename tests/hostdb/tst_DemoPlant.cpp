/*
 * Checks that createDemoPlant writes a repeatable and usable demo database, by building plants
 * from fixed seeds and querying the resulting SQLite files. One group of tests reads the file
 * through a plain SQLite connection with quoted names, while the layout test goes through
 * db::Database and db::Query so that Oracle SQL can run. The clock is fixed before the first test,
 * because both the generated dates and the dates the queries look for depend on it. The temporary
 * folder is shared by the whole class, so tests must not reuse each other's file names.
 */
#include "hostdb/DemoPlant.h"

#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "testlib/TestSupport.h"

#include <QCryptographicHash>
#include <QTest>

using namespace hostdb;

namespace {

// Fixed so that two plants built from one seed also agree in their dates, whatever the real time
// is. Queries and comparisons below use only its date part, as midnight.
const QDateTime kNow(QDate(2026, 3, 17), QTime(5, 0, 0));

// Every table's rows in insertion order, with their types, folded into one digest.
QByteArray contentHash(const QString &file)
{
    auto c = db::sqlite::Connection::open(file);
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Sorting by name keeps the digest independent of the order in which tables were created.
    const auto tables = c->executeRaw(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), {});
    for (const auto &t : tables.rows) {
        // The table name goes in before its rows, so the same rows stored under another table give
        // another digest.
        h.addData(t[0].toString().toUtf8());
        // The quotes are needed because a name such as KORVO_PEC.LOTE_ABATE is one SQLite
        // identifier with a dot in it; unquoted, SQLite would read the first part as a database
        // name. Ordering by rowid needs tables that have one.
        const auto rows = c->executeRaw(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(t[0].toString()), {});
        for (const auto &row : rows.rows)
            for (const QVariant &v : row) {
                // The type number is hashed ahead of the text, so the integer 1 and the text "1"
                // count as different content.
                h.addData(QByteArray::number(v.typeId()));
                h.addData(v.toString().toUtf8());
                // Ends each value so that it cannot run into the next one. QString has type number
                // 10, so without a separator the single text a10b and the two texts a and b would
                // both be hashed as 10a10b.
                h.addData(QByteArrayView("\x1f"));
            }
    }
    return h.result().toHex();
}

// Port, address and station name appear again as literals in plantHasAWorkableQueue, so a change
// here has to be made there too. The label port stays at its default; layoutQueriesRun sets it on
// its own copy.
DemoPlantOptions options()
{
    DemoPlantOptions o;
    o.stationName = QStringLiteral("BALANCA-LINHA1");
    o.scalePort = 15001;
    o.traceabilityUrl = QStringLiteral("http://127.0.0.1:18080");
    return o;
}

} // namespace

// The folder member outlives the single tests, and createDemoPlant refuses a file that exists. A
// new test therefore needs a file name that no other test uses.
class tst_DemoPlant : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;

private slots:
    // Has to happen before any plant is built, since the tests compare stored dates with kNow.
    void initTestCase() { db::sqlite::setClock([] { return kNow; }); }
    void cleanupTestCase() { db::sqlite::setClock({}); }

    void sameSeedSamePlant()
    {
        // Three separate files: two for the same seed and one for its neighbour, 43.
        const QString a = tmp.file(QStringLiteral("a.db")), b = tmp.file(QStringLiteral("b.db")),
                      other = tmp.file(QStringLiteral("c.db"));
        const DemoPlantSummary sa = createDemoPlant(a, 42, options());
        const DemoPlantSummary sb = createDemoPlant(b, 42, options());
        createDemoPlant(other, 43, options());
        // Compares content, not file bytes, so differences in how SQLite lays out its pages do not
        // matter.
        QCOMPARE(contentHash(a), contentHash(b));
        // Guards against a generator that ignores its seed, which would pass the comparison above.
        QVERIFY(contentHash(a) != contentHash(other));
        // The summary is returned and not read from the file, so the digests say nothing about it
        // and it is compared separately.
        QCOMPARE(sa.animals, sb.animals);
        QCOMPARE(sa.pendingSides, sb.pendingSides);
    }

    void existingFileIsRefused()
    {
        const QString f = tmp.file(QStringLiteral("exists.db"));
        createDemoPlant(f, 1, options());
        // A second call with a different seed must still fail, because what counts is the existing
        // file and not what would be written to it.
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, createDemoPlant(f, 2, options()));
    }

    // What the station needs to run the day: open lots, a queue of classified sides in
    // classification order, a weight class for every animal's plausible total, a scale set-up
    // for the station, and the traceability integration.
    void plantHasAWorkableQueue_data()
    {
        // The column type has to match the QFETCH in the test exactly, which is why the seeds are
        // written as ULL literals.
        QTest::addColumn<quint64>("seed");
        for (quint64 seed : {1ULL, 7ULL, 2026ULL})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void plantHasAWorkableQueue()
    {
        QFETCH(quint64, seed);
        const QString file = tmp.file(QStringLiteral("plant-%1.db").arg(seed));
        const DemoPlantSummary s = createDemoPlant(file, seed, options());
        auto c = db::sqlite::Connection::open(file);
        // Bound as text, so it must have the stored form including the midnight part: for kNow
        // this is 2026-03-17 00:00:00. The date alone would match no row.
        const QString dia = kNow.date().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));

        // Ranges and not exact figures, because the counts vary with the seed.
        QVERIFY(s.lots >= 4 && s.lots <= 6);
        QVERIFY2(s.animals >= 200 && s.animals <= 600, qPrintable(QString::number(s.animals)));
        QVERIFY(s.weighedSides > 0);

        // The queue: sides A and B of classified animals not yet weighed nor sent to DIF.
        const auto queue = c->executeRaw(QStringLiteral(
            "SELECT id_lote_abate, banda, data_classificacao, peso_minimo FROM ("
            " SELECT r.id_lote_abate, 'A' banda, r.data_classificacao, esp.peso_minimo"
            "   FROM \"KORVO_PEC.REGISTRO_ABATE\" r"
            "   JOIN \"KORVO_PEC.LOTE_ABATE\" l ON l.id_lote_abate = r.id_lote_abate"
            "   JOIN \"KORVO_PEC.ORDEM_COMPRA_GADO\" o ON o.id_ordem_compra_gado = l.id_ordem_compra_gado"
            "   JOIN \"KORVO_PEC.ESPECIE_GADO\" esp ON esp.id_especie_gado = r.id_especie"
            "  WHERE r.data_abate = ?1 AND o.codigo_empresa = 1 AND r.classificado = 1"
            "    AND r.data_pesagem_banda_a IS NULL AND IFNULL(r.classificado_dif, 0) = 0"
            " UNION ALL"
            " SELECT r.id_lote_abate, 'B', r.data_classificacao, esp.peso_minimo"
            "   FROM \"KORVO_PEC.REGISTRO_ABATE\" r"
            "   JOIN \"KORVO_PEC.LOTE_ABATE\" l ON l.id_lote_abate = r.id_lote_abate"
            "   JOIN \"KORVO_PEC.ORDEM_COMPRA_GADO\" o ON o.id_ordem_compra_gado = l.id_ordem_compra_gado"
            "   JOIN \"KORVO_PEC.ESPECIE_GADO\" esp ON esp.id_especie_gado = r.id_especie"
            "  WHERE r.data_abate = ?1 AND o.codigo_empresa = 1 AND r.classificado = 1"
            "    AND r.data_pesagem_banda_b IS NULL AND IFNULL(r.classificado_dif_banda_b, 0) = 0"
            ") ORDER BY data_classificacao, banda"),
            {dia});
        // The query yields one row per side, so an animal with both sides open counts twice, and
        // the summary must count the same way.
        QCOMPARE(queue.rows.size(), s.pendingSides);
        // Also guarantees that the queue has a first row before it is indexed below.
        QVERIFY(s.pendingSides > 300);
        QVERIFY(queue.rows[0][3].toDouble() > 0);

        // The head's lot is open today.
        const auto head = c->executeRaw(QStringLiteral("SELECT DATA, DATA_ENCERRAMENTO FROM \"KORVO_PEC.LOTE_ABATE\" "
                                                       "WHERE ID_LOTE_ABATE = ?1"),
                                        {queue.rows[0][0]});
        // The lot's day is stored as midnight, so the 05:00 of the clock must not show up here.
        QCOMPARE(head.rows[0][0].toDateTime(), QDateTime(kNow.date(), QTime(0, 0)));
        // A null closing date is what marks the lot as open.
        QVERIFY(head.rows[0][1].isNull());

        // Every species has an active class for any total from its minimum to 500 kg.
        const auto gaps = c->executeRaw(QStringLiteral(
            "WITH RECURSIVE w(peso) AS (SELECT 10.0 UNION ALL SELECT peso + 0.1 FROM w WHERE peso < 500) "
            "SELECT COUNT(*) FROM \"KORVO_PEC.ESPECIE_GADO\" e, w "
            "WHERE w.peso > e.PESO_MINIMO AND NOT EXISTS (SELECT 1 FROM \"KORVO_PEC.CLASSIFICACAO_PESAGEM\" c "
            "  WHERE c.ID_ESPECIE_GADO = e.ID_ESPECIE_GADO AND c.CODIGO_EMPRESA = 1 AND c.ATIVO = 1 "
            "    AND ROUND(w.peso, 1) BETWEEN c.PESO_INICIAL AND c.PESO_FINAL)"),
            {});
        // The query tries weights from 10 kg in steps of 0.1 kg and counts those above a species'
        // minimum that no active class covers. Repeated adding of 0.1 drifts, hence the ROUND
        // before BETWEEN. Classes ending at 180.0 and resuming at 180.2 would leave 180.1
        // uncovered and make the count 1 for that species.
        QCOMPARE(gaps.rows[0][0].toLongLong(), 0);

        // Earlier weighings are linked both ways and the sequence is past them.
        const auto links = c->executeRaw(QStringLiteral(
            "SELECT COUNT(*), SUM(CASE WHEN cp.ID_CARCACA_PESAGEM IS NULL THEN 1 ELSE 0 END), "
            "(SELECT MAX(ID_CARCACA_PESAGEM) FROM \"KORVO_PEC.CARCACA_PESAGEM\"), "
            "(SELECT LAST_VALUE FROM KORVO_SEQUENCES WHERE NAME = 'KORVO_PEC.SQ_CARCACA_PESAGEM') "
            "FROM \"KORVO_PEC.REGISTRO_ABATE\" r LEFT JOIN \"KORVO_PEC.CARCACA_PESAGEM\" cp "
            "ON cp.ID_CARCACA_PESAGEM = r.ID_CARCACA_PESAGEM WHERE r.ID_CARCACA_PESAGEM IS NOT NULL"),
            {});
        // Checked first because with no linked animals the SUM would have nothing to add up and
        // the next check would prove nothing.
        QVERIFY(links.rows[0][0].toLongLong() > 0);
        // The LEFT JOIN leaves the carcass columns null when an animal names a weighing that does
        // not exist; the sum counts those.
        QCOMPARE(links.rows[0][1].toLongLong(), 0);
        // A sequence that lagged behind the highest id would later hand out an id that is already
        // taken.
        QCOMPARE(links.rows[0][2].toLongLong(), links.rows[0][3].toLongLong());

        // The station's TCP scale on the loopback, with the generic routine.
        const auto scale = c->executeRaw(QStringLiteral(
            "SELECT B.ROTINA, I.COMUNICACAO, I.IP, I.IP_PORTA FROM \"KORVO_PCP.PARAMETRO_BALANCA\" P "
            "JOIN \"KORVO_PCP.BALANCA\" B ON B.ID_BALANCA = P.ID_BALANCA "
            "JOIN \"KORVO_PCP.PARAMETRO_BALANCA_ITEM\" I ON I.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA "
            "WHERE P.CODIGO_EMPRESA = 1 AND P.ESTACAO = 'BALANCA-LINHA1' AND I.PADRAO = 1"),
            {});
        // One row means that the station has a model and exactly one default item; a second
        // default would double the row.
        QCOMPARE(scale.rows.size(), 1);
        QCOMPARE(scale.rows[0][0].toString(), QStringLiteral("G"));
        QCOMPARE(scale.rows[0][1].toString(), QStringLiteral("T"));
        QCOMPARE(scale.rows[0][2].toString(), QStringLiteral("127.0.0.1"));
        // This is the scalePort set in options().
        QCOMPARE(scale.rows[0][3].toLongLong(), 15001);

        const auto api = c->executeRaw(QStringLiteral(
            "SELECT A.URL, COUNT(R.ID_INTEGRACAO_RECURSO) FROM \"KORVO_MAT.INTEGRACAO_API\" A "
            "JOIN \"KORVO_MAT.INTEGRACAO_RECURSO\" R ON R.ID_INTEGRACAO_API = A.ID_INTEGRACAO_API "
            "WHERE A.NOME = 'ECOTRACE' GROUP BY A.URL"),
            {});
        // The inner join drops an integration without resources altogether, so that case shows up
        // here as zero rows.
        QCOMPARE(api.rows.size(), 1);
        QCOMPARE(api.rows[0][0].toString(), QStringLiteral("http://127.0.0.1:18080"));
        // Measured against the library's own list, so adding a resource there needs no change
        // here.
        QCOMPARE(api.rows[0][1].toLongLong(), traceabilityResourceNames().size());

        // Company parameters let the station open; the weighing screen's layout exists.
        const auto par = c->executeRaw(QStringLiteral("SELECT MODO_CLASSIFICACAO_FINAL FROM \"KORVO_PEC.PARAMETROS\" "
                                                      "WHERE CODIGO_EMPRESA = 1"), {});
        QCOMPARE(par.rows.size(), 1);
        QCOMPARE(par.rows[0][0].toLongLong(), 0);
    }

    // The layouts' queries are configuration in Oracle SQL: each must run and find the
    // weighed carcass it is printed for.
    void layoutQueriesRun()
    {
        // The layout SQL below is Oracle's, so the dialect has to be in place before db::Query
        // runs it.
        db::sqlite::installOracleDialect();
        const QString file = tmp.file(QStringLiteral("layouts.db"));
        DemoPlantOptions o = options();
        o.labelPort = tmp.file(QStringLiteral("etiquetas.txt"));
        createDemoPlant(file, 11, o);
        // The db::Query objects below name no database; they find this one by the name Data_Base,
        // so it has to stay alive until the loop is done.
        db::Database base(QStringLiteral("Data_Base"));
        base.setParams(db::Database::kFileKey + u'=' + file);
        const auto weighed = base.connection().executeRaw(
            QStringLiteral("SELECT ID_CARCACA_PESAGEM, CRACHA FROM \"KORVO_PEC.REGISTRO_ABATE\" "
                           "WHERE DATA_PESAGEM_BANDA_A IS NOT NULL ORDER BY ID_CARCACA_PESAGEM"),
            {});
        // The first row supplies the bind values, so an empty result has to stop the test here.
        QVERIFY(!weighed.rows.isEmpty());
        const auto layouts = base.connection().executeRaw(
            QStringLiteral("SELECT ID_LAYOUT_EXP, SQL FROM \"KORVO_VEN.LAYOUT_EXP\" ORDER BY 1"), {});
        QCOMPARE(layouts.rows.size(), 3);
        for (const auto &layout : layouts.rows) {
            // A new query for each layout keeps the parameters of one from reaching the next.
            db::Query q;
            q.setSql(layout[1].toString());
            // All the values a layout may ask for, as pairs of name and value; each query takes
            // only the ones its SQL mentions.
            const QVariant binds[][2] = {{"ID_CARCACA_PESAGEM", weighed.rows[0][0].toDouble()},
                                         {"BANDA", 1},
                                         {"CRACHA", weighed.rows[0][1]},
                                         {"DATA_ABATE", QDateTime(kNow.date(), QTime(0, 0))}};
            for (const auto &b : binds)
                if (q.hasParam(b[0].toString()))
                    q.setParam(b[0].toString(), b[1]);
            q.open();
            // On failure the SQL itself is printed, which tells which layout found no row.
            QVERIFY2(q.recordCount() >= 1, qPrintable(layout[1].toString()));
        }
        const auto par = base.connection().executeRaw(
            QStringLiteral("SELECT ETQ_ABATE_SEM_RASTREABILIDADE, PORTA_IMPRESSAO_ETQ_ABATE, ID_LAYOUT_ETQ_ABATE "
                           "FROM \"KORVO_PEC.PARAMETROS\""), {});
        QCOMPARE(par.rows[0][0].toLongLong(), 1);
        QCOMPARE(par.rows[0][1].toString(), o.labelPort);
        // The layouts were sorted by id, so the configured label layout must be the one with the
        // lowest id.
        QCOMPARE(par.rows[0][2].toLongLong(), layouts.rows[0][0].toLongLong());
    }

    void withoutUrlOrLabelPortThereIsNoIntegrationNorLabel()
    {
        const QString file = tmp.file(QStringLiteral("bare.db"));
        // Default options have neither an address nor a label port, and the station then gets the
        // name ESTACAO01, as the last check confirms.
        createDemoPlant(file, 5);
        auto c = db::sqlite::Connection::open(file);
        QCOMPARE(c->executeRaw(QStringLiteral("SELECT COUNT(*) FROM \"KORVO_MAT.INTEGRACAO_API\""), {}).rows[0][0].toLongLong(), 0);
        const auto p = c->executeRaw(QStringLiteral("SELECT ETQ_ABATE_SEM_RASTREABILIDADE, LOCAL_IMP_ETQ_RASTREABILIDADE "
                                                    "FROM \"KORVO_PEC.PARAMETROS\""), {});
        QCOMPARE(p.rows[0][0].toLongLong(), 0);
        QCOMPARE(p.rows[0][1].toLongLong(), 0);
        QCOMPARE(c->executeRaw(QStringLiteral("SELECT COUNT(*) FROM \"KORVO_PCP.PARAMETRO_BALANCA\" WHERE ESTACAO = 'ESTACAO01'"), {})
                     .rows[0][0].toLongLong(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_DemoPlant)
#include "tst_DemoPlant.moc"
