// SPDX-License-Identifier: Apache-2.0
// The start-up cache end to end: installed copies, both real JDKs, both
// modes. Whether the VM used the archive is read from its own class-loading
// log: the launcher jar's main class comes from "shared objects file" only
// when the archive was mapped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "installation.h"
#include "shared/messages.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

using kt::allJdks;
using kt::Jdk;

// Starts an installed launcher several times over one cache folder and judges it by its -debug
// lines, the VM's class log, the application's report and the files left behind. CacheFixture owns
// a temporary installation and builds the command and environment; ClassPathFixture does the same
// for an application on a Class-Path. The usual path is a start that creates, a wait in settled()
// or archive(), then a start that uses. That wait comes before a look at finished archives,
// because they can appear after the start has returned.
struct Mode {
    const char* label;
    bool inProcess;
};

// This text appears just when class loading is logged, which is why CacheFixture passes
// -Xlog:class+load at its starts. A test looking for it must do the same, or its absence proves
// nothing.
const char usedLine[] = "org.korvane.pravint.launcher.Main source: shared objects file";
// In seconds, while settleTimeoutMs below is in milliseconds. Calls to waitFor therefore multiply
// this one by 1000.
const int startTimeout = 120;
const int settleTimeoutMs = 180000;

// The kind of path given to -vm selects the mode: a libjvm.so is loaded into the launcher's own
// process, a java program is run as a child.
std::string vmOf(const std::string& home, bool inProcess) {
    return home + (inProcess ? "/lib/server/libjvm.so" : "/bin/java");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The "Start VM:" block of -debug: the command up to the line after it that
// is not part of it (the VM's own output starts with '['), with the
// exit-data segment's id, which is new at every start, masked.
std::string startVmText(const std::string& out) {
    size_t at = out.find("Start VM: ");
    // An empty result means the block is missing. A comparison of two such texts needs a check for
    // that, or two empty strings would count as equal.
    if (at == std::string::npos) return "";
    std::string rest = out.substr(at);
    rest = rest.substr(0, rest.find("\n["));
    size_t id = rest.find("\n-exitdata ");
    if (id != std::string::npos) {
        // 11 is the length of "\n-exitdata ", so begin points at the id itself. If no newline
        // follows, the count becomes huge and replace() stops at the end of the text.
        size_t begin = id + 11;
        rest.replace(begin, rest.find('\n', begin) - begin, "<id>");
    }
    return rest;
}

// One temporary installation and its own cache home.
class CacheFixture {
public:
    // The member dir is built before this body runs, so the folder exists when the files are
    // installed into it. Its lifetime is also that of the installation and the cache.
    CacheFixture() { kt::installTo(dir.path()); }

    std::string exe() const { return dir / "korvane"; }
    std::string jar() const { return dir / "plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar"; }
    std::string report() const { return dir / "report.txt"; }
    std::string cacheHome() const { return dir / "xdg"; }
    std::string folder() const { return cacheHome() + "/korvane/Korvane"; }

    kt::RunResult start(const std::string& vm, const std::vector<std::string>& vmArgs = {}, const kt::Env& extra = {},
                        bool withOption = true) const {
        std::vector<std::string> argv{exe(), "-debug"};
        if (withOption) argv.push_back("--launcher.startupCache");
        // The words after -vmargs go to the VM, so the launcher's own options have to be added
        // before it and the test's VM arguments after it.
        argv.insert(argv.end(), {"-vm", vm, "-vmargs", "-Xlog:class+load"});
        argv.insert(argv.end(), vmArgs.begin(), vmArgs.end());
        kt::RunOptions options;
        options.env = environment(extra);
        // The limit covers the whole start, including a VM that makes its archive before it exits.
        options.timeoutSeconds = startTimeout;
        return kt::run(argv, options);
    }

    kt::Env environment(const kt::Env& extra) const {
        // An empty optional removes the variable. That keeps a developer's display, Java options
        // or leftover KV_ settings out of the start, and points the cache at this fixture's folder
        // instead of the user's own.
        kt::Env env{{"KV_REPORT", report()},
                    {"XDG_CACHE_HOME", cacheHome()},
                    {"HOME", dir / "home"},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                    {"LD_LIBRARY_PATH", std::nullopt},
                    {"JAVA_TOOL_OPTIONS", std::nullopt},
                    {"_JAVA_OPTIONS", std::nullopt},
                    {"JDK_JAVA_OPTIONS", std::nullopt},
                    {"KV_EXIT", std::nullopt},
                    {"KV_SLEEP_MS", std::nullopt}};
        // A test's entries win over the defaults. They can also remove a default, as the case
        // without HOME and XDG_CACHE_HOME does.
        for (const auto& [k, v] : extra) env[k] = v;
        return env;
    }

    std::vector<std::string> files(const std::string& suffix) const {
        std::vector<std::string> out;
        std::error_code ec;
        // With an error code a missing folder gives an empty list instead of an exception. Tests
        // rely on that before the first start and after the folder was removed.
        for (const auto& entry : fs::directory_iterator(folder(), ec)) {
            std::string name = entry.path().filename();
            // The name must be longer than the suffix, and an empty suffix matches all entries. A
            // name ending in ".aot.tmp" doesn't match ".aot", so half-made archives are not
            // counted as archives.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(entry.path());
        }
        // Directory order is not defined; sorting makes the result repeatable and lets it be
        // compared or indexed.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> archives() const {
        // Both kinds are collected because the two JDKs leave different archive types; tests count
        // them without asking which JDK ran.
        auto out = files(".jsa");
        auto aot = files(".aot");
        out.insert(out.end(), aot.begin(), aot.end());
        return out;
    }

    // Until no start or second step holds a lock and (unless a killed one
    // left them for the next start) no temporary file is left.
    bool settled(bool withoutTemporaries = true) const {
        return kt::waitFor(
            [&] {
                // Temporaries may remain after a killed start until a later start clears them, so
                // that case passes false and waits for the locks alone.
                if (withoutTemporaries && !files(".tmp").empty()) return false;
                for (const std::string& lock : files(".lock")) {
                    struct stat st;
                    // One test puts a FIFO in the lock's place. lstat() doesn't follow links, so
                    // anything that isn't a regular file itself is passed over.
                    if (lstat(lock.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                    int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
                    if (fd < 0) continue;
                    // Taking the lock without waiting shows whether another process has it.
                    // Closing the descriptor releases the probe's own lock, so it has to happen on
                    // both outcomes.
                    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
                    close(fd);
                    if (!free) return false;
                }
                return true;
            },
            settleTimeoutMs);
    }

    // A start that makes the archive, and the wait for it.
    void warm(const std::string& vm, const std::vector<std::string>& vmArgs = {}) const {
        auto r = start(vm, vmArgs);
        // A failed assertion leaves warm() but not its caller. Callers therefore wrap the call in
        // ASSERT_NO_FATAL_FAILURE, so that they don't go on without an archive.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_TRUE(contains(r.out, "Startup cache: creating")) << r.out;
        ASSERT_TRUE(settled());
        // Exactly one archive is required here because later steps take archives()[0] as the one
        // under test.
        ASSERT_EQ(archives().size(), 1u);
        ASSERT_EQ(files(".key").size(), 1u);
    }

    kt::TempDir dir;
};

std::string describe(const kt::RunResult& r) {
    std::string out = r.out;
    // Only the launcher's lines and the main class's: the class log is long.
    std::string kept;
    size_t begin = 0;
    while (begin < out.size()) {
        // Lines are cut by hand so that a last line without a newline is handled too: end is then
        // npos, the rest is taken whole and the loop stops.
        size_t end = out.find('\n', begin);
        std::string line = out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (line.empty() || line[0] != '[' || contains(line, "launcher.Main")) kept += line + "\n";
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return "stdout (without the class log):\n" + kept + "stderr:\n" + r.err;
}

// A byte of the central directory's modification time of the first entry:
// the jar stays valid and keeps its size.
void touchJarEntryTime(const std::string& jar) {
    std::string data = kt::readFile(jar);
    size_t at = data.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(at, std::string::npos);
    // Flipping the lowest bit always gives a different byte, 0x20 becoming 0x21, whatever was
    // there. The offset counts from the start of the central directory record.
    data[at + 12] = static_cast<char>(data[at + 12] ^ 0x01);
    struct stat before;
    // The times must be read before the file is written, since writing sets a new modification
    // time.
    ASSERT_EQ(stat(jar.c_str(), &before), 0);
    kt::writeFile(jar, data, 0644);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, jar.c_str(), times, 0), 0);
}

// Rewrites part of a file and gives it back its size and time, so that only
// its content differs from what the key recorded.
void overwriteKeepingTime(const std::string& path, size_t offset, const std::string& bytes) {
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // Gives the owner write permission first, since the file may have been left read-only.
    chmod(path.c_str(), 0600);
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The file is opened without truncation and written at an offset, so its size stays the same
    // as long as offset plus length stays within it.
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    close(fd);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

int waitWithTimeout(pid_t pid, int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 20; ++i) {
        // Polls 20 times a second, so 120 seconds are 2400 rounds. A normal end gives the exit
        // code and an end by a signal gives 128, without the signal's number.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On a timeout the process is killed and then reaped, so that no zombie is left. The -1 can't
    // be confused with an exit code.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

class StartupCache : public ::testing::TestWithParam<std::tuple<Jdk, Mode>> {
protected:
    void SetUp() override {
        const auto& [jdk, mode] = GetParam();
        if (jdk.home.empty()) GTEST_SKIP() << "Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64";
        vm = vmOf(jdk.home, mode.inProcess);
        // otherVm keeps the mode and changes the JDK. It stays empty if no second JDK is
        // installed, and tests that need one must check for that.
        for (const Jdk& other : allJdks())
            if (other.home != jdk.home && !other.home.empty()) otherVm = vmOf(other.home, mode.inProcess);
    }
    std::string vm;
    std::string otherVm;
};

}  // namespace

TEST_P(StartupCache, FirstStartMakesItAndTheNextUsesIt) {
    CacheFixture f;
    // An unusual exit code shows that it comes from the application and passes through the
    // launcher unchanged while the archive is being made.
    auto first = f.start(vm, {}, {{"KV_EXIT", "7"}});
    EXPECT_EQ(first.status, 7) << describe(first);
    EXPECT_TRUE(contains(first.out, "Startup cache: creating")) << describe(first);
    EXPECT_FALSE(contains(first.out, usedLine)) << describe(first);
    // The archive may be finished after the start has returned, so counting files without this
    // wait could find none.
    ASSERT_TRUE(f.settled());
    ASSERT_EQ(f.archives().size(), 1u);
    struct stat folder;
    ASSERT_EQ(stat(f.folder().c_str(), &folder), 0);
    // The folder holds files that a VM will load, so group and others must have no rights to it,
    // whatever the umask was.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    auto second = f.start(vm);
    EXPECT_EQ(second.status, 0) << describe(second);
    EXPECT_TRUE(contains(second.out, "Startup cache: using " + f.archives()[0])) << describe(second);
    EXPECT_TRUE(contains(second.out, usedLine)) << describe(second);
    // The VM's own class-sharing notes stay off the console, and its log of
    // the start that used the archive is gone.
    for (const kt::RunResult* r : {&first, &second}) {
        for (const char* noise : {"][cds", "][aot", "AOTConfiguration recorded"}) {
            EXPECT_FALSE(contains(r->out, noise)) << describe(*r);
            EXPECT_FALSE(contains(r->err, noise)) << describe(*r);
        }
    }
    EXPECT_TRUE(f.files(".log").empty());
    auto lines = kt::readLines(f.report());
    // Both starts add to one report, so a count of exactly one for each code also rules out an
    // application that was run twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "exit 7"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "exit 0"), 1);
}

TEST_P(StartupCache, ChangesInvalidateIt) {
    struct Case {
        const char* label;
        std::function<void(const CacheFixture&)> change;
        std::vector<std::string> vmArgs;  // of the changed start
        bool otherVm;
        const char* reason;
    };
    // A changed jar or argument finds the old archive and rejects it as a key mismatch. Another
    // JVM finds no archive at all, so the expected reason differs.
    const Case cases[] = {
        {"jar changed, same size and time", [](const CacheFixture& f) { touchJarEntryTime(f.jar()); }, {}, false,
         "(key mismatch)"},
        {"VM argument changed", nullptr, {"-Dkv.changed=1"}, false, "(key mismatch)"},
        {"another JVM", nullptr, {}, true, "(no archive yet)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.otherVm && otherVm.empty()) {
            // Only one JDK is installed for this processor (Temurin 25 is amd64 only here).
            std::printf("skipped: no second JDK for this processor\n");
            continue;
        }
        CacheFixture f;
        // Each case begins with its own installation and a valid archive, so a plain start
        // afterwards can only come from the change.
        ASSERT_NO_FATAL_FAILURE(f.warm(vm));
        if (c.change) c.change(f);
        // The same VM and arguments are used for both later starts. The second must match what the
        // changed start recorded, not what warm() did.
        std::string changedVm = c.otherVm ? otherVm : vm;
        auto changed = f.start(changedVm, c.vmArgs, {{"KV_EXIT", "3"}});
        EXPECT_EQ(changed.status, 3) << describe(changed);
        EXPECT_FALSE(contains(changed.out, usedLine)) << describe(changed);
        EXPECT_TRUE(contains(changed.out, c.reason)) << describe(changed);
        ASSERT_TRUE(f.settled());
        // The new archive serves the changed start.
        auto again = f.start(changedVm, c.vmArgs);
        EXPECT_EQ(again.status, 0) << describe(again);
        EXPECT_TRUE(contains(again.out, usedLine)) << describe(again);
    }
}

TEST_P(StartupCache, FaultsGiveAPlainStart) {
    struct Case {
        const char* label;
        bool warm;  // with a valid archive in place first
        // prepare returns the environment changes for the start. Descriptors put in heldLocks stay
        // open beyond the function, because closing them would release the locks.
        std::function<kt::Env(const CacheFixture&, std::vector<int>& heldLocks)> prepare;
        const char* note;
    };
    const Case cases[] = {
        {"cache home is a file", false,
         [](const CacheFixture& f, std::vector<int>&) {
             kt::writeFile(f.dir / "notafolder", "x");
             return kt::Env{{"XDG_CACHE_HOME", f.dir / "notafolder"}};
         },
         "Startup cache: not used: the cache folder is not safe: "},
        {"neither HOME nor XDG_CACHE_HOME", false,
         [](const CacheFixture&, std::vector<int>&) {
             return kt::Env{{"HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt}};
         },
         "Startup cache: not used: neither XDG_CACHE_HOME nor HOME"},
        {"lock held by another start", true,
         [](const CacheFixture& f, std::vector<int>& held) {
             for (const std::string& lock : f.files(".lock")) {
                 int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
                 // The lock belongs to this open file, so it lasts until the test closes the
                 // descriptor. O_CLOEXEC keeps the launched program from inheriting it.
                 EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
                 held.push_back(fd);
             }
             return kt::Env{};
         },
         "Startup cache: not used: locked"},
        {"lock is a FIFO", true,
         [](const CacheFixture& f, std::vector<int>&) {
             for (const std::string& lock : f.files(".lock")) {
                 EXPECT_EQ(unlink(lock.c_str()), 0);
                 EXPECT_EQ(mkfifo(lock.c_str(), 0600), 0);
             }
             return kt::Env{};
         },
         "Startup cache: not used: cannot write in"},
        {"archive overwritten", true,
         [](const CacheFixture& f, std::vector<int>&) {
             std::string archive = f.archives()[0];
             chmod(archive.c_str(), 0600);
             // The new content has its own size and contents, unlike the case elsewhere that keeps
             // size and time and changes only some bytes.
             kt::writeFile(archive, std::string(8192, 'x'), 0600);
             return kt::Env{};
         },
         "(the archive changed or is incomplete)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CacheFixture f;
        if (c.warm) {
            ASSERT_NO_FATAL_FAILURE(f.warm(vm));
        }
        std::vector<int> held;
        kt::Env env = c.prepare(f, held);
        // Set after prepare(), because that function returns the whole set of extra variables and
        // would otherwise replace this one.
        env["KV_EXIT"] = "5";
        auto r = f.start(vm, {}, env);
        // The locks must be released before settled() below, which would otherwise wait for the
        // test's own descriptors until it timed out.
        for (int fd : held) close(fd);
        EXPECT_EQ(r.status, 5) << describe(r);
        EXPECT_FALSE(contains(r.out, usedLine)) << describe(r);
        EXPECT_TRUE(contains(r.out, c.note)) << describe(r);
        // Only a start that uses an archive may pass one.
        std::string command = startVmText(r.out);
        bool using_ = contains(r.out, "Startup cache: using");
        // Both sides must agree: an archive option on the command line without the "using" note
        // fails, and so does the note without the option.
        EXPECT_EQ(contains(command, "-XX:SharedArchiveFile") || contains(command, "-XX:AOTCache="), using_)
            << command;
        auto lines = kt::readLines(f.report());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "exit 5"), lines.end());
        ASSERT_TRUE(f.settled());
    }
}

// Someone empties the cache while the application runs: the VM still has
// the files it was handed, and the application's exit code stands.
TEST_P(StartupCache, FolderEmptiedDuringTheRunKeepsTheExitCode) {
    for (bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "using" : "creating");
        CacheFixture f;
        if (warm) {
            ASSERT_NO_FATAL_FAILURE(f.warm(vm));
        }
        kt::RunOptions options;
        options.env = f.environment({{"KV_SLEEP_MS", "2500"}, {"KV_EXIT", "5"}});
        std::vector<std::string> argv{f.exe(), "-debug", "--launcher.startupCache",
                                      "-vm", vm, "-vmargs", "-Xlog:class+load"};
        // warm() has already written a report. Removing it makes the file's reappearance a sign
        // that this start's application is running.
        unlink(f.report().c_str());
        pid_t pid = kt::spawn(argv, options, f.dir / "run.out", f.dir / "run.err");
        // Once the start has its files, and while the application sleeps.
        EXPECT_TRUE(kt::waitFor([&] { return kt::exists(f.report()); }, startTimeout * 1000));
        std::error_code ec;
        // The application sleeps for 2.5 seconds from its report on, and the folder has to be gone
        // within that time for the test to mean anything.
        fs::remove_all(f.cacheHome(), ec);
        EXPECT_FALSE(ec) << ec.message();
        std::string err = kt::readFile(f.dir / "run.err");
        EXPECT_EQ(waitWithTimeout(pid, startTimeout), 5) << err;
        std::string out = kt::readFile(f.dir / "run.out");
        EXPECT_TRUE(contains(out, warm ? "Startup cache: using" : "Startup cache: creating")) << out;
        // Equality covers both passes: with an archive the main class must come from it, and a
        // first start must not claim so.
        EXPECT_EQ(contains(out, usedLine), warm) << out;
        // Nothing from the VM about files it could not open.
        for (const char* failure : {"][error", "Error occurred during initialization", "Unable to create"})
            EXPECT_FALSE(contains(out + err, failure)) << out << err;
        ASSERT_TRUE(f.settled());
    }
}

TEST_P(StartupCache, TwoFirstStartsAtOnceLeaveOneArchive) {
    CacheFixture f;
    kt::RunOptions options;
    // Long enough runs that the two overlap.
    options.env = f.environment({{"KV_SLEEP_MS", "3000"}});
    std::vector<std::string> argv{f.exe(), "-debug", "--launcher.startupCache",
                                  "-vm", vm, "-vmargs", "-Xlog:class+load"};
    pid_t a = kt::spawn(argv, options, f.dir / "a.out", f.dir / "a.err");
    pid_t b = kt::spawn(argv, options, f.dir / "b.out", f.dir / "b.err");
    EXPECT_EQ(waitWithTimeout(a, startTimeout), 0) << kt::readFile(f.dir / "a.err");
    EXPECT_EQ(waitWithTimeout(b, startTimeout), 0) << kt::readFile(f.dir / "b.err");
    // Which of the two gets the lock isn't known beforehand, so the outputs are joined and must
    // show one creating and one that found it locked.
    std::string both = kt::readFile(f.dir / "a.out") + kt::readFile(f.dir / "b.out");
    EXPECT_TRUE(contains(both, "Startup cache: creating")) << both;
    EXPECT_TRUE(contains(both, "Startup cache: not used: locked")) << both;
    ASSERT_TRUE(f.settled());
    // The start that found the lock taken must leave nothing of its own, neither a second archive
    // nor a second key.
    EXPECT_EQ(f.archives().size(), 1u);
    EXPECT_EQ(f.files(".key").size(), 1u);
    auto third = f.start(vm);
    EXPECT_EQ(third.status, 0);
    EXPECT_TRUE(contains(third.out, usedLine)) << describe(third);
}

// Java 25: the creating start writes a class list and returns; a detached,
// low-priority step makes the archive, which the next start uses.
TEST_P(StartupCache, TheCreatingStartLeavesTheArchiveToADetachedStep) {
    // The label is compared as text, so renaming it in the list of JDKs would silently let Java 17
    // into this test.
    if (std::get<0>(GetParam()).label == "OpenJDK17") GTEST_SKIP() << "Java 17 dumps its archive at the VM's exit";
    CacheFixture f;
    auto first = f.start(vm, {}, {{"KV_EXIT", "4"}});
    // The dump takes the step seconds of a VM: none of it is done yet when
    // the start has returned with the application's own code.
    EXPECT_TRUE(f.archives().empty());
    EXPECT_EQ(first.status, 4) << describe(first);
    EXPECT_TRUE(contains(first.out, "after this start, at low priority (process ")) << describe(first);
    std::string command = startVmText(first.out);
    // The class list is passed as an open descriptor and not by a path in the cache folder, so the
    // VM needs no name there to write to.
    EXPECT_TRUE(contains(command, "-XX:DumpLoadedClassList=/proc/self/fd/")) << command;
    EXPECT_FALSE(contains(command, "-XX:AOTMode=record")) << command;
    ASSERT_TRUE(f.settled());
    ASSERT_EQ(f.archives().size(), 1u);
    // The step's log and its failure mark must both be gone after success; a remaining failure
    // mark would mean that the creation went wrong.
    EXPECT_TRUE(f.files(".create.log").empty());
    EXPECT_TRUE(f.files(".create-failed").empty());
    auto second = f.start(vm);
    EXPECT_EQ(second.status, 0) << describe(second);
    EXPECT_TRUE(contains(second.out, "Startup cache: using " + f.archives()[0])) << describe(second);
    EXPECT_TRUE(contains(second.out, usedLine)) << describe(second);
}

TEST_P(StartupCache, WithoutTheOptionTheCommandIsUnchanged) {
    CacheFixture f;
    auto off = f.start(vm, {}, {}, false);
    ASSERT_EQ(off.status, 0) << describe(off);
    EXPECT_FALSE(contains(off.out, "Startup cache")) << describe(off);
    // Without the option not even the folder may be created, which is why this check comes before
    // the second start.
    EXPECT_FALSE(kt::exists(f.cacheHome()));
    auto on = f.start(vm);
    ASSERT_EQ(on.status, 0) << describe(on);
    // The option adds its own VM options in front and changes nothing else.
    std::string withCache = startVmText(on.out);
    std::string without = startVmText(off.out);
    ASSERT_FALSE(without.empty());
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // prefix. The 10 used below is its length.
    ASSERT_EQ(withCache.rfind("Start VM: ", 0), 0u);
    std::string stripped = "Start VM: ";
    std::string text = withCache.substr(10);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // The newline stays part of the line, so that the kept lines joined together can be
        // compared with the other text byte for byte.
        std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
        bool cacheOption = false;
        for (const char* option : {"-XX:ArchiveClassesAtExit=", "-XX:DumpLoadedClassList=", "-XX:AOTMode=", "-XX:AOTConfiguration=", "-Xlog:cds",
                                   "-Xlog:aot", "-XX:+UnlockDiagnosticVMOptions", "-XX:-DisplayVMOutput"})
            cacheOption = cacheOption || line.rfind(option, 0) == 0;
        if (!cacheOption) stripped += line;
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    // Both starts use one fixture and startVmText() masks the segment id, so the cache options are
    // the one difference left to remove.
    EXPECT_EQ(stripped, without);
    ASSERT_TRUE(f.settled());
}

// A restart runs the initial command line again and a relaunch repeats the
// user's first arguments, so the option carries over both.
TEST(StartupCacheCarriedOver, RestartAndRelaunch) {
    struct Case {
        const char* label;
        kt::Env env;
    };
    // KV_EXIT lists one code per run: the first run ends with 23 or 24 and asks for another, the
    // second ends with 0. The exit data of the first run supplies the arguments for the relaunch.
    const Case cases[] = {
        {"restart", {{"KV_EXIT", "23,0"}}},
        {"relaunch", {{"KV_EXIT", "24,0"}, {"KV_EXITDATA_1", "-data\\n/ws2"}}},
    };
    for (bool inProcess : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (inProcess ? " in process" : " child"));
            CacheFixture f;
            kt::Env env = c.env;
            // The counter tells the application which run it is in, and it has to survive a change
            // of process. A file in the fixture's folder starts anew for each case.
            env["KV_COUNTER"] = f.dir / "counter";
            auto r = f.start(vmOf(kt::openjdk17Home(), inProcess), {}, env);
            EXPECT_EQ(r.status, 0) << describe(r);
            size_t keys = 0;
            for (size_t at = r.out.find("Startup cache: key"); at != std::string::npos;
                 at = r.out.find("Startup cache: key", at + 1))
                ++keys;
            // A key line is printed per run, so two of them show that the option was still present
            // when the second run was prepared.
            EXPECT_EQ(keys, 2u) << describe(r);
            // In child mode the first run's archive is in place before the
            // second starts; in process the first VM never ended.
            if (!inProcess) {
                EXPECT_TRUE(contains(r.out, usedLine)) << describe(r);
            }
            ASSERT_TRUE(f.settled());
            EXPECT_EQ(f.archives().size(), 1u);
        }
    }
}

namespace {

// The part of a message before its first conversion.
std::string lead(const char* message) {
    std::string text(message);
    // For a format such as "left %d" this gives "left ". A message without a conversion is
    // returned whole, because npos takes everything.
    return text.substr(0, text.find('%'));
}

// A start in the background, once its application runs (its report is there).
pid_t startRunning(const CacheFixture& f, const std::string& vm, const kt::Env& extra, const std::string& name) {
    // An earlier start in the same fixture may have left a report, and the wait below would then
    // end before this application runs.
    unlink(f.report().c_str());
    kt::RunOptions options;
    options.env = f.environment(extra);
    std::vector<std::string> argv{f.exe(), "-debug", "--launcher.startupCache", "-vm", vm, "-vmargs",
                                  "-Xlog:class+load"};
    pid_t pid = kt::spawn(argv, options, f.dir / (name + ".out"), f.dir / (name + ".err"));
    // A timeout is recorded without leaving the function, so the caller still gets the process id
    // and can end the process.
    EXPECT_TRUE(kt::waitFor([&] { return kt::exists(f.report()); }, startTimeout * 1000));
    return pid;
}

// The launcher and its VM, as a logout or the OOM killer ends them.
void killGroup(pid_t pid) {
    // A negative id addresses a process group, so this depends on the launcher leading its own
    // group. A child VM in that group dies with it.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

pid_t childOf(pid_t pid) {
    std::string children = kt::readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    // The kernel lists the ids separated by spaces, and stol stops after the first. The launcher
    // is expected to have its VM as its first child here.
    return children.empty() ? -1 : static_cast<pid_t>(std::stol(children));
}

}  // namespace

// A corrupt archive is caught before use; a start that used the archive and
// ended by a signal (or was killed) makes the next start plain and rebuild.
TEST_P(StartupCache, ABadArchiveOrACrashCostsAtMostOneStart) {
    const bool inProcess = std::get<1>(GetParam()).inProcess;
    struct Case {
        const char* label;
        bool childOnly;
        std::function<void(const CacheFixture&, const std::string& vm)> harm;
        std::string note;  // of the start after the harm, or of the harmed start itself
    };
    const Case cases[] = {
        {"bytes in the middle changed, size and time kept", false,
         [](const CacheFixture& f, const std::string&) {
             std::string archive = f.archives()[0];
             struct stat st;
             ASSERT_EQ(stat(archive.c_str(), &st), 0);
             // Half of the size is well inside the file, so 64 bytes fit and the length is
             // unchanged. Neither size nor time gives the damage away, so it must be found in the
             // content.
             overwriteKeepingTime(archive, static_cast<size_t>(st.st_size / 2), std::string(64, '\x5a'));
         },
         "(the archive changed or is incomplete)"},
        {"a start using it killed", false,
         [](const CacheFixture& f, const std::string& vm) {
             pid_t pid = startRunning(f, vm, {{"KV_SLEEP_MS", "60000"}}, "killed");
             killGroup(pid);
             // Confirms that the killed start had really used the archive; a plain start that was
             // killed would prove nothing about recovery.
             EXPECT_TRUE(contains(kt::readFile(f.dir / "killed.out"), "Startup cache: using"));
         },
         lead(cacheCrashedMsg)},
        {"the VM of a start using it ended by a signal", true,
         [](const CacheFixture& f, const std::string& vm) {
             pid_t pid = startRunning(f, vm, {{"KV_SLEEP_MS", "60000"}}, "signal");
             pid_t java = childOf(pid);
             ASSERT_GT(java, 0);
             kill(java, SIGKILL);
             // The launcher itself survives and reports its VM's signal as 128 plus its number,
             // 137 for SIGKILL.
             EXPECT_EQ(waitWithTimeout(pid, startTimeout), 128 + SIGKILL);
             // Here the launcher lives to see the crash and reports it in the same output. The
             // next start therefore finds no archive, while after a killed launcher the next start
             // has to report the crash.
             EXPECT_TRUE(contains(kt::readFile(f.dir / "signal.out"), lead(cacheCrashedMsg)))
                 << kt::readFile(f.dir / "signal.out");
         },
         "(no archive yet)"},
    };
    for (const Case& c : cases) {
        // In process the VM and the launcher are one process, so there is no separate child to
        // end.
        if (c.childOnly && inProcess) continue;
        SCOPED_TRACE(c.label);
        CacheFixture f;
        ASSERT_NO_FATAL_FAILURE(f.warm(vm));
        ASSERT_NO_FATAL_FAILURE(c.harm(f, vm));
        auto plain = f.start(vm, {}, {{"KV_EXIT", "5"}});
        EXPECT_EQ(plain.status, 5) << describe(plain);
        EXPECT_FALSE(contains(plain.out, usedLine)) << describe(plain);
        EXPECT_TRUE(contains(plain.out, c.note)) << describe(plain);
        // The plain start must also begin a new archive; otherwise one crash would turn the cache
        // off for good.
        EXPECT_TRUE(contains(plain.out, "Startup cache: creating")) << describe(plain);
        ASSERT_TRUE(f.settled());
        // No mark of a start in use may remain after a normal end, or the next start would take it
        // for a crash.
        EXPECT_TRUE(f.files(".using").empty());
        auto again = f.start(vm);
        EXPECT_EQ(again.status, 0) << describe(again);
        EXPECT_TRUE(contains(again.out, usedLine)) << describe(again);
        ASSERT_TRUE(f.settled());
    }
}

// What a killed start or create step leaves is gone after the next start.
TEST_P(StartupCache, KilledStartsLeaveNoTemporaries) {
    const bool aot = std::get<0>(GetParam()).label != "OpenJDK17";
    struct Case {
        const char* label;
        bool aotOnly;
        std::function<void(const CacheFixture&, const std::string& vm)> kill;
    };
    const Case cases[] = {
        {"a creating start", false,
         [](const CacheFixture& f, const std::string& vm) {
             pid_t pid = startRunning(f, vm, {{"KV_SLEEP_MS", "60000"}}, "creating");
             killGroup(pid);
         }},
        {"the create step", true,
         [](const CacheFixture& f, const std::string& vm) {
             auto r = f.start(vm);
             ASSERT_EQ(r.status, 0) << describe(r);
             size_t at = r.out.find("at low priority (process ");
             ASSERT_NE(at, std::string::npos) << describe(r);
             // 25 is the length of the searched text, so the number starts right there. stol stops
             // at the first character that is not a digit.
             pid_t worker = static_cast<pid_t>(std::stol(r.out.substr(at + 25)));
             // Once the create step's VM writes its output, it and its worker go.
             EXPECT_TRUE(kt::waitFor([&] { return !f.files(".aot.tmp").empty(); }, 60000));
             // The group is ended first, while the worker still exists and its group can be looked
             // up. The worker is then signalled on its own as well.
             kill(-getpgid(worker), SIGKILL);
             kill(worker, SIGKILL);
         }},
    };
    for (const Case& c : cases) {
        if (c.aotOnly && !aot) continue;
        SCOPED_TRACE(c.label);
        CacheFixture f;
        ASSERT_NO_FATAL_FAILURE(c.kill(f, vm));
        // Nothing may run on in the folder: the create step's VM ends as well.
        ASSERT_TRUE(f.settled(false));
        // Nothing half-made has an archive's name, and nothing keeps the next
        // start from making one.
        EXPECT_TRUE(f.archives().empty());
        EXPECT_TRUE(f.files(".create-failed").empty());
        auto next = f.start(vm);
        EXPECT_EQ(next.status, 0) << describe(next);
        ASSERT_TRUE(f.settled());
        // The start after the kill has to clear what the dead one left, besides making its own
        // archive.
        for (const char* suffix : {".tmp", ".using"}) {
            EXPECT_TRUE(f.files(suffix).empty()) << suffix;
        }
        EXPECT_EQ(f.archives().size(), 1u);
    }
}

// The archive is written into memory and copied afterwards: a disk that fills
// during the first start changes no exit code and loses no restart.
TEST_P(StartupCache, AFullDiskKeepsTheExitCodeAndTheRestart) {
    if (access("/usr/bin/unshare", X_OK) != 0 || geteuid() != 0)
        GTEST_SKIP() << "a private mount namespace needs unshare and root";
    struct Case {
        const char* exit;
        int status;
        // The exit lines expected in the report, in order. A lost restart would show here as a
        // missing second line.
        std::vector<std::string> runs;
    };
    const Case cases[] = {{"0", 0, {"exit 0"}}, {"7", 7, {"exit 7"}}, {"23,0", 0, {"exit 23", "exit 0"}}};
    // The tmpfs passes the check for free space; it is full before the VM dumps.
    const std::string script =
        "mount -t tmpfs -o size=160m tmpfs \"$XDG_CACHE_HOME\" || exit 99\n"
        "(sleep 1; dd if=/dev/zero of=\"$XDG_CACHE_HOME/fill\" bs=1M >/dev/null 2>&1) &\n"
        "\"$@\"; code=$?\n"
        "wait\n"
        "echo \"free after: $(df --output=avail \"$XDG_CACHE_HOME\" | tail -1 | tr -d ' ')\" >&2\n"
        "exit $code\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit);
        CacheFixture f;
        // The folder must exist beforehand because the script mounts a file system on it.
        kt::makeDirs(f.cacheHome());
        kt::RunOptions options;
        options.env = f.environment({{"KV_EXIT", c.exit}, {"KV_SLEEP_MS", "2500"}, {"KV_COUNTER", f.dir / "counter"}});
        options.timeoutSeconds = startTimeout;
        // The private namespace keeps the mount away from the rest of the machine, and it vanishes
        // with the last process in it. The word "sh" after the script becomes $0, so "$@" is the
        // launcher's command line.
        auto r = kt::run({"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", f.exe(), "-debug",
                          "--launcher.startupCache", "-vm", vm},
                         options);
        EXPECT_EQ(r.status, c.status) << describe(r);
        // Shows that the disk really was full at the end. Without it the case could pass merely
        // because the filling had failed.
        EXPECT_TRUE(contains(r.err, "free after: 0\n")) << describe(r);
        EXPECT_TRUE(contains(r.out, "Startup cache: creating")) << describe(r);
        for (const char* failure : {"Exit code=1", "An error has occurred while processing the shared archive",
                                    "Error occurred during initialization"})
            EXPECT_FALSE(contains(r.out + r.err, failure)) << describe(r);
        EXPECT_EQ(kt::readLines(f.report()).size() >= c.runs.size(), true);
        std::vector<std::string> exits;
        for (const std::string& line : kt::readLines(f.report()))
            if (line.rfind("exit ", 0) == 0) exits.push_back(line);
        // Comparing whole lists checks the number and order of the runs as well as their codes.
        EXPECT_EQ(exits, c.runs);
    }
}

namespace {

const char peerName[] = "kvcachepeer";

// The second user, made for this test and removed after it.
class PeerUser {
public:
    PeerUser() {
        // A run that was broken off may have left the user behind, and useradd would then fail.
        std::system("userdel kvcachepeer >/dev/null 2>&1");
        // On failure uid stays 0, which is root and so can't be the second user. The test checks
        // for that value before it goes on.
        if (std::system("useradd --system --no-create-home --shell /usr/sbin/nologin kvcachepeer") != 0) return;
        auto r = kt::run({"id", "-u", peerName});
        if (r.status == 0) uid = static_cast<uid_t>(std::stoul(r.out));
    }
    ~PeerUser() { std::system("userdel kvcachepeer >/dev/null 2>&1"); }
    // A copy's destructor would delete the account while the original still needed it.
    PeerUser(const PeerUser&) = delete;
    PeerUser& operator=(const PeerUser&) = delete;

    // Owned by that user, as if they had made it.
    void own(const std::string& path, mode_t mode) const {
        // lchown() changes a link itself and not its target, so planted links can belong to the
        // other user too.
        ASSERT_EQ(lchown(path.c_str(), uid, uid), 0) << path;
        // A mode of 0 means that the mode is left alone. Links need that, since chmod() would
        // follow them and change the target.
        if (mode) {
            ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
        }
    }
    // That user swaps a and b again and again, until stopped.
    pid_t swapLoop(const std::string& a, const std::string& b) const {
        pid_t pid = fork();
        if (pid == 0) {
            // The order is fixed: groups and group id go first, because the right to change them
            // is lost with the user id. On failure _exit() leaves without running the test
            // program's exit handlers in the child.
            if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(1);
            // The exchange is atomic, so both names exist at each moment and just what they refer
            // to changes. The loop has no end; the caller must kill and reap the process.
            for (;;) syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */);
        }
        return pid;
    }
    uid_t uid = 0;
};

// Every file below path, as a sorted list.
std::vector<std::string> tree(const std::string& path) {
    std::vector<std::string> out;
    std::error_code ec;
    // Links to folders are listed but not entered. An error ends the walk with what was found so
    // far.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Another user who can change a folder on the way, or plants a link, never
// gets an archive of theirs used, and nothing is made where they point.
TEST(StartupCacheAnotherUser, NeitherUsesNorMakesAnythingThere) {
    if (geteuid() != 0 || access("/usr/sbin/useradd", X_OK) != 0)
        GTEST_SKIP() << "a second user needs root and useradd";
    PeerUser peer;
    ASSERT_NE(peer.uid, 0u) << "useradd kvcachepeer failed";
    for (const Jdk& jdk : allJdks()) {
        if (jdk.home.empty()) {
            std::printf("skipped %s: Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64\n", jdk.label.c_str());
            continue;
        }
        SCOPED_TRACE(jdk.label);
        // Child mode alone is used here; the checks concern the folder and don't depend on the
        // mode.
        const std::string vm = vmOf(jdk.home, false);
        CacheFixture f;
        // That user can reach the test's folder, as anyone reaches /tmp.
        ASSERT_EQ(chmod(f.dir.path().c_str(), 0711), 0);
        // A genuine key and archive of this installation, copied into that
        // user's folders: only who owns what can tell them apart.
        ASSERT_NO_FATAL_FAILURE(f.warm(vm));
        auto plantCopy = [&](const std::string& korvane) {
            kt::makeDirs(korvane + "/Korvane");
            // The empty suffix selects all files, so key, archive and lock are copied together and
            // form a complete cache entry.
            for (const std::string& file : f.files(""))
                fs::copy_file(file, korvane + "/Korvane/" + fs::path(file).filename().string());
            // Files keep the modes they were copied with, so that ownership is what differs from
            // the genuine entry. The folders get theirs explicitly in the next two lines.
            for (const std::string& path : tree(korvane)) peer.own(path, 0);
            peer.own(korvane, 0755);
            peer.own(korvane + "/Korvane", 0755);
        };
        struct Case {
            const char* label;
            std::function<std::string(const std::string& base)> prepare;  // returns XDG_CACHE_HOME
            // The swapping case depends on timing, so it is tried 30 times to hit different
            // moments; the others give the same result at each start.
            int starts;
        };
        // Declared before the cases because the swapping case stores its process id here through a
        // reference.
        pid_t loop = -1;
        const Case cases[] = {
            {"an ancestor of that user's, sticky like /tmp",
             [&](const std::string& base) -> std::string {
                 kt::makeDirs(base + "/shared");
                 plantCopy(base + "/shared/korvane");
                 // Ownership of the parent is handed over after the copy is in place. The sticky
                 // bit doesn't help here, since the owner of a sticky folder may still rename or
                 // remove its entries.
                 peer.own(base + "/shared", 01777);
                 return base + "/shared";
             },
             1},
            {"that user swaps korvane/ with a link to a folder of theirs",
             [&](const std::string& base) -> std::string {
                 kt::makeDirs(base + "/shared");
                 plantCopy(base + "/shared/korvane");
                 plantCopy(base + "/theirs");
                 EXPECT_EQ(symlink((base + "/theirs").c_str(), (base + "/shared/decoy").c_str()), 0);
                 peer.own(base + "/shared/decoy", 0);
                 peer.own(base + "/shared", 01777);
                 // Started last, when both names exist; an exchange fails if either is missing.
                 loop = peer.swapLoop(base + "/shared/korvane", base + "/shared/decoy");
                 return base + "/shared";
             },
             30},
            {"a link planted as korvane/ in a folder like /tmp",
             [&](const std::string& base) -> std::string {
                 kt::makeDirs(base + "/tmp");
                 EXPECT_EQ(chmod((base + "/tmp").c_str(), 01777), 0);
                 kt::makeDirs(base + "/theirs");
                 peer.own(base + "/theirs", 0777);
                 // The link's target is open to everyone, so a start that followed it would
                 // succeed in creating files there. The comparison of the trees would then show
                 // them.
                 EXPECT_EQ(symlink((base + "/theirs").c_str(), (base + "/tmp/korvane").c_str()), 0);
                 peer.own(base + "/tmp/korvane", 0);
                 return base + "/tmp";
             },
             1},
        };
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            std::string base = f.dir / ("case" + std::to_string(n++));
            kt::makeDirs(base);
            ASSERT_EQ(chmod(base.c_str(), 0755), 0);
            std::string home = c.prepare(base);
            // Taken after the preparation, so that whatever appears later was made by a start.
            auto before = tree(base);
            for (int i = 0; i < c.starts; ++i) {
                auto r = f.start(vm, {}, {{"XDG_CACHE_HOME", home}, {"KV_EXIT", "5"}});
                EXPECT_EQ(r.status, 5) << describe(r);
                EXPECT_FALSE(contains(r.out, usedLine)) << describe(r);
                // The two message parts are joined without a gap, so the reason has to follow the
                // refusal directly in the output.
                EXPECT_TRUE(contains(r.out, lead(cacheRefusedMsg) + lead(untrustedFolderReason)))
                    << describe(r);
                // Stops the repetition after a failure, so that 30 starts don't report the same
                // thing again.
                if (HasFailure()) break;
            }
            // The swapping has to stop before the temporary folder is cleaned up. The trees aren't
            // compared in this case, since the list depends on which way round the names were
            // left.
            if (loop > 0) {
                kill(loop, SIGKILL);
                waitpid(loop, nullptr, 0);
                loop = -1;
            } else {
                EXPECT_EQ(tree(base), before);
            }
        }
    }
}

namespace {

// The two marks have the same length, which rebuilt() requires: otherwise offsets and sizes in the
// jar would no longer fit.
const char kvverA[] = "build-AAAAAAAA";
const char kvverB[] = "build-BBBBBBBB";

uint32_t crc32Of(const std::string& data, size_t from, size_t size) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = from; i < from + size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied just when that bit was set. The range must lie within data, as
        // nothing checks it here.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
uint32_t le32(const std::string& d, size_t at) {
    // The bytes go through unsigned char so that values from 0x80 up aren't sign-extended into the
    // others. The bytes 78 56 34 12 give 0x12345678.
    return static_cast<uint32_t>(static_cast<unsigned char>(d[at])) | static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}
uint16_t le16(const std::string& d, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8);
}
void put32(std::string& d, size_t at, uint32_t v) {
    // Writes the lowest byte first, the reverse of le32().
    for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Another build of a stored jar: the mark rewritten in place, with the
// entry's checksum made right in both of the zip's headers.
std::string rebuilt(std::string jar, const std::string& from, const std::string& to) {
    size_t mark = jar.find(from);
    // The mark is searched as plain bytes, so the jar has to be uncompressed. An empty result
    // reports a missing mark or unequal lengths, and the caller notices it by comparing sizes.
    if (mark == std::string::npos || from.size() != to.size()) return "";
    jar.replace(mark, to.size(), to);
    for (size_t local = jar.find("PK\x03\x04"); local != std::string::npos; local = jar.find("PK\x03\x04", local + 4)) {
        // A local header has 30 fixed bytes, then the name and the extra field, whose lengths are
        // at offsets 26 and 28. With a header at 0, a name of 14 bytes and no extra field the data
        // starts at 44.
        size_t data = local + 30 + le16(jar, local + 26) + le16(jar, local + 28);
        size_t size = le32(jar, local + 18);
        // Entries that don't contain the mark are passed over, since their checksums are still
        // right.
        if (mark < data || mark >= data + size) continue;
        // Computed after the mark was replaced, so that it covers the new content.
        uint32_t crc = crc32Of(jar, data, size);
        put32(jar, local + 14, crc);
        // The central directory repeats the checksum. Its record is found by the local header's
        // offset, stored at 42; if the two checksums differed, a reader of the jar could reject
        // the entry.
        for (size_t central = jar.find("PK\x01\x02"); central != std::string::npos; central = jar.find("PK\x01\x02", central + 4))
            if (le32(jar, central + 42) == local) put32(jar, central + 16, crc);
        return jar;
    }
    return "";
}

// The application launcher jar over an application on its Class-Path,
// app/kvver.jar, stored so that another build has the same size.
class ClassPathFixture {
public:
    ClassPathFixture() {
        kt::installAppLauncherTo(dir.path());
        kt::makeDirs(dir / "app");
        kt::makeDirs(dir / "classes");
        const std::string bin = kt::openjdk17Home() + "/bin/jar";
        kt::RunOptions in;
        in.cwd = dir / "classes";
        // The application's jar is unpacked and packed again without compression, so that the mark
        // can be found and replaced in its bytes.
        auto x = kt::run({bin, "--extract", "--file", kt::buildDir() + "/tests/verapp/kvver.jar"}, in);
        EXPECT_EQ(x.status, 0) << x.err;
        auto c = kt::run({bin, "--create", "--no-compress", "--file", dir / "app/kvver.jar", "--main-class", "kvver.Main",
                          "-C", dir / "classes", "kvver"});
        EXPECT_EQ(c.status, 0) << c.err;
        // Class-Path entries are relative to the jar that names them, so the path first leads up
        // out of plugins/.
        setClassPath("../app/kvver.jar");
    }
    std::string launcherJar() const { return dir / "plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar"; }
    std::string appJar() const { return dir / "app/kvver.jar"; }
    std::string folder() const { return dir / "xdg/korvane/Korvane"; }
    void setClassPath(const std::string& value) const {
        // The final newline is needed: the jar tool doesn't take over a last manifest line that
        // isn't terminated.
        kt::writeFile(dir / "classpath.mf", "Class-Path: " + value + "\n");
        auto r = kt::run({kt::openjdk17Home() + "/bin/jar", "--update", "--file", launcherJar(), "--manifest",
                          dir / "classpath.mf"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    kt::RunResult start(const std::string& vm, const std::vector<std::string>& args = {},
                        const std::vector<std::string>& vmArgs = {}) const {
        std::vector<std::string> argv{dir / "korvane", "-debug", "--launcher.startupCache", "-vm", vm};
        // These come before -vmargs and so are the program's arguments; vmArgs go behind it and
        // reach the VM.
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("-vmargs");
        argv.insert(argv.end(), vmArgs.begin(), vmArgs.end());
        kt::RunOptions options;
        options.env = {{"XDG_CACHE_HOME", dir / "xdg"},     {"HOME", dir / "home"},
                       {"DISPLAY", std::nullopt},           {"WAYLAND_DISPLAY", std::nullopt},
                       {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"LD_LIBRARY_PATH", std::nullopt},
                       {"JAVA_TOOL_OPTIONS", std::nullopt}, {"_JAVA_OPTIONS", std::nullopt},
                       {"JDK_JAVA_OPTIONS", std::nullopt}};
        // A relative class path such as app/kvver.jar, given as a property, is resolved from this
        // folder.
        options.cwd = dir.path();
        options.timeoutSeconds = startTimeout;
        return kt::run(argv, options);
    }
    // The slot's archive, once no start or second step is at work.
    std::string archive() const {
        std::string found;
        kt::waitFor(
            [&] {
                // Cleared in each round, so that an archive seen earlier and removed since isn't
                // returned.
                found.clear();
                std::error_code ec;
                bool busy = false;
                for (const auto& entry : fs::directory_iterator(folder(), ec)) {
                    std::string name = entry.path().filename();
                    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) busy = true;
                    if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".jsa") == 0 || name.compare(name.size() - 4, 4, ".aot") == 0))
                        found = entry.path();
                    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) {
                        int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
                        // A held lock counts as busy even if an old archive is there, because the
                        // start holding it may be about to replace that one.
                        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) busy = true;
                        if (fd >= 0) close(fd);
                    }
                }
                return !busy && !found.empty();
            },
            settleTimeoutMs);
        // After a timeout this is what the last round saw, and it is empty if no archive was
        // there. Callers assert that it isn't empty.
        return found;
    }
    kt::TempDir dir;
};

ino_t inodeOf(const std::string& path) {
    struct stat st;
    // 0 stands for a file that can't be examined.
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Puts data at path keeping the old file's size and modification time:
// as a new file renamed over it, or written into it.
void replaceKeepingTime(const std::string& path, const std::string& data, bool inPlace) {
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // Equal sizes are a precondition: writing in place doesn't truncate, so shorter data would
    // leave the old tail behind.
    ASSERT_EQ(static_cast<size_t>(before.st_size), data.size());
    std::string target = inPlace ? path : path + ".new";
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    close(fd);
    // The times are set on the new file before the rename, so the path never shows a wrong time. A
    // rename changes the inode; writing in place keeps it.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    if (!inPlace) {
        ASSERT_EQ(rename(target.c_str(), path.c_str()), 0);
    }
}

}  // namespace

// What a start keys on is what the VM loads: not the program's arguments (a
// document's name), but every class-path jar's content.
TEST_P(StartupCache, KeyedOnWhatTheVMLoads) {
    ClassPathFixture f;
    auto first = f.start(vm, {"one.txt"});
    EXPECT_EQ(first.status, 0) << describe(first);
    EXPECT_TRUE(contains(first.out, "kvver " + std::string(kvverA))) << describe(first);
    EXPECT_TRUE(contains(first.out, "Startup cache: creating")) << describe(first);
    std::string archive = f.archive();
    ASSERT_FALSE(archive.empty());
    // The inode tells an archive that was left alone from one made again under the same name.
    ino_t made = inodeOf(archive);

    // Another document each time: the same archive, not made again.
    for (const char* document : {"one.txt", "two.txt", "three.txt"}) {
        SCOPED_TRACE(document);
        auto r = f.start(vm, {document});
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_TRUE(contains(r.out, "kvver arg " + std::string(document))) << describe(r);
        EXPECT_TRUE(contains(r.out, "Startup cache: using " + archive)) << describe(r);
        // archive() also waits until no step is at work, so a needless second creation would have
        // finished and changed the inode by now.
        EXPECT_EQ(f.archive(), archive);
        EXPECT_EQ(inodeOf(archive), made);
    }

    // Another build of the same size and time runs at once, replaced by a
    // rename or written in place.
    std::string buildA = kt::readFile(f.appJar());
    // The replacement differs in content but not in length, so that size and time can both be kept
    // the same.
    std::string buildB = rebuilt(buildA, kvverA, kvverB);
    ASSERT_EQ(buildB.size(), buildA.size());
    struct Build {
        const std::string* data;
        const char* mark;
        bool inPlace;
    };
    // The builds go B, A, B after the original A, so each round really differs from the one
    // before. The first is renamed over the jar and the other two are written into it.
    for (const Build& b : {Build{&buildB, kvverB, false}, Build{&buildA, kvverA, true}, Build{&buildB, kvverB, true}}) {
        SCOPED_TRACE(std::string(b.mark) + (b.inPlace ? " written in place" : " renamed over"));
        ASSERT_NO_FATAL_FAILURE(replaceKeepingTime(f.appJar(), *b.data, b.inPlace));
        auto r = f.start(vm, {"doc.txt"});
        EXPECT_EQ(r.status, 0) << describe(r);
        // Checked at the very first start after the change: an outdated archive would print the
        // old build's mark.
        EXPECT_TRUE(contains(r.out, "kvver " + std::string(b.mark))) << describe(r);
        EXPECT_TRUE(contains(r.out, "(key mismatch)")) << describe(r);
        // Waits for the new archive, so the start that follows can be expected to use it.
        ASSERT_FALSE(f.archive().empty());
        auto again = f.start(vm);
        EXPECT_TRUE(contains(again.out, "kvver " + std::string(b.mark))) << describe(again);
        EXPECT_TRUE(contains(again.out, "Startup cache: using")) << describe(again);
    }

    // Another class path, through the manifest or the application's property.
    struct Change {
        const char* label;
        std::function<void()> apply;
        std::vector<std::string> vmArgs;
    };
    // The changes add up: the second start with a property still has the manifest that the first
    // change wrote.
    const Change changes[] = {
        {"Class-Path",
         [&] {
             // The added jar is a copy of the application's, so the classes stay the same and the
             // class path alone has changed.
             fs::copy_file(f.appJar(), f.dir / "app/extra.jar");
             f.setClassPath("../app/kvver.jar ../app/extra.jar");
         },
         {}},
        {"-Dkorvane.app.classpath", nullptr, {"-Dkorvane.app.classpath=app/kvver.jar"}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.label);
        if (c.apply) c.apply();
        auto r = f.start(vm, {}, c.vmArgs);
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_TRUE(contains(r.out, "(key mismatch)")) << describe(r);
        ASSERT_FALSE(f.archive().empty());
        auto again = f.start(vm, {}, c.vmArgs);
        EXPECT_TRUE(contains(again.out, "Startup cache: using")) << describe(again);
    }
}

INSTANTIATE_TEST_SUITE_P(BothJdksBothModes, StartupCache,
                         ::testing::Combine(::testing::ValuesIn(allJdks()),
                                            ::testing::Values(Mode{"Child", false}, Mode{"InProcess", true})),
                         [](const auto& info) {
                             // Gives names such as OpenJDK17_Child. The JDK's label is also what
                             // some tests compare to tell the Java versions apart.
                             return std::get<0>(info.param).label + std::string("_") + std::get<1>(info.param).label;
                         });
