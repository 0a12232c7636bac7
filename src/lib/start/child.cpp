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
pid_t startChild(char** args, const std::vector<std::string>& given, int* execError) {
    *execError = 0;
    // Built before the fork: the child may only call what is safe after one.
    std::vector<char*> env = childEnvironment(given);
    int report[2];
    const bool piped = pipe2(report, O_CLOEXEC) == 0;
    pid_t child = fork();
    if (child == 0) {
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

// While the launcher waits for its java child, the signals that ask a
// program to end are the child's: they are passed on, the launcher goes on
// waiting, and the child's end is the launcher's result (a launcher that ended
// at once would leave the application running, adopted by init). A signal the
// launcher was started ignoring stays ignored, as the child ignores it too.
volatile sig_atomic_t forwardTo = 0;

void forwardSignal(int signal) {
    pid_t child = static_cast<pid_t>(forwardTo);
    if (child > 0) kill(child, signal);
}

class SignalsPassedOn {
public:
    explicit SignalsPassedOn(pid_t child) {
        forwardTo = static_cast<sig_atomic_t>(child);
        struct sigaction action {};
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < COUNT; ++i) {
            struct sigaction old {};
            if (sigaction(SIGNALS[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
            installed_[i] = sigaction(SIGNALS[i], &action, &old_[i]) == 0;
        }
    }
    ~SignalsPassedOn() {
        for (size_t i = 0; i < COUNT; ++i)
            if (installed_[i]) sigaction(SIGNALS[i], &old_[i], nullptr);
        forwardTo = 0;
    }
    SignalsPassedOn(const SignalsPassedOn&) = delete;
    SignalsPassedOn& operator=(const SignalsPassedOn&) = delete;

private:
    static constexpr size_t COUNT = 3;
    static constexpr int SIGNALS[COUNT] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction old_[COUNT] {};
    bool installed_[COUNT] = {false, false, false};
};

pid_t waitRetrying(pid_t pid, int* waitStatus, int options) {
    pid_t r;
    do {
        r = waitpid(pid, waitStatus, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

JavaResults* launchJavaVM(char** args, bool (*whileWaiting)(), const std::vector<std::string>& given) {
    auto* results = static_cast<JavaResults*>(calloc(1, sizeof(JavaResults)));
    if (!results) return nullptr;

    int execError = 0;
    pid_t jvmProcess = startChild(args, given, &execError);
    if (jvmProcess < 0) {
        setLaunchFailure(results, forkFailedMsg, errno);
        return results;
    }

    SignalsPassedOn passedOn(jvmProcess);
    pid_t finishedProcess = 0;
    int exitCode = 0;
    if (whileWaiting) {
        // Poll while the caller has work (files waiting to be handed over get
        // their retry timer's turns), else simply wait.
        const struct timespec sleepTime = {0, 500000000};
        for (;;) {
            finishedProcess = waitRetrying(jvmProcess, &exitCode, WNOHANG);
            if (finishedProcess != 0 || !whileWaiting()) break;
            nanosleep(&sleepTime, nullptr);
        }
    }
    if (finishedProcess == 0) finishedProcess = waitRetrying(jvmProcess, &exitCode, 0);
    if (finishedProcess < 0) {
        setLaunchFailure(results, waitFailedMsg, errno);
        return results;
    }
    results->launchResult = childStatus(exitCode);
    if (execError != 0) setExecFailure(results, args[0], execError);
    return results;
}
