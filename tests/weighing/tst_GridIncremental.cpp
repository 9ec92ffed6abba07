// The weighed grid after the station's own recordings and reversals takes only the changed
// carcass's rows. A random day is played and, after every step, the grid is compared with a
// full read of the grid statement:
// - one station alone: everything equal (fields and kinds, rows and order, every value and its
//   display text, the cursor), and no step fell back to reading everything;
// - a second station writing meanwhile: its rows arrive at the periodic refresh. After each own
//   step the grid holds exactly the carcasses the station has seen (at the last refresh or in
//   its own steps); those nobody else changed since have the full read's rows in the full read's
//   order, those the other station changed since keep the rows the station last saw; LINHA is
//   the row's place. After each periodic refresh everything is equal again.
#include "weighing/U_PesagemAbateNovo.h"

#include "core/Dialogs.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "hostdb/Fixture.h"
#include "testlib/StationPlant.h"
#include "weighing/StationGrid.h"
#include "weighing/StationSql.h"

#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QToolButton>

using namespace hostdb;

namespace {

const QDate kDia(2026, 3, 17);
QDateTime gAgora(kDia, QTime(6, 0));

using Linha = QVector<QVariant>;

struct Planta : testlib::StationPlant {
    Id ruim = 0;

    explicit Planta(QRandomGenerator &rnd) : StationPlant(std::make_unique<Fixture>(), {.day = kDia, .heavyFrom = 240})
    {
        ruim = f.addQuality({.descricao = QStringLiteral("Ruim")});
        const Id tipos[] = {mi, grax, dif};
        for (int lote = 1; lote <= 3; ++lote) {
            const Id l = addLot({.sequencia = lote, .idOrdemCompraGado = 500 + lote, .cabecas = 12});
            for (int i = 0; i < 12; ++i) {
                Animal a{.idLoteAbate = l, .dataAbate = kDia, .idEspecie = boi};
                a.idTipificacao = tipos[rnd.bounded(3)];
                a.idTipificacaoCarcaca = tc;
                a.idQualidade = rnd.bounded(2) ? boa : ruim;
                // Classification times repeat, so side and sequence break ties.
                a.dataClassificacao = QDateTime(kDia, QTime(5, rnd.bounded(20)));
                a.classificadoDif = rnd.bounded(10) == 0 ? 1 : 0;
                f.addAnimal(a);
            }
        }
        f.addScaleSetup({});
    }

    std::unique_ptr<db::Query> leituraCompleta()
    {
        auto q = std::make_unique<db::Query>();
        q->setSql(weighing::sql::Q_GridPrincipal);
        q->setRowNumberField(QStringLiteral("LINHA"));
        q->setParam(QStringLiteral("DATA_ABATE"), QDateTime(kDia, QTime(0, 0)));
        q->setParam(QStringLiteral("CODIGO_EMPRESA"), 1.0);
        q->open();
        return q;
    }

    // Another station records the side at the head of the queue, the way a recording leaves it.
    void outraEstacaoPesa(double peso)
    {
        db::Query fila;
        fila.setSql(weighing::sql::Q_ProxRegistroAbate);
        fila.setParam(QStringLiteral("data_abate"), QDateTime(kDia, QTime(0, 0)));
        fila.setParam(QStringLiteral("codigo_empresa"), 1);
        fila.open();
        if (fila.isEmpty())
            return;
        const bool ladoA = fila.fieldByName(QStringLiteral("BANDA")).asString() == QLatin1String("A");
        const QVariant animal = fila.fieldByName(QStringLiteral("ID_REGISTRO_ABATE")).value();
        QVariant id = fila.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).value();
        auto &c = f.connection();
        if (id.isNull()) {
            id = f.addCarcassWeighing({.idLoteAbate = fila.fieldByName(QStringLiteral("ID_LOTE_ABATE")).asLargeInt(),
                                       .idEspecieGado = boi});
        }
        c.executeRaw(ladoA ? QStringLiteral("UPDATE \"KORVO_PEC.CARCACA_PESAGEM\" SET PESO1 = ?1, CARCACA1 = 99, "
                                            "ID_TIPIFICACAO_GADO = ?3, ID_QUALIDADE_CARCACA = ?4, "
                                            "ID_CLASSIFICACAO_PESAGEM = ?5, NOME_TERMINAL = 'ESTACAO02' "
                                            "WHERE ID_CARCACA_PESAGEM = ?2")
                           : QStringLiteral("UPDATE \"KORVO_PEC.CARCACA_PESAGEM\" SET PESO2 = ?1, CARCACA2 = 99, "
                                            "ID_TIPIFICACAO_GADO_B = ?3, ID_QUALIDADE_CARCACA_B = ?4, "
                                            "ID_CLASSIFICACAO_PESAGEM = ?5 WHERE ID_CARCACA_PESAGEM = ?2"),
                     {peso, id, fila.fieldByName(QStringLiteral("ID_TIPIFICACAO_GADO")).value(),
                      fila.fieldByName(QStringLiteral("ID_QUALIDADE_CARCACA")).value(), leve});
        c.executeRaw(ladoA ? QStringLiteral("UPDATE \"KORVO_PEC.REGISTRO_ABATE\" SET DATA_PESAGEM_BANDA_A = ?1, "
                                            "ID_CARCACA_PESAGEM = ?2 WHERE ID_REGISTRO_ABATE = ?3")
                           : QStringLiteral("UPDATE \"KORVO_PEC.REGISTRO_ABATE\" SET DATA_PESAGEM_BANDA_B = ?1, "
                                            "ID_CARCACA_PESAGEM = ?2 WHERE ID_REGISTRO_ABATE = ?3"),
                     {gAgora.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), id, animal});
        outraMudou = id.toDouble();
    }
    double outraMudou = 0;
};

Linha linhaDe(const db::Dataset &ds, int r)
{
    Linha l(ds.fieldCount());
    for (int c = 0; c < ds.fieldCount(); ++c)
        l[c] = ds.valueAt(r, c);
    return l;
}

QString descreve(const db::Dataset &ds, int r)
{
    QStringList s;
    for (int c = 0; c < ds.fieldCount(); ++c)
        s << ds.fieldDefs()[c].name + u'=' + ds.valueAt(r, c).toString();
    return s.join(u' ');
}

// Everything a reader of the grid sees is what a full read gives.
void comparaTudo(db::Dataset &grade, db::Dataset &completa)
{
    QCOMPARE(grade.fieldCount(), completa.fieldCount());
    for (int c = 0; c < grade.fieldCount(); ++c) {
        QCOMPARE(grade.fieldDefs()[c].name, completa.fieldDefs()[c].name);
        QVERIFY2(grade.fieldDefs()[c].kind == completa.fieldDefs()[c].kind, qPrintable(grade.fieldDefs()[c].name));
        weighing::setDisplayFormat(completa, {grade.fieldDefs()[c].name},
                                   weighing::displayFormat(grade, grade.fieldDefs()[c].name));
    }
    QCOMPARE(grade.recordCount(), completa.recordCount());
    for (int r = 0; r < grade.recordCount(); ++r) {
        QVERIFY2(linhaDe(grade, r) == linhaDe(completa, r),
                 qPrintable(QStringLiteral("linha %1:\n%2\n%3").arg(r).arg(descreve(grade, r), descreve(completa, r))));
        for (int c = 0; c < grade.fieldCount(); ++c)
            QCOMPARE(weighing::displayText(grade, r, c), weighing::displayText(completa, r, c));
    }
    QCOMPARE(grade.recNo(), completa.recNo());
}

// The day panel shows what a read of the whole day gives; `pesadas` takes the day's weighed
// animals.
void comparaTotaisDia(TF_PesagemAbateNovo &estacao, double &pesadas)
{
    db::Query dia;
    dia.setSql(weighing::sql::Q_TotalDia);
    dia.setParam(QStringLiteral("DATA_ABATE"), QDateTime(kDia, QTime(0, 0)));
    dia.setParam(QStringLiteral("ID_LINHA_PRODUCAO"),
                 estacao.Q_TotalLote.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).value());
    dia.open();
    const QStringList campos = {QStringLiteral("CABECAS"), QStringLiteral("PESADAS"), QStringLiteral("GRAXARIA"),
                                QStringLiteral("RESTANTES")};
    for (int i = 0; i < campos.size(); ++i) {
        QCOMPARE(estacao.Q_TotalDia.fieldByName(campos[i]).asFloat(), dia.fieldByName(campos[i]).asFloat());
        weighing::setDisplayFormat(dia, {campos[i]}, weighing::displayFormat(estacao.Q_TotalDia, campos[i]));
        QCOMPARE(weighing::displayText(estacao.Q_TotalDia, campos[i]), weighing::displayText(dia, campos[i]));
    }
    pesadas = std::max(pesadas, dia.fieldByName(QStringLiteral("PESADAS")).asFloat());
}

} // namespace

class tst_GridIncremental : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        db::sqlite::setClock([] { return gAgora; });
        qputenv("ClientName", "ESTACAO01");
    }
    void cleanupTestCase() { db::sqlite::setClock({}); }

    void umaEstacao_data()
    {
        QTest::addColumn<quint32>("semente");
        for (quint32 s : {1u, 7u, 2026u})
            QTest::newRow(qPrintable(QStringLiteral("semente %1").arg(s))) << s;
    }

    void umaEstacao()
    {
        QFETCH(quint32, semente);
        QRandomGenerator rnd(semente);
        gAgora = QDateTime(kDia, QTime(6, 0));
        Planta p(rnd);
        core::ScopedRecordingDialogs caixas;
        caixas->defaultAnswer = true; // the reversal's question
        TF_PesagemAbateNovo estacao;
        estacao.show();
        QCoreApplication::processEvents();
        int gravadas = 0, estornos = 0;
        double pesadasNoDia = 0;
        for (int passo = 0; passo < 70; ++passo) {
            // Same second or a few later: equal weighing times are ordered by carcass and side.
            gAgora = gAgora.addSecs(rnd.bounded(3));
            if (rnd.bounded(5) == 0) {
                estacao.btnEstornar->click();
                ++estornos;
            } else {
                estacao.AtualizaFila();
                estacao.captura.Lido_Gravar = 100 + rnd.bounded(400) / 10.0;
                estacao.GravaPesagem();
                ++gravadas;
            }
            auto completa = p.leituraCompleta();
            comparaTudo(estacao.Q_GridPrincipal, *completa);
            comparaTotaisDia(estacao, pesadasNoDia);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("passo %1").arg(passo)));
        }
        QVERIFY(gravadas > 40 && estornos > 5);
        QVERIFY(pesadasNoDia > 10);
        QVERIFY(estacao.Q_GridPrincipal.recordCount() > 20);
        QCOMPARE(estacao.Q_GridPrincipal.fullReads(), 0);
    }

    // A weight another program wrote without the weighing date is no recent weighing: it is the
    // last row (Oracle and PostgreSQL would put it first on their own), and the rows kept after
    // the station's next recording still equal a full read.
    void pesoSemDataPorUltimo()
    {
        QRandomGenerator rnd(5);
        gAgora = QDateTime(kDia, QTime(6, 0));
        Planta p(rnd);
        core::ScopedRecordingDialogs caixas;
        TF_PesagemAbateNovo estacao;
        estacao.show();
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) {
            gAgora = gAgora.addSecs(1);
            estacao.AtualizaFila();
            estacao.captura.Lido_Gravar = 150;
            estacao.GravaPesagem();
        }
        // The last animal of the day gets a weight but no mark.
        auto &c = p.f.connection();
        const qint64 animal = c.executeRaw(QStringLiteral("SELECT MAX(ID_REGISTRO_ABATE) FROM \"KORVO_PEC.REGISTRO_ABATE\" "
                                                          "WHERE COALESCE(CLASSIFICADO_DIF, 0) = 0"),
                                           {})
                                  .rows.value(0)
                                  .value(0)
                                  .toLongLong();
        const Id lote = c.executeRaw(QStringLiteral("SELECT ID_LOTE_ABATE FROM \"KORVO_PEC.REGISTRO_ABATE\" "
                                                    "WHERE ID_REGISTRO_ABATE = ?1"),
                                     {animal})
                            .rows.value(0)
                            .value(0)
                            .toLongLong();
        const Id semData = p.f.addCarcassWeighing(
            {.idLoteAbate = lote, .idEspecieGado = p.boi, .peso1 = 120, .idClassificacaoPesagem = p.leve});
        c.executeRaw(QStringLiteral("UPDATE \"KORVO_PEC.REGISTRO_ABATE\" SET ID_CARCACA_PESAGEM = ?1 "
                                    "WHERE ID_REGISTRO_ABATE = ?2"),
                     {semData, animal});

        auto completa = p.leituraCompleta();
        QCOMPARE(completa->recordCount(), 4);
        const int chave = completa->fieldIndex(QStringLiteral("ID_CARCACA_PESAGEM"));
        const int linha = completa->fieldIndex(QStringLiteral("LINHA"));
        QCOMPARE(completa->valueAt(3, chave).toLongLong(), semData);
        QCOMPARE(completa->valueAt(3, linha).toLongLong(), 4);
        QVERIFY(completa->valueAt(0, completa->fieldIndex(QStringLiteral("DATA_PESAGEM"))).isValid());

        estacao.AbreGridPrincipal();
        gAgora = gAgora.addSecs(1);
        estacao.AtualizaFila();
        estacao.captura.Lido_Gravar = 160;
        estacao.GravaPesagem();
        completa = p.leituraCompleta();
        QCOMPARE(completa->recordCount(), 5);
        QCOMPARE(completa->valueAt(4, chave).toLongLong(), semData);
        comparaTudo(estacao.Q_GridPrincipal, *completa);
    }

    void outraEstacaoEscreve()
    {
        QRandomGenerator rnd(42);
        gAgora = QDateTime(kDia, QTime(6, 0));
        Planta p(rnd);
        core::ScopedRecordingDialogs caixas;
        caixas->defaultAnswer = true;
        TF_PesagemAbateNovo estacao;
        estacao.show();
        QCoreApplication::processEvents();

        const int chave = estacao.Q_GridPrincipal.fieldIndex(QStringLiteral("ID_CARCACA_PESAGEM"));
        const int linha = estacao.Q_GridPrincipal.fieldIndex(QStringLiteral("LINHA"));
        QHash<double, QVector<Linha>> vistas; // the rows of each carcass as the station last saw them
        QSet<double> alteradasPorOutra;       // changed by the other station since then
        auto semLinha = [&](Linha l) {
            l[linha] = QVariant();
            return l;
        };
        auto registraLeitura = [&](db::Dataset &completa, const QSet<double> &quais, bool todas) {
            if (todas)
                vistas.clear();
            for (double id : quais)
                vistas[id].clear();
            for (int r = 0; r < completa.recordCount(); ++r) {
                const double id = completa.valueAt(r, chave).toDouble();
                if (todas || quais.contains(id))
                    vistas[id] << semLinha(linhaDe(completa, r));
            }
            if (todas)
                alteradasPorOutra.clear();
            for (double id : quais)
                alteradasPorOutra.remove(id);
        };
        {
            auto completa = p.leituraCompleta();
            registraLeitura(*completa, {}, true);
        }

        int refrescos = 0, daOutra = 0;
        for (int passo = 0; passo < 60; ++passo) {
            gAgora = gAgora.addSecs(rnd.bounded(3));
            if (rnd.bounded(3) == 0) {
                p.outraMudou = 0;
                p.outraEstacaoPesa(100 + rnd.bounded(400) / 10.0);
                if (p.outraMudou != 0) {
                    alteradasPorOutra.insert(p.outraMudou);
                    ++daOutra;
                }
                gAgora = gAgora.addSecs(1);
            }
            if (passo % 10 == 9) {
                // The periodic refresh while weighing runs, after a recording.
                estacao.btnIniciarPesagem->setText(TF_PesagemAbateNovo::kCaptionParar);
                estacao.vConfirmouPesagem = true;
                estacao.TimerProximaSequenciaTimer();
                auto completa = p.leituraCompleta();
                comparaTudo(estacao.Q_GridPrincipal, *completa);
                double pesadas = 0;
                comparaTotaisDia(estacao, pesadas);
                registraLeitura(*completa, {}, true);
                ++refrescos;
                continue;
            }
            // The carcass this step changes: the queue head's, or the one the reversal undoes.
            double mudou = 0;
            bool estorno = false;
            if (rnd.bounded(6) == 0) {
                estorno = true;
                db::Query ultimo;
                ultimo.setSql(weighing::sql::Q_UltimoPeso);
                ultimo.setParam(QStringLiteral("DATA_ABATE"), QDateTime(kDia, QTime(0, 0)));
                ultimo.setParam(QStringLiteral("CODIGO_EMPRESA"), 1.0);
                ultimo.setParam(QStringLiteral("ESTACAO"), estacao.vNomeTerminal);
                ultimo.open();
                mudou = ultimo.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat();
                estacao.btnEstornar->click();
            } else {
                estacao.AtualizaFila();
                if (estacao.Q_ProxRegistroAbate.isEmpty())
                    break; // the day is weighed
                estacao.captura.Lido_Gravar = 100 + rnd.bounded(400) / 10.0;
                estacao.GravaPesagem();
                mudou = estacao.Q_GravaPesagem.active()
                            ? estacao.Q_GravaPesagem.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat()
                            : 0;
            }
            QVERIFY(mudou != 0);
            auto completa = p.leituraCompleta();
            // A reversal reads the whole grid again, other stations' sides included.
            registraLeitura(*completa, {mudou}, estorno);

            db::Dataset &grade = estacao.Q_GridPrincipal;
            QVector<Linha> esperadas; // the full read's rows of carcasses nobody else changed since
            for (int r = 0; r < completa->recordCount(); ++r) {
                const double id = completa->valueAt(r, chave).toDouble();
                if (vistas.contains(id) && !alteradasPorOutra.contains(id))
                    esperadas << semLinha(linhaDe(*completa, r));
            }
            QVector<Linha> atuais;
            QHash<double, QVector<Linha>> antigas;
            for (int r = 0; r < grade.recordCount(); ++r) {
                QCOMPARE(grade.valueAt(r, linha).toLongLong(), qlonglong(r + 1));
                const double id = grade.valueAt(r, chave).toDouble();
                QVERIFY2(vistas.contains(id), "a row the station never read");
                if (alteradasPorOutra.contains(id))
                    antigas[id] << semLinha(linhaDe(grade, r));
                else
                    atuais << semLinha(linhaDe(grade, r));
            }
            QCOMPARE(atuais, esperadas);
            for (auto it = antigas.cbegin(); it != antigas.cend(); ++it)
                QCOMPARE(it.value(), vistas.value(it.key()));
        }
        QVERIFY(refrescos >= 5 && daOutra > 10);
    }
};

QTEST_MAIN(tst_GridIncremental)
#include "tst_GridIncremental.moc"
