// Platform hooks, constants and records shared by the companion library's modules.
#pragma once

#include <cstdint>

// Outcome of one virtual-machine launch; allocated with calloc, errorMessage
// with malloc, both freed by the caller.
struct JavaResults {
    int32_t launchResult;
    int32_t runResult;
    char* errorMessage;
};

constexpr int MODE_IN_PROCESS = 1;
constexpr int MODE_CHILD_PROCESS = 2;
constexpr int EXIT_RESTART = 23;
constexpr int EXIT_RELAUNCH = 24;

// VM library location and library search path (korvaneNix).
char* findVMLibrary(const char* command);           // malloc'd, or null; may re-execute
char* findLib(const char* command);                 // malloc'd, or null; no side effects
char** getVMLibrarySearchPath(const char* vmLib);   // malloc'd entries and array
const char* getVMArch();
void adjustLibraryPath(const char* vmLib);
void restartLauncher(const char* program, char** args);
void processVMArgs(char*** vmargs);
