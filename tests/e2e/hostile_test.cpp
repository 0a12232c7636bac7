// SPDX-License-Identifier: Apache-2.0
// Hostile starts and broken installations, run on an installed copy with the
// real JDKs: odd files where configuration belongs, closed or unread output,
// a launcher killed or moved while the application runs, commands too long for
// the system, library files cut short, exit data that does not fit.
#include <gtest/gtest.h>
#include <elf.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "messages.h"
#include "shared/config.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

struct Jdk {
    const char* label;
    std::string home;
};

Jdk openjdk17() { return {"OpenJDK17", kt::openjdk17Home()}; }
Jdk temurin25() { return {"Temurin25", kt::temurin25Home().value_or("")}; }
std::string javaOf(const Jdk& jdk) { return jdk.home + "/bin/java"; }
std::string libjvmOf(const Jdk& jdk) { return jdk.home + "/lib/server/libjvm.so"; }

// A fresh installation made by cmake --install.
struct Installation {
    Installation() { kt::installTo(dir.path()); }
    std::string exe() const { return dir / "korvane"; }
    std::string lib() const { return dir / ("plugins/" + kt::libraryFragment() + "/korvane_" KV_VERSION ".so"); }
    std::string report() const { return dir / "report.txt"; }
    kt::TempDir dir;
};

// What the sample Java side wrote: one entry per run.
struct Run {
    Strings args;
    std::optional<std::string> libraryPath;  // LD_LIBRARY_PATH; nullopt when unset
    int exit = -1;
    std::string exitDataId() const {
        auto at = std::find(args.begin(), args.end(), "-exitdata");
        return at != args.end() && at + 1 != args.end() ? *(at + 1) : "";
    }
};

std::vector<Run> readRuns(const std::string& report) {
    std::vector<Run> runs;
    for (const std::string& line : kt::readLines(report)) {
        if (line.rfind("=== run ", 0) == 0) runs.emplace_back();
        if (runs.empty()) continue;
        if (line.rfind("arg ", 0) == 0) runs.back().args.push_back(line.substr(4));
        if (line.rfind("env LD_LIBRARY_PATH=", 0) == 0) runs.back().libraryPath = line.substr(20);
        if (line.rfind("exit ", 0) == 0) runs.back().exit = std::stoi(line.substr(5));
    }
    return runs;
}

// No display, no bus, no inherited library path: every case starts alike.
kt::Env baseEnv(const Installation& inst) {
    return {{"KV_REPORT", inst.report()}, {"KV_COUNTER", inst.dir / "counter"}, {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"LD_LIBRARY_PATH", std::nullopt}, {"ZYT_GTK4", std::nullopt}, {"KV_EXIT", std::nullopt},
            {"KV_EXITDATA", std::nullopt}, {"KV_SLEEP_MS", std::nullopt}};
}

kt::RunOptions optionsFor(const Installation& inst, const kt::Env& extra, int timeoutSeconds = 60) {
    kt::RunOptions options;
    options.env = baseEnv(inst);
    for (const auto& [k, v] : extra) options.env[k] = v;
    options.timeoutSeconds = timeoutSeconds;
    return options;
}

kt::RunResult launch(const Installation& inst, Strings args, const kt::Env& extra = {},
                     kt::RunOptions options = {}) {
    args.insert(args.begin(), inst.exe());
    kt::RunOptions merged = optionsFor(inst, extra, options.timeoutSeconds);
    for (const auto& [k, v] : options.env) merged.env[k] = v;
    merged.cwd = options.cwd;
    merged.closedFds = options.closedFds;
    merged.brokenPipeFds = options.brokenPipeFds;
    return kt::run(args, merged);
}

std::string describe(const kt::RunResult& r) {
    return "status " + std::to_string(r.status) + (r.timedOut ? " (timed out)" : "") + "\nstdout: " +
           r.out.substr(0, 2000) + "\nstderr: " + r.err.substr(0, 2000);
}

bool segmentExists(const std::string& idText) {
    if (idText.empty()) return false;
    struct shmid_ds ds;
    return shmctl(static_cast<int>(std::stoul(idText, nullptr, 16)), IPC_STAT, &ds) == 0;
}

// The most bytes of argument and environment text exec accepts, as the
// kernel counts it: a quarter of the stack limit, between 128 KiB and 6 MiB.
size_t execLimit() {
    struct rlimit stack {};
    size_t limit = 6u << 20;
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
        limit = std::min<size_t>(limit, stack.rlim_cur / 4);
    return std::max<size_t>(limit, 128u << 10);
}

// Harmless arguments of about `bytes` in all, each well below the kernel's
// limit for a single string.
Strings padding(size_t bytes) {
    Strings out;
    for (size_t total = 0, i = 0; total < bytes; ++i) {
        out.push_back("-Dkv.pad." + std::to_string(i) + "=" + std::string(4000, 'p'));
        total += out.back().size() + 1 + sizeof(char*);
    }
    return out;
}

Strings concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Ends whatever is left of a spawned process group, however the case ends.
struct GroupGuard {
    int pid;
    ~GroupGuard() {
        if (pid > 0) kill(-pid, SIGKILL);
    }
};

// Waits for a spawned process; 128 + N for a signal, -1 on time-out (then killed).
int waitExit(int pid, int timeoutMs) {
    int status = 0;
    if (!kt::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs)) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---------------------------------------------------------------------------
// The in-process start re-executes with the VM's folders on LD_LIBRARY_PATH;
// the value must never hold an empty element, which would make the loader
// search the current folder (here holding a planted libz.so.1).

TEST(HostileStart, LibraryPathNeverGetsAnEmptyElement) {
    struct Case {
        Jdk jdk;
        std::optional<std::string> before;
        std::string expectedTail;  // after the VM's two folders
    };
    const Case cases[] = {
        {openjdk17(), std::nullopt, ""},
        {openjdk17(), "", ""},
        {openjdk17(), "/usr/local/lib", ":/usr/local/lib"},
        {openjdk17(), ":/usr/local/lib::", ":/usr/local/lib"},
        {temurin25(), std::nullopt, ""},
        {temurin25(), "/usr/local/lib", ":/usr/local/lib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jdk.label) + " with LD_LIBRARY_PATH " +
                     (c.before ? "'" + *c.before + "'" : "unset"));
        if (c.jdk.home.empty()) {
            std::printf("skipped: Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64\n");
            continue;
        }
        Installation inst;
        const std::string start = inst.dir / "start";
        kt::makeDirs(start);
        kt::writeFile(start + "/libz.so.1", kt::readFile(kt::buildDir() + "/tests/support/libkv_planted.so"), 0755);
        kt::RunOptions options;
        options.cwd = start;
        options.env["LD_LIBRARY_PATH"] = c.before;
        auto r = launch(inst, {"-vm", libjvmOf(c.jdk)}, {}, options);
        EXPECT_EQ(r.status, 0) << describe(r);
        auto runs = readRuns(inst.report());
        ASSERT_EQ(runs.size(), 1u) << describe(r);
        const std::string lib = c.jdk.home + "/lib";
        EXPECT_EQ(runs[0].libraryPath, lib + "/server:" + lib + c.expectedTail);
        EXPECT_FALSE(kt::exists(start + "/planted-library-loaded")) << "the planted library was loaded";
    }
}

// ---------------------------------------------------------------------------
// A FIFO or a device where a configuration file belongs: not readable, so an
// .ini is ignored and an .ee names no VM; no hang, no signal, no memory storm.

TEST(HostileFiles, ConfigurationThatIsNoRegularFile) {
    struct Case {
        const char* label;
        const char* device;  // nullptr: a FIFO
        bool ee;
    };
    const Case cases[] = {
        {"FIFO as korvane.ini", nullptr, false},
        {"/dev/zero as korvane.ini", "/dev/zero", false},
        {"/dev/urandom as korvane.ini", "/dev/urandom", false},
        {"FIFO as -vm x.ee", nullptr, true},
        {"/dev/zero as -vm x.ee", "/dev/zero", true},
        {"/dev/urandom as -vm x.ee", "/dev/urandom", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Installation inst;
        const std::string file = c.ee ? inst.dir / "x.ee" : inst.dir / "korvane.ini";
        if (c.device) ASSERT_EQ(symlink(c.device, file.c_str()), 0);
        else ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        kt::RunOptions options;
        options.timeoutSeconds = 30;
        auto r = launch(inst, {"--launcher.suppressErrors", "-vm", c.ee ? file : javaOf(openjdk17())}, {}, options);
        EXPECT_FALSE(r.timedOut) << describe(r);
        EXPECT_FALSE(r.signaled) << describe(r);
        if (c.ee) {
            EXPECT_EQ(r.status, 1) << describe(r);
            EXPECT_EQ(r.err, kt::noJavaMessage(file));
            EXPECT_FALSE(kt::exists(inst.report()));
        } else {
            EXPECT_EQ(r.status, 0) << describe(r);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(readRuns(inst.report()).size(), 1u);
        }
    }
}

// The VM opens the launcher jar itself, blocking: a FIFO or a device there
// is no jar at all, in either mode, and the launcher says so at once.
TEST(HostileFiles, LauncherJarThatIsNoRegularFile) {
    struct Case {
        const char* label;
        const char* device;  // nullptr: a FIFO
        bool inProcess;
    };
    const Case cases[] = {
        {"FIFO as -startup, child", nullptr, false},
        {"FIFO as -startup, in process", nullptr, true},
        {"/dev/zero as -startup, child", "/dev/zero", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Installation inst;
        const std::string jar = inst.dir / "f.jar";
        if (c.device) ASSERT_EQ(symlink(c.device, jar.c_str()), 0);
        else ASSERT_EQ(mkfifo(jar.c_str(), 0600), 0);
        kt::RunOptions options;
        options.timeoutSeconds = 30;
        const Jdk jdk = openjdk17();
        auto r = launch(inst, {"--launcher.suppressErrors", "-startup", jar, "-vm", c.inProcess ? libjvmOf(jdk) : javaOf(jdk)},
                        {}, options);
        EXPECT_FALSE(r.timedOut) << describe(r);
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_EQ(r.err, kt::consoleMessage("Korvane", kt::text(startupMsg, "Korvane")));
        EXPECT_FALSE(kt::exists(inst.report()));
    }
}

// The .ini is read whole: one far beyond any real file is refused with its
// message at once, without reading it, rather than read into memory.
TEST(HostileFiles, ConfigurationTooLargeIsRefused) {
    Installation inst;
    const std::string ini = inst.dir / "korvane.ini";
    kt::writeFile(ini, "");
    ASSERT_EQ(truncate(ini.c_str(), off_t{1} << 30), 0);
    kt::RunOptions options;
    options.timeoutSeconds = 30;
    auto r = launch(inst, {"--launcher.suppressErrors", "-vm", javaOf(openjdk17())}, {}, options);
    EXPECT_FALSE(r.timedOut) << describe(r);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_EQ(r.err, kt::consoleMessage("Korvane", kt::text(iniTooLargeMsg, ini.c_str(), MAX_CONFIG_FILE_SIZE >> 20)));
    EXPECT_FALSE(kt::exists(inst.report()));
}

// ---------------------------------------------------------------------------
// The exit-data segment goes with the launcher, however the launcher ends.

TEST(HostileEnds, KilledLauncherLeavesNoSegment) {
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        Installation inst;
        auto options = optionsFor(inst, {{"KV_SLEEP_MS", "3000"}, {"KV_EXITDATA", "late words"}});
        int pid = kt::spawn({inst.exe(), "-vm", javaOf(openjdk17())}, options, inst.dir / "out", inst.dir / "err");
        ASSERT_GT(pid, 0);
        GroupGuard group{pid};
        std::string id;
        ASSERT_TRUE(kt::waitFor(
            [&] {
                auto runs = readRuns(inst.report());
                if (!runs.empty()) id = runs[0].exitDataId();
                return !id.empty();
            },
            30000))
            << kt::readFile(inst.dir / "err");
        ASSERT_TRUE(segmentExists(id));
        kill(pid, sig);
        EXPECT_EQ(waitExit(pid, 10000), 128 + sig);
        // Killed, the launcher leaves an orphan that runs to its end; SIGTERM
        // it passes on, so the child ends with it. Then nothing of the launcher may remain.
        if (sig == SIGKILL) {
            EXPECT_TRUE(kt::waitFor([&] { return readRuns(inst.report())[0].exit != -1; }, 30000));
        }
        EXPECT_TRUE(kt::waitFor([&] { return kill(-pid, 0) != 0; }, 10000)) << "the child did not end";
        EXPECT_FALSE(segmentExists(id)) << "segment " << id << " left behind";
    }
}

// Ctrl-\\ in a terminal asks the JVM for its thread dump: the launcher passes
// it on and stays, and the application's own end is still the launcher's.
TEST(HostileEnds, ThreadDumpRequestReachesTheChild) {
    Installation inst;
    auto options = optionsFor(inst, {{"KV_SLEEP_MS", "3000"}});
    int pid = kt::spawn({inst.exe(), "--launcher.suppressErrors", "-vm", javaOf(openjdk17())}, options,
                        inst.dir / "out", inst.dir / "err");
    ASSERT_GT(pid, 0);
    GroupGuard group{pid};
    ASSERT_TRUE(kt::waitFor([&] { return !readRuns(inst.report()).empty(); }, 30000)) << kt::readFile(inst.dir / "err");
    kill(pid, SIGQUIT);
    EXPECT_EQ(waitExit(pid, 30000), 0) << kt::readFile(inst.dir / "err");
    EXPECT_NE(kt::readFile(inst.dir / "out").find("Full thread dump"), std::string::npos) << kt::readFile(inst.dir / "out");
    EXPECT_EQ(readRuns(inst.report())[0].exit, 0);
    EXPECT_EQ(kt::readFile(inst.dir / "err"), "");
}

// Told to end at any moment of the child's start (the JVM may die of the
// signal in its own start with a code of its own), the launcher ends as told,
// with no message.
TEST(HostileEnds, LauncherToldToEndDuringTheStartEndsAsTold) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (int delayMs : {20, 45, 70, 120, 250, 600}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(delayMs) + " ms");
            Installation inst;
            auto options = optionsFor(inst, {{"KV_SLEEP_MS", "5000"}});
            int pid = kt::spawn({inst.exe(), "--launcher.suppressErrors", "-vm", javaOf(openjdk17())}, options,
                                inst.dir / "out", inst.dir / "err");
            ASSERT_GT(pid, 0);
            GroupGuard group{pid};
            usleep(static_cast<useconds_t>(delayMs) * 1000);
            kill(pid, sig);
            EXPECT_EQ(waitExit(pid, 30000), 128 + sig);
            EXPECT_EQ(kt::readFile(inst.dir / "err"), "");
        }
    }
}

// ---------------------------------------------------------------------------
// A restart or relaunch whose exec fails is reported, and ends with code 1.

TEST(HostileRestarts, FailedRestartIsReported) {
    struct Case {
        const char* label;
        bool inProcess;
        bool moveLauncher;  // else: a relaunch command too long for the system
        std::string reason;
    };
    const Case cases[] = {
        {"launcher moved away, child", false, true, "No such file or directory"},
        {"launcher moved away, in process", true, true, "No such file or directory"},
        {"relaunch command too long, child", false, false, "Argument list too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Installation inst;
        const Jdk jdk = openjdk17();
        Strings args{inst.exe(), "--launcher.suppressErrors", "-vm", c.inProcess ? libjvmOf(jdk) : javaOf(jdk)};
        kt::Env env;
        if (c.moveLauncher) {
            env = {{"KV_EXIT", "23,0"}, {"KV_SLEEP_MS", "2000"}};
        } else {
            // The relaunch repeats the first start's arguments: 60% of the limit fits, twice that does not.
            args = concat(args, padding(execLimit() * 6 / 10));
            env = {{"KV_EXIT", "24,0"}, {"KV_EXITDATA_1", "-data\\n/ws2"}};
        }
        int pid = kt::spawn(args, optionsFor(inst, env), inst.dir / "out", inst.dir / "err");
        ASSERT_GT(pid, 0);
        GroupGuard group{pid};
        if (c.moveLauncher) {
            // As an updater would, while the application runs.
            ASSERT_TRUE(kt::waitFor([&] { return !readRuns(inst.report()).empty(); }, 30000))
                << kt::readFile(inst.dir / "err");
            ASSERT_EQ(rename(inst.exe().c_str(), (inst.exe() + ".old").c_str()), 0);
        }
        EXPECT_EQ(waitExit(pid, 60000), 1) << kt::readFile(inst.dir / "err").substr(0, 2000);
        EXPECT_EQ(readRuns(inst.report()).size(), 1u);
        EXPECT_EQ(kt::readFile(inst.dir / "err"),
                  kt::consoleMessage("Korvane", kt::text(restartFailedMsg, "Korvane", inst.exe().c_str(),
                                                         c.reason.c_str())));
    }
}

// ---------------------------------------------------------------------------
// A java that cannot be started says so (the exit code stays the error
// number), and a huge command is shown cut to a readable length.

TEST(HostileChild, UnstartableJavaAndHugeCommands) {
    const Jdk jdk = openjdk17();
    struct Case {
        const char* label;
        bool executable;
        double vmArgShare;  // VM arguments, as a share of exec's limit (they travel twice)
        int status;
        std::string reason;  // empty: the JVM ran and its code is reported with the command
    };
    const Case cases[] = {
        {"-vm without execute permission", false, 0, 13, "Permission denied"},
        {"command too long for the system", true, 0.6, 7, "Argument list too long"},
        {"long command that runs", true, 0.2, 13, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Installation inst;
        std::string java = javaOf(jdk);
        if (!c.executable) {
            java = inst.dir / "java";
            kt::writeFile(java, kt::readFile(javaOf(jdk)), 0644);
        }
        Strings args{"--launcher.suppressErrors", "-debug", "-vm", java, "-vmargs"};
        if (c.vmArgShare > 0) args = concat(args, padding(static_cast<size_t>(execLimit() * c.vmArgShare)));
        auto r = launch(inst, args, {{"KV_EXIT", "13"}});
        EXPECT_FALSE(r.signaled) << describe(r);
        EXPECT_EQ(r.status, c.status) << describe(r);
        // -debug still prints the whole command.
        EXPECT_NE(r.out.find("\nStart VM: " + java + "\n"), std::string::npos) << r.out.substr(0, 400);
        EXPECT_GT(r.out.size(), static_cast<size_t>(execLimit() * c.vmArgShare));
        const std::string noData = kt::consoleMessage("Korvane", shareMsg);  // -debug says so first
        if (!c.reason.empty()) {
            EXPECT_FALSE(kt::exists(inst.report()));
            EXPECT_EQ(r.err, noData + kt::consoleMessage("Korvane", kt::text(execFailedMsg, java.c_str(),
                                                                               c.reason.c_str())));
        } else {
            EXPECT_EQ(readRuns(inst.report()).size(), 1u);
            EXPECT_EQ(r.err.rfind(noData + "Korvane:\n" + kt::text(exitMsg, 13, (java + "\n-Dkv.pad.0=").c_str()), 0), 0u)
                << r.err.substr(0, 200);
            EXPECT_LT(r.err.size(), 10000u);
            // The text after the count of bytes left out.
            const std::string cutNote = commandCutMsg;
            EXPECT_NE(r.err.find(cutNote.substr(cutNote.find("%zu") + 3)), std::string::npos);
            // The end of the command is kept as it is.
            ASSERT_GT(r.out.size(), 100u);
            EXPECT_EQ(r.err.substr(r.err.size() - 100), r.out.substr(r.out.size() - 100));
        }
    }
}

// ---------------------------------------------------------------------------
// Started with standard descriptors closed, the launcher's output must go
// nowhere rather than into what it opens next: the X connection, where
// -debug's text garbles the protocol and the error dialog never comes.

std::string xdo(const std::string& display, const Strings& args) {
    kt::RunOptions o;
    o.env = {{"DISPLAY", display}};
    o.timeoutSeconds = 20;
    std::string out = kt::run(concat({"xdotool"}, args), o).out;
    return out.substr(0, out.find('\n'));
}

TEST(HostileStart, ClosedStandardDescriptors) {
    kt::Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const Jdk jdk = openjdk17();
    struct Case {
        const char* label;
        bool inProcess;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"child, 1 and 2 closed", false, {1, 2}},
        {"in process, 0, 1 and 2 closed", true, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Installation inst;
        auto options = optionsFor(
            inst, {{"DISPLAY", x.display()}, {"KV_EXIT", "13"}, {"KV_EXITDATA", "Stopped"}, {"KV_SPLASH", "takedown"}});
        options.closedFds = c.closed;
        int pid = kt::spawn({inst.exe(), "-debug", "-showsplash", kt::sourceDir() + "/scripts/assets/splash.png",
                             "-vm", c.inProcess ? libjvmOf(jdk) : javaOf(jdk)},
                            options, inst.dir / "out", inst.dir / "err");
        ASSERT_GT(pid, 0);
        GroupGuard group{pid};
        // Once the application has ended (its splash gone), the error dialog shows.
        EXPECT_TRUE(kt::waitFor(
            [&] {
                auto runs = readRuns(inst.report());
                return !runs.empty() && runs[0].exit == 13;
            },
            30000));
        std::string dialog;
        EXPECT_TRUE(kt::waitFor(
            [&] {
                dialog = xdo(x.display(), {"search", "--onlyvisible", "--name", "^Korvane$"});
                return !dialog.empty();
            },
            20000))
            << "no error dialog";
        if (!dialog.empty()) {
            xdo(x.display(), {"windowfocus", "--sync", dialog});
            xdo(x.display(), {"key", "--clearmodifiers", "Return"});
        }
        EXPECT_EQ(waitExit(pid, 20000), 13);
    }
}

// ---------------------------------------------------------------------------
// Diagnostics into a pipe nobody reads cost their text, never the launch.

TEST(HostileStart, OutputIntoAClosedPipe) {
    const Jdk jdk = openjdk17();
    struct Case {
        const char* label;
        bool inProcess;
        int fd;
        Strings options;
        int status;
    };
    const Case cases[] = {
        {"-debug, child", false, 1, {"-debug"}, 0},
        {"-debug, in process", true, 1, {"-debug"}, 0},
        {"error message on stderr, child", false, 2, {"--launcher.suppressErrors"}, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Installation inst;
        kt::RunOptions options;
        options.timeoutSeconds = 60;
        options.brokenPipeFds = {c.fd};
        Strings args = concat(c.options, {"-vm", c.inProcess ? libjvmOf(jdk) : javaOf(jdk)});
        auto r = launch(inst, args, {{"KV_EXIT", std::to_string(c.status)}}, options);
        EXPECT_FALSE(r.signaled) << describe(r);
        EXPECT_EQ(r.status, c.status) << describe(r);
        auto runs = readRuns(inst.report());
        ASSERT_EQ(runs.size(), 1u) << "the application did not start";
        EXPECT_FALSE(segmentExists(runs[0].exitDataId()));
    }
}

// ---------------------------------------------------------------------------
// A library file cut short is refused before the loader maps it.

// Cuts the file in the middle of what its loadable segments cover.
void truncateMidway(const std::string& from, const std::string& to) {
    std::string bytes = kt::readFile(from);
    ASSERT_GE(bytes.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    memcpy(&header, bytes.data(), sizeof header);
    size_t end = 0;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD) end = std::max<size_t>(end, segment.p_offset + segment.p_filesz);
    }
    ASSERT_GT(end, 0u);
    kt::writeFile(to, bytes.substr(0, end / 2), 0755);
}

TEST(HostileInstall, TruncatedLibrariesAreRefused) {
    struct Case {
        const char* label;
        std::optional<Jdk> jdk;  // nullopt: the companion library
    };
    const Case cases[] = {{"companion library", std::nullopt},
                          {"OpenJDK 17 libjvm.so", openjdk17()},
                          {"Temurin 25 libjvm.so", temurin25()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.jdk && c.jdk->home.empty()) {
            std::printf("skipped: Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64\n");
            continue;
        }
        Installation inst;
        std::string cut;
        Strings args{"--launcher.suppressErrors"};
        std::string message;
        int status;
        if (c.jdk) {
            cut = inst.dir / "jdk/lib/server/libjvm.so";
            truncateMidway(libjvmOf(*c.jdk), cut);
            args = concat(args, {"-vm", cut});
            // The runtime check refuses it before anything is loaded.
            message = kt::noJavaText(kt::place(cut, truncatedReason));
            status = 1;
        } else {
            cut = inst.lib();
            std::string whole = inst.dir / "whole.so";
            ASSERT_EQ(rename(cut.c_str(), whole.c_str()), 0);
            truncateMidway(whole, cut);
            args = concat(args, {"-vm", javaOf(openjdk17())});
            message = kt::text(libraryMsg, "Korvane");
            status = 1;
        }
        kt::RunOptions options;
        options.timeoutSeconds = 60;
        auto r = launch(inst, args, {}, options);
        EXPECT_FALSE(r.signaled) << describe(r);
        EXPECT_EQ(r.status, status) << describe(r);
        EXPECT_EQ(r.out, "");
        const std::string loaderNote =
            c.jdk ? "" : kt::text(libraryTruncatedMsg, cut.c_str());
        EXPECT_EQ(r.err, loaderNote + "Korvane:\n" + message + "\n");
    }
}

// ---------------------------------------------------------------------------
// Relaunch arguments that do not fit the exit data are refused, and said so.

TEST(HostileRelaunch, OversizeArgumentsAreReported) {
    struct Case {
        const char* label;
        size_t length;  // of the one new argument
        bool relaunched;
    };
    const Case cases[] = {{"exactly fits", 16383, true}, {"one byte too many", 16384, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Installation inst;
        const std::string arg(c.length, 'a');
        auto r = launch(inst, {"--launcher.suppressErrors", "-vm", javaOf(openjdk17())},
                        {{"KV_EXIT", "24,0"}, {"KV_EXITDATA_1", arg}});
        EXPECT_FALSE(r.signaled) << describe(r);
        auto runs = readRuns(inst.report());
        if (c.relaunched) {
            EXPECT_EQ(r.status, 0) << describe(r);
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_NE(std::find(runs[1].args.begin(), runs[1].args.end(), arg), runs[1].args.end());
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 24) << describe(r);
            EXPECT_EQ(runs.size(), 1u);
            EXPECT_EQ(r.err, kt::consoleMessage("Korvane", kt::text(relaunchRefusedMsg, 16383)));
        }
    }
}

}  // namespace
