// SPDX-License-Identifier: Apache-2.0
// The per-user VM options: where the file is looked for, and which of the
// installation's options a user's choice of collector or heap replaces.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shared/messages.h"
#include "lib/plan/optionGroups.h"
#include "shared/common.h"
#include "launchstate.h"

namespace {

using Strings = std::vector<std::string>;

TEST(UserOptionsFile, OnlyAbsoluteFoldersCount) {
    struct Case {
        const char* label;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::string> expected;
    };
    // The expected paths take the folder name in the spelling of officialName and the file name in
    // that of the program. An empty value is not absolute, so it counts like a relative one.
    const Case cases[] = {
        {"XDG_CONFIG_HOME first", "/x", "/h", "/x/Korvane/korvane.vmoptions"},
        {"HOME when XDG_CONFIG_HOME is unset", std::nullopt, "/h", "/h/.config/Korvane/korvane.vmoptions"},
        {"HOME when XDG_CONFIG_HOME is relative", "x", "/h", "/h/.config/Korvane/korvane.vmoptions"},
        {"a relative HOME", std::nullopt, "h", std::nullopt},
        {"both relative", "x", "./h", std::nullopt},
        {"an empty HOME", "", "", std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    // The loop rewrites both variables for the whole process, so a guard for each is held until
    // the test ends.
    kt::EnvGuard xdgGuard("XDG_CONFIG_HOME");
    kt::EnvGuard homeGuard("HOME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt::resetLaunchState();
        // identity receives bare pointers into these two strings, which end with the round. The
        // reset at the top of the next round, or the one after the loop, puts the record back
        // before anything reads it again.
        std::string program = "/opt/app/korvane";
        std::string name = "Korvane";
        identity.program = program.data();
        identity.officialName = name.data();
        // Unset and empty are separate inputs: nullopt removes the variable, while "" sets it to
        // an empty text.
        if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        if (c.home) setenv("HOME", c.home->c_str(), 1);
        else unsetenv("HOME");
        EXPECT_EQ(userVMOptionsFile(), c.expected);
    }
    kt::resetLaunchState();
}

// The first two lists are the input. kept holds the installation's options that survive, in their
// old order and without the user's options; notes holds the messages for those dropped.
struct GroupCase {
    const char* label;
    Strings installation;
    Strings user;
    Strings kept;
    Strings notes;
};

// Builds the expected note from the message template the code uses, so a change of wording does
// not break the table. The arguments are the dropped option, the user's option that replaced it
// and the words for the kind.
std::string replaced(const char* option, const char* by, const char* words) {
    return format(optionReplacedMsg, option, by, words);
}

TEST(OptionGroups, UserChoicesReplaceTheInstallationsOfTheSameKind) {
    // The sizes sit close to the limits on purpose. 1t is 1099511627776 bytes, so
    // -Xms1099511627777 exceeds it by one and goes. -Xms1G is 1024m, above 512m, while -Xms1g
    // stays under 2048m. 99999999999999999999 does not fit in 64 bits, so it counts as unreadable.
    // Where the maximum is a percentage or unreadable there is nothing to compare with, and a
    // fixed -Xms is dropped with the "may exceed" note, but -XX:InitialRAMPercentage=10 stays. If
    // the initial heap itself is unreadable, it stays.
    const GroupCase cases[] = {
        {"nothing grouped", {"-Da=1", "-Xss2m"}, {"-Db=2"}, {"-Da=1", "-Xss2m"}, {}},
        {"another collector", {"-XX:+UseG1GC", "-Da=1"}, {"-XX:+UseParallelGC"}, {"-Da=1"},
         {replaced("-XX:+UseG1GC", "-XX:+UseParallelGC", collectorWords)}},
        {"a collector flag that chooses none stays", {"-XX:+UseG1GC"}, {"-XX:+UseMaximumCompactionOnSystemGC"},
         {"-XX:+UseG1GC"}, {}},
        {"turning a collector off chooses none", {"-XX:+UseG1GC"}, {"-XX:-UseG1GC"}, {"-XX:+UseG1GC"}, {}},
        {"the user's last collector is named", {"-XX:+UseG1GC"}, {"-XX:+UseSerialGC", "-XX:+UseZGC"}, {},
         {replaced("-XX:+UseG1GC", "-XX:+UseZGC", collectorWords)}},
        {"a percentage replaces -Xmx and MaxHeapSize", {"-Xmx1g", "-XX:MaxHeapSize=2g", "-XX:MaxRAM=8g"},
         {"-XX:MaxRAMPercentage=50"}, {},
         {replaced("-Xmx1g", "-XX:MaxRAMPercentage=50", maxHeapWords),
          replaced("-XX:MaxHeapSize=2g", "-XX:MaxRAMPercentage=50", maxHeapWords),
          replaced("-XX:MaxRAM=8g", "-XX:MaxRAMPercentage=50", maxHeapWords)}},
        {"look-alikes of the heap options stay", {"-XX:MaxRAMFraction=2", "-XX:MaxHeapFreeRatio=70", "-Xss1m"},
         {"-Xmx1g", "-Xms1g"}, {"-XX:MaxRAMFraction=2", "-XX:MaxHeapFreeRatio=70", "-Xss1m"}, {}},
        {"an initial heap replaces the initial heap only", {"-Xmx2g", "-Xms1g", "-XX:InitialRAMPercentage=5"},
         {"-XX:InitialHeapSize=256m"}, {"-Xmx2g"},
         {replaced("-Xms1g", "-XX:InitialHeapSize=256m", initialHeapWords),
          replaced("-XX:InitialRAMPercentage=5", "-XX:InitialHeapSize=256m", initialHeapWords)}},
        {"an initial heap above the user's maximum goes", {"-Xmx2g", "-Xms1G"}, {"-Xmx512m"}, {},
         {replaced("-Xmx2g", "-Xmx512m", maxHeapWords), format(initialExceedsMsg, "-Xms1G", "-Xmx512m")}},
        {"an initial heap under the user's maximum stays", {"-Xmx2g", "-XX:InitialHeapSize=512m"}, {"-Xmx512m"},
         {"-XX:InitialHeapSize=512m"}, {replaced("-Xmx2g", "-Xmx512m", maxHeapWords)}},
        {"an explicit maximum beats the user's percentage beside it", {"-Xms1g"},
         {"-XX:MaxRAMPercentage=90", "-XX:MaxHeapSize=2048m"}, {"-Xms1g"}, {}},
        {"under a percentage an initial heap could exceed it", {"-Xms4g", "-XX:InitialRAMPercentage=10"},
         {"-XX:MaxRAMPercentage=25"}, {"-XX:InitialRAMPercentage=10"},
         {format(initialMayExceedMsg, "-Xms4g", "-XX:MaxRAMPercentage=25")}},
        {"sizes in bytes and terabytes", {"-Xms1099511627777"}, {"-Xmx1t"}, {},
         {format(initialExceedsMsg, "-Xms1099511627777", "-Xmx1t")}},
        {"an unreadable initial heap is left to the VM", {"-Xms1x"}, {"-Xmx1m"}, {"-Xms1x"}, {}},
        {"an unreadable maximum is no size to compare", {"-Xms1m"}, {"-Xmxlots"}, {},
         {format(initialMayExceedMsg, "-Xms1m", "-Xmxlots")}},
        {"an oversized number is no size", {"-Xms1m"}, {"-Xmx99999999999999999999"}, {},
         {format(initialMayExceedMsg, "-Xms1m", "-Xmx99999999999999999999")}},
        {"options match with their case", {"-xx:+useg1gc", "-XMX1g"}, {"-XX:+UseZGC", "-Xmx2g"},
         {"-xx:+useg1gc", "-XMX1g"}, {}},
        {"no user options", {"-XX:+UseG1GC", "-Xmx1g"}, {}, {"-XX:+UseG1GC", "-Xmx1g"}, {}},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Both lists are held in locals for the whole round, so the argument arrays outlive the
        // call and the copying of its result.
        kt::ArgVector installation(c.installation);
        kt::ArgVector user(c.user);
        GroupedOptions out = replaceGroupedOptions(installation.argv(), user.argv());
        // Copied into strings so that the comparison goes by text and order, not by address.
        Strings kept(out.kept.begin(), out.kept.end());
        EXPECT_EQ(kept, c.kept);
        // The notes follow the order of the installation's options: with -Xmx2g before -Xms1G, the
        // replaced maximum is reported before the initial heap that exceeds the new one.
        EXPECT_EQ(out.notes, c.notes);
    }
    // A null list is accepted and counts as an empty one.
    EXPECT_TRUE(replaceGroupedOptions(nullptr, nullptr).kept.empty());
}

}  // namespace
