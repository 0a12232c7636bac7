// The start-up cache's slot: key file, tidying, pruning, installing.
#include "korvaneCacheSlot.h"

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

#include "korvaneCache.h"
#include "korvaneCacheFiles.h"
#include "korvaneCommon.h"
#include "korvaneMessages.h"

using namespace cachefiles;

namespace {

constexpr size_t LOG_LIMIT = 1 << 20;
constexpr time_t STALE_SECONDS = 24 * 60 * 60;

std::optional<std::string> lineValue(std::string_view text, std::string_view name) {
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (startsWith(line, name) && line.size() > name.size() && line[name.size()] == ' ')
            return std::string(line.substr(name.size() + 1));
    }
    return std::nullopt;
}

void removeArchive(const std::string& archive, const std::string& keyFile) {
    unlink(keyFile.c_str());
    unlink(archive.c_str());
}

}  // namespace

// Renames a complete temporary archive into place and writes its key last.
// The old key goes first, so that no start pairs it with the new file.
bool installArchive(const char* temp, const char* archive, const char* otherArchive, const char* keyFile,
                    const char* keyTemp, const char* keyText) {
    unlink(keyFile);
    if (rename(temp, archive) != 0) {
        unlink(temp);
        return false;
    }
    struct stat st;
    if (stat(archive, &st) != 0) return false;
    char line[64] = "archive ";
    char* end = putNumber(line + 8, static_cast<uint64_t>(st.st_size));
    *end++ = ' ';
    end = putNumber(end, static_cast<uint64_t>(mtimeNs(st)));
    *end++ = '\n';
    int fd = open(keyTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool written = writeAll(fd, keyText, textLength(keyText)) && writeAll(fd, line, static_cast<size_t>(end - line));
    if (close(fd) != 0) written = false;
    if (!written || rename(keyTemp, keyFile) != 0) {
        unlink(keyTemp);
        return false;
    }
    if (otherArchive[0]) unlink(otherArchive);
    return true;
}

bool processGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

void closeFiles() {
    for (int* fd : {&cache.lockFd, &cache.archiveFd, &cache.tempFd, &cache.logFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// A VM log of a start that used the archive: when it reports a failure the
// archive goes, so that no later start pays for it again.
void reviewUsageLog(const std::string& log) {
    struct stat logStat, archiveStat;
    // A log older than the archive speaks of one it replaced.
    bool current = stat(log.c_str(), &logStat) == 0 && stat(cache.archive.c_str(), &archiveStat) == 0 &&
                   mtimeNs(logStat) >= mtimeNs(archiveStat);
    if (auto text = current ? readBounded(log, LOG_LIMIT, O_NOFOLLOW) : std::nullopt;
        text && usageReportsFailure(*text)) {
        removeArchive(cache.archive, cache.keyFile);
        cacheNote(cacheFailedUseMsg, cache.archive.c_str());
    }
    unlink(log.c_str());
}

// What earlier starts of this slot left: an archive a VM completed after its
// launcher was gone, VM logs of ended starts, stale temporary files. Runs
// under the exclusive lock; files of this process id come from an earlier
// program image (a restart keeps the id).
void tidySlot(const std::string& slot) {
    DIR* dir = opendir(cache.folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (startsWith(name, slot + ".") && name.size() > slot.size() + 1) names.emplace_back(name);
    }
    closedir(dir);
    pid_t self = getpid();
    time_t now = time(nullptr);
    for (const std::string& name : names) {
        std::string_view rest = std::string_view(name).substr(slot.size() + 1);
        size_t dot = rest.find('.');
        if (dot == std::string_view::npos || dot == 0 || rest.substr(0, dot).find_first_not_of("0123456789") !=
                                                             std::string_view::npos)
            continue;  // the archive, its key and the lock
        pid_t pid = static_cast<pid_t>(strtol(std::string(rest.substr(0, dot)).c_str(), nullptr, 10));
        std::string_view suffix = rest.substr(dot + 1);
        std::string path = cache.folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        bool ended = pid == self || processGone(pid);
        bool stale = now - st.st_mtime > STALE_SECONDS;
        if (suffix == "pending") {
            std::string temp = cache.folder + "/" + slot + format(".%ld", static_cast<long>(pid)) + ".jsa.tmp";
            auto keyText = readBounded(path, KEY_LIMIT, O_NOFOLLOW);
            if (keyText && archiveComplete(temp.c_str(), DYNAMIC_MAGIC)) {
                std::string archive = cache.folder + "/" + slot + ".jsa";
                std::string other = cache.folder + "/" + slot + ".aot";
                if (installArchive(temp.c_str(), archive.c_str(), other.c_str(), cache.keyFile.c_str(),
                                   cache.keyTempFile.c_str(), keyText->c_str()))
                    cacheNote(cacheRecoveredMsg, archive.c_str());
                unlink(path.c_str());
            } else if (pid == self || stale) {
                // A VM whose launcher is gone may still be writing it.
                unlink(temp.c_str());
                unlink(path.c_str());
            }
        } else if (suffix == "use.log") {
            if (ended || stale) reviewUsageLog(path);
        } else if (pid == self || stale || (ended && (suffix == "aot.tmp" || suffix == "key.tmp"))) {
            // The create step's output and key are written under the lock we hold.
            unlink(path.c_str());
        }
    }
}

// Archives of this installation folder whose VM or jar is gone.
void pruneOrphans(const std::string& slot) {
    DIR* dir = opendir(cache.folder.c_str());
    if (!dir) return;
    std::vector<std::string> others;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() == 16 + 4 && name.substr(16) == ".key" && name.substr(0, 16) != slot)
            others.emplace_back(name.substr(0, 16));
    }
    closedir(dir);
    for (const std::string& other : others) {
        std::string base = cache.folder + "/" + other;
        auto text = readBounded(base + ".key", KEY_LIMIT, O_NOFOLLOW);
        auto key = text ? parseKeyFile(*text) : std::nullopt;
        if (key && isRegularFile(key->vm) && isRegularFile(key->jar)) continue;
        int fd = open((base + ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlink((base + ".key").c_str());
            unlink((base + ".jsa").c_str());
            unlink((base + ".aot").c_str());
        }
        close(fd);
    }
}

// Empty when the slot's archive can be passed (it is then open in
// cache.archiveFd), else why not.
std::string checkArchive(const std::string& key) {
    auto text = readBounded(cache.keyFile, KEY_LIMIT, O_NOFOLLOW);
    int fd = open(cache.archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (!text || fd < 0) {
        if (fd >= 0) close(fd);
        return missingReason;
    }
    auto recorded = parseKeyFile(*text);
    uint32_t magic = cache.kind == CacheKind::aotCache ? STATIC_MAGIC : DYNAMIC_MAGIC;
    struct stat st;
    std::string reason;
    if (!recorded || recorded->key != key) reason = mismatchReason;
    else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != recorded->size ||
             mtimeNs(st) != recorded->mtimeNs || !descriptorComplete(fd, magic))
        reason = changedReason;
    if (reason.empty()) cache.archiveFd = fd;
    else close(fd);
    return reason;
}

std::optional<CacheKeyFile> parseKeyFile(std::string_view text) {
    if (!startsWith(text, std::string(KEY_FORMAT) + "\n")) return std::nullopt;
    CacheKeyFile out;
    auto key = lineValue(text, "key");
    auto vmPath = lineValue(text, "vm");
    auto jarPath = lineValue(text, "jar");
    auto archive = lineValue(text, "archive");
    if (!key || key->size() != 32 || key->find_first_not_of("0123456789abcdef") != std::string::npos || !vmPath ||
        !jarPath || !archive)
        return std::nullopt;
    size_t space = archive->find(' ');
    if (space == std::string::npos || space == 0 || space + 1 >= archive->size() || space > 20 ||
        archive->size() - space - 1 > 20 ||
        archive->find_first_not_of("0123456789 ") != std::string::npos ||
        archive->find(' ', space + 1) != std::string::npos)
        return std::nullopt;
    errno = 0;
    unsigned long long size = strtoull(archive->substr(0, space).c_str(), nullptr, 10);
    unsigned long long mtime = strtoull(archive->substr(space + 1).c_str(), nullptr, 10);
    if (errno == ERANGE || mtime > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
    out.key = *key;
    out.size = size;
    out.mtimeNs = static_cast<int64_t>(mtime);
    out.vm = *vmPath;
    out.jar = *jarPath;
    return out;
}

bool usageReportsFailure(std::string_view log) {
    // 17-24 give every reason for not mapping an archive as "UseSharedSpaces: ...".
    static const char* const failures[] = {"UseSharedSpaces:", "Unable to use shared archive",
                                           "Unable to map shared spaces", "failed to load",
                                           "Loading static archive failed", "An error has occurred while processing"};
    while (!log.empty()) {
        size_t newline = log.find('\n');
        std::string_view line = log.substr(0, newline);
        log = newline == std::string_view::npos ? std::string_view() : log.substr(newline + 1);
        if (startsWith(line, "[error")) return true;
        for (const char* failure : failures)
            if (line.find(failure) != std::string_view::npos) return true;
    }
    return false;
}
