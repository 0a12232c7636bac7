// SPDX-License-Identifier: Apache-2.0
// The start-up cache's file helpers, kept in one place: small readers and
// writers over descriptors, and what tells a finished archive from a torn one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/file.h"

namespace cachefiles {

bool startsWith(std::string_view s, std::string_view prefix);
std::optional<std::string> realPath(const std::string& path);
int64_t mtimeNs(const struct stat& st);

// Opens an absolute folder one component at a time from "/", never through
// a symbolic link. Every folder on the way must belong to root or the user,
// and one that others can write to must be sticky (as /tmp is). Missing
// folders are made (0700) only inside folders that passed; the last
// ownTail components must belong to the user and are set to 0700. Returns
// the folder's descriptor, or -1 with why set.
int openTrustedFolder(const std::string& path, int ownTail, std::string* why);
// A regular file of the user that nobody else may write to.
bool ownedByUser(const struct stat& st);
// readBounded relative to a folder's descriptor, never through a link; the
// file must be the user's own when ownOnly is set.
std::optional<std::string> readBoundedAt(int dirFd, const char* name, size_t limit, bool ownOnly);
// Up to limit bytes of an open file from its start.
std::optional<std::string> readDescriptor(int fd, size_t limit);
// An anonymous file in memory for what the VM writes: a full disk or a
// quota cannot fail the VM's write there (a failed dump ends the VM).
int memoryFile(const char* name);

// Async-signal-safe: the detached create step calls these after fork.
// The part of a path after its last '/'.
const char* leafOf(const char* path);
size_t textLength(const char* s);
bool writeAll(int fd, const char* data, size_t size);
// Decimal digits of value at out (room for 20), returning the end.
char* putNumber(char* out, uint64_t value);
// The VM writes an archive's header last: with the magic at its start and
// a sane size, the file is complete (and worth keeping while it has a name).
bool descriptorComplete(int fd, uint32_t magic);
bool archiveCompleteAt(int dirFd, const char* name, uint32_t magic);
// A class list the VM wrote to its end: some lines, the last one whole.
bool classListComplete(int fd);
// Copies all of an open file into a new file name in dirFd (0600).
bool copyInto(int from, int dirFd, const char* name);

}  // namespace cachefiles
