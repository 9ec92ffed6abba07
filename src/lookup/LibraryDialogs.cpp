/*
 * Creates the shared lookup dialogs, keeping those that already exist, and releases them in two
 * separate groups, the report dialog on its own.
 */
#include "LibraryDialogs.h"

#include "C_PesquisaGlobal.h"
#include "C_PesquisaGlobal2.h"
#include "C_PesquisaGlobal5.h"
#include "C_PesquisaGlobal5Report.h"

#include <utility>

namespace lookup {

namespace {
template <typename T>
void release(T *&reference)
{
    // The reference becomes null before the delete, so a repeated release does nothing and
    // createLibraryDialogs can build the dialog anew.
    delete std::exchange(reference, nullptr);
}
} // namespace

void createLibraryDialogs()
{
    if (!F_PesquisaGlobal)
        F_PesquisaGlobal = new TF_PesquisaGlobal;
    if (!F_PesquisaGlobal2)
        F_PesquisaGlobal2 = new TF_PesquisaGlobal2;
    if (!F_PesquisaGlobal5)
        F_PesquisaGlobal5 = new TF_PesquisaGlobal5;
    if (!F_PesquisaGlobal5Report)
        F_PesquisaGlobal5Report = new TF_PesquisaGlobal5Report;
}

void releaseLibraryDialogs()
{
    release(F_PesquisaGlobal);
    release(F_PesquisaGlobal2);
    release(F_PesquisaGlobal5);
}

void releaseReportDialog()
{
    release(F_PesquisaGlobal5Report);
}

} // namespace lookup
