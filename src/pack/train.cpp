// SPDX-License-Identifier: Apache-2.0
// korvane-pack's training run.
//
//   fork ─> private mount and network namespaces; the staged installation
//           bound at its installed path; a user nobody else is
//        ─> private Xvfb and session bus ─> the launcher (or the packager's
//           own command), KORVANE_TRAINING set: the application launcher jar
//           ends it once the first window is up and the event queue idle
//        ─> at the time bound SIGTERM, then SIGKILL; then the wait for the
//           cache's own second step (Java 25) to put the archive in place
//   the archive and its key are copied into startup-cache/, read-only.
#include "pack/train.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "shared/messages.h"
#include "pack/tools.h"

namespace pack {
namespace {

constexpr uid_t NOBODY = 65534;
constexpr int SETTLE_SECONDS = 600;  // the create step's own bound
constexpr int TERM_GRACE_SECONDS = 20;  // the VM writes its archive as it ends

void sleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

// Waits up to seconds for pid; true when it ended.
bool waitBounded(pid_t pid, int seconds) {
    for (long i = 0; i < seconds * 10L; ++i) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        sleepMs(100);
    }
    return false;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out, int keepFd) {
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    return pid;
}

void stopGroup(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string readLineFrom(int fd, int seconds) {
    std::string line;
    for (long i = 0; i < seconds * 100L; ++i) {
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line += c;
            continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return line;
        sleepMs(10);
    }
    return line;
}

// The cache's folders (one per official name) in the training's cache home.
std::vector<std::string> cacheFolders(const std::string& dir) {
    std::vector<std::string> out;
    std::string base = dir + "/cache/korvane";
    if (DIR* d = opendir(base.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && isDir(base + "/" + name)) out.push_back(base + "/" + name);
        }
        closedir(d);
    }
    return out;
}

// Until no lock in the cache folder is held (the Java 25 second step holds one).
void waitForCache(const std::string& folder) {
    for (int i = 0; i < SETTLE_SECONDS * 10; ++i) {
        bool busy = false;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* e = readdir(dir)) {
                std::string name = e->d_name;
                if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0) continue;
                int fd = open((folder + "/" + name).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
                if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) busy = true;
                if (fd >= 0) close(fd);
            }
            closedir(dir);
        }
        if (!busy) return;
        sleepMs(100);
    }
}

void chownTree(const std::string& path, uid_t uid, gid_t gid) {
    if (lchown(path.c_str(), uid, gid) != 0) return;
    for (const auto& rel : listTree(path)) {
        std::string full = path + "/" + rel;
        if (!full.empty() && full.back() == '/') full.pop_back();
        if (lchown(full.c_str(), uid, gid) != 0) return;
    }
}

bool writeSmall(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// The private namespaces: from here nothing reaches the network or the
// system's mounts. As another user than root, a user namespace makes them.
std::string enterNamespaces(const std::string& inst, const std::string& installedPath) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) return std::string("unshare: ") + strerror(errno);
        writeSmall("/proc/self/setgroups", "deny");
        if (!writeSmall("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !writeSmall("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return "cannot map the user into its namespace";
    } else if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return std::string("unshare: ") + strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("mount: ") + strerror(errno);
    std::string parent = dirName(installedPath);
    if (!isDir(installedPath)) {
        if (!isDir(parent)) return parent + " is not a folder on this machine";
        // A tmpfs hides what the folder holds: only /opt, which the system does not run from.
        if (parent != "/opt") return installedPath + " does not exist on this machine to train there";
        // A tmpfs over the parent gives the mount point without touching the system.
        if (mount("tmpfs", parent.c_str(), "tmpfs", 0, "mode=0755") != 0 || mkdir(installedPath.c_str(), 0755) != 0)
            return std::string("tmpfs: ") + strerror(errno);
    }
    if (mount(inst.c_str(), installedPath.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return std::string("bind: ") + strerror(errno);
    return "";
}

// The training itself, in the forked child; its exit code says how it went.
[[noreturn]] void trainInChild(const Plan& p, const std::string& inst, const std::string& installedPath,
                               const std::string& dir, const std::string& xvfb, const std::string& bus) {
    std::string why = enterNamespaces(inst, installedPath);
    int log = open((dir + "/training.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (!why.empty()) {
        dprintf(log, "%s\n", why.c_str());
        _exit(3);
    }
    if (geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) {
            dprintf(log, "cannot become an unprivileged user: %s\n", strerror(errno));
            _exit(3);
        }
    }
    std::vector<std::string> base{"PATH=/usr/bin:/bin", "HOME=" + dir + "/home", "XDG_CACHE_HOME=" + dir + "/cache",
                                  "LANG=C.UTF-8", "TMPDIR=" + dir + "/tmp"};
    int displayPipe[2];
    if (pipe2(displayPipe, O_CLOEXEC | O_NONBLOCK) != 0) _exit(3);
    pid_t x = spawn({xvfb, "-displayfd", std::to_string(displayPipe[1]), "-nolisten", "tcp", "-screen", "0",
                     "1280x1024x24"},
                    base, log, displayPipe[1]);
    close(displayPipe[1]);
    std::string display = readLineFrom(displayPipe[0], 30);
    if (display.empty()) {
        dprintf(log, "Xvfb did not start\n");
        stopGroup(x);
        _exit(3);
    }
    int busPipe[2];
    if (pipe2(busPipe, O_CLOEXEC | O_NONBLOCK) != 0) _exit(3);
    pid_t d = spawn({bus, "--session", "--nofork", "--print-address=" + std::to_string(busPipe[1])}, base, log, busPipe[1]);
    close(busPipe[1]);
    std::string address = readLineFrom(busPipe[0], 30);

    std::vector<std::string> env = base;
    env.push_back("DISPLAY=:" + display);
    if (!address.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    env.push_back("KORVANE_TRAINING=1");
    std::string launcher = installedPath + "/" + p.launcher;
    env.push_back("KORVANE_TRAINING_LAUNCHER=" + launcher);
    std::vector<std::string> argv;
    if (!p.o.trainingCommand.empty()) {
        argv = {"/bin/sh", "-c", p.o.trainingCommand};
    } else {
        argv = {launcher};
        std::istringstream words(p.o.trainingArgs);
        for (std::string w; words >> w;) argv.push_back(w);
    }
    pid_t app = spawn(argv, env, log, -1);
    int bound = atoi(p.o.trainingTime.c_str());
    int code = 0;
    if (!waitBounded(app, bound)) {
        // The VM writes its archive as it ends on SIGTERM too.
        kill(-app, SIGTERM);
        code = 4;
        if (!waitBounded(app, TERM_GRACE_SECONDS)) stopGroup(app);
    }
    for (const std::string& folder : cacheFolders(dir)) waitForCache(folder);
    stopGroup(d);
    stopGroup(x);
    _exit(code);
}

// The cache folder's one archive with its key, of the runtime's kind.
bool findArchive(const std::string& folder, std::string* archive, std::string* key) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() != 20 || (name.compare(16, 4, ".jsa") != 0 && name.compare(16, 4, ".aot") != 0)) continue;
        std::string k = folder + "/" + name.substr(0, 16) + ".key";
        if (!isFile(k)) continue;
        *archive = folder + "/" + name;
        *key = k;
        found = true;
    }
    closedir(dir);
    return found;
}

}  // namespace

void trainStartupArchive(const Plan& p, const std::string& inst, const std::string& installedPath) {
    const Options& o = p.o;
    if (o.runtime != "bundled" || !o.startupCache) return;
    if (!o.training) {
        printf(packNoTrainingMsg, "--no-training");
        fflush(stdout);
        return;
    }
    if (o.arch != KORVANE_PACK_HOST_ARCH) {
        printf(packNoTrainingMsg, ("a runtime for " + o.arch + " cannot be trained on this machine").c_str());
        return;
    }
    // Java 17 to 24 lay the archive on the runtime's own, which a .deb makes
    // anew when it is installed: a trained one could not follow it.
    std::string release = isFile(inst + "/jre/release") ? readFile(inst + "/jre/release") : "";
    size_t at = release.find("JAVA_VERSION=\"");
    int feature = at == std::string::npos ? 0 : atoi(release.c_str() + at + 14);
    if (feature < 25 && !isFile(inst + "/jre/lib/server/classes.jsa")) {
        printf(packNoTrainingMsg, "the runtime's own class archive is made at installation, and a Java 17 to 24 archive "
                                  "is bound to it; the first start makes one");
        fflush(stdout);
        return;
    }
    auto xvfb = findOnPath("Xvfb");
    auto bus = findOnPath("dbus-daemon");
    if (!xvfb || !bus) {
        printf(packNoTrainingMsg, "Xvfb and dbus-daemon are needed to train it");
        return;
    }
    // The archive records the class path's times; the package gives every
    // file this one, so the training sees them as they will be installed.
    setTimes(inst, p.epoch);

    const char* tmp = getenv("TMPDIR");
    std::string base = !o.temp.empty() ? absolute(o.temp) : tmp && *tmp == '/' ? tmp : "/tmp";
    std::string pattern = base + "/korvane-training-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw Failure{format(packWriteMsg, pattern.c_str(), strerror(errno))};
    std::string dir = buffer.data();
    for (const char* sub : {"/home", "/cache", "/tmp"}) makeDirs(dir + sub);
    writeFile(dir + "/training.log", "");
    if (geteuid() == 0) chownTree(dir, NOBODY, NOBODY);
    chmod(dir.c_str(), 0700);

    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0) throw Failure{format(packWriteMsg, dir.c_str(), strerror(errno))};
    if (child == 0) trainInChild(p, inst, installedPath, dir, *xvfb, *bus);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;

    std::string archive, key;
    bool found = false;
    for (const std::string& folder : cacheFolders(dir)) found = found || findArchive(folder, &archive, &key);
    if (code != 3 && found) {
        std::string shipped = inst + "/startup-cache";
        makeDirs(shipped);
        chmod(shipped.c_str(), 0755);
        std::string ext = archive.substr(archive.size() - 4);
        copyFile(archive, shipped + "/startup" + ext, 0444);
        copyFile(key, shipped + "/startup.key", 0444);
        struct stat st;
        stat(archive.c_str(), &st);
        printf(packTrainedMsg, static_cast<unsigned long long>(st.st_size),
               code == 4 ? " (ended at the time bound)" : "");
    } else {
        std::string log = readFile(dir + "/training.log");
        if (log.size() > 2000) log = log.substr(log.size() - 2000);
        printf(packNoTrainingMsg, code == 3 ? ("the training run could not start: " + log).c_str()
                                            : "the training run made no archive");
    }
    fflush(stdout);
    removeTree(dir);
}

}  // namespace pack
