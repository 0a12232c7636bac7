// SPDX-License-Identifier: Apache-2.0
// Locating the virtual machine's shared library, keeping its folders on
// LD_LIBRARY_PATH (re-executing the launcher when they are missing), and the
// process-replacement hook.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/plan/args.h"
#include "shared/arch.h"
#include "shared/common.h"
#include "lib/start/descriptors.h"
#include "shared/file.h"
#include "desktop/gtk/gtk.h"
#include "lib/start/nix.h"
#include "lib/plan/util.h"
#include "lib/plan/vm.h"
#include "shared/messages.h"
#include "shared/safety.h"

namespace {

// Folders, relative to a java executable's folder, that may hold the library;
// probed in this order. The architecture folder is the build target's.
const char* jvmLocations[] = {
    "j9vm",
    "../jre/bin/j9vm",
    "classic",
    "../jre/bin/classic",
    "../lib/" KORVANE_VM_ARCH "/server",
    "../lib/" KORVANE_VM_ARCH "/client",
    "../lib/" KORVANE_VM_ARCH "/jrockit",
    "../jre/lib/" KORVANE_VM_ARCH "/server",
    "../jre/lib/" KORVANE_VM_ARCH "/client",
    "../jre/lib/" KORVANE_VM_ARCH "/jrockit",
    "../lib/jvm/jre/lib/" KORVANE_VM_ARCH "/client",
    nullptr,
};

void freeSearchPath(char** paths) {
    for (int i = 0; paths && paths[i]; ++i) free(paths[i]);
    free(paths);
}

// The list's folders in front of the old value's, ':' only between two of
// them. An empty element (a trailing ':' above all) would make the loader
// search the current directory, for the launcher and everything it starts.
std::string joinLibraryPath(char** paths, const char* current) {
    std::string value;
    auto add = [&value](const std::string& folder) {
        if (folder.empty()) return;
        if (!value.empty()) value += pathSeparator;
        value += folder;
    };
    for (int i = 0; paths && paths[i]; ++i) {
        std::string entry = paths[i];
        if (!entry.empty() && entry.back() == pathSeparator) entry.pop_back();
        add(entry);
    }
    const std::string old = current ? current : "";
    size_t start = 0;
    for (size_t cut = old.find(pathSeparator); cut != std::string::npos; cut = old.find(pathSeparator, start)) {
        add(old.substr(start, cut - start));
        start = cut + 1;
    }
    add(old.substr(start));
    return value;
}

}  // namespace

char* findLib(const char* command) {
    if (!command) return nullptr;
    if (isVMLibrary(command)) return isRegularFile(command) ? strdup(command) : nullptr;

    // A bare name has no folder to probe from.
    const char* slash = strrchr(command, dirSeparator);
    if (!slash) return nullptr;
    const std::string folder(command, static_cast<size_t>(slash - command) + 1);
    for (int i = 0; jvmLocations[i]; ++i) {
        std::string probe = folder + jvmLocations[i] + dirSeparator + vmLibrary;
        if (isRegularFile(probe)) return strdup(probe.c_str());
    }
    return nullptr;
}

char* findVMLibrary(const char* command, const char* eeLibPath) {
    char* lib = findLib(command);
    if (lib) adjustLibraryPath(lib, eeLibPath);
    return lib;
}

const char* getVMArch() { return strcmp(osArchArg, "x86_64") == 0 ? "amd64" : osArchArg; }

char** getVMLibrarySearchPath(const char* vmLib, const char* eeLibPath) {
    const bool fromEE = eeLibPath != nullptr;
    std::string rest = fromEE ? eeLibPath : (vmLib ? vmLib : "");
    const char separator = fromEE ? pathSeparator : dirSeparator;

    size_t entries = 3;
    if (fromEE) {
        entries = 1;
        for (char c : rest)
            if (c == pathSeparator) ++entries;
    }
    char** paths = static_cast<char**>(calloc(entries + 1, sizeof(char*)));
    if (!paths) return nullptr;

    for (size_t i = 0; i < entries; ++i) {
        size_t cut = rest.rfind(separator);
        std::string folder;
        if (fromEE) {
            folder = cut == std::string::npos ? rest : rest.substr(cut + 1);
            rest.resize(cut == std::string::npos ? 0 : cut);
        } else {
            if (cut == std::string::npos) break;
            rest.resize(cut);
            folder = rest;
        }
        folder = resolveSymlinks(folder);
        if (!fromEE && i == 2) {
            folder += "/lib/";
            folder += getVMArch();
            struct stat st;
            if (stat(folder.c_str(), &st) != 0) break;
        }
        folder += pathSeparator;
        paths[i] = strdup(folder.c_str());
    }
    return paths;
}

void adjustLibraryPath(const char* vmLib, const char* eeLibPath) {
    char** paths = getVMLibrarySearchPath(vmLib, eeLibPath);
    if (!paths) return;
    const char* current = getenv("LD_LIBRARY_PATH");
    if (current && containsPaths(current, paths)) {
        freeSearchPath(paths);
        return;
    }

    std::string value = joinLibraryPath(paths, current);
    const bool settled = containsPaths(value.c_str(), paths) != 0;
    freeSearchPath(paths);
    setenv("LD_LIBRARY_PATH", value.c_str(), 1);

    // The loader reads LD_LIBRARY_PATH only at process start, so the launcher
    // is re-executed from the beginning with its initial arguments. It cannot
    // loop: the second run inherits exactly this value and redoes the same
    // selection, and we only re-execute when this value already passes the
    // test above. (An entry that first occurs inside a longer one never
    // passes; re-executing then would repeat forever.) Without the initial
    // arguments, when a Java program loaded the library itself, or when exec
    // fails, the launch goes on here with the variable set for any child.
    // The program is run by the path the executable found for it: a bare
    // name not on PATH was found through /proc/self/exe, and a PATH search
    // of that name would fail or start another program.
    if (settled && entry.initialArgv && entry.initialArgv[0]) {
        const char* target = identity.program && strchr(identity.program, dirSeparator) ? identity.program
                                                                                          : entry.initialArgv[0];
        // The new run shows every note of its own; this one is the first run's alone.
        if (settings.debug) writeDiagnostic(stdout, format(reexecNoteMsg, target));
        // The same launch again: it owes the desktop the same launch feedback.
        giveBackStartupNotice();
        restartLauncher(target, entry.initialArgv);
        keepStartupNotice();
    }
}

void restartLauncher(const char* target, char** args) {
    if (!args) return;
    if (!target) target = args[0];
    if (!target) return;
    // The new image starts as clean as the first one did.
    markDescriptorsCloseOnExec();
    execvp(target, args);
}

