// SPDX-License-Identifier: Apache-2.0
// Files and programs for korvane-pack: running the JDK's tools and dpkg-deb,
// copying trees, and writing files with fixed times for reproducible output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pack {

// A failure of the packaging: its message is the user's whole error text.
struct Failure {
    std::string message;
};

// A stop signal arrived: the run ends and its staging folder goes.
struct Interrupted {};

// SIGINT, SIGTERM and SIGHUP end the running tool and make the next check throw Interrupted.
void catchStopSignals();
int stoppedBy();

// --verbose: every command run is printed on standard error.
void setVerbose(bool on);
// One line on standard error for a step that takes a while.
void step(const char* what);

// printf-style text without a fixed-size buffer.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

struct ToolResult {
    int status = -1;     // exit code, or 128 + signal
    std::string output;  // standard output and error together
};

// Runs argv (argv[0] a path) in cwd (empty: the current folder) and waits.
ToolResult runTool(const std::vector<std::string>& argv, const std::string& cwd = "");
// Runs it and throws a Failure naming the tool when it does not end with 0.
std::string runChecked(const std::vector<std::string>& argv, const std::string& cwd = "");

// The system's text for a write that failed for want of room (a full disk,
// a quota, a read-only file system) when a tool's output holds it, else "".
std::string writeFailureIn(const std::string& output);

// A program on PATH, resolved through links; nullopt when none.
std::optional<std::string> findOnPath(const std::string& name);

bool isDir(const std::string& path);
bool isFile(const std::string& path);
bool exists(const std::string& path);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content, int mode = 0644);
void makeDirs(const std::string& path);
// Copies a file (following links) and gives it mode.
void copyFile(const std::string& from, const std::string& to, int mode = 0644);
// Copies a tree as it is: folders, files (modes kept up to 0755) and links
// as links. Every failure keeps the system's own reason (a full disk says so).
void copyTree(const std::string& from, const std::string& to);

// One entry of the packager's input folder, as it will be copied.
struct InputEntry {
    enum Kind { Folder, File, Link } kind = File;
    std::string rel;     // relative to the input folder
    std::string source;  // the file read (links resolved)
    std::string link;    // Link: the relative link written instead
    unsigned mode = 0644;
};
// The input's entries in name order. A link to something inside the input is
// kept as a relative link (one file, not two); a link to a jar outside it is
// followed (the packager's jars are often links into the system); a link
// leaving it to anything else, a dangling link and anything but files and
// folders are refused with a Failure naming the entry. Modes are kept but
// never widened beyond 0755, and a jar loses its executable bits.
std::vector<InputEntry> scanInput(const std::string& root);
void copyInput(const std::vector<InputEntry>& entries, const std::string& to);
void removeTree(const std::string& path);
std::string absolute(const std::string& path);
std::string baseName(const std::string& path);
std::string dirName(const std::string& path);

// Every entry of a tree, relative, in name order; folders end in '/'.
std::vector<std::string> listTree(const std::string& root);
// Sets every entry's time (links themselves included) to seconds since 1970.
void setTimes(const std::string& root, int64_t seconds);

// YYYY-MM-DD of seconds since 1970, in UTC.
std::string isoDate(int64_t epoch);

// SOURCE_DATE_EPOCH when set to a number, else the current time.
int64_t buildTime(bool* fromEnvironment = nullptr);

// A folder made under parent and removed again unless kept.
class Staging {
public:
    explicit Staging(const std::string& parent);
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// English day and month abbreviations for dates in package metadata,
// whatever the locale (changelogs, Release files).
extern const char* const englishDays[7];
extern const char* const englishMonths[12];

}  // namespace pack
