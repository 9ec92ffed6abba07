#pragma once

#include "scale/Rotinas.h"

#include <QString>

namespace scalemonitor {

// The parser's settings from an ini file whose keys are the TParametrizacaoPeriferico fields
// the parser uses ("TamanhoBuffer=12"); keys missing keep the set-up's defaults. Blank lines,
// ";" or "#" comments and [section] lines are allowed. CaracterEstab is one character ("c", or
// \xHH: a blank survives either way); the others are whole numbers; protocoloCapturaPeso 10 to
// 13 selects a named dialect. Throws Erro naming the file, line and problem.
TParametrizacaoPeriferico readConfig(const QString &file);

} // namespace scalemonitor
