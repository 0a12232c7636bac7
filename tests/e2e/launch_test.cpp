// SPDX-License-Identifier: Apache-2.0
// End-to-end launches: the built launcher and library installed into a temporary
// folder, real JVMs, and the sample Java side reporting what it received.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "installation.h"
#include "messages.h"
#include "testutil.h"

namespace {

using kt::allJdks;
using kt::concat;
using kt::Installation;
using kt::javaOf;
using kt::Jdk;
using kt::launch;
using kt::libjvmOf;
using kt::readReport;
using kt::ReportRun;

// Starts the built launcher in a temporary installation and judges it by exit status, output and
// the report that the Java side writes. KV_EXIT and KV_EXITDATA steer how the Java side ends, and
// readReport gives one entry per Java run, so the number of entries shows whether a VM was started
// or started again. Most tests go through launch, which waits for the end; the dialog test spawns
// the launcher in the background, drives its window and then collects the exit status. The D-Bus
// tests keep a second process alive while the launcher runs.
bool segmentExists(int id) {
    struct shmid_ds ds;
    // IPC_STAT only reads the segment's data, so asking changes nothing. The call fails once the
    // id has been removed.
    return shmctl(id, IPC_STAT, &ds) == 0;
}

// ---------------------------------------------------------------------------
// Both modes with both JDKs: a quiet launch, and exactly what the Java side gets.

enum class How { ChildVm, ChildPath, InProcessVm, InProcessEe };

struct ModeCase {
    const char* label;
    How how;
};

// The parameter pairs a JDK with a way of naming the VM, so each way is tried with each JDK.
class LaunchModes : public ::testing::TestWithParam<std::tuple<Jdk, ModeCase>> {};

TEST_P(LaunchModes, QuietLaunchAndProgramArguments) {
    const auto& [jdk, mc] = GetParam();
    // An empty home marks a JDK that is not installed.
    if (jdk.home.empty()) GTEST_SKIP() << "Temurin 25 is not installed at " << kt::temurin25Path();
    Installation inst;
    kt::Env env;
    std::vector<std::string> args;
    std::string vmShown;
    std::vector<std::string> eeArgs;
    // Decides which form of the report is expected below: the two modes that load libjvm.so share
    // one, the two that start java share the other.
    bool inProcess = mc.how == How::InProcessVm || mc.how == How::InProcessEe;
    switch (mc.how) {
        case How::ChildVm:
            args = {"-vm", javaOf(jdk)};
            vmShown = javaOf(jdk);
            break;
        // No -vm is passed here, so the launcher has to find java through PATH. The report must
        // show the link's own path, not the file it points to.
        case How::ChildPath: {
            std::string bin = inst.dir / "pathbin";
            kt::makeDirs(bin);
            ASSERT_EQ(symlink(javaOf(jdk).c_str(), (bin + "/java").c_str()), 0);
            env["PATH"] = bin + ":/usr/bin:/bin";
            vmShown = bin + "/java";
            break;
        }
        case How::InProcessVm:
            args = {"-vm", libjvmOf(jdk)};
            vmShown = libjvmOf(jdk);
            break;
        // The file names the VM library, so -vm is shown as libjvm.so and not as the .ee file.
        // Besides the file's own line, the VM must get the file's folder as ee.home and its path
        // as ee.filename.
        case How::InProcessEe: {
            std::string ee = inst.dir / "vm/default.ee";
            kt::writeFile(ee, "# an execution environment\n-Dee.vm.library=" + libjvmOf(jdk) + "\n");
            args = {"-vm", ee};
            vmShown = libjvmOf(jdk);
            // In these expressions the slash binds before the plus, so the path is joined first
            // and then appended to the option.
            eeArgs = {"-Dee.vm.library=" + libjvmOf(jdk), "-Dee.home=" + inst.dir / "vm", "-Dee.filename=" + ee};
            break;
        }
    }
    // These belong to the application and must come through unchanged, after the launcher's own
    // arguments and before -vm.
    args = concat(args, {"-data", "/ws", "-console"});
    auto r = launch(inst, args, env);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    auto runs = readReport(inst.report());
    // This has to stop the test on failure, because runs[0] is read next.
    ASSERT_EQ(runs.size(), 1u) << kt::readFile(inst.report());
    ReportRun& run = runs[0];
    EXPECT_EQ(run.mode, inProcess ? "inprocess" : "child");

    // The whole list is compared at the end, so the order counts too. -showsplash stands without a
    // value, directly followed by -launcher.
    std::vector<std::string> expected = {"-os", "linux", "-ws", "gtk", "-arch", KT_ARCH, "-showsplash",
                                         "-launcher", inst.exe(), "-name", "Korvane", "--launcher.library",
                                         inst.lib(), "-startup", inst.jar(), "--launcher.overrideVmargs"};
    if (!inProcess) {
        // The segment id is the launcher's; it only has to be there, in hexadecimal.
        ASSERT_GE(run.args.size(), expected.size() + 2);
        // The fixed arguments fill the places up to expected.size() - 1, so the option sits at
        // expected.size() and its id one further. The size check above keeps both reads in range.
        EXPECT_EQ(run.args[expected.size()], "-exitdata");
        const std::string& id = run.args[expected.size() + 1];
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        // The id is read in base 16, so "1a" means segment 26. The launcher has ended by now and
        // must have removed the segment.
        EXPECT_FALSE(segmentExists(static_cast<int>(std::stoul(id, nullptr, 16)))) << "segment left behind";
        // The id differs from run to run, so the reported one is copied into the expectation to
        // let the full comparison work.
        expected = concat(expected, {"-exitdata", id});
    }
    expected = concat(expected, {"-data", "/ws", "-console", "-vm", vmShown, "-vmargs"});
    // Empty for every mode but InProcessEe, where it adds nothing to the list.
    expected = concat(expected, eeArgs);
    // A VM loaded into the process takes no -jar, so the class path property stands in its place.
    if (inProcess) expected.push_back("-Djava.class.path=" + inst.jar());
    else expected = concat(expected, {"-jar", inst.jar()});
    EXPECT_EQ(run.args, expected);

    EXPECT_EQ(run.env["LIBOVERLAY_SCROLLBAR"], "0");
    EXPECT_EQ(run.env["OXYGEN_DISABLE_INNER_SHADOWS_HACK"], "1");
    EXPECT_EQ(run.env["GDK_CORE_DEVICE_EVENTS"], "1");
    if (inProcess) {
        // The VM's folders were put in front and the launcher started again.
        std::string lib = jdk.home + "/lib";
        // The comparison is exact: the server folder comes first, then lib, and nothing follows.
        EXPECT_EQ(run.env["LD_LIBRARY_PATH"], lib + "/server:" + lib);
        EXPECT_EQ(run.props["java.class.path"], inst.jar());
    }
}

// The test name joins both labels with an underscore, so labels must stay unique and free of
// characters that gtest rejects.
INSTANTIATE_TEST_SUITE_P(
    BothJdks, LaunchModes,
    ::testing::Combine(::testing::ValuesIn(allJdks()),
                       ::testing::Values(ModeCase{"ChildVm", How::ChildVm}, ModeCase{"ChildPath", How::ChildPath},
                                         ModeCase{"InProcessVm", How::InProcessVm},
                                         ModeCase{"InProcessEe", How::InProcessEe})),
    [](const auto& info) { return std::get<0>(info.param).label + std::string("_") + std::get<1>(info.param).label; });

// ---------------------------------------------------------------------------
// Exit codes other than 0, 23 and 24: the error report and its texts.

struct ErrorCase {
    const char* label;
    bool inProcess;
    // An empty string is not the same as nullopt. Exit data that was left empty asks for silence,
    // while none at all brings up the message with the command line.
    std::optional<std::string> exitData;  // nullopt: none left
    std::string expectedTitle;            // empty: nothing shown
    std::string expectedText;             // "" with a title: the command message
};

class ErrorReports : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorReports, ShownOnStandardErrorWithTheCode) {
    const ErrorCase& c = GetParam();
    Installation inst;
    Jdk jdk{"OpenJDK17", kt::openjdk17Home()};
    // 13 is neither success nor one of the restart codes, so the launcher must report it and
    // return it.
    kt::Env env{{"KV_EXIT", "13"}};
    if (c.exitData) env["KV_EXITDATA"] = *c.exitData;
    // With this option the message goes to standard error, where it can be compared, instead of
    // into a dialog.
    auto r = launch(inst, {"-vm", c.inProcess ? libjvmOf(jdk) : javaOf(jdk), "--launcher.suppressErrors"}, env);
    EXPECT_EQ(r.status, 13) << r.err;
    auto runs = readReport(inst.report());
    ASSERT_EQ(runs.size(), 1u);
    // The silent rows still had to return 13 and run Java once; only the message is missing.
    if (c.expectedTitle.empty()) {
        EXPECT_EQ(r.err, "");
        return;
    }
    std::string text = c.expectedText;
    // Only rows with a title get here. The command message contains this installation's paths, so
    // it is put together now and not written in the table.
    if (text.empty()) {
        // Every option starts a line with its value beside it; the last argument keeps its space.
        const std::string launcherPart = "\n-os linux\n-ws gtk\n-arch " KT_ARCH "\n-showsplash\n-launcher " + inst.exe() +
                                         "\n-name Korvane\n--launcher.library " + inst.lib() + "\n-startup " +
                                         inst.jar() + "\n--launcher.overrideVmargs";
        if (c.inProcess) {
            // The sample jar's manifest asks for native access, which Java 17's
            // java -jar does not apply; sun.java.command is the jar and the
            // program arguments, as java -jar sets it.
            const std::string progPart = launcherPart + "\n-vm " + libjvmOf(jdk) + "\n-vmargs\n-Djava.class.path=" + inst.jar();
            // progPart begins with a line break, which becomes the space after the jar's path.
            // sun.java.command is thus one line: the jar, then " -os linux -ws gtk" and so on.
            std::string command = progPart;
            std::replace(command.begin(), command.end(), '\n', ' ');
            text = kt::text(returnCodeMsg, 13,
                            ("-Djava.class.path=" + inst.jar() +
                             "\n-Dsun.java.command=" + inst.jar() + command + progPart + " ").c_str());
        } else {
            // The segment id cannot be known beforehand, so it is taken from the arguments that
            // the Java side reported.
            auto id = std::find(runs[0].args.begin(), runs[0].args.end(), "-exitdata");
            // Stops the test before *(id + 1) would read past the end.
            ASSERT_NE(id, runs[0].args.end());
            text = kt::text(exitMsg, 13,
                            (javaOf(jdk) + "\n-jar " + inst.jar() + launcherPart + "\n-exitdata " + *(id + 1) +
                             "\n-vm " + javaOf(jdk) + "\n-vmargs\n-jar " + inst.jar() + " ").c_str());
        }
    }
    EXPECT_EQ(r.err, c.expectedTitle + ":\n" + text + "\n");
}

// The title is split off only when its tag is closed: "<title>Problem</title>Details" gives the
// title Problem and the text Details, while "<title>Half" stays whole under the default title.
// "<title>Only</title>" leaves no text, so nothing is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorReports,
    ::testing::Values(ErrorCase{"ChildCommand", false, std::nullopt, "Korvane", ""},
                      ErrorCase{"InProcessCommand", true, std::nullopt, "Korvane", ""},
                      ErrorCase{"ChildTitledExitData", false, "<title>Problem</title>Details", "Problem", "Details"},
                      ErrorCase{"InProcessTitledExitData", true, "<title>Problem</title>Details", "Problem",
                                "Details"},
                      ErrorCase{"ChildUntitledExitData", false, "Plain words", "Korvane", "Plain words"},
                      ErrorCase{"ChildUnclosedTitle", false, "<title>Half", "Korvane", "<title>Half"},
                      ErrorCase{"ChildEmptyExitData", false, "", "", ""},
                      ErrorCase{"InProcessTitleOnly", true, "<title>Only</title>", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Restart (23) and relaunch (24).

class RestartModes : public ::testing::TestWithParam<bool> {};

// KV_EXIT lists one code per run: the first run ends with 23 and causes a restart, the second ends
// with 0 and stops the cycle.
TEST_P(RestartModes, RestartRunsTheInitialCommandLineOnce) {
    bool inProcess = GetParam();
    Installation inst;
    Jdk jdk{"OpenJDK17", kt::openjdk17Home()};
    std::vector<std::string> args{"-vm", inProcess ? libjvmOf(jdk) : javaOf(jdk), "-data", "/ws"};
    auto r = launch(inst, args, {{"KV_EXIT", "23,0"}});
    EXPECT_EQ(r.status, 0) << r.err;
    auto runs = readReport(inst.report());
    // Fewer entries would mean that no restart happened, more that it was repeated.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].exit, 23);
    EXPECT_EQ(runs[1].exit, 0);
    // Same command line, so the same program arguments (but a new segment id).
    auto strip = [](std::vector<std::string> a) {
        // Writing i + 1 < size keeps a[i + 1] in range and also holds for an empty list, where
        // size - 1 would wrap around to a huge number.
        for (size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == "-exitdata") a[i + 1] = "<id>";
        return a;
    };
    // In-process runs have no -exitdata, so strip leaves them alone and the lists must match as
    // they are.
    EXPECT_EQ(strip(runs[1].args), strip(runs[0].args));
}

TEST_P(RestartModes, RelaunchUsesTheExitDataArguments) {
    bool inProcess = GetParam();
    Installation inst;
    Jdk jdk{"OpenJDK17", kt::openjdk17Home()};
    std::string vm = inProcess ? libjvmOf(jdk) : javaOf(jdk);
    // KV_EXITDATA_1 belongs to the first run only. Its \\n is a backslash and an n in the
    // variable, standing for the line breaks that separate the new arguments.
    auto r = launch(inst, {"-vm", vm, "-data", "/ws", "-vmargs", "-Xmx256m"},
                    {{"KV_EXIT", "24,0"}, {"KV_EXITDATA_1", "-data\\n/ws2\\n-vmargs\\n-Dfoo=1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    auto runs = readReport(inst.report());
    ASSERT_EQ(runs.size(), 2u);
    // The relaunched command line keeps the first start's arguments between the
    // markers, repeats them, adds the new ones, and merges both VM sections.
    // (The library takes every "-vm" pair out of its vector, the one inside the block too.)
    std::vector<std::string> userPart{"--launcher.oldUserArgsStart", "-data", "/ws", "-vmargs", "-Xmx256m",
                                      "--launcher.oldUserArgsEnd"};
    const auto& a = runs[1].args;
    // Looks for the block as one unbroken sequence, so an argument added, lost or moved between
    // the markers makes the search fail.
    auto pos = std::search(a.begin(), a.end(), userPart.begin(), userPart.end());
    ASSERT_NE(pos, a.end()) << "old-argument block missing";
    // Cuts off everything up to and including the end marker, leaving what the relaunch put after
    // the old arguments.
    std::vector<std::string> after(pos + static_cast<long>(userPart.size()), a.end());
    // Then: repeated old arguments (-vm is consumed by the library), the new ones, and the VM part.
    std::vector<std::string> expectedTail{"-data", "/ws", "-data", "/ws2", "-vm", vm, "-vmargs", "-Xmx256m", "-Dfoo=1"};
    // Keeps the iterator arithmetic below within the list.
    ASSERT_GE(after.size(), expectedTail.size());
    // Only the beginning is compared, because the launcher's own -jar or class path argument
    // follows. /ws comes before /ws2 and -Xmx256m before -Dfoo=1: old arguments first, then new
    // ones.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + static_cast<long>(expectedTail.size())),
              expectedTail);
}

INSTANTIATE_TEST_SUITE_P(Modes, RestartModes, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "InProcess" : "Child"); });

struct NoRestartCase {
    const char* label;
    int code;
    bool inProcess;
};

class NoRestart : public ::testing::TestWithParam<NoRestartCase> {};

// With --launcher.noRestart the codes 23 and 24 lose their special meaning, in both modes: the
// launcher returns them like any other error code.
TEST_P(NoRestart, RestartCodesAreReportedAndReturned) {
    const auto& c = GetParam();
    Installation inst;
    Jdk jdk{"OpenJDK17", kt::openjdk17Home()};
    auto r = launch(inst,
                    {"-vm", c.inProcess ? libjvmOf(jdk) : javaOf(jdk), "--launcher.noRestart",
                     "--launcher.suppressErrors"},
                    {{"KV_EXIT", std::to_string(c.code)}, {"KV_EXITDATA", "-data\\n/x"}});
    EXPECT_EQ(r.status, c.code);
    auto runs = readReport(inst.report());
    // A single entry shows that the launcher did not act on the code.
    ASSERT_EQ(runs.size(), 1u);
    // The Java side is told not to restart, and the exit data becomes the message.
    EXPECT_NE(std::find(runs[0].args.begin(), runs[0].args.end(), "--launcher.noRestart"), runs[0].args.end());
    // The exit data would be new arguments in a relaunch. Here it is plain message text under the
    // default title, with its \\n turned into a line break.
    EXPECT_EQ(r.err, "Korvane:\n-data\n/x\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, NoRestart,
                         ::testing::Values(NoRestartCase{"Restart23Child", 23, false},
                                           NoRestartCase{"Relaunch24Child", 24, false},
                                           NoRestartCase{"Restart23InProcess", 23, true},
                                           NoRestartCase{"Relaunch24InProcess", 24, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Code 24 needs exit data to build the new command line. Without it the launcher cannot relaunch,
// so it returns the code and prints a message.
TEST(Relaunch, WithoutExitDataReturns24AndSaysSoUnderDebug) {
    Installation inst;
    auto r = launch(inst, {"-vm", kt::openjdk17Home() + "/bin/java", "-debug", "--launcher.suppressErrors"},
                    {{"KV_EXIT", "24"}});
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(readReport(inst.report()).size(), 1u);
    // Searches within the output instead of comparing all of it, so other lines may surround the
    // message.
    EXPECT_NE(r.err.find(kt::consoleMessage("Korvane", shareMsg)), std::string::npos) << r.err;
    // Other -debug notes (the user's VM options file) may come first.
    EXPECT_NE(r.out.find("\nStart VM: " + kt::openjdk17Home() + "/bin/java\n-jar "), std::string::npos) << r.out;
}

TEST(Restart, NoRestartInProcessShowsReturnCodeMessage) {
    Installation inst;
    std::string lib = kt::openjdk17Home() + "/lib/server/libjvm.so";
    // No exit data is set, unlike in the NoRestart cases, so the message has to fall back to the
    // command line.
    auto r = launch(inst, {"-vm", lib, "--launcher.noRestart", "--launcher.suppressErrors"}, {{"KV_EXIT", "23"}});
    EXPECT_EQ(r.status, 23);
    // rfind with position 0 looks at the start only, which makes this a prefix test: the rest of
    // the command is not compared. It works only while the inserted command is the last part of
    // returnCodeMsg.
    EXPECT_EQ(r.err.rfind("Korvane:\n" + kt::text(returnCodeMsg, 23, "-Djava.class.path="),
                          0),
              0u)
        << r.err;
}

// ---------------------------------------------------------------------------
// Early failures.

TEST(EarlyFailures, NoVirtualMachineListsTheSearchedPlaces) {
    Installation inst;
    std::string empty = inst.dir / "emptybin";
    kt::makeDirs(empty);
    // Closes each place where a VM could be found: PATH and the JVM folder point to an empty
    // folder, and both home variables are unset.
    auto r = launch(inst, {"--launcher.suppressErrors"},
                    {{"PATH", empty}, {"JAVA_HOME", std::nullopt}, {"JDK_HOME", std::nullopt},
                     {"KORVANE_TEST_JVM_DIR", empty}});
    EXPECT_EQ(r.status, 1);
    // The text is compared in full, so the order is checked as well: the installation's own jre,
    // PATH, JAVA_HOME, JDK_HOME, then the JVM folder.
    EXPECT_EQ(r.err, kt::noJavaMessage(kt::place(inst.dir / "jre/bin/java", notFoundReason) + "\n" +
                                       kt::place(kt::text(pathMsg, "java"), notFoundReason) + "\n" +
                                       kt::text(notSetMsg, "JAVA_HOME") + "\n" + kt::text(notSetMsg, "JDK_HOME") +
                                       "\n" + kt::place(empty, noRuntimeReason)));
    // The Java side writes the report, so no file means that no VM got as far as running it.
    EXPECT_FALSE(kt::exists(inst.report()));
}

TEST(EarlyFailures, NoLauncherJar) {
    Installation inst;
    // The jar is taken away after the installation was made, and -vm names a working java, so the
    // jar is the only thing missing.
    ASSERT_EQ(unlink(inst.jar().c_str()), 0);
    auto r = launch(inst, {"--launcher.suppressErrors", "-vm", kt::openjdk17Home() + "/bin/java"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kt::consoleMessage("Korvane", kt::text(startupMsg, "Korvane")));
}

TEST(EarlyFailures, ProgramPathWithoutFolder) {
    // Started by a bare name that is not on PATH, and without /proc to tell
    // the running file: the library sees no folder.
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace without /proc";
    Installation inst;
    kt::RunOptions opts;
    opts.cwd = inst.dir.path();
    kt::Env env = baseEnv(inst);
    // Leaves out the installation folder, so a PATH search for the bare name does not find the
    // launcher there.
    env["PATH"] = "/usr/bin:/bin";
    opts.env = env;
    opts.timeoutSeconds = 30;
    // The private namespace keeps the empty /proc away from the rest of the system. After bash -c
    // the next argument becomes $0, here the real launcher path, while exec -a gives the program
    // the bare name "korvane" as its argv[0].
    auto r = kt::run({"unshare", "--mount", "--propagation", "private", "/bin/bash", "-c",
                      "mount -t tmpfs none /proc && exec -a korvane \"$0\" --launcher.suppressErrors", inst.exe()},
                     opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kt::consoleMessage("Korvane", kt::text(homeMsg, "Korvane")));
}

// ---------------------------------------------------------------------------
// Environment the Java side sees.

struct GtkVersionCase {
    const char* value;
    const char* before;  // nullptr: unset
    const char* expected;
    // Whether the message about GTK 2 is expected; without it, standard error must be empty.
    bool note;
};

class GtkVersionOption : public ::testing::TestWithParam<GtkVersionCase> {};

TEST_P(GtkVersionOption, SetsZytGtk4) {
    const auto& c = GetParam();
    Installation inst;
    kt::Env env;
    // Starting from a set value shows whether the option replaces it or leaves it alone.
    if (c.before) env["ZYT_GTK4"] = c.before;
    auto r = launch(inst,
                    {"--launcher.suppressErrors", "-vm", kt::openjdk17Home() + "/bin/java", "--launcher.GTK_version",
                     c.value},
                    env);
    EXPECT_EQ(r.status, 0) << r.err;
    auto runs = readReport(inst.report());
    ASSERT_EQ(runs.size(), 1u);
    // A variable that is not set is reported as "<unset>", which keeps it apart from an empty one.
    EXPECT_EQ(runs[0].env["ZYT_GTK4"], c.expected);
    if (c.note)
        EXPECT_EQ(r.err, kt::consoleMessage("Korvane", kt::text(gtk2Msg, "Korvane")));
    else
        EXPECT_EQ(r.err, "");
}

// 2 and 3 both turn 1 into 0, but only 2 adds the note, and 4 gives 1. Values that are not
// accepted change nothing: "keep" stays, and an unset variable stays unset. The value is part of
// the test name, so each may appear only once.
INSTANTIATE_TEST_SUITE_P(Values, GtkVersionOption,
                         ::testing::Values(GtkVersionCase{"2", "1", "0", true}, GtkVersionCase{"3", "1", "0", false},
                                           GtkVersionCase{"4", nullptr, "1", false},
                                           GtkVersionCase{"5", "keep", "keep", false},
                                           GtkVersionCase{"four", nullptr, "<unset>", false}),
                         [](const auto& info) { return std::string("Value_") + info.param.value; });

// The launcher's own values are 0, 1 and 1, as LaunchModes checks. These differ from them, and the
// empty string shows that a variable counts as set even without content.
TEST(Environment, UserValuesOfWindowSystemVariablesAreKept) {
    Installation inst;
    auto r = launch(inst, {"-vm", kt::openjdk17Home() + "/bin/java"},
                    {{"LIBOVERLAY_SCROLLBAR", ""}, {"OXYGEN_DISABLE_INNER_SHADOWS_HACK", "mine"},
                     {"GDK_CORE_DEVICE_EVENTS", "0"}});
    EXPECT_EQ(r.status, 0) << r.err;
    auto runs = readReport(inst.report());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].env["LIBOVERLAY_SCROLLBAR"], "");
    EXPECT_EQ(runs[0].env["OXYGEN_DISABLE_INNER_SHADOWS_HACK"], "mine");
    EXPECT_EQ(runs[0].env["GDK_CORE_DEVICE_EVENTS"], "0");
}

TEST(Environment, InProcessWithLibraryPathAlreadySetDoesNotChangeIt) {
    Installation inst;
    std::string lib = kt::openjdk17Home() + "/lib";
    // Both VM folders are present, but behind another folder and in the opposite order to the
    // launcher's own. That must be enough: the value has to arrive with nothing put in front.
    std::string value = "/somewhere:" + lib + ":" + lib + "/server";
    auto r = launch(inst, {"-vm", lib + "/server/libjvm.so"}, {{"LD_LIBRARY_PATH", value}});
    EXPECT_EQ(r.status, 0) << r.err;
    auto runs = readReport(inst.report());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].env["LD_LIBRARY_PATH"], value);
}

TEST(Configuration, IniVmArgumentsReachTheVmAndCommandLineOverrides) {
    Installation inst;
    // The file holds one argument per line, so -vm and its path take two lines.
    kt::writeFile(inst.dir / "korvane.ini", "-vm\n" + kt::openjdk17Home() + "/bin/java\n-vmargs\n-Dfrom.ini=1\n");
    // No -vm is given here, so java is the one named in the file.
    auto r = launch(inst, {"-data", "/ws"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto runs = readReport(inst.report());
    ASSERT_EQ(runs.size(), 1u);
    auto& a = runs[0].args;
    auto vmargs = std::find(a.begin(), a.end(), "-vmargs");
    ASSERT_NE(vmargs, a.end());
    // Compares everything from -vmargs to the end, so an extra VM argument would be noticed. The
    // launcher's -jar follows the configured ones.
    EXPECT_EQ(std::vector<std::string>(vmargs, a.end()),
              (std::vector<std::string>{"-vmargs", "-Dfrom.ini=1", "-jar", inst.jar()}));

    // A command-line -vmargs replaces the configured ones; --launcher.appendVmargs keeps both.
    unlink(inst.report().c_str());
    r = launch(inst, {"-vmargs", "-Dfrom.cli=1"});
    // This replaces the list that the reference a and the iterator vmargs point into. Neither may
    // be used any more, which is why vmargs is searched again from runs[0].
    runs = readReport(inst.report());
    ASSERT_EQ(runs.size(), 1u);
    vmargs = std::find(runs[0].args.begin(), runs[0].args.end(), "-vmargs");
    EXPECT_EQ(std::vector<std::string>(vmargs, runs[0].args.end()),
              (std::vector<std::string>{"-vmargs", "-Dfrom.cli=1", "-jar", inst.jar()}));

    // Each Java run adds to the report, so it is removed before the next launch to leave a single
    // entry to read.
    unlink(inst.report().c_str());
    r = launch(inst, {"--launcher.appendVmargs", "-vmargs", "-Dfrom.cli=1"});
    runs = readReport(inst.report());
    ASSERT_EQ(runs.size(), 1u);
    vmargs = std::find(runs[0].args.begin(), runs[0].args.end(), "-vmargs");
    // Configured arguments come before those of the command line.
    EXPECT_EQ(std::vector<std::string>(vmargs, runs[0].args.end()),
              (std::vector<std::string>{"-vmargs", "-Dfrom.ini=1", "-Dfrom.cli=1", "-jar", inst.jar()}));
}

}  // namespace

// ---------------------------------------------------------------------------
// An error reaching a real dialog: the window is titled with the official
// name, and closing it as a user would ends the launcher.

namespace {

// Returns what xdotool printed, without trailing line breaks and spaces. The exit status is not
// looked at, so a search that finds nothing simply gives an empty string, which the dialog test
// uses to keep polling.
std::string xdo(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    kt::RunOptions o;
    o.env = {{"DISPLAY", display}};
    o.timeoutSeconds = 20;
    auto r = kt::run(argv, o);
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Returns 0 and fills status when the process ends in time, or -1 with status untouched when it
// had to be killed. A process ended by a signal gets 128 plus the signal's number, so SIGKILL
// gives 137. The pid must be a child of this process that has not been waited for.
int waitForExit(int pid, int timeoutMs, int* status) {
    int ws = 0;
    // WNOHANG makes waitpid return at once while the child still runs, so waitFor can poll it and
    // give up in time.
    bool done = kt::waitFor([&] { return waitpid(pid, &ws, WNOHANG) == pid; }, timeoutMs);
    if (!done) {
        kill(pid, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie.
        waitpid(pid, &ws, 0);
        return -1;
    }
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return 0;
}

}  // namespace

// The parameter is the value of ZYT_GTK4, so the same dialog is tested with GTK 3 and with GTK 4.
class ErrorDialog : public ::testing::TestWithParam<const char*> {};

TEST_P(ErrorDialog, NoVirtualMachineDialogClosesWithExitOne) {
    kt::Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    Installation inst;
    std::string empty = inst.dir / "emptybin";
    kt::makeDirs(empty);
    kt::RunOptions opts;
    // The same empty search places as in NoVirtualMachineListsTheSearchedPlaces, but without
    // --launcher.suppressErrors, so the error has to open a window.
    opts.env = baseEnv(inst);
    opts.env["DISPLAY"] = x.display();
    opts.env["PATH"] = empty;
    opts.env["JAVA_HOME"] = std::nullopt;
    opts.env["JDK_HOME"] = std::nullopt;
    opts.env["KORVANE_TEST_JVM_DIR"] = empty;
    opts.env["ZYT_GTK4"] = GetParam();
    // Started in the background, because the launcher stays open until the dialog is closed. Its
    // output goes to files that can be read while it runs.
    int pid = kt::spawn({inst.exe(), "-name", "My App"}, opts, inst.dir / "out", inst.dir / "err");
    ASSERT_GT(pid, 0);

    std::string window;
    ASSERT_TRUE(kt::waitFor(
        [&] {
            // The name is a regular expression; ^ and $ make it match the full title only. Windows
            // that are not mapped yet are left out.
            window = xdo(x.display(), {"search", "--onlyvisible", "--name", "^My App$"});
            return !window.empty();
        },
        20000))
        << "no dialog appeared; stderr: " << kt::readFile(inst.dir / "err");
    // xdotool prints one window id per line, and the first is used. With a single line find gives
    // npos, and substr keeps the whole string.
    window = window.substr(0, window.find('\n'));
    EXPECT_EQ(xdo(x.display(), {"getwindowname", window}), "My App");

    // The screen really shows something: a screenshot that is not one flat colour.
    kt::RunOptions shot;
    shot.env = {{"DISPLAY", x.display()}};
    std::string png = inst.dir / "screen.png";
    // (GTK 4 draws a moment after mapping the window.)
    EXPECT_TRUE(kt::waitFor(
        [&] {
            // A failed screenshot counts as not ready yet and is taken again at the next poll.
            if (kt::run({"/usr/bin/import", "-window", "root", png}, shot).status != 0) return false;
            auto colours = kt::run({"/usr/bin/identify", "-format", "%k", png}, shot);
            // %k prints the number of different colours, so a blank screen gives 1. Output that is
            // not a number becomes 0 and also means trying again.
            return std::atoi(colours.out.c_str()) > 1;
        },
        10000))
        << "screenshot stays blank";

    // The dialog's Close button has the focus: Return closes it.
    xdo(x.display(), {"windowfocus", "--sync", window});
    xdo(x.display(), {"key", "--clearmodifiers", "Return"});
    int status = -1;
    // A result of -1 means that the launcher was still running after 20 seconds and was killed, so
    // there is no exit code to compare.
    ASSERT_EQ(waitForExit(pid, 20000, &status), 0) << "launcher did not end after the dialog was closed";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(kt::readFile(inst.dir / "out"), "");
}

INSTANTIATE_TEST_SUITE_P(Gtk, ErrorDialog, ::testing::Values("0", "1"),
                         [](const auto& info) { return std::string(info.param[0] == '1' ? "Gtk4" : "Gtk3"); });

// ---------------------------------------------------------------------------
// Files handed to a running instance over D-Bus.

class OpenFile : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, but TearDown is still called.
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        ASSERT_TRUE(bus_.ok()) << "dbus-daemon did not start";
    }
    void TearDown() override {
        // The guard matters beyond tidiness: instance_ is -1 until an instance was started, and
        // kill with -1 signals every process that the user may signal.
        if (instance_ > 0) {
            kill(instance_, SIGTERM);
            waitpid(instance_, nullptr, 0);
        }
    }
    // Returns once the instance has printed "owned". Launching earlier could find nobody on the
    // bus and start a VM instead. The launcher must be given the same bus address.
    void startInstance() {
        kt::RunOptions o;
        o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
        std::string out = inst_.dir / "instance.out";
        instance_ = kt::spawn({kt::buildDir() + "/tests/platform/kv_dbus_instance", "org.korvane.zyt.Korvane", record()},
                              o, out, inst_.dir / "instance.err");
        ASSERT_TRUE(kt::waitFor([&] { return kt::readFile(out).find("owned") != std::string::npos; }, 10000))
            << kt::readFile(inst_.dir / "instance.err");
    }
    // Both tests use this same command, so the only difference between them is whether an instance
    // is running.
    kt::RunResult launchWithFiles() {
        return launch(inst_,
                      {"--launcher.suppressErrors", "-vm", kt::openjdk17Home() + "/bin/java", "--launcher.timeout",
                       "2", "--launcher.openFile", "a.txt", "sub/b.txt"},
                      {{"DISPLAY", x_.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}});
    }
    std::string record() const { return inst_.dir / "received.txt"; }

    kt::Xvfb x_;
    kt::DbusDaemon bus_;
    Installation inst_;
    int instance_ = -1;
};

TEST_F(OpenFile, RunningInstanceTakesTheFilesAndNoVmStarts) {
    startInstance();
    auto r = launchWithFiles();
    EXPECT_EQ(r.status, 0) << r.err;
    // The names arrive as they were typed, still relative and in order, one per line.
    EXPECT_EQ(kt::readFile(record()), "a.txt\nsub/b.txt\n");
    EXPECT_FALSE(kt::exists(inst_.report())) << "a VM was started";
}

TEST_F(OpenFile, WithoutAnInstanceTheApplicationStarts) {
    auto r = launchWithFiles();
    EXPECT_EQ(r.status, 0) << r.err;
    auto runs = readReport(inst_.report());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].mode, "child");
    // Only the helper instance writes this file, and none was started, so the files cannot have
    // been handed over.
    EXPECT_FALSE(kt::exists(record()));
}
