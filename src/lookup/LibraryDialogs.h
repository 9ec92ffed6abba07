#pragma once

namespace lookup {

// Load time: creates TF_PesquisaGlobal, TF_PesquisaGlobal2, TF_PesquisaGlobal5 and
// TF_PesquisaGlobal5Report, in this order, and sets their library-wide references.
// Needs a QApplication. Idempotent.
void createLibraryDialogs();
// LibExit: frees the three single-choice lookups, emptying each reference first.
void releaseLibraryDialogs();
// Unload: frees the report lookup, which outlives LibExit.
void releaseReportDialog();

} // namespace lookup
