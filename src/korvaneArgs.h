// The companion library's entry state, option table, launch settings and the
// program's identity (path, folder, official name).
#pragma once

#include "korvane.h"
#include "korvaneCommon.h"

// What the executable handed over through setInitialArgs.
struct EntryState {
    int initialArgc = 0;
    char** initialArgv = nullptr;
    char* korvaneLibrary = nullptr;
    int isConsoleLauncher = 0;  // this executable has no console variant: always 0
};
extern EntryState entry;

// Launch settings filled by parseArgs (strings borrow argument strings).
struct LaunchSettings {
    int needConsole = 0;
    int debug = 0;
    int noSplash = 0;
    int noRestart = 0;
    int suppressErrors = 0;
    int secondThread = 0;
    int appendVmargs = 0;
    int noUserVmoptions = 0;
    int exitHook = 0;
    int startupCache = 0;
    char* iniFile = nullptr;
    char* showSplashArg = nullptr;
    char* startupArg = nullptr;
    char* vmName = nullptr;
    char* name = nullptr;
    char* permGen = nullptr;
    char** filePath = nullptr;
    char* timeoutString = nullptr;
    char* defaultAction = nullptr;
    char* gtkVersionString = nullptr;
    char* protectMode = nullptr;
    char* requiredJavaVersion = nullptr;
    char* maxJavaVersion = nullptr;
};
extern LaunchSettings settings;

// Program identity (malloc'd strings owned by the library).
struct Identity {
    char* program = nullptr;
    char* programDir = nullptr;
    char* officialName = nullptr;
};
extern Identity identity;

// --- Option table ---
constexpr int OPT_FLAG = 1;
constexpr int OPT_VALUE_OPTIONAL = 2;
constexpr int OPT_RESOLVE_PATH = 4;
constexpr int OPT_LIST = 8;
constexpr int OPT_INVERT = 16;

// A row of an option table. A list row with a non-zero remove count removes
// its values too, however many it took.
struct Option {
    const char* name;
    void* value;
    int flag;
    int remove;
};

constexpr int optionsSize = 29;
extern const Option options[optionsSize];

KORVANE_EXPORT void setInitialArgs(int argc, char** argv, char* lib, int consoleLauncher);

void parseArgs(int* pArgc, char** argv);
void processDefaultAction(int argc, char** argv);
char** parseArgList(char* data);  // malloc'd array pointing into data

void setProgramPath(char* path);
void setOfficialName(char* name);
char* getDefaultOfficialName();  // malloc'd
char* getProgramDir();           // malloc'd, or null
