// Drives the GTK window-system layer from the command line, built from the
// shared sources alone (as each deliverable builds them):
//   gtkmsg show TITLE MESSAGE [N]  displayMessage (N times), then exit 0
//   gtkmsg init                 initWindowSystem twice; prints
//                               "first=R second=R gtkOpens=N isGtk4=B ZYT_GTK4=V"
//   gtkmsg load                 loadGtk once; prints "load=R isGtk4=B ZYT_GTK4=V"
// The GTK libraries opened are counted through a linker wrap of dlopen.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvaneCommon.h"
#include "korvaneGtk.h"

namespace {
int gtkOpens = 0;
}

extern "C" void* __real_dlopen(const char* file, int flags);

extern "C" void* __wrap_dlopen(const char* file, int flags) {
    if (file != nullptr && strncmp(file, "libgtk-", 7) == 0) ++gtkOpens;
    return __real_dlopen(file, flags);
}

const char* getOfficialName() {
    const char* name = getenv("GTKMSG_NAME");
    return name != nullptr ? name : "Gtkmsg";
}


namespace {

void printState(const char* first, int result) {
    const char* policy = getenv("ZYT_GTK4");
    printf("%s=%d isGtk4=%d ZYT_GTK4=%s\n", first, result, isGtk4(), policy != nullptr ? policy : "(unset)");
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "show") == 0) {
        int times = argc == 5 ? atoi(argv[4]) : 1;
        for (int i = 0; i < times; ++i) displayMessage(argv[2], argv[3]);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "init") == 0) {
        int first = initWindowSystem(&argc, argv);
        int second = initWindowSystem(&argc, argv);
        printf("first=%d second=%d gtkOpens=%d ", first, second, gtkOpens);
        printState("saveArgc", saveArgc);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "load") == 0) {
        printState("load", loadGtk());
        return 0;
    }
    fprintf(stderr, "usage: gtkmsg show TITLE MESSAGE [N] | init | load\n");
    return 2;
}
