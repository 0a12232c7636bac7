// SPDX-License-Identifier: Apache-2.0
// The relaunch command: old user arguments kept between the markers and
// repeated, new launcher arguments filtered, VM arguments merged after one "-vmargs".
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "launchstate.h"

namespace {

using Strings = std::vector<std::string>;

using Args = kt::ArgVector;

// The strings are copied out before the vector is freed. Just the vector itself is released,
// because its entries belong to the argument lists and to the program path.
Strings take(char** v) {
    Strings out = kt::toStrings(v);
    free(v);
    return out;
}

const std::string START = "--launcher.oldUserArgsStart";
const std::string END = "--launcher.oldUserArgsEnd";
// A writable array is used because the program field is a plain char pointer.
char programPath[] = "/opt/app/korvane";

// The command is built from process-wide state, the initial argument list and the program path.
// The fixture puts its own values there and restores the earlier ones, so the cases do not depend
// on the order of tests.
class RelaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedArgc_ = entry.initialArgc;
        savedArgv_ = entry.initialArgv;
        savedProgram_ = identity.program;
        // The rows start with "korvane" as argument 0, and the results start with this full path,
        // which shows that the first entry comes from here and not from the initial list.
        identity.program = programPath;
    }
    void TearDown() override {
        // After relaunch() has returned, the initial pointer still refers to a list that no longer
        // exists. Putting the saved value back keeps later tests from reading it.
        entry.initialArgc = savedArgc_;
        entry.initialArgv = savedArgv_;
        identity.program = savedProgram_;
    }
    Strings relaunch(const Strings& initial, const Strings& newArgs) {
        // Both lists have to live until take() has copied the result, since the command points
        // into them.
        Args init(initial);
        Args fresh(newArgs);
        entry.initialArgc = init.argc();
        entry.initialArgv = init.argv();
        return take(getRelaunchCommand(fresh.argv()));
    }

private:
    int savedArgc_ = 0;
    char** savedArgv_ = nullptr;
    char* savedProgram_ = nullptr;
};

struct RelaunchCase {
    const char* name;
    Strings initial;
    Strings newArgs;
    Strings expected;
};

const Strings firstStart = {"korvane", "-data", "/ws", "-clean", "-vmargs", "-Xmx1g"};
// This list is the expected result of the first row and the starting command of the second. It
// shows the layout: program, the old arguments between the markers, the same arguments repeated,
// the new ones, then one separator with old VM arguments before new ones.
const Strings afterFirstRelaunch = {"/opt/app/korvane", START, "-data", "/ws", "-clean", "-vmargs", "-Xmx1g", END,
                                    "-data", "/ws", "-clean", "-data", "/ws2", "-vmargs", "-Xmx1g", "-Dfoo=1"};

// In the second row the old arguments are read from between the markers, so "/ws2" from the
// relaunch before is gone and "/ws3" takes its place. "-exitdata" goes together with its value,
// but leaves a following "-vmargs" in place. Without an end marker nothing counts as an old
// argument. The skip flag is recognised in upper case, yet just the exact spelling is filtered out
// of the result.
const RelaunchCase relaunchCases[] = {
    {"worked example", firstStart,
     {"-data", "/ws2", "-showsplash", "-exitdata", "1a2b", "-Djava.class.path=/x.jar", "-vmargs", "-Dfoo=1"},
     afterFirstRelaunch},
    {"second relaunch keeps the first start's arguments", afterFirstRelaunch,
     {"-data", "/ws3", "-vmargs", "-Dbar=2"},
     {"/opt/app/korvane", START, "-data", "/ws", "-clean", "-vmargs", "-Xmx1g", END, "-data", "/ws", "-clean",
      "-data", "/ws3", "-vmargs", "-Xmx1g", "-Dbar=2"}},
    {"skipOldUserArgs drops the repetition and the old VM arguments", firstStart,
     {"--launcher.skipOldUserArgs", "-data", "/ws4", "-vmargs", "-Dbaz=3"},
     {"/opt/app/korvane", START, "-data", "/ws", "-clean", "-vmargs", "-Xmx1g", END, "-data", "/ws4", "-vmargs",
      "-Dbaz=3"}},
    {"no user arguments", {"korvane"}, {"-data", "/x"}, {"/opt/app/korvane", START, END, "-data", "/x"}},
    {"old -vmargs last and no new ones: the lone separator goes",
     {"korvane", "-data", "/ws", "-vmargs"},
     {"-clean"},
     {"/opt/app/korvane", START, "-data", "/ws", "-vmargs", END, "-data", "/ws", "-clean"}},
    {"new arguments ending in -vmargs", {"korvane", "-data", "/ws"}, {"-foo", "-vmargs"},
     {"/opt/app/korvane", START, "-data", "/ws", END, "-data", "/ws", "-foo"}},
    {"two new -vmargs: the last one divides", {"korvane"}, {"-a", "-vmargs", "-b", "-vmargs", "-Dx=1"},
     {"/opt/app/korvane", START, END, "-a", "-vmargs", "-b", "-vmargs", "-Dx=1"}},
    {"-showsplash with a value, and last, is kept", {"korvane"}, {"-showsplash", "/img.png", "-SHOWSPLASH"},
     {"/opt/app/korvane", START, END, "-showsplash", "/img.png", "-SHOWSPLASH"}},
    {"-showsplash before the separator is dropped", {"korvane"}, {"-showsplash", "-vmargs", "-Dx=1"},
     {"/opt/app/korvane", START, END, "-vmargs", "-Dx=1"}},
    {"-exitdata last is dropped alone", {"korvane"}, {"-a", "-exitdata"}, {"/opt/app/korvane", START, END, "-a"}},
    {"-exitdata right before -vmargs keeps the separator", {"korvane"}, {"-exitdata", "-vmargs", "-Dx=1"},
     {"/opt/app/korvane", START, END, "-vmargs", "-Dx=1"}},
    {"start marker without end marker", {"korvane", START, "-data", "/ws"}, {"-x"},
     {"/opt/app/korvane", START, END, "-x"}},
    {"upper-case skip flag skips but is placed", {"korvane", "-data", "/ws", "-vmargs", "-Xmx1g"},
     {"--LAUNCHER.SKIPOLDUSERARGS", "-x"},
     {"/opt/app/korvane", START, "-data", "/ws", "-vmargs", "-Xmx1g", END, "--LAUNCHER.SKIPOLDUSERARGS", "-x"}},
    {"class path after the new -vmargs is kept", {"korvane"},
     {"-Djava.class.path=/a.jar", "-vmargs", "-Djava.class.path=/b.jar"},
     {"/opt/app/korvane", START, END, "-vmargs", "-Djava.class.path=/b.jar"}},
};

TEST_F(RelaunchTest, BuildsTheCommandFromOldAndNewArguments) {
    for (const RelaunchCase& c : relaunchCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relaunch(c.initial, c.newArgs), c.expected);
    }
}

// The initial arguments are valid here, so the null result comes from the missing new list alone.
TEST_F(RelaunchTest, NullListGivesNull) {
    Args init(firstStart);
    entry.initialArgc = init.argc();
    entry.initialArgv = init.argv();
    EXPECT_EQ(getRelaunchCommand(nullptr), nullptr);
}

// The driver keeps the exit data alive for the restart because the vector
// points into it; nothing is copied.
TEST_F(RelaunchTest, EntriesAreBorrowed) {
    Args init(firstStart);
    Args fresh({"-data", "/ws2", "-vmargs", "-Dfoo=1"});
    entry.initialArgc = init.argc();
    entry.initialArgv = init.argv();
    char** out = getRelaunchCommand(fresh.argv());
    // The checks below index into the vector, so a null result has to stop the test at this point.
    ASSERT_NE(out, nullptr);
    // Comparing char pointers this way compares addresses, not text, which is what proves the
    // borrowing. Slots 1 and 7 hold the markers, slots 2 to 6 the five old arguments and 8 to 10
    // the repeated user arguments. The new ones start at 11, the separator is at 13, and the new
    // VM argument follows the old one at 15.
    EXPECT_EQ(out[0], identity.program);
    EXPECT_EQ(out[2], entry.initialArgv[1]);
    EXPECT_EQ(out[11], fresh.argv()[0]);
    EXPECT_EQ(out[15], fresh.argv()[3]);
    EXPECT_EQ(out[16], nullptr);
    free(out);
}

// A Java program that loaded the library itself never had setInitialArgs run.
TEST_F(RelaunchTest, WithoutAnInitialCommandLine) {
    Args fresh({"-data", "/x", "-vmargs", "-Dy=1"});
    // The count is deliberately not zero while the list is null. The builder must go by the list,
    // and the result has empty markers as if no argument had been given.
    entry.initialArgc = 3;
    entry.initialArgv = nullptr;
    EXPECT_EQ(take(getRelaunchCommand(fresh.argv())),
              (Strings{"/opt/app/korvane", START, END, "-data", "/x", "-vmargs", "-Dy=1"}));
}

}  // namespace
