// STUB: VM command-line assembly, relaunch command, jar and splash discovery.
#include "korvane.h"
char** userVMarg = nullptr;
char *cp = nullptr, *cpValue = nullptr, *splashBitmap = nullptr, *jarFile = nullptr, *sharedID = nullptr;
char** getConfigArgs() { return nullptr; }
char** getLauncherIniFileFromConfiguration() { return nullptr; }
char** extractVMArgs(char**) { return nullptr; }
char** mergeConfigurationFilesVMArgs() { return nullptr; }
// Leaves *vmArgs untouched, so the caller's array stays in place.
void mergeUserVMArgs(char***, char**) {}
char** getArgVM(const char*) { return nullptr; }
// Writes to neither output, so the caller's vmArgv and progArgv pointers keep whatever they held
// before; they must be initialised beforehand.
void getVMCommand(int, int, char**, char***, char***) {}
char** buildLaunchCommand(const char*, char**, char**) { return nullptr; }
// A null result can still go to free.
char* formatVmCommandMsg(char**, char**, char**) { return nullptr; }
char** getRelaunchCommand(char**) { return nullptr; }
char* findStartupJar() { return nullptr; }
char* findSplash(const char*) { return nullptr; }
