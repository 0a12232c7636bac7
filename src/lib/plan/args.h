// SPDX-License-Identifier: Apache-2.0
// The companion library's entry state, its option parser, and the program's
// identity (path, folder, official name).
#pragma once

#include "shared/common.h"
#include "lib/export.h"
#include "shared/options.h"

// What the executable handed over through setInitialArgs.
struct EntryState {
    int initialArgc = 0;
    char** initialArgv = nullptr;
    char* korvaneLibrary = nullptr;
    int isConsoleLauncher = 0;  // this executable has no console variant: always 0
};
extern EntryState entry;

// Program identity (malloc'd strings owned by the library).
struct Identity {
    char* program = nullptr;
    char* programDir = nullptr;
    char* officialName = nullptr;
};
extern Identity identity;

KORVANE_EXPORT void setInitialArgs(int argc, char** argv, char* lib, int consoleLauncher);

void parseArgs(int* pArgc, char** argv);
void processDefaultAction(int argc, char** argv);
char** parseArgList(char* data);  // malloc'd array pointing into data

void setProgramPath(char* path);
void setOfficialName(char* name);
// Takes the folder over (the earlier one is freed); null clears it.
void setProgramDir(char* dir);
// The library's location as the Java side gives it (the earlier string may be
// the executable's own, so it is not freed).
void setKorvaneLibrary(char* path);
char* getDefaultOfficialName();  // malloc'd
char* getProgramDir();           // malloc'd, or null
