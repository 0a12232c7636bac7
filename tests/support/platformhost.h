// SPDX-License-Identifier: Apache-2.0
// Shared by the splash and D-Bus end-to-end tests: the platform host and the
// stand-in instance as background processes, and the GTK environment.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace ph {

inline std::string hostPath() { return kt::buildDir() + "/tests/platform/kv_platformhost"; }
inline std::string instancePath() { return kt::buildDir() + "/tests/platform/kv_dbus_instance"; }
inline std::string wmclosePath() { return kt::buildDir() + "/tests/platform/kv_wmclose"; }

// A GTK process on a private X server, isolated from the session it runs in.
inline kt::Env gtkEnv(const std::string& display, const std::string& gtk4, const std::string& runtimeDir) {
    return {
        {"DISPLAY", display},
        {"ZYT_GTK4", gtk4},
        {"GDK_BACKEND", "x11"},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
        {"XDG_RUNTIME_DIR", runtimeDir},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
    };
}

// A background process whose standard output is read line by line.
class Process {
public:
    Process(const std::vector<std::string>& argv, const kt::Env& env, const std::string& dir, const std::string& tag)
        : out_(dir + "/" + tag + ".out"), err_(dir + "/" + tag + ".err") {
        kt::RunOptions options;
        options.env = env;
        options.cwd = dir;
        pid_ = kt::spawn(argv, options, out_, err_);
    }
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    std::vector<std::string> lines() const { return kt::readLines(out_); }
    std::string err() const { return kt::readFile(err_); }

    // Waits until line `index` (from 0) has been printed and returns it, or
    // "<missing>" when the process ends or the wait gives up first.
    std::string line(size_t index, int timeoutMs = 60000) const {
        kt::waitFor([&] { return lines().size() > index || !running(); }, timeoutMs);
        auto all = lines();
        return all.size() > index ? all[index] : "<missing>";
    }
    bool printed(const std::string& text, int timeoutMs = 60000) const {
        return kt::waitFor(
            [&] {
                for (const auto& l : lines())
                    if (l == text) return true;
                return false;
            },
            timeoutMs);
    }
    // Exit status (128 + signal when killed), or -1 when still running after the wait.
    int wait(int timeoutMs = 60000) {
        kt::waitFor([&] { return !running(); }, timeoutMs);
        if (pid_ > 0) return -1;
        return status_;
    }

private:
    bool running() const {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }

    std::string out_;
    std::string err_;
    mutable int pid_ = -1;
    mutable int status_ = -1;
};

}  // namespace ph
