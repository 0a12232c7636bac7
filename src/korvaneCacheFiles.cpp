// The start-up cache's file helpers.
#include "korvaneCacheFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace cachefiles {

namespace {
// Anything shorter fails descriptorComplete, even with the right magic: 4095 bytes are refused,
// 4096 pass.
constexpr off_t MIN_ARCHIVE_BYTES = 4096;
}

Fd::~Fd() {
    // Runs on every return path of the scope that holds the guard; a negative value means there is
    // nothing to close.
    if (fd >= 0) close(fd);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<std::string> realPath(const std::string& path) {
    // With a null buffer realpath allocates the result, hence the copy and the free; a path that
    // does not resolve gives nullopt.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    free(real);
    return out;
}

std::string parentOf(const std::string& path) {
    // "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t mtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::optional<std::string> readBounded(const std::string& path, size_t limit, int extraFlags) {
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer; fstat on the open descriptor
    // then turns the FIFO away.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
    if (fd < 0) return std::nullopt;
    Fd guard(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    char buffer[8192];
    while (out.size() < limit) {
        // With a limit of 10000 the second read asks for at most 1808 bytes. A longer file is cut
        // at the limit, without an error.
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

size_t textLength(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that makes no progress counts as failure, else the loop could spin forever.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

char* putNumber(char* out, uint64_t value) {
    char digits[20];
    int n = 0;
    // Digits come out lowest first, 507 as 7, 0, 5, and are copied back reversed. The body runs
    // once even for 0, which gives "0". No terminator is written.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

bool descriptorComplete(int fd, uint32_t magic) {
    struct stat st;
    unsigned char head[4];
    // The sign test comes first, so the result of a failed open can be passed in. pread leaves the
    // file offset where it was.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0 || st.st_size < MIN_ARCHIVE_BYTES ||
        pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return false;
    // Lowest byte first, whatever the host's order: 01 02 03 04 reads as 0x04030201.
    uint32_t found = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                     static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
    return found == magic;
}

bool archiveComplete(const char* path, uint32_t magic) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    bool complete = descriptorComplete(fd, magic);
    if (fd >= 0) close(fd);
    return complete;
}

}  // namespace cachefiles
