// SPDX-License-Identifier: Apache-2.0
// Reading a Java runtime and refusing one that cannot work (another machine,
// not a program, outside the asked version range) before it is started; the
// places searched after the designed ones; and the lines that say why each
// place gave nothing.
#include "lib/plan/runtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/plan/args.h"
#include "shared/messages.h"
#include "shared/common.h"
#include "shared/elf.h"
#include "shared/file.h"
#include "lib/results.h"
#include "lib/start/nix.h"
#include "shared/safety.h"

// Finds a Java program or VM library that can run here, and records why each candidate before it
// was refused. A RuntimeSearch carries the state: beginRuntimeSearch clears it, enterRuntimePlace
// sets the place that later notes are worded for, and the find functions pass each candidate
// through checkRuntime, leaving either a line in refused or the runtime in accepted.
// searchFurtherPlaces tries the two home variables and then the system folder, newest version
// first. endRuntimeSearch comes last: it turns the refusals into the error text, or moves accepted
// to chosen and reports it under -debug.
const char* const defaultVM = "java";
const char* const vmLibrary = "libjvm.so";


namespace {

// Refusal reasons and the lines they make.

// -debug lines.

const char* const requiredOption = "--launcher.requiredJavaVersion";
const char* const maxOption = "--launcher.maxJavaVersion";

const char* const systemRuntimesDir = "/usr/lib/jvm";
// Test hook only: lets a test lay out its own system runtimes folder.
const char* const systemRuntimesHook = "KORVANE_TEST_JVM_DIR";

// Enough for jre/lib/amd64/server/libjvm.so below a JDK's home.
constexpr int HOME_LEVELS = 6;
// Entries of the system runtimes folder looked at.
constexpr int SYSTEM_ENTRIES_LIMIT = 512;

// Lets unique_ptr close the directory on every way out; unique_ptr does not call it for a null
// pointer, so a failed opendir needs no special case.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Two bytes are enough to decide, so being cut by the limit is expected and not looked at; a file
// shorter than two bytes is no script.
bool startsWithShebang(const std::string& path) {
    bool cut = false;
    auto head = readBounded(path, 2, &cut);
    return head && head->size() == 2 && (*head)[0] == '#' && (*head)[1] == '!';
}

// An option's feature number: digits, optionally followed by ".digits" parts
// ("21", "1.8"); 0 for anything else.
int optionFeature(const char* value) {
    if (!value || !*value) return 0;
    std::string_view text(value);
    bool digitSeen = false;
    // digitSeen means the current part has a digit. A dot needs one before it and clears it again,
    // so "1..8" fails at the second dot and "21." fails at the final check, while "1.8" passes and
    // gives 8.
    for (char c : text) {
        if (c >= '0' && c <= '9') digitSeen = true;
        else if (c == '.' && digitSeen) digitSeen = false;
        else return 0;
    }
    return digitSeen ? javaFeatureOf(text) : 0;
}

// The system folder is named by its path, so searchSystemRuntimes uses this result both as the
// folder to open and as the words in its notes.
const char* placeName(RuntimePlace place) {
    switch (place) {
        case RuntimePlace::vmOption: return "-vm";
        case RuntimePlace::installation: return "the installation's jre folder";
        case RuntimePlace::path: return "PATH";
        case RuntimePlace::javaHome: return "JAVA_HOME";
        case RuntimePlace::jdkHome: return "JDK_HOME";
        case RuntimePlace::systemFolder: break;
    }
    // A variable that is set but empty counts as not set.
    const char* hook = getenv(systemRuntimesHook);
    return hook && *hook ? hook : systemRuntimesDir;
}

bool fromVariable(RuntimePlace place) { return place == RuntimePlace::javaHome || place == RuntimePlace::jdkHome; }

// One runtime can be reached through several places; an identical line is kept once, where it
// first appeared, so refused stays in search order without repeats.
void noteLine(RuntimeSearch& search, std::string line) {
    auto& refused = search.refused;
    if (std::find(refused.begin(), refused.end(), line) == refused.end()) refused.push_back(std::move(line));
}

// A found runtime names where it was found through; one looked for at a fixed
// path is named by that path.
void noteRefused(RuntimeSearch& search, const std::string& what, const std::string& reason, bool found) {
    const RuntimePlace place = search.place;
    // Places taken from a variable are tagged even when nothing was found there, since the path
    // alone would not tell the user which variable to correct. PATH is tagged only for a file
    // really found through it.
    const bool tagged = fromVariable(place) || (found && place == RuntimePlace::path);
    noteLine(search, tagged ? format(taggedPlaceLine, what.c_str(), placeName(place), reason.c_str())
                    : format(placeLine, what.c_str(), reason.c_str()));
}

// A 32-bit file for this same machine would otherwise be reported as built for the very machine it
// is refused on, so the width is added to its name.
std::string builtFor(const ElfInfo& elf) {
    std::string name = elfMachineName(elf.machine);
    if (elf.status == ElfStatus::wrongClass && elf.machine == elfHostMachine()) name = "32-bit " + name;
    return name;
}

// A candidate from the system folder, with its files already read, so that sorting and checking
// share one read.
struct SystemRuntime {
    std::string java;
    RuntimeInfo info;
};

// Newest first; a runtime of unknown version after every known one.
bool newerFirst(const SystemRuntime& a, const SystemRuntime& b) {
    // The feature number is compared before the text because old versions are written differently:
    // "1.8.0_392" has feature 8 and so comes after 17. Two unknown versions count as equal, which
    // keeps this a valid ordering for the sort.
    const std::optional<JavaVersion>& va = a.info.release.version;
    const std::optional<JavaVersion>& vb = b.info.release.version;
    if (va.has_value() != vb.has_value()) return va.has_value();
    if (!va) return false;
    if (va->feature != vb->feature) return va->feature > vb->feature;
    return compareVersions(va->text, vb->text) > 0;
}

// Declared ahead because searchSystemRuntimes calls it and its definition follows.
std::optional<std::string> findAccepted(RuntimeSearch& search, const std::string& command, const char* notFoundLabel,
                                        const RuntimeInfo* known);

std::optional<std::string> searchSystemRuntimes(RuntimeSearch& search) {
    enterRuntimePlace(search, RuntimePlace::systemFolder);
    const std::string folder = placeName(RuntimePlace::systemFolder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
        noteLine(search, format(placeLine, folder.c_str(), notFoundReason));
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* item = readdir(dir.get())) {
        if (item->d_name[0] == '.') continue;
        names.emplace_back(item->d_name);
        // Counts the names kept, not the dot entries skipped above, and bounds the file reads done
        // for each name below.
        if (names.size() >= SYSTEM_ENTRIES_LIMIT) break;
    }
    dir.reset();
    // A fixed order first, so that equal versions always come out the same way.
    std::sort(names.begin(), names.end());

    std::vector<SystemRuntime> runtimes;
    std::vector<std::string> seen;
    for (const std::string& name : names) {
        const std::string home = joinPath(folder, name);
        if (!isDirectoryPath(home)) continue;
        // The home is resolved before bin is added, so the path reported is inside the real folder
        // and not behind a link such as a default-java alias.
        const std::string java = joinPath(joinPath(resolveSymlinks(home), "bin"), defaultVM);
        if (!isRegularFile(java)) continue;
        // Links to one runtime (java-1.17.0-... next to java-17-...) count once.
        const std::string real = resolveSymlinks(java);
        if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
        seen.push_back(real);
        runtimes.push_back({java, readRuntime(java)});
    }
    if (runtimes.empty()) {
        noteLine(search, format(placeLine, folder.c_str(), noRuntimeReason));
        return std::nullopt;
    }
    // Stable, so runtimes that compare equal keep the name order set above.
    std::stable_sort(runtimes.begin(), runtimes.end(), newerFirst);
    for (const SystemRuntime& runtime : runtimes)
        if (auto java = findAccepted(search, runtime.java, nullptr, &runtime.info)) return java;
    return std::nullopt;
}

// Looks up one command and checks it. A null notFoundLabel means a missing file is passed over
// without a note; known, when given, saves reading the runtime again. Only an accepted runtime is
// stored in search.accepted.
std::optional<std::string> findAccepted(RuntimeSearch& search, const std::string& command, const char* notFoundLabel,
                                        const RuntimeInfo* known) {
    auto found = findSymlinkCommand(command, false);
    if (!found) {
        if (notFoundLabel) noteRefused(search, notFoundLabel, notFoundReason, false);
        return std::nullopt;
    }
    RuntimeCheck check = checkRuntime(*found, false, known);
    if (!check.accepted) {
        noteRefused(search, *found, check.reason, true);
        return std::nullopt;
    }
    search.accepted = std::move(check.runtime);
    return found;
}

}  // namespace

// Walks up from the resolved file to the nearest folder holding a release file. For
// jdk/jre/lib/amd64/server/libjvm.so the folders tried are server, amd64, lib, jre and jdk, so the
// fifth look reaches the JDK's home, within the limit of six. A release file in jre would win over
// the one above it.
std::optional<std::string> findRuntimeHome(const std::string& file) {
    std::string dir = parentOf(resolveSymlinks(file));
    for (int level = 0; level < HOME_LEVELS; ++level) {
        if (isRegularFile(joinPath(dir, "release"))) return dir;
        if (dir == "/" || dir == ".") break;
        dir = parentOf(dir);
    }
    return std::nullopt;
}

// Nothing is refused here: without a home, the home and release stay empty and the version is
// unknown, which checkRuntime accepts.
RuntimeInfo readRuntime(const std::string& file) {
    RuntimeInfo info;
    const std::string real = resolveSymlinks(file);
    info.file = real;
    info.elf = inspectElf(real);
    if (auto home = findRuntimeHome(real)) {
        info.home = *home;
        info.release = readReleaseInfo(joinPath(*home, "release"));
    }
    return info;
}

std::optional<JavaVersion> readRuntimeVersion(const std::string& file) { return readRuntime(file).release.version; }

// Judges a file without starting it. The file's format is checked first, then the version range;
// the first failure sets the reason and returns, and accepted is set only at the end. The
// runtime's details are filled in even on refusal.
RuntimeCheck checkRuntime(const std::string& path, bool library, const RuntimeInfo* known) {
    RuntimeCheck check;
    const std::string real = resolveSymlinks(path);
    check.runtime = known ? *known : readRuntime(real);
    const ElfInfo& elf = check.runtime.elf;
    switch (elf.status) {
        case ElfStatus::ok:
            break;
        case ElfStatus::unreadable:
            // Headers that cannot be read tell nothing; starting it will.
            break;
        case ElfStatus::notElf:
            // A script can stand in for the java program but can never be loaded as a library, so
            // the shebang is looked at only for programs.
            if (library || !startsWithShebang(real)) {
                check.reason = library ? notLibraryReason : notProgramReason;
                return check;
            }
            // Version-manager shims are scripts that start the real java.
            check.script = true;
            break;
        case ElfStatus::wrongClass:
        case ElfStatus::wrongMachine:
            check.reason = format(machineReason, builtFor(elf).c_str(), elfMachineName(elfHostMachine()).c_str());
            return check;
        case ElfStatus::truncated:
            check.reason = truncatedReason;
            return check;
    }

    // An unknown version passes whatever the range. Only feature numbers are compared, and both
    // ends are inclusive: with 17 required, "1.8.0_392" is refused because 8 is below 17, and a
    // maximum of 21 admits any 21 update. A bound of 0, from an absent or unreadable option, sets
    // no limit.
    if (const std::optional<JavaVersion>& version = check.runtime.release.version) {
        const int required = optionFeature(settings.requiredJavaVersion);
        const int maximum = optionFeature(settings.maxJavaVersion);
        if (required > 0 && version->feature < required) {
            check.reason = format(olderReason, version->text.c_str(), required);
            return check;
        }
        if (maximum > 0 && version->feature > maximum) {
            check.reason = format(newerReason, version->text.c_str(), maximum);
            return check;
        }
    }
    check.accepted = true;
    return check;
}

// Must run before a new search, or refusals and a runtime from an earlier one would show up in its
// messages.
void beginRuntimeSearch(RuntimeSearch& search) {
    search.place = RuntimePlace::vmOption;
    search.refused.clear();
    search.accepted = {};
    search.chosen = {};
}

// Call this before trying a place: notes and the final chosen message take their wording from the
// place set last.
void enterRuntimePlace(RuntimeSearch& search, RuntimePlace place) { search.place = place; }

std::optional<std::string> findAcceptedProgram(RuntimeSearch& search, const std::string& command,
                                               const char* notFoundLabel) {
    return findAccepted(search, command, notFoundLabel, nullptr);
}

// The string from findLib is freed here on refusal and otherwise passes to the caller, who must
// free it. The library path is adjusted only for an accepted library. A null return without a new
// note means findLib gave nothing.
char* findAcceptedVMLibrary(RuntimeSearch& search, const char* command, const char* eeLibPath) {
    char* lib = findLib(command);
    if (!lib) return nullptr;
    RuntimeCheck check = checkRuntime(lib, true);
    if (!check.accepted) {
        noteRefused(search, lib, check.reason, true);
        free(lib);
        return nullptr;
    }
    search.accepted = std::move(check.runtime);
    adjustLibraryPath(lib, eeLibPath);
    return lib;
}

void noteRefusedEEFile(RuntimeSearch& search, const std::string& eeFile, bool readable) {
    noteRefused(search, eeFile, readable ? eeUnusableReason : eeUnreadableReason, false);
}

// Stops at the first accepted runtime, leaving search.place on the place that gave it, as
// endRuntimeSearch needs for its message.
std::optional<std::string> searchFurtherPlaces(RuntimeSearch& search) {
    const std::pair<RuntimePlace, const char*> variables[] = {{RuntimePlace::javaHome, "JAVA_HOME"},
                                                              {RuntimePlace::jdkHome, "JDK_HOME"}};
    for (const auto& [place, variable] : variables) {
        enterRuntimePlace(search, place);
        const char* home = getenv(variable);
        // An empty variable counts as unset; otherwise the joined path would become one the user
        // never asked for.
        if (!home || !*home) {
            noteLine(search, format(notSetMsg, variable));
            continue;
        }
        const std::string java = joinPath(joinPath(home, "bin"), defaultVM);
        if (auto found = findAcceptedProgram(search, java, java.c_str())) return found;
    }
    return searchSystemRuntimes(search);
}

// Takes ownership of designedText: it is freed, or handed to the caller through msg on failure. On
// success msg is left untouched. Returns mode unchanged, where -1 means no runtime was found.
int endRuntimeSearch(RuntimeSearch& search, int mode, bool explicitVM, char* designedText, char** msg,
                     const char* chosen) {
    if (settings.debug) {
        // A value that reads as 0 was ignored by checkRuntime, so the user is told here that the
        // option had no effect.
        for (auto [option, value] : {std::pair{requiredOption, settings.requiredJavaVersion},
                                     std::pair{maxOption, settings.maxJavaVersion}})
            if (value && optionFeature(value) == 0) writeDiagnostic(stdout, format(ignoredMsg, option, value));
    }
    if (mode == -1) {
        // An explicit -vm that was simply not there keeps its designed text.
        if (!explicitVM || !search.refused.empty()) {
            std::string text;
            for (const std::string& line : search.refused) text += (text.empty() ? "" : "\n") + line;
            free(designedText);
            designedText = strdup(text.c_str());
        }
        if (msg) *msg = designedText;
        else free(designedText);
        return -1;
    }
    free(designedText);

    // The cleared accepted makes sure the runtime is held in one place only, since a moved-from
    // value need not be empty.
    search.chosen = std::move(search.accepted);
    search.accepted = {};
    if (settings.debug) {
        for (const std::string& line : search.refused)
            writeDiagnostic(stdout, format(searchedMsg, line.c_str()));
        const std::optional<JavaVersion>& chosenVersion = search.chosen.release.version;
        const std::string version = chosenVersion ? format(versionMsg, chosenVersion->text.c_str()) : unknownVersion;
        writeDiagnostic(stdout, format(chosenMsg, chosen ? chosen : "", placeName(search.place), version.c_str(),
                                       mode == MODE_IN_PROCESS ? inProcessWords : childProcessWords));
    }
    return mode;
}

