// SPDX-License-Identifier: Apache-2.0
// Finding the right Java with the installed launcher and the real JDKs: which
// runtime each place gives, what -debug says about it, the messages when
// nothing usable is found, and an unchanged command line when nothing is asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <functional>
#include <string>
#include <vector>

#include "elffixture.h"
#include "messages.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

// This machine's processor and another's, as the refusal lines name them.
const std::string otherMachine = kt::text(machineReason, KT_FOREIGN_MACHINE_NAME, KT_MACHINE_NAME);
const std::string oldMachine = kt::text(machineReason, "32-bit x86", KT_MACHINE_NAME);

// One launcher installation per object, in its own temporary folder. A test adds its files to the
// folder, calls launch(), then reads back through reportedArgs() or reportedVM() what the started
// Java side wrote.
class Installed {
public:
    Installed() {
        kt::installTo(dir.path());
        // Stays empty and serves as the default PATH, so a java on the host's own PATH cannot
        // decide a result.
        kt::makeDirs(dir / "emptybin");
        kt::makeDirs(dir / "jvm");
    }
    std::string exe() const { return dir / "korvane"; }
    // Passed to the run as KV_REPORT. Every launch of one object uses the same path, so a test
    // that launches twice must read the first report before starting the second.
    std::string report() const { return dir / "report.txt"; }

    // No display, no bus, and every place of the search under the test's control.
    kt::RunResult launch(Strings args, const kt::Env& extra = {}) const {
        // args is taken by value, so putting the program in front leaves the caller's list as it
        // was.
        args.insert(args.begin(), exe());
        kt::RunOptions options;
        options.timeoutSeconds = 120;
        options.env = {{"KV_REPORT", report()},
                       {"DISPLAY", std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                       {"LD_LIBRARY_PATH", std::nullopt},
                       {"KV_EXIT", std::nullopt},
                       {"PATH", dir / "emptybin"},
                       {"JAVA_HOME", std::nullopt},
                       {"JDK_HOME", std::nullopt},
                       {"KORVANE_TEST_JVM_DIR", dir / "jvm"}};
        // Applied after the defaults, so a test's value replaces the one above. Passing only PATH,
        // for example, swaps out emptybin and leaves JAVA_HOME and JDK_HOME unset.
        for (const auto& [k, v] : extra) options.env[k] = v;
        return kt::run(args, options);
    }

    // The program arguments of the one run the Java side reported.
    Strings reportedArgs() const {
        Strings args;
        for (const std::string& line : kt::readLines(report()))
            if (line.rfind("arg ", 0) == 0) args.push_back(line.substr(4));
        return args;
    }
    std::string reportedVM() const {
        Strings args = reportedArgs();
        // Comparing i + 1 keeps the read of the following value in bounds when -vm comes last, and
        // avoids the unsigned wrap that size() - 1 would give on an empty list. With no -vm the
        // result is an empty string.
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-vm") return args[i + 1];
        return {};
    }

    kt::TempDir dir;
};

// Takes the text between the quotes after the key in the JDK's release file. The key is 14
// characters long, so a match at 0 starts the value at 14 and the next quote ends it. Without the
// key the result is empty.
std::string javaVersionOf(const std::string& home) {
    const std::string release = kt::readFile(home + "/release");
    const std::string key = "JAVA_VERSION=\"";
    size_t at = release.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    return release.substr(at, release.find('"', at) - at);
}

// Resolves links, and falls back to the path as given when realpath fails and returns null. The
// result is copied before the buffer is freed, and free accepts null.
std::string realPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    std::string out = real ? real : path;
    free(real);
    return out;
}

// ASSERT_EQ needs a function returning void, and a failure here leaves only this helper, not the
// calling test.
void linkTo(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// The segment id differs from one start to the next.
Strings withoutSegmentId(Strings args) {
    // Only the value after -exitdata is masked. The flag itself and its position still take part
    // in the comparison.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-exitdata") args[i + 1] = "<id>";
    return args;
}

TEST(RuntimeSearch, NothingAskedAndJavaOnPathGivesTodaysCommandLine) {
    auto temurin = kt::temurin25Home();
    if (!temurin) GTEST_SKIP() << "Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64";
    Installed inst;
    const std::string openjdk = kt::openjdk17Home();
    kt::makeDirs(inst.dir / "pathbin");
    linkTo(openjdk + "/bin/java", inst.dir / "pathbin/java");
    const std::string path = inst.dir / "pathbin";

    // The system folder is pointed at a path that was not created, so PATH is the only place
    // offering a runtime in this baseline run.
    auto plain = inst.launch({"-data", "/ws"}, {{"PATH", path}, {"KORVANE_TEST_JVM_DIR", inst.dir / "none"}});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, "");
    const Strings today = inst.reportedArgs();
    EXPECT_EQ(inst.reportedVM(), path + "/java");
    // Removed so that the arguments compared below can only come from the second run.
    ASSERT_EQ(unlink(inst.report().c_str()), 0);

    // Newer runtimes in the further places change nothing while PATH has a usable one.
    linkTo(*temurin, inst.dir / "jvm/temurin");
    // KORVANE_TEST_JVM_DIR is left at its default here, which brings the jvm folder with the new
    // link into the search.
    auto withOthers = inst.launch({"-data", "/ws"}, {{"PATH", path}, {"JAVA_HOME", *temurin}, {"JDK_HOME", *temurin}});
    ASSERT_EQ(withOthers.status, 0) << withOthers.err;
    EXPECT_EQ(withoutSegmentId(inst.reportedArgs()), withoutSegmentId(today));
}

// One row of the table test below. The expected runtime and the setup are functions because their
// paths depend on the temporary folder, which exists only once the case runs.
struct PlaceCase {
    const char* label;
    std::function<kt::Env(const Installed&)> setup;
    Strings args;
    std::function<std::string(const Installed&)> vm;  // the runtime the Java side names
    // The text expected after "from" in the debug line. "{J}" stands for the case's own jvm folder
    // and is replaced in the loop.
    const char* place;
    bool versionKnown;
};

// Dereferences the optional home, so call it only after the test has checked that Temurin is
// there.
std::string temurinJava() { return realPath(*kt::temurin25Home()) + "/bin/java"; }
std::string openjdkJava() { return realPath(kt::openjdk17Home()) + "/bin/java"; }

kt::Env openjdkOnPath(const Installed& inst) {
    kt::makeDirs(inst.dir / "pathbin");
    linkTo(kt::openjdk17Home() + "/bin/java", inst.dir / "pathbin/java");
    return {{"PATH", inst.dir / "pathbin"}, {"JAVA_HOME", *kt::temurin25Home()}};
}

// Two of the three links lead to the same JDK. The expected path is the resolved one, so it is the
// same whichever link is taken.
kt::Env bothJdksInSystemFolder(const Installed& inst) {
    linkTo(kt::openjdk17Home(), inst.dir / "jvm/openjdk");
    linkTo(*kt::temurin25Home(), inst.dir / "jvm/temurin");
    linkTo(*kt::temurin25Home(), inst.dir / "jvm/temurin-link");
    return {};
}

TEST(RuntimeSearch, EachPlaceStartsItsRuntimeAndDebugSaysWhich) {
    if (!kt::temurin25Home()) GTEST_SKIP() << "Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64";
    const PlaceCase cases[] = {
        {"required version in the .ini: PATH's Java 17 refused, JAVA_HOME's 25 started",
         [](const Installed& inst) {
             kt::writeFile(inst.dir / "korvane.ini", "--launcher.requiredJavaVersion\n21\n");
             return openjdkOnPath(inst);
         },
         {}, [](const Installed&) { return *kt::temurin25Home() + "/bin/java"; }, "JAVA_HOME", true},
        {"nothing in the designed places: the newest system runtime", bothJdksInSystemFolder, {},
         [](const Installed&) { return temurinJava(); }, "{J}", true},
        {"a maximum on the command line: the system's Java 25 refused", bothJdksInSystemFolder,
         {"--launcher.maxJavaVersion", "17"}, [](const Installed&) { return openjdkJava(); }, "{J}", true},
        {"a version-manager shim on PATH",
         [](const Installed& inst) {
             // The script hands over to Java 17 although the case requires 21. It is still
             // expected to start, with its version reported as unknown.
             kt::writeFile(inst.dir / "shims/java", "#!/bin/sh\nexec " + kt::openjdk17Home() + "/bin/java \"$@\"\n",
                           0755);
             return kt::Env{{"PATH", inst.dir / "shims"}};
         },
         {"--launcher.requiredJavaVersion", "21"}, [](const Installed& inst) { return inst.dir / "shims/java"; },
         "PATH", false},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh installation for each case, so links and .ini files from one cannot affect the
        // next.
        Installed inst;
        kt::Env env = c.setup(inst);
        Strings args = c.args;
        args.insert(args.end(), {"-debug", "--launcher.suppressErrors"});
        auto r = inst.launch(args, env);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        const std::string vm = c.vm(inst);
        EXPECT_EQ(inst.reportedVM(), vm);

        std::string place = c.place;
        if (place == "{J}") place = inst.dir / "jvm";
        // Cuts the 9 characters of "/bin/java", so /x/jdk/bin/java gives /x/jdk. The result is
        // used only when versionKnown is set.
        const std::string home = realPath(vm.substr(0, vm.size() - 9));
        const std::string version = c.versionKnown ? "Java " + javaVersionOf(home) : "version unknown";
        const std::string chosen = "Java runtime: " + vm + " (from " + place + "), " + version + ", child process\n";
        size_t at = r.out.find(chosen);
        EXPECT_NE(at, std::string::npos) << r.out;
        EXPECT_LT(at, r.out.find("Start VM: " + vm + "\n")) << r.out;
    }
}

TEST(RuntimeSearch, MessageListsEveryPlaceWithItsReason) {
    Installed inst;
    // Made executable, so the expected refusal is about the processor and not the file mode.
    kt::writeFile(inst.dir / "arm/bin/java", kt::elf64(KT_ELF_FOREIGN_MACHINE), 0755);
    kt::writeFile(inst.dir / "jvm/notes.txt", "not a runtime");
    auto r = inst.launch({"--launcher.suppressErrors"}, {{"JAVA_HOME", inst.dir / "arm"}});
    EXPECT_EQ(r.status, 1);
    // The order of the lines is checked too: the jre beside the launcher, PATH, JAVA_HOME,
    // JDK_HOME, then the system folder.
    EXPECT_EQ(r.err, kt::noJavaMessage(kt::place(inst.dir / "jre/bin/java", notFoundReason) + "\n" +
                                       kt::place(kt::text(pathMsg, "java"), notFoundReason) + "\n" +
                                       kt::place(inst.dir / "arm/bin/java", "JAVA_HOME", otherMachine) + "\n" +
                                       kt::text(notSetMsg, "JDK_HOME") + "\n" +
                                       kt::place(inst.dir / "jvm", noRuntimeReason)));
    EXPECT_FALSE(kt::exists(inst.report()));
}

// PATH and JAVA_HOME both offer a real Java 17, yet the launch must exit with 1: a refused -vm
// does not fall back to other places.
TEST(RuntimeSearch, ExplicitVmRefusedEndsTheLaunch) {
    Installed inst;
    kt::writeFile(inst.dir / "old/bin/java", kt::elf32x86(), 0755);
    kt::makeDirs(inst.dir / "pathbin");
    linkTo(kt::openjdk17Home() + "/bin/java", inst.dir / "pathbin/java");
    auto r = inst.launch({"-vm", inst.dir / "old/bin/java", "--launcher.suppressErrors"},
                         {{"PATH", inst.dir / "pathbin"}, {"JAVA_HOME", kt::openjdk17Home()}});
    EXPECT_EQ(r.status, 1);
    // Only the -vm file is listed, which shows that no other place was reported as tried.
    EXPECT_EQ(r.err, kt::noJavaMessage(kt::place(inst.dir / "old/bin/java", oldMachine)));
    EXPECT_FALSE(kt::exists(inst.report()));
}

}  // namespace
