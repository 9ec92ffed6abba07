#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace host {

// The library's application object: the Qt application (the host's, or one the library
// creates when it is loaded into a process that has none) and the owner of the library's
// long-lived windows. Top-level Qt widgets cannot have the application as their parent,
// so the windows the system says belong to it are registered here and freed by it.
class LibraryApplication {
public:
    static LibraryApplication &instance();

    // Makes sure a QApplication exists before any window is created. Returns false when the
    // process already runs a non-GUI QCoreApplication, in which no window can be made.
    bool ensureApplication();
    // True when the QApplication was created by the library (and is deleted at unload).
    bool ownsApplication() const { return ownApp_ != nullptr; }

    // Takes ownership of a top-level window (freed by releaseAll, or earlier by its own code).
    void adopt(QWidget *window);
    // Frees one window now if it is still alive.
    static void release(QWidget *window);
    // Frees every window still owned. Runs when the library is unloaded, or when the
    // application object is being destroyed, whichever comes first.
    void releaseAll();
    // Unload: frees the windows, then the application object if the library made it.
    void shutDown();

private:
    LibraryApplication() = default;
    static void applicationGoingAway();

    QList<QPointer<QWidget>> owned_;
    QObject *ownApp_ = nullptr;
    bool postRoutineInstalled_ = false;
};

} // namespace host
