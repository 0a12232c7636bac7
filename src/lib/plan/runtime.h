// SPDX-License-Identifier: Apache-2.0
// Reading a Java runtime (its home, its release version, its program header)
// so that a runtime that cannot work is refused before it is started, and the
// places searched when the designed ones give nothing: JAVA_HOME, JDK_HOME and
// the system's runtimes folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/plan/release.h"
#include "shared/elf.h"

// The VM's executable and its shared library, as a runtime names them.
extern const char* const defaultVM;  // "java"
extern const char* const vmLibrary;  // "libjvm.so"

// One candidate runtime, read once: where its release file is, what it says,
// and the candidate file's ELF class and machine.
struct RuntimeInfo {
    std::string file;  // the candidate, links resolved
    std::string home;  // the folder holding the release file (links resolved); empty when none
    ReleaseInfo release;
    ElfInfo elf;  // the candidate file's ELF class and machine
};

enum class RuntimePlace { vmOption, installation, path, javaHome, jdkHome, systemFolder };

// The search for a runtime, one per launch (launch.runtimeSearch).
struct RuntimeSearch {
    // Where the candidates being looked at come from.
    RuntimePlace place = RuntimePlace::vmOption;
    // One line per place that gave nothing, in search order ("what: why").
    std::vector<std::string> refused;
    // The last candidate accepted, and, once determineVM has succeeded, the chosen one's.
    RuntimeInfo accepted;
    RuntimeInfo chosen;
};

// The runtime's home: the nearest folder above a program or library, links
// resolved, that holds a release file (at most six levels up).
std::optional<std::string> findRuntimeHome(const std::string& file);
// The whole record of the runtime a program or library belongs to.
RuntimeInfo readRuntime(const std::string& file);
// The version of the runtime a program or library belongs to.
std::optional<JavaVersion> readRuntimeVersion(const std::string& file);

struct RuntimeCheck {
    bool accepted = false;
    std::string reason;  // why not, when refused
    bool script = false;  // a "#!" program, accepted as it is
    RuntimeInfo runtime;
};
// The checks a candidate passes before it is used: an ELF file of this machine
// (or, for a program, a "#!" script), within the asked version range. A record
// already read for the candidate is not read again.
RuntimeCheck checkRuntime(const std::string& path, bool library, const RuntimeInfo* known = nullptr);

// --- The search, driven by determineVM, over the launch's record ---
void beginRuntimeSearch(RuntimeSearch& search);
void enterRuntimePlace(RuntimeSearch& search, RuntimePlace place);
// A program found as findSymlinkCommand finds it and passing the checks; a
// refusal is noted, and so is not finding it when notFoundLabel is given.
std::optional<std::string> findAcceptedProgram(RuntimeSearch& search, const std::string& command,
                                               const char* notFoundLabel);
// findVMLibrary for a library passing the checks; LD_LIBRARY_PATH is only
// touched (and the launcher re-executed) for an accepted one.
char* findAcceptedVMLibrary(RuntimeSearch& search, const char* command, const char* eeLibPath);
// A found execution-environment file that gave nothing usable.
void noteRefusedEEFile(RuntimeSearch& search, const std::string& eeFile, bool readable);
// JAVA_HOME, JDK_HOME, then the system's runtimes (newest first): the java
// program to run, or nothing.
std::optional<std::string> searchFurtherPlaces(RuntimeSearch& search);
// Settles determineVM's result: the message of a failed search (replacing the
// designed text unless an explicit -vm was simply not found), and the -debug
// lines of a successful one, whose runtime is chosen (at the VM path chosen).
int endRuntimeSearch(RuntimeSearch& search, int mode, bool explicitVM, char* designedText, char** msg,
                     const char* chosen);
