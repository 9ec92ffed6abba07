#pragma once

#include <QDateTime>

#include <functional>

class QDialog;
class QWidget;

namespace host {

// What the library is assembled from beyond this folder: the plug-in fills this in with
// whatever the build contains, so the library works, and says so, without the parts it lacks.
struct LibraryParts {
    // Creates the lookup dialogs (owned by the library's application object) and sets their
    // library-wide references. Empty when the build has no lookup dialogs.
    std::function<void()> createLookupDialogs;
    // Frees the lookup dialogs LibExit frees (not the report lookup dialog).
    std::function<void()> releaseLookupDialogs;
    // Frees what is left at unload (the report lookup dialog).
    std::function<void()> releaseAtUnload;
    // Creates the weighing station form and stores it in its library-wide reference.
    // Empty when the build has no station.
    std::function<QDialog *(QWidget *owner)> createStation;
};

// The library's life, in the order the host drives it.
// Load time: the application object, the dialogs, the data module, the date format.
void startUp(LibraryParts parts);
// DBSync: the error handler, the hand-off of the host's session, the language. The handle is
// the session of the driver the installation's database names (see handOffDriver).
void dbSync(void *databaseHandle);
// Ex_F_PesagemAbateNovo.
void openStation(bool modal);
// LibExit.
void libExit();
// Unload: what remains goes with the application object.
void unload();

// The workstation's clock (tests fix it; default: the local clock).
void setWorkstationClock(std::function<QDateTime()> clock);
QDateTime workstationNow();

// True when the server and local clocks differ by more than 3 hours (a modal opening is refused).
bool clocksTooFarApart(const QDateTime &server, const QDateTime &local);

inline const QString kClockMismatchMessage =
    QStringLiteral("Data/hora do servidor é muito diferente do computador local.");
inline const QString kStationUnavailableMessage =
    QStringLiteral("A tela de pesagem de abate não está disponível nesta versão da biblioteca.");

} // namespace host
