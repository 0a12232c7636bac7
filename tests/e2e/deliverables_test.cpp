// SPDX-License-Identifier: Apache-2.0
// The built deliverables' boundary: no link-time dependency on GTK, its
// companions or the VM library, and only the agreed dynamic exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Runs readelf on the dynamic section and keeps the bracketed name of each NEEDED entry, in file
// order. A failed run is recorded without stopping the caller, which may then get an empty list.
std::vector<std::string> neededLibraries(const std::string& file) {
    auto r = kt::run({"readelf", "-d", "-W", file});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> needed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        // For "[libc.so.6]" open is 0 and close is 10, so the 9 characters between them are kept.
        // The npos checks matter because npos + 1 would wrap to 0.
        size_t open = line.find('['), close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && close > open)
            needed.push_back(line.substr(open + 1, close - open - 1));
    }
    return needed;
}

// Only the files' own NEEDED entries are looked at: a library opened at run time, or needed by
// another library, does not show here.
TEST(Deliverables, NoWindowSystemOrVMLinkage) {
    const std::vector<std::string> banned = {"libgtk", "libgdk", "libglib", "libgobject", "libgio", "libjvm"};
    for (const std::string& file : {kt::exePath(), kt::libPath()}) {
        auto needed = neededLibraries(file);
        // Guards against a reader that silently finds nothing.
        EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << file;
        for (const auto& lib : needed) {
            for (const auto& prefix : banned) {
                // rfind with position 0 tests the start only, so "libgtk" also catches
                // "libgtk-3.so.0", whatever the version suffix.
                EXPECT_NE(lib.rfind(prefix, 0), 0u) << file << " needs " << lib;
            }
        }
    }
}

// A cross build that picked up the host's compiler or libraries shows here.
TEST(Deliverables, BuiltForTheTestsProcessor) {
    const std::string machine = std::string(KT_ARCH) == "aarch64" ? "AArch64" : "Advanced Micro Devices X86-64";
    for (const std::string& file : {kt::exePath(), kt::libPath()}) {
        auto r = kt::run({"readelf", "-h", "-W", file});
        ASSERT_EQ(r.status, 0) << r.err;
        size_t at = r.out.find("Machine:");
        ASSERT_NE(at, std::string::npos) << r.out;
        // Skips the 8 characters of "Machine:" and the padding after it; the value runs to the end
        // of that line.
        size_t from = r.out.find_first_not_of(' ', at + 8), end = r.out.find('\n', at);
        EXPECT_EQ(r.out.substr(from, end - from), machine) << file;
    }
}

TEST(Deliverables, LibraryExportsOnlyTheEntryPointsAndNatives) {
    auto r = kt::run({"nm", "-D", "--defined-only", kt::libPath()});
    ASSERT_EQ(r.status, 0) << r.err;
    // JNI writes an underscore in a Java name as "_1", so this matches natives of JNIBridge whose
    // names begin with one.
    const std::string nativePrefix = "Java_org_korvane_pravint_launcher_JNIBridge__1";
    // The loop only rejects strangers; these flags catch an entry point that is missing.
    bool haveSetInitialArgs = false, haveRun = false, haveOnLoad = false;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // The symbol name is nm's last column. Without a space, npos + 1 is 0 and the whole line
        // is taken.
        std::string name = line.substr(line.rfind(' ') + 1);
        if (name.empty()) continue;
        if (name == "setInitialArgs") haveSetInitialArgs = true;
        else if (name == "run") haveRun = true;
        // Binds the running-instance natives when a child java loads the library.
        else if (name == "JNI_OnLoad") haveOnLoad = true;
        else EXPECT_EQ(name.rfind(nativePrefix, 0), 0u) << "unexpected export " << name;
    }
    EXPECT_TRUE(haveSetInitialArgs);
    EXPECT_TRUE(haveRun);
    EXPECT_TRUE(haveOnLoad);
}

}  // namespace
