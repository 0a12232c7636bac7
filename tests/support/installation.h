// SPDX-License-Identifier: Apache-2.0
// Temporary installations for end-to-end launches: cmake --install into a fresh
// folder, a launch with a clean environment, and the sample Java side's report.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "testutil.h"

namespace kt {

// One launch as the report file describes it. The defaults stay when a run block lacks a line, so
// exit is -1 for a run that recorded no exit line.
struct ReportRun {
    int number = 0;
    std::string mode;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // "<unset>" when unset
    std::map<std::string, std::string> props;
    int exit = -1;
};

// Reads the report line by line: a "=== run " header opens a new entry, and the lines after it
// fill that entry until the next header. Lines with an unknown prefix are skipped. Args keep their
// order and repeats, while a repeated env or prop name keeps its last value.
inline std::vector<ReportRun> readReport(const std::string& path) {
    std::vector<ReportRun> runs;
    for (const std::string& line : kt::readLines(path)) {
        if (line.rfind("=== run ", 0) == 0) {
            runs.emplace_back();
            // "=== run " is 8 characters, so "=== run 2" yields 2; std::stoi throws if no number
            // follows.
            runs.back().number = std::stoi(line.substr(8));
            continue;
        }
        // Lines before the first header belong to no run, and runs.back() needs a non-empty
        // vector.
        if (runs.empty()) continue;
        ReportRun& r = runs.back();
        auto rest = [&](size_t n) { return line.substr(n); };
        if (line.rfind("mode ", 0) == 0) {
            r.mode = rest(5);
        } else if (line.rfind("arg ", 0) == 0) {
            r.args.push_back(rest(4));
        } else if (line.rfind("env ", 0) == 0) {
            std::string kv = rest(4);
            auto eq = kv.find('=');
            auto sp = kv.find(' ');
            // Whichever separator comes first decides. "A=b c" has '=' at 1 and the space at 3, so
            // A gets "b c"; with the space first, the name before it is marked "<unset>", even if
            // an '=' follows.
            if (eq != std::string::npos && (sp == std::string::npos || eq < sp)) r.env[kv.substr(0, eq)] = kv.substr(eq + 1);
            else if (sp != std::string::npos) r.env[kv.substr(0, sp)] = "<unset>";
        } else if (line.rfind("prop ", 0) == 0) {
            std::string kv = rest(5);
            auto eq = kv.find('=');
            if (eq != std::string::npos) r.props[kv.substr(0, eq)] = kv.substr(eq + 1);
        } else if (line.rfind("exit ", 0) == 0) {
            r.exit = std::stoi(rest(5));
        }
    }
    return runs;
}

struct Jdk {
    std::string label;
    std::string home;
};

inline std::vector<Jdk> allJdks() {
    std::vector<Jdk> jdks{{"OpenJDK17", kt::openjdk17Home()}};
    // The entry stays in the list with an empty home when there is no such JDK, so callers must
    // check home before building paths from it.
    if (auto t = kt::temurin25Home()) jdks.push_back({"Temurin25", *t});
    else jdks.push_back({"Temurin25", ""});
    return jdks;
}

// A fresh installation made by cmake --install.
class Installation {
public:
    Installation() { kt::installTo(dir.path()); }
    std::string exe() const { return dir / "korvane"; }
    std::string lib() const { return dir / ("plugins/" + kt::libraryFragment() + "/korvane_" KV_VERSION ".so"); }
    std::string jar() const { return dir / "plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar"; }
    std::string report() const { return dir / "report.txt"; }
    kt::TempDir dir;
};

// The launch environment: no display, no bus, nothing of the window-system
// variables, so every case starts from the same place.
inline kt::Env baseEnv(const Installation& inst) {
    // Report and counter lie in the installation's own folder, so launches of one installation
    // share them.
    return kt::Env{{"KV_REPORT", inst.report()},
                   {"KV_COUNTER", inst.dir / "counter"},
                   {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                   {"LD_LIBRARY_PATH", std::nullopt},
                   {"ZYT_GTK4", std::nullopt},
                   {"LIBOVERLAY_SCROLLBAR", std::nullopt},
                   {"OXYGEN_DISABLE_INNER_SHADOWS_HACK", std::nullopt},
                   {"GDK_CORE_DEVICE_EVENTS", std::nullopt},
                   {"KV_EXIT", std::nullopt},
                   {"KV_EXITDATA", std::nullopt}};
}

inline kt::RunResult launch(const Installation& inst, std::vector<std::string> args, const kt::Env& extra = {},
                     kt::RunOptions options = {}) {
    args.insert(args.begin(), inst.exe());
    kt::Env env = baseEnv(inst);
    // Later layers win: the base environment, then extra, then options.env. The merged map
    // replaces options.env below, in this function's own copy.
    for (const auto& [k, v] : extra) env[k] = v;
    for (const auto& [k, v] : options.env) env[k] = v;
    options.env = env;
    return kt::run(args, options);
}

inline std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An empty home would give "/bin/java", a path outside any chosen JDK.
inline std::string javaOf(const Jdk& jdk) { return jdk.home + "/bin/java"; }
inline std::string libjvmOf(const Jdk& jdk) { return jdk.home + "/lib/server/libjvm.so"; }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Jdk.
inline void PrintTo(const Jdk& jdk, std::ostream* os) { *os << jdk.label; }

// The two ways a runtime runs: its VM library in the launcher, or its java.
enum class Mode { InProcess, Child };
inline std::string vmFor(const Jdk& jdk, Mode mode) { return mode == Mode::InProcess ? libjvmOf(jdk) : javaOf(jdk); }
inline std::string modeName(Mode mode) { return mode == Mode::InProcess ? "InProcess" : "Child"; }

}  // namespace kt
