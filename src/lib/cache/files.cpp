// SPDX-License-Identifier: Apache-2.0
// The start-up cache's file helpers.
#include "lib/cache/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cachefiles {

namespace {
// Opens, checks, reads and writes cache files through descriptors, so that a check and the use
// after it concern the same file even if its name is changed in between. openTrustedFolder walks
// down to a folder and returns its descriptor, the kind of dirFd the *At helpers and copyInto take
// names against. Reads go through pread from an explicit offset and leave the descriptor's own
// position alone. Failures come back as false, -1 or no value. An archive below this many bytes
// counts as unfinished whatever its first bytes are.
constexpr off_t MIN_ARCHIVE_BYTES = 4096;
}

// substr clips at the end of s, so an s shorter than the prefix compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<std::string> realPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result, hence the free once it is copied.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    free(real);
    return out;
}

int64_t mtimeNs(const struct stat& st) {
    // Widened before multiplying, so that the product is 64-bit: 5 s and 7 ns give 5000000007.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

namespace {

// A folder on the way may be trusted: root's or the user's, and writable by
// others only when sticky.
bool trusted(const struct stat& st) {
    if (!S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid())) return false;
    // Group write counts as others: 0755 and 1777 pass, 0775 does not.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// A readable descriptor where permissions allow one (fchmod and reading a
// folder need it), else a path-only one.
int openFolderAt(int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

std::string reasonOf(const std::string& path, const char* what) { return path + ": " + what; }

}  // namespace

// Holds one descriptor at a time: each component is opened relative to its parent's, checked, and
// becomes the next parent. Each error path closes what is open, and the caller owns the descriptor
// returned.
int openTrustedFolder(const std::string& path, int ownTail, std::string* why) {
    std::vector<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        // Refused rather than resolved, so that each part kept goes one level down and ownTail
        // counts real levels.
        if (part == "..") {
            *why = reasonOf(path, "a '..' in the path");
            return -1;
        }
        // Empty parts and '.' are dropped: "/a//./b/" gives a and b.
        if (!part.empty() && part != ".") parts.push_back(part);
        at = end + 1;
    }
    if (path.empty() || path[0] != '/') {
        *why = reasonOf(path, "not an absolute path");
        return -1;
    }
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string walked;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !trusted(st)) {
        if (fd >= 0) close(fd);
        *why = reasonOf("/", "not a folder of root's or this user's");
        return -1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        walked += "/" + parts[i];
        int next = openFolderAt(fd, parts[i].c_str());
        if (next < 0 && errno == ENOENT) {
            // Only inside a folder that passed: nobody else can have planted it.
            if (mkdirat(fd, parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
                *why = reasonOf(walked, strerror(errno));
                // EEXIST is no failure: another process made the folder first, and the open and
                // checks below judge it like any other.
                close(fd);
                return -1;
            }
            next = openFolderAt(fd, parts[i].c_str());
        }
        // Saved before close, which may overwrite errno.
        int error = errno;
        close(fd);
        if (next < 0) {
            *why = reasonOf(walked, error == ELOOP || error == ENOTDIR ? "not a folder (a symbolic link?)"
                                                                         : strerror(error));
            return -1;
        }
        fd = next;
        // With four parts and an ownTail of 2, this holds for i = 2 and 3.
        bool own = i + static_cast<size_t>(ownTail) >= parts.size();
        if (fstat(fd, &st) != 0 || !trusted(st) || (own && st.st_uid != geteuid())) {
            *why = reasonOf(walked, own ? "not a folder of this user" : "others may change it");
            close(fd);
            return -1;
        }
        // The mask takes in the setuid, setgid and sticky bits, so 01700 is reset to 0700 as well.
        if (own && (st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
            *why = reasonOf(walked, strerror(errno));
            close(fd);
            return -1;
        }
    }
    // The caller lists and opens in it: a path-only descriptor will not do.
    int readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (readable < 0) *why = reasonOf(path, strerror(errno));
    return readable;
}

bool ownedByUser(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// An empty file gives an empty string, a read error no value.
std::optional<std::string> readDescriptor(int fd, size_t limit) {
    std::string out;
    char buffer[8192];
    off_t at = 0;
    while (out.size() < limit) {
        // Never asks for more than is left: a limit of 10000 reads at most 8192 bytes, then 1808.
        ssize_t n = pread(fd, buffer, std::min(sizeof buffer, limit - out.size()), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

std::optional<std::string> readBoundedAt(int dirFd, const char* name, size_t limit, bool ownOnly) {
    // Without O_NONBLOCK, opening a FIFO under this name would wait for a writer before the
    // regular-file check could refuse it.
    int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    Fd guard(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (ownOnly && !ownedByUser(st))) return std::nullopt;
    return readDescriptor(fd, limit);
}

int memoryFile(const char* name) { return memfd_create(name, MFD_CLOEXEC); }

// Returns a pointer into path, valid as long as path is: "/a/b" gives "b", and "/a/" the empty
// string.
const char* leafOf(const char* path) {
    const char* leaf = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/') leaf = c + 1;
    return leaf;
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
        // A write of nothing counts as failure, or the loop might never end.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Digits come out lowest first and are copied back reversed: 305 is stored as 5, 0, 3. The do loop
// gives zero its one digit, and the largest 64-bit value fills all 20. No terminating zero is
// written.
char* putNumber(char* out, uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// A negative fd gives false, which lets archiveCompleteAt pass on a failed open unchecked.
bool descriptorComplete(int fd, uint32_t magic) {
    struct stat st;
    unsigned char head[4];
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < MIN_ARCHIVE_BYTES ||
        pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return false;
    // Lowest byte first: the bytes 1, 2, 3, 4 make 0x04030201.
    uint32_t found = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                     static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
    return found == magic;
}

bool archiveCompleteAt(int dirFd, const char* name, uint32_t magic) {
    int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    bool complete = descriptorComplete(fd, magic);
    if (fd >= 0) close(fd);
    return complete;
}

bool classListComplete(int fd) {
    struct stat st;
    char last = 0;
    // More than one byte is needed, so a lone newline is not a list.
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 1 &&
           pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
}

bool copyInto(int from, int dirFd, const char* name) {
    // O_EXCL makes an existing name fail here, before the unlinkat below could remove a file this
    // call did not make.
    int to = openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (to < 0) return false;
    char buffer[64 * 1024];
    off_t at = 0;
    bool ok = true;
    for (;;) {
        ssize_t n = pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero is the end of the source; a negative count is a read error.
            ok = n == 0;
            break;
        }
        if (!writeAll(to, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
        at += n;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (close(to) != 0) ok = false;
    // No partial copy is left under the name.
    if (!ok) unlinkat(dirFd, name, 0);
    return ok;
}

}  // namespace cachefiles
