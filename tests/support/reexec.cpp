// SPDX-License-Identifier: Apache-2.0
// Usage: kv_reexec REPORT LIBRARY [EE_LIBRARY_PATH]
// Hands its own command line to the library as the launcher would, then asks
// for the VM library. Each run appends what it saw to REPORT:
//   run <LD_LIBRARY_PATH or (unset)>
//   found <library or (null)> <LD_LIBRARY_PATH or (unset)>
// A re-execution shows as a second "run" line before the "found" line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "lib/start/nix.h"

namespace {

std::string libraryPath() {
    const char* v = getenv("LD_LIBRARY_PATH");
    return v ? v : "(unset)";
}

// Closed at once, so the line is on disk before an exec replaces the process.
bool append(const char* file, const std::string& line) {
    FILE* f = fopen(file, "a");
    if (!f) return false;
    fprintf(f, "%s\n", line.c_str());
    return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s REPORT LIBRARY [EE_LIBRARY_PATH]\n", argv[0]);
        return 2;
    }
    if (!append(argv[1], "run " + libraryPath())) return 3;
    setInitialArgs(argc, argv, nullptr, 0);
    char* lib = findVMLibrary(argv[2], argc > 3 ? argv[3] : nullptr);
    bool ok = append(argv[1], std::string("found ") + (lib ? lib : "(null)") + " " + libraryPath());
    free(lib);
    return ok ? 0 : 3;
}
