// SPDX-License-Identifier: Apache-2.0
// What the Java VM is started with: the merged VM arguments, the VM and program
// vectors, the child-process command and its text; the relaunch command built
// from the Java side's new arguments; and the launcher jar and splash image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <strings.h>
#include <vector>

#include "lib/plan/command.h"

#include "lib/plan/args.h"
#include "shared/messages.h"
#include "lib/results.h"
#include "lib/plan/optionGroups.h"
#include "shared/safety.h"
#include "lib/plan/vm.h"
#include "shared/common.h"
#include "shared/config.h"
#include "shared/file.h"
#include "lib/plan/util.h"


namespace {

// The class-path argument of child mode is a constant; only in-process mode
// owns the text in cp.
char jarArg[] = "-jar";

const char VMARGS[] = "-vmargs";
const char SHOWSPLASH[] = "-showsplash";
const char EXITDATA[] = "-exitdata";
const char CLASSPATH_PREFIX[] = "-Djava.class.path=";
const char LAUNCHER_JAR_PREFIX[] = "org.korvane.pravint.launcher";
const char STARTUP_JAR[] = "startup.jar";
const char* const SPLASH_IMAGES[] = {"splash.png", "splash.jpg", "splash.jpeg", "splash.gif", "splash.bmp", "splash.svg"};
const char USER_VMOPTIONS_SUFFIX[] = ".vmoptions";


// A per-user options file is a few lines; anything this large is not one.
constexpr size_t MAX_USER_VMOPTIONS_SIZE = 1024 * 1024;

// The merged VM arguments point into these lines, so every reading stays
// alive until the process ends (deliberately never freed).
struct ConfigReading {
    std::vector<std::string> lines;
    char** argv = nullptr;
};
std::list<ConfigReading>* configReadings = nullptr;

// The vectors this module builds hold borrowed strings, constants included;
// nobody frees the strings through them.
char* borrow(const char* s) { return const_cast<char*>(s ? s : ""); }

// A malloc'd, null-terminated copy of the pointers, as the C callers expect.
char** toArgv(const std::vector<char*>& entries) {
    char** out = static_cast<char**>(calloc(entries.size() + 1, sizeof(char*)));
    if (!out) return nullptr;
    for (size_t i = 0; i < entries.size(); ++i) out[i] = entries[i];
    return out;
}

ConfigReading& newReading() {
    if (!configReadings) configReadings = new std::list<ConfigReading>();
    return configReadings->emplace_back();
}

// Reads a configuration file into a reading that lives until the process ends.
char** keepReading(const std::string& file) {
    ConfigReading& reading = newReading();
    if (readConfigFile(file, reading.lines) != 0) {
        configReadings->pop_back();
        return nullptr;
    }
    reading.argv = configArgv(reading.lines);
    return reading.argv;
}

// The same for a text already read.
char** keepText(std::string_view text) {
    ConfigReading& reading = newReading();
    parseConfigText(text, reading.lines);
    reading.argv = configArgv(reading.lines);
    return reading.argv;
}

// The user-options notes wait for showUserVMOptionsNotes: they are made
// before the VM is chosen, which may re-execute the launcher, and the new run
// makes them again.
void debugNote(std::vector<std::string>& notes, const char* fmt, const std::string& a = {},
               const std::string& b = {}) {
    if (!settings.debug) return;
    notes.push_back(format(fmt, a.c_str(), b.c_str()));
}

// The user's file read once, or why it cannot serve: only a regular file of a
// sensible size without NUL bytes is read, and opening never blocks.
struct UserOptionsText {
    std::optional<std::string> text;
    bool missing = false;
    std::string problem;
};

UserOptionsText readUserOptions(const std::string& file) {
    BoundedRead read = readFileBounded(file, MAX_USER_VMOPTIONS_SIZE);
    UserOptionsText result;
    switch (read.problem) {
        case FileProblem::none: break;
        case FileProblem::missing: result.missing = true; return result;
        case FileProblem::folder: result.problem = userOptionsFolderReason; return result;
        case FileProblem::notRegular: result.problem = userOptionsNotRegularReason; return result;
        case FileProblem::tooLarge: result.problem = userOptionsTooLargeReason; return result;
        case FileProblem::unreadable: result.problem = strerror(read.error); return result;
    }
    if (read.text->find('\0') != std::string::npos) {
        result.problem = userOptionsBinaryReason;
        return result;
    }
    result.text = std::move(read.text);
    return result;
}

bool equalsIgnoreCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

bool statMode(const std::string& path, mode_t type) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

std::string dirOrEmpty(const char* dir) { return dir ? dir : ""; }

// A jar the VM can read: a regular file, or a folder of classes. A FIFO or a
// device would make the VM's own open of it block for ever (or read without end).
bool usableJar(const std::string& path) { return statMode(path, S_IFREG) || statMode(path, S_IFDIR); }


}  // namespace

void setClassPath(CommandState& command, int launchMode) {
    if (launchMode == MODE_IN_PROCESS) {
        command.cp = strdup((CLASSPATH_PREFIX + std::string(command.jarFile)).c_str());
    } else {
        command.cp = jarArg;
        command.cpValue = strdup(command.jarFile);
    }
}

void showUserVMOptionsNotes(std::vector<std::string>& notes) {
    for (const std::string& note : notes) writeDiagnostic(stdout, note);
    notes.clear();
}

void releaseCommandState(CommandState& command, int launchMode) {
    free(command.sharedID);
    command.sharedID = nullptr;
    free(command.jarFile);
    command.jarFile = nullptr;
    if (launchMode == MODE_IN_PROCESS) free(command.cp);
    command.cp = nullptr;
    free(command.cpValue);
    command.cpValue = nullptr;
    free(command.splashBitmap);
    command.splashBitmap = nullptr;
}

char** getConfigArgs() {
    std::string file;
    if (settings.iniFile) {
        file = settings.iniFile;
    } else if (identity.program) {
        file = getIniFile(identity.program, entry.isConsoleLauncher);
    } else {
        return nullptr;
    }
    return keepReading(file);
}

std::optional<std::string> userVMOptionsFile() {
    std::string base;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say;
    // a relative HOME likewise, or the file would come from wherever the
    // launcher happens to be started.
    if (xdg && xdg[0] == dirSeparator) base = xdg;
    else if (home && home[0] == dirSeparator) base = std::string(home) + dirSeparator + ".config";
    else return std::nullopt;
    const char* programName = identity.program ? identity.program : "";
    if (const char* slash = lastDirSeparator(programName)) programName = slash + 1;
    return joinPath(joinPath(base, identity.officialName ? identity.officialName : ""), std::string(programName) + USER_VMOPTIONS_SUFFIX);
}

char** getUserVMOptions(std::vector<std::string>& notes) {
    if (settings.noUserVmoptions) {
        debugNote(notes, userOptionsOffMsg);
        return nullptr;
    }
    std::optional<std::string> file = userVMOptionsFile();
    if (!file) {
        debugNote(notes, userOptionsNoPlaceMsg);
        return nullptr;
    }
    UserOptionsText read = readUserOptions(*file);
    if (read.missing) {
        debugNote(notes, userOptionsNoneMsg, *file);
        return nullptr;
    }
    char** lines = read.text ? keepText(*read.text) : nullptr;
    if (!lines) {
        debugNote(notes, userOptionsSkippedMsg, *file, read.text ? userOptionsUnreadableReason : read.problem);
        return nullptr;
    }
    debugNote(notes, userOptionsReadMsg, *file);
    return lines;
}

char** extractVMArgs(char** launcherIniValues) {
    int at = indexOf(VMARGS, launcherIniValues);
    return at < 0 ? nullptr : launcherIniValues + at + 1;
}

// The user's own file comes last, as if its lines ended the .ini's VM section,
// so the usual merge rules apply to the combined list and its values win.
char** mergeConfigurationFilesVMArgs(std::vector<std::string>& notes) {
    char** configured =
        concatArgs(extractVMArgs(getConfigArgs()), nullptr);
    char** user = getUserVMOptions(notes);
    if (!user) return configured;
    // A user's collector or heap size replaces the installation's of the same
    // kind, which the VM would otherwise refuse or let win.
    GroupedOptions grouped = replaceGroupedOptions(configured, user);
    if (settings.debug)
        for (std::string& note : grouped.notes) notes.push_back(std::move(note));
    grouped.kept.push_back(nullptr);
    char** merged = concatArgs(grouped.kept.data(), user);
    free(configured);
    return merged;
}

void mergeUserVMArgs(char*** vmArgs, char** launchersIniVMArgs) {
    if (!vmArgs) return;
    if (settings.appendVmargs) {
        *vmArgs = concatArgs(launchersIniVMArgs, *vmArgs);
    } else if (!*vmArgs) {
        *vmArgs = launchersIniVMArgs;
    } else {
        *vmArgs = concatArgs(*vmArgs, nullptr);
    }
}

// What one walk of the Java side's table reads beside the module records.
struct JavaSideInput {
    const CommandState& command;
    const VMSelection& vm;
    const EESettings& ee;
    int argc;
    char** argv;
    char** source;  // the VM arguments the command starts from
    int eeCount;    // how many of ee.eeVMarg really are there
};

namespace {

using JavaSideList = std::vector<char*>;

void addText(JavaSideList& out, const char* text) { out.push_back(borrow(text)); }

void addPair(JavaSideList& out, const char* name, const char* value) {
    addText(out, name);
    addText(out, value);
}

// The VM arguments in the order the VM gets them: the source (less the class
// path), the .ee file's, then the required pair.
void addVMArguments(const JavaSideInput& in, JavaSideList& out, bool dropClassPath) {
    for (int i = 0; in.source && in.source[i]; ++i) {
        if (dropClassPath && in.command.cp && strcmp(in.source[i], in.command.cp) == 0) {
            // Dropped with the entry that follows it, when there is one.
            if (in.source[i + 1]) ++i;
            continue;
        }
        out.push_back(in.source[i]);
    }
    for (int i = 0; i < in.eeCount; ++i) out.push_back(in.ee.eeVMarg[i]);
    // The required pair: the class path as the mode gives it.
    if (in.command.cp) out.push_back(in.command.cp);
    if (in.command.cpValue) out.push_back(in.command.cpValue);
}

const JavaSideRow javaSideTable[] = {
    {{"-os"}, JavaSideValues::One, JavaSidePresence::Always,
     [](const JavaSideInput&, JavaSideList& out) { addPair(out, "-os", osArg); }},
    {{"-ws"}, JavaSideValues::One, JavaSidePresence::Always,
     [](const JavaSideInput&, JavaSideList& out) { addPair(out, "-ws", wsArg); }},
    {{"-arch"}, JavaSideValues::One, JavaSidePresence::Sometimes,
     [](const JavaSideInput&, JavaSideList& out) {
         if (osArchArg && *osArchArg) addPair(out, "-arch", osArchArg);
     }},
    {{SHOWSPLASH}, JavaSideValues::Optional, JavaSidePresence::Sometimes,
     [](const JavaSideInput& in, JavaSideList& out) {
         if (settings.noSplash) return;
         addText(out, SHOWSPLASH);
         if (in.command.splashBitmap) addText(out, in.command.splashBitmap);
     }},
    {{"-launcher"}, JavaSideValues::One, JavaSidePresence::Always,
     [](const JavaSideInput&, JavaSideList& out) { addPair(out, "-launcher", identity.program); }},
    {{"-name"}, JavaSideValues::One, JavaSidePresence::Always,
     [](const JavaSideInput&, JavaSideList& out) { addPair(out, "-name", identity.officialName); }},
    {{"--launcher.library"}, JavaSideValues::One, JavaSidePresence::Sometimes,
     [](const JavaSideInput&, JavaSideList& out) {
         if (entry.korvaneLibrary) addPair(out, "--launcher.library", entry.korvaneLibrary);
     }},
    {{"-startup"}, JavaSideValues::One, JavaSidePresence::Always,
     [](const JavaSideInput& in, JavaSideList& out) { addPair(out, "-startup", in.command.jarFile); }},
    {{"-protect"}, JavaSideValues::One, JavaSidePresence::Sometimes,
     [](const JavaSideInput&, JavaSideList& out) {
         if (settings.protectMode) addPair(out, "-protect", settings.protectMode);
     }},
    {{"--launcher.appendVmargs", "--launcher.overrideVmargs"}, JavaSideValues::None, JavaSidePresence::Always,
     [](const JavaSideInput&, JavaSideList& out) {
         addText(out, settings.appendVmargs ? "--launcher.appendVmargs" : "--launcher.overrideVmargs");
     }},
    {{"--launcher.noRestart"}, JavaSideValues::None, JavaSidePresence::Sometimes,
     [](const JavaSideInput&, JavaSideList& out) {
         if (settings.noRestart) addText(out, "--launcher.noRestart");
     }},
    {{"--launcher.appId"}, JavaSideValues::One, JavaSidePresence::Sometimes,
     [](const JavaSideInput&, JavaSideList& out) {
         if (settings.appId) addPair(out, "--launcher.appId", settings.appId);
     }},
    {{EXITDATA}, JavaSideValues::One, JavaSidePresence::ChildOnly,
     [](const JavaSideInput& in, JavaSideList& out) {
         if (in.command.sharedID) addPair(out, EXITDATA, in.command.sharedID);
     }},
    // The user's own arguments, between the launcher's.
    {{}, JavaSideValues::None, JavaSidePresence::Sometimes,
     [](const JavaSideInput& in, JavaSideList& out) {
         for (int i = 1; in.argv && i < in.argc && in.argv[i]; ++i) addText(out, in.argv[i]);
     }},
    {{"-vm"}, JavaSideValues::One, JavaSidePresence::Always,
     [](const JavaSideInput& in, JavaSideList& out) {
         addPair(out, "-vm", in.vm.jniLib ? in.vm.jniLib : in.vm.javaVM);
     }},
    {{VMARGS}, JavaSideValues::Rest, JavaSidePresence::Always,
     [](const JavaSideInput& in, JavaSideList& out) {
         addText(out, VMARGS);
         addVMArguments(in, out, false);
     }},
};

}  // namespace

std::span<const JavaSideRow> javaSideRows() { return javaSideTable; }

// Both modes build the same vectors; the mode stays in the signature its callers use.
void getVMCommand(const CommandState& command, const VMSelection& vm, const EESettings& ee, int, int argc, char** argv,
                  char*** vmArgv, char*** progArgv) {
    JavaSideInput in{command, vm, ee, argc, argv, nullptr, 0};
    // Without the user's VM arguments the command starts from none: this
    // platform has no default list.
    in.source = command.userVMarg;
    // nEEargs is trusted only as far as the vector really reaches.
    while (ee.eeVMarg && in.eeCount < ee.nEEargs && ee.eeVMarg[in.eeCount]) ++in.eeCount;

    JavaSideList vmList;
    addVMArguments(in, vmList, true);
    JavaSideList prog;
    for (const JavaSideRow& row : javaSideTable) row.add(in, prog);

    if (vmArgv) *vmArgv = toArgv(vmList);
    if (progArgv) *progArgv = toArgv(prog);
}

char** buildLaunchCommand(const char* program, char** vmArgs, char** progArgs) {
    std::vector<char*> line;
    line.push_back(borrow(program));
    for (int i = 0; vmArgs && vmArgs[i]; ++i) line.push_back(vmArgs[i]);
    for (int i = 0; progArgs && progArgs[i]; ++i) line.push_back(progArgs[i]);
    return toArgv(line);
}

char* formatVmCommandMsg(char** args, char** vmArgs, char** progArgs) {
    std::string text;
    bool first = true;
    auto render = [&](char** list) {
        for (int i = 0; list && list[i]; ++i) {
            // Every option starts a line; its value stays beside it.
            if (!first && list[i][0] == '-') text.back() = '\n';
            text += list[i];
            text += ' ';
            first = false;
        }
    };
    if (args) {
        render(args);
    } else {
        render(vmArgs);
        render(progArgs);
    }
    return strdup(text.c_str());
}

char** getRelaunchCommand(char** newArgs) {
    if (!newArgs) return nullptr;

    int newArgsSize = 0;
    int newVmargsStart = -1;
    bool skipOldUserArgs = false;
    for (; newArgs[newArgsSize]; ++newArgsSize) {
        if (equalsIgnoreCase(newArgs[newArgsSize], VMARGS)) newVmargsStart = newArgsSize + 1;
        if (equalsIgnoreCase(newArgs[newArgsSize], SKIP_OLD_ARGS)) skipOldUserArgs = true;
    }

    // Without setInitialArgs (a Java program loaded the library) there is no old command line.
    int argc = 0;
    while (entry.initialArgv && argc < entry.initialArgc && entry.initialArgv[argc]) ++argc;

    int oldStart = -1, oldEnd = -1, oldSize = 0, oldVMStart = -1, oldVMEnd = -1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = entry.initialArgv[i];
        if (equalsIgnoreCase(arg, OLD_ARGS_START)) {
            oldStart = i + 1;
        } else if (equalsIgnoreCase(arg, VMARGS)) {
            oldVMStart = i + 1;
        } else if (equalsIgnoreCase(arg, OLD_ARGS_END)) {
            oldEnd = oldVMEnd = i - 1;
            if (oldStart != -1 && oldStart <= i - 1) oldSize = i - 1 - oldStart + 1;
            break;
        } else if (i + 1 == argc && oldVMStart != -1 && oldVMEnd == -1) {
            oldVMEnd = i;
        }
    }
    if (oldStart == -1) {
        oldStart = 1;
        oldEnd = argc - 1;
        oldSize = argc - 1;
    }

    std::vector<char*> out;
    out.push_back(borrow(identity.program));
    out.push_back(borrow(OLD_ARGS_START));
    if (oldSize > 0)
        for (int i = oldStart; i <= oldEnd && i < argc; ++i) out.push_back(entry.initialArgv[i]);
    out.push_back(borrow(OLD_ARGS_END));

    if (!skipOldUserArgs && oldSize > 0)
        for (int i = oldStart; i <= oldEnd && i < argc && !equalsIgnoreCase(entry.initialArgv[i], VMARGS); ++i)
            out.push_back(entry.initialArgv[i]);

    // Launcher arguments: those before the last new "-vmargs".
    int launcherEnd = newVmargsStart == -1 ? newArgsSize : newVmargsStart - 1;
    for (int i = 0; i < launcherEnd; ++i) {
        const char* arg = newArgs[i];
        if (equalsIgnoreCase(arg, SHOWSPLASH)) {
            // The launcher adds its own "-showsplash"; a value that follows it stays.
            if (i + 1 < newArgsSize && newArgs[i + 1][0] == '-') continue;
            out.push_back(newArgs[i]);
        } else if (strncmp(arg, CLASSPATH_PREFIX, sizeof(CLASSPATH_PREFIX) - 1) == 0) {
            continue;
        } else if (strcmp(arg, EXITDATA) == 0) {
            if (i + 1 < launcherEnd) ++i;
        } else if (strcmp(arg, SKIP_OLD_ARGS) == 0) {
            continue;
        } else {
            out.push_back(newArgs[i]);
        }
    }

    if ((!skipOldUserArgs && oldVMStart != -1) || newVmargsStart != -1) {
        out.push_back(borrow(VMARGS));
        if (!skipOldUserArgs && oldVMStart != -1)
            for (int i = oldVMStart; i <= oldVMEnd && i < argc; ++i) out.push_back(entry.initialArgv[i]);
        if (newVmargsStart != -1)
            for (int i = newVmargsStart; i < newArgsSize; ++i) out.push_back(newArgs[i]);
    }

    if (equalsIgnoreCase(out.back(), VMARGS)) out.pop_back();
    return toArgv(out);
}

char* findStartupJar() {
    std::string dir = dirOrEmpty(identity.programDir);
    if (settings.startupArg) {
        // An explicit jar is the only place looked at.
        std::string path = checkPath(settings.startupArg, dir, true);
        return usableJar(path) ? strdup(path.c_str()) : nullptr;
    }
    if (auto jar = findFile(joinPath(dir, "plugins"), LAUNCHER_JAR_PREFIX); jar && usableJar(*jar))
        return strdup(jar->c_str());
    std::string fallback = checkPath(STARTUP_JAR, dir, true);
    return usableJar(fallback) ? strdup(fallback.c_str()) : nullptr;
}

char* findSplash(const char* splashArg) {
    if (!splashArg) return nullptr;
    std::string value = splashArg;
    while (!value.empty() && value.back() == dirSeparator) value.pop_back();
    if (value.empty()) return nullptr;

    std::string folder;
    struct stat st;
    if (stat(value.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return strdup(value.c_str());
        if (!S_ISDIR(st.st_mode)) return nullptr;
        folder = value;
    } else {
        // A bundle name, possibly behind a folder; a relative folder is under the
        // program folder, which may end in a separator already.
        std::string dir = dirOrEmpty(identity.programDir);
        if (dir.empty() || dir.back() != dirSeparator) dir += dirSeparator;
        std::string bundleDir, prefix;
        size_t slash = value.rfind(dirSeparator);
        if (slash == std::string::npos) {
            bundleDir = dir + "plugins";
            prefix = value;
        } else if (value[0] == dirSeparator) {
            bundleDir = value.substr(0, slash);
            prefix = value.substr(slash + 1);
        } else {
            bundleDir = dir + value.substr(0, slash);
            prefix = value.substr(slash + 1);
        }
        auto bundle = findFile(bundleDir, prefix);
        if (!bundle) return nullptr;
        folder = *bundle;
    }

    for (const char* image : SPLASH_IMAGES) {
        std::string path = folder + dirSeparator + image;
        if (statMode(path, S_IFREG)) return strdup(path.c_str());
    }
    return nullptr;
}
