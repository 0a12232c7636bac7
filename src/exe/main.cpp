// SPDX-License-Identifier: Apache-2.0
// The korvane executable: reads its configuration file, merges it in front of
// the command line, finds the companion library and hands the launch over.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shared/common.h"
#include "shared/config.h"
#include "shared/dl.h"
#include "desktop/gtk/gtk.h"
#include "shared/host.h"
#include "shared/messages.h"
#include "shared/options.h"
#include "shared/safety.h"

namespace {

using SetInitialArgs = void (*)(int argc, char** argv, char* lib, int consoleLauncher);
using RunMethod = int (*)(int argc, char** argv, char** vmArgs);

// What the executable settles before it hands over to the library (which
// keeps its own records of the same facts).
struct ExeState {
    int initialArgc = 0;
    char** initialArgv = nullptr;
    char** userVMarg = nullptr;
    char* programDir = nullptr;
    char* officialName = nullptr;
    // Once any -protect names root; a later -protect does not take it back.
    bool protectRoot = false;
    // The located library (owned).
    char* korvaneLibrary = nullptr;
};
ExeState exe;

bool is(const char* arg, const char* option) { return strcasecmp(arg, option) == 0; }

char* copyOf(const std::string& s) { return strdup(s.c_str()); }

void deliver(const std::string& text) {
    deliverMessage(exe.officialName ? exe.officialName : "", text.c_str(), settings.suppressErrors != 0);
}

// The file the kernel runs, when it is still there (not deleted or moved).
std::optional<std::string> runningExecutable() {
    char* real = realpath("/proc/self/exe", nullptr);
    if (!real) return std::nullopt;
    std::string path = real;
    free(real);
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return path;
}

// The program's full path; element 0 of argv is pointed at it when it differs.
// A name that finds nothing (a bare name missing from PATH, as `exec -a`
// gives) says nothing about where the program is: the current folder would
// become its home, and a library planted there would be loaded. The running
// file is the program then.
char* findProgram(char** argv) {
    std::optional<std::string> found = findCommand(argv[0]);
    if (!found) found = runningExecutable();
    if (!found) return strdup(argv[0]);
    char* program = copyOf(*found);
    if (*found != argv[0]) argv[0] = program;
    return program;
}

char* checkForIni(int argc, char** argv) {
    for (int i = 0; i < argc - 1; ++i) {
        const OptionRow* row = findOption(argv[i]);
        if (row && row->executable == ExecutableUse::beforeConfig) return argv[i + 1];
    }
    return nullptr;
}

// The executable's rows of the option table (see shared/options.h for how its
// reading differs from the library's).
void takeOption(const OptionRow& row, int* index, int argc, char** argv) {
    if (row.kind == OptionKind::flag) {
        setOption(row);
        return;
    }
    // argv[argc] is null, so a value row at the very end takes a null.
    char* value = argv[++*index];
    setOption(row, value);
    if (row.text == &LaunchSettings::protectMode && *index < argc && is(value, "root")) exe.protectRoot = true;
}

void parseArgs(int* pArgc, char** argv, int useVMargs) {
    argv[*pArgc] = nullptr;
    bool skip = false;
    for (int index = 0; index < *pArgc; ++index) {
        const char* arg = argv[index];
        if (is(arg, OLD_ARGS_START)) {
            skip = true;
        } else if (is(arg, OLD_ARGS_END)) {
            skip = false;
        } else if (skip) {
            continue;
        } else if (is(arg, "-vmargs")) {
            if (useVMargs == 1) exe.userVMarg = &argv[index + 1];
            argv[index] = nullptr;
            *pArgc = index;
            break;
        } else if (const OptionRow* row = findOption(arg); row && row->executable == ExecutableUse::parse) {
            takeOption(*row, &index, *pArgc, argv);
        }
    }
}

// Configuration arguments go right after the program; the command line's
// old-argument block and its markers are dropped.
void createUserArgs(int configArgc, char** configArgv, int* pArgc, char*** pArgv) {
    int argc = *pArgc;
    char** argv = *pArgv;
    int argsSize = configArgc + argc;
    auto** merged = static_cast<char**>(malloc((static_cast<size_t>(argsSize) + 1) * sizeof(char*)));
    if (!merged) return;
    merged[0] = argv[0];
    for (int i = 0; i < configArgc; ++i) merged[1 + i] = configArgv[i];
    int next = 1 + configArgc;
    bool skip = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool drop = true;
        if (is(arg, OLD_ARGS_START)) {
            skip = true;
        } else if (is(arg, OLD_ARGS_END)) {
            skip = false;
        } else if (skip || strcmp(arg, SKIP_OLD_ARGS) == 0) {
        } else {
            drop = false;
        }
        if (drop) --argsSize;
        else merged[next++] = argv[i];
    }
    merged[argsSize] = nullptr;
    *pArgv = merged;
    *pArgc = argsSize;
}

// With a separator the folder keeps its trailing '/'; a bare name lives in the
// current directory.
char* getDirFromProgram(const char* program) {
    if (exe.programDir) return exe.programDir;
    const char* slash = lastDirSeparator(program);
    if (slash) {
        exe.programDir = copyOf(std::string(program, static_cast<size_t>(slash - program) + 1));
    } else {
        exe.programDir = copyOf(currentDirectory());
    }
    return exe.programDir;
}

char* findLibrary(const char* library) {
    if (library) {
        std::string path = checkPath(library, exe.programDir ? exe.programDir : "", true);
        if (isDirectoryPath(path)) {
            std::optional<std::string> found = findFile(path, "korvane");
            return found ? copyOf(*found) : nullptr;
        }
        return copyOf(path);
    }
    std::string fragment = std::string("org.korvane.pravint.launcher.") + wsArg + "." + osArg + "." + osArchArg;
    std::string plugins = exe.programDir ? exe.programDir : "";
    // An empty folder (current directory unreadable) must not turn into "/plugins".
    if (!plugins.empty() && plugins.back() != '/') plugins += '/';
    plugins += "plugins";
    std::optional<std::string> entry = findFile(plugins, fragment);
    if (!entry) return nullptr;
    std::optional<std::string> found = findFile(*entry, "korvane");
    return found ? copyOf(*found) : nullptr;
}

bool isRoot() { return geteuid() == 0; }

}  // namespace

extern const Host host = {[] { return static_cast<const char*>(exe.officialName); },
                          [] { return static_cast<const char*>(nullptr); }};

namespace {

int launcherMain(int argc, char** argv) {
    // A process started with no arguments at all still needs a program name.
    char* noArgs[] = {const_cast<char*>("/proc/self/exe"), nullptr};
    if (argc < 1) {
        argc = 1;
        argv = noArgs;
    }

    setlocale(LC_ALL, "");

    exe.initialArgc = argc;
    exe.initialArgv = static_cast<char**>(malloc((static_cast<size_t>(argc) + 1) * sizeof(char*)));
    if (!exe.initialArgv) return 1;
    for (int i = 0; i <= argc; ++i) exe.initialArgv[i] = argv[i];

    if (char* cr = strchr(argv[argc - 1], '\r')) *cr = '\0';

    char* program = findProgram(argv);
    const char* iniFile = checkForIni(argc, argv);

    // Never freed: the options and the library borrow these strings until exit.
    auto* configLines = new std::vector<std::string>();
    int configResult = iniFile ? readConfigFile(iniFile, *configLines) : readIniFile(program, *configLines, 0);
    int configArgc = 0;
    char** configVector = nullptr;
    if (configResult == 0) {
        configVector = configArgv(*configLines);
        if (configVector) {
            configArgc = static_cast<int>(configLines->size());
            parseArgs(&configArgc, configVector, 0);
        }
    }
    parseArgs(&argc, argv, 1);
    if (configArgc > 0) createUserArgs(configArgc, configVector, &argc, &argv);

    exe.officialName = strdup(settings.name ? settings.name : defaultOfficialName(program).c_str());
    getDirFromProgram(program);
    exe.korvaneLibrary = findLibrary(settings.library);

    if (exe.protectRoot && isRoot()) {
        deliver(format(rootMsg, exe.officialName ? exe.officialName : ""));
        return 2;
    }

    void* handle = exe.korvaneLibrary ? loadLibrary(exe.korvaneLibrary) : nullptr;
    if (!handle) {
        deliver(format(libraryMsg, exe.officialName ? exe.officialName : ""));
        return 1;
    }

    auto setInitialArgs = reinterpret_cast<SetInitialArgs>(findSymbol(handle, "setInitialArgs"));
    if (!setInitialArgs) {
        deliver(entryMsg);
        return 1;
    }
    setInitialArgs(exe.initialArgc, exe.initialArgv, exe.korvaneLibrary, 0);

    auto runMethod = reinterpret_cast<RunMethod>(findSymbol(handle, "run"));
    if (!runMethod) {
        deliver(entryMsg);
        return 1;
    }
    int result = runMethod(argc, argv, exe.userVMarg);

    unloadLibrary(handle);
    free(exe.korvaneLibrary);
    free(exe.programDir);
    free(exe.officialName);
    // argv[0] may point at the program path; nothing reads argv any more.
    free(program);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed 1 or 2 would be the number of the next
    // file or connection, and console output would be written into it.
    openMissingStandardDescriptors();
    try {
        return launcherMain(argc, argv);
    } catch (...) {
        // In practice memory running out: a message and the failure code, not an abort.
        try {
            const char* title = exe.officialName ? exe.officialName : "Korvane";
            writeDiagnostic(stderr, std::string(title) + ":\n" + format(internalErrorMsg, title) + "\n");
        } catch (...) {
        }
    }
    return 1;
}
