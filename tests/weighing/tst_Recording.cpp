// Recording a carcass side on fixture databases, without the screen: what a recording leaves
// behind, what a failure at any statement leaves behind, and two stations racing for one side.
#include "weighing/Recording.h"
#include "weighing/StationSql.h"

#include "core/Dialogs.h"
#include "core/Guard.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "hostdb/Fixture.h"
#include "testlib/Engines.h"
#include "testlib/StationPlant.h"

#include <QTest>

#include <atomic>
#include <functional>
#include <barrier>
#include <thread>

using namespace hostdb;
namespace sql = weighing::sql;

namespace {

// Each test builds its own fixture plant, drives one or more stations against it, and then reads
// the tables back with plain SQL to judge the result. A station first reads the head of the queue
// and then records or weighs that side, so a test can change the database between the two steps
// and see whether the recording notices. Refused or failed recordings are checked by comparing a
// text snapshot taken before with one taken after, and by a scan for marks and weights that
// disagree. The racing tests give each thread its own named connection and line the threads up on
// a barrier before they write.
const QDate kDay{2026, 3, 17};

// One station's statements, on the day's queue.
struct Station : testlib::SideRecorder {
    // The name selects the database connection the statements run on. Tests on a single thread
    // share the default one; a thread has to pass the name of a connection opened for it by
    // Stations.
    explicit Station(const QString &name = QStringLiteral("Data_Base")) : SideRecorder(kDay, name) {}
};

// The smallest plant the tests need: one lot of two animals, hence four sides. The queue serves
// them as a1 side A, a1 side B, a2 side A, a2 side B, and many expected values below depend on
// that order.
struct Plant : testlib::StationPlant {
    Id lot = 0, a1 = 0, a2 = 0;

    Plant() : StationPlant(std::make_unique<dbtest::Fixture>(), {.day = kDay})
    {
        lot = addLot({.sequencia = 1, .cabecas = 2});
        // The classification time puts a1 ahead of a2 in the queue. The two sides get different
        // storage addresses, 11 for A and 12 for B, so that a test can tell whose address reached
        // the weighing row.
        auto animal = [&](QTime classified) {
            return addClassified(lot, classified, {.idEnderecoAlmoxarifado = 11, .idEnderecoAlmoxarifadoB = 12});
        };
        a1 = animal(QTime(6, 0));
        a2 = animal(QTime(6, 1));
    }

    QVector<QVector<QVariant>> rows(const QString &select)
    {
        return f.connection().execute(select).rows;
    }

    // Everything a recording may write, in a comparable form.
    QString snapshot()
    {
        // Two snapshots are compared as plain text, so each query has a fixed row order; without
        // it an unchanged database could still compare as different.
        QStringList out;
        // The animal's columns are listed by name and limited to the date, the two marks and the
        // link to the weighing row. A test may therefore change another column, such as
        // CLASSIFICADO, without disturbing the comparison.
        for (const QString &s :
             {QStringLiteral("SELECT * FROM KORVO_PEC.CARCACA_PESAGEM ORDER BY ID_CARCACA_PESAGEM"),
              QStringLiteral("SELECT ID_REGISTRO_ABATE, DATA_ABATE, DATA_PESAGEM_BANDA_A, DATA_PESAGEM_BANDA_B, "
                             "ID_CARCACA_PESAGEM FROM KORVO_PEC.REGISTRO_ABATE ORDER BY ID_REGISTRO_ABATE"),
              QStringLiteral("SELECT * FROM KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA ORDER BY 1")}) {
            for (const auto &r : rows(s)) {
                QStringList cells;
                // A null gets its own text because QVariant turns it into an empty string, which
                // would hide a change from null to empty.
                for (const QVariant &v : r)
                    cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
                out << cells.join(u'|');
            }
            // The separator closes each table's block, so a row cannot appear to move from one
            // table to the next.
            out << QStringLiteral("--");
        }
        return out.join(u'\n');
    }

    // Sides whose mark and weight disagree, rows nobody marked, marks without a row.
    QStringList inconsistencies()
    {
        // An empty list means that marks, weights and links agree. Tests compare with an empty
        // list where they can, so that a failure prints the offending ids.
        QStringList out;
        // Both conditions are turned into 0 or 1 and compared. A side marked as weighed with PESO1
        // = 0 gives 1 <> 0 and is listed, and so is a weight of 120 without a mark. The left join
        // with NVL makes an animal without a weighing row count as weight 0 instead of dropping
        // out of the result.
        const auto half = rows(QStringLiteral(
            "SELECT r.ID_REGISTRO_ABATE FROM KORVO_PEC.REGISTRO_ABATE r "
            "LEFT JOIN KORVO_PEC.CARCACA_PESAGEM c ON c.ID_CARCACA_PESAGEM = r.ID_CARCACA_PESAGEM "
            "WHERE CASE WHEN r.DATA_PESAGEM_BANDA_A IS NULL THEN 0 ELSE 1 END <> CASE WHEN NVL(c.PESO1, 0) > 0 THEN 1 ELSE 0 END "
            "   OR CASE WHEN r.DATA_PESAGEM_BANDA_B IS NULL THEN 0 ELSE 1 END <> CASE WHEN NVL(c.PESO2, 0) > 0 THEN 1 ELSE 0 END"));
        for (const auto &r : half)
            out << QStringLiteral("half-recorded animal %1").arg(r[0].toString());
        // NOT EXISTS catches two cases at once: a row whose animal carries neither mark, and a row
        // that no animal points to.
        const auto unmarked = rows(QStringLiteral(
            "SELECT c.ID_CARCACA_PESAGEM FROM KORVO_PEC.CARCACA_PESAGEM c WHERE NOT EXISTS (SELECT 1 FROM "
            "KORVO_PEC.REGISTRO_ABATE r WHERE r.ID_CARCACA_PESAGEM = c.ID_CARCACA_PESAGEM "
            "AND (r.DATA_PESAGEM_BANDA_A IS NOT NULL OR r.DATA_PESAGEM_BANDA_B IS NOT NULL))"));
        for (const auto &r : unmarked)
            out << QStringLiteral("row without a mark %1").arg(r[0].toString());
        // An animal whose link is null is caught too, because a comparison with null never matches
        // and NOT EXISTS then holds.
        const auto orphan = rows(QStringLiteral(
            "SELECT r.ID_REGISTRO_ABATE FROM KORVO_PEC.REGISTRO_ABATE r "
            "WHERE (r.DATA_PESAGEM_BANDA_A IS NOT NULL OR r.DATA_PESAGEM_BANDA_B IS NOT NULL) AND NOT EXISTS "
            "(SELECT 1 FROM KORVO_PEC.CARCACA_PESAGEM c WHERE c.ID_CARCACA_PESAGEM = r.ID_CARCACA_PESAGEM)"));
        for (const auto &r : orphan)
            out << QStringLiteral("mark without a row %1").arg(r[0].toString());
        return out;
    }

    // QVector::value returns a default for an index out of range, so a query without rows gives an
    // invalid QVariant, which reads as 0 or as an empty string. The comparison that follows then
    // fails in the normal way instead of crashing the test.
    QVariant value(const QString &select) { return rows(select).value(0).value(0); }
};

// Two more stations' connections to the plant, "Estacao1" and "Estacao2", each for its own thread.
struct Stations {
    db::Database one{QStringLiteral("Estacao1")}, two{QStringLiteral("Estacao2")};
    explicit Stations(Plant &p)
    {
        // Both connections take the fixture's own parameters, so they reach the same database as
        // the plant and compete for the same rows.
        for (db::Database *d : {&one, &two}) {
            d->setParams(p.f.params());
            d->open();
        }
    }
};

} // namespace

// Qt Test runs each private slot as a test, except initTestCase and cleanupTestCase, which frame
// the run, and the slots ending in _data, which supply the rows that QFETCH reads in the slot of
// the same name.
class tst_Recording : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        // The clock stands at 07:00 on the day of the queue, after the 06:00 and 06:01 at which
        // the animals were classified, so the outcome doesn't depend on when the tests run.
        db::sqlite::setClock([] { return QDateTime(kDay, QTime(7, 0)); });
    }
    void cleanupTestCase() { db::sqlite::setClock({}); }

    void bothSidesOneRowClassByTheSum_data()
    {
        QTest::addColumn<bool>("sideBFirst");
        QTest::newRow("side A first") << false;
        QTest::newRow("side B first") << true;
    }
    void bothSidesOneRowClassByTheSum()
    {
        QFETCH(bool, sideBFirst);
        Plant p;
        if (sideBFirst) // side A sent to the final inspection department: side B heads the queue
            p.f.connection().execute(
                QStringLiteral("UPDATE KORVO_PEC.REGISTRO_ABATE SET CLASSIFICADO_DIF = 1 WHERE ID_REGISTRO_ABATE = :id"),
                dbtest::params({{QStringLiteral("id"), p.a1}}));
        Station s;
        QCOMPARE(s.recordHead(100.5), weighing::Outcome::Recorded);
        QCOMPARE(s.head.banda, sideBFirst ? QStringLiteral("B") : QStringLiteral("A"));
        // The link is read from the animal rather than guessed from the newest weighing row, so
        // this also proves that the recording tied the two together.
        const Id id = p.value(QStringLiteral("SELECT ID_CARCACA_PESAGEM FROM KORVO_PEC.REGISTRO_ABATE "
                                             "WHERE ID_REGISTRO_ABATE = %1").arg(p.a1)).toLongLong();
        QVERIFY(id > 0);
        const QString row = QStringLiteral("SELECT PESO1, PESO2, CARCACA1, CARCACA2, ID_CLASSIFICACAO_PESAGEM, "
                                           "ID_ENDERECO_ALMOXARIFADO, ID_ENDERECO_ALMOXARIFADO_B, LOCAL_PESAGEM_DIF "
                                           "FROM KORVO_PEC.CARCACA_PESAGEM WHERE ID_CARCACA_PESAGEM = %1").arg(id);
        // Columns come in pairs, A before B: weights at 0 and 1, carcass numbers at 2 and 3,
        // addresses at 5 and 6. When side B goes first the expected index moves to the second of
        // the pair, and the other side's weight and number have to be 0, not left over from
        // anything.
        auto r = p.rows(row).value(0);
        QCOMPARE(r[sideBFirst ? 1 : 0].toDouble(), 100.5);
        QCOMPARE(r[sideBFirst ? 0 : 1].toDouble(), 0.0);
        QCOMPARE(r[sideBFirst ? 3 : 2].toInt(), 1);
        QCOMPARE(r[sideBFirst ? 2 : 3].toInt(), 0);
        // With one side weighed, the total is 100.5 kg, which falls in the light class.
        QCOMPARE(r[4].toLongLong(), p.leve);
        QCOMPARE(r[sideBFirst ? 6 : 5].toInt(), sideBFirst ? 12 : 11);
        QCOMPARE(r[7].toString(), QStringLiteral("B"));
        QVERIFY(p.inconsistencies().isEmpty());

        if (!sideBFirst) {
            // Side B completes the same row; the class follows the sum.
            QCOMPARE(s.recordHead(99.5), weighing::Outcome::Recorded);
            r = p.rows(row).value(0);
            QCOMPARE(r[0].toDouble(), 100.5);
            QCOMPARE(r[1].toDouble(), 99.5);
            QCOMPARE(r[2].toInt(), 1);
            QCOMPARE(r[3].toInt(), 2);
            // 100.5 + 99.5 = 200 kg moves the row into the heavy class, so the class has to be
            // worked out again from both sides and not kept from the first one.
            QCOMPARE(r[4].toLongLong(), p.pesado);
            // Still one row: the second side has to update the animal's row, not insert another.
            QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
        }
        // The next side of the lot, on another animal, carries the lot's next carcass number.
        QCOMPARE(s.recordHead(80), weighing::Outcome::Recorded);
        QCOMPARE(s.head.idRegistroAbate.toLongLong(), p.a2);
        // Carcass numbers count sides within the lot, not animals. With A first, a1 used 1 and 2
        // and this side gets 3; with B first, a1 used only 1 and this side gets 2.
        QCOMPARE(p.value(QStringLiteral("SELECT CARCACA1 FROM KORVO_PEC.CARCACA_PESAGEM c JOIN "
                                        "KORVO_PEC.REGISTRO_ABATE r ON r.ID_CARCACA_PESAGEM = c.ID_CARCACA_PESAGEM "
                                        "WHERE r.ID_REGISTRO_ABATE = %1").arg(p.a2)).toInt(),
                 sideBFirst ? 2 : 3);
        // One scale log row for each recorded side: three when both sides of a1 were weighed, two
        // when its side A had left the queue.
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA")), sideBFirst ? 2 : 3);
        QVERIFY(p.inconsistencies().isEmpty());
    }

    // An animal's total is the exact sum of its sides: a total equal to a class's lower bound
    // belongs to that class, a tenth less to the class below, whatever pair of one-decimal sides
    // reaches it. Every bound of the demo plant, and bounds where binary sums fall short.
    void classBoundsHoldTheirTotals_data()
    {
        QTest::addColumn<double>("bound");
        // 228.9 and 300.3 have no exact binary form, so a sum of two sides held as doubles can
        // land just below them.
        for (double b : {60.0, 80.0, 100.0, 200.0, 240.0, 280.0, 320.0, 228.9, 300.3})
            QTest::addRow("%.1f kg", b) << b;
    }
    void classBoundsHoldTheirTotals()
    {
        QFETCH(double, bound);
        Plant p;
        // A species of its own keeps the plant's other classes out of the search: only the two
        // classes added below can match these animals.
        const Id especie = p.f.addSpecies({.descricao = QStringLiteral("Classes"), .pesoMinimo = 30});
        p.f.connection().execute(QStringLiteral("UPDATE KORVO_PEC.REGISTRO_ABATE SET ID_ESPECIE = :e"),
                                 dbtest::params({{QStringLiteral("e"), especie}}));
        // Below the bound, from it, and the demo plant's way of closing a class just under the next.
        const Id abaixo = p.f.addWeightClass({.descricao = QStringLiteral("abaixo"), .pesoInicial = 0,
                                              .pesoFinal = bound - 0.0001, .idEspecieGado = especie});
        // Between bound - 0.0001 and bound lies a gap that neither class covers. For 228.9 a
        // binary sum of 228.89999999999998 would fall into it and find no class, which is the
        // error this test is built to expose.
        const Id apartir = p.f.addWeightClass({.descricao = QStringLiteral("a partir"), .pesoInicial = bound,
                                               .pesoFinal = 9999, .idEspecieGado = especie});
        core::ScopedRecordingDialogs boxes;
        Station s;
        s.values.pesoMinimo = 5; // calves' sides are light
        // Side A goes through a real recording so that the weighing row exists and side B becomes
        // the head. The loop can then vary both sides without recording each pair.
        QCOMPARE(s.recordHead(100), weighing::Outcome::Recorded); // side A; its weight is set below
        s.readHead();
        QCOMPARE(s.head.banda, QStringLiteral("B"));

        // Weights are counted in whole tenths and divided only at the end, so the loop itself adds
        // no rounding error and each value is the double nearest to its one-decimal weight.
        const auto decimal = [](int tenths) { return tenths / 10.0; };
        // Sides of the species these bounds are for: calves' below, cattle's above.
        const int lo = bound <= 100 ? 100 : 950, hi = bound <= 100 ? 900 : 1650;
        int pairs = 0;
        QStringList wrong;
        // Two totals are tried for each bound: the bound itself, which belongs to the upper class,
        // and one tenth less, which belongs to the lower. For 228.9 these are 2289 and 2288
        // tenths.
        for (const int total : {qRound(bound * 10), qRound(bound * 10) - 1}) {
            const Id expected = total == qRound(bound * 10) ? apartir : abaixo;
            for (int a = lo; a <= hi; ++a) {
                // Side B is whatever is left of the total. For 2289 tenths and sides from 950 to
                // 1650, a runs from 950 to 1339; beyond that b would drop under 950 and the pair
                // is skipped.
                const int b = total - a;
                if (b < lo || b > hi)
                    continue;
                // Side A's weight is written straight into the table because fillSide has to add
                // the stored weight of the other side to the one being weighed.
                p.f.connection().execute(QStringLiteral("UPDATE KORVO_PEC.CARCACA_PESAGEM SET PESO1 = :p"),
                                         dbtest::params({{QStringLiteral("p"), decimal(a)}}));
                s.values.peso = decimal(b);
                try {
                    weighing::fillSide(s.grava, s.total, s.classif, s.head, s.values, {});
                    if (s.grava.fieldByName(QStringLiteral("ID_CLASSIFICACAO_PESAGEM")).asLargeInt() != expected)
                        wrong << QStringLiteral("%1 + %2").arg(decimal(a)).arg(decimal(b));
                    // The filled row is dropped, not posted, so the next pair starts again from
                    // what is stored.
                    s.grava.cancel();
                } catch (...) { // no class at all: the box, then the step is cancelled
                    wrong << QStringLiteral("%1 + %2 (no class)").arg(decimal(a)).arg(decimal(b));
                }
                ++pairs;
            }
        }
        // Guards against ranges that leave no pairs to try, which would let the test pass without
        // checking anything. The bound of 200 kg has the fewest, 101 + 100 = 201.
        QVERIFY(pairs > 100);
        // Wrong pairs are collected rather than checked one by one, so a failure shows how
        // widespread it is; the message prints only the first five.
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 pairs in the wrong class: %3")
                                                 .arg(wrong.size())
                                                 .arg(pairs)
                                                 .arg(wrong.mid(0, 5).join(QStringLiteral(", ")))));
    }

    void discountPercentageClassifiesTheDiscountedTotal_data()
    {
        QTest::addColumn<bool>("usaDesconto");
        QTest::addColumn<QString>("classe");
        QTest::newRow("discount used: 200 kg classified as 180 kg") << true << QStringLiteral("Leve");
        QTest::newRow("discount only stored") << false << QStringLiteral("Pesado");
    }
    void discountPercentageClassifiesTheDiscountedTotal()
    {
        QFETCH(bool, usaDesconto);
        QFETCH(QString, classe);
        Plant p;
        Station s;
        // The percentage is set in both cases. The switch decides only whether it counts for the
        // class: 200 kg less 10 % is 180 kg and light, while the full 200 kg is heavy. The stored
        // percentage has to be 10 either way.
        s.values.percDesconto = 10;
        s.values.usaDesconto = usaDesconto;
        QCOMPARE(s.recordHead(200), weighing::Outcome::Recorded);
        const auto r = p.rows(QStringLiteral("SELECT cl.DESCRICAO, c.PERCENTUAL_DESCONTO_PESO FROM "
                                             "KORVO_PEC.CARCACA_PESAGEM c JOIN KORVO_PEC.CLASSIFICACAO_PESAGEM cl "
                                             "ON cl.ID_CLASSIFICACAO_PESAGEM = c.ID_CLASSIFICACAO_PESAGEM"));
        QCOMPARE(r.value(0).value(0).toString(), classe);
        QCOMPARE(r.value(0).value(1).toDouble(), 10.0);
    }

    void refusalsWriteNothing_data()
    {
        QTest::addColumn<double>("peso");
        QTest::addColumn<bool>("semClasse");
        QTest::addColumn<QString>("mensagem");
        QTest::addColumn<QString>("caixa");
        QTest::addColumn<int>("beeps");
        QTest::newRow("no weight class") << 100.0 << true << weighing::kSemClassificacao << QString() << 0;
        // The minimum itself is refused, so a side has to weigh more than it. This refusal also
        // beeps once, which the missing class does not.
        QTest::newRow("weight equal to the minimum") << 30.0 << false << weighing::kPesoMinimoInvalido << QString() << 1;
    }
    void refusalsWriteNothing()
    {
        QFETCH(double, peso);
        QFETCH(bool, semClasse);
        QFETCH(QString, mensagem);
        QFETCH(QString, caixa);
        QFETCH(int, beeps);
        Plant p;
        // With the classes switched off, a valid weight of 100 kg finds none to go into.
        if (semClasse)
            p.f.connection().execute(QStringLiteral("UPDATE KORVO_PEC.CLASSIFICACAO_PESAGEM SET ATIVO = 0"));
        const QString before = p.snapshot();
        core::ScopedRecordingDialogs boxes;
        Station s;
        // Stays empty if nothing is thrown, so a recording that wrongly succeeds fails the
        // comparison with the expected message.
        QString got;
        try {
            s.recordHead(peso);
        } catch (const std::exception &e) {
            got = core::messageOf(e);
        }
        QCOMPARE(got, mensagem);
        QCOMPARE(boxes->texts(), caixa.isEmpty() ? QStringList() : QStringList{caixa});
        QCOMPARE(s.beeps, beeps);
        // Checked after the refusal because the error may surface late in the recording; whatever
        // was done before it must be gone.
        QCOMPARE(p.snapshot(), before);
    }

    // A failure at any statement of the recording leaves the database as it was: the side stays
    // in the queue and the animal's other side keeps what it had.
    void failureAtEachStatementWritesNothing_data()
    {
        QTest::addColumn<bool>("secondSide");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("object");
        for (bool second : {false, true}) {
            const char *side = second ? "second side: " : "first side: ";
            // Prefixing the side keeps the row names unique, since mark, log and link check occur
            // for both sides.
            auto row = [&](const char *name, const char *kind, const char *object) {
                QTest::newRow(qPrintable(QString::fromLatin1(side) + QString::fromLatin1(name)))
                    << second << QString::fromLatin1(kind) << QString::fromLatin1(object);
            };
            // Only the first side of an animal draws an id and inserts a row; the second updates
            // the row already there. The statements after that are common to both.
            if (!second) {
                row("row id", "sequence", "KORVO_PEC.SQ_CARCACA_PESAGEM");
                row("insert", "BEFORE INSERT", "KORVO_PEC.CARCACA_PESAGEM");
            } else {
                row("modify", "BEFORE UPDATE", "KORVO_PEC.CARCACA_PESAGEM");
            }
            row("mark", "BEFORE UPDATE", "KORVO_PEC.REGISTRO_ABATE");
            row("log id", "sequence", "KORVO_PEC.SQ_CARCACA_PESAGEM_LOG_BALANCA");
            row("log", "BEFORE INSERT", "KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA");
            // This case raises no database error. A trigger moves the animal's slaughter date to
            // 2001 as soon as it is marked, so the recording itself has to notice that the animal
            // no longer matches and undo its work. The trigger watches only the mark columns, so
            // its own update of DATA_ABATE doesn't fire it again.
            row("link check", "link check", "KORVO_PEC.REGISTRO_ABATE");
        }
    }
    void failureAtEachStatementWritesNothing()
    {
        QFETCH(bool, secondSide);
        QFETCH(QString, kind);
        QFETCH(QString, object);
        Plant p;
        Station s;
        // The first side is recorded before the failure is set up and becomes part of the
        // snapshot, so its 120 kg have to survive the failed second side.
        if (secondSide)
            QCOMPARE(s.recordHead(120), weighing::Outcome::Recorded);
        const QString before = p.snapshot();
        auto &c = p.f.connection();
        const bool server = c.driver() == db::Driver::Postgresql;
        // Undoes the injected failure by its name. The link check trigger goes by the same name
        // and is removed the same way; only the PostgreSQL sequence case needs a repair of its
        // own.
        std::function<void()> repair = [&] { dbtest::dropFailure(c, QStringLiteral("falha")); };
        if (kind == QLatin1String("sequence") && server) {
            // A sequence at its end fails its next value.
            const auto last = c.executeRaw(QStringLiteral("SELECT last_value, is_called FROM %1").arg(object), {}).rows.value(0);
            // A value set this way counts as already used, so the next nextval has to go past the
            // maximum and fails. PostgreSQL does not roll setval back, which is why the old
            // position was read first and has to be put back by hand.
            c.executeRaw(QStringLiteral("SELECT setval('%1', seqmax) FROM pg_sequence WHERE seqrelid = '%1'::regclass")
                             .arg(object),
                         {});
            // The saved position is captured by value because it goes out of scope at the end of
            // this branch, before the repair runs. is_called is restored as well: without it the
            // sequence might skip or repeat a value.
            repair = [&c, object, last] {
                c.executeRaw(QStringLiteral("SELECT setval('%1', %2, %3)")
                                 .arg(object)
                                 .arg(last.value(0).toLongLong())
                                 .arg(last.value(1).toLongLong() != 0 ? QStringLiteral("true") : QStringLiteral("false")),
                             {});
            };
        } else if (kind == QLatin1String("sequence")) {
            // On SQLite the sequences are rows of an ordinary table, so the failure hangs on
            // updates of that table. The condition on NAME hits just the one sequence; the
            // recording's other ids can still be drawn.
            dbtest::addFailure(c, QStringLiteral("falha"), QStringLiteral("BEFORE UPDATE"), QStringLiteral("KORVO_SEQUENCES"),
                               QStringLiteral("falha injetada"), QStringLiteral("NEW.NAME = '%1'").arg(object));
        } else if (kind == QLatin1String("link check")) {
            // The mark lands, but something else changes the animal under it.
            c.executeScript(server ? QStringLiteral(
                                         "CREATE FUNCTION falha() RETURNS trigger LANGUAGE plpgsql AS $f$BEGIN "
                                         "UPDATE %1 SET DATA_ABATE = '2001-01-01' WHERE ID_REGISTRO_ABATE = NEW.ID_REGISTRO_ABATE; "
                                         "RETURN NULL; END$f$; CREATE TRIGGER falha AFTER UPDATE OF DATA_PESAGEM_BANDA_A, "
                                         "DATA_PESAGEM_BANDA_B ON %1 FOR EACH ROW EXECUTE FUNCTION falha()")
                                         .arg(object)
                                   : QStringLiteral("CREATE TRIGGER falha AFTER UPDATE OF DATA_PESAGEM_BANDA_A, "
                                                    "DATA_PESAGEM_BANDA_B ON \"%1\" BEGIN UPDATE \"%1\" SET DATA_ABATE = "
                                                    "'2001-01-01 00:00:00' WHERE ID_REGISTRO_ABATE = NEW.ID_REGISTRO_ABATE; END")
                                         .arg(object));
        } else {
            dbtest::addFailure(c, QStringLiteral("falha"), kind, object, QStringLiteral("falha injetada"));
        }

        // Read after the failure is in place, so what fails is the recording and not the reading
        // of the head. The side is remembered to check later that it is still the head.
        s.readHead();
        const QString banda = s.head.banda;
        bool failed = false;
        // A failure can show in two ways: a database error arrives as an exception, while the link
        // check ends in an outcome of NotLinked.
        try {
            failed = s.record(110) == weighing::Outcome::NotLinked;
        } catch (const std::exception &) {
            failed = true;
        }
        // Repaired before the first check, because a failed QVERIFY returns from the function at
        // once and would leave the failure in place.
        repair();
        QVERIFY(failed);
        QCOMPARE(p.snapshot(), before);
        QCOMPARE(p.inconsistencies(), QStringList());
        // Still the head; recording it now succeeds with the same station.
        s.readHead();
        QCOMPARE(s.head.idRegistroAbate.toLongLong(), p.a1);
        QCOMPARE(s.head.banda, banda);
        // The same station object records again, which shows that the failed attempt left no
        // half-edited row or open transaction in its way.
        QCOMPARE(s.record(110), weighing::Outcome::Recorded);
        QCOMPARE(p.inconsistencies(), QStringList());
        // One row in both cases: the first side's attempt left none behind, and the second side
        // shares the row of the first.
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 1);
    }

    // A head read before another station recorded it: the mark finds the side weighed.
    void staleHeadIsRefused()
    {
        Plant p;
        Station first, second;
        first.readHead();
        // Both stations now hold a1 side A. Only the first to record may have it; the second still
        // believes the side is free.
        second.readHead();
        QCOMPARE(first.record(120), weighing::Outcome::Recorded);
        const QString before = p.snapshot();
        QVERIFY_THROWS_EXCEPTION(weighing::SideAlreadyWeighed, second.record(125));
        QCOMPARE(p.snapshot(), before);
        // The weight has to remain the first station's 120 kg and not be overwritten with 125.
        QCOMPARE(p.value(QStringLiteral("SELECT PESO1 FROM KORVO_PEC.CARCACA_PESAGEM")).toDouble(), 120.0);
        // The same station goes on with the next side once it reads the queue again.
        QCOMPARE(second.recordHead(125), weighing::Outcome::Recorded);
        QCOMPARE(second.head.banda, QStringLiteral("B"));
        QCOMPARE(p.inconsistencies(), QStringList());
    }

    // Two stations on their own connections record the same queue head at the same moment.
    void twoConnectionsRaceForTheHead()
    {
        Plant p;
        const Stations stations(p);
        // Each round uses up one side of the queue, so four rounds empty the plant's four sides
        // and cover first and second sides alike.
        for (int round = 0; round < 4; ++round) {
            // The threads only count, and the checks run on the main thread after the joins: a
            // failed QCOMPARE merely returns from the function it stands in, which inside the
            // lambda would not stop the test.
            std::atomic<int> recorded{0}, refused{0}, other{0};
            std::barrier sync(2);
            auto run = [&](const QString &name, double peso) {
                try {
                    Station s(name);
                    s.readHead();
                    // Both threads have read the queue before either goes on, so they compete for
                    // the same head. Without the barrier the quicker one could finish first and
                    // the other would simply take the next side.
                    sync.arrive_and_wait();
                    s.record(peso);
                    ++recorded;
                } catch (const weighing::SideAlreadyWeighed &) {
                    ++refused;
                } catch (...) {
                    ++other;
                }
            };
            std::thread t1(run, QStringLiteral("Estacao1"), 100.0 + round);
            std::thread t2(run, QStringLiteral("Estacao2"), 200.0 + round);
            t1.join();
            t2.join();
            QCOMPARE(other.load(), 0);
            // One winner and one refusal in each round. Two winners would mean that a weight was
            // overwritten; an error of another kind, such as a locked database, is counted in
            // other and fails the test.
            QCOMPARE(recorded.load(), 1);
            QCOMPARE(refused.load(), 1);
        }
        // Four sides, one weight each.
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 2);
        QCOMPARE(p.value(QStringLiteral("SELECT COUNT(*) FROM KORVO_PEC.CARCACA_PESAGEM "
                                        "WHERE PESO1 > 0 AND PESO2 > 0")).toInt(), 2);
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA")), 4);
        QCOMPARE(p.inconsistencies(), QStringList());
    }

    // The weight is netted with the tare in force for the animal it is recorded against, read
    // inside the recording, and the row goes under the animal's lot, open or closed.
    void netWithTheTareOfTheAnimalRecordedAgainst_data()
    {
        QTest::addColumn<double>("taraNoEscritorio");
        QTest::addColumn<bool>("fechaLote");
        QTest::addColumn<double>("esperado");
        QTest::newRow("tare as shown") << 2.5 << false << 147.5;
        // The station read its head while the tare was 2.5, but the tare in force when it weighs
        // is 5.5, so 150 - 5.5 = 144.5 has to be stored and not 147.5.
        QTest::newRow("office raised the tare and closed the lot") << 5.5 << true << 144.5;
    }
    void netWithTheTareOfTheAnimalRecordedAgainst()
    {
        QFETCH(double, taraNoEscritorio);
        QFETCH(bool, fechaLote);
        QFETCH(double, esperado);
        Plant p;
        auto &c = p.f.connection();
        c.execute(QStringLiteral("INSERT INTO KORVO_PEC.TARA_GRUPO_ESPECIE (ID_GRUPO_ESPECIE, CODIGO_EMPRESA, TARA) "
                                 "VALUES (1, 1, 2.5)"));
        Station s;
        s.readHead(); // what the station shows
        // Changed after the station read its head and before it weighs, so a tare remembered from
        // the display would show up as a wrong net weight.
        c.execute(QStringLiteral("UPDATE KORVO_PEC.TARA_GRUPO_ESPECIE SET TARA = :t"),
                  dbtest::params({{QStringLiteral("t"), taraNoEscritorio}}));
        if (fechaLote)
            c.execute(QStringLiteral("UPDATE KORVO_PEC.LOTE_ABATE SET DATA_ENCERRAMENTO = :d"),
                      dbtest::params({{QStringLiteral("d"), QDateTime(kDay, QTime(7, 0))}}));
        QCOMPARE(s.weigh(150.0), weighing::Outcome::Recorded);
        // The station's own copy has to show the same net weight as the database.
        QCOMPARE(s.lado.peso, esperado);
        const auto row = p.rows(QStringLiteral("SELECT PESO1, TARA, ID_LOTE_ABATE FROM KORVO_PEC.CARCACA_PESAGEM"));
        QCOMPARE(row.size(), 1);
        QCOMPARE(row[0][0].toDouble(), esperado);
        QCOMPARE(row[0][1].toDouble(), taraNoEscritorio);
        QCOMPARE(row[0][2].toLongLong(), p.lot);
        // The note keeps the raw reading beside the tare and the net weight, so the stored weight
        // can be traced: 150 read, less the tare, gives the net. Side A is written as 1, and
        // ESTACAO01 is the station name used when weigh is given none.
        const auto nota = p.rows(QStringLiteral("SELECT ID_REGISTRO_ABATE, BANDA, ESTACAO, PESO_LIDO, TARA, PESO "
                                                "FROM KORVO_PEC.CARCACA_PESAGEM_ESTACAO"));
        QCOMPARE(nota.size(), 1);
        QCOMPARE(nota[0][0].toLongLong(), p.a1);
        QCOMPARE(nota[0][1].toInt(), 1);
        QCOMPARE(nota[0][2].toString(), QStringLiteral("ESTACAO01"));
        QCOMPARE(nota[0][3].toDouble(), 150.0);
        QCOMPARE(nota[0][4].toDouble(), taraNoEscritorio);
        QCOMPARE(nota[0][5].toDouble(), esperado);
        QCOMPARE(p.inconsistencies(), QStringList());
    }

    // The side the station shows was weighed by another station, or the office took it out of
    // the queue: nothing is written, and the reading is never moved to the next side.
    void shownSideGoneIsRefusedNotSwapped()
    {
        Plant p;
        Station first, second;
        first.readHead();
        second.readHead();
        // The other station takes the side under its own name, so the notes can show which of the
        // two wrote something.
        QCOMPARE(second.weigh(140.0, QStringLiteral("ESTACAO02")), weighing::Outcome::Recorded);
        const QString before = p.snapshot();
        QVERIFY_THROWS_EXCEPTION(weighing::SideAlreadyWeighed, first.weigh(150.0));
        QCOMPARE(p.snapshot(), before);
        // Station notes are not part of the snapshot, so the refused station's are counted
        // separately.
        QCOMPARE(p.value(QStringLiteral("SELECT COUNT(*) FROM KORVO_PEC.CARCACA_PESAGEM_ESTACAO WHERE ESTACAO = 'ESTACAO01'"))
                     .toInt(),
                 0);

        first.readHead(); // a1 side B
        // Clearing CLASSIFICADO takes the whole animal out of the queue although its side B is
        // still unweighed. The refusal is therefore a different exception from the one for a side
        // already weighed.
        p.f.connection().execute(QStringLiteral("UPDATE KORVO_PEC.REGISTRO_ABATE SET CLASSIFICADO = 0 "
                                                "WHERE ID_REGISTRO_ABATE = :id"),
                                 dbtest::params({{QStringLiteral("id"), p.a1}}));
        QVERIFY_THROWS_EXCEPTION(weighing::SideLeftQueue, first.weigh(150.0));
        // The snapshot from before still applies, because CLASSIFICADO is not among the animal's
        // columns it reads.
        QCOMPARE(p.snapshot(), before);
        QCOMPARE(p.inconsistencies(), QStringList());
    }

    // Two stations weigh the two sides of one animal at the same moment: both sides end up on the
    // animal's one row, whichever commits first.
    void twoStationsWeighBothSidesOfOneAnimal()
    {
        Plant p;
        const Stations stations(p);
        // The second animal repeats the race on a fresh row, giving the threads another chance to
        // commit in a different order.
        for (const Id animal : {p.a1, p.a2}) {
            std::atomic<int> recorded{0}, other{0};
            std::barrier sync(2);
            auto run = [&](const QString &name, const QString &banda, double lido) {
                try {
                    Station s(name);
                    s.readHead();
                    // The head read from the queue is the same for both threads, so animal and
                    // side are replaced here to give each thread one side of the same animal. The
                    // other fields stay as the queue delivered them.
                    s.head.idRegistroAbate = static_cast<double>(animal);
                    s.head.banda = banda;
                    sync.arrive_and_wait();
                    if (s.weigh(lido, name.toUpper()) == weighing::Outcome::Recorded)
                        ++recorded;
                } catch (const std::exception &e) {
                    qWarning("%s", qPrintable(core::messageOf(e)));
                    ++other;
                }
            };
            std::thread t1(run, QStringLiteral("Estacao1"), QStringLiteral("A"), 120.0);
            std::thread t2(run, QStringLiteral("Estacao2"), QStringLiteral("B"), 110.0);
            t1.join();
            t2.join();
            QCOMPARE(other.load(), 0);
            QCOMPARE(recorded.load(), 2);
        }
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM")), 2);
        // Neither weight may be lost: if both threads had inserted a row, or one had written back
        // an old copy, a row would lack its 120 or its 110. No tare is deducted here, so the
        // readings are stored unchanged.
        QCOMPARE(p.value(QStringLiteral("SELECT COUNT(*) FROM KORVO_PEC.CARCACA_PESAGEM "
                                        "WHERE PESO1 = 120 AND PESO2 = 110")).toInt(), 2);
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_ESTACAO")), 4);
        QCOMPARE(p.inconsistencies(), QStringList());
    }

    // Stations sharing the queue each hold a different side for their hook; a station's new
    // hold lets its old one go, a recording lets it go, and a hold past its time counts no more.
    void stationsHoldDifferentSides()
    {
        Plant p;
        // Opens the queue for the day on the connection given. QDateTime with an empty QTime means
        // midnight, which is how the slaughter date is compared.
        auto fila = [&](const QString &base) {
            auto q = std::make_unique<db::Query>(base);
            q->setSql(sql::Q_ProxRegistroAbate);
            q->setParam(QStringLiteral("data_abate"), QDateTime(kDay, QTime()));
            q->setParam(QStringLiteral("codigo_empresa"), 1);
            q->open();
            return q;
        };
        // Each call opens the queue afresh, as a station would, and describes the held side as
        // animal id and letter, such as 5A for animal 5. A negative row means there was nothing to
        // hold and gives an empty text.
        auto held = [&](const QString &estacao) {
            auto q = fila(QStringLiteral("Data_Base"));
            const auto h = weighing::holdNextSide(QStringLiteral("Data_Base"), *q, estacao);
            return h.row < 0 ? QString() : QStringLiteral("%1%2").arg(h.head.idRegistroAbate.toLongLong()).arg(h.head.banda);
        };
        const QString a1A = QStringLiteral("%1A").arg(p.a1), a1B = QStringLiteral("%1B").arg(p.a1);
        const QString a2A = QStringLiteral("%1A").arg(p.a2);
        QCOMPARE(held(QStringLiteral("E1")), a1A);
        QCOMPARE(held(QStringLiteral("E2")), a1B);
        QCOMPARE(held(QStringLiteral("E1")), a1A); // its own hold again, not a third side
        QCOMPARE(held(QStringLiteral("E3")), a2A);
        // Three holds after four calls: E1 asked twice but keeps a single one.
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_RESERVA")), 3);

        // E1 records what it holds: its hold goes with the recording.
        Station e1;
        // The head of the queue is a1 side A, the side E1 holds; the queue query itself does not
        // skip held sides.
        e1.readHead();
        QCOMPARE(e1.weigh(120, QStringLiteral("E1")), weighing::Outcome::Recorded);
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_RESERVA"), QStringLiteral("ESTACAO = 'E1'")), 0);

        // A hold past its time is a station gone: another station takes that side.
        auto q = fila(QStringLiteral("Data_Base"));
        // With a limit of -1 second, holds taken a moment ago already count as past their time.
        // Side A of a1 is weighed by now, so the first side left is its side B, which E2 was
        // holding.
        const auto h = weighing::holdNextSide(QStringLiteral("Data_Base"), *q, QStringLiteral("E4"), std::chrono::seconds(-1));
        QCOMPARE(QStringLiteral("%1%2").arg(h.head.idRegistroAbate.toLongLong()).arg(h.head.banda), a1B);

        // Held at the same moment on two connections: two different sides.
        const Stations stations(p);
        // The old holds are cleared so that only the two threads compete. Left in the queue are a1
        // side B and both sides of a2.
        p.f.connection().execute(QStringLiteral("DELETE FROM KORVO_PEC.CARCACA_PESAGEM_RESERVA"));
        // Each thread writes only its own element and the main thread reads them after the joins,
        // so no lock is needed. An error text takes the place of the side and then shows in the
        // failed comparison.
        QString got[2];
        std::barrier sync(2);
        auto run = [&](int i, const QString &base) {
            try {
                auto fq = fila(base);
                sync.arrive_and_wait();
                const auto r = weighing::holdNextSide(base, *fq, base.toUpper());
                got[i] = QStringLiteral("%1%2").arg(r.head.idRegistroAbate.toLongLong()).arg(r.head.banda);
            } catch (const std::exception &e) {
                got[i] = core::messageOf(e);
            }
        };
        std::thread t1(run, 0, QStringLiteral("Estacao1"));
        std::thread t2(run, 1, QStringLiteral("Estacao2"));
        t1.join();
        t2.join();
        // Compared as sets because either thread may come first. If both got the same side, the
        // first set would have one element and the check would fail.
        QCOMPARE(QSet<QString>({got[0], got[1]}), QSet<QString>({a1B, a2A}));
    }

    void discountRules_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<int>("fator");
        QTest::addColumn<double>("k");
        QTest::addColumn<QString>("sexo");
        QTest::addColumn<double>("peso");
        QTest::addColumn<double>("esperado");
        QTest::addColumn<double>("fatorGravar");
        // Kind K takes the factor off as kilograms: 120 - 2 = 118, and the factor is what gets
        // stored.
        QTest::newRow("K applies") << "K" << 2 << 0.0 << "M" << 120.0 << 118.0 << 2.0;
        // 6 kg is exactly 3 x 2 and not above it, so nothing is taken off and the stored factor
        // keeps its initial -1.
        QTest::newRow("K not above 3 x fator") << "K" << 2 << 0.0 << "M" << 6.0 << 6.0 << -1.0;
        // A factor of 0 still counts as applied: the weight stays at 50, but the stored factor
        // becomes 0 instead of keeping -1.
        QTest::newRow("K 0 (no parameter row)") << "K" << 0 << 0.0 << "M" << 50.0 << 50.0 << 0.0;
        // Kind P takes a percentage scaled by k: 200 x 2 % x 1.5 = 6 kg, leaving 194.
        QTest::newRow("P") << "P" << 2 << 1.5 << "M" << 200.0 << 194.0 << 2.0;
        QTest::newRow("P not below a third") << "P" << 40 << 1.0 << "M" << 200.0 << 200.0 << -1.0;
        // Kind A picks its percentage by sex, 2.5 for males and 1.0 for females. 120 kg gives 3 kg
        // off for a male and 1.2 kg for a female, and the percentage used is what gets stored, not
        // the factor of 10.
        QTest::newRow("A male") << "A" << 10 << 0.0 << "M" << 120.0 << 117.0 << 2.5;
        QTest::newRow("A female") << "A" << 10 << 0.0 << "F" << 120.0 << 118.8 << 1.0;
        // 2.5 % of 100.3 is 2.5075, rounded to 2.51 before it is subtracted: 100.3 - 2.51 = 97.79.
        QTest::newRow("A rounds to whole hundredths") << "A" << 10 << 0.0 << "M" << 100.3 << 97.79 << 2.5;
        // 92.2 x 2.5 is exactly 230.5 hundredths, and 93.0 x 2.5 is 232.5: halves go to even.
        QTest::newRow("A halves to even, 92.2") << "A" << 10 << 0.0 << "M" << 92.2 << 89.9 << 2.5;
        // 232.5 hundredths go down to 232 and 93.0 - 2.32 = 90.68; rounding halves up would give
        // 90.67. In the row above, 230.5 goes to 230 and 92.2 - 2.30 = 89.90.
        QTest::newRow("A halves to even, 93.0") << "A" << 10 << 0.0 << "M" << 93.0 << 90.68 << 2.5;
        QTest::newRow("unknown kind") << "X" << 5 << 1.0 << "M" << 120.0 << 120.0 << -1.0;
    }
    void discountRules()
    {
        QFETCH(QString, tipo);
        QFETCH(int, fator);
        QFETCH(double, k);
        QFETCH(QString, sexo);
        QFETCH(double, peso);
        QFETCH(double, esperado);
        QFETCH(double, fatorGravar);
        const weighing::DiscountRule rule{tipo, fator, k, 2.5, 1.0};
        double gravar = -1; // kept when no discount applies
        QCOMPARE(weighing::applyDiscount(rule, sexo, peso, gravar), esperado);
        QCOMPARE(gravar, fatorGravar);
    }

    void scaleLogKeepsTheNewest50NewestFirst()
    {
        Plant p;
        db::Query log;
        log.setSql(sql::Q_LogBalanca);
        QStringList leituras;
        // Sixty readings numbered from oldest to newest, padded to seven digits, so that both the
        // cut at fifty and the reversed order can be read off the text.
        for (int i = 1; i <= 60; ++i)
            leituras << QStringLiteral("E%1").arg(i, 7, 10, QLatin1Char('0'));
        // Stands in for the id sequence. It is raised before it is returned, so the first id
        // handed out is 41.
        double next = 40;
        weighing::writeScaleLog(log, leituras, 1, 7, [&] { return ++next; });
        auto r = p.rows(QStringLiteral("SELECT ID_CARCACA_PESAGEM_LOG_BALANCA, ID_CARCACA_PESAGEM, BANDA, STRING_BALANCA "
                                       "FROM KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA"));
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0][0].toInt(), 41);
        QCOMPARE(r[0][1].toInt(), 7);
        QCOMPARE(r[0][2].toInt(), 1);
        const QStringList lines = r[0][3].toString().split(QStringLiteral("\r\n"));
        // Splitting after the last CR LF yields an empty 51st part.
        QCOMPARE(lines.size(), 51); // 50 lines, each ending in CR LF
        QCOMPARE(lines.first(), QStringLiteral("E0000060"));
        // Counting back from 60, the fiftieth line is 60 - 49 = 11; readings 1 to 10 are the ones
        // dropped.
        QCOMPARE(lines.at(49), QStringLiteral("E0000011"));

        // Nothing read: no row. A failing write: a row with the error instead, under a new id.
        weighing::writeScaleLog(log, {}, 1, 8, [&] { return ++next; });
        QCOMPARE(p.f.count(QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA")), 1);
        // The trigger refuses only texts that begin with E, as these readings do. The error row
        // can still be inserted because its text begins differently.
        dbtest::addFailure(p.f.connection(), QStringLiteral("curto"), QStringLiteral("BEFORE INSERT"),
                           QStringLiteral("KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA"), QStringLiteral("leitura recusada"),
                           QStringLiteral("NEW.STRING_BALANCA LIKE 'E%'"));
        weighing::writeScaleLog(log, leituras, 1, 9, [&] { return ++next; });
        r = p.rows(QStringLiteral("SELECT ID_CARCACA_PESAGEM_LOG_BALANCA, STRING_BALANCA FROM "
                                  "KORVO_PEC.CARCACA_PESAGEM_LOG_BALANCA WHERE ID_CARCACA_PESAGEM = 9"));
        QCOMPARE(r.size(), 1);
        // The fourth id drawn since 40. The failed insert's id is not used again, so ids in this
        // table may have gaps.
        QCOMPARE(r[0][0].toInt(), 44);
        QVERIFY2(r[0][1].toString().contains(QStringLiteral("leitura recusada")), qPrintable(r[0][1].toString()));
    }
};

// A main without a GUI is enough, since the dialogs are recorded instead of shown. The moc include
// below is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_Recording)
#include "tst_Recording.moc"
