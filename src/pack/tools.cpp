// SPDX-License-Identifier: Apache-2.0
// Files and programs for korvane-pack.
#include "pack/tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shared/messages.h"

// Runs outside programs and does the file work around them: copying, scanning, listing and
// time-stamping trees. Failures are thrown as Failure with a ready message; a stop signal is
// thrown as Interrupted, so that destructors clean up on the way out. The signal handler only
// records the signal and kills the running tool's group, while runTool and copyFile turn the
// record into the exception. Input passes through scanInput, which decides what each entry
// becomes, and then copyInput, which relies on the scan's order. Listings are sorted and times can
// be fixed, so that directory order and the clock need not show in the result.
extern char** environ;

namespace fs = std::filesystem;

namespace pack {

namespace {
// The tool running now, so that an interruption ends it too.
volatile pid_t runningChild = -1;
// Stays 0 until a stop signal comes and is not cleared here, so later calls of runTool and
// copyFile also throw Interrupted.
volatile sig_atomic_t stopSignal = 0;

// The tool runs in a process group of its own, so that its children (the
// tar and compressor under dpkg-deb) stop with it at once.
void onStopSignal(int sig) {
    // Set before the kill: runTool wakes when the tool dies and must already see the flag, or it
    // would report a tool failure instead of an interruption.
    stopSignal = sig;
    // A negative pid addresses the whole group. The test matters: with the idle value -1 the
    // negation would name process 1.
    if (runningChild > 0) kill(-runningChild, SIGKILL);
}
}  // namespace

void catchStopSignals() {
    struct sigaction sa {};
    // No SA_RESTART is set, so blocking calls may return EINTR; the read, write and waitpid loops
    // below retry on it.
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// Gives the signal's number, or 0 when none has come.
int stoppedBy() { return stopSignal; }

namespace {
bool verboseRun = false;
}  // namespace

void setVerbose(bool on) { verboseRun = on; }

void step(const char* what) { fprintf(stderr, packStepMsg, what); }

// Formats twice: the first pass only measures, the second writes into a string of that size.
// Arguments are those of printf, so a std::string must be passed as c_str().
std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    // A va_list can be walked only once, and there are two passes.
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The length n leaves out the closing NUL, hence the + 1: 7 under "%02d" gives n = 2 and a
    // limit of 3, and the NUL lands on the string's own terminator.
    if (n > 0) vsnprintf(out.data(), out.size() + 1, fmt, ap);
    va_end(ap);
    return out;
}

// Runs argv[0] with stdout and stderr joined in one pipe and waits for it. A tool that fails is no
// exception here: its status and output are returned, and runChecked is the variant that throws.
// Only a stop signal throws.
ToolResult runTool(const std::vector<std::string>& argv, const std::string& cwd) {
    ToolResult result;
    if (verboseRun) {
        std::string command;
        for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
        fprintf(stderr, packCommandMsg, command.c_str());
    }
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the tool; the copies dup2 makes on 1
    // and 2 do not inherit the flag and stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.output = strerror(errno);
        return result;
    }
    std::vector<char*> args;
    // The pointers lead into argv's strings, which stay alive and unchanged until the exec. execv
    // needs the closing null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        // With /dev/null as its input a tool that asks a question gets end of file instead of
        // waiting for the terminal.
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        // _exit, not exit: the child must not flush stdio buffers or run exit handlers it copied
        // from the parent. 126 and 127 follow the shell's custom for a command that cannot be run.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        // Descriptor 2 is the pipe by now, so this text reaches the caller in result.output.
        dprintf(2, "%s: %s\n", args[0], strerror(errno));
        _exit(127);
    }
    // The parent's write end has to go, or the read loop would never see end of file.
    close(fds[1]);
    // Also here: the signal may come before the child has made its group.
    if (pid > 0) setpgid(pid, pid);
    runningChild = pid;
    // Catches a signal that came before runningChild was set, when the handler had no group to
    // kill.
    if (stopSignal && pid > 0) kill(-pid, SIGKILL);
    if (pid < 0) {
        close(fds[0]);
        result.output = strerror(errno);
        return result;
    }
    char buf[8192];
    for (;;) {
        // Reads to the end before waiting: a tool that writes more than the pipe holds would
        // otherwise block while the parent waits for it.
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) result.output.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    runningChild = -1;
    // Whatever the stopped tool left running in its group goes with it.
    if (stopSignal) kill(-pid, SIGKILL);
    // A tool ended by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Thrown only after the tool is reaped and the pipe closed, so nothing of this run is left
    // behind.
    if (stopSignal) throw Interrupted{};
    return result;
}

std::string runChecked(const std::vector<std::string>& argv, const std::string& cwd) {
    ToolResult r = runTool(argv, cwd);
    if (r.status != 0) {
        std::string command;
        for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
        throw Failure{format(packToolFailedMsg, command.c_str(), r.output.c_str())};
    }
    return r.output;
}

// Looks for the system's own wording of a full disk, an exceeded quota or a read-only file system
// in a tool's output. It matches only when the tool words the error as strerror does here; ""
// means none was found.
std::string writeFailureIn(const std::string& output) {
    for (int e : {ENOSPC, EDQUOT, EROFS})
        if (output.find(strerror(e)) != std::string::npos) return strerror(e);
    return "";
}

std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream in(path ? path : "");
    for (std::string dir; std::getline(in, dir, ':');) {
        // Skips empty and relative PATH entries, which would depend on the current folder.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + "/" + name;
        // X_OK alone would also accept a folder, whose x bit means search permission.
        if (access(candidate.c_str(), X_OK) == 0 && isFile(candidate)) {
            std::error_code ec;
            fs::path real = fs::canonical(candidate, ec);
            return ec ? candidate : real.string();
        }
    }
    return std::nullopt;
}

bool isDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// lstat does not follow links, so a dangling link exists here, while isDir and isFile judge a link
// by its target.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw Failure{format(packUnreadableMsg, path.c_str(), strerror(errno))};
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

namespace {

// Writes all of data to fd; false with errno set when a write fails. A short
// write is retried, so a full disk reports ENOSPC, not a shortfall.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A file opened for writing, closed once; close's own error counts (a
// delayed write error may only show there).
struct OutFile {
    int fd = -1;
    explicit OutFile(const std::string& path, int mode)
        : fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode))) {}
    ~OutFile() {
        if (fd >= 0) ::close(fd);
    }
    bool close() {
        int f = fd;
        // Cleared before the result is known, so the destructor does not close the same number
        // again even when close fails.
        fd = -1;
        return ::close(f) == 0;
    }
};

// Call it right after the failing call: the message is made from errno.
[[noreturn]] void writeFailed(const std::string& path) {
    throw Failure{format(packWriteMsg, path.c_str(), strerror(errno))};
}

}  // namespace

void writeFile(const std::string& path, const std::string& content, int mode) {
    OutFile out(path, mode);
    // The chain stops at the first step that fails, which leaves that step's errno for the
    // message.
    if (out.fd < 0 || !writeAll(out.fd, content.data(), content.size()) || !out.close()) writeFailed(path);
    // open narrows the mode by the umask and ignores it for a file that exists already; chmod sets
    // it exactly.
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

void makeDirs(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) throw Failure{format(packWriteMsg, path.c_str(), ec.message().c_str())};
    chmod(path.c_str(), 0755);
}

void copyFile(const std::string& from, const std::string& to, int mode) {
    // A stop between two tools is noticed here too: copying is most of the work.
    if (stopSignal) throw Interrupted{};
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw Failure{format(packUnreadableMsg, from.c_str(), strerror(errno))};
    struct InGuard {
        int fd;
        ~InGuard() { close(fd); }
    } guard{in};
    // Replaced, not written through: the target may be a link or a file
    // another name shares.
    if (unlink(to.c_str()) != 0 && errno != ENOENT) writeFailed(to);
    // Private and writable while it fills; the wanted mode comes once the content is complete.
    OutFile out(to, 0600);
    if (out.fd < 0) writeFailed(to);
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure{format(packUnreadableMsg, from.c_str(), strerror(errno))};
        }
        if (n == 0) break;
        if (!writeAll(out.fd, buf.data(), static_cast<size_t>(n))) writeFailed(to);
    }
    if (!out.close()) writeFailed(to);
    chmod(to.c_str(), static_cast<mode_t>(mode));
}

void copyTree(const std::string& from, const std::string& to) {
    makeDirs(to);
    // The list is sorted and marks folders with a slash, so "a/" comes before "a/b" and each
    // folder is made before its content.
    for (const auto& rel : listTree(from)) {
        std::string source = from + "/" + rel, target = to + "/" + rel;
        struct stat st;
        if (lstat(source.c_str(), &st) != 0) throw Failure{format(packUnreadableMsg, source.c_str(), strerror(errno))};
        if (S_ISDIR(st.st_mode)) {
            makeDirs(target);
        } else if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            fs::path link = fs::read_symlink(source, ec);
            if (ec) throw Failure{format(packUnreadableMsg, source.c_str(), ec.message().c_str())};
            // The link's text is copied as it stands, even when it leads nowhere.
            if (symlink(link.c_str(), target.c_str()) != 0) writeFailed(target);
        } else if (S_ISREG(st.st_mode)) {
            // Drops setuid, setgid, sticky and the write bits of group and others: 04775 becomes
            // 0755.
            copyFile(source, target, static_cast<int>(st.st_mode & 0755));
        }
    }
}

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Evens out modes that differ between machines: 0775 becomes 0755, and a .jar of 0755 becomes
// 0644, as it needs no execute bit here.
unsigned keptMode(const std::string& rel, unsigned mode) {
    mode &= 0755;
    if (endsWith(rel, ".jar")) mode &= ~0111u;
    return mode;
}

// Appends the entries below rel, "" being the root itself, each folder before its content. Links
// are not descended into, so a link cycle cannot cause endless recursion.
void scanFolder(const std::string& realRoot, const std::string& rel, std::vector<InputEntry>& out) {
    std::string dir = rel.empty() ? realRoot : realRoot + "/" + rel;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    if (ec) throw Failure{format(packUnreadableMsg, dir.c_str(), ec.message().c_str())};
    // Directory order depends on the file system; sorting gives the same entries in the same order
    // anywhere.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        InputEntry e;
        e.rel = rel.empty() ? name : rel + "/" + name;
        std::string path = realRoot + "/" + e.rel;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) throw Failure{format(packUnreadableMsg, path.c_str(), strerror(errno))};
        if (S_ISLNK(st.st_mode)) {
            // Follows the link to its very end; a dangling or circular one fails here.
            fs::path real = fs::canonical(path, ec);
            if (ec) throw Failure{format(packBadLinkMsg, path.c_str(), ec.message().c_str())};
            std::string target = real.string();
            struct stat ts;
            if (stat(target.c_str(), &ts) != 0) throw Failure{format(packBadLinkMsg, path.c_str(), strerror(errno))};
            // The added slash keeps a neighbour out: /in/app2/x does not lie in /in/app.
            if (target == realRoot || target.rfind(realRoot + "/", 0) == 0) {
                e.kind = InputEntry::Link;
                e.source = target;
                // Made relative to the link's folder, so the copy points into its own tree: lib/x
                // leading to jars/a.jar becomes ../jars/a.jar.
                e.link = real.lexically_relative(fs::path(path).parent_path()).string();
            } else if (S_ISREG(ts.st_mode) && endsWith(name, ".jar")) {
                e.kind = InputEntry::File;
                e.source = target;
                e.mode = keptMode(name, ts.st_mode);
            } else {
                throw Failure{format(packLinkOutsideMsg, path.c_str(), target.c_str())};
            }
            out.push_back(e);
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = InputEntry::Folder;
            e.source = path;
            out.push_back(e);
            scanFolder(realRoot, e.rel, out);
        } else if (S_ISREG(st.st_mode)) {
            e.source = path;
            e.mode = keptMode(name, st.st_mode);
            out.push_back(e);
        } else {
            throw Failure{format(packNotFileMsg, path.c_str())};
        }
    }
}

}  // namespace

std::vector<InputEntry> scanInput(const std::string& root) {
    std::error_code ec;
    // The root must be resolved too, as scanFolder compares resolved link targets with it as text.
    std::string realRoot = fs::canonical(root, ec).string();
    if (ec) throw Failure{format(packUnreadableMsg, root.c_str(), ec.message().c_str())};
    std::vector<InputEntry> out;
    scanFolder(realRoot, "", out);
    return out;
}

// Needs the order scanInput gives, parents first. A link may be made before its target, as symlink
// does not check it.
void copyInput(const std::vector<InputEntry>& entries, const std::string& to) {
    makeDirs(to);
    for (const auto& e : entries) {
        std::string target = to + "/" + e.rel;
        if (e.kind == InputEntry::Folder) {
            makeDirs(target);
        } else if (e.kind == InputEntry::Link) {
            if (symlink(e.link.c_str(), target.c_str()) != 0)
                throw Failure{format(packWriteMsg, target.c_str(), strerror(errno))};
        } else {
            copyFile(e.source, target, static_cast<int>(e.mode));
        }
    }
}

void removeTree(const std::string& path) {
    // Errors are dropped on purpose of use in destructors, which must not throw; a missing path is
    // no error.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    // Resolves links in the part that exists and only tidies the rest, so the path need not exist
    // yet.
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return p.string();
}

// A trailing slash counts: "a/b/" has the base name "" and the folder "a/b".
std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }
std::string dirName(const std::string& path) { return fs::path(path).parent_path().string(); }

// Paths relative to root, without root itself; a root that cannot be opened gives an empty list.
std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Lexically: fs::relative would follow a link (the package's absolute
        // /usr/bin link) into whatever the build machine has installed there.
        std::string rel = it->path().lexically_relative(root).string();
        // is_directory follows links, so the second test keeps a link to a folder from being
        // marked as one. rpmSpec tells folders by this slash.
        if (it->is_directory() && !it->is_symlink()) rel += "/";
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Call it after the last change to the tree, since adding a file renews its folder's time. Links
// get the time themselves, not their targets.
void setTimes(const std::string& root, int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    for (const auto& rel : listTree(root)) utimensat(AT_FDCWD, (root + "/" + rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
    utimensat(AT_FDCWD, root.c_str(), times, 0);
}

std::string isoDate(int64_t epoch) {
    time_t t = static_cast<time_t>(epoch);
    struct tm utc;
    gmtime_r(&t, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so epoch 0 gives 1970-01-01, in UTC whatever the
    // local zone.
    return format("%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

int64_t buildTime(bool* fromEnvironment) {
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    if (fromEnvironment) *fromEnvironment = false;
    if (epoch && *epoch) {
        char* end = nullptr;
        errno = 0;
        long long v = strtoll(epoch, &end, 10);
        // Only a whole, non-negative number in range counts; "12x", "-1" or an overflow falls back
        // to the clock. errno is cleared first because strtoll sets it only on failure.
        if (errno == 0 && end && *end == '\0' && v >= 0) {
            if (fromEnvironment) *fromEnvironment = true;
            return v;
        }
    }
    return static_cast<int64_t>(time(nullptr));
}

Staging::Staging(const std::string& parent) {
    std::string templ = parent + "/.korvane-pack-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // NUL.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw Failure{format(packWriteMsg, parent.c_str(), strerror(errno))};
    path_ = buf.data();
    // mkdtemp makes the folder with mode 0700; this opens it for reading by others.
    chmod(path_.c_str(), 0755);
}

// Also runs when Failure or Interrupted unwinds the stack, so a broken-off build takes its staged
// files with it.
Staging::~Staging() { removeTree(path_); }

// Fixed English names, free of the locale, indexed by tm_wday (0 is Sunday) and tm_mon (0 is
// January).
const char* const englishDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const englishMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace pack
