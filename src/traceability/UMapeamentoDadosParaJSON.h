#pragma once

#include "UDeDadosParaJSON.h"

// The field maps of the service operations. Built by CriaMapeamentos at library load
// (a first use builds them too) and released by LiberaMapeamentos at unload.
void CriaMapeamentos();
void LiberaMapeamentos();

const TMapaDadosParaJSON &MapaEscalaAbate();
const TMapaDadosParaJSON &MapaNotasFiscais();
const TMapaDadosParaJSON &MapaClassificacaoAbate();
const TMapaDadosParaJSON &MapaCorrelacionamentoAbate();
const TMapaDadosParaJSON &MapaAtualizaPesoResgate();
const TMapaDadosParaJSON &MapaAtualizaPeso();
const TMapaDadosParaJSON &MapaCancelaPeso();
const TMapaDadosParaJSON &MapaCodigoBarras();
