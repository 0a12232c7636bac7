// SPDX-License-Identifier: Apache-2.0
// The native bridge as the Java side calls it: registered in an in-process VM
// (through the host program) and bound by exported name in a child java
// process that loads the library itself, with each real JDK.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Runs scripts of native calls in a Java VM and compares what was printed, or what landed in
// shared memory, with the expected outcome. A script is a flat list of words given to inProcess or
// inChild; both build a command line for runJava, which fixes the environment, waits for the
// program and turns its key=value lines into a map. Segment belongs to the test process, so its
// content can still be read once the VM has ended. In-process runs also report the launcher's own
// variables, such as exitData and program, which a child run cannot show.
std::string testJar(const std::string& name) { return kt::buildDir() + "/tests/kvjvm/" + name + ".jar"; }

// Iterating as unsigned char matters: a negative char would be widened, so the byte c3 would print
// as ffffffc3 and be cut to "ff" by the three-byte buffer. That buffer holds two digits and the
// terminator. For example "abc" gives 616263.
std::string hex(const std::string& bytes) {
    std::string out;
    char byte[3];
    for (unsigned char c : bytes) {
        snprintf(byte, sizeof byte, "%02x", c);
        out += byte;
    }
    return out;
}

// A segment as the driver would make it, removed at the end.
class Segment {
public:
    // If shmget fails, shmid_ is -1. The constructor can't report that itself, so tests assert
    // ok() before they use the segment.
    Segment() : shmid_(shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600)) {}
    ~Segment() {
        // System V segments outlive the process that made them, so without this removal a test run
        // would leave its segments in the kernel.
        if (shmid_ >= 0) shmctl(shmid_, IPC_RMID, nullptr);
    }
    bool ok() const { return shmid_ >= 0; }
    std::string id() const {
        char text[16];
        // The id is written as bare hexadecimal, the form the scripts pass to the exit command:
        // 255 becomes "ff". Eight digits and the terminator fit easily in the buffer.
        snprintf(text, sizeof text, "%x", static_cast<unsigned>(shmid_));
        return text;
    }
    void write(const std::string& text) const {
        void* address = shmat(shmid_, nullptr, 0);
        // A failed assertion returns from write() alone; the calling test goes on and then fails
        // on the segment's content.
        ASSERT_NE(address, reinterpret_cast<void*>(-1));
        // The terminator is copied too, because read() stops at it. Writing "old" over a longer
        // text therefore reads back as just "old". The text and its terminator must fit in the
        // 4096 bytes of the segment.
        memcpy(address, text.c_str(), text.size() + 1);
        shmdt(address);
    }
    std::string read() const {
        void* address = shmat(shmid_, nullptr, SHM_RDONLY);
        if (address == reinterpret_cast<void*>(-1)) return "<unreadable>";
        // The length is bounded by the segment's size, so a text stored without a terminator can't
        // make the read run past the mapping.
        std::string text(static_cast<const char*>(address), strnlen(static_cast<const char*>(address), 4096));
        shmdt(address);
        return text;
    }

private:
    int shmid_;
};

struct JavaRun {
    kt::RunResult result;
    std::map<std::string, std::string> values;  // the last "key=value" line of each key

    // A missing key gives a visible marker instead of an exception, so a comparison fails with the
    // key's name in its message. The marker also differs from "(null)", which is a value the
    // program really printed.
    std::string value(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? "<missing " + key + ">" : it->second;
    }
    std::string describe() const { return "stdout:\n" + result.out + "\nstderr:\n" + result.err; }
    // Every native returned normally and left nothing pending (Java would
    // otherwise throw at the call's return).
    bool allCallsReturned() const { return result.out.find("\nthrew ") == std::string::npos; }
};

JavaRun runJava(std::vector<std::string> argv, const kt::Env& extraEnv = {}) {
    kt::RunOptions options;
    // Display, session bus, library path and Java option variables are cleared and the locale is
    // fixed, so the results don't depend on the shell that starts the tests.
    options.env = {{"LD_LIBRARY_PATH", std::nullopt}, {"DISPLAY", std::nullopt},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"JAVA_TOOL_OPTIONS", std::nullopt},
                   {"LC_ALL", "C.UTF-8"}};
    // Applied after the defaults, so a caller's entry replaces the default of the same name.
    for (const auto& [name, value] : extraEnv) options.env[name] = value;
    JavaRun run{kt::run(argv, options), {}};
    std::istringstream lines(run.result.out);
    for (std::string line; std::getline(lines, line);) {
        // The split is at the first '=', so a value may contain more of them: "a=b=c" gives the
        // key "a" and the value "b=c". Lines without '=' stay in result.out but not in the map.
        auto eq = line.find('=');
        if (eq != std::string::npos) run.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
}

std::optional<std::string> jdkHome(const std::string& name) {
    // Any name other than openjdk17 means Temurin 25, whose home may be absent. SetUp() turns that
    // empty result into a skip.
    if (name == "openjdk17") return kt::openjdk17Home();
    return kt::temurin25Home();
}

class Bridge : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        auto home = jdkHome(GetParam());
        // Skipping in SetUp() keeps the test body from running, so the tests can use home_ without
        // checking it.
        if (!home) GTEST_SKIP() << "Temurin 25 is not installed at " << kt::temurin25Path();
        home_ = *home;
    }

    // The script runs in a VM the library created, natives registered.
    JavaRun inProcess(const std::vector<std::string>& script, const std::vector<std::string>& hostOptions = {},
                      const std::vector<std::string>& vmArgs = {}, const std::string& jarName = "main") const {
        std::string jar = testJar(jarName);
        std::vector<std::string> argv{kt::buildDir() + "/tests/kvjvm/kv_jvmhost"};
        // The host's own options come before the path of libjvm.so, then the jar and the VM
        // arguments follow. What comes after "--" is the script.
        argv.insert(argv.end(), hostOptions.begin(), hostOptions.end());
        argv.push_back(home_ + "/lib/server/libjvm.so");
        argv.push_back(jar);
        argv.push_back("-Djava.class.path=" + jar);
        argv.insert(argv.end(), vmArgs.begin(), vmArgs.end());
        argv.push_back("--");
        argv.insert(argv.end(), script.begin(), script.end());
        return runJava(argv);
    }

    // The script runs in a plain java process that loads the library first.
    JavaRun inChild(const std::vector<std::string>& script, const std::vector<std::string>& vmArgs = {}) const {
        std::vector<std::string> argv{home_ + "/bin/java", "-cp", testJar("main")};
        // The java command takes options only before the main class; later words would reach the
        // program as script words.
        argv.insert(argv.end(), vmArgs.begin(), vmArgs.end());
        argv.push_back("kvtest.app.Entry");
        argv.push_back("load");
        argv.push_back(kt::libPath());
        argv.insert(argv.end(), script.begin(), script.end());
        return runJava(argv);
    }

    std::string home_;
};

}  // namespace

TEST_P(Bridge, ExitDataWithoutIdIsKeptInProcess) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::string exitData;  // hex, as the host prints it
    };
    const Case cases[] = {
        {"stored", {"exit", "null", "abc"}, hex("abc")},
        {"replaced", {"exit", "null", "abc", "exit", "null", "xyz"}, hex("xyz")},
        {"null text changes nothing", {"exit", "null", "abc", "exit", "null", "null"}, hex("abc")},
        {"bad ids store nothing", {"exit", "null", "abc", "exit", "zz", "lost", "exit", "7ffffffe", "lost"}, hex("abc")},
        {"never set", {"folder"}, "(null)"},
        {"U+0000 ends the text", {"exit", "null", "a\\u0000b"}, hex("a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new process, so exit data stored by one case can't leak into the next.
        // That is what lets "never set" expect "(null)".
        JavaRun run = inProcess(c.script);
        ASSERT_EQ(run.result.status, 0) << run.describe();
        EXPECT_EQ(run.value("exitData"), c.exitData) << run.describe();
        EXPECT_TRUE(run.allCallsReturned()) << run.describe();
    }
}

TEST_P(Bridge, ExitDataWithIdLandsInTheSegment) {
    Segment segment;
    ASSERT_TRUE(segment.ok());
    // The old text shows that the first exit command really writes. The second one passes a null
    // text with the same id and must leave the message in place.
    segment.write("old");
    std::vector<std::string> script{"exit", segment.id(), "<title>T</title>message", "exit", segment.id(), "null"};

    JavaRun run = inProcess(script);
    ASSERT_EQ(run.result.status, 0) << run.describe();
    EXPECT_EQ(segment.read(), "<title>T</title>message");
    // Text sent to a segment isn't kept in the process as well, so the host still has no exit data
    // to print.
    EXPECT_EQ(run.value("exitData"), "(null)");
    EXPECT_TRUE(run.allCallsReturned()) << run.describe();

    // The in-process run left the expected message behind. Without this reset the child run would
    // pass even if it wrote nothing.
    segment.write("old");
    run = inChild(script);
    ASSERT_EQ(run.result.status, 0) << run.describe();
    EXPECT_EQ(segment.read(), "<title>T</title>message");
    EXPECT_TRUE(run.allCallsReturned()) << run.describe();
}

TEST_P(Bridge, BadIdsStoreNothingAndLeaveNoExceptionPending) {
    Segment segment;
    ASSERT_TRUE(segment.ok());
    segment.write("old");
    // zz and the empty text hold no id; 7ffffffe names no segment.
    JavaRun run = inChild({"exit", "zz", "lost", "exit", "", "lost", "exit", "7ffffffe", "lost", "exit", "null",
                           "kept in the library", "return", "3"});
    // The script's last command returns 3, so this status shows that the calls with bad ids did
    // not stop the script before its end.
    EXPECT_EQ(run.result.status, 3) << run.describe();
    EXPECT_EQ(segment.read(), "old");
    EXPECT_TRUE(run.allCallsReturned()) << run.describe();
    // Nothing was printed on the way either (newer VMs warn about System.load).
    EXPECT_EQ(run.result.err.find("Exception"), std::string::npos) << run.result.err;
}

TEST_P(Bridge, TextIsStoredInTheVMsDefaultCharset) {
    // é, then a character outside the BMP (a surrogate pair in Java), then c:
    // in UTF-8 the pair is one four-byte sequence, not the JNI's six bytes.
    const std::string text = "a\\u00e9b\\ud83d\\ude00c";
    struct Case {
        const char* encoding;
        std::string expected;
    };
    // The UTF-8 bytes split into 61, c3a9, 62, f09f9880 and 63. ISO-8859-1 has é as e9 but not the
    // last character, so the whole surrogate pair becomes a single '?', 3f, and not two.
    const Case cases[] = {
        {"-Dfile.encoding=UTF-8", "61c3a962f09f988063"},
        {"-Dfile.encoding=ISO-8859-1", "61e9623f63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        JavaRun run = inProcess({"exit", "null", text}, {}, {c.encoding});
        EXPECT_EQ(run.value("exitData"), c.expected) << run.describe();

        // A new segment per encoding, so that text left by the previous case can't be taken for
        // this one's.
        Segment segment;
        ASSERT_TRUE(segment.ok());
        run = inChild({"exit", segment.id(), text}, {c.encoding});
        EXPECT_EQ(run.result.status, 0) << run.describe();
        EXPECT_EQ(hex(segment.read()), c.expected) << run.describe();
    }
}

TEST_P(Bridge, LauncherInfoReplacesEachHalfOnItsOwn) {
    struct Case {
        std::vector<std::string> script;
        const char* program;
        const char* name;
    };
    // A null half keeps what the host was given on its command line. In the first case the program
    // stays /orig/prog while the name changes from Orig to Renamed.
    const Case cases[] = {
        {{"info", "null", "Renamed"}, "/orig/prog", "Renamed"},
        {{"info", "/new/prog", "null"}, "/new/prog", "Orig"},
        {{"info", "/new/prog", "Renamed"}, "/new/prog", "Renamed"},
        {{"info", "null", "null"}, "/orig/prog", "Orig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script[1] + " " + c.script[2]);
        JavaRun run = inProcess(c.script, {"--program=/orig/prog", "--name=Orig"});
        ASSERT_EQ(run.result.status, 0) << run.describe();
        EXPECT_EQ(run.value("program"), c.program);
        EXPECT_EQ(run.value("officialName"), c.name);
        EXPECT_TRUE(run.allCallsReturned()) << run.describe();
    }
}

TEST_P(Bridge, ShowSplashRefreshesTheLibraryPath) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        const char* library;
    };
    // The library command sets the Java field and show-splash makes the launcher take it over. The
    // last case sets the field without the call and must still see the old path, which shows that
    // the call does the copying.
    const Case cases[] = {
        {"from the bridge's field", {"library", "/bridge/korvane.so", "show-splash", "null"}, "/bridge/korvane.so"},
        {"field null keeps the old path", {"show-splash", "null"}, "/orig/korvane.so"},
        {"not before the call", {"library", "/bridge/korvane.so"}, "/orig/korvane.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JavaRun run = inProcess(c.script, {"--library=/orig/korvane.so"});
        ASSERT_EQ(run.result.status, 0) << run.describe();
        EXPECT_EQ(run.value("korvaneLibrary"), c.library);
        EXPECT_TRUE(run.allCallsReturned()) << run.describe();
    }
}

TEST_P(Bridge, SplashAndFolderNativesWithoutSplash) {
    const std::vector<std::string> script{"folder", "splash-handle", "update-splash", "takedown-splash"};
    for (bool child : {false, true}) {
        SCOPED_TRACE(child ? "child process" : "in process");
        JavaRun run = child ? inChild(script) : inProcess(script);
        ASSERT_EQ(run.result.status, 0) << run.describe();
        // With no splash shown, the natives must still return normally: the folder is null, the
        // handle is 0, and the update and takedown have nothing to act on.
        EXPECT_EQ(run.value("folder"), "(null)");
        EXPECT_EQ(run.value("splash-handle"), "0");
        EXPECT_TRUE(run.allCallsReturned()) << run.describe();
    }
}

TEST_P(Bridge, NativesPassTheVMsJNIChecks) {
    Segment segment;
    ASSERT_TRUE(segment.ok());
    // Every native, with the failures each handles: a null text, ids that
    // name no segment, a null library field, null identity halves.
    const std::vector<std::string> script{
        "exit", "null", "abc", "exit", "null", "null", "exit", "zz", "x", "exit", "7ffffffe", "x",
        "exit", segment.id(), "kept", "info", "/p", "null", "info", "null", "N", "show-splash", "null",
        "library", "/l", "show-splash", "null", "folder", "splash-handle", "update-splash", "takedown-splash"};
    for (bool child : {false, true}) {
        SCOPED_TRACE(child ? "child process" : "in process");
        // The checking option is a VM argument, so it goes in the third parameter in process and
        // in the second for a child.
        JavaRun run = child ? inChild(script, {"-Xcheck:jni"}) : inProcess(script, {}, {"-Xcheck:jni"});
        ASSERT_EQ(run.result.status, 0) << run.describe();
        EXPECT_TRUE(run.allCallsReturned()) << run.describe();
        // The checked VM reports a JNI call made with an exception pending
        // or without checking for one, on standard output.
        EXPECT_EQ((run.result.out + run.result.err).find("in native method"), std::string::npos) << run.describe();
        EXPECT_EQ(segment.read(), "kept");
    }
}

TEST_P(Bridge, MissingBridgeClassIsReportedAndTheLaunchGoesOn) {
    // The script is empty and the jar is "lone", so the bridge class can't be found. The exception
    // text on the error stream and the results below together show that registration failed and
    // the main class still ran, ending with 7.
    JavaRun run = inProcess({}, {}, {}, "lone");
    ASSERT_EQ(run.result.status, 0) << run.describe();
    EXPECT_NE(run.result.err.find("NoClassDefFoundError: org/korvane/pravint/launcher/JNIBridge"), std::string::npos)
        << run.describe();
    EXPECT_EQ(run.value("main"), "lone");
    EXPECT_EQ(run.value("launchResult"), "0");
    EXPECT_EQ(run.value("runResult"), "7");
}

// The parameter serves both as the argument of jdkHome() and as the suffix of the test's name, so
// it has to be made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Jdks, Bridge, testing::Values("openjdk17", "temurin25"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(BridgeExports, LibraryExportsTheSevenNatives) {
    kt::RunResult nm = kt::run({"nm", "-D", "--defined-only", kt::libPath()});
    ASSERT_EQ(nm.status, 0) << nm.err;
    // In JNI names "_1" stands for an underscore in the Java name. The double underscore after
    // JNIBridge is thus the separator followed by the escaped first character of _update_splash.
    // Renaming a Java method means changing its exported name as well.
    const char* natives[] = {
        "Java_org_korvane_pravint_launcher_JNIBridge__1update_1splash",
        "Java_org_korvane_pravint_launcher_JNIBridge__1get_1splash_1handle",
        "Java_org_korvane_pravint_launcher_JNIBridge__1set_1exit_1data",
        "Java_org_korvane_pravint_launcher_JNIBridge__1set_1launcher_1info",
        "Java_org_korvane_pravint_launcher_JNIBridge__1show_1splash",
        "Java_org_korvane_pravint_launcher_JNIBridge__1takedown_1splash",
        "Java_org_korvane_pravint_launcher_JNIBridge__1get_1os_1recommended_1folder",
    };
    for (const char* native : natives) {
        // The " T " in front demands a global symbol in the code section, and the newline behind
        // it keeps a longer name with the same beginning from matching.
        EXPECT_NE(nm.out.find(std::string(" T ") + native + "\n"), std::string::npos) << native << "\n" << nm.out;
    }
}
