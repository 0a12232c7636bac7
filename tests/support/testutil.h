// SPDX-License-Identifier: Apache-2.0
// Test helpers: temporary folders, files, child processes, Xvfb and a private bus.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The architecture the tests were built for, spelled here apart from the
// launcher's own derivation: the -arch word, the folder name runtimes give it
// below lib/, Debian's name for it in JDK homes, and its ELF machine number
// beside that of the other 64-bit processor, and both as messages name them.
#if defined(__aarch64__)
#define KT_ARCH "aarch64"
#define KT_VM_ARCH "aarch64"
#define KT_DEB_ARCH "arm64"
#define KT_ELF_MACHINE 183
#define KT_ELF_FOREIGN_MACHINE 62
#define KT_MACHINE_NAME "AArch64"
#define KT_FOREIGN_MACHINE_NAME "x86-64"
#else
#define KT_ARCH "x86_64"
#define KT_VM_ARCH "amd64"
#define KT_DEB_ARCH "amd64"
#define KT_ELF_MACHINE 62
#define KT_ELF_FOREIGN_MACHINE 183
#define KT_MACHINE_NAME "x86-64"
#define KT_FOREIGN_MACHINE_NAME "AArch64"
#endif

namespace kt {

// A fresh folder under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

void makeDirs(const std::string& path);
void writeFile(const std::string& path, const std::string& content, int mode = 0644);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
std::vector<std::string> readLines(const std::string& path);

// Environment changes for a child: a value sets the variable, nullopt unsets it.
using Env = std::map<std::string, std::optional<std::string>>;

struct RunOptions {
    Env env;
    std::string cwd;
    int timeoutSeconds = 120;
    std::string input;        // fed to standard input
    bool clearEnv = false;    // start from an empty environment (then apply env)
    std::string executable;   // file to execute when argv[0] should differ from it
    std::vector<int> closedFds;      // descriptors closed before the exec (0-2 included)
    std::vector<int> brokenPipeFds;  // descriptors that become a pipe nobody reads
};

struct RunResult {
    int status = -1;     // exit code, or 128 + signal number
    bool signaled = false;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs argv[0] (searched on PATH when it has no '/') and waits for it.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts a process in the background (stdout/stderr to the given files).
int spawn(const std::vector<std::string>& argv, const RunOptions& options,
          const std::string& outFile, const std::string& errFile);

// A private X server; its display name, e.g. ":7".
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1280x1024x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }
    bool ok() const { return pid_ > 0 && !display_.empty(); }

private:
    int pid_ = -1;
    std::string display_;
};

// A private session bus; its address for DBUS_SESSION_BUS_ADDRESS.
class DbusDaemon {
public:
    DbusDaemon();
    ~DbusDaemon();
    DbusDaemon(const DbusDaemon&) = delete;
    DbusDaemon& operator=(const DbusDaemon&) = delete;
    const std::string& address() const { return address_; }
    bool ok() const { return pid_ > 0 && !address_.empty(); }

private:
    int pid_ = -1;
    std::string address_;
};

// Installs the built deliverables and the sample jar into prefix (cmake --install).
void installTo(const std::string& prefix);
// The same, with the application launcher jar copied over the launcher jar, as
// a packager lays out an ordinary application.
void installAppLauncherTo(const std::string& prefix);
// prefix/korvane.ini: the options, then -vmargs and the VM arguments.
void writeIni(const std::string& prefix, const std::vector<std::string>& options, const std::vector<std::string>& vmArgs);

// Build artifacts.
std::string exePath();
std::string libPath();
std::string jarPath();
std::string buildDir();
std::string sourceDir();
// The folder the library installs into, relative to an installation.
std::string libraryFragment();

// Installed JDKs of the build's architecture: OpenJDK 17 is required;
// Temurin 25 may be absent (its home is named for the skip message).
std::string openjdk17Home();
std::optional<std::string> temurin25Home();
std::string temurin25Path();

// Waits up to timeout for a predicate, polling every 50 ms.
bool waitFor(const std::function<bool()>& predicate, int timeoutMs);

// Whether a bus name has an owner on the session bus at address (gdbus).
bool busNameOwned(const std::string& address, const std::string& name);

}  // namespace kt
