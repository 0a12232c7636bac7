// SPDX-License-Identifier: Apache-2.0
// VM command-line assembly: merged VM arguments, the VM and program vectors
// for both launch modes, the child-process command and its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/launch.h"
#include "lib/start/nix.h"
#include "lib/plan/vm.h"
#include "launchstate.h"
#include "shared/common.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

using Args = kt::ArgVector;

using kt::toStrings;
// Only copies the strings; the array stays with its owner. Use it for arrays that are needed
// afterwards or that belong to an Args.
Strings view(char** v) { return toStrings(v); }

// Frees the array but not the strings it points to, since those are literals or belong to someone
// else. The copy has to be made before the free.
Strings take(char** v) {
    Strings out = toStrings(v);
    free(v);
    return out;
}

// The settings are never written through; literals stand in for argument strings.
char* lit(const char* s) { return const_cast<char*>(s); }

const char JAR[] = "/opt/app/plugins/org.korvane.pravint.launcher_1.0.0.jar";
// Must hold the same path as JAR. In process the class path is this one argument, while a child
// process gets it as two, "-jar" and JAR.
const char CP_IN_PROCESS[] = "-Djava.class.path=/opt/app/plugins/org.korvane.pravint.launcher_1.0.0.jar";
const char LIBJVM[] = "/jdk/lib/server/libjvm.so";
const char JAVA[] = "/usr/bin/java";

// The parts of the cases' launch, under the names the code gives them.
CommandState& command = kt::launch().command;
// Bound once at start-up, these references follow the launch only while kt::launch() keeps
// returning the same object.
VMSelection& vm = kt::launch().vm;
EESettings& ee = kt::launch().ee;

// Starts each case from one base, a fresh launch and every module's record at
// its start value, and leaves them so.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    // Static and separate from SetUp, so that a test which runs several cases in one body can
    // return to the base between them.
    static void reset() {
        // Has to come first, because it would wipe out the values set below.
        kt::resetLaunchState();
        // The expected vectors name x86_64, whatever processor the build is for.
        osArchArg = "x86_64";
        // Keeps "-showsplash" out of the base vectors; a case about the splash sets this to 0
        // again.
        settings.noSplash = 1;
        identity.program = lit("/opt/app/korvane");
        identity.officialName = lit("Korvane");
        command.jarFile = lit(JAR);
    }
    // The test body's locals are gone by now, while fields such as command.userVMarg and
    // settings.iniFile may still hold pointers into them, so the start values are put back before
    // another test runs.
    void TearDown() override { kt::resetLaunchState(); }

    // Adds the in-process settings to a base from reset(). It does not clear what childProcess()
    // sets, so switching modes within a test needs a reset() in between.
    static void inProcess() {
        vm.jniLib = lit(LIBJVM);
        command.cp = lit(CP_IN_PROCESS);
    }
    // The class path takes two fields here: cp holds the option and cpValue its value. They end up
    // as the last two VM arguments, "-jar" and JAR.
    static void childProcess() {
        vm.javaVM = lit(JAVA);
        command.cp = lit("-jar");
        command.cpValue = lit(JAR);
    }

    // Holds copies of both vectors, so a test can compare them after the arrays are freed.
    struct Command {
        Strings vm, prog;
    };
    // Runs getVMCommand on the current records and returns both vectors. argv starts with the
    // program's name, as in main; that entry does not appear in the program vector.
    static Command assemble(int mode, const Strings& argv) {
        Args a(argv);
        char** vmArgv = nullptr;
        char** progArgv = nullptr;
        getVMCommand(command, ::vm, ee, mode, a.argc(), a.argv(), &vmArgv, &progArgv);
        // The strings are copied while a is still alive, so the result holds even where a vector
        // points into a.
        return {take(vmArgv), take(progArgv)};
    }
};

// Turns on the optional settings together, so the full vectors also pin the order of the options
// relative to each other, which single-setting cases cannot show.
TEST_F(CommandTest, ChildProcessVectorsInOrder) {
    childProcess();
    settings.noSplash = 0;
    command.splashBitmap = lit("/opt/app/splash.png");
    entry.korvaneLibrary = lit("/opt/app/plugins/frag/korvane_1.0.0.so");
    settings.protectMode = lit("root");
    // Selects "--launcher.appendVmargs"; with the start value the vector has
    // "--launcher.overrideVmargs" in the same place.
    settings.appendVmargs = 1;
    settings.noRestart = 1;
    command.sharedID = lit("1a2b");
    Args user({"-Xmx1g", "-jar", "/user.jar", "-Dy=2"});
    // Only a pointer is stored, so user has to outlive the assemble call below.
    command.userVMarg = user.argv();
    Args eeLines({"-Dee=1"});
    ee.eeVMarg = eeLines.argv();
    // The count is kept apart from the vector and here equals its real length;
    // EECountNeverReadsPastTheVector covers a count that is too high.
    ee.nEEargs = 1;

    // Everything after "korvane" is expected unchanged between "-exitdata 1a2b" and "-vm".
    Command c = assemble(MODE_CHILD_PROCESS, {"korvane", "-console", "-debug", "-data", "/ws"});
    // The user's own "-jar" pair is gone from the VM vector ...
    EXPECT_EQ(c.vm, (Strings{"-Xmx1g", "-Dy=2", "-Dee=1", "-jar", JAR}));
    // ... but still reaches the Java side after "-vmargs".
    EXPECT_EQ(c.prog, (Strings{"-os", "linux", "-ws", "gtk", "-arch", "x86_64", "-showsplash", "/opt/app/splash.png",
                               "-launcher", "/opt/app/korvane", "-name", "Korvane", "--launcher.library",
                               "/opt/app/plugins/frag/korvane_1.0.0.so", "-startup", JAR, "-protect", "root",
                               "--launcher.appendVmargs", "--launcher.noRestart", "-exitdata", "1a2b", "-console",
                               "-debug", "-data", "/ws", "-vm", JAVA, "-vmargs", "-Xmx1g", "-jar", "/user.jar",
                               "-Dy=2", "-Dee=1", "-jar", JAR}));
}

// The base that the rows of programCases vary: no splash, no user or execution-environment
// arguments, and nothing on the command line but the program's name.
TEST_F(CommandTest, InProcessWithoutArgumentsHasOnlyTheClassPath) {
    inProcess();
    Command c = assemble(MODE_IN_PROCESS, {"korvane"});
    EXPECT_EQ(c.vm, (Strings{CP_IN_PROCESS}));
    EXPECT_EQ(c.prog, (Strings{"-os", "linux", "-ws", "gtk", "-arch", "x86_64", "-launcher", "/opt/app/korvane",
                               "-name", "Korvane", "-startup", JAR, "--launcher.overrideVmargs", "-vm", LIBJVM,
                               "-vmargs", CP_IN_PROCESS}));
}

struct ProgramCase {
    const char* name;
    // A plain function pointer, so a row's lambda can capture nothing and has to change the launch
    // through the namespace-scope records.
    void (*setup)();
    Strings argv;
    // The whole program vector, not just the part that changes, so a row also fails when an
    // unrelated argument moves or disappears.
    Strings expected;
};

// Each row changes one setting from the in-process base of the test above.
const ProgramCase programCases[] = {
    {"splash on, image found", [] { settings.noSplash = 0; command.splashBitmap = lit("/opt/app/s.png"); }, {"korvane"},
     {"-os", "linux", "-ws", "gtk", "-arch", "x86_64", "-showsplash", "/opt/app/s.png", "-launcher",
      "/opt/app/korvane", "-name", "Korvane", "-startup", JAR, "--launcher.overrideVmargs", "-vm", LIBJVM, "-vmargs",
      CP_IN_PROCESS}},
    {"splash on, no image", [] { settings.noSplash = 0; }, {"korvane"},
     {"-os", "linux", "-ws", "gtk", "-arch", "x86_64", "-showsplash", "-launcher", "/opt/app/korvane", "-name",
      "Korvane", "-startup", JAR, "--launcher.overrideVmargs", "-vm", LIBJVM, "-vmargs", CP_IN_PROCESS}},
    {"empty arch is left out", [] { osArchArg = ""; }, {"korvane"},
     {"-os", "linux", "-ws", "gtk", "-launcher", "/opt/app/korvane", "-name", "Korvane", "-startup", JAR,
      "--launcher.overrideVmargs", "-vm", LIBJVM, "-vmargs", CP_IN_PROCESS}},
    {"empty os stays with its option", [] { osArg = ""; }, {"korvane"},
     {"-os", "", "-ws", "gtk", "-arch", "x86_64", "-launcher", "/opt/app/korvane", "-name", "Korvane", "-startup",
      JAR, "--launcher.overrideVmargs", "-vm", LIBJVM, "-vmargs", CP_IN_PROCESS}},
    {"segment id", [] { command.sharedID = lit("7f01"); }, {"korvane"},
     {"-os", "linux", "-ws", "gtk", "-arch", "x86_64", "-launcher", "/opt/app/korvane", "-name", "Korvane",
      "-startup", JAR, "--launcher.overrideVmargs", "-exitdata", "7f01", "-vm", LIBJVM, "-vmargs", CP_IN_PROCESS}},
    {"protect and library", [] { settings.protectMode = lit("root"); entry.korvaneLibrary = lit("/l.so"); }, {"korvane"},
     {"-os", "linux", "-ws", "gtk", "-arch", "x86_64", "-launcher", "/opt/app/korvane", "-name", "Korvane",
      "--launcher.library", "/l.so", "-startup", JAR, "-protect", "root", "--launcher.overrideVmargs", "-vm", LIBJVM,
      "-vmargs", CP_IN_PROCESS}},
    {"append and noRestart", [] { settings.appendVmargs = 1; settings.noRestart = 1; }, {"korvane"},
     {"-os", "linux", "-ws", "gtk", "-arch", "x86_64", "-launcher", "/opt/app/korvane", "-name", "Korvane",
      "-startup", JAR, "--launcher.appendVmargs", "--launcher.noRestart", "-vm", LIBJVM, "-vmargs", CP_IN_PROCESS}},
    {"remaining user arguments before -vm", [] {}, {"korvane", "-console", "-debug", "-data", "/ws"},
     {"-os", "linux", "-ws", "gtk", "-arch", "x86_64", "-launcher", "/opt/app/korvane", "-name", "Korvane",
      "-startup", JAR, "--launcher.overrideVmargs", "-console", "-debug", "-data", "/ws", "-vm", LIBJVM, "-vmargs",
      CP_IN_PROCESS}},
};

TEST_F(CommandTest, ProgramVectorConditions) {
    for (const ProgramCase& c : programCases) {
        SCOPED_TRACE(c.name);
        // Rows must not inherit each other's settings. The row's setup runs last, so it can
        // override both the base and the mode.
        reset();
        inProcess();
        c.setup();
        EXPECT_EQ(assemble(MODE_IN_PROCESS, c.argv).prog, c.expected);
    }
}

TEST_F(CommandTest, ClassPathDropRule) {
    // In process an argument equal to the class-path one goes, and so does the one after it.
    inProcess();
    // Of these three, the first equals the class-path argument and takes "-Dnext=1" with it.
    // "-Xss1m" stays, and the launcher's own class path is added at the end.
    Args same({CP_IN_PROCESS, "-Dnext=1", "-Xss1m"});
    command.userVMarg = same.argv();
    Command c = assemble(MODE_IN_PROCESS, {"korvane"});
    EXPECT_EQ(c.vm, (Strings{"-Xss1m", CP_IN_PROCESS}));
    // The list after "-vmargs" is not filtered: the separator, the user's three arguments and the
    // launcher's class path make the five entries compared.
    EXPECT_EQ(Strings(c.prog.end() - 5, c.prog.end()),
              (Strings{"-vmargs", CP_IN_PROCESS, "-Dnext=1", "-Xss1m", CP_IN_PROCESS}));

    // A user's "-jar" as the last VM argument is dropped alone.
    reset();
    childProcess();
    // Nothing follows this "-jar", so dropping the argument after it must not step over the end of
    // the vector. The "-jar" in the result is the launcher's own.
    Args last({"-Xss1m", "-jar"});
    command.userVMarg = last.argv();
    EXPECT_EQ(assemble(MODE_CHILD_PROCESS, {"korvane"}).vm, (Strings{"-Xss1m", "-jar", JAR}));
}

TEST_F(CommandTest, EECountNeverReadsPastTheVector) {
    childProcess();
    Args eeLines({"-Dee=1"});
    ee.eeVMarg = eeLines.argv();
    // Claims five entries where the vector has one. The copy has to stop at the end of the vector,
    // in the VM vector and in the list after "-vmargs" alike.
    ee.nEEargs = 5;
    Command c = assemble(MODE_CHILD_PROCESS, {"korvane"});
    EXPECT_EQ(c.vm, (Strings{"-Dee=1", "-jar", JAR}));
    // The separator, one line and the launcher's two class-path arguments make four, so an extra
    // entry among them would shift the comparison.
    EXPECT_EQ(Strings(c.prog.end() - 4, c.prog.end()), (Strings{"-vmargs", "-Dee=1", "-jar", JAR}));
}

TEST_F(CommandTest, LaunchCommandAndItsText) {
    // Hides the namespace-scope vm for the rest of this test.
    Args vm({"-Xmx1g", "-jar", "/opt/app/l.jar"});
    Args prog({"-os", "linux", "-name", "Korvane"});
    // The result is the program, then the three VM arguments, then the four program arguments. Its
    // strings are those of vm and prog, so both must stay alive while cmd is in use.
    char** cmd = buildLaunchCommand(JAVA, vm.argv(), prog.argv());
    EXPECT_EQ(view(cmd), (Strings{JAVA, "-Xmx1g", "-jar", "/opt/app/l.jar", "-os", "linux", "-name", "Korvane"}));
    EXPECT_EQ(cmd[1], vm.argv()[0]);  // shared, not copied

    // A row gives either a complete command in args, or args as null and the VM and program
    // vectors, each of which may be null too.
    struct {
        const char* name;
        char** args;
        char** vmArgs;
        char** progArgs;
        const char* expected;
    } cases[] = {
        {"child command", cmd, nullptr, nullptr,
         "/usr/bin/java\n-Xmx1g\n-jar /opt/app/l.jar\n-os linux\n-name Korvane "},
        {"in process: VM then program arguments", nullptr, vm.argv(), prog.argv(),
         "-Xmx1g\n-jar /opt/app/l.jar\n-os linux\n-name Korvane "},
        {"only program arguments", nullptr, nullptr, prog.argv(), "-os linux\n-name Korvane "},
        {"nothing", nullptr, nullptr, nullptr, ""},
    };
    // In the expected texts an argument is followed by a newline when the next one starts with
    // '-', and by a space otherwise. The last argument also gets a space, which is why every text
    // but the empty one ends in one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* text = formatVmCommandMsg(c.args, c.vmArgs, c.progArgs);
        // Holds for the row with three null vectors as well: the result is an allocated empty
        // string, which the caller frees like the others.
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
        free(text);
    }
    // Frees the array alone, and only after the loop, because the first row still uses it.
    free(cmd);

    Args example({JAVA, "-jar", "/opt/app/l.jar"});
    char* text = formatVmCommandMsg(example.argv(), nullptr, nullptr);
    EXPECT_STREQ(text, "/usr/bin/java\n-jar /opt/app/l.jar ");
    free(text);
}

TEST_F(CommandTest, ConfigurationVMArguments) {
    kt::TempDir dir;
    struct {
        const char* name;
        const char* content;  // null: no file
        Strings expected;
    } cases[] = {
        {"after -vmargs", "-startup\nplugins/s.jar\n-vmargs\n-Xms40m\n-Dcfg=1\n", {"-Xms40m", "-Dcfg=1"}},
        {"upper-case separator", "-startup\nplugins/s.jar\n-VMARGS\n-Xms40m\n", {"-Xms40m"}},
        {"separator last", "-startup\nplugins/s.jar\n-vmargs\n", {}},
        {"no separator", "-startup\nplugins/s.jar\n", {}},
        {"no file", nullptr, {}},
    };
    // Gives each case its own file name. The last case therefore points to k4.ini, which was never
    // written, instead of finding the file of the case before.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir / ("k" + std::to_string(n++) + ".ini");
        if (c.content) kt::writeFile(file, c.content);
        // The setting points into file, which lives only for this pass of the loop; the next pass
        // or the lines after the loop replace it.
        settings.iniFile = file.data();
        char** merged = mergeConfigurationFilesVMArgs(command.userOptionsNotes);
        // Where there is nothing to merge, the result is an empty array rather than null, so
        // callers can walk and free it without a check.
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(take(merged), c.expected);
    }

    // Without "--launcher.ini" the file is the program's path with ".ini".
    settings.iniFile = nullptr;
    std::string prog = dir / "korvane";
    kt::writeFile(prog + ".ini", "-vmargs\n-Dfrom=default\n");
    identity.program = prog.data();
    EXPECT_EQ(take(mergeConfigurationFilesVMArgs(command.userOptionsNotes)), (Strings{"-Dfrom=default"}));
}

// Covers the four combinations of appendVmargs and user arguments. With user arguments, 0 keeps
// only "-Xmx1g", while 1 puts the configured ones in front of it. Without them the setting makes
// no difference.
TEST_F(CommandTest, MergeUserVMArgs) {
    kt::TempDir dir;
    std::string file = dir / "korvane.ini";
    kt::writeFile(file, "-startup\nplugins/s.jar\n-vmargs\n-Xms40m\n-Dcfg=1\n");
    settings.iniFile = file.data();
    Args user({"-Xmx1g"});

    struct {
        int append;
        bool withUser;
        Strings expected;
    } cases[] = {
        {0, true, {"-Xmx1g"}},
        {1, true, {"-Xms40m", "-Dcfg=1", "-Xmx1g"}},
        {0, false, {"-Xms40m", "-Dcfg=1"}},
        {1, false, {"-Xms40m", "-Dcfg=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("appendVmargs ") + std::to_string(c.append) + (c.withUser ? " with" : " without") +
                     " user arguments");
        settings.appendVmargs = c.append;
        // Built anew for each row, because the row frees it at its end.
        char** configured = mergeConfigurationFilesVMArgs(command.userOptionsNotes);
        char** vmArgs = c.withUser ? user.argv() : nullptr;
        // The vector is passed in and out: vmArgs holds the user's array or null before the call,
        // and the merged one after it.
        mergeUserVMArgs(&vmArgs, configured);
        EXPECT_EQ(view(vmArgs), c.expected);
        // The caller's vector is never edited: a merge with it is a new array.
        if (c.withUser) {
            EXPECT_NE(vmArgs, user.argv());
        }
        if (c.append == 0 && !c.withUser) {
            // With nothing to merge the configured array itself is handed back, so both pointers
            // then stand for one allocation.
            EXPECT_EQ(vmArgs, configured);
        }
        // The comparison keeps a shared array from being freed twice.
        if (vmArgs != configured) free(vmArgs);
        free(configured);
    }
    EXPECT_EQ(view(user.argv()), (Strings{"-Xmx1g"}));
}

// README's table of what the Java side receives (which generates the Java
// side's parser) and the table getVMCommand walks: the same rows in the same
// order, with the same names, value counts and presence.
struct ReadmeRow {
    // Empty for the row that stands for the user's own arguments, which has no name in backquotes.
    Strings names;
    std::string values;
    std::string present;
};

// Cuts out the text between the two markers and turns each table line into a row. A missing
// marker, or markers in the wrong order, gives an empty list, which the test reports.
std::vector<ReadmeRow> readmeJavaSideRows() {
    const std::string text = kt::readFile(std::string(KV_SOURCE_DIR) + "/README.md");
    // The start marker is matched without its closing "-->", so it may carry more text.
    const size_t start = text.find("<!-- java-side-arguments");
    const size_t end = text.find("<!-- /java-side-arguments -->");
    std::vector<ReadmeRow> rows;
    if (start == std::string::npos || end == std::string::npos || end < start) return rows;
    std::istringstream lines(text.substr(start, end - start));
    for (std::string line; std::getline(lines, line);) {
        // The length check comes first: front() and back() need a character, and size() - 2 below
        // would wrap around for a lone '|'.
        if (line.size() < 2 || line.front() != '|' || line.back() != '|') continue;
        std::vector<std::string> cells;
        // Without the outer bars, "| a | b | c |" splits into exactly three cells. A '|' inside a
        // cell would split it too, and the row would be skipped for its cell count.
        std::istringstream cellStream(line.substr(1, line.size() - 2));
        for (std::string cell; std::getline(cellStream, cell, '|');) {
            // A cell of spaces only has no first character to find and becomes an empty string.
            const size_t a = cell.find_first_not_of(' ');
            const size_t b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
        }
        // Skips the heading and the line of dashes. An empty first cell passes the dash test as
        // well, so the user's row needs some text there to be counted.
        if (cells.size() != 3 || cells[0] == "Argument" || cells[0].find_first_not_of('-') == std::string::npos)
            continue;
        ReadmeRow row;
        // Collects each pair of backquotes as a name. For "`-os`" the quotes are at 0 and 4, the
        // name is the three characters between them, and the search goes on at 5.
        for (size_t q = cells[0].find('`'); q != std::string::npos; q = cells[0].find('`', q)) {
            const size_t close = cells[0].find('`', q + 1);
            if (close == std::string::npos) break;
            row.names.push_back(cells[0].substr(q + 1, close - q - 1));
            q = close + 1;
        }
        row.values = cells[1];
        row.present = cells[2];
        rows.push_back(row);
    }
    return rows;
}

const char* valuesWord(JavaSideValues values) {
    // There is no default, so a compiler that checks switches over enums can point out a new
    // enumerator.
    switch (values) {
        case JavaSideValues::None: return "0";
        case JavaSideValues::One: return "1";
        case JavaSideValues::Optional: return "0 or 1";
        case JavaSideValues::Rest: return "all";
    }
    return "?";
}

// Only the start of the cell is compared, so README may add an explanation. Other wording counts
// as Sometimes, and a misspelt "always" then shows up as a mismatch with the table.
JavaSidePresence presenceOf(const std::string& cell) {
    if (cell.rfind("always", 0) == 0) return JavaSidePresence::Always;
    if (cell.rfind("child process only", 0) == 0) return JavaSidePresence::ChildOnly;
    return JavaSidePresence::Sometimes;
}

// Unused name slots are null and are skipped; a row without names gives an empty list, matching
// README's user row.
Strings namesOf(const JavaSideRow& row) {
    Strings names;
    for (const char* name : row.names)
        if (name) names.emplace_back(name);
    return names;
}

TEST(JavaSideTable, MatchesReadmeRowForRow) {
    const std::vector<ReadmeRow> readme = readmeJavaSideRows();
    const std::span<const JavaSideRow> rows = javaSideRows();
    ASSERT_FALSE(readme.empty()) << "README.md has no java-side-arguments table";
    // Has to stop the test, since the loop uses one index for both lists.
    ASSERT_EQ(readme.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(namesOf(rows[i]), readme[i].names);
        // The user's row has no count in README.
        if (!readme[i].names.empty()) {
            EXPECT_EQ(valuesWord(rows[i].values), readme[i].values);
        }
        EXPECT_EQ(rows[i].present, presenceOf(readme[i].present)) << readme[i].present;
    }
}

// A row the table calls "always" is there in the barest launch of either mode.
TEST_F(CommandTest, AlwaysRowsInEveryLaunch) {
    for (int mode : {MODE_IN_PROCESS, MODE_CHILD_PROCESS}) {
        SCOPED_TRACE(mode);
        // Clears the fields of the mode tested before, so each launch has only its own.
        reset();
        if (mode == MODE_IN_PROCESS) inProcess();
        else childProcess();
        const Strings prog = assemble(mode, {"korvane"}).prog;
        // The first position where the next row may be found; it moves past each match, which is
        // what checks the order.
        size_t from = 0;
        for (const JavaSideRow& row : javaSideRows()) {
            if (row.present != JavaSidePresence::Always) continue;
            const Strings names = namesOf(row);
            // The vector's size stands for "not found". Any one of a row's names is enough, and
            // the earliest match counts.
            size_t at = prog.size();
            for (const std::string& name : names) {
                for (size_t i = from; i < prog.size(); ++i)
                    if (prog[i] == name) at = std::min(at, i);
            }
            ASSERT_LT(at, prog.size()) << names.front() << " missing, or out of order, in the program vector";
            // Steps over the name but not its value: a match at 0 starts the next search at 1.
            from = at + 1;
        }
    }
}

}  // namespace
