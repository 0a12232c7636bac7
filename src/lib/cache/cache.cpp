// SPDX-License-Identifier: Apache-2.0
// The managed start-up cache (option --launcher.startupCache).
//
// Files, in ${XDG_CACHE_HOME:-$HOME/.cache}/korvane/<official name>/ (0700),
// one slot per installation (the launcher jar's folder) and VM:
//   <slot>.lock              flock: exclusive while an archive is made,
//                            shared while starts use it
//   <slot>.jsa | <slot>.aot  the archive: dynamic (17-24) or AOT cache (25+)
//   <slot>.key               its key, size, time and digest; written last, so
//                            an archive without a matching key is never passed
//   <slot>.<pid>.using       there while a start uses the archive
//   <slot>.<pid>.*.tmp       one start's (or create step's) temporary files
//
// The folder is opened from "/" one trusted component at a time and kept
// open; every file is reached relative to it (openat, renameat, unlinkat).
//
// One start:
//   lock exclusive ──> tidy what earlier starts left, check the key
//        │               ├─ valid ──> shared lock, -XX:SharedArchiveFile / -XX:AOTCache
//        │               └─ else ───> stay exclusive and make one:
//        │                     17-24: -XX:ArchiveClassesAtExit=<memory>; the VM writes
//        │                            it at exit, the launcher copies it into place
//        │                     25+:   -XX:AOTMode=record into memory at this start;
//        │                            after it, a detached low-priority java
//        │                            -XX:AOTMode=create writes the cache into place
//        ├─ only shared (others use it) ──> use it when valid, else a plain start
//        └─ neither (another start makes it) ──> a plain start
// "After the start" is after the child ended (child mode) or, in process,
// in an exit handler that runs once the VM has done its own exit work.
// The VM gets the archive, its log and its output file as /proc/self/fd/N of
// files opened here; what it writes goes to memory, so that no full disk
// can fail its dump, which would end the application with the VM's code.
// Every fault ends in a plain start; -debug says why.
#include "lib/cache/cache.h"

#include <dirent.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/plan/args.h"
#include "lib/cache/files.h"
#include "lib/cache/classpath.h"
#include "lib/cache/key.h"
#include "lib/cache/slot.h"
#include "lib/cache/worker.h"
#include "shared/common.h"
#include "shared/host.h"
#include "shared/messages.h"
#include "lib/results.h"
#include "lib/plan/runtime.h"
#include "shared/safety.h"
#include "lib/plan/vm.h"

using namespace cachefiles;

namespace {

constexpr int FIRST_FEATURE = 17;  // dynamic archives
constexpr int AOT_FEATURE = 25;    // the AOT cache with its two-step form
// Room to copy an archive (some 30 MB) or let the create step write an AOT
// cache (some 50 MB) into the folder.
constexpr unsigned long long MIN_FREE_BYTES = 128ull << 20;
constexpr size_t RELEASE_LIMIT = 64 * 1024;
constexpr size_t NAME_LIMIT = 100;
constexpr time_t RETRY_AFTER_SECONDS = 24 * 60 * 60;
const char TRAINING_VARIABLE[] = "KORVANE_TRAINING";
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

// Characters that an option value cannot carry: the archive options read ':'
// as a list separator, the log option ':' and ',' as its own separators and
// '%' as a file-name pattern.
bool unsafeForOptions(const std::string& path) {
    for (unsigned char c : path)
        if (c == ':' || c == ',' || c == '"' || c == '%' || c == '\\' || c < 0x20 || c == 0x7f) return true;
    return false;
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

void refuse(const std::string& why) {
    closeFiles();
    bool exitHandlerSet = cache.exitHandlerSet;
    cache = CacheState{};
    cache.exitHandlerSet = exitHandlerSet;
    cacheNote(cacheRefusedMsg, why.c_str());
}

// The create step of 25+: the start's own arguments, the class path given
// as -cp, what the start wrote in and the archive out. From a class list it
// is a static dump with the classes linked ahead of time; from a training
// record (korvane-pack's run) the VM's own create mode.
std::vector<std::string> createCommandFor(const std::string& java, const std::vector<std::string>& args,
                                          const std::string& jar, bool fromClassList) {
    // The worker holds what the start wrote at descriptor 5 and the folder at 4.
    std::string out = std::string("/proc/self/fd/4/") + leafOf(cache.tempArchive.c_str());
    std::vector<std::string> command =
        fromClassList ? std::vector<std::string>{java, "-Xshare:dump", "-XX:SharedClassListFile=/proc/self/fd/5",
                                                 "-XX:SharedArchiveFile=" + out, "-XX:+AOTClassLinking"}
                      : std::vector<std::string>{java, "-XX:AOTMode=create", "-XX:AOTConfiguration=/proc/self/fd/5",
                                                 "-XX:AOTCache=" + out};
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-jar" && i + 1 < args.size() && args[i + 1] == jar) {
            ++i;
            continue;
        }
        if (args[i] == "-Djava.class.path=" + jar) continue;
        command.push_back(args[i]);
    }
    command.push_back("-cp");
    command.push_back(jar);
    return command;
}

// The runtime as far as the cache needs it: its home, feature release and
// the full version text the key holds.
struct CacheRuntime {
    std::string home;
    int feature = 0;
    std::string fullVersion;  // implementor, runtime version and version
};
// From the record the VM search kept for the chosen runtime; read here only
// for a VM the search did not choose (a test calling the cache directly).
std::optional<CacheRuntime> runtimeOf(const std::string& vmReal, const RuntimeInfo& chosen) {
    const RuntimeInfo info = chosen.file == vmReal ? chosen : readRuntime(vmReal);
    const std::optional<JavaVersion>& version = info.release.version;
    if (info.home.empty() || !version) return std::nullopt;
    return CacheRuntime{info.home, version->feature,
                        info.release.implementor + "\n" + info.release.runtimeVersion + "\n" + version->text};
}

// What one start works out on its way, step by step.
struct StartPlan {
    const RuntimeInfo* chosen = nullptr;  // what the VM search read of the runtime it chose
    bool childMode = false;
    std::vector<std::string> args;
    std::string vmReal, jarReal, libjvmDir, java, folder, slot;
    CacheRuntime runtime;
    bool exclusive = false;
    CacheKey key;
};

// Empty when the cache may take part in this start, else why not.
std::string eligible(StartPlan& p, const char* vmPath, const char* jar) {
    if (auto control = sharingControl(p.args, p.childMode)) return format(sharingOptionReason, control->c_str());
    auto vmReal = realPath(vmPath);
    if (!vmReal) return format(unresolvedReason, vmPath);
    p.vmReal = *vmReal;
    auto runtime = runtimeOf(p.vmReal, *p.chosen);
    if (!runtime) return format(noReleaseReason, p.vmReal.c_str());
    p.runtime = *runtime;
    int feature = p.runtime.feature;
    if (feature < FIRST_FEATURE) return format(oldRuntimeReason, feature);
    cache.kind = feature >= AOT_FEATURE ? CacheKind::aotCache : CacheKind::dynamicArchive;
    p.libjvmDir = p.childMode ? p.runtime.home + "/lib/server" : parentOf(p.vmReal);
    if (cache.kind == CacheKind::dynamicArchive) {
        // Without the runtime's own archive a dump is fatal at start.
        for (const char* base : {"/classes.jsa", "/classes_nocoops.jsa"})
            if (!isRegularFile(p.libjvmDir + base)) return format(noBaseArchiveReason, (p.libjvmDir + base).c_str());
    }
    p.java = p.childMode ? p.vmReal : p.runtime.home + "/bin/java";
    if (cache.kind == CacheKind::aotCache && access(p.java.c_str(), X_OK) != 0)
        return format(noJavaReason, p.java.c_str());
    if (access("/proc/self/fd", X_OK) != 0) return noProcReason;
    auto jarReal = realPath(jar);
    if (!jarReal) return format(jarReason, jar, strerror(errno));
    p.jarReal = *jarReal;
    for (const std::string* path : {&p.vmReal, &p.jarReal})
        if (path->find('\n') != std::string::npos) return format(lineBreakReason, path->c_str());
    return "";
}

// The cache folder, made where missing, and the slot's file names.
std::string paths(StartPlan& p, int launchMode) {
    const char* officialName = getOfficialName();
    auto folder = cacheFolder(getenv("XDG_CACHE_HOME"), getenv("HOME"), officialName ? officialName : "");
    if (!folder) return noFolderReason;
    if (unsafeForOptions(*folder)) return format(unsafeFolderReason, folder->c_str());
    std::string why;
    // "korvane" and the name are the user's own, readable by nobody else.
    cache.folderFd = openTrustedFolder(*folder, 2, &why);
    if (cache.folderFd < 0) return format(untrustedFolderReason, why.c_str());
    p.folder = *folder;

    CacheDigest slotDigest;
    slotDigest.field("slot");
    slotDigest.field(parentOf(p.jarReal));
    slotDigest.field(p.vmReal);
    p.slot = slotDigest.hex().substr(0, 16);
    std::string base = p.folder + "/" + p.slot;
    std::string tag = base + format(".%ld", static_cast<long>(getpid()));
    cache.folder = p.folder;
    cache.launchMode = launchMode;
    bool aot = cache.kind == CacheKind::aotCache;
    cache.archive = base + (aot ? ".aot" : ".jsa");
    cache.otherArchive = base + (aot ? ".jsa" : ".aot");
    cache.keyPath = base + ".key";
    cache.keyTempPath = tag + ".key.tmp";
    cache.tempArchive = tag + (aot ? ".aot.tmp" : ".jsa.tmp");
    cache.useMarker = tag + ".using";
    cache.createLog = base + ".create.log";
    cache.failedMark = base + ".create-failed";
    cache.shippedRefusal = base + ".shipped-refused";
    return "";
}

// Exclusive when this start may make an archive, shared when others use it.
std::string lock(StartPlan& p) {
    std::string lockFile = p.slot + ".lock";
    cache.lockFd = openat(cache.folderFd, lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (cache.lockFd < 0) return format(unwritableReason, p.folder.c_str(), strerror(errno));
    struct stat lockStat;
    if (fstat(cache.lockFd, &lockStat) != 0 || !ownedByUser(lockStat))
        return format(unwritableReason, p.folder.c_str(), "the lock is not a file of this user");
    p.exclusive = flock(cache.lockFd, LOCK_EX | LOCK_NB) == 0;
    if (!p.exclusive && flock(cache.lockFd, LOCK_SH | LOCK_NB) != 0) return lockedReason;
    return "";
}

constexpr size_t STAMPS_LIMIT = 16 << 20;

int64_t nowNs() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The slot's record of digested files; only the start that holds the lock
// alone rewrites it.
void keepStamps(const StartPlan& p, const StampBook& book) {
    if (!p.exclusive || !book.changed()) return;
    std::string temp = p.slot + format(".%ld.stamps.tmp", static_cast<long>(getpid()));
    std::string text = book.text();
    int fd = openat(cache.folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    bool written = writeAll(fd, text.data(), text.size());
    if (close(fd) != 0) written = false;
    if (!written || renameat(cache.folderFd, temp.c_str(), cache.folderFd, (p.slot + ".stamps").c_str()) != 0)
        unlinkat(cache.folderFd, temp.c_str(), 0);
}

struct KeyCost {
    uint64_t files = 0, bytesRead = 0;
};

// What the archive depends on, as this start finds it.
std::string gatherKeyInputs(const StartPlan& p, int launchMode, KeyInputs* in, KeyCost* cost) {
    in->launchMode = launchMode;
    in->vm = p.vmReal;
    in->runtimeVersion = p.runtime.fullVersion;
    struct stat libjvm;
    if (stat((p.libjvmDir + "/" + vmLibrary).c_str(), &libjvm) == 0) {
        in->vmLibraryKnown = true;
        in->vmLibrarySize = static_cast<uint64_t>(libjvm.st_size);
        in->vmLibraryMtimeNs = mtimeNs(libjvm);
    }
    struct stat base;
    if (cache.kind == CacheKind::dynamicArchive && stat((p.libjvmDir + "/classes.jsa").c_str(), &base) == 0) {
        in->baseArchiveKnown = true;
        in->baseArchiveSize = static_cast<uint64_t>(base.st_size);
        in->baseArchiveMtimeNs = mtimeNs(base);
    }
    auto text = readBoundedAt(cache.folderFd, (p.slot + ".stamps").c_str(), STAMPS_LIMIT, true);
    StampBook book = StampBook::parse(text ? *text : "");
    std::vector<std::string> entries =
        classPathEntries(p.args, p.jarReal, identity.programDir ? identity.programDir : "");
    ClassPathDigest digested = digestClassPath(entries, book, nowNs());
    if (digested.entries.empty() || digested.entries[0].sum.empty()) {
        int fd = open(p.jarReal.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        int error = fd < 0 ? errno : EINVAL;
        if (fd >= 0) close(fd);
        return format(jarReason, p.jarReal.c_str(), strerror(error));
    }
    keepStamps(p, book);
    in->classPath = std::move(digested.entries);
    cost->files = digested.files;
    cost->bytesRead = digested.bytesRead;
    in->vmArgs = keyedArguments(p.args);
    std::vector<const char*> variables(std::begin(vmOptionVariables), std::end(vmOptionVariables));
    if (p.childMode) variables.push_back(launcherOptionVariable);
    for (const char* variable : variables) {
        const char* value = getenv(variable);
        in->optionVariables.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    return "";
}

// The key of this start, and the head of the key file an archive made now gets.
std::string keyOf(StartPlan& p, int launchMode) {
    timespec started, ended;
    clock_gettime(CLOCK_MONOTONIC, &started);
    KeyInputs inputs;
    KeyCost cost;
    std::string why = gatherKeyInputs(p, launchMode, &inputs, &cost);
    if (!why.empty()) return why;
    p.key = cacheKeyOf(inputs);
    cache.keyHex = p.key.hex;
    clock_gettime(CLOCK_MONOTONIC, &ended);
    double digestMs = static_cast<double>(ended.tv_sec - started.tv_sec) * 1e3 +
                      static_cast<double>(ended.tv_nsec - started.tv_nsec) / 1e6;
    cacheNote(cacheKeyMsg, p.key.hex.c_str(), static_cast<unsigned long long>(inputs.classPath.size()),
              static_cast<unsigned long long>(cost.files), static_cast<unsigned long long>(cost.bytesRead), digestMs);
    KeyFile file;
    file.key = p.key;
    file.vm = p.vmReal;
    file.jar = p.jarReal;
    cache.keyHead = file.head();
    return "";
}

// A valid archive is passed to the VM, under a shared lock for the run.
std::string use(StartPlan& p) {
    // Readers share the lock for the whole run, so that no start makes a
    // new archive while this one is in use.
    if (p.exclusive && flock(cache.lockFd, LOCK_SH | LOCK_NB) != 0) return lockedReason;
    std::string archivePath = descriptorPath(&cache.archiveFd);
    if (archivePath.empty()) return format(unwritableReason, p.folder.c_str(), strerror(errno));
    bool aot = cache.kind == CacheKind::aotCache;
    cache.action = CacheAction::use;
    cache.options = {(aot ? "-XX:AOTCache=" : "-XX:SharedArchiveFile=") + archivePath, aot ? AOT_QUIET : DYNAMIC_QUIET};
    // The mark tells the next start if this one never got to its end (a crash).
    int mark = openat(cache.folderFd, leafOf(cache.useMarker.c_str()), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (mark >= 0) close(mark);
    // Without its log the archive is still used, only not checked.
    cache.logFd = memoryFile("korvane-cache-log");
    std::string logPath = cache.logFd >= 0 ? descriptorPath(&cache.logFd) : "";
    if (!logPath.empty()) cache.options.push_back((aot ? AOT_USAGE_LOG : DYNAMIC_USAGE_LOG) + logPath + USAGE_LOG_TAIL);
    cacheNote(cache.shipped ? cacheShippedUseMsg : cacheUseMsg, cache.archive.c_str());
    return "";
}

// A create step that failed for this very key (its VM refused or ran out of
// time, not a kill) is not tried again at every start: each would pay for
// its class list and a detached VM for nothing. A day later, or with another
// key, it is.
std::string recentFailure(const StartPlan& p) {
    const char* mark = leafOf(cache.failedMark.c_str());
    auto text = readBoundedAt(cache.folderFd, mark, 64, true);
    struct stat st;
    if (!text || fstatat(cache.folderFd, mark, &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
    if (*text != p.key.hex) {
        unlinkat(cache.folderFd, mark, 0);
        return "";
    }
    time_t now = time(nullptr);
    if (now >= st.st_mtime && now - st.st_mtime < RETRY_AFTER_SECONDS)
        return format(createFailedReason, cache.createLog.c_str());
    unlinkat(cache.folderFd, mark, 0);
    return "";
}

// Without a valid archive, the exclusive start makes one.
std::string create(StartPlan& p, const std::string& reason, const char* jar) {
    if (!p.exclusive) return format(busyReason, reason.c_str());
    struct statvfs fs;
    if (fstatvfs(cache.lockFd, &fs) != 0) return format(unwritableReason, p.folder.c_str(), strerror(errno));
    unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    if (freeBytes < MIN_FREE_BYTES) return format(diskReason, freeBytes >> 20, p.folder.c_str());
    bool aot = cache.kind == CacheKind::aotCache;
    if (aot) {
        std::string why = recentFailure(p);
        if (!why.empty()) return why;
    }
    // A training record costs the start seconds at its end; a class list
    // nothing worth measuring, so a user's start writes one and the detached
    // step does the rest. korvane-pack's training run, which nobody waits
    // for, records: its archive also holds what the run did.
    cache.classList = aot && !getenv(TRAINING_VARIABLE);
    // The VM's output goes to memory: a dump that cannot be written would end
    // the application with the VM's code instead of its own.
    cache.outFd = memoryFile(!aot ? "korvane-cache-archive" : cache.classList ? "korvane-cache-classes" : "korvane-cache-config");
    if (cache.outFd < 0) return format(memoryFileReason, strerror(errno));
    std::string outPath = descriptorPath(&cache.outFd);
    if (outPath.empty()) return format(memoryFileReason, strerror(errno));
    cache.action = CacheAction::create;
    if (cache.classList) {
        cache.options = {"-XX:DumpLoadedClassList=" + outPath, AOT_QUIET};
        cache.createCommand = createCommandFor(p.java, p.args, jar, true);
    } else if (aot) {
        // The training run's closing line goes to the VM's own output,
        // which no log option reaches.
        cache.options = {"-XX:AOTMode=record", "-XX:AOTConfiguration=" + outPath, AOT_QUIET,
                         "-XX:+UnlockDiagnosticVMOptions", "-XX:-DisplayVMOutput"};
        cache.createCommand = createCommandFor(p.java, p.args, jar, false);
    } else {
        cache.options = {"-XX:ArchiveClassesAtExit=" + outPath, DYNAMIC_QUIET};
    }
    cacheNote(cacheCreateMsg, cache.archive.c_str(), reason.c_str());
    pruneOrphans(p.slot);
    return "";
}

std::string useOrCreate(StartPlan& p, const char* jar) {
    if (p.exclusive) tidySlot(p.slot);
    if (identity.programDir) {
        std::string shipped;
        std::string why = checkShippedArchive(identity.programDir, p.key, p.slot, &shipped);
        if (why.empty()) {
            cache.shipped = true;
            cache.archive = shipped;
            return use(p);
        }
        if (why != noneShipped) cacheNote(cacheShippedSkipMsg, shipped.c_str(), why.c_str());
    }
    std::string reason = checkArchive(p.key);
    return reason.empty() ? use(p) : create(p, reason, jar);
}

// The cache's options in front of the VM arguments.
std::string splice(char*** vmArgs, bool childMode) {
    size_t count = 0;
    for (char** arg = *vmArgs; *arg; ++arg) ++count;
    char** combined = static_cast<char**>(calloc(cache.options.size() + count + 1, sizeof(char*)));
    if (!combined) return strerror(ENOMEM);
    size_t n = 0;
    for (std::string& option : cache.options) combined[n++] = option.data();
    for (char** arg = *vmArgs; *arg; ++arg) combined[n++] = *arg;
    combined[n] = nullptr;
    free(*vmArgs);
    *vmArgs = combined;
    cache.owner = getpid();
    if (!childMode && !cache.exitHandlerSet) cache.exitHandlerSet = atexit(cacheAtExit) == 0;
    return "";
}

void applyCache(int launchMode, const char* vmPath, const RuntimeInfo& chosen, const char* jar, char*** vmArgs) {
    if (cache.action != CacheAction::none || !vmPath || !jar || !vmArgs || !*vmArgs) return;
    StartPlan p;
    p.chosen = &chosen;
    p.childMode = launchMode == MODE_CHILD_PROCESS;
    for (char** arg = *vmArgs; *arg; ++arg) p.args.emplace_back(*arg);
    std::string why = eligible(p, vmPath, jar);
    if (why.empty()) why = paths(p, launchMode);
    if (why.empty()) why = lock(p);
    if (why.empty()) why = keyOf(p, launchMode);
    if (why.empty()) why = useOrCreate(p, jar);
    if (why.empty()) why = splice(vmArgs, p.childMode);
    if (!why.empty()) refuse(why);
}

// A crash or a kill, as the child's status tells it. SIGHUP, SIGINT and
// SIGTERM stop a VM, which handles them and ends normally: they say nothing
// about the archive.
bool endedBySignal(int childStatus) {
    int sig = childStatus - 128;
    return sig > 0 && sig < 65 && sig != SIGHUP && sig != SIGINT && sig != SIGTERM;
}

}  // namespace

void applyStartupCache(int launchMode, const char* vmPath, const RuntimeInfo& chosen, const char* jar,
                       char*** vmArgs) {
    try {
        applyCache(launchMode, vmPath, chosen, jar, vmArgs);
    } catch (...) {
        // Out of memory on the way: the launch goes on without the cache.
        closeFiles();
        cache = CacheState{};
    }
}

void finishStartupCache(int childStatus) {
    if (cache.action == CacheAction::none || cache.launchMode != MODE_CHILD_PROCESS) return;
    try {
        completeCache(endedBySignal(childStatus));
    } catch (...) {
        closeFiles();
        cache.action = CacheAction::none;
    }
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

