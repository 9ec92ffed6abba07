// The host data the tests and the demo build (fixture rows, the demo plant) lands the same on
// either engine, and the library's own Oracle SQL reads it back alike.
#include "testlib/Engines.h"

#include "db/Clock.h"
#include "db/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/DemoPlant.h"
#include "hostdb/HostRoutines.h"
#include "hostdb/Rows.h"

#include <QTest>

using namespace db;
using dbtest::params;

namespace {
// The instant the database clock returns for the whole run, so the queue query's trunc(sysdate) is
// 2 March 2026 on whatever day the tests run.
const QDateTime kNow(QDate(2026, 3, 2), QTime(7, 30));
} // namespace

class tst_HostDataEngines : public QObject {
    Q_OBJECT
    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    // Declared after scratch, so it is destroyed first and the connection never outlives its
    // database.
    std::unique_ptr<Connection> c;

    // Reads the first cell as a whole number. A result without rows, or with NULL, also reads as
    // 0, so a comparison with 0 could not tell them apart.
    qint64 number(const QString &sql, const Params &p = {})
    {
        return c->execute(sql, p).rows.value(0).value(0).toLongLong();
    }

private slots:
    void initTestCase()
    {
        hostdb::registerHostRoutines();
        db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
        db::sqlite::installOracleDialect();
        // The clock is shared by the process, not held by a connection, which is why it is set
        // once here and put back in cleanupTestCase.
        db::setClock([] { return kNow; });
    }
    void cleanupTestCase() { db::setClock({}); }
    void init()
    {
        scratch = std::make_unique<dbtest::ScratchDatabase>(dbtest::ScratchDatabase::Content::HostDatabase);
        // On failure this returns from init, so no connection is tried on a database that could
        // not be made.
        QVERIFY2(scratch->isValid(), qPrintable(scratch->errorString()));
        c = openConnection(scratch->target());
    }
    void cleanup()
    {
        c.reset();
        scratch.reset();
    }

    void demoPlantQueue()
    {
        const hostdb::DemoPlantSummary s = hostdb::fillDemoPlant(*c, 42);
        // Without a positive count the last comparison could pass as 0 against 0.
        QVERIFY(s.pendingSides > 0);
        QCOMPARE(number(QStringLiteral("select count(*) from korvo_pec.registro_abate")), s.animals);
        // The queue as the station counts it: classified sides of today not yet weighed.
        const QString side = QStringLiteral(
            "select count(*) from korvo_pec.registro_abate r"
            " join korvo_pec.lote_abate l on l.id_lote_abate = r.id_lote_abate"
            " join korvo_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado"
            " where r.data_abate = trunc(sysdate) and o.codigo_empresa = :empresa and r.classificado = 1"
            " and r.data_pesagem_banda_%1 is null and nvl(r.%2, 0) = 0");
        // The same query runs once for each side, with the column suffix and the flag column
        // filled in, so an animal with both sides unweighed adds 2 to the total.
        const qint64 pending = number(side.arg(QStringLiteral("a"), QStringLiteral("classificado_dif")),
                                      params({{"empresa", 1}}))
                               + number(side.arg(QStringLiteral("b"), QStringLiteral("classificado_dif_banda_b")),
                                        params({{"empresa", 1}}));
        QCOMPARE(pending, s.pendingSides);
    }

    void fixtureRowsAndSequences()
    {
        hostdb::addCompany(*c);
        const hostdb::Id lot = hostdb::addLot(*c, {.cabecas = 2});
        const hostdb::Id especie = hostdb::addSpecies(*c);
        hostdb::addAnimal(*c, {.idLoteAbate = lot, .idEspecie = especie});
        hostdb::addAnimal(*c, {.idLoteAbate = lot, .idEspecie = especie});
        QCOMPARE(number(QStringLiteral("select count(*) from korvo_pec.registro_abate where id_lote_abate = :l"),
                        params({{"l", lot}})),
                 2);
        // The host's own function must agree with the plain count: two animals in the lot, 2 both
        // ways.
        QCOMPARE(number(QStringLiteral("select korvo_pec.pkg_lote_abate.quantidade_animais_lote(:l) from dual"),
                        params({{"l", lot}})),
                 2);
        // A weighing the fixture wrote with its own id: the sequence goes on after it.
        const hostdb::Id weighing = hostdb::addCarcassWeighing(*c, {.idCarcacaPesagem = 500, .idLoteAbate = lot});
        QCOMPARE(weighing, 500);
        QCOMPARE(number(QStringLiteral("select korvo_pec.sq_carcaca_pesagem.nextval from dual")), 501);
        hostdb::setConfig(*c, QStringLiteral("PORT.INI"));
        hostdb::setConfig(*c, QStringLiteral("OUTRO.INI"));
        // Comparing the whole row set shows that the second setConfig replaced the first name; a
        // second row would fail here as well.
        QCOMPARE(c->execute(QStringLiteral("select arquivo_balanca from korvo.config_korvo")).rows,
                 (QVector<QVector<QVariant>>{{QStringLiteral("OUTRO.INI")}}));
    }
};

QTEST_GUILESS_MAIN(tst_HostDataEngines)
#include "tst_HostDataEngines.moc"
