// The managed start-up cache (option --launcher.startupCache).
//
// Files, in ${XDG_CACHE_HOME:-$HOME/.cache}/korvane/<official name>/ (0700),
// one slot per installation (the launcher jar's folder) and VM:
//   <slot>.lock              flock: exclusive while an archive is made,
//                            shared while starts use it
//   <slot>.jsa | <slot>.aot  the archive: dynamic (17-24) or AOT cache (25+)
//   <slot>.key               its key, size and time; written last, so an
//                            archive without a matching key is never passed
//   <slot>.<pid>.*           one start's temporary files and VM log
//
// One start:
//   lock exclusive ──> finish what an earlier start left, check the key
//        │               ├─ valid ──> shared lock, -XX:SharedArchiveFile / -XX:AOTCache
//        │               └─ else ───> stay exclusive and make one:
//        │                     17-24: -XX:ArchiveClassesAtExit=<tmp>; the VM writes it
//        │                            at exit, the launcher renames it into place
//        │                     25+:   -XX:AOTMode=record at this start; after it, a
//        │                            detached low-priority java -XX:AOTMode=create
//        │                            writes the cache and renames it into place
//        ├─ only shared (others use it) ──> use it when valid, else a plain start
//        └─ neither (another start makes it) ──> a plain start
// "After the start" is after the child ended (child mode) or, in process,
// in an exit handler that runs once the VM has done its own exit work.
// The VM gets the archive, its log and its output file as /proc/self/fd/N of
// files opened here. Every fault ends in a plain start; -debug says why.
#include "korvaneCache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvaneArgs.h"
#include "korvaneCommon.h"
#include "korvaneMessages.h"
#include "korvaneOS.h"
#include "korvaneSafety.h"
#include "korvaneVM.h"

CacheState cache;

namespace {

constexpr int FIRST_FEATURE = 17;  // dynamic archives
constexpr int AOT_FEATURE = 25;    // the AOT cache with its two-step form
// Headers the VM writes last, once everything else is on disk.
constexpr uint32_t DYNAMIC_MAGIC = 0xf00baba8;
constexpr uint32_t STATIC_MAGIC = 0xf00baba2;
constexpr uint32_t PREIMAGE_MAGIC = 0xcafea07c;
constexpr off_t MIN_ARCHIVE_BYTES = 4096;
// An archive is some 30 MB, an AOT cache some 50 MB plus its configuration;
// a dump that runs out of space ends the application with exit code 1.
constexpr unsigned long long MIN_FREE_BYTES = 512ull << 20;
constexpr size_t RELEASE_LIMIT = 64 * 1024;
constexpr size_t KEY_LIMIT = 16 * 1024;
constexpr size_t LOG_LIMIT = 1 << 20;
constexpr size_t NAME_LIMIT = 100;
constexpr int CREATE_TIMEOUT_SECONDS = 600;
constexpr time_t STALE_SECONDS = 24 * 60 * 60;
const char KEY_FORMAT[] = "korvane-startup-cache 1";
const char KORVANE_FOLDER[] = "korvane";

// Options for the VM; 25+ logs class sharing under "aot".
const char DYNAMIC_QUIET[] = "-Xlog:cds*=off";
const char AOT_QUIET[] = "-Xlog:aot*=off,cds*=off";
const char DYNAMIC_USAGE_LOG[] = "-Xlog:cds=info,cds+dynamic=info:file=";
const char AOT_USAGE_LOG[] = "-Xlog:aot=info,cds=info:file=";
const char USAGE_LOG_TAIL[] = ":level,tags:filecount=0";

// The VM's option variables: they change what an archive holds.
const char* const vmOptionVariables[] = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"};
const char* const launcherOptionVariable = "JDK_JAVA_OPTIONS";  // read by the java executable only

void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
    if (!settings.debug) return;
    va_list ap;
    va_start(ap, fmt);
    writeDiagnostic(stdout, vformat(fmt, ap));
    va_end(ap);
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<std::string> realPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    free(real);
    return out;
}

std::string parentOf(const std::string& path) {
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

// Up to limit bytes of a regular file; nullopt when it is missing, not a
// regular file (a FIFO or folder is never waited on) or unreadable.
std::optional<std::string> readBounded(const std::string& path, size_t limit, int extraFlags = 0) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
    if (fd < 0) return std::nullopt;
    Fd guard(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    char buffer[8192];
    while (out.size() < limit) {
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// --- What the exit handler and the detached second step call: only
// async-signal-safe calls on text prepared before any fork. ---

size_t textLength(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Decimal digits of value at out (room for 20), returning the end.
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

// The VM writes an archive's header last: with the magic at its start and
// a sane size, the file is complete (and worth keeping while it has a name).
bool descriptorComplete(int fd, uint32_t magic) {
    struct stat st;
    unsigned char head[4];
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0 || st.st_size < MIN_ARCHIVE_BYTES ||
        pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return false;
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

// --- The key and the slot ---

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

// The runtime folder that holds `release`, upwards from the VM's file
// (bin/java, lib/server/libjvm.so).
std::optional<std::string> runtimeHome(const std::string& vmReal) {
    std::string dir = vmReal;
    for (int up = 0; up < 3; ++up) {
        dir = parentOf(dir);
        if (dir == "/" || dir == ".") break;
        if (isRegularFile(dir + "/release")) return dir;
    }
    return std::nullopt;
}

// An argument through which the user (or an option variable) already steers
// class sharing, or hides arguments from the key; the cache stays out then.
bool controlsSharing(std::string_view arg, bool childMode) {
    static const char* const prefixes[] = {"-Xshare",         "-XX:Flags=",       "-XX:VMOptionsFile=",
                                           "--patch-module",  "--upgrade-module-path", "--limit-modules",
                                           "-XX:-UseCompressedClassPointers"};
    for (const char* prefix : prefixes)
        if (startsWith(arg, prefix)) return true;
    if (startsWith(arg, "-XX:")) {
        static const char* const words[] = {"Shared", "AOT", "ArchiveClasses", "DumpLoadedClassList", "DynamicDump"};
        for (const char* word : words)
            if (arg.find(word) != std::string_view::npos) return true;
    }
    // The java executable reads argument files itself.
    return childMode && startsWith(arg, "@");
}

std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    std::string current;
    for (const char* c = text; c && *c; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += *c;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

std::optional<std::string> sharingControl(const std::vector<std::string>& args, bool childMode) {
    for (const std::string& arg : args)
        if (controlsSharing(arg, childMode)) return arg;
    std::vector<const char*> variables(std::begin(vmOptionVariables), std::end(vmOptionVariables));
    if (childMode) variables.push_back(launcherOptionVariable);
    for (const char* variable : variables)
        for (const std::string& word : words(getenv(variable)))
            if (controlsSharing(word, childMode)) return std::string(variable) + ": " + word;
    return std::nullopt;
}

// The jar's real path, size, time and content into the key.
bool digestJar(const std::string& jarReal, CacheDigest& digest, uint64_t* size, int* error) {
    int fd = open(jarReal.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    Fd guard(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = EINVAL;
        return false;
    }
    digest.field(jarReal);
    digest.number(static_cast<uint64_t>(st.st_size));
    digest.number(static_cast<uint64_t>(mtimeNs(st)));
    unsigned char buffer[64 * 1024];
    uint64_t total = 0;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            return false;
        }
        if (n == 0) break;
        digest.update(buffer, static_cast<size_t>(n));
        total += static_cast<uint64_t>(n);
    }
    digest.number(total);
    *size = total;
    return true;
}

// Characters that an option value cannot carry: the archive options read ':'
// as a list separator, the log option ':' and ',' as its own separators and
// '%' as a file-name pattern.
bool unsafeForOptions(const std::string& path) {
    for (unsigned char c : path)
        if (c == ':' || c == ',' || c == '"' || c == '%' || c == '\\' || c < 0x20 || c == 0x7f) return true;
    return false;
}

// Creates what is missing of the folder (new components 0700) and makes sure
// that the last two ("korvane" and the name) are real folders of this user,
// readable by nobody else.
bool ensureFolder(const std::string& folder, std::string* why) {
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        std::string part = at == std::string::npos ? folder : folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = format(cannotCreateReason, part.c_str(), strerror(errno));
            return false;
        }
        if (at == std::string::npos) break;
    }
    for (const std::string& own : {parentOf(folder), folder}) {
        struct stat st;
        if (lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
            *why = format(cannotCreateReason, own.c_str(), "not a folder of this user");
            return false;
        }
        if ((st.st_mode & 07777) != 0700 && chmod(own.c_str(), 0700) != 0) {
            *why = format(cannotCreateReason, own.c_str(), strerror(errno));
            return false;
        }
    }
    return true;
}

bool processGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

void closeFiles() {
    for (int* fd : {&cache.lockFd, &cache.archiveFd, &cache.tempFd, &cache.logFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// The VM is handed /proc/self/fd/N instead of a path: it then reads exactly
// the archive that was checked and writes into the file made here, even when
// someone empties the cache folder meanwhile (a dump that cannot open its
// file would end the application with exit code 1). N is at least 3; in
// child mode it stays open across exec, for the child to inherit.
std::string descriptorPath(int* fd) {
    int kept = fcntl(*fd, cache.launchMode == MODE_CHILD_PROCESS ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
    close(*fd);
    *fd = kept;
    return kept < 0 ? "" : format("/proc/self/fd/%d", kept);
}

void removeArchive(const std::string& archive, const std::string& keyFile) {
    unlink(keyFile.c_str());
    unlink(archive.c_str());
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
        note(cacheFailedUseMsg, cache.archive.c_str());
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
                    note(cacheRecoveredMsg, archive.c_str());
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

void refuse(const std::string& why) {
    closeFiles();
    bool exitHandlerSet = cache.exitHandlerSet;
    cache = CacheState{};
    cache.exitHandlerSet = exitHandlerSet;
    note(cacheRefusedMsg, why.c_str());
}

// The create step of 25+: the record start's arguments, the class path
// given as -cp, the configuration in and the cache out.
std::vector<std::string> createCommandFor(const std::string& java, const std::vector<std::string>& args,
                                          const std::string& jar) {
    std::vector<std::string> out{java, "-XX:AOTMode=create", "-XX:AOTConfiguration=" + cache.tempConfig,
                                 "-XX:AOTCache=" + cache.tempArchive};
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-jar" && i + 1 < args.size() && args[i + 1] == jar) {
            ++i;
            continue;
        }
        if (args[i] == "-Djava.class.path=" + jar) continue;
        out.push_back(args[i]);
    }
    out.push_back("-cp");
    out.push_back(jar);
    return out;
}

// In process the VM ends the process; by then it has written what it dumps.
void cacheAtExit();

void applyCache(int launchMode, const char* vm, const char* jar, char*** vmArgs) {
    if (cache.action != CacheAction::none || !vm || !jar || !vmArgs || !*vmArgs) return;
    bool childMode = launchMode == MODE_CHILD_PROCESS;
    std::vector<std::string> args;
    for (char** arg = *vmArgs; *arg; ++arg) args.emplace_back(*arg);

    if (auto control = sharingControl(args, childMode))
        return refuse(format(sharingOptionReason, control->c_str()));

    auto vmReal = realPath(vm);
    if (!vmReal) return refuse(format(unresolvedReason, vm));
    auto home = runtimeHome(*vmReal);
    auto release = home ? readRuntimeRelease(*home) : std::nullopt;
    if (!release) return refuse(format(noReleaseReason, vmReal->c_str()));
    if (release->feature < FIRST_FEATURE) return refuse(format(oldRuntimeReason, release->feature));
    cache.kind = release->feature >= AOT_FEATURE ? CacheKind::aotCache : CacheKind::dynamicArchive;
    std::string libjvmDir = childMode ? *home + "/lib/server" : parentOf(*vmReal);
    if (cache.kind == CacheKind::dynamicArchive) {
        // Without the runtime's own archive a dump is fatal at start.
        for (const char* base : {"/classes.jsa", "/classes_nocoops.jsa"})
            if (!isRegularFile(libjvmDir + base))
                return refuse(format(noBaseArchiveReason, (libjvmDir + base).c_str()));
    }
    std::string java = childMode ? *vmReal : *home + "/bin/java";
    if (cache.kind == CacheKind::aotCache && access(java.c_str(), X_OK) != 0)
        return refuse(format(noJavaReason, java.c_str()));

    if (access("/proc/self/fd", X_OK) != 0) return refuse(noProcReason);
    const char* officialName = getOfficialName();
    auto folder = cacheFolder(getenv("XDG_CACHE_HOME"), getenv("HOME"), officialName ? officialName : "");
    if (!folder) return refuse(noFolderReason);
    if (unsafeForOptions(*folder)) return refuse(format(unsafeFolderReason, folder->c_str()));
    auto jarReal = realPath(jar);
    if (!jarReal) return refuse(format(jarReason, jar, strerror(errno)));
    for (const std::string* path : {&*vmReal, &*jarReal})
        if (path->find('\n') != std::string::npos) return refuse(format(lineBreakReason, path->c_str()));
    std::string why;
    if (!ensureFolder(*folder, &why)) return refuse(why);

    CacheDigest slotDigest;
    slotDigest.field("slot");
    slotDigest.field(parentOf(*jarReal));
    slotDigest.field(*vmReal);
    std::string slot = slotDigest.hex().substr(0, 16);
    std::string base = *folder + "/" + slot;
    std::string tag = base + format(".%ld", static_cast<long>(getpid()));
    cache.folder = *folder;
    cache.launchMode = launchMode;
    bool aot = cache.kind == CacheKind::aotCache;
    cache.archive = base + (aot ? ".aot" : ".jsa");
    cache.otherArchive = base + (aot ? ".jsa" : ".aot");
    cache.keyFile = base + ".key";
    cache.keyTempFile = tag + ".key.tmp";
    cache.pendingFile = tag + ".pending";
    cache.tempArchive = tag + (aot ? ".aot.tmp" : ".jsa.tmp");
    cache.tempConfig = tag + ".aotconf.tmp";
    cache.usageLog = tag + ".use.log";
    cache.createLog = base + ".create.log";

    cache.lockFd = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (cache.lockFd < 0) return refuse(format(unwritableReason, folder->c_str(), strerror(errno)));
    struct stat lockStat;
    if (fstat(cache.lockFd, &lockStat) != 0 || !S_ISREG(lockStat.st_mode))
        return refuse(format(unwritableReason, folder->c_str(), "the lock is not a file"));
    bool exclusive = flock(cache.lockFd, LOCK_EX | LOCK_NB) == 0;
    if (!exclusive && flock(cache.lockFd, LOCK_SH | LOCK_NB) != 0) return refuse(lockedReason);

    CacheDigest key;
    key.field(KEY_FORMAT);
    key.number(static_cast<uint64_t>(launchMode));
    key.field(*vmReal);
    key.field(release->fullVersion);
    struct stat libjvm;
    if (stat((libjvmDir + "/" + vmLibrary).c_str(), &libjvm) == 0) {
        key.number(static_cast<uint64_t>(libjvm.st_size));
        key.number(static_cast<uint64_t>(mtimeNs(libjvm)));
    }
    timespec started, ended;
    clock_gettime(CLOCK_MONOTONIC, &started);
    uint64_t jarSize = 0;
    int jarError = 0;
    if (!digestJar(*jarReal, key, &jarSize, &jarError))
        return refuse(format(jarReason, jarReal->c_str(), strerror(jarError)));
    clock_gettime(CLOCK_MONOTONIC, &ended);
    key.number(args.size());
    for (const std::string& arg : args) key.field(arg);
    for (const char* variable : vmOptionVariables) key.field(getenv(variable) ? getenv(variable) : "\x01unset");
    if (childMode) key.field(getenv(launcherOptionVariable) ? getenv(launcherOptionVariable) : "\x01unset");
    std::string keyHex = key.hex();
    double digestMs = static_cast<double>(ended.tv_sec - started.tv_sec) * 1e3 +
                      static_cast<double>(ended.tv_nsec - started.tv_nsec) / 1e6;
    note(cacheKeyMsg, keyHex.c_str(), static_cast<unsigned long long>(jarSize), digestMs);
    cache.keyText = std::string(KEY_FORMAT) + "\nkey " + keyHex + "\nvm " + *vmReal + "\njar " + *jarReal + "\n";

    if (exclusive) tidySlot(slot);
    unlink(cache.usageLog.c_str());

    std::string reason = checkArchive(keyHex);
    if (reason.empty()) {
        // Readers share the lock for the whole run, so that no start makes a
        // new archive while this one is in use.
        if (exclusive && flock(cache.lockFd, LOCK_SH | LOCK_NB) != 0) return refuse(lockedReason);
        std::string archivePath = descriptorPath(&cache.archiveFd);
        if (archivePath.empty()) return refuse(format(unwritableReason, folder->c_str(), strerror(errno)));
        cache.action = CacheAction::use;
        cache.options = {(aot ? "-XX:AOTCache=" : "-XX:SharedArchiveFile=") + archivePath,
                         aot ? AOT_QUIET : DYNAMIC_QUIET};
        // Without its log the archive is still used, only not checked.
        cache.logFd = open(cache.usageLog.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        std::string logPath = cache.logFd >= 0 ? descriptorPath(&cache.logFd) : "";
        if (!logPath.empty())
            cache.options.push_back((aot ? AOT_USAGE_LOG : DYNAMIC_USAGE_LOG) + logPath + USAGE_LOG_TAIL);
        note(cacheUseMsg, cache.archive.c_str());
    } else {
        if (!exclusive) return refuse(format(busyReason, reason.c_str()));
        struct statvfs fs;
        if (fstatvfs(cache.lockFd, &fs) != 0)
            return refuse(format(unwritableReason, folder->c_str(), strerror(errno)));
        unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
        if (freeBytes < MIN_FREE_BYTES) return refuse(format(diskReason, freeBytes >> 20, folder->c_str()));
        int fd = open(cache.pendingFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        bool written = fd >= 0 && writeAll(fd, cache.keyText.data(), cache.keyText.size());
        if (fd >= 0 && close(fd) != 0) written = false;
        if (!written) {
            unlink(cache.pendingFile.c_str());
            return refuse(format(unwritableReason, folder->c_str(), strerror(errno)));
        }
        const std::string& temp = aot ? cache.tempConfig : cache.tempArchive;
        cache.tempFd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        std::string tempPath = cache.tempFd >= 0 ? descriptorPath(&cache.tempFd) : "";
        if (tempPath.empty()) {
            int error = errno;
            unlink(cache.pendingFile.c_str());
            return refuse(format(unwritableReason, folder->c_str(), strerror(error)));
        }
        cache.action = CacheAction::create;
        if (aot) {
            // The training run's closing line goes to the VM's own output,
            // which no log option reaches.
            cache.options = {"-XX:AOTMode=record", "-XX:AOTConfiguration=" + tempPath, AOT_QUIET,
                             "-XX:+UnlockDiagnosticVMOptions", "-XX:-DisplayVMOutput"};
            cache.createCommand = createCommandFor(java, args, jar);
        } else {
            cache.options = {"-XX:ArchiveClassesAtExit=" + tempPath, DYNAMIC_QUIET};
        }
        note(cacheCreateMsg, cache.archive.c_str(), reason.c_str());
        pruneOrphans(slot);
    }

    char** combined = static_cast<char**>(calloc(cache.options.size() + args.size() + 1, sizeof(char*)));
    if (!combined) return refuse(strerror(ENOMEM));
    size_t n = 0;
    for (std::string& option : cache.options) combined[n++] = option.data();
    for (char** arg = *vmArgs; *arg; ++arg) combined[n++] = *arg;
    combined[n] = nullptr;
    free(*vmArgs);
    *vmArgs = combined;
    cache.owner = getpid();
    if (!childMode && !cache.exitHandlerSet) cache.exitHandlerSet = atexit(cacheAtExit) == 0;
}

// The detached second step of 25+ (a grandchild, so nothing waits for it):
// it inherits the exclusive lock, runs the create step at low priority,
// puts the cache in place and ends. Only async-signal-safe calls: the
// launcher may have threads.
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

    // The lock moves to descriptor 3, the log to 1 and 2; the launcher's
    // other descriptors (its terminal, a pipe someone reads) are closed.
    int lock = fcntl(cache.lockFd, F_DUPFD, 10);
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int log = open(cache.createLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || devnull < 0) _exit(1);
    if (log < 0) log = devnull;
    dup2(devnull, 0);
    dup2(log, 1);
    dup2(log, 2);
    dup2(lock, 3);
    fcntl(3, F_SETFD, FD_CLOEXEC);
    bool closed = false;
#ifdef SYS_close_range
    closed = syscall(SYS_close_range, 4u, ~0u, 0u) == 0;
#endif
    for (long fd = 4; !closed && fd < maxFd; ++fd) close(static_cast<int>(fd));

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
    if (done && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        archiveComplete(cache.tempArchive.c_str(), STATIC_MAGIC) &&
        installArchive(cache.tempArchive.c_str(), cache.archive.c_str(), cache.otherArchive.c_str(),
                       cache.keyFile.c_str(), cache.keyTempFile.c_str(), cache.keyText.c_str())) {
        unlink(cache.createLog.c_str());
    } else {
        unlink(cache.tempArchive.c_str());
    }
    unlink(cache.tempConfig.c_str());
    unlink(cache.pendingFile.c_str());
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
        unlink(cache.tempConfig.c_str());
        unlink(cache.pendingFile.c_str());
        note(cacheNotCreatedMsg, format(forkReason, strerror(middle < 0 ? errno : ECHILD)).c_str());
        return;
    }
    note(cacheDetachedMsg, cache.archive.c_str(), static_cast<int>(worker));
}

void completeCache() {
    CacheAction action = cache.action;
    cache.action = CacheAction::none;
    if (action == CacheAction::use) {
        reviewUsageLog(cache.usageLog);
    } else if (action == CacheAction::create && cache.kind == CacheKind::dynamicArchive) {
        if (descriptorComplete(cache.tempFd, DYNAMIC_MAGIC) &&
            installArchive(cache.tempArchive.c_str(), cache.archive.c_str(), cache.otherArchive.c_str(),
                           cache.keyFile.c_str(), cache.keyTempFile.c_str(), cache.keyText.c_str())) {
            struct stat st;
            bool known = stat(cache.archive.c_str(), &st) == 0;
            note(cacheCreatedMsg, cache.archive.c_str(), known ? static_cast<unsigned long long>(st.st_size) : 0);
        } else {
            unlink(cache.tempArchive.c_str());
            note(cacheNotCreatedMsg, noOutputReason);
        }
        unlink(cache.pendingFile.c_str());
    } else if (action == CacheAction::create) {
        if (descriptorComplete(cache.tempFd, PREIMAGE_MAGIC)) {
            startCreateStep();
        } else {
            unlink(cache.tempConfig.c_str());
            unlink(cache.pendingFile.c_str());
            note(cacheNotCreatedMsg, noOutputReason);
        }
    }
    closeFiles();
}

void cacheAtExit() {
    if (cache.owner != getpid()) return;
    try {
        completeCache();
    } catch (...) {
        // Nothing may escape into the process's exit.
    }
}

uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t avalanche(uint64_t x) {
    x ^= x >> 31;
    x *= 0xc5a27dbeaa1bffb3ull;
    x ^= x >> 27;
    x *= 0xe5b0fd710a917cadull;
    x ^= x >> 33;
    return x;
}

constexpr int LANES = 8;
constexpr uint64_t LANE_FACTOR[LANES] = {0xe800ac788652d855ull, 0xf008dc414b3243cdull, 0xe64d878925516973ull,
                                         0xf6f08406bbb5a489ull, 0xdeb8e480322d014full, 0x93bfee80338e3d01ull,
                                         0x83f2e43d0c9b8a8dull, 0xcb80e085d4c1596dull};

uint64_t laneStep(uint64_t lane, uint64_t word, int j) {
    uint64_t x = (lane ^ word) * LANE_FACTOR[j];
    return x ^ (x >> 29);
}

}  // namespace

void applyStartupCache(int launchMode, const char* vm, const char* jar, char*** vmArgs) {
    try {
        applyCache(launchMode, vm, jar, vmArgs);
    } catch (...) {
        // Out of memory on the way: the launch goes on without the cache.
        closeFiles();
        cache = CacheState{};
    }
}

void finishStartupCache() {
    if (cache.action == CacheAction::none || cache.launchMode != MODE_CHILD_PROCESS) return;
    try {
        completeCache();
    } catch (...) {
        closeFiles();
        cache.action = CacheAction::none;
    }
}

// --- Digest: eight lanes of 64 bits over 64-byte blocks (independent, so
// they run side by side); every step is a bijection of the lane for a given
// input word, so inputs of the same length that differ anywhere leave
// different lanes. ---

CacheDigest::CacheDigest()
    : lane_{0xd3ed886cfe6fda4dull, 0xc43b43b6fd5c0545ull, 0xf89a3ff9ecee9cd1ull, 0xcf740abab888ee89ull,
            0x6a2f1b9d3c4e5a70ull, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull, 0x9b05688c2b3e6c1full} {}

void CacheDigest::blocks(const unsigned char* p, size_t count) {
    // Local lanes: the input may alias anything, the members would be
    // reloaded after every byte read.
    uint64_t lanes[LANES];
    memcpy(lanes, lane_, sizeof lanes);
    for (; count > 0; --count, p += sizeof pending_) {
        for (int j = 0; j < LANES; ++j) {
            uint64_t word;
            memcpy(&word, p + 8 * j, sizeof word);
            lanes[j] = laneStep(lanes[j], word, j);
        }
    }
    memcpy(lane_, lanes, sizeof lanes);
}

void CacheDigest::update(const void* data, size_t size) {
    auto p = static_cast<const unsigned char*>(data);
    total_ += size;
    if (pendingSize_ > 0) {
        size_t take = std::min(size, sizeof pending_ - pendingSize_);
        memcpy(pending_ + pendingSize_, p, take);
        pendingSize_ += take;
        p += take;
        size -= take;
        if (pendingSize_ < sizeof pending_) return;
        blocks(pending_, 1);
        pendingSize_ = 0;
    }
    size_t whole = size / sizeof pending_;
    blocks(p, whole);
    p += whole * sizeof pending_;
    size -= whole * sizeof pending_;
    memcpy(pending_, p, size);
    pendingSize_ = size;
}

void CacheDigest::field(std::string_view text) {
    number(text.size());
    update(text.data(), text.size());
}

void CacheDigest::number(uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    update(bytes, sizeof bytes);
}

std::string CacheDigest::hex() const {
    uint64_t lanes[LANES];
    memcpy(lanes, lane_, sizeof lanes);
    if (pendingSize_ > 0) {
        // The tail, zero-filled; the length below tells it from real zeros.
        unsigned char last[sizeof pending_] = {};
        memcpy(last, pending_, pendingSize_);
        for (int j = 0; j < LANES; ++j) {
            uint64_t word;
            memcpy(&word, last + 8 * j, sizeof word);
            lanes[j] = laneStep(lanes[j], word, j);
        }
    }
    uint64_t a = avalanche(total_ ^ 0xebbe21cd5ca94bebull);
    uint64_t b = avalanche(total_ + 0xc31f27e490f789f9ull);
    for (int j = 0; j < LANES; ++j) {
        a = avalanche(a ^ lanes[j]);
        b = avalanche(b + rotl(lanes[j], 5 + 7 * j));
    }
    static const char digits[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[static_cast<size_t>(i)] = digits[(a >> (60 - 4 * i)) & 15];
        out[static_cast<size_t>(16 + i)] = digits[(b >> (60 - 4 * i)) & 15];
    }
    return out;
}

std::optional<std::string> cacheFolder(const char* xdgCacheHome, const char* home, const char* officialName) {
    std::string base;
    // A relative XDG_CACHE_HOME is to be ignored.
    if (xdgCacheHome && xdgCacheHome[0] == '/') base = xdgCacheHome;
    else if (home && home[0] == '/') base = std::string(home) + "/.cache";
    else return std::nullopt;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    // The official name is outside input: one harmless path component.
    std::string name;
    for (const char* c = officialName ? officialName : ""; *c && name.size() < NAME_LIMIT; ++c) {
        bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                     *c == '_' || *c == '-' || (*c == '.' && !name.empty());
        name += plain ? *c : '_';
    }
    if (name.empty()) name = "_";
    return base + "/" + KORVANE_FOLDER + "/" + name;
}

std::optional<RuntimeRelease> parseRuntimeRelease(std::string_view text) {
    auto value = [&](std::string_view name) -> std::optional<std::string> {
        std::string_view rest = text;
        while (!rest.empty()) {
            size_t newline = rest.find('\n');
            std::string_view line = rest.substr(0, newline);
            rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!startsWith(line, name) || line.size() <= name.size() || line[name.size()] != '=') continue;
            std::string_view v = line.substr(name.size() + 1);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
        return std::nullopt;
    };
    auto version = value("JAVA_VERSION");
    if (!version || version->empty()) return std::nullopt;
    // "17.0.9", "25", "26-ea", and the old "1.8.0_392".
    std::string_view v = *version;
    if (startsWith(v, "1.")) v.remove_prefix(2);
    int feature = 0;
    size_t digits = 0;
    while (digits < v.size() && digits < 4 && v[digits] >= '0' && v[digits] <= '9')
        feature = feature * 10 + (v[digits++] - '0');
    if (digits == 0) return std::nullopt;
    RuntimeRelease release;
    release.feature = feature;
    release.fullVersion = value("IMPLEMENTOR").value_or("") + "\n" + value("JAVA_RUNTIME_VERSION").value_or("") +
                          "\n" + *version;
    return release;
}

// The runtime's version from its `release` file (a reader of its own here).
std::optional<RuntimeRelease> readRuntimeRelease(const std::string& runtimeHome) {
    auto text = readBounded(runtimeHome + "/release", RELEASE_LIMIT);
    return text ? parseRuntimeRelease(*text) : std::nullopt;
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
