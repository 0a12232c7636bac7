// SPDX-License-Identifier: Apache-2.0
// The VM command line: merged VM arguments, the VM and program vectors, the
// child command and its text, the relaunch command, jar and splash discovery.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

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

// The owner's changes to the command's pieces; the setters take the strings over.
void setClassPath(int launchMode);  // from jarFile: in process a property, else "-jar" and the jar
void setStartupJar(char* jar);
void setSplashBitmap(char* image);
void setSharedID(char* id);
void setUserVMArgs(char** vmArgs);  // borrowed
void releaseSharedID();
// Frees what one launch owned (cp only in process, where it is ours).
void releaseCommandState(int launchMode);

char** getConfigArgs();
char** extractVMArgs(char** launcherIniValues);
char** mergeConfigurationFilesVMArgs();
// The per-user VM options file for this program and official name, or none
// when neither XDG_CONFIG_HOME nor HOME is an absolute path.
std::optional<std::string> userVMOptionsFile();
char** getUserVMOptions();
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
void getVMCommand(int launchMode, int argc, char** argv, char*** vmArgv, char*** progArgv);
char** buildLaunchCommand(const char* program, char** vmArgs, char** progArgs);
char* formatVmCommandMsg(char** args, char** vmArgs, char** progArgs);  // malloc'd
char** getRelaunchCommand(char** newLauncherArgs);
char* findStartupJar();
char* findSplash(const char* splashArg);
