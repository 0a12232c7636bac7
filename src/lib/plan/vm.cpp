// SPDX-License-Identifier: Apache-2.0
// Virtual-machine selection ("-vm", the shipped runtime, PATH) and the
// execution-environment (".ee") files that describe a virtual machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/plan/vm.h"

#include "lib/plan/args.h"
#include "shared/messages.h"
#include "lib/results.h"
#include "shared/common.h"
#include "shared/config.h"
#include "lib/plan/runtime.h"
#include "lib/plan/util.h"

const char* const shippedVMDir = "jre/bin/";

namespace {


const char* const eeHomeVariable = "${ee.home}";

// Prefix rows: a line matches when it begins with the name, case-sensitively.
// Every value is a path resolved against the file's folder; a list is a path list.
struct EERow {
    const char* name;
    char* EESettings::*value;
    bool list;
};
constexpr EERow eeOptions[] = {
    {"-Dee.executable=", &EESettings::eeExecutable, false},
    {"-Dee.executable.console=", &EESettings::eeConsole, false},
    {"-Dee.vm.library=", &EESettings::eeLibrary, false},
    {"-Dee.library.path=", &EESettings::eeLibPath, true},
};
constexpr int eeOptionsSize = static_cast<int>(sizeof eeOptions / sizeof eeOptions[0]);

char* copyOf(const std::string& s) { return strdup(s.c_str()); }

// The file's folder without its trailing separators; a file in the root folder
// gives the empty text. A bare file name lives in the current directory.
std::string eeDirectory(const std::string& eeFile) {
    size_t slash = eeFile.rfind(dirSeparator);
    if (slash == std::string::npos) return ".";
    std::string dir = eeFile.substr(0, slash);
    while (!dir.empty() && dir.back() == dirSeparator) dir.pop_back();
    return dir;
}

// Inserted text is not searched again.
void expandEEHome(std::string& line, const std::string& eeDir) {
    const size_t length = strlen(eeHomeVariable);
    size_t at = line.find(eeHomeVariable);
    while (at != std::string::npos) {
        line.replace(at, length, eeDir);
        at = line.find(eeHomeVariable, at + eeDir.size());
    }
}

void setOwned(char** setting, char* value) {
    free(*setting);
    *setting = value;
}

std::optional<std::string> findProgram(RuntimeSearch& search, const std::string& path) {
    return findAcceptedProgram(search, path, nullptr);
}

void freeVector(char** vector) {
    for (int i = 0; vector && vector[i]; ++i) free(vector[i]);
    free(vector);
}

// What an execution-environment file set, taken back when the search passes it by.
void forgetEEProps(EESettings& ee) {
    for (char** setting : {&ee.eeExecutable, &ee.eeConsole, &ee.eeLibrary, &ee.eeLibPath}) setOwned(setting, nullptr);
    freeVector(ee.eeVMarg);
    ee.eeVMarg = nullptr;
    ee.nEEargs = 0;
}

// The not-found text for a "-vm" library or program.
char* notFoundMsg(const char* vm) {
    if (!strchr(vm, dirSeparator)) return copyOf(format(pathMsg, vm));
    return strdup(vm);
}

}  // namespace

int processEEProps(EESettings& ee, const char* eeFile) {
    if (!eeFile) return -1;
    std::vector<std::string> lines;
    if (readConfigFile(eeFile, lines) != 0) return -1;

    const std::string eeDir = eeDirectory(eeFile);
    // Values that were there before this file stay allocated: others may still
    // hold them. Only a value replaced by a later line of this file is freed.
    char* before[eeOptionsSize];
    for (int i = 0; i < eeOptionsSize; ++i) before[i] = ee.*eeOptions[i].value;

    int matches = 0;
    for (std::string& line : lines) {
        if (matches >= eeOptionsSize) break;
        expandEEHome(line, eeDir);
        int row = 0;
        while (row < eeOptionsSize && line.compare(0, strlen(eeOptions[row].name), eeOptions[row].name) != 0) ++row;
        if (row == eeOptionsSize) continue;
        ++matches;

        const EERow& option = eeOptions[row];
        std::string value = line.substr(strlen(option.name));
        std::string resolved = option.list ? checkPathList(value.data(), eeDir, true) : checkPath(value, eeDir, true);

        char** setting = &(ee.*option.value);
        if (*setting == before[row]) *setting = copyOf(resolved);
        else setOwned(setting, copyOf(resolved));
    }

    lines.push_back("-Dee.home=" + eeDir);
    lines.push_back(std::string("-Dee.filename=") + eeFile);
    char** vector = static_cast<char**>(calloc(lines.size() + 1, sizeof(char*)));
    if (!vector) return -1;
    for (size_t i = 0; i < lines.size(); ++i) vector[i] = copyOf(lines[i]);
    ee.eeVMarg = vector;
    ee.nEEargs = static_cast<int>(lines.size());
    return 0;
}

int vmEEProps(VMSelection& vm, EESettings& ee, RuntimeSearch& search, const char* eeFile, char** msg) {
    if (processEEProps(ee, eeFile) != 0) {
        if (msg) *msg = strdup(eeFile ? eeFile : "");
        return -1;
    }
    if (ee.eeLibrary) {
        if (char* lib = findAcceptedVMLibrary(search, ee.eeLibrary, ee.eeLibPath)) {
            vm.jniLib = lib;
            return MODE_IN_PROCESS;
        }
    }
    if (ee.eeConsole && (settings.debug || settings.needConsole || entry.isConsoleLauncher)) {
        if (auto found = findProgram(search, ee.eeConsole)) {
            vm.javaVM = copyOf(*found);
            return MODE_CHILD_PROCESS;
        }
    }
    if (ee.eeExecutable) {
        if (auto found = findProgram(search, ee.eeExecutable)) {
            vm.javaVM = copyOf(*found);
            return MODE_CHILD_PROCESS;
        }
    }
    if (msg) *msg = strdup(eeFile);
    return -1;
}

namespace {

int determineProvidedVM(VMSelection& vm, EESettings& ee, RuntimeSearch& search, char** msg) {
    const std::string dir = identity.programDir ? identity.programDir : "";

    // One trailing separator goes; the argument itself stays as given.
    std::string vmName = settings.vmName;
    if (!vmName.empty() && (vmName.back() == '/' || vmName.back() == '\\')) vmName.pop_back();

    // From here on the selection's own copy of the resolved value serves.
    setOwned(&vm.resolvedVM, copyOf(checkPath(vmName, dir, true)));
    const std::string vmPath = vm.resolvedVM;

    switch (checkProvidedVMType(vm.resolvedVM)) {
    case VM_KIND_FOLDER: {
        if (auto defaultEE = findCommand(vmPath + dirSeparator + "default.ee")) {
            setOwned(&vm.resolvedVM, copyOf(*defaultEE));
            return vmEEProps(vm, ee, search, vm.resolvedVM, msg);
        }
        if (auto java = findProgram(search, vmPath + dirSeparator + defaultVM)) {
            vm.javaVM = copyOf(*java);
            return MODE_CHILD_PROCESS;
        }
        std::string library = vmPath + dirSeparator + vmLibrary;
        if (char* lib = findAcceptedVMLibrary(search, library.c_str(), ee.eeLibPath)) {
            vm.jniLib = lib;
            return MODE_IN_PROCESS;
        }
        if (msg)
            *msg = copyOf(format("%s%c%s\n%s%c%s\n%s%c%s", vm.resolvedVM, dirSeparator, "default.ee", vm.resolvedVM,
                                 dirSeparator, defaultVM, vm.resolvedVM, dirSeparator, vmLibrary));
        return -1;
    }
    case VM_KIND_EE_FILE:
        return vmEEProps(vm, ee, search, vm.resolvedVM, msg);
    case VM_KIND_LIBRARY:
        if (auto found = findCommand(vmPath)) {
            if (char* lib = findAcceptedVMLibrary(search, found->c_str(), ee.eeLibPath)) {
                vm.jniLib = lib;
                return MODE_IN_PROCESS;
            }
        }
        if (msg) *msg = notFoundMsg(vm.resolvedVM);
        return -1;
    default:
        if (auto java = findProgram(search, vmPath)) {
            vm.javaVM = copyOf(*java);
            return MODE_CHILD_PROCESS;
        }
        if (msg) *msg = notFoundMsg(vm.resolvedVM);
        return -1;
    }
}

int determineShippedVM(VMSelection& vm, EESettings& ee, RuntimeSearch& search, char** msg) {
    const char* dir = identity.programDir ? identity.programDir : "";

    if (auto foundEE = findCommand(format("%s%s%s", dir, shippedVMDir, "default.ee"))) {
        // One that gives nothing usable lets the search go on, without its settings.
        int mode = vmEEProps(vm, ee, search, foundEE->c_str(), msg);
        if (mode != -1) return mode;
        noteRefusedEEFile(search, *foundEE, ee.eeVMarg != nullptr);
        forgetEEProps(ee);
    }

    const std::string shipped = format("%s%s%s", dir, shippedVMDir, defaultVM);
    auto java = findAcceptedProgram(search, shipped, shipped.c_str());
    if (!java) {
        enterRuntimePlace(search, RuntimePlace::path);
        java = findAcceptedProgram(search, defaultVM, format(pathMsg, defaultVM).c_str());
    }
    if (java) {
        vm.javaVM = copyOf(*java);
        return MODE_CHILD_PROCESS;
    }
    return -1;
}

}  // namespace

int determineVM(VMSelection& vm, EESettings& ee, RuntimeSearch& search, char** msg) {
    const bool explicitVM = settings.vmName != nullptr;
    beginRuntimeSearch(search);
    if (!explicitVM) enterRuntimePlace(search, RuntimePlace::installation);
    char* text = nullptr;
    int mode = explicitVM ? determineProvidedVM(vm, ee, search, &text) : determineShippedVM(vm, ee, search, &text);
    if (mode == -1 && !explicitVM) {
        if (auto java = searchFurtherPlaces(search)) {
            setOwned(&vm.javaVM, copyOf(*java));
            mode = MODE_CHILD_PROCESS;
        }
    }
    return endRuntimeSearch(search, mode, explicitVM, text, msg, mode == MODE_IN_PROCESS ? vm.jniLib : vm.javaVM);
}
