// SPDX-License-Identifier: Apache-2.0
// The start-up cache's worker: the exit handler and the detached create step.
//
// The rule of this file: everything the create worker runs between fork and
// exec or _exit is async-signal-safe (the launcher may have threads, whose
// locks a forked child inherits held): no allocation, no stdio, no
// std::string, only system calls on text prepared before the fork. The exit
// handler itself runs in ordinary process exit and may do more.
#include "lib/cache/worker.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "lib/cache/state.h"
#include "lib/cache/files.h"
#include "lib/cache/slot.h"
#include "shared/common.h"
#include "shared/messages.h"

using namespace cachefiles;

namespace {

constexpr int CREATE_TIMEOUT_SECONDS = 600;
// Where the create step finds its files: the lock, the cache folder (its
// output is named through /proc/self/fd/4/) and the recorded configuration.
constexpr int LOCK_FD = 3, FOLDER_FD = 4, CONFIG_FD = 5;

// The detached second step of 25+ (a grandchild, so nothing waits for it):
// it inherits the exclusive lock, runs the create step at low priority,
// puts the cache in place and ends.
[[noreturn]] void createWorker(char** argv, long maxFd) {
    setpriority(PRIO_PROCESS, 0, 19);
#ifdef SYS_ioprio_set
    syscall(SYS_ioprio_set, 1 /* IOPRIO_WHO_PROCESS */, 0, 3 << 13 /* IOPRIO_CLASS_IDLE */);
#endif
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGCHLD, SIGPIPE, SIGHUP, SIGINT, SIGTERM}) sigaction(sig, &dfl, nullptr);

    // Its files move to 3-5, the log to 1 and 2; the launcher's other
    // descriptors (its terminal, a pipe someone reads) are closed.
    int lock = fcntl(cache.lockFd, F_DUPFD, 10);
    int folder = fcntl(cache.folderFd, F_DUPFD, 10);
    int config = fcntl(cache.outFd, F_DUPFD, 10);
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int log = openat(cache.folderFd, leafOf(cache.createLog.c_str()), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                     0600);
    if (lock < 0 || folder < 0 || config < 0 || devnull < 0) _exit(1);
    if (log < 0) log = devnull;
    dup2(devnull, 0);
    dup2(log, 1);
    dup2(log, 2);
    dup2(lock, LOCK_FD);
    dup2(folder, FOLDER_FD);
    dup2(config, CONFIG_FD);
    fcntl(LOCK_FD, F_SETFD, FD_CLOEXEC);
    bool closed = false;
#ifdef SYS_close_range
    closed = syscall(SYS_close_range, static_cast<unsigned>(CONFIG_FD + 1), ~0u, 0u) == 0;
#endif
    for (long fd = CONFIG_FD + 1; !closed && fd < maxFd; ++fd) close(static_cast<int>(fd));

    pid_t java = fork();
    if (java == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    bool done = false;
    const timespec pause{0, 100000000};
    for (int tick = 0; java > 0 && tick < CREATE_TIMEOUT_SECONDS * 10; ++tick) {
        pid_t r = waitpid(java, &status, WNOHANG);
        if (r == java) {
            done = true;
            break;
        }
        if (r < 0 && errno != EINTR) break;
        nanosleep(&pause, nullptr);
    }
    if (java > 0 && !done) {
        kill(java, SIGKILL);
        waitpid(java, nullptr, 0);
    }
    const char* temp = leafOf(cache.tempArchive.c_str());
    const char* mark = leafOf(cache.failedMark.c_str());
    bool exited = done && WIFEXITED(status);
    if (exited && WEXITSTATUS(status) == 0 && archiveCompleteAt(FOLDER_FD, temp, STATIC_MAGIC) &&
        installArchive(FOLDER_FD, temp, leafOf(cache.archive.c_str()), leafOf(cache.otherArchive.c_str()),
                       leafOf(cache.keyPath.c_str()), leafOf(cache.keyTempPath.c_str()), cache.keyHead.c_str())) {
        unlinkat(FOLDER_FD, leafOf(cache.createLog.c_str()), 0);
        unlinkat(FOLDER_FD, mark, 0);
    } else {
        unlinkat(FOLDER_FD, temp, 0);
        // A VM that refused or ran out of time would do so again: the mark
        // keeps the next starts from trying at once. One killed from outside
        // (a logout, the user) is simply tried again.
        if (exited || !done) {
            int fd = openat(FOLDER_FD, mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                writeAll(fd, cache.keyHex.c_str(), textLength(cache.keyHex.c_str()));
                close(fd);
            }
        }
    }
    _exit(0);
}

void startCreateStep() {
    std::vector<char*> argv;
    for (std::string& arg : cache.createCommand) argv.push_back(arg.data());
    argv.push_back(nullptr);
    long maxFd = sysconf(_SC_OPEN_MAX);
    if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
    fflush(stdout);
    fflush(stderr);
    // The middle process leaves the launcher's session and ends at once, so
    // the worker belongs to nobody who waits for it or signals its group.
    int ids[2];
    if (pipe2(ids, O_CLOEXEC) != 0) ids[0] = ids[1] = -1;
    pid_t middle = fork();
    if (middle == 0) {
        setsid();
        pid_t worker = fork();
        if (worker == 0) createWorker(argv.data(), maxFd);
        if (ids[1] >= 0) writeAll(ids[1], reinterpret_cast<const char*>(&worker), sizeof worker);
        _exit(worker > 0 ? 0 : 1);
    }
    if (ids[1] >= 0) close(ids[1]);
    int status = 0;
    bool started = false;
    if (middle > 0) {
        while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    pid_t worker = 0;
    if (ids[0] >= 0) {
        if (read(ids[0], &worker, sizeof worker) != static_cast<ssize_t>(sizeof worker)) worker = 0;
        close(ids[0]);
    }
    if (!started) {
        cacheNote(cacheNotCreatedMsg, format(forkReason, strerror(middle < 0 ? errno : ECHILD)).c_str());
        return;
    }
    cacheNote(cacheDetachedMsg, cache.archive.c_str(), static_cast<int>(worker));
}

// The VM wrote its archive into memory; it is copied into the folder now,
// when a full disk can no longer touch the application's exit code.
void installDump() {
    const char* temp = leafOf(cache.tempArchive.c_str());
    if (!descriptorComplete(cache.outFd, DYNAMIC_MAGIC)) {
        cacheNote(cacheNotCreatedMsg, noOutputReason);
        return;
    }
    if (!copyInto(cache.outFd, cache.folderFd, temp) ||
        !installArchive(cache.folderFd, temp, leafOf(cache.archive.c_str()), leafOf(cache.otherArchive.c_str()),
                        leafOf(cache.keyPath.c_str()), leafOf(cache.keyTempPath.c_str()), cache.keyHead.c_str())) {
        int error = errno;
        unlinkat(cache.folderFd, temp, 0);
        cacheNote(cacheNotCreatedMsg, format(unwritableReason, cache.folder.c_str(), strerror(error)).c_str());
        return;
    }
    struct stat st;
    bool known = fstatat(cache.folderFd, leafOf(cache.archive.c_str()), &st, AT_SYMLINK_NOFOLLOW) == 0;
    cacheNote(cacheCreatedMsg, cache.archive.c_str(), known ? static_cast<unsigned long long>(st.st_size) : 0);
}

}  // namespace

void completeCache(bool endedBySignal) {
    CacheAction action = cache.action;
    cache.action = CacheAction::none;
    if (action == CacheAction::use) {
        reviewUsage(endedBySignal);
    } else if (action == CacheAction::create && cache.kind == CacheKind::dynamicArchive) {
        installDump();
    } else if (action == CacheAction::create) {
        bool written = cache.classList ? classListComplete(cache.outFd) : descriptorComplete(cache.outFd, PREIMAGE_MAGIC);
        if (written) startCreateStep();
        else cacheNote(cacheNotCreatedMsg, noOutputReason);
    }
    closeFiles();
}

void cacheAtExit() {
    if (cache.owner != getpid()) return;
    try {
        completeCache(false);
    } catch (...) {
        // Nothing may escape into the process's exit.
    }
}
