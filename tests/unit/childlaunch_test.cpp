// SPDX-License-Identifier: Apache-2.0
// Child-process launch: exit statuses, exec failures, signals, the polling
// while files wait to be handed over, and the failures of fork and waitpid.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "desktop/gtk/gtk.h"
#include "desktop/dbus/handOver.h"
#include "lib/start/child.h"
#include "desktop/gtk/record.h"
#include "lib/launch.h"
#include "lib/start/nix.h"
#include "shared/messages.h"
#include "testutil.h"

namespace {

// Stands in for the GLib main-context iteration that dispatchMessages runs,
// so each poll of the wait can be counted and can play the retry timer.
int iterations = 0;
std::function<void()> onIteration;

gboolean countingIteration(GMainContext*, gboolean) {
    ++iterations;
    if (onIteration) onIteration();
    return 0;
}

struct Launched {
    int launchResult;
    int runResult;
    std::string errorMessage;
    bool hasMessage;
};

Launched launch(std::vector<std::string> args, const std::vector<std::string>& given = {}, ChildEnd* end = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildEnd ended;
    JavaResults* r = launchJavaVM(argv.data(), end ? *end : ended, serveFileHandOff, given);
    Launched out{r->launchResult, r->runResult, r->errorMessage ? r->errorMessage : "", r->errorMessage != nullptr};
    free(r->errorMessage);
    free(r);
    return out;
}

// A child that waits (up to `patience` seconds) for the release file, then
// sleeps `linger` seconds and exits 5; without a release it exits 6.
std::vector<std::string> releasedChild(const std::string& release, const std::string& linger, int patience) {
    return {"/bin/sh", "-c",
            "i=0; while [ $i -lt $(($2 * 20)) ]; do [ -e \"$0\" ] && { sleep \"$1\"; exit 5; }; sleep 0.05; "
            "i=$((i+1)); done; exit 6",
            release, linger, std::to_string(patience)};
}

class ChildLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        savedIteration = glib.g_main_context_iteration;
        glib.g_main_context_iteration = countingIteration;
        iterations = 0;
        onIteration = nullptr;
        openFile.openFilePath = nullptr;
        openFile.openFileTimeout = 60;
        openFile.filesPassedToZYT = 0;
    }
    void TearDown() override {
        glib.g_main_context_iteration = savedIteration;
        onIteration = nullptr;
        openFile.openFilePath = nullptr;
        openFile.openFileTimeout = 60;
        openFile.filesPassedToZYT = 0;
    }

    kt::TempDir tmp;
    char file[8] = "a.txt";
    char* files[2] = {file, nullptr};

private:
    decltype(glib.g_main_context_iteration) savedIteration = nullptr;
};

TEST_F(ChildLaunch, ExitStatusBecomesLaunchResult) {
    kt::writeFile(tmp / "plain", "#!/bin/sh\nexit 0\n", 0644);
    setenv("KV_CHILD_PROBE", "inherited", 1);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int launchResult;
        std::string message;  // empty: none
    };
    // The message's first line; the program and the reason follow.
    const std::string notStarted = std::string(execFailedMsg).substr(0, std::string(execFailedMsg).find('\n') + 1);
    const Case cases[] = {
        {"exit status 23", {"/bin/sh", "-c", "exit 23"}, 23, ""},
        {"exit status 0", {"/bin/sh", "-c", "exit 0"}, 0, ""},
        // The whole vector, first entry included, is the child's argv; the
        // environment is inherited.
        {"argv and environment",
         {"/bin/sh", "-c", "[ \"$0|$1|$KV_CHILD_PROBE\" = 'zero|one two|inherited' ] && exit 31; exit 1", "zero",
          "one two"},
         31, ""},
        // An exec that fails keeps the error number as the code, and says so.
        {"missing path (ENOENT)", {tmp / "no/such/java"}, 2,
         notStarted + tmp / "no/such/java" + ": No such file or directory"},
        {"no execute permission (EACCES)", {tmp / "plain"}, 13, notStarted + tmp / "plain" + ": Permission denied"},
        {"bare name is not searched on PATH", {"sh", "-c", "exit 0"}, 2, notStarted + "sh: No such file or directory"},
        {"a program that starts and exits with 2", {"/bin/sh", "-c", "exit 2"}, 2, ""},
        {"killed by SIGKILL", {"/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, ""},
    };
    for (const auto& c : cases) {
        Launched r = launch(c.args);
        EXPECT_EQ(r.launchResult, c.launchResult) << c.what;
        EXPECT_EQ(r.runResult, 0) << c.what;
        EXPECT_EQ(r.hasMessage, !c.message.empty()) << c.what << ": " << r.errorMessage;
        if (r.hasMessage) {
            EXPECT_EQ(r.errorMessage, c.message) << c.what;
        }
    }
    unsetenv("KV_CHILD_PROBE");
    EXPECT_EQ(iterations, 0) << "no files to hand over, so no polling";
}

// The given entries are set over the inherited environment: each replaces
// a variable of its own name only, once, and the rest is inherited as it is.
TEST_F(ChildLaunch, GivenEntriesSetOverTheInheritedEnvironment) {
    setenv("KV_CHILD_PROBE", "inherited", 1);
    setenv("KV_CHILD", "short", 1);
    struct Case {
        const char* what;
        std::vector<std::string> given;
        std::string seen;  // KV_CHILD_PROBE|KV_CHILD|KV_CHILD_NEW|how many KV_CHILD_PROBE entries
    };
    const Case cases[] = {
        {"nothing given", {}, "inherited|short|unset|1"},
        {"one replaced", {"KV_CHILD_PROBE=given"}, "given|short|unset|1"},
        {"a name that is a prefix of another", {"KV_CHILD=other"}, "inherited|other|unset|1"},
        {"one added", {"KV_CHILD_NEW=new"}, "inherited|short|new|1"},
        {"an empty value", {"KV_CHILD_PROBE="}, "|short|unset|1"},
    };
    for (const auto& c : cases) {
        Launched r = launch({"/bin/sh", "-c",
                             "[ \"$KV_CHILD_PROBE|$KV_CHILD|${KV_CHILD_NEW-unset}|$(env | grep -c '^KV_CHILD_PROBE=')\" "
                             "= \"$0\" ] && exit 31; exit 1",
                             c.seen},
                            c.given);
        EXPECT_EQ(r.launchResult, 31) << c.what;
        EXPECT_FALSE(r.hasMessage) << c.what << ": " << r.errorMessage;
    }
    unsetenv("KV_CHILD_PROBE");
    unsetenv("KV_CHILD");
    EXPECT_STREQ(getenv("KV_CHILD_NEW"), nullptr) << "given entries are the child's alone";
}

TEST_F(ChildLaunch, NoPollingUnlessFilesWaitWithTimeLeft) {
    struct Case {
        const char* what;
        bool files;
        int timeout;
        int passed;
    };
    const Case cases[] = {
        {"no files", false, 60, 0},
        {"time-out 0", true, 0, 0},
        {"negative time-out", true, -1, 0},
        {"files already passed", true, 60, 1},
    };
    for (const auto& c : cases) {
        iterations = 0;
        openFile.openFilePath = c.files ? files : nullptr;
        openFile.openFileTimeout = c.timeout;
        openFile.filesPassedToZYT = c.passed;
        std::string release = tmp / "release";
        onIteration = [&] { kt::writeFile(release, ""); };
        // Nothing releases the child unless a poll runs, so it exits 6.
        Launched r = launch(releasedChild(release, "0", 1));
        EXPECT_EQ(iterations, 0) << c.what;
        EXPECT_EQ(r.launchResult, 6) << c.what;
        EXPECT_FALSE(r.hasMessage) << c.what << ": " << r.errorMessage;
    }
}

TEST_F(ChildLaunch, ChildEndingWhilePollingIsReapedByThePoll) {
    openFile.openFilePath = files;
    std::string release = tmp / "release";
    onIteration = [&] { kt::writeFile(release, ""); };
    Launched r = launch(releasedChild(release, "0", 30));
    // A second wait after the poll had reaped the child would fail.
    EXPECT_EQ(r.launchResult, 5);
    EXPECT_FALSE(r.hasMessage) << r.errorMessage;
    EXPECT_GE(iterations, 1);
}

TEST_F(ChildLaunch, PollingStopsWhenFilesPassOrTimeRunsOut) {
    struct Case {
        const char* what;
        int timeout;
        // What the retry timer does on one tick; true when it is done.
        std::function<bool()> tick;
        int polls;
    };
    const Case cases[] = {
        {"files passed on the first tick", 60, [] { openFile.filesPassedToZYT = 1; return true; }, 1},
        {"time-out counted down from 3", 3, [] { return --openFile.openFileTimeout == 0; }, 3},
    };
    for (const auto& c : cases) {
        iterations = 0;
        openFile.openFilePath = files;
        openFile.openFileTimeout = c.timeout;
        openFile.filesPassedToZYT = 0;
        std::string release = tmp / ("release-" + std::to_string(c.timeout));
        onIteration = [&] {
            if (c.tick()) kt::writeFile(release, "");
        };
        // The child outlives the polling by more than two poll intervals, so
        // polling that went on would be counted.
        Launched r = launch(releasedChild(release, "1.2", 30));
        EXPECT_EQ(iterations, c.polls) << c.what;
        EXPECT_EQ(r.launchResult, 5) << c.what;
        EXPECT_FALSE(r.hasMessage) << c.what << ": " << r.errorMessage;
    }
}

// The failure cases change process-wide state (signal dispositions, limits,
// the user), so each runs in a child and reports "<launchResult>|<message>".
void reportLaunch(std::vector<std::string> args) {
    Launched r = launch(std::move(args));
    fprintf(stderr, "%d|%s", r.launchResult, r.errorMessage.c_str());
    fflush(stderr);
    _exit(0);
}

// Ignoring SIGCHLD makes the kernel reap the child itself, so every wait
// for it fails with ECHILD.
void launchWithChildrenIgnored() {
    signal(SIGCHLD, SIG_IGN);
    reportLaunch({"/bin/sh", "-c", "exit 0"});
}

TEST_F(ChildLaunch, FailedWaitIsALaunchFailure) {
    for (bool withFiles : {false, true}) {
        openFile.openFilePath = withFiles ? files : nullptr;
        EXPECT_EXIT(launchWithChildrenIgnored(), ::testing::ExitedWithCode(0),
                    "^-1\\|Lost track of the Java virtual machine process: waitpid failed \\(")
            << (withFiles ? "while polling" : "blocking wait");
    }
}

// A process limit of 0 makes fork fail; root must first become an ordinary
// user for the limit to apply.
void launchWithoutProcesses() {
    if (geteuid() == 0 && setuid(65534) != 0) {
        fprintf(stderr, "setuid failed");
        _exit(1);
    }
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_NPROC, &none);
    reportLaunch({"/bin/sh", "-c", "exit 0"});
}

TEST_F(ChildLaunch, FailedForkIsALaunchFailure) {
    EXPECT_EXIT(launchWithoutProcesses(), ::testing::ExitedWithCode(0),
                "^-1\\|Failed to start the Java virtual machine process: fork failed \\(");
}

void onAlarm(int) {}

// A handler without SA_RESTART makes a blocked waitpid return EINTR on
// every tick of the timer.
void launchUnderAlarms() {
    struct sigaction action = {};
    action.sa_handler = onAlarm;
    sigaction(SIGALRM, &action, nullptr);
    struct itimerval every = {{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    reportLaunch({"/bin/sh", "-c", "sleep 0.6; exit 9"});
}

TEST_F(ChildLaunch, InterruptedWaitIsResumed) {
    for (bool withFiles : {false, true}) {
        openFile.openFilePath = withFiles ? files : nullptr;
        EXPECT_EXIT(launchUnderAlarms(), ::testing::ExitedWithCode(0), "^9\\|$")
            << (withFiles ? "while polling" : "blocking wait");
    }
}

}  // namespace

// Signals that reach the launcher while it waits are the child's: each runs
// in a child process (the signal goes to the whole test otherwise) and reports
// "<launchResult>|<endSignal>|<what the child's traps saw>".
void launchSignalled(std::string script, std::string record, bool withFiles) {
    static char name[] = "a.txt";
    static char* names[] = {name, nullptr};
    openFile.openFilePath = withFiles ? names : nullptr;
    ChildEnd end;
    Launched r = launch({"/bin/sh", "-c", script, record}, {}, &end);
    fprintf(stderr, "%d|%d|%s", r.launchResult, end.endSignal, kt::readFile(record).c_str());
    fflush(stderr);
    _exit(0);
}

TEST_F(ChildLaunch, SignalsArePassedOnWhileTheLauncherWaits) {
    // Each trap notes its signal in the record ($0); $PPID is the launcher.
    const std::string traps = "trap 'echo QUIT >>\"$0\"' QUIT; trap 'echo USR1 >>\"$0\"' USR1; "
                              "trap 'echo USR2 >>\"$0\"' USR2; ";
    struct Case {
        const char* what;
        std::string script;
        std::string expected;  // a regular expression over the report
        bool pollingOnly;
    };
    const Case cases[] = {
        // The launcher stays and the child's own end is the result.
        {"thread dump and user signals", traps + "for s in QUIT USR1 USR2; do kill -$s $PPID; sleep 0.2; done; exit 7",
         "^7\\|0\\|QUIT\nUSR1\nUSR2\n$", false},
        // The JVM may end with any code when told to end in its own start: the launcher ends as told.
        {"SIGTERM, the child ends with 1",
         "trap 'echo TERM >>\"$0\"; exit 1' TERM; kill -TERM $PPID; "
         "i=0; while [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done; exit 9",
         "^143\\|15\\|TERM\n$", false},
        {"SIGINT, the child dies of it", "kill -INT $PPID; sleep 2; exit 9", "^130\\|2\\|$", false},
        {"SIGHUP, the child ignores it and ends later", "trap '' HUP; kill -HUP $PPID; sleep 0.3; exit 0",
         "^129\\|1\\|$", false},
        // Ended on its own before the launcher was told: the child's code
        // stands (seen while polling, when the launcher has not reaped it yet).
        {"SIGTERM after the child ended", "(sleep 0.3; kill -TERM $PPID) & sleep 0.1; exit 5", "^5\\|15\\|$", true},
    };
    for (const Case& c : cases) {
        for (bool withFiles : {false, true}) {
            if (c.pollingOnly && !withFiles) continue;
            const std::string record = tmp / "record";
            kt::writeFile(record, "", 0644);
            EXPECT_EXIT(launchSignalled(c.script, record, withFiles), ::testing::ExitedWithCode(0), c.expected)
                << c.what << (withFiles ? ", while polling" : ", blocking wait");
        }
    }
}
