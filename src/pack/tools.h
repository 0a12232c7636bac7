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
// Copies a folder's content (links followed) into to, keeping executable bits.
void copyTree(const std::string& from, const std::string& to);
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

}  // namespace pack
