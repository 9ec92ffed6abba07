#pragma once

#include <QStringList>

// The station's statements. Every one runs on "Data_Base" through the Oracle dialect; the ones
// the station builds at run time from fixed lines keep those lines here too.
namespace weighing::sql {

extern const QStringList Q_Parametro;
extern const QStringList Q_Parametro_Balanca;
extern const QStringList Q_TestaMetodo;
// The queue, in line order. Its LINHA column (the row's place, 1 = next) is 0 here: the dataset
// that opens it numbers the rows (db::Dataset::setRowNumberField).
extern const QStringList Q_ProxRegistroAbate;
// The queue's row of one animal's side (:id_registro_abate, :banda), as Q_ProxRegistroAbate
// gives it; none when that side has left the queue.
extern const QStringList CabecaFila;
// The animal row a recording or a reversal is about to change, locked until the step ends.
extern const QStringList TravaAnimal;
// The lot's purchase order, its sequence and purchasing agent (:id_lote_abate).
extern const QStringList LoteDoAnimal;
// Which station weighed a side (one row per side), written and removed with the side.
extern const QStringList GravaEstacao;
extern const QStringList ExcluiEstacao;
// Holds of the side each station has on its hook.
extern const QStringList ReservasDeOutras;
extern const QStringList LiberaReservas;
extern const QStringList LiberaReservasDaEstacao;
extern const QStringList Reserva;
extern const QStringList Agora;
extern const QStringList Q_LoteAbate;
extern const QStringList Q_Cabecalho;
extern const QStringList qryTaraGrupoEspecie;
extern const QStringList FatoresDesconto;
QStringList ArredondaPeso(int intervalo);
extern const QStringList Q_GravaPesagem;
extern const QStringList Upd_Principal_Insert;
extern const QStringList Upd_Principal_Modify;
extern const QStringList Q_TotalCarcaca;
extern const QStringList Q_ClassifPeso;
QStringList MarcaPesagem(bool ladoA);
extern const QStringList VerificaVinculo;
extern const QStringList Q_LogBalanca;
extern const QStringList Q_UltimoPeso;
extern const QStringList BuscaContaCorrente;
extern const QStringList ExcluiContaCorrente;
// The weight of the side's other half, read inside the reversal: it may have arrived since.
QStringList OutraBanda(bool ladoA);
// The undo blocks run inside the reversal's transaction, which commits them with the stock
// account entry, the station's note and the cancellation's report.
QStringList EstornoBandaUnica(bool ladoA);
QStringList EstornoBandaDupla(bool ladoA);
// The weighed grid, most recent side first; LINHA numbered by the dataset, as the queue's.
extern const QStringList Q_GridPrincipal;
// The weighed grid's rows of one carcass (:ID_CARCACA_PESAGEM), columns and order as above.
extern const QStringList Q_GridPrincipalCarcaca;
extern const QStringList Q_TotalLote;
extern const QStringList Q_TotalDia;
// The day's totals as the station keeps them: per lot (or for one lot, :id_lote_abate), whose
// sums are Q_TotalDia's, and the day's heads. After its own recording the station reads the
// recorded lot alone instead of the whole day.
QStringList Q_TotalDiaLotes(bool umLote);
extern const QStringList Q_CabecasDia;
extern const QStringList Q_Tipificacao;
extern const QStringList Q_Classificacao;
extern const QStringList Q_Media;
extern const QStringList Q_MediaSexo;
extern const QStringList Q_Nomenclatura;

} // namespace weighing::sql
