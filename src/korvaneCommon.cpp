// STUB: paths, commands and versions.
#include "korvaneCommon.h"
Version parseVersion(std::string_view) { return {}; }
// Reports every pair as equal, so no ordering can be drawn from the result.
int compareVersions(std::string_view, std::string_view) { return 0; }
// Copies the bytes unconverted; the result owns its text and outlives the view.
std::string toNarrow(std::string_view s) { return std::string(s); }
std::optional<std::string> findCommand(const std::string&) { return std::nullopt; }
std::optional<std::string> findSymlinkCommand(const std::string&, bool) { return std::nullopt; }
// Hands back a copy of p without touching the file system, links included.
std::string resolveSymlinks(const std::string& p) { return p; }
std::optional<std::string> findFile(const std::string&, const std::string&) { return std::nullopt; }
bool filterVersionedEntry(std::string_view, std::string_view, bool) { return false; }
bool isFolder(const std::string&, const std::string&) { return false; }
// Only the first argument counts: the other two do not affect the result.
std::string checkPath(const std::string& p, const std::string&, bool) { return p; }
const char* lastDirSeparator(const char*) { return nullptr; }
const char* firstDirSeparator(const char*) { return nullptr; }
bool pathExists(const std::string&) { return false; }
bool isDirectoryPath(const std::string&) { return false; }
// The result is empty, not ".", so appending "/x" to it would give a path from the root.
std::string currentDirectory() { return {}; }
