#include "LibraryApplication.h"

#include <QApplication>

namespace host {

LibraryApplication &LibraryApplication::instance()
{
    static LibraryApplication app;
    return app;
}

bool LibraryApplication::ensureApplication()
{
    if (!QCoreApplication::instance()) {
        // QApplication keeps references to these for its whole life.
        static int argc = 1;
        static char name[] = "korvo_pesagem";
        static char *argv[] = {name, nullptr};
        ownApp_ = new QApplication(argc, argv);
    }
    if (!postRoutineInstalled_) {
        // Windows must go before the application object does; the post routines of
        // QCoreApplication run first thing in its destructor.
        qAddPostRoutine(&LibraryApplication::applicationGoingAway);
        postRoutineInstalled_ = true;
    }
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

void LibraryApplication::applicationGoingAway()
{
    auto &self = instance();
    self.postRoutineInstalled_ = false;
    self.releaseAll();
}

void LibraryApplication::adopt(QWidget *window)
{
    if (!window)
        return;
    owned_.removeAll(nullptr);
    owned_.append(window);
}

void LibraryApplication::release(QWidget *window)
{
    delete window;
}

void LibraryApplication::releaseAll()
{
    // Newest first: later windows may refer to earlier ones.
    const auto windows = std::exchange(owned_, {});
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        delete it->data();
}

void LibraryApplication::shutDown()
{
    if (QCoreApplication::instance())
        releaseAll();
    else
        owned_.clear();
    if (postRoutineInstalled_) {
        // The routine lives in this library, which is about to be unmapped.
        qRemovePostRoutine(&LibraryApplication::applicationGoingAway);
        postRoutineInstalled_ = false;
    }
    delete std::exchange(ownApp_, nullptr);
}

} // namespace host
