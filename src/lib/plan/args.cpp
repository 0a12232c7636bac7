// SPDX-License-Identifier: Apache-2.0
// The companion library's entry state, its option table and parser, and the
// program's identity (path, folder, official name).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "lib/plan/args.h"
#include "shared/common.h"
#include "shared/host.h"
#include "shared/state.h"

// Keeps the start-up arguments and program identity, and turns option arguments into settings.
// parseArgs looks up each argument, lets takeValues collect what belongs to it, and closes the gap
// in the vector unless the Java side needs the option too. processDefaultAction feeds a made-up
// command line through the same parser. Relative option values are resolved against the folder
// that getProgramDir derives from identity.program, so setProgramPath has to run before parsing.
KORVANE_STATE(EntryState, entry)
KORVANE_STATE(Identity, identity)

KORVANE_EXPORT void setInitialArgs(int argc, char** argv, char* lib, int consoleLauncher) {
    // Only the pointers are kept. The vector must stay alive because getRelaunchCommand reads it
    // again to rebuild the command line.
    entry.initialArgc = argc;
    entry.initialArgv = argv;
    entry.korvaneLibrary = lib;
    entry.isConsoleLauncher = consoleLauncher;
}

namespace {

// A value resolved against the program folder: a new string when checkPath
// found it, else the argument string itself (borrowed).
char* resolveValue(char* value, const char* dir) {
    std::string found = checkPath(value, dir ? dir : "", false);
    if (found == value) return value;
    return strdup(found.c_str());
}

}  // namespace

namespace {

// The values a value or list row takes from argv after index; returns how
// many arguments the option and its values take out of the vector.
int takeValues(const OptionRow& row, int index, int argc, char** argv, char*& dir, bool& dirKnown) {
    // Two covers the option and its one value; zero leaves both in the vector for the Java side.
    int remove = row.reachesJava ? 0 : 2;
    int count = 1;
    char** list = nullptr;
    if (row.kind == OptionKind::list) {
        count = 0;
        while (index + 1 + count < argc && argv[index + 1 + count][0] != '-') ++count;
        // The spare zeroed slot ends the list with a null. The option gets the array before it is
        // filled, and an option without values gets an empty list. For "--x a b -c" count is 2 and
        // remove becomes 3.
        list = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
        setOption(row, list);
        if (!row.reachesJava) remove = count + 1;
    }
    for (int i = 0; i < count && index + 1 + i < argc; ++i) {
        char* value = argv[index + 1 + i];
        if (value[0] == '-') {
            // Not a value: an optional one counts as missing.
            if (row.kind == OptionKind::optionalValue) --remove;
            continue;
        }
        if (row.resolvePath) {
            // The folder is worked out once per parse; dirKnown also remembers a null result.
            if (!dirKnown) {
                dir = getProgramDir();
                dirKnown = true;
            }
            value = resolveValue(value, dir);
        }
        if (list) list[i] = value;
        else setOption(row, value);
    }
    return remove;
}

}  // namespace

void parseArgs(int* pArgc, char** argv) {
    if (!pArgc || !argv) return;
    char* dir = nullptr;
    bool dirKnown = false;
    int index = 1;
    while (index < *pArgc) {
        const OptionRow* row = findOption(argv[index]);
        if (!row) {
            ++index;
            continue;
        }
        int remove = 0;
        if (row->kind == OptionKind::flag) {
            setOption(*row);
            remove = row->reachesJava ? 0 : 1;
        } else {
            remove = takeValues(*row, index, *pArgc, argv, dir, dirKnown);
        }
        int available = *pArgc - index;
        // An option that ends the line has no value to remove: with argc 3 and index 2, remove
        // drops from 2 to 1. This keeps the move inside the vector.
        if (remove > available) remove = available;
        if (remove > 0) {
            // Moves the terminating null down too.
            memmove(&argv[index], &argv[index + remove],
                    static_cast<size_t>(available - remove + 1) * sizeof(char*));
            *pArgc -= remove;
        } else {
            // Advances only when nothing was removed, since a removal brings the next unread
            // argument to this index.
            ++index;
        }
    }
    free(dir);
    // The platform words are the common module's: it takes the values given.
    setPlatformWords(settings.osWord, settings.archWord, settings.wsWord);
}

void processDefaultAction(int argc, char** argv) {
    if (!argv) return;
    // A single dash argument, at any position, means the user gave options, so the default action
    // stands back.
    for (int i = 0; i < argc && argv[i]; ++i)
        if (argv[i][0] == '-') return;
    if (argc < 2) return;
    if (!settings.defaultAction || strcasecmp(settings.defaultAction, "openFile") != 0) return;

    static char openFileOption[] = "--launcher.openFile";
    // Room for argc + 1 entries and the closing null: "prog f" becomes "prog --launcher.openFile
    // f". The caller's own vector stays untouched.
    char** args = static_cast<char**>(calloc(static_cast<size_t>(argc) + 2, sizeof(char*)));
    if (!args) return;
    args[0] = argv[0];
    args[1] = openFileOption;
    for (int i = 1; i < argc; ++i) args[i + 1] = argv[i];
    int count = argc + 1;
    parseArgs(&count, args);
    free(args);
}

char** parseArgList(char* data) {
    size_t count = 0;
    if (data && *data) {
        for (const char* p = data; *p; ++p)
            if (*p == '\n') ++count;
        // Counts a last line that has no newline: "a\nb" and "a\nb\n" both give 2.
        if (data[strlen(data) - 1] != '\n') ++count;
    }
    char** list = static_cast<char**>(calloc(count + 1, sizeof(char*)));
    if (!list || count == 0) return list;
    size_t n = 0;
    char* start = data;
    for (char* p = data; *p; ++p) {
        if (*p == '\n') {
            *p = '\0';
            list[n++] = start;
            start = p + 1;
        }
    }
    if (*start) list[n++] = start;
    return list;
}

void setProgramPath(char* path) { identity.program = path; }
// The lambdas read identity at each call, so a later change of name or path is seen.
extern const Host host = {[] { return static_cast<const char*>(identity.officialName); },
                          [] { return static_cast<const char*>(identity.program); }};
void setOfficialName(char* newName) { identity.officialName = newName; }
void setProgramDir(char* dir) {
    free(identity.programDir);
    identity.programDir = dir;
}
void setKorvaneLibrary(char* path) { entry.korvaneLibrary = path; }

char* getDefaultOfficialName() {
    if (!identity.program) return nullptr;
    return strdup(defaultOfficialName(identity.program).c_str());
}

char* getProgramDir() {
    if (!identity.program) return nullptr;
    const char* slash = lastDirSeparator(identity.program);
    if (!slash) return nullptr;
    // The separator is kept: "/opt/app/prog" gives "/opt/app/", 9 characters.
    size_t length = static_cast<size_t>(slash - identity.program) + 1;
    char* dir = static_cast<char*>(malloc(length + 1));
    if (!dir) return nullptr;
    memcpy(dir, identity.program, length);
    dir[length] = '\0';
    return dir;
}
