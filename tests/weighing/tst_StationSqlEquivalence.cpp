// Statements the station runs in a faster form than the one it was given must return the same
// rows in the same order. Each reference statement below is the form as given; both run over
// generated days (random typings, rendering and final-inspection sides, single-piece species,
// sides without a weight class, lots on two production lines and two days, reversed sides and a
// second station's rows) and every row and value is compared.
#include "weighing/StationSql.h"

#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "hostdb/Fixture.h"
#include "testlib/Engines.h"

#include <QRandomGenerator>
#include <QTest>

using namespace hostdb;

namespace {

// The day panel as given: the per-side values added row by row.
const QStringList kTotalDiaReferencia = {
    QStringLiteral("select k.cabecas, k.pesadas, k.graxaria, k.cabecas - k.pesadas - k.graxaria restantes"),
    QStringLiteral("  from (select (select sum(lc.quantidade)"),
    QStringLiteral("                  from korvo_pec.lote_abate_curral lc"),
    QStringLiteral("                  join korvo_pec.lote_abate l2 on l2.id_lote_abate = lc.id_lote_abate"),
    QStringLiteral("                  join korvo_pec.ordem_compra_gado o2 on o2.id_ordem_compra_gado = l2.id_ordem_compra_gado"),
    QStringLiteral("                 where l2.data = :data_abate"),
    QStringLiteral("                   and o2.id_linha_producao = :id_linha_producao) cabecas,"),
    QStringLiteral("               nvl(sum(g.pesadas),0) pesadas, nvl(sum(g.graxaria),0) graxaria"),
    QStringLiteral("          from (select l.id_lote_abate,"),
    QStringLiteral("                       sum(case when nvl(c.peso1,0) = 0"),
    QStringLiteral("                                then case when tg.pesagem_carcaca_dif = 1 then 0.5 else 0 end"),
    QStringLiteral("                                when esp.pesagem = 'U' then 1"),
    QStringLiteral("                                when tg.graxaria = 1 then 0"),
    QStringLiteral("                                else 0.5 end"),
    QStringLiteral("                         + case when nvl(c.peso2,0) = 0"),
    QStringLiteral("                                then case when tg2.pesagem_carcaca_dif = 1 then 0.5 else 0 end"),
    QStringLiteral("                                when tg2.graxaria = 1 then 0"),
    QStringLiteral("                                else 0.5 end) pesadas,"),
    QStringLiteral("                       case when tg.graxaria = 1 then 0.5 else 0 end"),
    QStringLiteral("                         + case when tg2.graxaria = 1 then 0.5 else 0 end graxaria"),
    QStringLiteral("                  from korvo_pec.lote_abate l"),
    QStringLiteral("                  join korvo_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado"),
    QStringLiteral("                  left join korvo_pec.carcaca_pesagem c on c.id_lote_abate = l.id_lote_abate"),
    QStringLiteral("                  left join korvo_pec.classificacao_pesagem cl"),
    QStringLiteral("                         on cl.id_classificacao_pesagem = c.id_classificacao_pesagem"),
    QStringLiteral("                  left join korvo_pec.especie_gado esp on esp.id_especie_gado = cl.id_especie_gado"),
    QStringLiteral("                  left join korvo_pec.tipificacao_gado tg on tg.id_tipificacao_gado = c.id_tipificacao_gado"),
    QStringLiteral("                  left join korvo_pec.tipificacao_gado tg2 on tg2.id_tipificacao_gado = c.id_tipificacao_gado_b"),
    QStringLiteral("                 where l.data = :data_abate"),
    QStringLiteral("                   and o.id_linha_producao = :id_linha_producao"),
    QStringLiteral("                 group by l.id_lote_abate, l.qtde_graxa_boi, l.qtde_graxa_vaca, tg.graxaria, tg2.graxaria) g"),
    QStringLiteral("       ) k"),
};

// Neighbouring days in one database, so a statement that lost its date filter would pick up the
// other day's rows.
const QDate kDias[] = {QDate(2026, 3, 17), QDate(2026, 3, 18)};
// Fixed seeds give the same data on every run, and the failing test row names its seed. Keep odd
// and even ones: odd seeds turn on the separate classification of side B, even ones (2 and 2026)
// leave it off.
const quint32 kSementes[] = {1u, 2u, 3u, 17u, 2026u};

// Builds a database holding both days out of one seed. The order of the random draws is part of
// the data: a draw added, removed or moved changes what is generated after it, and may change how
// many rows the tests compare.
struct Dia {
    dbtest::Fixture f;
    // Declared after f, so it is destroyed before the fixture it was attached from.
    std::unique_ptr<db::Database> base;

    explicit Dia(quint32 semente)
    {
        QRandomGenerator rnd(semente);
        f.addCompany();
        // Odd days classify side B on its own.
        f.addCompanyParameters({.utilizaDesclassificacaoBanda = int(semente % 2)});
        f.addProductionLine();
        f.addProductionLine({.idLinhaProducao = 2, .descricao = QStringLiteral("Linha de Abate Suínos")});
        const Id boi = f.addSpecies({.descricao = QStringLiteral("Boi")});
        // 'U' makes the reference count a weighed side 1 as a whole animal instead of a half.
        const Id porco = f.addSpecies({.descricao = QStringLiteral("Suíno"), .pesagem = QStringLiteral("U")});
        // Index 0 is the cattle class and 1 the pig class; especie below picks from here, so the
        // order has to agree.
        const Id classes[] = {f.addWeightClass({.descricao = QStringLiteral("Boi"), .idEspecieGado = boi}),
                              f.addWeightClass({.descricao = QStringLiteral("Suíno"), .idEspecieGado = porco})};
        // No typing, then the four combinations of the rendering and DIF flags. tipo() draws an
        // index below 5, so a typing added here needs that bound raised too.
        const QVariant tipos[] = {
            QVariant(),
            f.addTyping(),
            f.addTyping({.descricao = QStringLiteral("Graxaria"), .sigla = QStringLiteral("GX"), .graxaria = 1}),
            f.addTyping({.descricao = QStringLiteral("DIF"), .sigla = QStringLiteral("DF"), .pesagemCarcacaDif = 1}),
            f.addTyping({.descricao = QStringLiteral("Graxaria DIF"), .sigla = QStringLiteral("GD"), .graxaria = 1,
                         .pesagemCarcacaDif = 1}),
        };
        auto tipo = [&] { return tipos[rnd.bounded(5)]; };
        const QVariant qualidades[] = {QVariant(), f.addQuality()};
        const QVariant destinos[] = {QVariant(), f.addDestination()};
        const QVariant tiposCarcaca[] = {QVariant(), f.addCarcassTyping()};
        auto umDe = [&](const QVariant(&v)[2]) { return v[rnd.bounded(2)]; };
        // Gives 1 in vezesEm4 cases out of 4, otherwise 0: talvez(3) is 1 three times in four. It
        // serves both as a stored flag and as a condition.
        auto talvez = [&](int vezesEm4) { return int(rnd.bounded(4) < vezesEm4); };
        // Classification times in line order with gaps; a side B classified on its own later,
        // sometimes before the next animal's side A. Sequences are unique in the day, so the
        // queue's order has no ties.
        QDateTime relogio;
        int sequencia = 0;
        // Restarts at 05:00 when the day changes and then moves 1 to 30 seconds an animal, so the
        // first animal of a day falls between 05:00:01 and 05:00:30 and no two in a day share a
        // time.
        auto classificacao = [&](const QDate &dia) {
            if (!relogio.isValid() || relogio.date() != dia)
                relogio = QDateTime(dia, QTime(5, 0));
            relogio = relogio.addSecs(1 + rnd.bounded(30));
            return relogio;
        };
        auto peso = [&] {
            // A third of the sides unweighed or reversed (weight back to 0).
            return rnd.bounded(3) == 0 ? 0.0 : 80 + rnd.bounded(2000) / 10.0;
        };
        // Grows with each lot over both days, so each lot gets its own purchase order: 101, 202,
        // 303, 404, then 501 on the second day. The reference reads the production line from that
        // order, so two lots sharing one would share its line.
        int ordem = 1;
        for (const QDate &dia : kDias)
            for (int lote = 1; lote <= 4; ++lote) {
                const Id l = f.addLot({.sequencia = lote, .data = dia, .idOrdemCompraGado = 100 * ordem + lote,
                                       .idLinhaProducao = 1 + rnd.bounded(2), .cabecas = 5 + rnd.bounded(20)});
                ++ordem;
                const int animais = rnd.bounded(12); // some lots without a single weighing
                for (int i = 0; i < animais; ++i) {
                    const int especie = rnd.bounded(4) == 0 ? 1 : 0;
                    const Id idEspecie = especie ? porco : boi;
                    const QDateTime classificado = classificacao(dia);
                    // Both sides get this same weighing time when they have one, so the grid has
                    // to settle ties by weighing id and side, and to sort the null times last.
                    const QDateTime pesagem = classificado.addSecs(60);
                    // Members of a braced list are evaluated left to right, so the draws in it
                    // come in a fixed order. Side B's own classification lies 0 to 89 seconds
                    // behind side A's, while the next animal comes at most 30 seconds later, which
                    // is how the two can interleave.
                    const Id animal = f.addAnimal({
                        .idLoteAbate = l, .dataAbate = dia, .sequenciaAbate = ++sequencia, .idEspecie = idEspecie,
                        .sexo = talvez(2) ? QStringLiteral("M") : QStringLiteral("F"), .idTipificacao = tipo(),
                        .idTipificacaoB = tipo(), .idTipificacaoCarcaca = umDe(tiposCarcaca),
                        .idQualidade = umDe(qualidades), .idQualidadeB = umDe(qualidades),
                        .idEnderecoAlmoxarifado = talvez(2) ? QVariant(10 + rnd.bounded(5)) : QVariant(),
                        .idEnderecoAlmoxarifadoB = talvez(2) ? QVariant(10 + rnd.bounded(5)) : QVariant(),
                        .procedenciaFinal = umDe(destinos), .procedenciaFinalB = umDe(destinos),
                        .classificado = talvez(3), .classificadoBandaB = talvez(2), .classificadoDif = talvez(1),
                        .classificadoDifBandaB = talvez(1), .dataClassificacao = classificado,
                        .dataClassBandaB = talvez(2) ? QVariant(classificado.addSecs(rnd.bounded(90))) : QVariant(),
                        .dataPesagemBandaA = talvez(2) ? QVariant(pesagem) : QVariant(),
                        .dataPesagemBandaB = talvez(2) ? QVariant(pesagem) : QVariant(),
                        .cracha = QString::number(sequencia)});
                    CarcassWeighing c{.idLoteAbate = l, .idEspecieGado = idEspecie, .peso1 = peso(), .peso2 = peso()};
                    // One row in eight stays without a weight class. The reference finds the
                    // species through the class, so a pig's row without one isn't seen as
                    // single-piece and its weighed side counts as a half, or not at all when it is
                    // rendering.
                    if (rnd.bounded(8) != 0)
                        c.idClassificacaoPesagem = classes[especie];
                    // Drawn again instead of copied from the animal, so a statement that reads the
                    // typing from the wrong table gives other values.
                    c.idTipificacaoGado = tipo();
                    c.idTipificacaoGadoB = tipo();
                    c.nomeTerminal = rnd.bounded(2) ? QStringLiteral("ESTACAO01") : QStringLiteral("ESTACAO02");
                    const Id id = f.addCarcassWeighing(c);
                    f.connection().execute(QStringLiteral("update korvo_pec.registro_abate set id_carcaca_pesagem = :c "
                                                          "where id_registro_abate = :r"),
                                           dbtest::params({{QStringLiteral("c"), id}, {QStringLiteral("r"), animal}}));
                }
            }
        base = f.attach();
    }
};

// One row as text, in "NAME=value" pairs in field order, such as "PESADAS=1.5". Null gives an
// empty value, so it differs from a 0. A whole number reads the same whether its kind is integer
// or float, in line with mesmoTipo().
QString linha(db::Query &q)
{
    QStringList s;
    for (int c = 0; c < q.fieldCount(); ++c)
        s << q.fieldDefs()[c].name + u'=' + q.field(c).value().toString();
    return s.join(u' ');
}

// `texto` opened for `dia` with `params`; with `numera`, the dataset numbers the rows in LINHA.
std::unique_ptr<db::Query> abre(const QStringList &texto, const QDate &dia,
                                const QVector<QPair<QString, QVariant>> &params, bool numera = false)
{
    auto q = std::make_unique<db::Query>();
    q->setSql(texto);
    if (numera)
        q->setRowNumberField(QStringLiteral("LINHA"));
    // Bound as midnight because the statements compare the day with "=", where a time of day would
    // matter.
    q->setParam(QStringLiteral("DATA_ABATE"), QDateTime(dia, QTime(0, 0)));
    for (const auto &[nome, valor] : params)
        q->setParam(nome, valor);
    q->open();
    return q;
}

// A statement as given, where the engine numbered the rows: `numeracao` in place of the
// station's "0 linha" (empty when that line is gone).
QStringList numeradoPeloBanco(QStringList s, const QString &numeracao)
{
    // Matches the whole line, leading spaces included. If the statement is reworded the result is
    // empty, and the test stops on that instead of comparing the statement with itself. The list
    // is taken by value, so the station's own text stays as it is.
    const qsizetype i = s.indexOf(QStringLiteral("       0 linha"));
    if (i < 0)
        return {};
    s[i] = numeracao;
    return s;
}

// The embedded engine gives a computed number the kind of its values (a sum of whole halves
// is an integer one day and a fraction the next); both are the host's one number type.
bool mesmoTipo(db::FieldKind a, db::FieldKind b)
{
    auto numero = [](db::FieldKind k) { return k == db::FieldKind::Integer || k == db::FieldKind::Float; };
    return a == b || (numero(a) && numero(b));
}

// Every row, value and field kind of `nova` equals `referencia`'s, in order.
void comparaLinhas(db::Query &referencia, db::Query &nova)
{
    // A failed check leaves only this function, so callers have to ask QTest::currentTestFailed()
    // before they go on.
    QCOMPARE(nova.fieldCount(), referencia.fieldCount());
    for (int c = 0; c < nova.fieldCount(); ++c) {
        QCOMPARE(nova.fieldDefs()[c].name, referencia.fieldDefs()[c].name);
        QVERIFY2(mesmoTipo(nova.fieldDefs()[c].kind, referencia.fieldDefs()[c].kind),
                 qPrintable(nova.fieldDefs()[c].name));
    }
    // Equal counts let the loop watch only the reference's end: nova can't run out first.
    QCOMPARE(nova.recordCount(), referencia.recordCount());
    referencia.first();
    nova.first();
    while (!referencia.eof()) {
        QCOMPARE(linha(nova), linha(referencia));
        referencia.next();
        nova.next();
    }
}

} // namespace

// Each data row builds its own Dia and runs the reference and the station's statement on the same
// rows, day by day. No expected figures are written down: the reference supplies them.
class tst_StationSqlEquivalence : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
    }

    void totalDia_data()
    {
        QTest::addColumn<quint32>("semente");
        for (quint32 s : kSementes)
            QTest::newRow(qPrintable(QStringLiteral("semente %1").arg(s))) << s;
    }

    // The queue and the weighed grid, whose rows the dataset numbers, give the rows, values and
    // LINHA the engine's numbering gave.
    void numeradoPeloDataset_data()
    {
        QTest::addColumn<quint32>("semente");
        QTest::addColumn<QStringList>("texto");
        QTest::addColumn<QString>("numeracao");
        // The window's order has to be the order in which the statement returns its rows, because
        // the dataset numbers rows by position: row n must get n from both.
        const QString fila = QStringLiteral(
            "       row_number() over (order by fila.data_classificacao, fila.banda, fila.sequencia_abate) linha");
        const QString grade = QStringLiteral("       row_number() over (order by g.data_pesagem desc nulls last, "
                                             "g.id_carcaca_pesagem desc, g.banda desc) linha");
        for (quint32 s : kSementes) {
            QTest::newRow(qPrintable(QStringLiteral("fila, semente %1").arg(s)))
                << s << weighing::sql::Q_ProxRegistroAbate << fila;
            QTest::newRow(qPrintable(QStringLiteral("grade, semente %1").arg(s)))
                << s << weighing::sql::Q_GridPrincipal << grade;
        }
    }

    void numeradoPeloDataset()
    {
        QFETCH(quint32, semente);
        QFETCH(QStringList, texto);
        QFETCH(QString, numeracao);
        const QStringList referenciaTexto = numeradoPeloBanco(texto, numeracao);
        QVERIFY2(!referenciaTexto.isEmpty(), "the LINHA line changed: update the reference");
        Dia d(semente);
        // Counts the compared rows so that the test can't pass on empty results; 10 over the two
        // days is the floor.
        int linhas = 0;
        for (const QDate &dia : kDias) {
            const QVector<QPair<QString, QVariant>> empresa = {{QStringLiteral("CODIGO_EMPRESA"), 1}};
            // Opened without dataset numbering, so LINHA keeps the engine's value; in nova the
            // statement itself gives 0 there and the dataset supplies the number.
            auto referencia = abre(referenciaTexto, dia, empresa);
            auto nova = abre(texto, dia, empresa, true);
            comparaLinhas(*referencia, *nova);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(dia.toString(Qt::ISODate)));
            linhas += referencia->recordCount();
        }
        QVERIFY(linhas >= 10);
    }

    void totalDia()
    {
        QFETCH(quint32, semente);
        Dia d(semente);
        int comValor = 0;
        for (const QDate &dia : kDias)
            for (int linhaProducao : {1, 2, 3}) {
                const QPair<QString, QVariant> linhaDoDia{QStringLiteral("ID_LINHA_PRODUCAO"),
                                                          static_cast<double>(linhaProducao)};
                auto referencia = abre(kTotalDiaReferencia, dia, {linhaDoDia});
                auto nova = abre(weighing::sql::Q_TotalDia, dia, {linhaDoDia});
                comparaLinhas(*referencia, *nova);
                // The station's own form: the per-lot rows add up to the day, and each lot read
                // alone gives its row of the whole day's read.
                auto lotes = abre(weighing::sql::Q_TotalDiaLotes(false), dia, {linhaDoDia});
                auto cabecas = abre(weighing::sql::Q_CabecasDia, dia, {linhaDoDia});
                // The sums are of halves, which doubles hold exactly, so adding them lot by lot
                // gives the same figure as the engine's sum.
                double pesadas = 0, graxaria = 0;
                for (lotes->first(); !lotes->eof(); lotes->next()) {
                    pesadas += lotes->field(1).asFloat();
                    graxaria += lotes->field(2).asFloat();
                    // The lot's id comes from column 0 of the whole day's read. Since a lot read
                    // alone gives the same row, one lot's figures can be replaced without reading
                    // the day again.
                    auto q = abre(weighing::sql::Q_TotalDiaLotes(true), dia,
                                  {linhaDoDia, {QStringLiteral("ID_LOTE_ABATE"), lotes->field(0).value()}});
                    QCOMPARE(q->recordCount(), 1);
                    QCOMPARE(linha(*q), linha(*lotes));
                }
                // Checked apart from the value: a sum over no lots is null, and comparing the
                // numbers alone isn't relied on to tell that from 0.
                QCOMPARE(cabecas->field(0).value().isNull(), referencia->field(0).value().isNull());
                QCOMPARE(cabecas->field(0).asFloat(), referencia->field(0).asFloat());
                QCOMPARE(pesadas, referencia->fieldByName(QStringLiteral("PESADAS")).asFloat());
                QCOMPARE(graxaria, referencia->fieldByName(QStringLiteral("GRAXARIA")).asFloat());
                // Only a failure inside comparaLinhas() can reach this point, since the checks
                // above return from the test at once. It adds the day and the line to the report.
                if (QTest::currentTestFailed())
                    QFAIL(qPrintable(QStringLiteral("%1, linha %2").arg(dia.toString(Qt::ISODate)).arg(linhaProducao)));
                if (referencia->fieldByName(QStringLiteral("PESADAS")).asFloat() > 0)
                    ++comValor;
            }
        // The generated days did weigh something on most lines.
        QVERIFY(comValor >= 2);
    }
};

QTEST_MAIN(tst_StationSqlEquivalence)
#include "tst_StationSqlEquivalence.moc"
