// SPDX-License-Identifier: Apache-2.0
// The start-up cache's slot: the files of one installation and VM in the
// cache folder (the archive, its key, the lock, one start's temporaries),
// and the work on them: reading and writing the key, tidying what earlier
// starts left, pruning archives whose VM or jar is gone, installing one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/cache/key.h"

// Headers the VM writes last, once everything else is on disk.
inline constexpr uint32_t DYNAMIC_MAGIC = 0xf00baba8;
inline constexpr uint32_t STATIC_MAGIC = 0xf00baba2;
inline constexpr uint32_t PREIMAGE_MAGIC = 0xcafea07c;

// True when the VM's class-sharing log says that it could not use the archive.
bool usageReportsFailure(std::string_view log);

// Renames a complete temporary archive into place and writes its key file
// last (keyHead, then the archive's size, time and digest). All names are in
// dirFd. Async-signal-safe: the detached create step calls it after fork.
bool installArchive(int dirFd, const char* temp, const char* archive, const char* otherArchive, const char* keyPath,
                    const char* keyTempPath, const char* keyHead);
bool processGone(pid_t pid);
// Closes the descriptors the cache state holds.
void closeFiles();
// After a start that used the archive: the archive goes when the VM's log
// reports that it could not use it or the start ended by a signal.
void reviewUsage(bool endedBySignal);
// What earlier starts of this slot left; under the exclusive lock.
void tidySlot(const std::string& slot);
void pruneOrphans(const std::string& slot);
// Empty when the slot's archive can be passed (it is then open in
// cache.archiveFd), else why not.
std::string checkArchive(const CacheKey& key);

// The installation's own archive (startup-cache/ in it, made when it was
// packed), trusted as the installation is: a regular file of root or of the
// installation folder's owner that nobody else may write to, in such a
// folder. Empty when it can be passed (open in cache.archiveFd, its path in
// *path), else why not; noneShipped when there is none of this kind.
inline constexpr const char SHIPPED_FOLDER[] = "startup-cache";
std::string checkShippedArchive(const std::string& installDir, const CacheKey& key, const std::string& slot,
                                std::string* path);
extern const char* const noneShipped;
