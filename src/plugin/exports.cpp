#include "korvo_pesagem.h"

#include "db/sqlite/OracleDialect.h"
#include "host/Library.h"
#include "hostdb/HostRoutines.h"

#include <QDialog>

// The station form and the lookup dialogs come from their own folders when the build has them:
//   weighing/U_PesagemAbateNovo.{h,cpp}: TF_PesagemAbateNovo(QWidget *owner), F_PesagemAbateNovo;
//   lookup/LibraryDialogs.h: lookup::createLibraryDialogs(), releaseLibraryDialogs(),
//   releaseReportDialog().
#if KORVO_HAS_WEIGHING
#include "weighing/U_PesagemAbateNovo.h"
#endif
#if KORVO_HAS_LOOKUP
#include "lookup/LibraryDialogs.h"
#endif

#define KORVO_EXPORT __attribute__((visibility("default")))

namespace {

host::LibraryParts libraryParts()
{
    host::LibraryParts parts;
#if KORVO_HAS_LOOKUP
    parts.createLookupDialogs = [] { lookup::createLibraryDialogs(); };
    parts.releaseLookupDialogs = [] { lookup::releaseLibraryDialogs(); };
    parts.releaseAtUnload = [] { lookup::releaseReportDialog(); };
#endif
#if KORVO_HAS_WEIGHING
    parts.createStation = [](QWidget *owner) -> QDialog * {
        F_PesagemAbateNovo = new TF_PesagemAbateNovo(owner);
        return F_PesagemAbateNovo.data();
    };
#endif
    return parts;
}

// Set when the library's static objects are being destroyed: that happens before the ELF
// destructor below only when the process exits with the library still loaded, and then there is
// nothing left to release (and the objects the unload would touch are gone).
bool staticsDestroyed = false;
struct StaticsSentinel {
    ~StaticsSentinel() { staticsDestroyed = true; }
};

// Runs when the library is loaded, after its own static data is initialised.
__attribute__((constructor)) void libraryLoaded()
{
    static StaticsSentinel sentinel;
    // The embedded engine speaks the host's SQL; its stored routines are C++ in this process.
    db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
    db::sqlite::installOracleDialect();
    host::startUp(libraryParts());
}

// Runs when the host unloads the library (before its static objects are destroyed).
__attribute__((destructor)) void libraryUnloaded()
{
    if (staticsDestroyed)
        return;
    host::unload();
    db::sqlite::uninstallOracleDialect();
}

} // namespace

extern "C" {

KORVO_EXPORT void DBSync(void * /*reserved1*/, void *databaseHandle, void * /*reserved2*/)
{
    host::dbSync(databaseHandle);
}

KORVO_EXPORT void Ex_F_PesagemAbateNovo(void * /*reserved*/, bool modal)
{
    host::openStation(modal);
}

KORVO_EXPORT void LibExit(void)
{
    host::libExit();
}

} // extern "C"
