// PENDING: empty stand-ins for the weighing half of the station form, so the screen half builds
// and runs on its own. They do nothing at all: no capture, no recording, no labels, no reversal,
// no traceability. Delete this file when U_PesagemAbateNovo_Pesagem.cpp lands.
#include "weighing/U_PesagemAbateNovo.h"

void TF_PesagemAbateNovo::IniciaRastreabilidade() {}
void TF_PesagemAbateNovo::CarregaTaraEFatores() {}
void TF_PesagemAbateNovo::ConfiguraEtiquetasSimultaneas() {}
void TF_PesagemAbateNovo::ComPortRxChar(const QString &) {}
void TF_PesagemAbateNovo::ssClientBalancaRead(const QString &) {}
void TF_PesagemAbateNovo::btnEstornarClick() {}
