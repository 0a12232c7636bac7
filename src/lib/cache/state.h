// SPDX-License-Identifier: Apache-2.0
// The start-up cache's state for one launch, and its -debug notes: what the
// cache's steps (slot, worker, the start itself) share.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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
    bool shipped = false;     // the archive in use is the installation's own, made when it was packed
    // 25+: the start wrote a class list (cheap) instead of a training record
    // (seconds at its end); the create step makes the archive from it.
    bool classList = false;
    std::string shippedSum;   // its digest, for the note that the VM could not use it
    std::string folder;       // ${XDG_CACHE_HOME:-$HOME/.cache}/korvane/<official name>
    // Full paths for notes; the files are reached by their last component in folderFd.
    std::string archive;      // the archive used, or made
    std::string otherArchive; // the slot's archive of the other kind, removed when one is made
    std::string tempArchive;  // copied from memory (17-24) or written by the create step (25+)
    std::string keyPath;
    std::string keyTempPath;
    std::string useMarker;    // there while a start uses the archive: left behind, it tells of a crash
    std::string createLog;    // what the detached create step printed
    std::string failedMark;   // the create step failed for the key it holds: not again before a day
    std::string keyHex;       // this start's key, for that mark
    std::string shippedRefusal;  // there when the VM could not use the installation's archive
    std::string keyHead;      // the key file's lines before the archive's size, time and digest
    std::vector<std::string> options;        // put in front of the VM arguments; live for the run
    std::vector<std::string> createCommand;  // 25+: the detached create step
};
extern CacheState cache;

// A -debug note of the cache's (for its own files).
void cacheNote(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
