// SPDX-License-Identifier: Apache-2.0
// Drives the GTK window-system layer from the command line, built from the
// shared sources alone (as each deliverable builds them):
//   gtkmsg show TITLE MESSAGE [N]  displayMessage (N times), then exit 0
//   gtkmsg init                 initWindowSystem twice; prints "first=R second=R
//                               reloaded=B saveArgc=N isGtk4=B ZYT_GTK4=V", where
//                               reloaded tells whether the second call loaded GTK again
//   gtkmsg load                 loadGtk once; prints "load=R loaded=B isGtk4=B ZYT_GTK4=V"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/common.h"
#include "shared/host.h"
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"

extern const Host host = {
    [] {
        const char* name = getenv("GTKMSG_NAME");
        return name != nullptr ? name : "Gtkmsg";
    },
    [] { return "/proc/self/exe"; },
};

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
        // Every load clears the whole record, this field with it.
        gtk.not_initialized = 1;
        int second = initWindowSystem(&argc, argv);
        printf("first=%d second=%d reloaded=%d ", first, second, gtk.not_initialized == 0 ? 1 : 0);
        printState("saveArgc", windowSystem.saveArgc);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "load") == 0) {
        int result = loadGtk();
        printf("load=%d ", result);
        printState("loaded", gtk.loaded ? 1 : 0);
        return 0;
    }
    fprintf(stderr, "usage: gtkmsg show TITLE MESSAGE [N] | init | load\n");
    return 2;
}
