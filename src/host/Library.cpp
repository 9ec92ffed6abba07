/*
 * Drives the library's life cycle: startUp stores the parts and builds the error form and the data
 * module, dbSync passes the host's session to that module, openStation shows the weighing form,
 * and libExit and unload take it all down. The parts, the station reference and the clock sit in
 * function-local statics, while the error form and the data module are globals that libExit sets
 * back to null. startUp has to come before dbSync, which throws once the data module is gone.
 */
#include "Library.h"

#include "core/Dialogs.h"
#include "core/Erro.h"
#include "core/Guard.h"
#include "host/LibraryApplication.h"
#include "host/U_Datamodule_Library.h"
#include "host/U_Erro.h"
#include "host/U_FuncoesGerais.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace host {
namespace {
LibraryParts &parts()
{
    static LibraryParts p;
    return p;
}

// The library-wide reference to the station, overwritten by every opening.
QPointer<QDialog> &station()
{
    // A QPointer, so the reference turns null by itself when a modal form is deleted at the end of
    // openStation.
    static QPointer<QDialog> s;
    return s;
}
} // namespace

void startUp(LibraryParts p)
{
    parts() = std::move(p);
    auto &app = LibraryApplication::instance();
    const bool gui = app.ensureApplication();
    // Without a GUI application no widget can be made: F_Erro stays null and the handler set by
    // dbSync writes to the log instead.
    if (gui) {
        if (parts().createLookupDialogs)
            parts().createLookupDialogs();
        F_Erro = new TF_Erro;
        app.adopt(F_Erro);
    }
    // The library's dates are "dd/mm/yyyy" by construction (core::formatDate).
    DataModule_Library = new TDataModule_Library;
}

void dbSync(void *databaseHandle)
{
    LibraryApplication::instance().ensureApplication();
    core::setErrorHandler([](const std::exception &e) {
        if (F_Erro)
            F_Erro->Translate(nullptr, e);
        else
            qWarning().noquote() << "Unhandled error:" << core::messageOf(e);
    });
    if (!DataModule_Library)
        throw Erro(QStringLiteral("A biblioteca já foi finalizada."));
    DataModule_Library->handOff(databaseHandle, handOffDriver());
}

namespace {
std::function<QDateTime()> &workstationClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

void setWorkstationClock(std::function<QDateTime()> clock)
{
    workstationClock() = std::move(clock);
}

QDateTime workstationNow()
{
    return workstationClock() ? workstationClock()() : QDateTime::currentDateTime();
}

bool clocksTooFarApart(const QDateTime &server, const QDateTime &local)
{
    // 0.125 day; exactly 3 hours still passes.
    constexpr qint64 limit = 3 * 60 * 60 * 1000;
    // Server 12:00 against local 08:59 gives 10,860,000 ms, over the limit of 10,800,000; the sign
    // only tells which clock is ahead, so both directions are tested.
    const qint64 diff = server.toMSecsSinceEpoch() - local.toMSecsSinceEpoch();
    return diff > limit || diff < -limit;
}

void openStation(bool modal)
{
    if (!parts().createStation) {
        core::dialogs().error(kStationUnavailableMessage);
        return;
    }
    auto &app = LibraryApplication::instance();
    if (!app.ensureApplication())
        throw Erro(QStringLiteral("A tela de pesagem precisa de uma aplicação gráfica."));
    QDialog *form = parts().createStation(nullptr);
    station() = form;
    // The registry holds a QPointer, so deleting the modal form here empties its entry and
    // releaseAll does not delete it a second time.
    app.adopt(form);
    // A modal form is released whatever happens; a non-modal one stays with the application object.
    std::unique_ptr<QDialog> owned(modal ? form : nullptr);

    const QDateTime servidor = DataHoraServidor();
    const QDateTime local = workstationNow();
    if (!modal) {
        form->show();
        return;
    }
    if (clocksTooFarApart(servidor, local)) {
        core::dialogs().warning(kClockMismatchMessage);
        return;
    }
    owned->exec();
}

void libExit()
{
    if (parts().releaseLookupDialogs)
        parts().releaseLookupDialogs();
    // Each global is nulled before its object is deleted, so unload can call libExit again after
    // the host has done so.
    if (TF_Erro *erro = std::exchange(F_Erro, nullptr))
        LibraryApplication::release(erro);
    delete std::exchange(DataModule_Library, nullptr);
    core::setErrorHandler({});
}

void unload()
{
    // A host that failed half-way may unload without calling LibExit: free its part too.
    if (QCoreApplication::instance()) {
        libExit();
        if (parts().releaseAtUnload)
            parts().releaseAtUnload();
    } else {
        delete std::exchange(DataModule_Library, nullptr);
        core::setErrorHandler({});
    }
    // Cleared only now because the release callbacks above are read from here.
    parts() = {};
    LibraryApplication::instance().shutDown();
}

} // namespace host
