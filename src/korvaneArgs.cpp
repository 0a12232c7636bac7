// STUB: option table, argument parsing and program identity.
#include "korvane.h"
int initialArgc = 0;
char** initialArgv = nullptr;
char* korvaneLibrary = nullptr;
int isConsoleLauncher = 0;
int needConsole = 0, debug = 0, noSplash = 0, noRestart = 0, suppressErrors = 0, appendVmargs = 0;
int secondThread = 0;
char *iniFile = nullptr, *showSplashArg = nullptr, *startupArg = nullptr, *vmName = nullptr,
     *name = nullptr, *permGen = nullptr, *timeoutString = nullptr, *defaultAction = nullptr,
     *gtkVersionString = nullptr, *protectMode = nullptr;
char** filePath = nullptr;
char* program = nullptr;
char* programDir = nullptr;
char* officialName = nullptr;
Option options[optionsSize] = {};
KORVANE_EXPORT void setInitialArgs(int argc, char** argv, char* lib, int consoleLauncher) {
    initialArgc = argc; initialArgv = argv; korvaneLibrary = lib; isConsoleLauncher = consoleLauncher;
}
void parseArgs(int*, char**) {}
void processDefaultAction(int, char**) {}
char** parseArgList(char*) { return nullptr; }
void setProgramPath(char* p) { program = p; }
void setOfficialName(char* n) { officialName = n; }
const char* getOfficialName() { return officialName; }
const char* getProgramPath() { return program; }
char* getDefaultOfficialName() { return nullptr; }
char* getProgramDir() { return nullptr; }
