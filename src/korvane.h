// The launch driver's module state and operations, shared by the driver's
// source files (korvane, korvaneArgs, korvaneVM, korvaneCommand).
#pragma once

#include <optional>
#include <string>

#include "korvaneOS.h"

#define KORVANE_EXPORT extern "C" __attribute__((visibility("default")))

// --- Entry state (setInitialArgs) ---
extern int initialArgc;
extern char** initialArgv;
extern char* korvaneLibrary;
extern int isConsoleLauncher;

KORVANE_EXPORT void setInitialArgs(int argc, char** argv, char* lib, int consoleLauncher);
KORVANE_EXPORT int run(int argc, char** argv, char** vmArgs);

// --- Option table ---
constexpr int OPT_FLAG = 1;
constexpr int OPT_VALUE_OPTIONAL = 2;
constexpr int OPT_RESOLVE_PATH = 4;
constexpr int OPT_LIST = 8;
constexpr int OPT_INVERT = 16;

struct Option {
    const char* name;
    void* value;
    int flag;
    int remove;
};

constexpr int optionsSize = 25;
extern Option options[optionsSize];

// Launch settings filled by parseArgs (strings borrow argument strings).
extern int needConsole;
extern int debug;
extern int noSplash;
extern int noRestart;
extern int suppressErrors;
extern int appendVmargs;
extern char* iniFile;
extern char* showSplashArg;
extern char* startupArg;
extern char* vmName;
extern char* name;
extern char* permGen;
extern char** filePath;
extern char* timeoutString;
extern char* defaultAction;
extern char* gtkVersionString;
extern char* protectMode;
extern int startupCache;

void parseArgs(int* pArgc, char** argv);
void processDefaultAction(int argc, char** argv);
char** parseArgList(char* data);  // malloc'd array pointing into data

// Program identity (malloc'd strings owned by the library).
extern char* program;
extern char* programDir;
extern char* officialName;
void setProgramPath(char* path);
void setOfficialName(char* name);
char* getDefaultOfficialName();  // malloc'd
char* getProgramDir();           // malloc'd, or null

// --- Virtual-machine selection and execution-environment files ---
extern char* javaVM;
extern char* jniLib;
int determineVM(char** msg);
int vmEEProps(const char* eeFile, char** msg);

extern char* eeExecutable;
extern char* eeConsole;
extern char* eeLibrary;
extern char** eeVMarg;
extern int nEEargs;
int processEEProps(const char* eeFile);

// --- Command-line assembly, relaunch, jar and splash discovery ---
extern char** userVMarg;
extern char* cp;
extern char* cpValue;
extern char* splashBitmap;
extern char* jarFile;
extern char* sharedID;
// The required VM arguments, read through their addresses: &cp, &cpValue, null.
extern char** reqVMarg[3];

char** getConfigArgs();
char** getLauncherIniFileFromConfiguration();
char** extractVMArgs(char** launcherIniValues);
char** mergeConfigurationFilesVMArgs();
void mergeUserVMArgs(char*** vmArgs, char** launchersIniVMArgs);
char** getArgVM(const char* vm);
void getVMCommand(int launchMode, int argc, char** argv, char*** vmArgv, char*** progArgv);
char** buildLaunchCommand(const char* program, char** vmArgs, char** progArgs);
char* formatVmCommandMsg(char** args, char** vmArgs, char** progArgs);  // malloc'd
char** getRelaunchCommand(char** newLauncherArgs);
char* findStartupJar();
char* findSplash(const char* splashArg);
