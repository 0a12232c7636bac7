// SPDX-License-Identifier: Apache-2.0
// The per-user VM options file: where it is looked for, where its lines go
// among the configured and command-line VM arguments, and what is ignored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installation.h"
#include "messages.h"
#include "testutil.h"

namespace {

using kt::Installation;

// The VM section the Java side received: from "-vmargs" up to the class path.
std::vector<std::string> vmSection(const kt::ReportRun& run) {
    // The first "-vmargs" marks the start and is itself dropped, so {"-vmargs", "-Dfrom.ini=1",
    // "-jar", jar} gives {"-Dfrom.ini=1", "-jar", jar}. The result runs to the end of the
    // arguments, which is why the expected lists below end with the jar. Without the marker the
    // result is empty.
    auto at = std::find(run.args.begin(), run.args.end(), "-vmargs");
    if (at == run.args.end()) return {};
    return {at + 1, run.args.end()};
}

// One installation and a separate home folder, both temporary and new for each object, so cases
// cannot see each other's files. A test first puts the options file in place, then calls run(),
// then compares received().
struct UserHome {
    Installation inst;
    kt::TempDir home;
    std::string config() const { return home / ".config"; }
    // The file for the default program name "korvane" (official name "Korvane").
    std::string file() const { return config() + "/Korvane/korvane.vmoptions"; }

    // The ini carries one recognisable VM argument, so the tests can tell whether it was kept and
    // where the user's lines stand relative to it. "-vmargs" comes last because what follows it
    // belongs to the VM.
    UserHome() {
        kt::writeFile(inst.dir / "korvane.ini", "-vm\n" + kt::javaOf({"", kt::openjdk17Home()}) +
                                                    "\n-vmargs\n-Dfrom.ini=1\n");
    }
    // The old report goes first, so that received() counts only the runs of this launch. On the
    // first launch there is nothing to delete and unlink's failure does not matter.
    kt::RunResult run(std::vector<std::string> args, kt::Env env = {}) const {
        unlink(inst.report().c_str());
        // emplace leaves an existing key alone: a case that passes HOME or XDG_CONFIG_HOME as
        // nullopt keeps it unset instead of getting the default here.
        env.emplace("HOME", home.path());
        env.emplace("XDG_CONFIG_HOME", config());
        kt::RunOptions options;
        options.timeoutSeconds = 60;
        return kt::launch(inst, std::move(args), env, options);
    }
    // Anything but exactly one run yields a placeholder such as "<0 runs>" or "<2 runs>", which
    // matches no expected list and shows the count in the failure message.
    std::vector<std::string> received() const {
        auto runs = kt::readReport(inst.report());
        return runs.size() == 1 ? vmSection(runs[0]) : std::vector<std::string>{"<" + std::to_string(runs.size()) + " runs>"};
    }
};

struct MergeCase {
    const char* label;
    std::optional<std::string> fileContent;  // nullopt: no file
    std::vector<std::string> args;
    std::vector<std::string> expected;       // before "-jar <jar>"
};

class UserVmOptions : public ::testing::TestWithParam<MergeCase> {};

TEST_P(UserVmOptions, LinesComeAfterTheConfiguredOnesAndFollowTheMergeRules) {
    const MergeCase& c = GetParam();
    UserHome s;
    if (c.fileContent) kt::writeFile(s.file(), *c.fileContent);
    auto r = s.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The jar's path differs with each temporary installation, so it can't stand in the static
    // table and is added here.
    std::vector<std::string> expected = c.expected;
    expected.push_back("-jar");
    expected.push_back(s.inst.jar());
    EXPECT_EQ(s.received(), expected);
}

// In AfterTheIni the comment line, the blank line, the trailing spaces and the carriage return
// must all disappear, leaving two arguments. BinaryIgnored needs the explicit length 17 (13
// characters, a newline and three bytes): built from the bare literal, the string would stop at
// the NUL and be an ordinary valid file. HugeIgnored is a single line of 2 MiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserVmOptions,
    ::testing::Values(
        MergeCase{"NoFileChangesNothing", std::nullopt, {}, {"-Dfrom.ini=1"}},
        MergeCase{"AfterTheIni", "# mine\n-Dfrom.user=1  \n\n-Xmx300m\r\n", {}, {"-Dfrom.ini=1", "-Dfrom.user=1", "-Xmx300m"}},
        MergeCase{"CommandLineReplacesBoth", "-Dfrom.user=1\n", {"-vmargs", "-Dfrom.cli=1"}, {"-Dfrom.cli=1"}},
        MergeCase{"AppendKeepsAllInOrder", "-Dfrom.user=1\n", {"--launcher.appendVmargs", "-vmargs", "-Dfrom.cli=1"},
                  {"-Dfrom.ini=1", "-Dfrom.user=1", "-Dfrom.cli=1"}},
        MergeCase{"TurnedOff", "-Dfrom.user=1\n", {"--launcher.noUserVmoptions"}, {"-Dfrom.ini=1"}},
        MergeCase{"BinaryIgnored", std::string("-Dfrom.user=1\n\0\x01\x02", 17), {}, {"-Dfrom.ini=1"}},
        MergeCase{"HugeIgnored", std::string(2 * 1024 * 1024, 'x'), {}, {"-Dfrom.ini=1"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UserVmOptionsPlace, HomeConfigWhenXdgIsUnsetAndTheRenamedProgramsOwnFile) {
    UserHome s;
    // Renamed launcher: its .ini and its own options file follow the new name.
    ASSERT_EQ(rename(s.inst.exe().c_str(), (s.inst.dir / "myapp").c_str()), 0);
    ASSERT_EQ(rename((s.inst.dir / "korvane.ini").c_str(), (s.inst.dir / "myapp.ini").c_str()), 0);
    kt::writeFile(s.config() + "/Myapp/myapp.vmoptions", "-Dfrom.user=1\n");
    // A decoy under the former name: if the launcher still looked there, -Dwrong.file=1 would turn
    // up among the received arguments.
    kt::writeFile(s.config() + "/Korvane/korvane.vmoptions", "-Dwrong.file=1\n");
    kt::RunOptions options;
    options.timeoutSeconds = 60;
    // The executable has moved, so the test runs it by its new path with the base environment
    // instead of going through UserHome::run. With XDG_CONFIG_HOME unset, the launcher has to
    // arrive at HOME/.config, the same folder that config() names.
    kt::Env env = kt::baseEnv(s.inst);
    env["HOME"] = s.home.path();
    env["XDG_CONFIG_HOME"] = std::nullopt;
    options.env = env;
    auto r = kt::run({s.inst.dir / "myapp", "-debug"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("User VM options: " + s.config() + "/Myapp/myapp.vmoptions\n"), std::string::npos) << r.out;
    EXPECT_EQ(s.received(), (std::vector<std::string>{"-Dfrom.ini=1", "-Dfrom.user=1", "-jar", s.inst.jar()}));
}

TEST(UserVmOptionsPlace, FolderFifoAndNoHomeStartAsWithoutTheFile) {
    // prepare puts the obstacle in place of the options file; note is text expected in the -debug
    // output, and an empty note skips that check.
    struct Case {
        const char* label;
        std::function<void(const UserHome&)> prepare;
        kt::Env env;
        std::string note;
    };
    std::vector<Case> cases{
        {"Folder", [](const UserHome& s) { kt::makeDirs(s.file()); }, {}, std::string("ignored (") + userOptionsFolderReason + ")"},
        {"Fifo",
         [](const UserHome& s) {
             // mkfifo does not create parent folders, so they have to exist first.
             kt::makeDirs(s.config() + "/Korvane");
             ASSERT_EQ(mkfifo(s.file().c_str(), 0600), 0);
         },
         {},
         std::string("ignored (") + userOptionsNotRegularReason + ")"},
        {"Unreadable",
         [](const UserHome& s) { kt::writeFile(s.file(), "-Dfrom.user=1\n", 0); },
         {},
         ""},
        {"NoHome", [](const UserHome&) {}, {{"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}},
         "no configuration folder"},
        {"Missing", [](const UserHome&) {}, {}, "none found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UserHome s;
        c.prepare(s);
        kt::Env env = c.env;
        auto r = s.run({"-debug"}, env);
        // Opening a FIFO for reading blocks while nobody writes to it, so a launcher that simply
        // opened the file would hang until the time limit. This check tells that apart from an
        // ordinary failed start.
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.status, 0) << r.err;
        if (!c.note.empty()) {
            EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
        }
        // Root reads a mode-0 file all the same; only an ordinary user is refused.
        if (std::string(c.label) == "Unreadable" && geteuid() == 0) continue;
        EXPECT_EQ(s.received(), (std::vector<std::string>{"-Dfrom.ini=1", "-jar", s.inst.jar()}));
    }
}

// A relative HOME or XDG_CONFIG_HOME names no place: the file would come
// from wherever the launcher happens to start. An absolute HOME still serves.
TEST(UserVmOptionsPlace, RelativeFoldersAreIgnored) {
    struct Case {
        const char* label;
        std::optional<std::string> home;  // "ABS" stands for the user's real home
        std::optional<std::string> xdg;
        std::vector<std::string> expected;
        std::string note;
    };
    const std::vector<Case> cases{
        {"relative HOME", "h", std::nullopt, {"-Dfrom.ini=1"}, "no configuration folder"},
        {"relative HOME and XDG_CONFIG_HOME", "h", "h/.config", {"-Dfrom.ini=1"}, "no configuration folder"},
        {"HOME with a relative XDG_CONFIG_HOME", "ABS", "h/.config", {"-Dfrom.ini=1", "-Dfrom.home=1"},
         "User VM options: ABS/.config/Korvane/korvane.vmoptions\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UserHome s;
        kt::TempDir here;
        // Both relative values, "h" and "h/.config", lead to this file when resolved against the
        // working directory. Its -Dfrom.here=1 is in no expected list, so using it fails the case.
        kt::writeFile(here / "h/.config/Korvane/korvane.vmoptions", "-Dfrom.here=1\n");
        kt::writeFile(s.file(), "-Dfrom.home=1\n");
        // Only "ABS" is replaced; nullopt passes through and leaves the variable unset.
        auto real = [&s](const std::optional<std::string>& v) -> std::optional<std::string> {
            return v && *v == "ABS" ? s.home.path() : v;
        };
        kt::RunOptions options;
        // Starting in this folder makes the relative paths point at an existing file; elsewhere
        // the case would pass merely because nothing was found.
        options.cwd = here.path();
        options.timeoutSeconds = 60;
        auto r = kt::launch(s.inst, {"-debug"}, {{"HOME", real(c.home)}, {"XDG_CONFIG_HOME", real(c.xdg)}}, options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string note = c.note;
        // The home path is known only now, so "ABS/.config/..." in the note becomes the real path.
        // Notes without "ABS" stay as they are.
        if (size_t at = note.find("ABS"); at != std::string::npos) note.replace(at, 3, s.home.path());
        EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
        std::vector<std::string> expected = c.expected;
        expected.push_back("-jar");
        expected.push_back(s.inst.jar());
        EXPECT_EQ(s.received(), expected);
    }
}

// The VM really receives the option in both modes, and a restart reads it again.
class UserVmOptionsModes : public ::testing::TestWithParam<bool> {};

TEST_P(UserVmOptionsModes, TheVmGetsThePropertyAndARestartKeepsIt) {
    UserHome s;
    // The parameter picks the mode through -vm: true gives the JVM library for InProcess, false
    // the java executable for Child.
    std::string vm = GetParam() ? kt::libjvmOf({"", kt::openjdk17Home()}) : kt::javaOf({"", kt::openjdk17Home()});
    // This replaces the constructor's ini and has no -vmargs, so the property can come only from
    // the user's file.
    kt::writeFile(s.inst.dir / "korvane.ini", "-vm\n" + vm + "\n");
    // kv.exit steers the sample Java side: the first run asks for a restart, the second ends with 7.
    kt::writeFile(s.file(), "-Dkv.exit=23,7\n");
    auto r = s.run({"--launcher.suppressErrors"});
    EXPECT_EQ(r.status, 7) << r.err;
    auto runs = kt::readReport(s.inst.report());
    // Two runs are required before runs[0] is read; the loop then looks for the property in both,
    // the restarted one included.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].exit, 23);
    for (const auto& run : runs) {
        auto vmArgs = vmSection(run);
        EXPECT_NE(std::find(vmArgs.begin(), vmArgs.end(), "-Dkv.exit=23,7"), vmArgs.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, UserVmOptionsModes, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "InProcess" : "Child"); });

}  // namespace
