// SPDX-License-Identifier: Apache-2.0
// The one option table of both deliverables and the launch settings it fills.
// Each deliverable compiles this and has its own settings: the executable
// reads the rows marked for it, the companion library all of them.
#pragma once

#include <cstddef>

// Launch settings filled by the option parsers (strings borrow argument strings).
struct LaunchSettings {
    int needConsole = 0;
    int debug = 0;
    int noSplash = 0;
    int noRestart = 0;
    int suppressErrors = 0;
    int secondThread = 0;
    int appendVmargs = 0;
    int noUserVmoptions = 0;
    int exitHook = 0;
    int startupCache = 0;
    char* iniFile = nullptr;
    char* library = nullptr;  // --launcher.library, as given
    char* osWord = nullptr;   // -os, -arch and -ws, as given (the platform words follow them)
    char* archWord = nullptr;
    char* wsWord = nullptr;
    char* showSplashArg = nullptr;
    char* startupArg = nullptr;
    char* vmName = nullptr;
    char* name = nullptr;
    char* permGen = nullptr;
    char** filePath = nullptr;
    char* timeoutString = nullptr;
    char* defaultAction = nullptr;
    char* gtkVersionString = nullptr;
    char* protectMode = nullptr;
    char* requiredJavaVersion = nullptr;
    char* maxJavaVersion = nullptr;
    char* appId = nullptr;  // --launcher.appId: the installation's application id, as given
    char* workingDir = nullptr;  // --launcher.workingDir: the application's folder, as given
};
extern LaunchSettings settings;

enum class OptionKind {
    flag,           // no value
    value,          // the next argument, unless it starts with '-'
    optionalValue,  // the same, and an absent value leaves the next argument in place
    list,           // every following argument up to one starting with '-'
};

// How the executable meets a row: not at all, in its own pass over the merged
// arguments, or before the configuration file is read (which file to read).
enum class ExecutableUse { none, parse, beforeConfig };

// One option. Exactly the target of its kind is set.
struct OptionRow {
    const char* name;
    OptionKind kind;
    int LaunchSettings::*flag = nullptr;
    char* LaunchSettings::*text = nullptr;
    char** LaunchSettings::*list = nullptr;
    int setTo = 1;             // what a flag stores: 0 for an inverting one
    bool resolvePath = false;  // values resolved against the program folder
    ExecutableUse executable = ExecutableUse::none;
    // Left in the vector, because the Java side reads it too; otherwise the
    // option and its values are removed.
    bool reachesJava = false;
};

constexpr OptionRow flagRow(const char* name, int LaunchSettings::*flag, bool reachesJava = false) {
    return {name, OptionKind::flag, flag, nullptr, nullptr, 1, false, ExecutableUse::none, reachesJava};
}
constexpr OptionRow valueRow(const char* name, char* LaunchSettings::*text, OptionKind kind = OptionKind::value) {
    return {name, kind, nullptr, text, nullptr, 1, false, ExecutableUse::none, false};
}
constexpr OptionRow forExecutable(OptionRow row, ExecutableUse use = ExecutableUse::parse) {
    row.executable = use;
    return row;
}

// The first matching row wins. The executable parses -name, --launcher.library,
// --launcher.suppressErrors and -protect in its own pass, where a value row
// takes any next argument, even one starting with '-' (the library refuses such
// a value); and it reads --launcher.ini before the configuration file. Both are
// as designed.
inline constexpr OptionRow options[] = {
    flagRow("-console", &LaunchSettings::needConsole, true),
    flagRow("-consoleLog", &LaunchSettings::needConsole, true),
    flagRow("-debug", &LaunchSettings::debug, true),
    flagRow("-nosplash", &LaunchSettings::noSplash),
    flagRow("--launcher.noRestart", &LaunchSettings::noRestart),
    forExecutable(flagRow("--launcher.suppressErrors", &LaunchSettings::suppressErrors)),
    flagRow("--launcher.secondThread", &LaunchSettings::secondThread),
    flagRow("--launcher.appendVmargs", &LaunchSettings::appendVmargs),
    {"--launcher.overrideVmargs", OptionKind::flag, &LaunchSettings::appendVmargs, nullptr, nullptr, 0},
    forExecutable(valueRow("--launcher.library", &LaunchSettings::library)),
    forExecutable(valueRow("--launcher.ini", &LaunchSettings::iniFile), ExecutableUse::beforeConfig),
    valueRow("-os", &LaunchSettings::osWord),
    valueRow("-arch", &LaunchSettings::archWord),
    valueRow("-showsplash", &LaunchSettings::showSplashArg, OptionKind::optionalValue),
    valueRow("-startup", &LaunchSettings::startupArg),
    valueRow("-vm", &LaunchSettings::vmName),
    forExecutable(valueRow("-name", &LaunchSettings::name)),
    valueRow("--launcher.XXMaxPermSize", &LaunchSettings::permGen),
    {"--launcher.openFile", OptionKind::list, nullptr, nullptr, &LaunchSettings::filePath, 1, true},
    valueRow("--launcher.timeout", &LaunchSettings::timeoutString),
    valueRow("--launcher.defaultAction", &LaunchSettings::defaultAction),
    valueRow("-ws", &LaunchSettings::wsWord),
    valueRow("--launcher.GTK_version", &LaunchSettings::gtkVersionString),
    forExecutable(valueRow("-protect", &LaunchSettings::protectMode)),
    flagRow("--launcher.noUserVmoptions", &LaunchSettings::noUserVmoptions),
    valueRow("--launcher.requiredJavaVersion", &LaunchSettings::requiredJavaVersion),
    valueRow("--launcher.maxJavaVersion", &LaunchSettings::maxJavaVersion),
    flagRow("--launcher.exitHook", &LaunchSettings::exitHook),
    flagRow("--launcher.startupCache", &LaunchSettings::startupCache),
    valueRow("--launcher.appId", &LaunchSettings::appId),
    valueRow("--launcher.workingDir", &LaunchSettings::workingDir),
};

// Every row carries the target of its kind, and only that one.
constexpr bool optionRowsWellFormed() {
    for (const OptionRow& row : options) {
        const bool flag = row.flag != nullptr, text = row.text != nullptr, list = row.list != nullptr;
        const bool ok = row.kind == OptionKind::flag ? flag && !text && !list
                        : row.kind == OptionKind::list ? list && !flag && !text
                                                       : text && !flag && !list;
        if (!ok) return false;
    }
    return true;
}
static_assert(optionRowsWellFormed(), "an option row without the target of its kind");

// The row named by arg, ignoring case, or null.
const OptionRow* findOption(const char* arg);

// The settings' own writes, by row: a flag row stores its setTo, a value row
// its text, a list row its list (borrowed: the strings stay the caller's).
void setOption(const OptionRow& row);
void setOption(const OptionRow& row, char* value);
void setOption(const OptionRow& row, char** list);
