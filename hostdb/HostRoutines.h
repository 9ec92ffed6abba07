#pragma once

#include <QString>

namespace hostdb {

// Registers the host database's stored routines (error texts, accounting inconsistencies,
// layout use, integration log, quartering reversal, lot head count) in the process-wide
// routine registry. Safe to call any number of times.
void registerHostRoutines();

// korvo.pkg_erro.mensagem_erro: the user's wording of a raw database error. Known engine
// errors become a Portuguese explanation; anything else comes back unchanged.
QString mensagemErro(const QString &raw);

} // namespace hostdb
