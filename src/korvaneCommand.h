// The VM command line: merged VM arguments, the VM and program vectors, the
// child command and its text, the relaunch command, jar and splash discovery.
#pragma once

#include <optional>
#include <string>

// The pieces of the command that the driver settles and getVMCommand reads.
struct CommandState {
    char** userVMarg = nullptr;
    char* cp = nullptr;
    char* cpValue = nullptr;
    char* splashBitmap = nullptr;
    char* jarFile = nullptr;
    char* sharedID = nullptr;
};
extern CommandState command;

// The required VM arguments, read through their addresses: &command.cp,
// &command.cpValue, null.
extern char** const reqVMarg[3];

// The platform's default VM argument list: empty.
extern const char* argVM_JAVA[];

char** getConfigArgs();
char** getLauncherIniFileFromConfiguration();
char** extractVMArgs(char** launcherIniValues);
char** mergeConfigurationFilesVMArgs();
// The per-user VM options file for this program and official name, or none
// when neither XDG_CONFIG_HOME nor HOME is an absolute path.
std::optional<std::string> userVMOptionsFile();
char** getUserVMOptions();
void mergeUserVMArgs(char*** vmArgs, char** launchersIniVMArgs);
char** getArgVM(const char* vm);
void getVMCommand(int launchMode, int argc, char** argv, char*** vmArgv, char*** progArgv);
char** buildLaunchCommand(const char* program, char** vmArgs, char** progArgs);
char* formatVmCommandMsg(char** args, char** vmArgs, char** progArgs);  // malloc'd
char** getRelaunchCommand(char** newLauncherArgs);
char* findStartupJar();
char* findSplash(const char* splashArg);
