/*
 * Checks the shared database routines against an embedded database built anew for every test, so
 * rows, sequences and the current company never carry over. The routine installer and SQL dialect
 * are set once, before the first fixture exists. The routines under test take no connection
 * argument: they work on the database that init() attaches, and tests prepare its state through
 * the fixture or that same connection.
 */
#include "core/Erro.h"
#include "db/Database.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "host/U_FuncoesGerais.h"
#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"

#include <QTest>

// The shared routines that run on "Data_Base".
class tst_RotinasBanco : public QObject {
    Q_OBJECT
    std::unique_ptr<hostdb::Fixture> f;
    // Declared after the fixture so that it is also destroyed before it, the order cleanup()
    // follows explicitly.
    std::unique_ptr<db::Database> base;

private slots:
    void initTestCase()
    {
        db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
        db::sqlite::installOracleDialect();
    }
    void init()
    {
        f = std::make_unique<hostdb::Fixture>();
        base = f->attach();
    }
    void cleanup()
    {
        base.reset();
        f.reset();
        // The clock setting is not part of the fixture, so a fixed time would otherwise leak into
        // the next test.
        db::sqlite::setClock({});
    }

    void serverClock()
    {
        const QDateTime fixed(QDate(2026, 3, 9), QTime(23, 59, 58));
        db::sqlite::setClock([fixed] { return fixed; });
        QCOMPARE(DataHoraServidor(), fixed);
    }

    void currentCompany()
    {
        // The company is bound as a double, yet EmpresaAtual() must return an Int variant; hence
        // the type check before the value check.
        base->connection().execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:e); END;"),
                                   [] { db::Params p; p.set(QStringLiteral("e"), 3.0); return p; }());
        const QVariant empresa = EmpresaAtual();
        QCOMPARE(empresa.typeId(), QMetaType::Int);
        QCOMPARE(empresa.toInt(), 3);
    }

    void companyName_data()
    {
        QTest::addColumn<double>("codigo");
        QTest::addColumn<QString>("nome");
        // The embedded engine's upper-casing covers ASCII letters only, so the accented letter
        // stays lower case in the expected name.
        QTest::newRow("upper case, accents kept") << 1.0 << QStringLiteral("FRIGORíFICO MODELO LTDA");
        QTest::newRow("no such company") << 99.0 << QString();
        // Code 0 gets a fixed label instead of a company's name, whereas an unknown code such as
        // 99 gives an empty string.
        QTest::newRow("all companies") << 0.0 << QStringLiteral("<Todas>");
    }
    void companyName()
    {
        QFETCH(double, codigo);
        QFETCH(QString, nome);
        f->addCompany();
        QCOMPARE(NomeEmpresa(codigo), nome);
    }

    // Only the step between two calls is checked, not the starting number. The padded name must
    // reach the same sequence, so it returns first + 1; the lower-case name belongs to another
    // sequence and need only give a positive value.
    void nextSequenceValue()
    {
        const double first = ProximaSequencia(QStringLiteral("KORVO_PEC.SQ_CARCACA_PESAGEM"));
        QCOMPARE(ProximaSequencia(QStringLiteral("  KORVO_PEC.SQ_CARCACA_PESAGEM ")), first + 1);
        QCOMPARE(ProximaSequencia(QStringLiteral("korvo_pec.sq_carcaca_pesagem_log_balanca")) > 0, true);
    }

    // The message quotes the name with outer blanks removed. Text that is not even valid SQL, such
    // as "1 +", must end in the same message and not in a syntax error.
    void missingSequence_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("padded") << QStringLiteral("  KORVO_PEC.SQ_NAO_EXISTE  ")
                                << QStringLiteral("Sequence KORVO_PEC.SQ_NAO_EXISTE não existe!");
        QTest::newRow("garbage") << QStringLiteral("1 +")
                                 << QStringLiteral("Sequence 1 + não existe!");
    }
    void missingSequence()
    {
        QFETCH(QString, nome);
        QFETCH(QString, mensagem);
        try {
            ProximaSequencia(nome);
            // Reached only when the call returns normally, so a missing exception cannot pass
            // unnoticed.
            QFAIL("no error");
        } catch (const Erro &e) {
            QCOMPARE(e.mensagem(), mensagem);
        }
    }

    // The key may be an SQL expression, not just a column, and the extra condition narrows the
    // match further: with key 5, company 1 finds the row and company 2 does not. A null key finds
    // nothing, as SQL equality with NULL is never true.
    void lookUpOneValue_data()
    {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("chave");
        QTest::addColumn<QString>("condicao");
        QTest::addColumn<QVariant>("valor");
        QTest::addColumn<QVariant>("expected");
        const QVariant none;
        QTest::newRow("by expression key") << QStringLiteral("ID_PARAMETRO_BALANCA") << QStringLiteral("upper(ESTACAO)")
                                           << QString() << QVariant(QStringLiteral("ESTACAO01")) << QVariant(5);
        QTest::newRow("no row") << QStringLiteral("ID_PARAMETRO_BALANCA") << QStringLiteral("upper(ESTACAO)")
                                << QString() << QVariant(QStringLiteral("OUTRA")) << none;
        QTest::newRow("null key matches nothing")
            << QStringLiteral("ID_PARAMETRO_BALANCA") << QStringLiteral("upper(ESTACAO)") << QString() << none << none;
        QTest::newRow("numeric key") << QStringLiteral("ESTACAO") << QStringLiteral("ID_PARAMETRO_BALANCA") << QString()
                                     << QVariant(5.0) << QVariant(QStringLiteral("ESTACAO01"));
        QTest::newRow("extra condition holds") << QStringLiteral("ESTACAO") << QStringLiteral("ID_PARAMETRO_BALANCA")
                                               << QStringLiteral("CODIGO_EMPRESA = 1") << QVariant(5)
                                               << QVariant(QStringLiteral("ESTACAO01"));
        QTest::newRow("extra condition fails") << QStringLiteral("ESTACAO") << QStringLiteral("ID_PARAMETRO_BALANCA")
                                               << QStringLiteral("CODIGO_EMPRESA = 2") << QVariant(5) << none;
    }
    void lookUpOneValue()
    {
        QFETCH(QString, campo);
        QFETCH(QString, chave);
        QFETCH(QString, condicao);
        QFETCH(QVariant, valor);
        QFETCH(QVariant, expected);
        // The row's station name and company come from the fixture's defaults, on which the
        // expected values rely.
        f->addScaleSetup({.idParametroBalanca = 5});
        const QVariant got = BuscaCampo(QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA"), campo, chave, condicao, valor);
        // Nullness is compared first because a null variant also converts to an empty string. The
        // values are then compared as text, so the numeric type returned does not matter.
        QCOMPARE(got.isNull(), expected.isNull());
        if (!expected.isNull())
            QCOMPARE(got.toString(), expected.toString());
    }

    void configuration()
    {
        // With no configuration stored yet the result is null and not an error, while an unknown
        // column name raises Erro.
        QVERIFY(LeConfiguracao(QStringLiteral("arquivo_balanca")).isNull());
        f->setConfig(QStringLiteral("balanca.ini"));
        QCOMPARE(LeConfiguracao(QStringLiteral("arquivo_balanca")).toString(), QStringLiteral("balanca.ini"));
        QVERIFY_THROWS_EXCEPTION(Erro, LeConfiguracao(QStringLiteral("coluna_que_nao_existe")));
    }

    void layoutMarkedAsUsed()
    {
        const QDateTime fixed(QDate(2026, 5, 4), QTime(6, 30, 0));
        // Fixing the server clock makes the stamp predictable, so the count below can match it to
        // the second.
        db::sqlite::setClock([fixed] { return fixed; });
        const auto id = f->addLabelLayout({});
        // The database name matches regardless of case, since "data_base" finds "Data_Base"; a
        // name that belongs to no open database raises Erro.
        MarcaUsoLayout(QStringLiteral("data_base"), double(id));
        QCOMPARE(f->count(QStringLiteral("KORVO_VEN.LAYOUT_EXP"),
                          QStringLiteral("ID_LAYOUT_EXP = %1 AND DATA_UTILIZACAO = '2026-05-04 06:30:00'").arg(id)),
                 1);
        QVERIFY_THROWS_EXCEPTION(Erro, MarcaUsoLayout(QStringLiteral("OutroBanco"), double(id)));
    }
};

QTEST_MAIN(tst_RotinasBanco)
#include "tst_RotinasBanco.moc"
