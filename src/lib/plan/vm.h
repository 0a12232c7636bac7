// SPDX-License-Identifier: Apache-2.0
// Virtual-machine selection and execution-environment (".ee") files.
#pragma once

#include "lib/plan/runtime.h"

// The installation's own runtime folder (relative to the program folder).
extern const char* const shippedVMDir;  // "jre/bin/"

// What determineVM chose: a java executable (child mode) or a VM library
// (in process); malloc'd. The launch's own (launch.vm).
struct VMSelection {
    char* javaVM = nullptr;
    char* jniLib = nullptr;
    char* resolvedVM = nullptr;  // the -vm value resolved (or the folder's default.ee)
};

// The properties and lines of the execution-environment file in use (launch.ee).
struct EESettings {
    char* eeExecutable = nullptr;
    char* eeConsole = nullptr;
    char* eeLibrary = nullptr;
    // The library path (':'-joined), or null; when set it replaces the folders
    // around the library in the search path.
    char* eeLibPath = nullptr;
    char** eeVMarg = nullptr;
    int nEEargs = 0;
};

// The VM to launch, into vm and ee, with the search noted in search; the mode,
// or -1 with what was searched in *msg.
int determineVM(VMSelection& vm, EESettings& ee, RuntimeSearch& search, char** msg);
int vmEEProps(VMSelection& vm, EESettings& ee, RuntimeSearch& search, const char* eeFile, char** msg);
int processEEProps(EESettings& ee, const char* eeFile);
