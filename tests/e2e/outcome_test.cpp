// SPDX-License-Identifier: Apache-2.0
// A launch that ends as it should and a process that starts clean, over an
// installed copy with the real JDKs: in-process restarts carry nothing of the
// old VM (its port is free again), an exception out of the Java side's run is
// a failure in both modes, a program found by no name is still the installed
// one, and the user's collector and heap choices are what the VM runs with.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../../src/shared/messages.h"
#include "installation.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

const char kClassPath[] = "-Dkorvane.app.classpath=app/*";

// printf into a string, for the texts of the messages header.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
    int size = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The test application's "kvapp ..." lines of each run.
std::vector<Strings> appRuns(const std::string& out) {
    std::vector<Strings> runs;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("kvapp ", 0) != 0) continue;
        line = line.substr(6);
        if (line.rfind("run ", 0) == 0) runs.emplace_back();
        if (!runs.empty()) runs.back().push_back(line);
    }
    return runs;
}

std::string valueOf(const Strings& run, const std::string& key) {
    for (const std::string& line : run)
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// An installed copy whose launcher jar is the application launcher jar,
// starting the test application in app/.
struct AppInstall {
    AppInstall() {
        kt::installAppLauncherTo(dir.path());
        kt::makeDirs(dir / "app");
        for (const char* jar : {"kvapp.jar", "kvlib.jar"})
            std::filesystem::copy_file(kt::buildDir() + "/tests/appjar/" + jar, dir / (std::string("app/") + jar));
    }
    void ini(const Strings& options, const Strings& vmArgs) const { kt::writeIni(dir.path(), options, vmArgs); }
    kt::RunResult run(const Strings& args, const kt::Env& extra) const {
        Strings argv{dir / "korvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::RunOptions options;
        options.env = {{"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", std::nullopt},
                       {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"LD_LIBRARY_PATH", std::nullopt},
                       {"KVAPP_DO", std::nullopt},        {"KVAPP_COUNTER", dir / "counter"},
                       {"HOME", dir / "home"},            {"XDG_CONFIG_HOME", std::nullopt}};
        for (const auto& [k, v] : extra) options.env[k] = v;
        options.cwd = dir.path();
        options.timeoutSeconds = 90;
        return kt::run(argv, options);
    }
    std::string userFile() const { return dir / "home/.config/Korvane/korvane.vmoptions"; }
    kt::TempDir dir;
};

// The shared JDK list, named by label in the test output.
struct JdkParam {
    kt::Jdk jdk;
};
void PrintTo(const JdkParam& p, std::ostream* os) { *os << p.jdk.label; }
std::vector<JdkParam> jdkParams() {
    std::vector<JdkParam> out;
    for (const kt::Jdk& jdk : kt::allJdks()) out.push_back({jdk});
    return out;
}

class WithJdk : public ::testing::TestWithParam<JdkParam> {};

std::string skipMessage(const kt::Jdk& jdk) { return jdk.label + " is not installed at " + kt::temurin25Path(); }

// A loopback port nobody holds right now.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// Each run binds the same port and keeps it, then asks for a restart: the
// next program image must find the port free and start with as many
// descriptors as the first.
TEST_P(WithJdk, InProcessRestartsStartClean) {
    const kt::Jdk& jdk = GetParam().jdk;
    if (jdk.home.empty()) GTEST_SKIP() << skipMessage(jdk);
    struct Case {
        const char* label;
        Strings options;
        const char* restart;
    };
    const Case cases[] = {
        {"run returns 23", {}, "restart"},
        {"System.exit(23) through the exit hook", {"--launcher.exitHook"}, "exit=23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppInstall inst;
        Strings options{"--launcher.suppressErrors", "-vm", kt::libjvmOf(jdk)};
        options.insert(options.end(), c.options.begin(), c.options.end());
        inst.ini(options, {kClassPath});
        const int port = freePort();
        ASSERT_GT(port, 0);
        const std::string bind = "fds;listen=" + std::to_string(port);
        auto r = inst.run({}, {{"KVAPP_DO", bind + ";" + c.restart}, {"KVAPP_DO_3", bind}});
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        auto runs = appRuns(r.out);
        ASSERT_EQ(runs.size(), 3u) << r.out << r.err;
        for (const Strings& run : runs) {
            EXPECT_EQ(valueOf(run, "listen"), "ok") << r.out;
            EXPECT_EQ(valueOf(run, "fds"), valueOf(runs[0], "fds")) << r.out;
        }
        EXPECT_EQ(r.err.find("because it is locked"), std::string::npos) << r.err;
    }
}

// An exception out of run ends the launch as java ends when main throws:
// exit code 1, the same message, and the stack trace on standard error.
TEST_P(WithJdk, ExceptionOutOfRunIsAFailureInBothModes) {
    const kt::Jdk& jdk = GetParam().jdk;
    if (jdk.home.empty()) GTEST_SKIP() << skipMessage(jdk);
    kt::Installation inst;
    // The test Java side: its run obeys the program arguments, "throw" included.
    std::filesystem::copy_file(kt::buildDir() + "/tests/kvjvm/main.jar", inst.jar(),
                               std::filesystem::copy_options::overwrite_existing);
    const std::string message = std::string("Korvane:\n") + format(exitMsg, 1, "");
    for (const std::string& vm : {kt::libjvmOf(jdk), kt::javaOf(jdk)}) {
        SCOPED_TRACE(vm);
        kt::RunOptions options;
        options.timeoutSeconds = 60;
        auto r = kt::launch(inst, {"--launcher.suppressErrors", "-vm", vm, "throw", "boom"}, {}, options);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(count(r.err, message), 1u) << r.err;
        EXPECT_NE(r.err.find("Exception in thread \"main\" java.lang.IllegalStateException: boom\n\tat kvtest.Script.run"),
                  std::string::npos)
            << r.err;
    }
}

// Started under a name that finds nothing (exec -a, as desktop wrappers do)
// from a folder that holds a library and a configuration file of its own:
// the installed program runs, and nothing of that folder is used.
TEST(ProgramWithoutItsName, RunsTheInstalledProgramNotTheCurrentFolder) {
    kt::Installation inst;
    kt::TempDir here;
    const std::string fragment = kt::libraryFragment();
    kt::writeFile(here / ("plugins/" + fragment.substr(0, fragment.rfind('_')) + "_9.9.9/korvane_9.9.9.so"),
                  kt::readFile(kt::buildDir() + "/tests/support/libkv_planted.so"), 0755);
    kt::writeFile(here / "korvane.ini", "-name\nPlanted\n");
    const std::string realExe = std::filesystem::canonical(inst.exe());
    for (const char* name : {"korvane", "bin/korvane"}) {
        SCOPED_TRACE(name);
        unlink(inst.report().c_str());
        kt::RunOptions options;
        options.cwd = here.path();
        options.timeoutSeconds = 60;
        options.env = kt::baseEnv(inst);
        options.env["PATH"] = "/usr/bin:/bin";
        auto r = kt::run({"/bin/bash", "-c", "exec -a \"$0\" \"$@\"", name, inst.exe(), "--launcher.suppressErrors",
                          "-debug", "-vm", kt::libjvmOf({"", kt::openjdk17Home()})},
                         options);
        EXPECT_EQ(r.status, 0) << r.err;
        // LD_LIBRARY_PATH is unset, so the launcher re-executes itself once:
        // by its path, as a PATH search of the name would find nothing. Each
        // note is shown once all the same.
        EXPECT_EQ(count(r.out, format(reexecNoteMsg, inst.exe().c_str())), 1u) << r.out;
        EXPECT_EQ(count(r.out, "User VM options: "), 1u) << r.out;
        EXPECT_FALSE(kt::exists(here / "planted-library-loaded"));
        auto runs = kt::readReport(inst.report());
        ASSERT_EQ(runs.size(), 1u) << r.err;
        const Strings& args = runs[0].args;
        auto after = [&args](const std::string& option) {
            auto at = std::find(args.begin(), args.end(), option);
            return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
        };
        EXPECT_EQ(after("-launcher"), realExe);
        EXPECT_EQ(after("-name"), "Korvane");
        EXPECT_EQ(after("--launcher.library"), std::filesystem::canonical(inst.lib()).string());
    }
}

// The user's file against the installation's options, group by group, as
// the VM reports them: its collectors, its maximum heap, and whether it starts.
TEST_P(WithJdk, UserOptionGroupsAreWhatTheVmRunsWith) {
    const kt::Jdk& jdk = GetParam().jdk;
    if (jdk.home.empty()) GTEST_SKIP() << skipMessage(jdk);
    constexpr long long MiB = 1024 * 1024;
    struct Case {
        const char* label;
        Strings installation;
        std::string userFile;
        Strings commandLine;
        const char* collector;   // a name among the collector beans
        long long maxAtLeast;    // Runtime.maxMemory bounds, in bytes
        long long maxAtMost;
        std::string note;        // printed under -debug; empty: not looked at
    };
    const Case cases[] = {
        {"another collector", {"-XX:+UseG1GC", "-Xmx256m"}, "-XX:+UseParallelGC\n", {}, "PS Scavenge", 64 * MiB,
         256 * MiB, format(optionReplacedMsg, "-XX:+UseG1GC", "-XX:+UseParallelGC", collectorWords)},
        {"a percentage beats -Xmx", {"-XX:+UseG1GC", "-Xmx256m"}, "-XX:MaxRAM=4g\n-XX:MaxRAMPercentage=25\n", {},
         "G1 Young Generation", 1000 * MiB, 1024 * MiB,
         format(optionReplacedMsg, "-Xmx256m", "-XX:MaxRAMPercentage=25", maxHeapWords)},
        {"an initial heap above the user's maximum", {"-XX:+UseG1GC", "-Xms512m", "-Xmx1g"}, "-Xmx128m\n", {},
         "G1 Young Generation", 128 * MiB, 128 * MiB, format(initialExceedsMsg, "-Xms512m", "-Xmx128m")},
        {"a command line -vmargs replaces both", {"-XX:+UseG1GC", "-Xmx256m"}, "-XX:+UseParallelGC\n",
         {"-vmargs", kClassPath, "-XX:+UseSerialGC", "-Xmx96m"}, "Copy", 80 * MiB, 96 * MiB, ""},
        {"appended command line options come last", {"-XX:+UseG1GC", "-Xmx256m"}, "-XX:+UseSerialGC\n-Xmx128m\n",
         {"--launcher.appendVmargs", "-vmargs", "-Xmx64m"}, "Copy", 48 * MiB, 64 * MiB,
         format(optionReplacedMsg, "-XX:+UseG1GC", "-XX:+UseSerialGC", collectorWords)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppInstall inst;
        Strings vmArgs{kClassPath};
        vmArgs.insert(vmArgs.end(), c.installation.begin(), c.installation.end());
        inst.ini({"--launcher.suppressErrors", "-vm", kt::libjvmOf(jdk)}, vmArgs);
        kt::writeFile(inst.userFile(), c.userFile);
        Strings args{"-debug"};
        args.insert(args.end(), c.commandLine.begin(), c.commandLine.end());
        auto r = inst.run(args, {{"KVAPP_DO", "vm"}});
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        auto runs = appRuns(r.out);
        ASSERT_EQ(runs.size(), 1u) << r.out << r.err;
        std::string collectors = "," + valueOf(runs[0], "vm collectors") + ",";
        EXPECT_NE(collectors.find(std::string(",") + c.collector + ","), std::string::npos) << collectors;
        long long max = std::stoll("0" + valueOf(runs[0], "vm max-memory"));
        EXPECT_GE(max, c.maxAtLeast);
        EXPECT_LE(max, c.maxAtMost);
        if (!c.note.empty()) {
            EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jdks, WithJdk, ::testing::ValuesIn(jdkParams()),
                         [](const auto& info) { return info.param.jdk.label; });

}  // namespace
