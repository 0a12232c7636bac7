// SPDX-License-Identifier: Apache-2.0
// Small file helpers every module shares.
#include "shared/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

Fd::~Fd() {
    if (fd >= 0) close(fd);
}

namespace {

// The descriptor of a regular file, with *problem telling why not.
int openChecked(const std::string& path, int extraFlags, FileProblem* problem) {
    // The type is known only after opening, so the flags must suit whatever is there: O_NONBLOCK
    // keeps a FIFO without a writer from blocking, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags);
    if (fd < 0) {
        *problem = errno == ENOENT ? FileProblem::missing : FileProblem::unreadable;
        return -1;
    }
    struct stat st;
    // Asking the descriptor, not the path, tests the very file that was opened, even if the path
    // is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        *problem = FileProblem::unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        *problem = S_ISDIR(st.st_mode) ? FileProblem::folder : FileProblem::notRegular;
    } else if (fcntl(fd, F_SETFL, 0) != 0) {
        *problem = FileProblem::unreadable;
    } else {
        *problem = FileProblem::none;
        return fd;
    }
    // The error is picked before close, which may change errno. A refused folder or device has no
    // errno of its own, as fstat succeeded.
    const int error = *problem == FileProblem::folder ? EISDIR : *problem == FileProblem::notRegular ? EINVAL : errno;
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

int openRegular(const std::string& path, int extraFlags) {
    FileProblem problem = FileProblem::none;
    return openChecked(path, extraFlags, &problem);
}

BoundedRead readFileBounded(const std::string& path, size_t limit, int extraFlags) {
    BoundedRead result;
    Fd file{openChecked(path, extraFlags, &result.problem)};
    if (file.fd < 0) {
        result.error = errno;
        return result;
    }
    // One byte past the limit tells a file of exactly limit bytes from a longer one.
    const size_t want = limit < SIZE_MAX ? limit + 1 : limit;
    std::string text;
    char buffer[8192];
    while (text.size() < want) {
        ssize_t n = read(file.fd, buffer, std::min(sizeof buffer, want - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.problem = FileProblem::unreadable;
            result.error = errno;
            return result;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    // With limit 10, a 12-byte file stops at 11 bytes and is cut back to 10; a 10-byte file ends
    // at n == 0 and stays uncut.
    if (text.size() > limit) {
        text.resize(limit);
        result.cut = true;
        result.problem = FileProblem::tooLarge;
    }
    result.text = std::move(text);
    return result;
}

// An empty file gives an empty string, not nullopt. A file over the limit still gives text, so
// only cut tells that it is incomplete.
std::optional<std::string> readBounded(const std::string& path, size_t limit, bool* cut, int extraFlags) {
    BoundedRead read = readFileBounded(path, limit, extraFlags);
    if (cut) *cut = read.cut;
    return std::move(read.text);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string parentOf(const std::string& path) {
    // A trailing slash counts as the separator: "a/b/" gives "a/b", not "a".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string joinPath(std::string dir, std::string_view name) {
    // An empty dir gets the slash too, so joinPath("", "a") is the absolute "/a".
    if (dir.empty() || dir.back() != '/') dir += '/';
    dir += name;
    return dir;
}
