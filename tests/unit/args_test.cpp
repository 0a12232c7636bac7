// SPDX-License-Identifier: Apache-2.0
// The companion library's option parser, default action, argument-list
// splitting and program identity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "launchstate.h"
#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "shared/common.h"
#include "testutil.h"

namespace {

using kt::ArgVector;
using kt::toStrings;
using Strings = std::vector<std::string>;

// Fixture for the parser tests, which work on real files because the file options look names up on
// disk. a.txt and b.txt exist only beside the program, while both.txt exists there and in the
// current folder, so the path a test gets back shows which folder was searched first.
class ArgsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kt::resetLaunchState();
        // Expected paths are built from root and compared as text, so root is resolved once here,
        // before anything is derived from it.
        root = kt::realPath(tmp.path());
        kt::makeDirs(root + "/app");
        kt::makeDirs(root + "/cwd");
        kt::writeFile(root + "/app/a.txt", "a");
        kt::writeFile(root + "/app/b.txt", "b");
        kt::writeFile(root + "/app/both.txt", "app");
        kt::writeFile(root + "/cwd/both.txt", "cwd");
        programPath = root + "/app/korvane";
        // identity.program is a bare pointer into programPath, so that string has to be a member
        // and must not be changed while a test runs.
        identity.program = programPath.data();
        // Relative names such as both.txt are resolved against the process's current folder, so it
        // is moved into the tree.
        ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
    }
    // This runs before the members are destroyed, so the globals are reset while the strings they
    // point into still exist.
    void TearDown() override { kt::resetLaunchState(); }

    // Declared before cwd and so destroyed after it, since the folder the test works in lies
    // inside tmp.
    kt::TempDir tmp;
    kt::CwdGuard cwd;
    std::string root;
    std::string programPath;
};

// One row of the parser table. args and left both leave out the program, which the loop puts in
// front of each.
struct ParseCase {
    const char* label;
    Strings args;  // after the program
    Strings left;  // what stays after the program
    // Reads the globals after the parse. It is handed root because the paths found for file
    // options depend on the temporary folder.
    std::function<void(const std::string& root)> check;
};

TEST_F(ArgsTest, ParseArgsTable) {
    // The rows pin down how much each option takes with it. "-vm -foo bar" loses both -vm and -foo
    // yet stores no VM, while "-showsplash -foo" loses only -showsplash. Console and debug
    // switches are noted but stay in the list.
    const ParseCase cases[] = {
        {"-VM in upper case is -vm", {"-VM", "/opt/jdk"}, {}, [](auto&) { EXPECT_STREQ(settings.vmName, "/opt/jdk"); }},
        {"a longer spelling matches nothing", {"-vmx", "/opt/jdk"}, {"-vmx", "/opt/jdk"},
         [](auto&) { EXPECT_EQ(settings.vmName, nullptr); }},
        {"-vm last removes only itself", {"-data", "ws", "-vm"}, {"-data", "ws"},
         [](auto&) { EXPECT_EQ(settings.vmName, nullptr); }},
        {"-vm before a dash argument removes both", {"-vm", "-foo", "bar"}, {"bar"},
         [](auto&) { EXPECT_EQ(settings.vmName, nullptr); }},
        {"-showsplash before a dash argument", {"-showsplash", "-foo"}, {"-foo"},
         [](auto&) { EXPECT_EQ(settings.showSplashArg, nullptr); }},
        {"-showsplash with a bundle", {"-showsplash", "org.app", "x"}, {"x"},
         [](auto&) { EXPECT_STREQ(settings.showSplashArg, "org.app"); }},
        {"-showsplash at the end", {"x", "-showsplash"}, {"x"}, [](auto&) { EXPECT_EQ(settings.showSplashArg, nullptr); }},
        {"console switches stay, -nosplash goes", {"-console", "-nosplash", "-consoleLog", "-debug"},
         {"-console", "-consoleLog", "-debug"},
         [](auto&) {
             EXPECT_EQ(settings.needConsole, 1);
             EXPECT_EQ(settings.noSplash, 1);
             EXPECT_EQ(settings.debug, 1);
         }},
        {"append then override", {"--launcher.appendVmargs", "--launcher.overrideVmargs"}, {},
         [](auto&) { EXPECT_EQ(settings.appendVmargs, 0); }},
        {"override then append", {"--launcher.overrideVmargs", "--launcher.appendVmargs"}, {},
         [](auto&) { EXPECT_EQ(settings.appendVmargs, 1); }},
        {"openFile with two files then an option", {"--launcher.openFile", "a.txt", "b.txt", "-x", "y"}, {"-x", "y"},
         [](const std::string& r) {
             // Neither file is in the current folder, so the program's folder is tried. That
             // folder already ends in a slash and another is added when joining, hence the double
             // slash in "/app//a.txt".
             EXPECT_EQ(toStrings(settings.filePath), (Strings{r + "/app//a.txt", r + "/app//b.txt"}));
         }},
        {"openFile prefers the current folder", {"--launcher.openFile", "both.txt", "missing.txt"}, {},
         [](const std::string& r) { EXPECT_EQ(toStrings(settings.filePath), (Strings{r + "/cwd/both.txt", "missing.txt"})); }},
        {"openFile before an option", {"--launcher.openFile", "-x"}, {"-x"},
         [](auto&) {
             // The option without files gives a list holding only its null terminator, which
             // differs from the null filePath of a start without the option.
             ASSERT_NE(settings.filePath, nullptr);
             EXPECT_EQ(settings.filePath[0], nullptr);
         }},
        {"openFile at the end", {"x", "--launcher.openFile"}, {"x"},
         [](auto&) {
             ASSERT_NE(settings.filePath, nullptr);
             EXPECT_EQ(settings.filePath[0], nullptr);
         }},
        {"unknown arguments untouched", {"foo", "-bar", "--launcher.unknown", "baz"},
         {"foo", "-bar", "--launcher.unknown", "baz"}, [](auto&) {}},
        {"a later occurrence wins", {"-name", "One", "-NAME", "Two"}, {}, [](auto&) { EXPECT_STREQ(settings.name, "Two"); }},
        {"library path dropped, platform words stored",
         {"--launcher.library", "/x/k.so", "-os", "sunos", "-arch", "ppc", "-ws", "motif"}, {},
         [](auto&) {
             // The three platform words land in globals of their own, not in settings.
             EXPECT_STREQ(osArg, "sunos");
             EXPECT_STREQ(osArchArg, "ppc");
             EXPECT_STREQ(wsArg, "motif");
         }},
        {"value options removed with their values",
         {"--launcher.ini", "i", "-startup", "s.jar", "--launcher.XXMaxPermSize", "256m", "--launcher.timeout", "9",
          "--launcher.defaultAction", "openFile", "--launcher.GTK_version", "3", "-protect", "root",
          "--launcher.workingDir", "app/data", "keep"},
         {"keep"},
         [](auto&) {
             // Values are kept as text, even the timeout: it is the string "9" here, not a number.
             EXPECT_STREQ(settings.iniFile, "i");
             EXPECT_STREQ(settings.startupArg, "s.jar");
             EXPECT_STREQ(settings.permGen, "256m");
             EXPECT_STREQ(settings.timeoutString, "9");
             EXPECT_STREQ(settings.defaultAction, "openFile");
             EXPECT_STREQ(settings.gtkVersionString, "3");
             EXPECT_STREQ(settings.protectMode, "root");
             EXPECT_STREQ(settings.workingDir, "app/data");
         }},
        {"launcher switches removed",
         {"--launcher.noRestart", "--launcher.suppressErrors", "--launcher.secondThread", "--launcher.exitHook",
          "--launcher.STARTUPCACHE", "x"},
         {"x"},
         [](auto&) {
             // Each switch sets its field to 1 and takes no value, so the "x" behind the last one
             // remains.
             EXPECT_EQ(settings.noRestart, 1);
             EXPECT_EQ(settings.suppressErrors, 1);
             EXPECT_EQ(settings.secondThread, 1);
             EXPECT_EQ(settings.exitHook, 1);
             EXPECT_EQ(settings.startupCache, 1);
         }},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The settings are globals, so without a reset a row expecting null could see the value of
        // the row before.
        kt::resetLaunchState();
        identity.program = programPath.data();
        Strings all{programPath};
        all.insert(all.end(), c.args.begin(), c.args.end());
        ArgVector v(all);
        // parseArgs lowers the count through the pointer: for "-VM /opt/jdk" it goes in as 3 and
        // comes out as 1, the program alone.
        int argc = v.argc();
        parseArgs(&argc, v.argv());
        Strings expected{programPath};
        expected.insert(expected.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(argc, static_cast<int>(expected.size()));
        EXPECT_EQ(toStrings(v.argv()), expected);
        // Removing arguments must move the null terminator too, as code that walks argv stops
        // there and not at argc.
        EXPECT_EQ(v.argv()[argc], nullptr);
        c.check(root);
    }
}

TEST_F(ArgsTest, StringSettingsBorrowTheArgument) {
    ArgVector v({programPath, "-vm", "/opt/jdk"});
    char* value = v.argv()[2];
    int argc = v.argc();
    parseArgs(&argc, v.argv());
    // Both sides are char*, so this compares addresses and not text: the setting points at the
    // argument itself and is valid only as long as that argument.
    EXPECT_EQ(settings.vmName, value);
}

TEST_F(ArgsTest, DefaultActionOpensBareFileNames) {
    struct Case {
        const char* label;
        const char* action;
        Strings args;
        // No value means filePath must stay null, which is stricter than an empty list.
        std::optional<Strings> files;
    };
    // The action name matches in any case, and a single dash argument anywhere stops the files
    // from being taken, even when a file name comes first.
    const Case cases[] = {
        {"two files", "OPENFILE", {"a.txt", "b.txt"}, Strings{root + "/app//a.txt", root + "/app//b.txt"}},
        {"the program alone", "openFile", {}, std::nullopt},
        {"a dash argument anywhere", "openFile", {"a.txt", "-x"}, std::nullopt},
        {"another action", "openFolder", {"a.txt"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt::resetLaunchState();
        identity.program = programPath.data();
        std::string action = c.action;
        // settings gets a pointer into action, so the string has to live until
        // processDefaultAction has returned.
        settings.defaultAction = action.data();
        Strings all{programPath};
        all.insert(all.end(), c.args.begin(), c.args.end());
        ArgVector v(all);
        processDefaultAction(v.argc(), v.argv());
        EXPECT_EQ(toStrings(v.argv()), all);  // the caller's vector is not edited
        if (c.files) {
            ASSERT_NE(settings.filePath, nullptr);
            EXPECT_EQ(toStrings(settings.filePath), *c.files);
        } else {
            EXPECT_EQ(settings.filePath, nullptr);
        }
    }
}

TEST(ArgList, SplitsLinesInPlace) {
    struct Case {
        std::string text;
        Strings entries;
    };
    // A final newline ends the last entry and opens no new one, so "a\nb\n" has two entries. An
    // empty line between others counts, so "a\n\nb" has three, and "\n" alone has one empty entry.
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}}, {"a\n\nb", {"a", "", "b"}}, {"", {}},
        {"\n", {""}},           {"single", {"single"}},     {"-data\n/ws\n-vm\n/jdk", {"-data", "/ws", "-vm", "/jdk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string data = c.text;
        // The split writes into its input, so it gets a writable copy and the row's text stays
        // intact for the messages.
        char** list = parseArgList(data.data());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(toStrings(list), c.entries);
        EXPECT_EQ(list[c.entries.size()], nullptr);
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_GE(list[i], data.data());  // entries point into the text
            EXPECT_LT(list[i], data.data() + data.size() + 1);
        }
        // Only the array is freed, since its entries are addresses inside data.
        free(list);
    }
}

TEST(ProgramIdentity, OfficialNameAndFolder) {
    struct Case {
        const char* program;
        const char* officialName;
        const char* folder;  // null: none
    };
    // Only the first letter is raised, and a digit stays as it is. An extension is kept. The
    // folder keeps its final slash, so a program directly under the root gives "/".
    const Case cases[] = {
        {"/opt/app/korvane", "Korvane", "/opt/app/"},
        {"/opt/app/9app", "9app", "/opt/app/"},
        {"launcher", "Launcher", nullptr},
        {"/opt/app/myApp.bin", "MyApp.bin", "/opt/app/"},
        {"/korvane", "Korvane", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::string path = c.program;
        identity.program = path.data();
        char* official = getDefaultOfficialName();
        EXPECT_STREQ(official, c.officialName);
        char* dir = getProgramDir();
        if (c.folder) EXPECT_STREQ(dir, c.folder);
        else EXPECT_EQ(dir, nullptr);
        // Both results belong to the caller. dir is null for a bare name such as "launcher", which
        // free accepts.
        free(official);
        free(dir);
    }
    // The pointer still refers to the last row's path, which is gone by now. Clearing it also
    // covers a start with no program known, which has no folder.
    identity.program = nullptr;
    EXPECT_EQ(getProgramDir(), nullptr);
}

}  // namespace
