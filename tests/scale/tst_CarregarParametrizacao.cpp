#include "testlib/Pty.h"

#include "hostdb/Fixture.h"

#include "core/Dialogs.h"
#include "db/Database.h"
#include "db/sqlite/OracleDialect.h"
#include "scale/Rotinas.h"

#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

using hostdb::insertRow;

namespace {

const QString kStation = QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA");
const QString kItem = QStringLiteral("KORVO_PCP.PARAMETRO_BALANCA_ITEM");
const QString kModel = QStringLiteral("KORVO_PCP.BALANCA");
const QString kName = QStringLiteral("BALANCA-01");

using Columns = QVector<QPair<QString, QVariant>>;

void station(hostdb::Fixture &f, int id, const Columns &extra = {}, int empresa = 1,
             const QString &name = kName)
{
    Columns c{{"ID_PARAMETRO_BALANCA", id}, {"CODIGO_EMPRESA", empresa}, {"ESTACAO", name}};
    insertRow(f.connection(), kStation, c + extra);
}

void item(hostdb::Fixture &f, int id, int stationId, const QVariant &padrao, const Columns &extra = {})
{
    Columns c{{"ID_PARAMETRO_BALANCA_ITEM", id}, {"ID_PARAMETRO_BALANCA", stationId}, {"PADRAO", padrao}};
    insertRow(f.connection(), kItem, c + extra);
}

// The loaded record's fields the tables below look at, by name.
QVariant field(const TParametrizacaoPeriferico &p, const QString &name)
{
    const QHash<QString, QVariant> all{
        {"PortaComunicacao", p.PortaComunicacao},
        {"TempoEspera", p.TempoEspera},
        {"CaracterEstab", p.CaracterEstab},
        {"Paridade", int(p.Paridade)},
        {"ControleFluxo", int(p.ControleFluxo)},
        {"ParidadeLeitor2", int(p.ParidadeLeitor2)},
        {"EquipClasControleFluxo", int(p.EquipClasControleFluxo)},
        {"BitsParada", p.BitsParada},
        {"TamanhoBuffer", p.TamanhoBuffer},
        {"VariacaoVerificacaoPeso", p.VariacaoVerificacaoPeso},
        {"ArmazenaBuffer", p.ArmazenaBuffer},
        {"UtilizaEstabilizacaoBalanca", p.UtilizaEstabilizacaoBalanca},
        {"NumeroDecimais", p.NumeroDecimais},
        {"PortaComunicacaoLeitor", p.PortaComunicacaoLeitor},
        {"TipoLeitor", p.TipoLeitor},
        {"balancaIpPorta", int(p.balancaIpPorta)},
        {"protocoloCapturaPeso", int(p.protocoloCapturaPeso)},
        {"protocoloBalancaPrix", int(p.protocoloBalancaPrix)},
        {"balancaComunicacao", p.balancaComunicacao},
    };
    if (!all.contains(name))
        qFatal("no field %s", qPrintable(name));
    return all.value(name);
}

} // namespace

class tst_CarregarParametrizacao : public QObject {
    Q_OBJECT
    std::unique_ptr<hostdb::Fixture> f;
    std::unique_ptr<db::Database> base;

private slots:
    void initTestCase() { db::sqlite::installOracleDialect(); }
    void init()
    {
        f = std::make_unique<hostdb::Fixture>();
        base = f->attach();
    }
    void cleanup()
    {
        base.reset();
        f.reset();
    }

    void noStationRowKeepsTheDefaults()
    {
        station(*f, 1, {{"PORTA", "ttyS3"}});
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(2, kName); // other company
        QVERIFY(!p.Parametrizado);
        QCOMPARE(p.UtilizaEstabilizacaoBalanca, 1);
        QCOMPARE(p.UtilizaEstabilizacaoBalancao, 1);
        QCOMPARE(p.id_parametro_balanca, QVariant(0));
        QCOMPARE(p.id_parametro_balanca_item, QVariant(0));
        QVERIFY(p.TipoRotinaBalanca.isEmpty());
        QVERIFY(p.PortaComunicacao.isEmpty());
        // The station name is compared exactly.
        QVERIFY(!CarregarParametrizacaoPeriferico(1, kName.toLower()).Parametrizado);
        QVERIFY(CarregarParametrizacaoPeriferico(1, kName).Parametrizado);
    }

    // A column of the station row, optionally overridden by the default item, read into a field.
    void columnsAndMappings_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stationValue");
        QTest::addColumn<QVariant>("itemValue"); // invalid: no item row; null: item inherits
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QVariant>("expected");
        const QVariant noItem;
        const QVariant inherit = QVariant(QMetaType::fromType<int>());

        QTest::newRow("port inherited, upper case") << "PORTA" << QVariant("ttyUsb0") << inherit << "PortaComunicacao"
                                                    << QVariant("TTYUSB0");
        QTest::newRow("port overridden by the item") << "PORTA" << QVariant("ttyS0") << QVariant("ttyS9")
                                                     << "PortaComunicacao" << QVariant("TTYS9");
        QTest::newRow("sleep inherited") << "SLEEP" << QVariant(120) << inherit << "TempoEspera" << QVariant(120);
        QTest::newRow("sleep overridden") << "SLEEP" << QVariant(120) << QVariant(40) << "TempoEspera" << QVariant(40);
        QTest::newRow("decimals overridden with 0") << "NUMERO_DECIMAIS" << QVariant(2) << QVariant(0)
                                                    << "NumeroDecimais" << QVariant(0);
        QTest::newRow("stability character: first only") << "CARACTER_ESTAB" << QVariant("EX") << noItem
                                                         << "CaracterEstab" << QVariant("E");
        QTest::newRow("stability mode null reads 0") << "UTILIZA_ESTABILIZACAO_BALANCA" << QVariant() << noItem
                                                     << "UtilizaEstabilizacaoBalanca" << QVariant(0);
        QTest::newRow("ímpar in lower case") << "PARIDADE" << QVariant("ímpar") << noItem << "Paridade"
                                             << QVariant(int(ppImpar));
        QTest::newRow("impar without the accent") << "PARIDADE" << QVariant("IMPAR") << noItem << "Paridade"
                                                  << QVariant(int(ppEspaco));
        QTest::newRow("empty parity") << "PARIDADE" << QVariant() << noItem << "Paridade" << QVariant(int(ppEspaco));
        QTest::newRow("nenhum parity") << "PARIDADE" << QVariant("nenhum") << noItem << "Paridade"
                                       << QVariant(int(ppNenhum));
        QTest::newRow("par from the item") << "PARIDADE" << QVariant("Nenhum") << QVariant("Par") << "Paridade"
                                           << QVariant(int(ppPar));
        QTest::newRow("marca, reader 2") << "PARIDADE_LEITOR_2" << QVariant("Marca") << noItem << "ParidadeLeitor2"
                                         << QVariant(int(ppMarca));
        QTest::newRow("empty flow control") << "CONTROLE_FLUXO" << QVariant() << noItem << "ControleFluxo"
                                            << QVariant(int(cfNenhum));
        QTest::newRow("hardware") << "CONTROLE_FLUXO" << QVariant("hardware") << noItem << "ControleFluxo"
                                  << QVariant(int(cfHardware));
        QTest::newRow("unknown flow control") << "CONTROLE_FLUXO" << QVariant("XON") << noItem << "ControleFluxo"
                                              << QVariant(int(cfNenhum));
        QTest::newRow("software, classification instrument")
            << "EQUIP_CLAS_CONTROLE_FLUXO" << QVariant("Software") << noItem << "EquipClasControleFluxo"
            << QVariant(int(cfSoftware));
        QTest::newRow("one and a half stop bits") << "BITS_PARADA" << QVariant(1.5) << inherit << "BitsParada"
                                                  << QVariant(1.5);
        QTest::newRow("variation read as an integer") << "VARIACAO_VERIFICACAO_PESO" << QVariant(2.6) << noItem
                                                      << "VariacaoVerificacaoPeso" << QVariant(3.0);
        QTest::newRow("store buffer only when 1") << "ARMAZENA_BUFFER" << QVariant(2) << noItem << "ArmazenaBuffer"
                                                  << QVariant(false);
        QTest::newRow("store buffer") << "ARMAZENA_BUFFER" << QVariant(1) << noItem << "ArmazenaBuffer"
                                      << QVariant(true);
        QTest::newRow("reader port upper case, kind as written")
            << "PORTA_LEITOR" << QVariant("com3") << noItem << "PortaComunicacaoLeitor" << QVariant("COM3");
    }
    void columnsAndMappings()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, stationValue);
        QFETCH(QVariant, itemValue);
        QFETCH(QString, fieldName);
        QFETCH(QVariant, expected);
        station(*f, 7, {{column, stationValue}});
        if (itemValue.isValid())
            item(*f, 70, 7, 1, {{column, itemValue.isNull() ? QVariant() : itemValue}});
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, kName);
        QVERIFY(p.Parametrizado);
        QCOMPARE(field(p, fieldName), expected);
    }

    void itemOnlyColumnsAndKeys()
    {
        station(*f, 3, {{"BALANCA", "Própria"}});
        item(*f, 31, 3, 1,
             {{"COMUNICACAO", "I"}, {"IP", "127.0.0.1"}, {"IP_PORTA", 4001}, {"PROTOCOLO_CAPTURA_PESO", 2}});
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, kName);
        QCOMPARE(p.balancaComunicacao, QStringLiteral("I"));
        QCOMPARE(p.balancaIP, QStringLiteral("127.0.0.1"));
        QCOMPARE(p.balancaIpPorta, qint16(4001));
        QCOMPARE(p.protocoloCapturaPeso, qint16(2));
        QCOMPARE(p.protocoloBalancaPrix, qint16(2));
        QCOMPARE(p.TamanhoBuffer, 0); // null on the item
        QCOMPARE(p.id_parametro_balanca, QVariant(3.0));
        QCOMPARE(p.id_parametro_balanca_item, QVariant(31.0));
        // The item has no model: the generic routine and the station's own scale name.
        QCOMPARE(p.TipoRotinaBalanca, QStringLiteral("G"));
        QCOMPARE(p.Balanca, QStringLiteral("PRÓPRIA"));
    }

    void stationWithoutItem()
    {
        station(*f, 4, {{"BALANCA", "bal"}, {"PORTA", "ttyS1"}});
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, kName);
        QVERIFY(p.Parametrizado);
        QCOMPARE(p.PortaComunicacao, QStringLiteral("TTYS1"));
        QCOMPARE(p.TipoRotinaBalanca, QStringLiteral("G"));
        QCOMPARE(p.Balanca, QStringLiteral("BAL"));
        QVERIFY(p.id_parametro_balanca_item.isNull());
        QCOMPARE(p.id_parametro_balanca, QVariant(4.0));
    }

    void modelOfTheItem()
    {
        insertRow(f->connection(), kModel,
                  {{"ID_BALANCA", 9}, {"NOME_MODELO_BALANCA", "contador"}, {"ROTINA", "x"},
                   {"FORMA_ENVIO_PESO", 1}, {"POSICAO_INICIO_SEQ_PESAGEM", 2}, {"TAMANHO_SEQ_PESAGEM", 4}});
        station(*f, 5, {{"BALANCA", "station's"}});
        item(*f, 51, 5, QVariant(), {{"ID_BALANCA", 9}, {"POSICAO_INICIO_SEQ_PESAGEM", 6}}); // PADRAO null: default
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, kName);
        QCOMPARE(p.Balanca, QStringLiteral("CONTADOR"));
        QCOMPARE(p.TipoRotinaBalanca, QStringLiteral("X"));
        QCOMPARE(p.FormaEnvioPeso, 1);
        QCOMPARE(p.PosicaoInicioIndicadorPesagem, 6);
        QCOMPARE(p.TamanhoIndicadorPesagem, 4);
    }

    void itemSelection_data()
    {
        QTest::addColumn<int>("itemBalanca");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("porta");
        QTest::newRow("default item") << 0 << true << "DEFAULT";
        QTest::newRow("chosen item") << 62 << true << "OTHER";
        QTest::newRow("item of another station") << 99 << false << "";
    }
    void itemSelection()
    {
        QFETCH(int, itemBalanca);
        QFETCH(bool, found);
        QFETCH(QString, porta);
        station(*f, 6, {{"PORTA", "station"}});
        item(*f, 61, 6, 1, {{"PORTA", "default"}});
        item(*f, 62, 6, 0, {{"PORTA", "other"}});
        station(*f, 9, {}, 1, QStringLiteral("OUTRA"));
        item(*f, 99, 9, 1, {{"PORTA", "elsewhere"}});
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, kName, itemBalanca);
        QCOMPARE(p.Parametrizado, found);
        QCOMPARE(p.PortaComunicacao, porta);
    }

    void onlyNonDefaultItemsFindNothing()
    {
        station(*f, 8, {{"PORTA", "ttyS0"}});
        item(*f, 81, 8, 0);
        QVERIFY(!CarregarParametrizacaoPeriferico(1, kName).Parametrizado);
    }

    // The record holds the port in upper case, but device names here are case-sensitive: the
    // device opened is the one named as stored. A port the caller puts in the record instead
    // (a tool pointed at a device) is the one opened.
    void loadedPortOpensAsStored_data()
    {
        QTest::addColumn<bool>("mixedCaseName");
        QTest::addColumn<bool>("callerPort");
        QTest::newRow("device path") << false << false;
        QTest::newRow("mixed-case device name") << true << false;
        QTest::newRow("port put in by the caller") << false << true;
    }
    void loadedPortOpensAsStored()
    {
        QFETCH(bool, mixedCaseName);
        QFETCH(bool, callerPort);
        core::ScopedRecordingDialogs dialogs;
        Pty pty;
        QTemporaryDir dir;
        QString device = pty.path();
        if (mixedCaseName) {
            device = dir.filePath(QStringLiteral("ttyUsbBalanca"));
            QVERIFY(QFile::link(pty.path(), device));
        }
        const QString stored = callerPort ? QStringLiteral("ttyKorvoNone") : device;
        station(*f, 2, {{"PORTA", stored}});
        TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, kName);
        QCOMPARE(p.PortaComunicacao, stored.toUpper());
        if (callerPort)
            p.PortaComunicacao = device;
        QSerialPort port;
        QVERIFY2(AbrirPortaComunicacao(&port, p), qPrintable(dialogs->texts().join(u'\n')));
        QVERIFY(port.isOpen());
        QVERIFY(dialogs->log.isEmpty());
    }

    void fixtureSetUpLoads()
    {
        hostdb::ScaleSetup s;
        s.estacao = kName;
        s.link = hostdb::ScaleSetup::Link::Tcp;
        s.ipPorta = 4001;
        f->addScaleSetup(s);
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, kName);
        QVERIFY(p.Parametrizado);
        QCOMPARE(p.TipoRotinaBalanca, QStringLiteral("G"));
        QCOMPARE(p.CaracterInicio, 2);
        QCOMPARE(p.TamanhoBuffer, 12);
        QCOMPARE(p.balancaComunicacao, QStringLiteral("T"));
        QCOMPARE(p.balancaIpPorta, qint16(4001));
    }
};

QTEST_GUILESS_MAIN(tst_CarregarParametrizacao)
#include "tst_CarregarParametrizacao.moc"
