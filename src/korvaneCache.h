// The managed start-up cache: the JVM's own class archive (a dynamic archive
// on Java 17 to 24, the AOT cache on 25 and later), kept per user, keyed on
// everything it depends on, and handed to the VM only when it matches.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvaneCacheDigest.h"
#include "korvaneCacheSlot.h"

// What this launch does with the cache.
enum class CacheAction { none, use, create };
enum class CacheKind { dynamicArchive, aotCache };

// The cache's state for one launch (the files of one installation and VM).
struct CacheState {
    CacheAction action = CacheAction::none;
    CacheKind kind = CacheKind::dynamicArchive;
    int launchMode = 0;
    int folderFd = -1;   // the cache folder, checked on the way from "/"; every file is opened in it
    int lockFd = -1;
    int archiveFd = -1;  // the archive in use, as checked
    int outFd = -1;      // in memory: the archive (17-24) or configuration (25+) the VM writes at exit
    int logFd = -1;      // in memory: the VM's class-sharing log of a start that uses the archive
    pid_t owner = 0;  // the process that set it up; the exit handler acts only there
    bool exitHandlerSet = false;
    std::string folder;       // ${XDG_CACHE_HOME:-$HOME/.cache}/korvane/<official name>
    // Full paths for notes; the files are reached by their last component in folderFd.
    std::string archive;      // the archive used, or made
    std::string otherArchive; // the slot's archive of the other kind, removed when one is made
    std::string tempArchive;  // copied from memory (17-24) or written by the create step (25+)
    std::string keyFile;
    std::string keyTempFile;
    std::string useMarker;    // there while a start uses the archive: left behind, it tells of a crash
    std::string createLog;    // what the detached create step printed
    std::string keyText;      // the key file's text, without the archive's size, time and digest
    std::vector<std::string> options;        // put in front of the VM arguments; live for the run
    std::vector<std::string> createCommand;  // 25+: the detached create step
};
extern CacheState cache;

// Adds the cache's VM options in front of *vmArgs (a malloc'd array of
// borrowed strings, replaced by a new one) and remembers what to finish.
// vmPath is the chosen executable (child mode) or library (in process). On any
// fault the arguments stay exactly as they were.
void applyStartupCache(int launchMode, const char* vmPath, const char* jar, char*** vmArgs);
// Child mode, once the child has ended with childStatus (128 + the signal
// for one ended by a signal): puts a new archive in place, or starts its
// second step. In process the exit handler does this instead, after the
// VM's own exit work, so here it does nothing.
void finishStartupCache(int childStatus = 0);

// A -debug note of the cache's (for its own files).
void cacheNote(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// --- Parts exposed for tests and fuzzing ---

// The installation's cache folder: the base from XDG_CACHE_HOME (when it is
// an absolute path), else HOME/.cache, then "korvane" and the official name
// in a safe form (one path component of letters, digits, '.', '_', '-').
std::optional<std::string> cacheFolder(const char* xdgCacheHome, const char* home, const char* officialName);

// The runtime's version as its `release` file states it.
struct RuntimeRelease {
    int feature = 0;          // 8, 17, 25, ...
    std::string fullVersion;  // implementor, runtime version and version
};
std::optional<RuntimeRelease> parseRuntimeRelease(std::string_view text);
std::optional<RuntimeRelease> readRuntimeRelease(const std::string& runtimeHome);
