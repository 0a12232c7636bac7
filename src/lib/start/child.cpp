// SPDX-License-Identifier: Apache-2.0
// Starting `java` as a child process and waiting for it, telling a program
// that could not be started from one that ran and failed.
#include "lib/start/child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/common.h"
#include "shared/messages.h"

namespace {

// A launch failure the driver reports through its message: -1 and the text.
void setLaunchFailure(JavaResults* results, const char* format, int error) {
    const char* reason = strerror(error);
    size_t size = strlen(format) + strlen(reason) + 10;
    auto* text = static_cast<char*>(malloc(size));
    if (text) snprintf(text, size, format, reason);
    results->launchResult = -1;
    results->errorMessage = text;
}

// A child that exited reports its status; one ended by a signal reports
// 128 + the signal, as shells do, so a crash is never taken for success.
int childStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 0;
}

// The child's environment: ours, with the given entries set over it (the
// desktop's startup ID and activation token, which the launcher took out of
// its own, so that the application's first window completes the feedback).
std::vector<char*> childEnvironment(const std::vector<std::string>& given) {
    std::vector<char*> entries;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const std::string& g : given) {
            const size_t name = g.find('=');
            if (name != std::string::npos && strncmp(*e, g.c_str(), name + 1) == 0) replaced = true;
        }
        if (!replaced) entries.push_back(*e);
    }
    for (const std::string& g : given) entries.push_back(const_cast<char*>(g.c_str()));
    entries.push_back(nullptr);
    return entries;
}

// Forks and executes args[0]. A close-on-exec pipe tells an exec that failed
// (its errno arrives) from a program that started (the pipe just closes), so
// the launcher need not take the error number for the JVM's exit code.
pid_t startChild(char** args, const std::vector<std::string>& given, const sigset_t& childMask, int* execError) {
    *execError = 0;
    // Built before the fork: the child may only call what is safe after one.
    std::vector<char*> env = childEnvironment(given);
    int report[2];
    const bool piped = pipe2(report, O_CLOEXEC) == 0;
    pid_t child = fork();
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &childMask, nullptr);
        execve(args[0], args, env.data());
        int error = errno;
        if (piped) {
            ssize_t written = write(report[1], &error, sizeof error);
            (void)written;
        }
        _exit(error);
    }
    const int forkError = errno;
    if (piped) {
        close(report[1]);
        int error = 0;
        ssize_t n = 0;
        do {
            n = child > 0 ? read(report[0], &error, sizeof error) : 0;
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof error)) *execError = error;
        close(report[0]);
    }
    errno = forkError;
    return child;
}

// The exit code stays the error number, as scripts know it; the message says
// which program could not be started, and why.
void setExecFailure(JavaResults* results, const char* program, int error) {
    free(results->errorMessage);
    results->errorMessage = strdup(format(execFailedMsg, program, strerror(error)).c_str());
}

// While the launcher waits for its java child, the signals meant for the
// application are the child's: they are passed on and the launcher goes on
// waiting, so the child's end is the launcher's result (a launcher that ended
// at once would leave the application running, adopted by init, its exit
// code, restart and relaunch lost). SIGTERM, SIGINT and SIGHUP ask to end;
// SIGQUIT asks the JVM for its thread dump, and SIGUSR1 and SIGUSR2 are the
// application's own. A signal the launcher was started ignoring stays
// ignored, as the child ignores it too.
constexpr int PASSED_ON[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};
constexpr size_t PASSED_COUNT = sizeof PASSED_ON / sizeof PASSED_ON[0];

bool asksToEnd(int signal) { return signal == SIGTERM || signal == SIGINT || signal == SIGHUP; }

volatile sig_atomic_t forwardTo = 0;
// The first signal that asked the launcher to end, and whether the child had
// already ended by then (its end was then its own, not the one asked for).
volatile sig_atomic_t endSignal = 0;
volatile sig_atomic_t endedFirst = 0;

void forwardSignal(int signal) {
    const int saved = errno;
    const pid_t child = static_cast<pid_t>(forwardTo);
    if (asksToEnd(signal) && endSignal == 0) {
        // Looked at without reaping: the pid stays the child's until the
        // launcher reaps it, so neither this look nor the kill can reach
        // another process.
        siginfo_t info {};
        if (child > 0 && waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child)
            endedFirst = 1;
        endSignal = signal;
    }
    if (child > 0) kill(child, signal);
    errno = saved;
}

sigset_t passedOnSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : PASSED_ON) sigaddset(&set, signal);
    return set;
}

// Installed from before the fork until the child is reaped. The signals are
// held back from the fork until the handler is in place, so none that comes
// in between ends the launcher; the child gets its own mask back before exec.
class SignalsPassedOn {
public:
    SignalsPassedOn() {
        endSignal = 0;
        endedFirst = 0;
        const sigset_t set = passedOnSet();
        blocked_ = sigprocmask(SIG_BLOCK, &set, &mask_) == 0;
    }
    // The parent's half, once the child exists: handlers in, signals let through.
    void start(pid_t child) {
        forwardTo = static_cast<sig_atomic_t>(child);
        struct sigaction action {};
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        // One handler at a time: the first request to end is the one recorded.
        for (int signal : PASSED_ON) sigaddset(&action.sa_mask, signal);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < PASSED_COUNT; ++i) {
            struct sigaction old {};
            if (sigaction(PASSED_ON[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
            installed_[i] = sigaction(PASSED_ON[i], &action, &old_[i]) == 0;
        }
        unblock();
    }
    // The child has ended (or cannot be waited for): nothing is passed on
    // any more, before the pid is given back by reaping it.
    void stop() {
        const sigset_t set = passedOnSet();
        sigprocmask(SIG_BLOCK, &set, nullptr);
        forwardTo = 0;
    }
    const sigset_t& mask() const { return mask_; }
    ~SignalsPassedOn() {
        for (size_t i = 0; i < PASSED_COUNT; ++i)
            if (installed_[i]) sigaction(PASSED_ON[i], &old_[i], nullptr);
        forwardTo = 0;
        unblock();
    }
    SignalsPassedOn(const SignalsPassedOn&) = delete;
    SignalsPassedOn& operator=(const SignalsPassedOn&) = delete;

private:
    void unblock() {
        if (blocked_) sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }

    sigset_t mask_ {};
    bool blocked_ = false;
    struct sigaction old_[PASSED_COUNT] {};
    bool installed_[PASSED_COUNT] = {};
};

// Waits until the child has ended without reaping it: 1 when it has, 0 when
// it still runs (only with WNOHANG), -1 when it cannot be waited for.
int waitForEnd(pid_t pid, int options) {
    for (;;) {
        siginfo_t info {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | options) == 0)
            return info.si_pid == pid ? 1 : 0;
        if (errno != EINTR) return -1;
    }
}

pid_t waitRetrying(pid_t pid, int* waitStatus, int options) {
    pid_t r;
    do {
        r = waitpid(pid, waitStatus, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

JavaResults* launchJavaVM(char** args, ChildEnd& end, bool (*whileWaiting)(), const std::vector<std::string>& given) {
    auto* results = static_cast<JavaResults*>(calloc(1, sizeof(JavaResults)));
    if (!results) return nullptr;
    end = {};

    int execError = 0;
    SignalsPassedOn passedOn;
    pid_t jvmProcess = startChild(args, given, passedOn.mask(), &execError);
    if (jvmProcess < 0) {
        setLaunchFailure(results, forkFailedMsg, errno);
        return results;
    }

    passedOn.start(jvmProcess);
    int ended = 0;
    if (whileWaiting) {
        // Poll while the caller has work (files waiting to be handed over get
        // their retry timer's turns), else simply wait.
        const struct timespec sleepTime = {0, 500000000};
        for (;;) {
            ended = waitForEnd(jvmProcess, WNOHANG);
            if (ended != 0 || !whileWaiting()) break;
            nanosleep(&sleepTime, nullptr);
        }
    }
    if (ended == 0) ended = waitForEnd(jvmProcess, 0);
    const int waitError = errno;
    passedOn.stop();
    int exitCode = 0;
    if (ended < 0 || waitRetrying(jvmProcess, &exitCode, 0) < 0) {
        setLaunchFailure(results, waitFailedMsg, ended < 0 ? waitError : errno);
        return results;
    }
    results->launchResult = childStatus(exitCode);
    // A java that never started is reported whatever came after.
    if (execError != 0) {
        setExecFailure(results, args[0], execError);
        return results;
    }
    end.endSignal = static_cast<int>(endSignal);
    // Told to end, the launcher ends as told (the JVM may have died of the
    // signal in its own start with some other code), unless the child had
    // already ended by itself.
    if (end.endSignal != 0 && !endedFirst) results->launchResult = 128 + end.endSignal;
    return results;
}
