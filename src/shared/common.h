// SPDX-License-Identifier: Apache-2.0
// Paths, commands and versions: shared by the executable and the companion library.
#pragma once

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

// Platform words. The library's -os, -arch and -ws options may point them at
// argument strings, so they are plain pointers rather than constants.
extern const char* osArg;      // "linux"
extern const char* osArchArg;  // the build's processor word, "x86_64" or "aarch64"
extern const char* wsArg;      // "gtk"
// Points the words at the values of -os, -arch and -ws; a null one stays.
void setPlatformWords(const char* os, const char* arch, const char* ws);
extern const char dirSeparator;   // '/'
extern const char pathSeparator;  // ':'

// The official name when none is given: the program's file name with its first
// letter upper-cased (ASCII only, so the result does not depend on the locale).
std::string defaultOfficialName(const char* program);

// The executable's and the relaunch command's old-argument markers.
constexpr const char* OLD_ARGS_START = "--launcher.oldUserArgsStart";
constexpr const char* OLD_ARGS_END = "--launcher.oldUserArgsEnd";
constexpr const char* SKIP_OLD_ARGS = "--launcher.skipOldUserArgs";

// printf-style formatting into a string of whatever length the text needs.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// Parsed version text: three numbers and an optional qualifier.
struct Version {
    int segment[3] = {0, 0, 0};
    std::optional<std::string> qualifier;
};

Version parseVersion(std::string_view text);
// Negative, zero or positive as a is older than, equal to or newer than b.
int compareVersions(std::string_view a, std::string_view b);

// A new copy; strings are already narrow on this platform.
std::string toNarrow(std::string_view s);

// Locate a command as a shell would (absolute, relative with '/', or on PATH).
// Returns an existing regular file, links resolved; nullopt when not found.
std::optional<std::string> findCommand(const std::string& command);
std::optional<std::string> findSymlinkCommand(const std::string& command, bool resolve);

// Canonical path, or the argument unchanged when it cannot be resolved.
std::string resolveSymlinks(const std::string& path);

// The newest entry "<prefix>_<version>" in the folder, as folder + '/' + name.
std::optional<std::string> findFile(const std::string& path, const std::string& prefix);
// The entry filter findFile applies (exposed for tests and fuzzing).
bool filterVersionedEntry(std::string_view name, std::string_view prefix, bool isFolderEntry);
bool isFolder(const std::string& folder, const std::string& entry);

// Absolute paths come back unchanged; a relative one is tried under the program
// folder and the current directory (order by reverseOrder), else unchanged.
std::string checkPath(const std::string& path, const std::string& programDir, bool reverseOrder);

const char* lastDirSeparator(const char* s);

// Helpers most modules need.
bool pathExists(const std::string& path);
bool isDirectoryPath(const std::string& path);
std::string currentDirectory();  // empty when it cannot be read
