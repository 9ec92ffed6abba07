// Loads the plug-in into a process that has no Qt application object, as a non-Qt host
// would, and checks that the library makes one for its windows and frees it at unload.
// With --exit-loaded it calls LibExit and ends the process with the library still loaded,
// as a host that never unloads does.
#include "korvo_pesagem.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <plug-in> [--exit-loaded]\n", argv[0]);
        return 2;
    }
    const bool exitLoaded = argc > 2 && std::strcmp(argv[2], "--exit-loaded") == 0;
    if (QCoreApplication::instance()) {
        std::fprintf(stderr, "an application object exists before loading\n");
        return 3;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 4;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "the library did not make a QApplication\n");
        return 5;
    }
    const int windows = static_cast<int>(QApplication::topLevelWidgets().size());
    if (windows == 0) {
        std::fprintf(stderr, "the library created no window at load\n");
        return 6;
    }
    auto libExit = reinterpret_cast<LibExitFn>(dlsym(lib, "LibExit"));
    if (!libExit) {
        std::fprintf(stderr, "LibExit missing\n");
        return 7;
    }
    libExit();
    if (exitLoaded) {
        std::puts("ok");
        return 0;
    }
    if (dlclose(lib) != 0) {
        std::fprintf(stderr, "dlclose: %s\n", dlerror());
        return 8;
    }
    if (QCoreApplication::instance()) {
        std::fprintf(stderr, "the library's application object outlived the library\n");
        return 9;
    }
    std::puts("ok");
    return 0;
}
