// STUB: VM library location, LD_LIBRARY_PATH and restart.
#include "korvaneOS.h"
// Answers each library lookup with null and the architecture with "amd64"; the path, restart and
// argument calls return without acting.
char* findVMLibrary(const char*) { return nullptr; }
char* findLib(const char*) { return nullptr; }
char** getVMLibrarySearchPath(const char*) { return nullptr; }
const char* getVMArch() { return "amd64"; }
void adjustLibraryPath(const char*) {}
void restartLauncher(const char*, char**) {}
void processVMArgs(char***) {}
