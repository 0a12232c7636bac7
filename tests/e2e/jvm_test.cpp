// SPDX-License-Identifier: Apache-2.0
// In-process VM: creation through the library's own code in a host program,
// main-class selection, the failure codes, program arguments and cleanupVM,
// with each real JDK. A VM is created once per process, so every case starts
// its own host.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "messages.h"
#include "testutil.h"

namespace {

// Runs a small host program once per case and judges it by the key=value lines it prints, its exit
// status and its error output. runHost turns a HostCall into a command line, runs it in a
// controlled environment and parses standard output into a HostRun. The tests take a JDK name as
// parameter; the fixture's SetUp turns it into a libjvm.so path, and withJar puts that path into a
// call which the test may still change before running it. The host and the test jars must already
// be in the build folder.
std::string hostPath() { return kt::buildDir() + "/tests/kvjvm/kv_jvmhost"; }
std::string testJar(const std::string& name) { return kt::buildDir() + "/tests/kvjvm/" + name + ".jar"; }

// The raw result stays beside the parsed values, because the order of lines and repeated keys can
// only be seen in the raw output.
struct HostRun {
    kt::RunResult result;
    std::map<std::string, std::string> values;  // the last "key=value" line of each key

    // A missing key gives a marker that names it, so it differs from a key printed with an empty
    // value and the failed check explains itself.
    std::string value(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? "<missing " + key + ">" : it->second;
    }
};

// Filled by position in withJar and in the tables below. Several fields share a type, so swapping
// or inserting one can still compile and send arguments to the wrong place.
struct HostCall {
    std::vector<std::string> options;
    std::string vmLib;
    // Given to the host apart from the class path in vmArgs, so a case can let the two differ.
    std::string jar;
    std::vector<std::string> vmArgs;
    std::vector<std::string> progArgs;
    kt::Env env;
};

// The order is host, options, library, jar, VM arguments, "--", program arguments. withJar("main",
// {"return", "13"}) thus ends in: main.jar -Djava.class.path=main.jar -- return 13, with full
// paths for the jars.
HostRun runHost(const HostCall& call) {
    std::vector<std::string> argv{hostPath()};
    argv.insert(argv.end(), call.options.begin(), call.options.end());
    argv.push_back(call.vmLib);
    argv.push_back(call.jar);
    argv.insert(argv.end(), call.vmArgs.begin(), call.vmArgs.end());
    // Pushed even when a list is empty, since it is what separates VM arguments from program
    // arguments.
    argv.push_back("--");
    argv.insert(argv.end(), call.progArgs.begin(), call.progArgs.end());

    kt::RunOptions options;
    // dlopen of libjvm.so by its full path needs none of the VM's folders.
    options.env = {{"LD_LIBRARY_PATH", std::nullopt}, {"DISPLAY", std::nullopt},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"JAVA_TOOL_OPTIONS", std::nullopt},
                   {"LC_ALL", "C.UTF-8"}};
    // The call's entries come last and replace the defaults of the same name.
    for (const auto& [name, value] : call.env) options.env[name] = value;

    HostRun run{kt::run(argv, options), {}};
    std::istringstream lines(run.result.out);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first '=' only, so a value may contain more of them. Lines without one are
        // skipped here but stay in result.out, and a later line overwrites an earlier one with the
        // same key.
        auto eq = line.find('=');
        if (eq != std::string::npos) run.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
}

// A VM created through JNI does not know the java command's -cp and -jar, so the class path goes
// in as a system property.
std::string classPath(const std::string& jar) { return "-Djava.class.path=" + jar; }

// Every name but "openjdk17" gives the Temurin home, so a new name in the suite's values needs its
// own branch here. SetUp skips the test when the result is empty.
std::optional<std::string> jdkHome(const std::string& name) {
    if (name == "openjdk17") return kt::openjdk17Home();
    return kt::temurin25Home();
}

class InProcessVM : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        auto home = jdkHome(GetParam());
        // The skip returns from SetUp, so the empty optional is not read below, and the test body
        // does not run.
        if (!home) GTEST_SKIP() << "Temurin 25 is not installed at " << kt::temurin25Path();
        libjvm_ = *home + "/lib/server/libjvm.so";
    }
    // Uses one jar both as class path and as the launcher jar. Options and environment stay empty
    // for the test to fill, and the class path is the first VM argument.
    HostCall withJar(const std::string& jarName, std::vector<std::string> progArgs) const {
        std::string jar = testJar(jarName);
        return HostCall{{}, libjvm_, jar, {classPath(jar)}, std::move(progArgs), {}};
    }
    std::string libjvm_;
};

std::string describe(const HostRun& run) { return "stdout:\n" + run.result.out + "\nstderr:\n" + run.result.err; }

}  // namespace

TEST_P(InProcessVM, ManifestMainClassRunsAndItsResultIsKept) {
    HostRun run = runHost(withJar("main", {"return", "13"}));
    // The status is 0 although run returns 13: the host reports that number as runResult and does
    // not exit with it.
    ASSERT_EQ(run.result.status, 0) << describe(run);
    EXPECT_EQ(run.value("main"), "entry") << describe(run);
    EXPECT_EQ(run.value("launchResult"), "0");
    EXPECT_EQ(run.value("runResult"), "13");
    EXPECT_EQ(run.value("errorMessage"), "(null)");
}

// The manifest's class can be unusable in several ways: no manifest, no Main-Class, a class that
// is not there, or a jar that cannot be opened. Each must end in "fallback" instead of "entry",
// with the program arguments still delivered.
TEST_P(InProcessVM, FallsBackToTheLauncherMainClass) {
    struct Case {
        const char* jar;
        std::string jarArgument;  // the jar whose manifest is read, when not the class path's
        const char* printed;      // the Java error shown on the way, if any
    };
    const Case cases[] = {
        {"nomanifest", "", nullptr},
        {"plain", "", nullptr},  // a manifest without Main-Class
        {"missingmain", "", "kvtest/Missing"},
        {"plain", "/nonexistent/launcher.jar", "/nonexistent/launcher.jar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jar) + " " + c.jarArgument);
        HostCall call = withJar(c.jar, {"return", "4"});
        // Only the jar argument changes. The class path still names the real jar, where the
        // fallback class is found.
        if (!c.jarArgument.empty()) call.jar = c.jarArgument;
        HostRun run = runHost(call);
        ASSERT_EQ(run.result.status, 0) << describe(run);
        EXPECT_EQ(run.value("main"), "fallback") << describe(run);
        EXPECT_EQ(run.value("launchResult"), "0");
        EXPECT_EQ(run.value("runResult"), "4");
        if (c.printed) {
            EXPECT_NE(run.result.err.find(c.printed), std::string::npos) << run.result.err;
        }
    }
}

// Each row stops the launch at a different point. Code -4 needs two launches in one host and is
// checked in SecondCreationFailsAndKeepsTheFirstVM.
TEST_P(InProcessVM, LaunchFailuresGiveTheirCodeAndMessage) {
    kt::TempDir dir;
    // This file exists but cannot be loaded, unlike the missing path below, and both must give -1.
    kt::writeFile(dir / "libjvm.so", "not a shared library\n");
    std::string missing = dir / "missing/libjvm.so";
    std::string garbage = dir / "libjvm.so";
    std::string noClass = testJar("noclass");
    std::string noCtor = testJar("noctor");
    struct Case {
        const char* name;
        HostCall call;
        const char* code;
        std::string message;  // as the host prints it, newlines as \n
        const char* printed;
        int status;  // cleanupVM(9) returns without a VM and ends the process with one
    };
    // The host prints a message with its line breaks written as \n.
    auto printed = [](const std::string& text) {
        std::string out;
        // A real line break would end the errorMessage line early, and runHost would keep only the
        // first part of the message.
        for (char ch : text) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        return out;
    };
    // The rows that fail before a VM exists pass -Xss2m so that their argument list is not empty;
    // an empty list is a failure of its own, -3.
    const Case cases[] = {
        {"missing library", {{}, missing, noClass, {"-Xss2m"}, {}, {}}, "-1",
         printed(kt::text(failedToLoadLibrary, missing.c_str())), nullptr, 0},
        {"not a library", {{}, garbage, noClass, {"-Xss2m"}, {}, {}}, "-1",
         printed(kt::text(failedToLoadLibrary, garbage.c_str())), nullptr, 0},
        {"no JNI_CreateJavaVM", {{}, kt::libPath(), noClass, {"-Xss2m"}, {}, {}}, "-2",
         printed(kt::text(createVMSymbolNotFound, kt::libPath().c_str())), nullptr, 0},
        {"empty VM arguments", {{}, libjvm_, noClass, {}, {}, {}}, "-3", printed(internalExpectedVMArgs), nullptr, 0},
        {"no main class", {{}, libjvm_, noClass, {classPath(noClass)}, {}, {}}, "-5",
         printed(kt::text(mainClassNotFound, noClass.c_str())), "org/korvane/pravint/launcher/Main", 9},
        {"no constructor", {{}, libjvm_, noCtor, {classPath(noCtor)}, {}, {}}, "-6", "(null)",
         "NoSuchMethodError", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostCall call = c.call;
        // Cleanup is asked for after a failed launch too. The -5 and -6 rows have a VM by then and
        // exit with 9; the others have none and exit with 0.
        call.options = {"--cleanup=9"};
        HostRun run = runHost(call);
        EXPECT_EQ(run.result.status, c.status) << describe(run);
        EXPECT_EQ(run.value("launchResult"), c.code) << describe(run);
        EXPECT_EQ(run.value("runResult"), "0");
        EXPECT_EQ(run.value("errorMessage"), c.message);
        // The test classes print the "main=" line, so its absence shows that no Java entry point
        // ran.
        EXPECT_EQ(run.result.out.find("main="), std::string::npos) << describe(run);
        if (c.status == 0) {
            EXPECT_NE(run.result.out.find("cleanup returned"), std::string::npos);
        }
        if (c.printed) {
            EXPECT_NE(run.result.err.find(c.printed), std::string::npos) << run.result.err;
        }
    }
}

TEST_P(InProcessVM, SecondCreationFailsAndKeepsTheFirstVM) {
    HostCall call = withJar("main", {"return", "3"});
    // Both launches happen in one host process, which is what makes the second creation fail.
    call.options = {"--twice", "--cleanup=8"};
    HostRun run = runHost(call);
    // The first launch ran; the second was refused; cleanupVM still reached
    // the first VM and ended the process through System.exit.
    EXPECT_NE(run.result.out.find("launchResult=0\nrunResult=3\n"), std::string::npos) << describe(run);
    // The parsed values keep the last line of each key, so these are the second launch's; the
    // first one's had to be matched in the raw output.
    EXPECT_EQ(run.value("launchResult"), "-4");
    EXPECT_EQ(run.value("errorMessage"), "Failed to create the Java Virtual Machine.\\n");
    EXPECT_EQ(run.result.status, 8) << describe(run);
}

TEST_P(InProcessVM, ExceptionOutOfRunIsAFailurePrintedAndCleared) {
    // The arguments ask for result 5 as well as the exception, so a runResult of 0 shows that the
    // 5 was dropped.
    HostCall call = withJar("main", {"return", "5", "throw", "boom"});
    call.options = {"--cleanup=6"};
    HostRun run = runHost(call);
    // As java ends when main throws: status 1, nothing of what run returned.
    EXPECT_EQ(run.value("launchResult"), "1") << describe(run);
    EXPECT_EQ(run.value("runResult"), "0");
    EXPECT_NE(run.result.err.find("IllegalStateException: boom"), std::string::npos) << run.result.err;
    // A pending exception would make the System.exit call fail.
    EXPECT_EQ(run.result.status, 6) << describe(run);
}

// The bytes c3 a9 are one character in UTF-8, printed as e9, but two in Latin-1, printed as c3,a9.
TEST_P(InProcessVM, ProgramArgumentsArriveDecodedWithThePlatformCharset) {
    struct Case {
        const char* name;
        std::vector<std::string> vmArgs;
        std::vector<std::string> progArgs;
        std::vector<std::string> expected;  // the lines printed
    };
    // Index 0 is the word "args" itself, so the checks begin at arg[1]. The empty argument must
    // keep its place: "args", the accented letter, "" and "a b" make argc=4.
    const Case cases[] = {
        {"empty vector", {"-Dfile.encoding=UTF-8"}, {}, {"argc=0"}},
        {"UTF-8", {"-Dfile.encoding=UTF-8"}, {"args", "\xc3\xa9", "", "a b"},
         {"argc=4", "arg[1]=e9", "arg[2]=", "arg[3]=61,20,62"}},
        {"Latin-1", {"-Dfile.encoding=ISO-8859-1"}, {"args", "\xc3\xa9"}, {"argc=2", "arg[1]=c3,a9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostCall call = withJar("main", c.progArgs);
        call.vmArgs.insert(call.vmArgs.end(), c.vmArgs.begin(), c.vmArgs.end());
        HostRun run = runHost(call);
        EXPECT_EQ(run.value("launchResult"), "0") << describe(run);
        for (const std::string& line : c.expected) {
            // The line breaks on both sides force a whole-line match: "arg[2]=" fits only an empty
            // value. The line can therefore not be the first one of the output.
            EXPECT_NE(run.result.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << describe(run);
        }
    }
}

TEST_P(InProcessVM, CleanupEndsTheProcessUnlessNoShutdownIsSet) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> vmArgs;
        int status;
        // Whether cleanupVM comes back to the host, which then prints "cleanup returned".
        bool returns;
    };
    // The last row shows that the property's value counts and not its mere presence: with "false"
    // the process still ends with 42.
    const Case cases[] = {
        {"System.exit", {"--cleanup=42"}, {}, 42, false},
        {"attached second thread", {"--cleanup=42", "--second-thread"}, {}, 42, false},
        {"osgi.noShutdown", {"--cleanup=42"}, {"-Dosgi.noShutdown=true"}, 0, true},
        {"osgi.noShutdown false", {"--cleanup=42"}, {"-Dosgi.noShutdown=false"}, 42, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostCall call = withJar("main", {"hook"});
        call.options = c.options;
        call.vmArgs.insert(call.vmArgs.end(), c.vmArgs.begin(), c.vmArgs.end());
        HostRun run = runHost(call);
        EXPECT_EQ(run.result.status, c.status) << describe(run);
        // Comparing two booleans checks both directions: the text must be there when returns is
        // true and must be absent when it is false.
        EXPECT_EQ(run.result.out.find("cleanup returned") != std::string::npos, c.returns) << describe(run);
        // Both ways end the VM properly: its shutdown hooks run.
        EXPECT_NE(run.result.out.find("shutdown hook ran"), std::string::npos) << describe(run);
    }
}

TEST_P(InProcessVM, LaunchPassesTheVMsJNIChecks) {
    // The manifest's class, each fallback, a failure after the class was
    // found, and cleanupVM's property lookup and System.exit.
    struct Case {
        const char* jar;
        std::string jarArgument;  // the jar whose manifest is read, when not the class path's
    };
    // The last row's launch fails, but its VM exists by then, so cleanupVM still ends the process
    // with 5 as in the other rows.
    const Case cases[] = {
        {"main", ""}, {"missingmain", ""}, {"nomanifest", ""}, {"plain", "/nonexistent/launcher.jar"}, {"noctor", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jar) + " " + c.jarArgument);
        HostCall call = withJar(c.jar, {"args", "\xc3\xa9"});
        if (!c.jarArgument.empty()) call.jar = c.jarArgument;
        call.options = {"--cleanup=5"};
        // Makes the VM check the arguments and state of JNI calls and report misuse with the words
        // searched for below.
        call.vmArgs.push_back("-Xcheck:jni");
        HostRun run = runHost(call);
        EXPECT_EQ(run.result.status, 5) << describe(run);
        // What the checked VM reports about a JNI call goes to standard output.
        EXPECT_EQ((run.result.out + run.result.err).find("in native method"), std::string::npos) << describe(run);
    }
}

TEST_P(InProcessVM, SampleJarRuns) {
    std::string jar = kt::jarPath();
    HostRun run = runHost(HostCall{{}, libjvm_, jar, {classPath(jar)}, {}, {}});
    EXPECT_EQ(run.result.status, 0) << describe(run);
    EXPECT_EQ(run.value("launchResult"), "0") << describe(run);
    EXPECT_EQ(run.value("errorMessage"), "(null)");
}

// The values must be names that jdkHome knows. They also become the test name's suffix, where
// gtest allows no punctuation such as dots or dashes.
INSTANTIATE_TEST_SUITE_P(Jdks, InProcessVM, testing::Values("openjdk17", "temurin25"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
