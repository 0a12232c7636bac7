// SPDX-License-Identifier: Apache-2.0
// The start-up cache's slot: key file, tidying, pruning, installing.
#include "lib/cache/slot.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/cache/state.h"
#include "lib/cache/digest.h"
#include "lib/cache/files.h"
#include "shared/common.h"
#include "shared/messages.h"

using namespace cachefiles;

namespace {

// Keeps a slot's archive and the key file that vouches for it in step. installArchive puts a new
// archive in place and records its size, time and digest; checkArchive compares that record with
// the file and leaves the verified descriptor in cache.archiveFd; after the run, reviewUsage drops
// an archive that failed, and closeFiles ends the use. tidySlot and pruneOrphans clear what
// earlier starts left behind. An archive from the installation has its own check and is never
// removed here, only marked as refused. The slot's files are reached by leaf name through
// cache.folderFd, which must be open before these steps.
constexpr size_t LOG_LIMIT = 1 << 20;

// The slot's archive and key; true when there was one.
bool dropArchive(int dirFd) {
    // Key before archive: a process that dies between the two removals leaves an archive without a
    // key, which checkArchive reports as missing.
    bool had = unlinkat(dirFd, leafOf(cache.keyPath.c_str()), 0) == 0;
    // The call stands left of the || so that it runs even when the key was removed; the other way
    // round, the short circuit would leave the archive behind.
    had = unlinkat(dirFd, leafOf(cache.archive.c_str()), 0) == 0 || had;
    return had;
}

}  // namespace

// The old key goes first, so that no start pairs it with the new file.
bool installArchive(int dirFd, const char* temp, const char* archive, const char* otherArchive, const char* keyPath,
                    const char* keyTempPath, const char* keyHead) {
    unlinkat(dirFd, keyPath, 0);
    // O_NONBLOCK keeps the open from hanging should the name be a FIFO, and O_NOFOLLOW refuses a
    // symbolic link.
    int fd = openat(dirFd, temp, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    char sum[33];
    struct stat st;
    // st is read further down only when this is true, so it is always filled by then. Its size and
    // time still hold after the rename, which changes neither.
    bool digested = fd >= 0 && fstat(fd, &st) == 0 && digestDescriptor(fd, sum);
    if (fd >= 0) close(fd);
    // A rename within one folder replaces the old archive in one step, so another process finds
    // either the old file or the whole new one.
    if (!digested || renameat(dirFd, temp, dirFd, archive) != 0) {
        unlinkat(dirFd, temp, 0);
        return false;
    }
    // The key is built under a temporary name, so a half-written one never appears at keyPath. A
    // failure from here on leaves the new archive without a key, and the next check treats it as
    // missing.
    fd = openat(dirFd, keyTempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool written = writeKeyFile(fd, keyHead, static_cast<uint64_t>(st.st_size), mtimeNs(st), sum);
    // close can be the first call to report a failed write, so its result counts as part of the
    // writing.
    if (close(fd) != 0) written = false;
    if (!written || renameat(dirFd, keyTempPath, dirFd, keyPath) != 0) {
        unlinkat(dirFd, keyTempPath, 0);
        return false;
    }
    // An empty name means there is no archive of the other kind to remove. This waits until the
    // new pair is complete.
    if (otherArchive[0]) unlinkat(dirFd, otherArchive, 0);
    return true;
}

// Signal 0 only asks whether the process exists. EPERM means it does but belongs to someone else,
// so ESRCH alone counts as gone. Zero and negative ids would address process groups, hence the
// range test first.
bool processGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// Each descriptor becomes -1, so a second call does nothing. A flock lock belongs to the open file
// and not to the number: the create worker's inherited copy keeps it held after lockFd is closed
// here.
void closeFiles() {
    for (int* fd : {&cache.lockFd, &cache.archiveFd, &cache.outFd, &cache.logFd, &cache.folderFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void reviewUsage(bool endedBySignal) {
    // Without a readable log, only the ending by a signal can speak against the archive.
    auto log = cache.logFd >= 0 ? readDescriptor(cache.logFd, LOG_LIMIT) : std::nullopt;
    if (cache.shipped && (endedBySignal || (log && usageReportsFailure(*log)))) {
        // The installation's archive is not this user's to remove: a mark
        // here makes the next starts use a per-user one instead.
        int fd = openat(cache.folderFd, leafOf(cache.shippedRefusal.c_str()),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            // The mark holds the refused archive's digest, so it applies to that archive alone:
            // one with another digest is tried again.
            writeAll(fd, cache.shippedSum.data(), cache.shippedSum.size());
            close(fd);
        }
        cacheNote(cacheShippedFailedMsg, cache.archive.c_str());
    } else if (endedBySignal || (log && usageReportsFailure(*log))) {
        dropArchive(cache.folderFd);
        cacheNote(endedBySignal ? cacheCrashedMsg : cacheFailedUseMsg, cache.archive.c_str());
    }
    // Last, once the verdict is acted on: tidySlot takes a marker left by a dead process for a
    // crash.
    unlinkat(cache.folderFd, leafOf(cache.useMarker.c_str()), 0);
}

// Runs under the exclusive lock, so no start or create step of this slot is
// at work: every temporary file of the slot is a leftover. A start that used
// the archive and whose process is gone without removing its mark ended by a
// signal or was killed: its archive goes, so it costs at most that start.
// Files of this process id come from an earlier program image (a restart
// keeps the id).
void tidySlot(const std::string& slot) {
    // A descriptor of its own, because closedir closes the one given to fdopendir and folderFd
    // must stay open.
    int listFd = openat(cache.folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return;
    }
    // Names are gathered first, so the folder does not change while readdir walks it.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (startsWith(name, slot + ".") && name.size() > slot.size() + 1) names.emplace_back(name);
    }
    closedir(dir);
    pid_t self = getpid();
    bool crashed = false;
    for (const std::string& name : names) {
        std::string_view rest = std::string_view(name).substr(slot.size() + 1);
        size_t dot = rest.find('.');
        // Temporaries are named slot, process id, rest. With slot "abc", "abc.123.using" leaves
        // "123.using" and id 123, while "abc.key" leaves "key", which has no second dot, and is
        // kept.
        if (dot == std::string_view::npos || dot == 0 || rest.substr(0, dot).find_first_not_of("0123456789") !=
                                                             std::string_view::npos)
            continue;  // the archive, its key, the lock and the create step's log
        pid_t pid = static_cast<pid_t>(strtol(std::string(rest.substr(0, dot)).c_str(), nullptr, 10));
        // A living process with that id, even an unrelated one that got the number later, does not
        // count as a crash; the file is removed either way.
        if (rest.substr(dot + 1) == "using" && pid != self && processGone(pid)) crashed = true;
        unlinkat(cache.folderFd, name.c_str(), 0);
    }
    if (crashed && dropArchive(cache.folderFd)) cacheNote(cacheCrashedMsg, cache.archive.c_str());
}

// Archives of this installation folder whose VM or jar is gone.
void pruneOrphans(const std::string& slot) {
    int listFd = openat(cache.folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return;
    }
    std::vector<std::string> others;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        // The size test must come first: substr(16) throws on a shorter name.
        if (name.size() == 16 + 4 && name.substr(16) == ".key" && name.substr(0, 16) != slot)
            others.emplace_back(name.substr(0, 16));
    }
    closedir(dir);
    for (const std::string& other : others) {
        auto text = readBoundedAt(cache.folderFd, (other + ".key").c_str(), KEY_LIMIT, false);
        auto recorded = text ? KeyFile::parse(*text) : std::nullopt;
        // A key that cannot be read or parsed is treated like one whose VM or jar is gone.
        if (recorded && isRegularFile(recorded->vm) && isRegularFile(recorded->jar)) continue;
        // Opened without O_CREAT: a slot that has no lock file is left alone.
        int fd = openat(cache.folderFd, (other + ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // A slot in use is skipped, not waited for. The lock file itself stays, since removing it
        // would let two processes hold locks on different files of the same name.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            for (const char* suffix : {".key", ".jsa", ".aot", ".stamps"}) unlinkat(cache.folderFd, (other + suffix).c_str(), 0);
        }
        close(fd);
    }
}

// The cheap comparisons come first and the digest, which reads the whole archive, last. Size,
// time, digest and the later use share one descriptor, so what was checked is what gets used even
// if the name is replaced meanwhile.
std::string checkArchive(const CacheKey& key) {
    auto text = readBoundedAt(cache.folderFd, leafOf(cache.keyPath.c_str()), KEY_LIMIT, false);
    int fd = openat(cache.folderFd, leafOf(cache.archive.c_str()), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (!text || fd < 0) {
        if (fd >= 0) close(fd);
        return missingReason;
    }
    Fd guard(fd);
    struct stat keyStat, st;
    int keyFd = openat(cache.folderFd, leafOf(cache.keyPath.c_str()), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    bool keyOwned = keyFd >= 0 && fstat(keyFd, &keyStat) == 0 && ownedByUser(keyStat);
    if (keyFd >= 0) close(keyFd);
    if (fstat(fd, &st) != 0 || !keyOwned || !ownedByUser(st)) return untrustedReason;
    auto recorded = KeyFile::parse(*text);
    uint32_t magic = cache.kind == CacheKind::aotCache ? STATIC_MAGIC : DYNAMIC_MAGIC;
    if (!recorded || recorded->key != key) return mismatchReason;
    if (static_cast<uint64_t>(st.st_size) != recorded->archiveSize || mtimeNs(st) != recorded->archiveMtimeNs ||
        !descriptorComplete(fd, magic))
        return changedReason;
    timespec started, ended;
    clock_gettime(CLOCK_MONOTONIC, &started);
    char sum[33];
    if (!digestDescriptor(fd, sum) || recorded->archiveSum != sum) return changedReason;
    clock_gettime(CLOCK_MONOTONIC, &ended);
    // The nanosecond part may be negative and still adds up: from 5 s 900000000 ns to 6 s
    // 100000000 ns gives 1000 - 800 = 200 ms.
    double ms = static_cast<double>(ended.tv_sec - started.tv_sec) * 1e3 +
                static_cast<double>(ended.tv_nsec - started.tv_nsec) / 1e6;
    cacheNote(cacheCheckedMsg, static_cast<unsigned long long>(st.st_size), ms);
    cache.archiveFd = guard.fd;
    // The cache state owns the descriptor now; the guard must let go of it.
    guard.fd = -1;
    return "";
}

const char* const noneShipped = "no archive in the installation";

std::string checkShippedArchive(const std::string& installDir, const CacheKey& key, const std::string& slot,
                                std::string* path) {
    bool aot = cache.kind == CacheKind::aotCache;
    std::string name = aot ? "startup.aot" : "startup.jsa";
    // The path is set before the first check, so the caller has it on failure too. Trailing
    // slashes go: "/opt/app//" gives "/opt/app/startup-cache/startup.jsa" for a dynamic archive.
    std::string base = installDir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    *path = base + "/" + SHIPPED_FOLDER + "/" + name;
    int install = open(installDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (install < 0) return noneShipped;
    Fd installGuard(install);
    int folder = openat(install, SHIPPED_FOLDER, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folder < 0) return noneShipped;
    Fd folderGuard(folder);
    int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return noneShipped;
    Fd guard(fd);
    struct stat owner, dir, st;
    // owner is captured by reference and filled by the first fstat in the condition below, so that
    // call must stay ahead of the uses of this test. Mode 0755 passes for the folder; 0775 fails
    // on the group's write bit.
    auto trusted = [&owner](const struct stat& s, bool folderToo) {
        bool kind = folderToo ? S_ISDIR(s.st_mode) : S_ISREG(s.st_mode);
        return kind && (s.st_uid == 0 || s.st_uid == owner.st_uid) && (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    if (fstat(install, &owner) != 0 || fstat(folder, &dir) != 0 || fstat(fd, &st) != 0 || !trusted(dir, true) ||
        !trusted(st, false))
        return shippedUntrustedReason;
    int keyFd = openat(folder, "startup.key", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // An archive without a key counts as a mismatch, not as none shipped.
    if (keyFd < 0) return shippedMismatchReason;
    Fd keyGuard(keyFd);
    struct stat keyStat;
    if (fstat(keyFd, &keyStat) != 0 || !trusted(keyStat, false)) return shippedUntrustedReason;
    auto text = readDescriptor(keyFd, KEY_LIMIT);
    auto recorded = text ? KeyFile::parse(*text) : std::nullopt;
    if (!recorded || recorded->key != key) return shippedMismatchReason;
    // Its time is the package's, not the one the key file recorded.
    uint32_t magic = cache.kind == CacheKind::aotCache ? STATIC_MAGIC : DYNAMIC_MAGIC;
    char sum[33];
    if (static_cast<uint64_t>(st.st_size) != recorded->archiveSize || !descriptorComplete(fd, magic) ||
        !digestDescriptor(fd, sum) || recorded->archiveSum != sum)
        return changedReason;
    // A mark with a different digest was left for another archive and is ignored.
    auto refused = readBoundedAt(cache.folderFd, (slot + ".shipped-refused").c_str(), 64, true);
    if (refused && *refused == recorded->archiveSum) return shippedRefusedReason;
    // Kept for reviewUsage, which writes it into the mark if this start fails.
    cache.shippedSum = recorded->archiveSum;
    cache.archiveFd = guard.fd;
    guard.fd = -1;
    return "";
}

bool usageReportsFailure(std::string_view log) {
    // 17-24 give every reason for not mapping an archive as "UseSharedSpaces: ...".
    static const char* const failures[] = {"UseSharedSpaces:", "Unable to use shared archive",
                                           "Unable to map shared spaces", "failed to load",
                                           "Loading static archive failed", "An error has occurred while processing"};
    // Takes one line per round. A last line without a newline is still examined, since substr up
    // to npos yields the rest, and then log is empty and the loop ends. An empty log reports no
    // failure.
    while (!log.empty()) {
        size_t newline = log.find('\n');
        std::string_view line = log.substr(0, newline);
        log = newline == std::string_view::npos ? std::string_view() : log.substr(newline + 1);
        // The error tag counts only at the start of a line; the phrases below may follow other
        // tags, as in "[info] UseSharedSpaces: ...".
        if (startsWith(line, "[error")) return true;
        for (const char* failure : failures)
            if (line.find(failure) != std::string_view::npos) return true;
    }
    return false;
}
