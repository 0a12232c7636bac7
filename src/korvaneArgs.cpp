// The companion library's entry state, its option table and parser, and the
// program's identity (path, folder, official name).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "korvaneArgs.h"
#include "korvaneCommon.h"

EntryState entry;
// The option table holds addresses of these fields, so parseArgs writes straight into this object.
// Fields whose option is not given keep their zero or null defaults.
LaunchSettings settings;
Identity identity;

// The first matching row wins; "-console", "-consoleLog" and "-debug" stay in
// the vector because the Java side reads them too.
const Option options[optionsSize] = {
    {"-console", &settings.needConsole, OPT_FLAG, 0},
    {"-consoleLog", &settings.needConsole, OPT_FLAG, 0},
    {"-debug", &settings.debug, OPT_FLAG, 0},
    {"-nosplash", &settings.noSplash, OPT_FLAG, 1},
    {"--launcher.noRestart", &settings.noRestart, OPT_FLAG, 1},
    {"--launcher.suppressErrors", &settings.suppressErrors, OPT_FLAG, 1},
    {"--launcher.secondThread", &settings.secondThread, OPT_FLAG, 1},
    {"--launcher.appendVmargs", &settings.appendVmargs, OPT_FLAG, 1},
    {"--launcher.overrideVmargs", &settings.appendVmargs, OPT_FLAG | OPT_INVERT, 1},
    {"--launcher.library", nullptr, 0, 2},
    {"--launcher.ini", &settings.iniFile, 0, 2},
    {"-os", &osArg, 0, 2},
    {"-arch", &osArchArg, 0, 2},
    {"-showsplash", &settings.showSplashArg, OPT_VALUE_OPTIONAL, 2},
    {"-startup", &settings.startupArg, 0, 2},
    {"-vm", &settings.vmName, 0, 2},
    {"-name", &settings.name, 0, 2},
    {"--launcher.XXMaxPermSize", &settings.permGen, 0, 2},
    {"--launcher.openFile", &settings.filePath, OPT_RESOLVE_PATH | OPT_LIST, -1},
    {"--launcher.timeout", &settings.timeoutString, 0, 2},
    {"--launcher.defaultAction", &settings.defaultAction, 0, 2},
    {"-ws", &wsArg, 0, 2},
    {"--launcher.GTK_version", &settings.gtkVersionString, 0, 2},
    {"-protect", &settings.protectMode, 0, 2},
    {"--launcher.noUserVmoptions", &settings.noUserVmoptions, OPT_FLAG, 1},
    {"--launcher.requiredJavaVersion", &settings.requiredJavaVersion, 0, 2},
    {"--launcher.maxJavaVersion", &settings.maxJavaVersion, 0, 2},
    {"--launcher.exitHook", &settings.exitHook, OPT_FLAG, 1},
    {"--launcher.startupCache", &settings.startupCache, OPT_FLAG, 1},
};

// Keeps the pointers without copying, so the array and its strings must stay valid for the whole
// launch: a restart rebuilds its command from them after the VM has ended. It has to be called
// before run for the default action and a restart to see the arguments.
KORVANE_EXPORT void setInitialArgs(int argc, char** argv, char* lib, int consoleLauncher) {
    entry.initialArgc = argc;
    entry.initialArgv = argv;
    entry.korvaneLibrary = lib;
    entry.isConsoleLauncher = consoleLauncher;
}

namespace {

// Compares whole names without regard to case: "-Debug" finds the "-debug" row, "-debugger" finds
// none. Null tells parseArgs to leave the argument in the vector.
const Option* findOption(const char* arg) {
    for (const Option& row : options)
        if (strcasecmp(row.name, arg) == 0) return &row;
    return nullptr;
}

// A value resolved against the program folder: a new string when checkPath
// found it, else the argument string itself (borrowed).
char* resolveValue(char* value, const char* dir) {
    std::string found = checkPath(value, dir ? dir : "", false);
    if (found == value) return value;
    return strdup(found.c_str());
}

}  // namespace

// Works in place and starts at index 1, past the program name. After a removal the index stays
// put, because the next argument has moved into that position. With {app, -name, Foo, x}, name
// becomes Foo, two entries go, and {app, x} remains with a count of 2. The vector must end in a
// null, as that entry is moved too.
void parseArgs(int* pArgc, char** argv) {
    if (!pArgc || !argv) return;
    char* dir = nullptr;
    bool dirKnown = false;
    int index = 1;
    while (index < *pArgc) {
        const Option* row = findOption(argv[index]);
        if (!row) {
            ++index;
            continue;
        }
        // A local copy, because the number can differ from one occurrence to the next while the
        // table is constant.
        int remove = row->remove;
        if (row->value && (row->flag & OPT_FLAG)) {
            *static_cast<int*>(row->value) = (row->flag & OPT_INVERT) ? 0 : 1;
        } else if (row->value) {
            int count = 1;
            char** list = nullptr;
            if (row->flag & OPT_LIST) {
                // A list takes the arguments up to the next one that starts with '-' or the end.
                // "--launcher.openFile a b -debug" gives count 2, three slots with a closing null,
                // and three entries to remove. Without values the list is empty but not null.
                count = 0;
                while (index + 1 + count < *pArgc && argv[index + 1 + count][0] != '-') ++count;
                list = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
                *static_cast<char***>(row->value) = list;
                if (row->remove != 0) remove = count + 1;
            }
            // The bound covers an option that comes last without its value: the loop does not run
            // and the setting keeps what it had.
            for (int i = 0; i < count && index + 1 + i < *pArgc; ++i) {
                char* value = argv[index + 1 + i];
                if (value[0] == '-') {
                    // Not a value: an optional one counts as missing.
                    if (row->flag & OPT_VALUE_OPTIONAL) --remove;
                    continue;
                }
                if (row->flag & OPT_RESOLVE_PATH) {
                    // The folder is looked up once, when the first path needs it. dirKnown is
                    // separate because null is a possible answer that should not be asked for
                    // again.
                    if (!dirKnown) {
                        dir = getProgramDir();
                        dirKnown = true;
                    }
                    value = resolveValue(value, dir);
                }
                if (list) list[i] = value;
                else *static_cast<char**>(row->value) = value;
            }
        }
        int available = *pArgc - index;
        // The option itself counts as available. A final "-showsplash" asks for 2 with only 1
        // left, and without this limit the move would start past the terminating null.
        if (remove > available) remove = available;
        if (remove > 0) {
            // Moves the terminating null down too.
            memmove(&argv[index], &argv[index + remove],
                    static_cast<size_t>(available - remove + 1) * sizeof(char*));
            *pArgc -= remove;
        } else {
            // Rows with remove 0 stay, so the index has to step over them or the loop would meet
            // the same option forever.
            ++index;
        }
    }
    free(dir);
}

// Treats plain arguments as files to open. It applies only when no argument starts with '-', at
// least one follows the program name, and the default action is "openFile" in any case. {app,
// a.txt} becomes {app, --launcher.openFile, a.txt} and goes through parseArgs, which fills
// filePath and resolves the paths.
void processDefaultAction(int argc, char** argv) {
    if (!argv) return;
    for (int i = 0; i < argc && argv[i]; ++i)
        if (argv[i][0] == '-') return;
    if (argc < 2) return;
    if (!settings.defaultAction || strcasecmp(settings.defaultAction, "openFile") != 0) return;

    static char openFileOption[] = "--launcher.openFile";
    char** args = static_cast<char**>(calloc(static_cast<size_t>(argc) + 2, sizeof(char*)));
    if (!args) return;
    args[0] = argv[0];
    args[1] = openFileOption;
    for (int i = 1; i < argc; ++i) args[i + 1] = argv[i];
    int count = argc + 1;
    parseArgs(&count, args);
    // Only the temporary array goes. filePath has its own array, and its strings belong to argv or
    // were newly allocated.
    free(args);
}

// Splits at newlines by overwriting them with nulls, so data must be writable and outlive the
// list. "a\nb" has one newline and an unfinished last line, so count is 2. A closing newline adds
// no entry, while a blank line inside gives an empty string. Null or empty data gives a list
// holding just the null.
char** parseArgList(char* data) {
    size_t count = 0;
    if (data && *data) {
        for (const char* p = data; *p; ++p)
            if (*p == '\n') ++count;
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

const char* getProgramPath() { return identity.program; }
// Stores the pointer itself, without copying it or freeing the previous one; the same goes for
// setOfficialName.
void setProgramPath(char* path) { identity.program = path; }
const char* getOfficialName() { return identity.officialName; }
void setOfficialName(char* newName) { identity.officialName = newName; }

char* getDefaultOfficialName() {
    if (!identity.program) return nullptr;
    return strdup(defaultOfficialName(identity.program).c_str());
}

// Keeps the trailing separator: for "/opt/app/run" the slash is at index 8, so 9 characters are
// copied and the result is "/opt/app/". A path without a separator gives null, which launch treats
// as a fatal error.
char* getProgramDir() {
    if (!identity.program) return nullptr;
    const char* slash = lastDirSeparator(identity.program);
    if (!slash) return nullptr;
    size_t length = static_cast<size_t>(slash - identity.program) + 1;
    char* dir = static_cast<char*>(malloc(length + 1));
    if (!dir) return nullptr;
    memcpy(dir, identity.program, length);
    dir[length] = '\0';
    return dir;
}
