// SPDX-License-Identifier: Apache-2.0
// Descriptors across the launcher's own exec. The VM opens its module image,
// jars, sockets and performance-data file without close-on-exec; carried into
// the new program image they would pile up with every restart and keep its
// ports bound and its files locked. What the launcher inherited is kept: the
// new image starts with exactly what the first one was given.
#include "lib/start/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// Without /proc every number is probed; a limit of millions would make that
// take seconds, and nothing opens that many.
constexpr long PROBE_LIMIT = 1L << 20;

struct Inherited {
    int fd;
    dev_t dev;
    ino_t ino;
};

// Never freed: an exec may come from the VM's exit path, after static
// destructors could have run.
std::vector<Inherited>& inherited() {
    static auto* list = new std::vector<Inherited>();
    return *list;
}

std::vector<int> openDescriptors() {
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            long fd = strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own || fd > 0x7fffffff) continue;
            fds.push_back(static_cast<int>(fd));
        }
        closedir(dir);
        std::sort(fds.begin(), fds.end());
        return fds;
    }
    rlimit limit{};
    long top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                   ? static_cast<long>(std::min<rlim_t>(limit.rlim_cur, PROBE_LIMIT))
                   : PROBE_LIMIT;
    for (long fd = 3; fd < top; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1) fds.push_back(static_cast<int>(fd));
    return fds;
}

bool sameFile(const Inherited& known) {
    struct stat st;
    return fstat(known.fd, &st) == 0 && st.st_dev == known.dev && st.st_ino == known.ino;
}

bool markRange(unsigned first, unsigned last) {
#ifdef SYS_close_range
    return syscall(SYS_close_range, first, last, CLOSE_RANGE_CLOEXEC) == 0;
#else
    (void)first;
    (void)last;
    return false;
#endif
}

void markOne(int fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags != -1 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

__attribute__((constructor)) void rememberAtLoad() { rememberInheritedDescriptors(); }

}  // namespace

void rememberInheritedDescriptors() {
    try {
        std::vector<Inherited>& list = inherited();
        list.clear();
        for (int fd : openDescriptors()) {
            struct stat st;
            if (fstat(fd, &st) == 0) list.push_back({fd, st.st_dev, st.st_ino});
        }
    } catch (...) {
        // Out of memory this early: nothing is kept across an exec then.
        inherited().clear();
    }
}

void markDescriptorsCloseOnExec() {
    std::vector<int> keep;
    try {
        for (const Inherited& known : inherited())
            if (sameFile(known)) keep.push_back(known.fd);
    } catch (...) {
        keep.clear();
    }
    std::sort(keep.begin(), keep.end());
    // One call per gap between the kept ones (close_range since Linux 5.11).
    bool marked = true;
    unsigned first = 3;
    for (int fd : keep) {
        unsigned at = static_cast<unsigned>(fd);
        if (at > first) marked = marked && markRange(first, at - 1);
        first = at + 1;
    }
    marked = marked && markRange(first, ~0U);
    if (marked) return;
    try {
        for (int fd : openDescriptors())
            if (!std::binary_search(keep.begin(), keep.end(), fd)) markOne(fd);
    } catch (...) {
        // Out of memory: the exec goes ahead with what could be marked.
    }
}
