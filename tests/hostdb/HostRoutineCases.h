#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTest>
#include <QVariant>

// Cases the host's stored routines meet alike on both engines: tst_HostRoutines runs them on the
// embedded database, tst_HostRoutinesPg on PostgreSQL.
namespace hostcases
{

// korvo.pkg_erro.mensagem_erro on errors the engine really raises: the failing statement and the
// text the user reads. `table` spells a "SCHEMA.TABLE" name the way the engine's own SQL does.
inline void engineErrorRows(QString (*table)(const char *))
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("primary key")
        << QStringLiteral("INSERT INTO %1 (CODIGO_EMPRESA) VALUES (1)").arg(table("KORVO_FIS.EMPRESA"))
        << "Registro duplicado: já existe um registro em KORVO_FIS.EMPRESA com o mesmo "
           "valor de CODIGO_EMPRESA.";
    QTest::newRow("unique index, two columns")
        << QStringLiteral(
               "INSERT INTO %1 (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO) VALUES (99, 1, 'ESTACAO01')")
               .arg(table("KORVO_PCP.PARAMETRO_BALANCA"))
        << "Registro duplicado: já existe um registro em KORVO_PCP.PARAMETRO_BALANCA com o mesmo valor de "
           "CODIGO_EMPRESA, ESTACAO.";
    QTest::newRow("not null")
        << QStringLiteral("INSERT INTO %1 (ID_REGISTRO_ABATE, DATA_ABATE) "
                          "VALUES (1, '2026-03-17 00:00:00')")
               .arg(table("KORVO_PEC.REGISTRO_ABATE"))
        << "Campo obrigatório não informado: ID_LOTE_ABATE em KORVO_PEC.REGISTRO_ABATE.";
    QTest::newRow("no such table") << QStringLiteral("SELECT * FROM %1").arg(table("KORVO_PEC.NAO_EXISTE"))
                                   << "Tabela ou visão inexistente no banco de dados: KORVO_PEC.NAO_EXISTE.";
    QTest::newRow("no such column")
        << QStringLiteral("SELECT PESO3 FROM %1").arg(table("KORVO_PEC.CARCACA_PESAGEM"))
        << "Coluna inexistente no banco de dados: PESO3.";
}

// korvo_mat.pkg_integracao_log.inserir_log_ecotrace: the client's clock text (its regional
// settings decide the separators) and the date-time stored from it; an invalid one is NULL.
inline void clientClockRows()
{
    QTest::addColumn<QString>("datahora");
    QTest::addColumn<QDateTime>("stored");
    QTest::newRow("two blanks") << "05/11/2026  23:59:01" << QDateTime(QDate(2026, 11, 5), QTime(23, 59, 1));
    QTest::newRow("dashes and dots") << "05-11-2026 23.59.01"
                                     << QDateTime(QDate(2026, 11, 5), QTime(23, 59, 1));
    QTest::newRow("no seconds") << "5/11/2026 7:05" << QDateTime(QDate(2026, 11, 5), QTime(7, 5));
    QTest::newRow("impossible date") << "31/02/2026  10:00:00" << QDateTime();
    QTest::newRow("impossible time") << "05/11/2026  24:00:00" << QDateTime();
    QTest::newRow("not a date") << "ontem" << QDateTime();
}

// korvo_pec.pkg_lote_abate.quantidade_animais_lote: the lot's pens (head count each), the
// animals registered in it, and the head count expected.
inline void headCountRows()
{
    QTest::addColumn<QList<int>>("pens");
    QTest::addColumn<int>("animals");
    QTest::addColumn<qlonglong>("expected");
    QTest::newRow("one pen") << QList<int>{40} << 3 << 40LL;
    QTest::newRow("two pens add up") << QList<int>{20, 15} << 0 << 35LL;
    QTest::newRow("no pen: registered animals") << QList<int>{} << 3 << 3LL;
    QTest::newRow("empty lot") << QList<int>{} << 0 << 0LL;
}

// KORVO_PCP.PKG_QUARTEIO.estorna_quart_pesagem_carcaca on carcass 1 (sides 1 and 2, two cuts
// each): the side argument and the rows of carcass 1 left.
inline void quarteringReversalRows()
{
    QTest::addColumn<QVariant>("banda");
    QTest::addColumn<qlonglong>("remaining");
    QTest::newRow("0 undoes both sides") << QVariant(0) << 0LL;
    QTest::newRow("side B only") << QVariant(2.0) << 2LL;
    QTest::newRow("null undoes both sides") << QVariant() << 0LL;
}

} // namespace hostcases
