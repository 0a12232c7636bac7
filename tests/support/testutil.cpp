// SPDX-License-Identifier: Apache-2.0
// Test helpers: temporary folders, files, child processes, Xvfb and a private bus.
#include "testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Backs the tests with throwaway folders, file access, child processes and private display and bus
// servers. Foreground and background launches share one child routine, which sets up descriptors,
// folder and environment before the exec. A foreground run sends output to files in its own
// temporary folder, polls for the exit and then reads them back. The two servers fork directly,
// report their display number or address through a pipe, and are stopped by their destructors.
extern char** environ;

namespace fs = std::filesystem;

namespace kt {

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/korvane-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overloads keep filesystem errors from being thrown out of the destructor.
    std::error_code ec;
    // Make everything writable/readable first so removal never fails on modes.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows symbolic links, so a link is skipped; otherwise the mode of its target,
        // perhaps outside the folder, would change.
        if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    fs::remove_all(path_, ec);
}

void makeDirs(const std::string& path) { fs::create_directories(path); }

// The inner scope closes and flushes the stream before the mode is set, so a read-only mode such
// as 0444 doesn't hinder the write. The explicit chmod also makes the result independent of the
// umask.
void writeFile(const std::string& path, const std::string& content, int mode) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error("cannot write " + path);
        f << content;
    }
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

// A file that can't be opened reads as an empty string, so callers can't tell it from an empty
// one.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat doesn't follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// A last line without a line break is returned too, so polling a file still being written can show
// a partial line.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream f(path, std::ios::binary);
    std::string line;
    while (std::getline(f, line)) lines.push_back(line);
    return lines;
}

namespace {

// Later steps win: the inherited variables, then KV_QUIET, then the caller's changes, which may
// therefore override or unset KV_QUIET. KV_QUIET is set even with clearEnv.
std::vector<std::string> buildEnv(const RunOptions& options) {
    std::map<std::string, std::string> env;
    if (!options.clearEnv) {
        for (char** e = environ; *e; ++e) {
            const char* eq = strchr(*e, '=');
            // Splits at the first '=', so "A=b=c" becomes A with the value "b=c".
            if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
        }
    }
    // The sample Java side's notice about itself is for installations that
    // ship it by mistake, not for the tests that run it on purpose.
    env["KV_QUIET"] = "1";
    for (const auto& [k, v] : options.env) {
        if (v) env[k] = *v;
        else env.erase(k);
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// The pointers borrow the strings' storage: v must outlive the result and stay unmodified. The
// closing null is what exec requires.
std::vector<char*> cvec(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// In the child: environment, working folder, descriptors, then exec.
[[noreturn]] void execChild(std::vector<std::string> argv, const RunOptions& options, int in, int out, int err) {
    // Leading its own process group lets run() signal the child together with its descendants.
    setpgid(0, 0);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    // With the read end closed, a write to fd raises SIGPIPE or fails with EPIPE.
    for (int fd : options.brokenPipeFds) {
        int p[2];
        if (pipe(p) != 0) _exit(126);
        close(p[0]);
        dup2(p[1], fd);
        // If fd was already free, pipe() may have returned that very number; dup2 then does
        // nothing, and closing p[1] would undo the setup.
        if (p[1] != fd) close(p[1]);
    }
    for (int fd : options.closedFds) close(fd);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // Built before environ is replaced, because buildEnv reads the inherited one.
    auto envStrings = buildEnv(options);
    auto envp = cvec(envStrings);
    auto args = cvec(argv);
    // Search PATH of the child's environment for bare names.
    environ = envp.data();
    execvp(options.executable.empty() ? args[0] : options.executable.c_str(), args.data());
    // 127 means the exec failed, 126 that the setup before it did. _exit keeps the forked copy
    // from running the test program's exit handlers or flushing its buffers.
    _exit(127);
}

// A child killed by SIGKILL (9) gives 137, as a shell would report it.
int decodeStatus(int wstatus, bool* signaled) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) {
        if (signaled) *signaled = true;
        return 128 + WTERMSIG(wstatus);
    }
    return -1;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    TempDir io;
    // Files instead of pipes, so a child with a lot of output can't block on a full pipe while the
    // parent only polls for its exit.
    std::string outPath = io / "out", errPath = io / "err", inPath = io / "in";
    writeFile(inPath, options.input);
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    RunResult r;
    pid_t pid = fork();
    if (pid == 0) execChild(argv, options, in, out, err);
    close(in);
    close(out);
    close(err);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    int wstatus = 0;
    for (;;) {
        pid_t w = waitpid(pid, &wstatus, WNOHANG);
        if (w == pid) break;
        if (w < 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            r.timedOut = true;
            kill(-pid, SIGKILL);
            // Also signals the child itself, in case it hasn't reached setpgid and the group
            // doesn't exist yet. A timed-out run normally ends with status 137 and both flags set.
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reap anything the child left in its process group (for example a re-executed launcher's child).
    kill(-pid, SIGKILL);
    r.status = decodeStatus(wstatus, &r.signaled);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

// The caller owns the returned pid and must reap it. Input is /dev/null; options.input and
// timeoutSeconds have no effect here.
int spawn(const std::vector<std::string>& argv, const RunOptions& options, const std::string& outFile,
          const std::string& errFile) {
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    pid_t pid = fork();
    if (pid == 0) execChild(argv, options, in, out, err);
    close(in);
    close(out);
    close(err);
    return pid;
}

namespace {

// Reads one line from fd with a deadline.
std::string readLineFrom(int fd, int timeoutMs) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Non-blocking reads let the loop check its deadline while the writer is silent. End of file
    // or a timeout returns what has arrived so far, possibly nothing.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line.push_back(c);
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return line;
}

void stopProcess(int pid) {
    // kill() treats zero and negative pids as groups or as every process, so a server that never
    // started must stop here.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Allows about two seconds (100 × 20 ms) for a clean exit before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

Xvfb::Xvfb(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        // The server picks a free display number itself and writes it to the inherited pipe
        // descriptor.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must go, or a server that dies early would never show as
    // end of file and the read would wait out its 20 seconds.
    close(fds[1]);
    pid_ = pid;
    std::string num = readLineFrom(fds[0], 20000);
    close(fds[0]);
    // Without a number display_ stays empty, which makes ok() false.
    if (!num.empty()) display_ = ":" + num;
}

Xvfb::~Xvfb() { stopProcess(pid_); }

DbusDaemon::DbusDaemon() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 2);
        // --nofork keeps the daemon under the forked pid, which the destructor later signals. The
        // address arrives on standard output, here the pipe.
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    pid_ = pid;
    address_ = readLineFrom(fds[0], 20000);
    close(fds[0]);
}

DbusDaemon::~DbusDaemon() { stopProcess(pid_); }

void installTo(const std::string& prefix) {
    auto r = run({"cmake", "--install", buildDir(), "--prefix", prefix});
    if (r.status != 0) throw std::runtime_error("cmake --install failed: " + r.err + r.out);
}

void installAppLauncherTo(const std::string& prefix) {
    installTo(prefix);
    // Needs the installation above for its source jar; overwrite_existing keeps copy_file from
    // failing when the launcher jar is already there.
    std::filesystem::copy_file(prefix + "/plugins/org.korvane.pravint.app_" KV_VERSION ".jar",
                               prefix + "/plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar",
                               std::filesystem::copy_options::overwrite_existing);
}

void writeIni(const std::string& prefix, const std::vector<std::string>& options, const std::vector<std::string>& vmArgs) {
    std::string text;
    for (const auto& o : options) text += o + "\n";
    // Written even when vmArgs is empty. Each argument takes a line of its own.
    text += "-vmargs\n";
    for (const auto& a : vmArgs) text += a + "\n";
    writeFile(prefix + "/korvane.ini", text);
}

std::string exePath() { return KV_EXE; }
std::string libPath() { return KV_LIB; }
std::string jarPath() { return KV_JAR; }
std::string buildDir() { return KV_BUILD_DIR; }
std::string sourceDir() { return KV_SOURCE_DIR; }
std::string libraryFragment() { return KV_FRAGMENT; }

std::string openjdk17Home() { return "/usr/lib/jvm/java-17-openjdk-" KT_DEB_ARCH; }

std::string temurin25Path() { return "/usr/lib/jvm/temurin-25-jdk-" KT_DEB_ARCH; }

std::optional<std::string> temurin25Home() {
    std::string home = temurin25Path();
    // Requires both the java program and the VM library, so an incomplete JDK counts as absent.
    if (exists(home + "/bin/java") && exists(home + "/lib/server/libjvm.so")) return home;
    return std::nullopt;
}

bool waitFor(const std::function<bool()>& predicate, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last check catches a condition met during the final sleep, and gives a timeout of 0
    // exactly one test.
    return predicate();
}

bool busNameOwned(const std::string& address, const std::string& name) {
    RunOptions o;
    o.env = {{"DBUS_SESSION_BUS_ADDRESS", address}};
    o.timeoutSeconds = 10;
    auto r = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                 o);
    // gdbus prints the reply as "(true,)" or "(false,)". A failed call leaves no "true" on
    // standard output, so it reads as not owned.
    return r.out.find("true") != std::string::npos;
}

}  // namespace kt
