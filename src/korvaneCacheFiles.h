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

namespace cachefiles {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool startsWith(std::string_view s, std::string_view prefix);
std::optional<std::string> realPath(const std::string& path);
std::string parentOf(const std::string& path);
bool isRegularFile(const std::string& path);
int64_t mtimeNs(const struct stat& st);

// Up to limit bytes of a regular file; nullopt when it is missing, not a
// regular file (a FIFO or folder is never waited on) or unreadable.
std::optional<std::string> readBounded(const std::string& path, size_t limit, int extraFlags = 0);

// Async-signal-safe: the detached create step calls these after fork.
size_t textLength(const char* s);
bool writeAll(int fd, const char* data, size_t size);
// Decimal digits of value at out (room for 20), returning the end.
char* putNumber(char* out, uint64_t value);
// The VM writes an archive's header last: with the magic at its start and
// a sane size, the file is complete (and worth keeping while it has a name).
bool descriptorComplete(int fd, uint32_t magic);
bool archiveComplete(const char* path, uint32_t magic);

}  // namespace cachefiles
