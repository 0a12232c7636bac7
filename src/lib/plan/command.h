// SPDX-License-Identifier: Apache-2.0
// The VM command line: merged VM arguments, the VM and program vectors, the
// child command and its text, the relaunch command, jar and splash discovery.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/plan/vm.h"

// The pieces of the command that the driver settles and getVMCommand reads:
// the launch's own (launch.command), the strings owned as releaseCommandState says.
struct CommandState {
    char** userVMarg = nullptr;
    char* cp = nullptr;
    char* cpValue = nullptr;
    char* splashBitmap = nullptr;
    char* jarFile = nullptr;
    char* sharedID = nullptr;
    // -debug notes on the user's VM options, not yet shown.
    std::vector<std::string> userOptionsNotes;
};

// From jarFile: in process a property, else "-jar" and the jar.
void setClassPath(CommandState& command, int launchMode);
// Frees what one launch owned (cp only in process, where it is ours); the
// segment's id goes with the segment.
void releaseCommandState(CommandState& command, int launchMode);

char** getConfigArgs();
char** extractVMArgs(char** launcherIniValues);
char** mergeConfigurationFilesVMArgs(std::vector<std::string>& notes);
// The per-user VM options file for this program and official name, or none
// when neither XDG_CONFIG_HOME nor HOME is an absolute path.
std::optional<std::string> userVMOptionsFile();
// -debug notes on what was read go to notes, shown later (showUserVMOptionsNotes).
char** getUserVMOptions(std::vector<std::string>& notes);
// Shows the notes getUserVMOptions and the merge made (under -debug), once.
void showUserVMOptionsNotes(std::vector<std::string>& notes);
void mergeUserVMArgs(char*** vmArgs, char** launchersIniVMArgs);
// One row of what the Java side receives, in the order it receives them:
// README.md's table of the same rows generates the Java side's parser, and a
// unit test holds the two together.
enum class JavaSideValues { None, One, Optional, Rest };  // 0, 1, "0 or 1", "all"
enum class JavaSidePresence { Always, Sometimes, ChildOnly };
struct JavaSideInput;
struct JavaSideRow {
    const char* names[2];  // none: the user's own arguments
    JavaSideValues values;
    JavaSidePresence present;
    void (*add)(const JavaSideInput& in, std::vector<char*>& out);
};
std::span<const JavaSideRow> javaSideRows();
// The VM vector, and the program vector walked from javaSideRows().
void getVMCommand(const CommandState& command, const VMSelection& vm, const EESettings& ee, int launchMode, int argc,
                  char** argv, char*** vmArgv, char*** progArgv);
char** buildLaunchCommand(const char* program, char** vmArgs, char** progArgs);
char* formatVmCommandMsg(char** args, char** vmArgs, char** progArgs);  // malloc'd
char** getRelaunchCommand(char** newLauncherArgs);
char* findStartupJar();
char* findSplash(const char* splashArg);
