#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

class QObject;
class QSerialPort;
class QTcpSocket;

enum TParidadePeriferico : std::uint8_t { ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco };

enum TControleFluxo : std::uint8_t { cfNenhum, cfHardware, cfSoftware };

// A station's peripheral set-up: the scale, its link, the readers and the label printers.
struct TParametrizacaoPeriferico {
    bool Parametrizado = false;
    bool ArmazenaBuffer = false;
    QString Balanca;
    QString TipoRotinaBalanca;
    QString PortaComunicacao;
    // PORTA as stored. PortaComunicacao is its upper-case form, but device names here are
    // case-sensitive: scale::portName picks the name to open.
    QString storedPortName;
    int TempoEspera = 0;
    QString CaracterEstab;
    QString CaracterOsc;
    QString MascaraStringPeso;
    int UtilizaEstabilizacaoBalanca = 1;
    int UtilizaEstabilizacaoBalancao = 1;
    int TamanhoBuffer = 0;
    int TamanhoString = 0;
    int NumeroDecimais = 0;
    int CaracterInicio = 0;
    int CaracterFim = 0;
    int PosicoesInicioPeso = 0;
    int PosicoesInicioEstab = 0;
    int QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    int BitsSegundos = 0;
    int BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = ppNenhum;
    TControleFluxo ControleFluxo = cfNenhum;
    int IntervaloPeso = 0;
    QString PortaComunicacaoLeitor;
    QString TipoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    int BitsSegundosLeitor = 0;
    int BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = ppNenhum;
    TControleFluxo ControleFluxoLeitor = cfNenhum;
    int EnviarFeedBackLeitorSerial = 0;
    int FormaEnvioPeso = 0;
    int PosicaoInicioIndicadorPesagem = 0;
    int TamanhoIndicadorPesagem = 0;
    int AtivaLeitor2 = 0;
    QString PortaComunicacaoLeitor2;
    QString TipoLeitor2;
    QString StringInicioLeitor2;
    QString StringFimLeitor2;
    int BitsSegundosLeitor2 = 0;
    int BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = cfNenhum;
    int EnviarFeedBackLeitorSerial2 = 0;
    QString PortaComunicacaoLeitorPH;
    QString TipoLeitorPH;
    int BitsSegundosLeitorPH = 0;
    int BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = cfNenhum;
    int TerminalPossuiLeitorPH = 0;
    QString StringInicioLeitorPH;
    QString StringFimLeitorPH;
    int TamanhoMedicaoPH = 0;
    int PosicaoInicioMedicaoPH = 0;
    int NumeroDecimaisMedicaoPH = 0;
    bool UsaSpoolImpressaoEtiqueta = false;
    int TerminalSemPortaSerial = 0;
    int utilizaRFID = 0;
    bool EquipClasConfirmacaoAuto = false;
    QString EquipClasCarcIniStr;
    QString EquipClasCarcFimStr;
    QString EquipClasPortaComunicacao;
    int EquipClasBitsSegundos = 0;
    int EquipClasBitsDados = 0;
    double EquipClasBitsParada = 0;
    TParidadePeriferico EquipClasParidade = ppNenhum;
    TControleFluxo EquipClasControleFluxo = cfNenhum;
    qint16 PosicaoInicialToucinho = 0;
    qint16 TamanhoToucinho = 0;
    qint16 PosicaoInicialLombo = 0;
    qint16 TamanhoLombo = 0;
    qint16 PosicaoCarneMagra = 0;
    qint16 TamanhoCarneMagra = 0;
    qint16 ComandoLeituraPrix = 0;
    qint16 protocoloBalancaPrix = 0;
    qint16 trocarProdBalancaZerada = 0;
    qint16 protocoloCapturaPeso = 0;
    QString portaImpressora1;
    QString portaImpressora2;
    QString balancaComunicacao;
    QString balancaIP;
    qint16 balancaIpPorta = 0;
    qint16 terminalDIF = 0;
    qint16 detectar_porta_serial = 0;
    QVariant id_parametro_balanca_item = QVariant(0);
    QVariant id_parametro_balanca = QVariant(0);
    // Seconds without a frame before the station shows the reading as stale (TEMPO_SEM_LEITURA).
    int TempoSemLeitura = 3;
};

// Parity and flow-control texts of the set-up table; letter case is ignored.
TParidadePeriferico paridadeDeTexto(const QString &texto);
TControleFluxo controleFluxoDeTexto(const QString &texto);

// The station's set-up (company, station name, scale item: 0 = the default item).
// No row leaves Parametrizado false; database errors reach the caller.
TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int CodigoEmpresa, const QString &NomeEstacao,
                                                           int ItemBalanca = 0);

// Only the digits 0 to 9, in order.
QString SomenteNumeros(const QString &texto);

// The device is a QSerialPort or a QTcpSocket; anything else is refused with a warning.
// True only when a serial port was opened.
bool AbrirPortaComunicacao(QObject *device, TParametrizacaoPeriferico p);
void FecharPortaComunicacao(QObject *device);
// Folder blank = PastaTemporaria.
void SalvarConfiguracaoPorta(QSerialPort *port, const QString &folder, const QString &fileName);
bool PortaExiste(const QString &name);
// Lets the connect run for about 600 ms; warns when the socket is not active.
bool SocketConectado(QTcpSocket *socket);
// The private temporary folder, ending in a separator.
QString PastaTemporaria();

namespace scale {

// A port name without "/" names a device in /dev.
QString devicePath(const QString &portName);

// The name of the set-up's serial port as stored, while PortaComunicacao still is its upper-case
// form; PortaComunicacao itself when the caller put another port there.
QString portName(const TParametrizacaoPeriferico &p);

// Linux raises DTR and RTS on every open of a serial device, and some indicators react to
// them; the station's port keeps both off, except RTS under the hardware handshake, which
// drives it. For an open port.
void lowerControlLines(QSerialPort &port);

// Baud rates the station knows; any other value leaves the port's rate alone.
bool isSupportedBaudRate(int baud);

// The serial columns of the station row ("Porta", "Bits_Segundos", "Bits_Dados", "Bits_Parada",
// "Paridade", "Controle_Fluxo"), as stored.
struct StationSerialSettings {
    QString porta;
    int bitsSegundos = 0;
    int bitsDados = 0;
    double bitsParada = 0;
    QString paridade;
    QString controleFluxo;
};

// Sets a closed port up from the station row (an empty port name leaves the port's). The texts are compared exactly, letter case
// included ("NENHUM" is not "Nenhum" and gives space parity); an unknown baud rate, data
// size or flow control leaves the port's own setting alone.
void applyStationSerialSettings(QSerialPort &port, const StationSerialSettings &s);

// The serial settings the station stores in and reads from "PORT.INI".
void saveSerialSettings(QSerialPort &port, const QString &file);
void loadSerialSettings(QSerialPort &port, const QString &file);

} // namespace scale
