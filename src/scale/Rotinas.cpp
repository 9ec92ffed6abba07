/*
 * Reads a station's peripheral set-up from the database and uses it to open, check and close the
 * scale's link, which is a serial port or a TCP socket. One joined query fills
 * TParametrizacaoPeriferico; AbrirPortaComunicacao then closes the device, applies the set-up and
 * opens it. A serial open is finished on return, whereas a socket only starts connecting, so
 * SocketConectado has to follow to learn the outcome. Closing an open serial port writes its
 * settings to PORT.INI in the temporary folder, and a later open without a set-up row reads them
 * back. The scale namespace holds the steps on port names, control lines and stored settings.
 */
#include "scale/Rotinas.h"

#include "core/Dialogs.h"
#include "core/Format.h"
#include "core/TempDir.h"
#include "db/Query.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSerialPort>
#include <QSettings>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <array>
#include <sys/ioctl.h>

namespace {

// Item-over-station pairs: the scale item's value when it has one, else the station's.
constexpr std::array kItemOverStation = {
    "ARMAZENA_BUFFER", "BITS_DADOS", "BITS_PARADA", "BITS_SEGUNDOS", "CARACTER_ESTAB", "CARACTER_ZERADA",
    "CASAS_DECIMAIS_ARREDONDA_PESO", "CONTROLE_FLUXO", "FIM_STRING", "INICIO_STRING", "INTERVALO_PESO",
    "MASCARA_STRING_PESO", "NUMERO_DECIMAIS", "PARIDADE", "PORTA", "POSICOES_ESTAB", "POSICOES_PESO",
    "QUANTIDADE_VERIFICACAO_PESO", "SLEEP", "TAMANHO_STRING", "UTILIZA_ESTABILIZACAO_BALANCA",
    "VARIACAO_VERIFICACAO_PESO"};

// Columns taken from the station row alone, so a null here stays null instead of falling back.
// Names in these arrays go straight into the SQL text and must match the names the loader asks
// for.
constexpr std::array kStationOnly = {
    "UTILIZA_ESTABILIZACAO_BALANCAO", "PORTA_LEITOR", "TIPO_LEITOR", "STRING_INICIO_LEITOR", "STRING_FIM_LEITOR",
    "BITS_SEGUNDOS_LEITOR", "BITS_DADOS_LEITOR", "BITS_PARADA_LEITOR", "USA_SPOOL_IMPRESSAO_ETIQUETA",
    "TERMINAL_SEM_PORTA_SERIAL", "PARIDADE_LEITOR", "CONTROLE_FLUXO_LEITOR", "TAMANHO_STRING_LEITOR_PH",
    "NUMERO_DECIMAIS_MEDICAO_PH", "POSICAO_INICIO_MEDICAO_PH", "TAMANHO_MEDICAO_PH", "STRING_FIM_LEITOR_PH",
    "STRING_INICIO_LEITOR_PH", "CONTROLE_FLUXO_LEITOR_PH", "BITS_PARADA_LEITOR_PH", "PARIDADE_LEITOR_PH",
    "BITS_DADOS_LEITOR_PH", "BITS_SEGUNDOS_LEITOR_PH", "PORTA_LEITOR_PH", "TIPO_LEITOR_PH", "UTILIZA_RFID",
    "UTILIZA_LEITOR_PH", "EQUIP_CLAS_CONFIRMACAO_AUTO", "EQUIP_CLAS_CARC_INI_STR", "EQUIP_CLAS_CARC_FIM_STR",
    "EQUIP_CLAS_UTILIZA", "EQUIP_CLAS_PORTA", "EQUIP_CLAS_BITS_SEGUNDOS", "EQUIP_CLAS_BITS_DADOS",
    "EQUIP_CLAS_PARIDADE", "EQUIP_CLAS_BITS_PARADA", "EQUIP_CLAS_CONTROLE_FLUXO", "EQUIP_CLAS_INICIO_TOUCINHO",
    "EQUIP_CLAS_TAMANHO_TOUCINHO", "EQUIP_CLAS_INICIO_LOMBO", "EQUIP_CLAS_TAMANHO_LOMBO", "EQUIP_CLAS_INICIO_PCM",
    "EQUIP_CLAS_TAMANHO_PCM"};

constexpr std::array kReader2 = {
    "TIPO_LEITOR_2", "PORTA_LEITOR_2", "BITS_SEGUNDOS_LEITOR_2", "BITS_DADOS_LEITOR_2", "PARIDADE_LEITOR_2",
    "BITS_PARADA_LEITOR_2", "CONTROLE_FLUXO_LEITOR_2", "TAMANHO_STRING_LEITOR_2", "STRING_INICIO_LEITOR_2",
    "STRING_FIM_LEITOR_2", "ENV_FEEDBACK_LEITOR_SERIAL_2", "ATIVA_LEITOR_2"};

// Builds the select as lines of text. The item number only decides which filter is added; its
// value is bound by the caller, and both filters mention :ITEM_BALANCA, so the same three
// parameters can be bound in either case.
QStringList loaderSql(int itemBalanca)
{
    QStringList sql{QStringLiteral("SELECT /*ROTINASBALANCA*/")};
    // Each generated line ends in a comma, so the blocks can follow one another freely as long as
    // the select list closes with a column written by hand.
    for (const char *c : kItemOverStation)
        sql << QStringLiteral("       NVL(PBI.%1, P.%1) %1,").arg(QLatin1String(c));
    // These two columns fall back differently: the model name to the station's own BALANCA text,
    // the routine to the constant 'G'. A station without an item or a model therefore still gets a
    // routine.
    sql << QStringLiteral("       NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA,")
        << QStringLiteral("       NVL(B.ROTINA, 'G') ROTINA,");
    for (const char *c : kStationOnly)
        sql << QStringLiteral("       P.%1,").arg(QLatin1String(c));
    sql << QStringLiteral("       PBI.COMANDO_LEITURA_BALANCA,") << QStringLiteral("       PBI.PROTOCOLO_CAPTURA_PESO,")
        << QStringLiteral("       P.TROCAR_PROD_BALANCA_ZERADA,") << QStringLiteral("       PBI.COMUNICACAO,")
        << QStringLiteral("       PBI.id_parametro_balanca_item,") << QStringLiteral("       PBI.detectar_porta_serial,")
        << QStringLiteral("       PBI.IP,") << QStringLiteral("       PBI.IP_PORTA,")
        << QStringLiteral("       P.PORTA_IMPRESSORA_1,") << QStringLiteral("       P.PORTA_IMPRESSORA_2,")
        << QStringLiteral("       P.TERMINAL_DIF,") << QStringLiteral("       PBI.ID_PARAMETRO_BALANCA_ITEM,")
        << QStringLiteral("       NVL(PBI.TAMANHO_BUFFER,0) TAMANHO_BUFFER,")
        << QStringLiteral("       P.ENVIAR_FEEDBACK_LEITOR_SERIAL,");
    for (const char *c : kReader2)
        sql << QStringLiteral("       P.%1,").arg(QLatin1String(c));
    // TAMANHO_SEQ_PESAGEM must stay last before FROM, as it is the column without a trailing
    // comma. The three NVL pairs here fall back from the item to the scale model, not to the
    // station.
    sql << QStringLiteral("       P.ID_PARAMETRO_BALANCA,")
        << QStringLiteral("       NVL(PBI.FORMA_ENVIO_PESO,B.FORMA_ENVIO_PESO) FORMA_ENVIO_PESO,")
        << QStringLiteral("       NVL(PBI.POSICAO_INICIO_SEQ_PESAGEM,B.POSICAO_INICIO_SEQ_PESAGEM) "
                          "POSICAO_INICIO_SEQ_PESAGEM,")
        << QStringLiteral("       NVL(PBI.TAMANHO_SEQ_PESAGEM,B.TAMANHO_SEQ_PESAGEM) TAMANHO_SEQ_PESAGEM")
        // Item and model are optional: outer joins, written the ANSI way.
        << QStringLiteral("  FROM KORVO_PCP.PARAMETRO_BALANCA P")
        << QStringLiteral("  LEFT JOIN KORVO_PCP.PARAMETRO_BALANCA_ITEM PBI ON P.ID_PARAMETRO_BALANCA = "
                          "PBI.ID_PARAMETRO_BALANCA")
        << QStringLiteral("  LEFT JOIN KORVO_PCP.BALANCA B ON PBI.ID_BALANCA = B.ID_BALANCA")
        << QStringLiteral(" WHERE P.ESTACAO = :NOME_ESTACAO") << QStringLiteral("   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA");
    // Asking for item 7 makes the outer join strict: a station without that item gives no row at
    // all. With 0, NVL(PBI.PADRAO,1) = 1 accepts items marked 1, items with a null mark, and a
    // station with no item, whose PBI columns are null. The comparison of the parameter with
    // itself is true for 0 and just keeps the parameter in the text.
    if (itemBalanca != 0)
        sql << QStringLiteral("   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA");
    else
        sql << QStringLiteral("   AND NVL(PBI.PADRAO,1) = 1") << QStringLiteral("   AND :ITEM_BALANCA = :ITEM_BALANCA");
    return sql;
}

// A column newer than the rest of the set-up: a host database without it keeps the default,
// and a value that is not a positive number of seconds counts as none.
int tempoSemLeitura(int empresa, const QString &estacao, int padrao)
{
    // This runs as a query of its own so that a missing column costs only this value and not the
    // whole set-up. Only database errors are absorbed; other exceptions pass through to the
    // caller.
    try {
        db::Query q(QStringLiteral("Data_Base"));
        q.setSql(QStringList{QStringLiteral("SELECT P.TEMPO_SEM_LEITURA FROM KORVO_PCP.PARAMETRO_BALANCA P"),
                             QStringLiteral(" WHERE P.ESTACAO = :NOME_ESTACAO AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA")});
        q.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(estacao);
        q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(empresa);
        q.open();
        // The row must be known to exist before its field is read, hence the order of the two
        // tests.
        if (q.isEmpty() || q.fieldByName(QStringLiteral("TEMPO_SEM_LEITURA")).isNull())
            return padrao;
        const int s = q.fieldByName(QStringLiteral("TEMPO_SEM_LEITURA")).asInteger();
        // A stored 8 gives 8, while 0 or -5 gives the caller's default.
        return s > 0 ? s : padrao;
    } catch (const db::DatabaseError &) {
        return padrao;
    }
}

// Waits in a local event loop instead of sleeping, because a QTcpSocket needs events to look up
// its host and connect. Other handlers of the thread run during the wait too, so object state may
// have changed when it returns.
void waitKeepingEventsAlive(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Host lookup and connecting count as active, not just an established connection. True therefore
// means that the attempt has not failed or ended, not that data can flow yet.
bool socketActive(const QTcpSocket &s)
{
    const auto st = s.state();
    return st != QAbstractSocket::UnconnectedState && st != QAbstractSocket::ClosingState;
}

// The configured address, kept on the socket: Qt forgets the peer once a connect fails.
constexpr const char *kHostProperty = "balancaIP";
// Holds the port as an int already converted from the 16-bit field, so it prints as the real
// unsigned number.
constexpr const char *kPortProperty = "balancaIpPorta";

// Prefers the properties set by AbrirPortaComunicacao and turns to the socket's own peer data only
// when they were never set.
QString hostAndPort(const QTcpSocket &s)
{
    const QVariant host = s.property(kHostProperty);
    const QVariant port = s.property(kPortProperty);
    return (host.isValid() ? host.toString() : s.peerName()) + u':'
           + QString::number(port.isValid() ? port.toInt() : s.peerPort());
}

// Exact comparison is fine here because 1 and 1.5 have exact binary forms. Anything else means two
// stop bits, including the 0 of a set-up that was never filled.
void setStopBits(QSerialPort &port, double bits)
{
    if (bits == 1)
        port.setStopBits(QSerialPort::OneStop);
    else if (bits == 1.5)
        port.setStopBits(QSerialPort::OneAndHalfStop);
    else
        port.setStopBits(QSerialPort::TwoStop);
}

} // namespace

// The text is put in upper case first, so "Par" and "par" both give ppPar. There is no error
// result: an empty or unknown text, or "IMPAR" without its accent, ends as ppEspaco.
TParidadePeriferico paridadeDeTexto(const QString &texto)
{
    const QString t = texto.toUpper();
    if (t == QStringLiteral("NENHUM"))
        return ppNenhum;
    if (t == QStringLiteral("PAR"))
        return ppPar;
    if (t == QStringLiteral("ÍMPAR"))
        return ppImpar;
    if (t == QStringLiteral("MARCA"))
        return ppMarca;
    return ppEspaco;
}

// Unlike parity, an unknown or empty text here means no flow control.
TControleFluxo controleFluxoDeTexto(const QString &texto)
{
    const QString t = texto.toUpper();
    if (t == QStringLiteral("HARDWARE"))
        return cfHardware;
    if (t == QStringLiteral("SOFTWARE"))
        return cfSoftware;
    return cfNenhum;
}

// Uses the first row the query returns and converts it column by column. The record starts with
// its declared defaults, and these are what the caller gets when there is no row.
TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int CodigoEmpresa, const QString &NomeEstacao,
                                                           int ItemBalanca)
{
    TParametrizacaoPeriferico r;
    db::Query q(QStringLiteral("Data_Base"));
    q.setSql(loaderSql(ItemBalanca));
    q.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(NomeEstacao);
    q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(CodigoEmpresa);
    q.paramByName(QStringLiteral("ITEM_BALANCA")).setAsInteger(ItemBalanca);
    q.open();
    if (q.isEmpty())
        return r;

    // These helpers read the current row of q by reference, so they work only while the query is
    // open and on its row.
    auto text = [&](const char *c) { return q.fieldByName(QLatin1String(c)).asString(); };
    auto upper = [&](const char *c) { return text(c).toUpper(); };
    auto integer = [&](const char *c) { return q.fieldByName(QLatin1String(c)).asInteger(); };
    // Keeps the low 16 bits. An IP port of 40000 becomes -25536 in the record, and
    // AbrirPortaComunicacao turns it back into 40000 by reading the field as unsigned.
    auto small = [&](const char *c) { return static_cast<qint16>(integer(c)); };
    auto real = [&](const char *c) { return q.fieldByName(QLatin1String(c)).asFloat(); };
    // Only 1 is true; 0, 2 or any other number is false.
    auto flag = [&](const char *c) { return integer(c) == 1; };
    auto paridade = [&](const char *c) { return paridadeDeTexto(text(c)); };
    auto fluxo = [&](const char *c) { return controleFluxoDeTexto(text(c)); };
    // Keeps a null key apart from a real 0: null becomes an invalid QVariant, for instance when
    // the station has no scale item. Going through a floating-point value leaves room for whole
    // keys larger than an int.
    auto key = [&](const char *c) {
        const db::Field f = q.fieldByName(QLatin1String(c));
        return f.isNull() ? QVariant() : QVariant(f.asFloat());
    };

    // Set only once a row is known to exist; AbrirPortaComunicacao relies on it to choose between
    // these values and PORT.INI.
    r.Parametrizado = true;
    r.ArmazenaBuffer = flag("ARMAZENA_BUFFER");
    r.Balanca = upper("NOME_MODELO_BALANCA");
    r.TipoRotinaBalanca = upper("ROTINA");
    r.PortaComunicacao = upper("PORTA");
    // Has to come from the same column as PortaComunicacao, because scale::portName compares the
    // two to see whether a caller has replaced the port.
    r.storedPortName = text("PORTA");
    r.TempoEspera = integer("SLEEP");
    // Just the first character is kept; an empty column leaves an empty string, not a blank.
    r.CaracterEstab = text("CARACTER_ESTAB").left(1);
    r.CaracterOsc = text("CARACTER_ZERADA").left(1);
    r.MascaraStringPeso = text("MASCARA_STRING_PESO");
    r.UtilizaEstabilizacaoBalanca = integer("UTILIZA_ESTABILIZACAO_BALANCA");
    r.UtilizaEstabilizacaoBalancao = integer("UTILIZA_ESTABILIZACAO_BALANCAO");
    r.TamanhoBuffer = integer("TAMANHO_BUFFER");
    r.TamanhoString = integer("TAMANHO_STRING");
    r.NumeroDecimais = integer("NUMERO_DECIMAIS");
    r.CaracterInicio = integer("INICIO_STRING");
    r.CaracterFim = integer("FIM_STRING");
    r.PosicoesInicioPeso = integer("POSICOES_PESO");
    r.PosicoesInicioEstab = integer("POSICOES_ESTAB");
    r.QuantidadeVerificacaoPeso = integer("QUANTIDADE_VERIFICACAO_PESO");
    r.VariacaoVerificacaoPeso = integer("VARIACAO_VERIFICACAO_PESO");
    r.BitsSegundos = integer("BITS_SEGUNDOS");
    r.BitsDados = integer("BITS_DADOS");
    r.BitsParada = real("BITS_PARADA");
    r.Paridade = paridade("PARIDADE");
    r.ControleFluxo = fluxo("CONTROLE_FLUXO");
    r.IntervaloPeso = integer("INTERVALO_PESO");
    r.PortaComunicacaoLeitor = upper("PORTA_LEITOR");
    r.TipoLeitor = text("TIPO_LEITOR");
    r.StringInicioLeitor = text("STRING_INICIO_LEITOR");
    r.StringFimLeitor = text("STRING_FIM_LEITOR");
    r.BitsSegundosLeitor = integer("BITS_SEGUNDOS_LEITOR");
    r.BitsDadosLeitor = integer("BITS_DADOS_LEITOR");
    r.BitsParadaLeitor = real("BITS_PARADA_LEITOR");
    r.ParidadeLeitor = paridade("PARIDADE_LEITOR");
    r.ControleFluxoLeitor = fluxo("CONTROLE_FLUXO_LEITOR");
    r.EnviarFeedBackLeitorSerial = integer("ENVIAR_FEEDBACK_LEITOR_SERIAL");
    r.FormaEnvioPeso = integer("FORMA_ENVIO_PESO");
    r.PosicaoInicioIndicadorPesagem = integer("POSICAO_INICIO_SEQ_PESAGEM");
    r.TamanhoIndicadorPesagem = integer("TAMANHO_SEQ_PESAGEM");
    r.AtivaLeitor2 = integer("ATIVA_LEITOR_2");
    r.PortaComunicacaoLeitor2 = upper("PORTA_LEITOR_2");
    r.TipoLeitor2 = text("TIPO_LEITOR_2");
    r.StringInicioLeitor2 = text("STRING_INICIO_LEITOR_2");
    r.StringFimLeitor2 = text("STRING_FIM_LEITOR_2");
    r.BitsSegundosLeitor2 = integer("BITS_SEGUNDOS_LEITOR_2");
    r.BitsDadosLeitor2 = integer("BITS_DADOS_LEITOR_2");
    r.BitsParadaLeitor2 = real("BITS_PARADA_LEITOR_2");
    r.ParidadeLeitor2 = paridade("PARIDADE_LEITOR_2");
    r.ControleFluxoLeitor2 = fluxo("CONTROLE_FLUXO_LEITOR_2");
    r.EnviarFeedBackLeitorSerial2 = integer("ENV_FEEDBACK_LEITOR_SERIAL_2");
    r.PortaComunicacaoLeitorPH = upper("PORTA_LEITOR_PH");
    r.TipoLeitorPH = text("TIPO_LEITOR_PH");
    r.BitsSegundosLeitorPH = integer("BITS_SEGUNDOS_LEITOR_PH");
    r.BitsDadosLeitorPH = integer("BITS_DADOS_LEITOR_PH");
    r.BitsParadaLeitorPH = real("BITS_PARADA_LEITOR_PH");
    r.ParidadeLeitorPH = paridade("PARIDADE_LEITOR_PH");
    r.ControleFluxoLeitorPH = fluxo("CONTROLE_FLUXO_LEITOR_PH");
    r.TerminalPossuiLeitorPH = integer("UTILIZA_LEITOR_PH");
    r.StringInicioLeitorPH = text("STRING_INICIO_LEITOR_PH");
    r.StringFimLeitorPH = text("STRING_FIM_LEITOR_PH");
    r.TamanhoMedicaoPH = integer("TAMANHO_MEDICAO_PH");
    r.PosicaoInicioMedicaoPH = integer("POSICAO_INICIO_MEDICAO_PH");
    r.NumeroDecimaisMedicaoPH = integer("NUMERO_DECIMAIS_MEDICAO_PH");
    r.UsaSpoolImpressaoEtiqueta = flag("USA_SPOOL_IMPRESSAO_ETIQUETA");
    r.TerminalSemPortaSerial = integer("TERMINAL_SEM_PORTA_SERIAL");
    r.utilizaRFID = integer("UTILIZA_RFID");
    r.EquipClasConfirmacaoAuto = flag("EQUIP_CLAS_CONFIRMACAO_AUTO");
    r.EquipClasCarcIniStr = text("EQUIP_CLAS_CARC_INI_STR");
    r.EquipClasCarcFimStr = text("EQUIP_CLAS_CARC_FIM_STR");
    r.EquipClasPortaComunicacao = upper("EQUIP_CLAS_PORTA");
    r.EquipClasBitsSegundos = integer("EQUIP_CLAS_BITS_SEGUNDOS");
    r.EquipClasBitsDados = integer("EQUIP_CLAS_BITS_DADOS");
    r.EquipClasBitsParada = integer("EQUIP_CLAS_BITS_PARADA");
    r.EquipClasParidade = paridade("EQUIP_CLAS_PARIDADE");
    r.EquipClasControleFluxo = fluxo("EQUIP_CLAS_CONTROLE_FLUXO");
    r.PosicaoInicialToucinho = small("EQUIP_CLAS_INICIO_TOUCINHO");
    r.TamanhoToucinho = small("EQUIP_CLAS_TAMANHO_TOUCINHO");
    r.PosicaoInicialLombo = small("EQUIP_CLAS_INICIO_LOMBO");
    r.TamanhoLombo = small("EQUIP_CLAS_TAMANHO_LOMBO");
    r.PosicaoCarneMagra = small("EQUIP_CLAS_INICIO_PCM");
    r.TamanhoCarneMagra = small("EQUIP_CLAS_TAMANHO_PCM");
    r.ComandoLeituraPrix = small("COMANDO_LEITURA_BALANCA");
    r.protocoloBalancaPrix = small("PROTOCOLO_CAPTURA_PESO");
    r.trocarProdBalancaZerada = small("TROCAR_PROD_BALANCA_ZERADA");
    // The same column also fills protocoloBalancaPrix, so after loading the two fields are equal.
    r.protocoloCapturaPeso = small("PROTOCOLO_CAPTURA_PESO");
    r.portaImpressora1 = text("PORTA_IMPRESSORA_1");
    r.portaImpressora2 = text("PORTA_IMPRESSORA_2");
    r.balancaComunicacao = text("COMUNICACAO");
    r.balancaIP = text("IP");
    r.balancaIpPorta = small("IP_PORTA");
    r.terminalDIF = small("TERMINAL_DIF");
    r.detectar_porta_serial = small("DETECTAR_PORTA_SERIAL");
    r.id_parametro_balanca_item = key("ID_PARAMETRO_BALANCA_ITEM");
    r.id_parametro_balanca = key("ID_PARAMETRO_BALANCA");
    // Passes the record's own default of 3 as the fallback, so a missing row, column or usable
    // value leaves it as it was.
    r.TempoSemLeitura = tempoSemLeitura(CodigoEmpresa, NomeEstacao, r.TempoSemLeitura);
    return r;
}

// Compares with '0' to '9' directly because QChar::isDigit would also accept digits of other
// scripts. Signs and separators are dropped without a trace: "-12,5 kg" becomes "125", so the
// result is not a weight.
QString SomenteNumeros(const QString &texto)
{
    QString out;
    out.reserve(texto.size());
    for (const QChar c : texto)
        if (c >= u'0' && c <= u'9')
            out.append(c);
    return out;
}

// Always starts by closing the device. For a serial port the result is final; for a socket it is
// false even while a connection is under way, so false alone does not mean failure there.
bool AbrirPortaComunicacao(QObject *device, TParametrizacaoPeriferico p)
{
    bool result = false;
    // The folder must exist before the close below, which may write PORT.INI into it.
    QDir().mkpath(PastaTemporaria());
    // Closing first also releases the port's lock; otherwise PortaExiste would find this very port
    // taken and report it as missing. If the port was open, its current settings are now in
    // PORT.INI, ready for the branch without a set-up.
    FecharPortaComunicacao(device);

    if (auto *port = qobject_cast<QSerialPort *>(device)) {
        const QString nome = scale::portName(p);
        if (p.Parametrizado) {
            port->setPortName(scale::devicePath(nome));
            // An unknown rate or data size leaves the port's present value, so a bad column does
            // not block the opening.
            if (scale::isSupportedBaudRate(p.BitsSegundos))
                port->setBaudRate(p.BitsSegundos);
            if (p.BitsDados >= 5 && p.BitsDados <= 8)
                port->setDataBits(static_cast<QSerialPort::DataBits>(p.BitsDados));
            setStopBits(*port, p.BitsParada);
            // Indexed by TParidadePeriferico, so the entries must keep the order of that enum:
            // ppImpar is 2 and picks OddParity. Qt's own parity numbers differ, which rules out a
            // plain cast.
            static constexpr QSerialPort::Parity parity[] = {QSerialPort::NoParity, QSerialPort::EvenParity,
                                                             QSerialPort::OddParity, QSerialPort::MarkParity,
                                                             QSerialPort::SpaceParity};
            // A value beyond the enum falls back to space parity, the same choice paridadeDeTexto
            // makes for unknown text.
            port->setParity(parity[p.Paridade <= ppEspaco ? p.Paridade : ppEspaco]);
            static constexpr QSerialPort::FlowControl flow[] = {QSerialPort::NoFlowControl,
                                                                QSerialPort::HardwareControl,
                                                                QSerialPort::SoftwareControl};
            // Indexed in the order of TControleFluxo; a value out of range means no flow control.
            port->setFlowControl(flow[p.ControleFluxo <= cfSoftware ? p.ControleFluxo : cfNenhum]);
        } else {
            scale::loadSerialSettings(*port, PastaTemporaria() + QStringLiteral("PORT.INI"));
        }
        // A port that will not open leaves no readings; that is the whole report.
        if (nome.isEmpty())
            return false;
        // Two flags keep three outcomes apart. Only a probe that ran and answered no brings up the
        // warning; an exception, or an open that fails after a good probe, just returns false.
        bool exists = false;
        bool failed = false;
        try {
            exists = PortaExiste(nome);
            if (exists && port->open(QIODevice::ReadWrite)) {
                // The lines can be changed only through an open handle, and they should drop at
                // once after the open has raised them. Clearing the buffers next discards bytes
                // from before this point, so the first reading does not start with old data.
                scale::lowerControlLines(*port);
                port->clear(QSerialPort::AllDirections);
                result = true;
            }
        } catch (...) {
            failed = true;
        }
        if (!exists && !failed)
            core::dialogs().warning(
                QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.")
                    .arg(nome));
        return result;
    }

    if (auto *socket = qobject_cast<QTcpSocket *>(device)) {
        socket->abort();
        // A plain sleep: it holds up the calling thread for 250 ms and no events are handled
        // meanwhile.
        QThread::msleep(250);
        // Must be set before the connect, so that SocketConectado can still name the address after
        // a failure.
        socket->setProperty(kHostProperty, p.balancaIP);
        // The field is 16 bits wide; read it unsigned so ports above 32767 stay usable.
        const quint16 ipPort = static_cast<quint16>(p.balancaIpPorta);
        socket->setProperty(kPortProperty, static_cast<int>(ipPort));
        // Returns at once; the connection goes on in the event loop. The state check that follows
        // can only catch what is refused immediately, and a later failure shows up in
        // SocketConectado.
        socket->connectToHost(p.balancaIP, ipPort);
        // What fails at once (no host, bad port) is what the component raised on open.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            core::dialogs().warning(QStringLiteral("Não foi possível abrir a porta de comunicação \"%1:%2\r%3")
                                        .arg(p.balancaIP)
                                        .arg(ipPort)
                                        .arg(socket->errorString()));
        return false;
    }

    core::dialogs().warning(QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!"));
    return false;
}

// Does nothing for a null pointer, another kind of object, or a device that is already closed, so
// callers need not check first.
void FecharPortaComunicacao(QObject *device)
{
    if (auto *port = qobject_cast<QSerialPort *>(device)) {
        if (!port->isOpen())
            return;
        // An empty folder argument selects the temporary folder, the same place
        // AbrirPortaComunicacao loads from.
        SalvarConfiguracaoPorta(port, QString(), QStringLiteral("PORT.INI"));
        port->clear(QSerialPort::AllDirections);
        port->close();
        return;
    }
    if (auto *socket = qobject_cast<QTcpSocket *>(device)) {
        // abort drops the connection at once and discards unsent data, where a normal disconnect
        // would wait to send it.
        if (socketActive(*socket))
            socket->abort();
    }
}

void SalvarConfiguracaoPorta(QSerialPort *port, const QString &folder, const QString &fileName)
{
    try {
        QString dir = core::trim(folder).isEmpty() ? PastaTemporaria() : folder;
        // The file name is appended directly, so the folder has to end in exactly this separator:
        // "/tmp/x" and "/tmp/x/" lead to the same file.
        if (!dir.endsWith(u'/'))
            dir += u'/';
        scale::saveSerialSettings(*port, dir + fileName);
    } catch (...) {
        // Losing the remembered settings is harmless: the station row still has them.
    }
}

// Tests by really opening the device for reading and writing, so missing access rights also count
// as missing.
bool PortaExiste(const QString &name)
{
    // QSerialPort takes the port's lock file, so a port open elsewhere (also here) counts as missing.
    QSerialPort probe;
    probe.setPortName(scale::devicePath(name));
    if (!probe.open(QIODevice::ReadWrite))
        return false;
    // The lock must be gone before returning, since AbrirPortaComunicacao opens the same device
    // next through its own QSerialPort.
    probe.close();
    return true;
}

// Call it after AbrirPortaComunicacao on a socket. A slow connection still in progress after the
// waits gives true without a warning; false means the attempt has ended or the socket is closing.
bool SocketConectado(QTcpSocket *socket)
{
    waitKeepingEventsAlive(300);
    QCoreApplication::processEvents();
    waitKeepingEventsAlive(300);
    QCoreApplication::processEvents();
    if (socketActive(*socket))
        return true;
    core::dialogs().warning(QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.")
                                .arg(hostAndPort(*socket)));
    return false;
}

QString PastaTemporaria()
{
    return core::privateTempDir() + u'/';
}

namespace scale {

// "ttyS0" becomes "/dev/ttyS0", while a full path such as "/dev/ttyS0" is returned unchanged, so
// applying it twice does no harm.
QString devicePath(const QString &portName)
{
    if (portName.contains(u'/'))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

// With "ttyUSB0" stored, PortaComunicacao loads as "TTYUSB0"; the two match in upper case and
// "ttyUSB0" is returned. If a caller then writes "ttyS1" into PortaComunicacao, they no longer
// match and "ttyS1" wins.
QString portName(const TParametrizacaoPeriferico &p)
{
    return p.storedPortName.toUpper() == p.PortaComunicacao ? p.storedPortName : p.PortaComunicacao;
}

void lowerControlLines(QSerialPort &port)
{
    // This is a mask of lines to clear, not their new state: TIOCMBIC switches off the named bits
    // and leaves the other lines as they are.
    int lines = TIOCM_DTR;
    if (port.flowControl() != QSerialPort::HardwareControl)
        lines |= TIOCM_RTS;
    // A device without modem lines (a pseudo-terminal) has none to lower.
    ::ioctl(static_cast<int>(port.handle()), TIOCMBIC, &lines);
}

// Only exact matches count. The 0 of an unfilled set-up is refused, which is how a port keeps its
// earlier rate.
bool isSupportedBaudRate(int baud)
{
    static constexpr int rates[] = {110,   300,   600,   1200,  2400,  4800,   9600,  14400,
                                    19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (int r : rates)
        if (r == baud)
            return true;
    return false;
}

// Works on raw column texts, unlike AbrirPortaComunicacao, which receives enums already converted
// without regard to letter case. It only sets properties and does not open the port.
void applyStationSerialSettings(QSerialPort &port, const StationSerialSettings &s)
{
    if (!s.porta.isEmpty())
        port.setPortName(devicePath(s.porta));
    if (isSupportedBaudRate(s.bitsSegundos))
        port.setBaudRate(s.bitsSegundos);
    if (s.bitsDados >= 5 && s.bitsDados <= 8)
        port.setDataBits(static_cast<QSerialPort::DataBits>(s.bitsDados));
    setStopBits(port, s.bitsParada);
    // The last branch catches whatever is left, so an empty parity text also gives space parity.
    if (s.paridade == QStringLiteral("Nenhum"))
        port.setParity(QSerialPort::NoParity);
    else if (s.paridade == QStringLiteral("Par"))
        port.setParity(QSerialPort::EvenParity);
    else if (s.paridade == QStringLiteral("Ímpar"))
        port.setParity(QSerialPort::OddParity);
    else if (s.paridade == QStringLiteral("Marca"))
        port.setParity(QSerialPort::MarkParity);
    else
        port.setParity(QSerialPort::SpaceParity);
    // There is deliberately no final branch here, in contrast to parity: unknown text changes
    // nothing.
    if (s.controleFluxo == QStringLiteral("Nenhum"))
        port.setFlowControl(QSerialPort::NoFlowControl);
    else if (s.controleFluxo == QStringLiteral("Hardware"))
        port.setFlowControl(QSerialPort::HardwareControl);
    else if (s.controleFluxo == QStringLiteral("Software"))
        port.setFlowControl(QSerialPort::SoftwareControl);
}

// Stores Qt's numeric enum values rather than the set-up texts, so the file is meant for
// loadSerialSettings and not for the text converters above.
void saveSerialSettings(QSerialPort &port, const QString &file)
{
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Serial"));
    // Qt reports the name without its "/dev/" prefix, which is why loading passes it through
    // devicePath again.
    s.setValue(QStringLiteral("Port"), port.portName());
    s.setValue(QStringLiteral("BaudRate"), port.baudRate());
    s.setValue(QStringLiteral("DataBits"), static_cast<int>(port.dataBits()));
    s.setValue(QStringLiteral("StopBits"), static_cast<int>(port.stopBits()));
    s.setValue(QStringLiteral("Parity"), static_cast<int>(port.parity()));
    s.setValue(QStringLiteral("FlowControl"), static_cast<int>(port.flowControl()));
    s.endGroup();
    // Writes the file now instead of leaving it to the destructor.
    s.sync();
}

// Checks each value on its own: a missing, unreadable or out-of-range entry leaves that one
// setting of the port alone and the rest still apply. Without a file the port stays as it is.
void loadSerialSettings(QSerialPort &port, const QString &file)
{
    if (!QFile::exists(file))
        return;
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Serial"));
    const QString name = s.value(QStringLiteral("Port")).toString();
    if (!name.isEmpty())
        port.setPortName(devicePath(name));
    // Each toInt overwrites this flag, so it must be tested before the next value is read. A
    // missing key also makes it false.
    bool ok = false;
    const int baud = s.value(QStringLiteral("BaudRate")).toInt(&ok);
    if (ok && isSupportedBaudRate(baud))
        port.setBaudRate(baud);
    const int data = s.value(QStringLiteral("DataBits")).toInt(&ok);
    if (ok && data >= 5 && data <= 8)
        port.setDataBits(static_cast<QSerialPort::DataBits>(data));
    const int stop = s.value(QStringLiteral("StopBits")).toInt(&ok);
    // Qt numbers these 1, 3 and 2 for one, one and a half, and two stop bits, so 3 in the file
    // means 1.5.
    if (ok && (stop == QSerialPort::OneStop || stop == QSerialPort::OneAndHalfStop || stop == QSerialPort::TwoStop))
        port.setStopBits(static_cast<QSerialPort::StopBits>(stop));
    const int parity = s.value(QStringLiteral("Parity")).toInt(&ok);
    // Qt's parity values are 0 and 2 to 5; 1 lies inside the range but names no parity, so it is
    // excluded separately.
    if (ok && parity >= QSerialPort::NoParity && parity <= QSerialPort::MarkParity && parity != 1)
        port.setParity(static_cast<QSerialPort::Parity>(parity));
    const int flow = s.value(QStringLiteral("FlowControl")).toInt(&ok);
    if (ok && flow >= QSerialPort::NoFlowControl && flow <= QSerialPort::SoftwareControl)
        port.setFlowControl(static_cast<QSerialPort::FlowControl>(flow));
}

} // namespace scale
