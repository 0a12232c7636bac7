// SPDX-License-Identifier: Apache-2.0
// Execution-environment files: property lines, "${ee.home}" expansion, the
// path resolution against the file's folder and the arguments added.
#include <gtest/gtest.h>
#include <unistd.h>

#include "launchstate.h"
#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "lib/start/nix.h"
#include "testutil.h"

namespace {

// The parts of the cases' launch, under the names the code gives them.
VMSelection& vm = kt::launch().vm;
// Bound once at program start, so the tests count on resetLaunchState clearing the same object in
// place.
EESettings& ee = kt::launch().ee;
RuntimeSearch& runtimeSearch = kt::launch().runtimeSearch;

using Strings = std::vector<std::string>;

// Each test starts with a cleared launch, an empty "jdk" folder and a current folder "cwd" beside
// it. With the two apart, a result shows whether a relative path was resolved against the file's
// folder or the current one.
class EETest : public ::testing::Test {
protected:
    void SetUp() override {
        kt::resetLaunchState();
        // The system reports the current folder without symbolic links. Resolving the root first
        // keeps paths built from either one equal as text.
        root = kt::realPath(tmp.path());
        jdk = root + "/jdk";
        kt::makeDirs(jdk);
        kt::makeDirs(root + "/cwd");
        ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
    }
    void TearDown() override { kt::resetLaunchState(); }

    // The name is the same on each call, so a later call in a test replaces the file. The returned
    // path is also the text expected after "-Dee.filename=".
    std::string write(const std::string& content) {
        std::string file = jdk + "/default.ee";
        kt::writeFile(file, content);
        return file;
    }
    // Only the pointer is handed over, not nEEargs, so the vector has to end with a null.
    static Strings args() { return kt::toStrings(ee.eeVMarg); }

    kt::TempDir tmp;
    // Members are destroyed in reverse order, so this guard ends before tmp does.
    kt::CwdGuard cwd;
    std::string root, jdk;
};

TEST_F(EETest, ExecutableFromEEHome) {
    std::string file = write("-Dee.executable=${ee.home}/bin/java\n");
    ASSERT_EQ(processEEProps(ee, file.c_str()), 0);
    EXPECT_STREQ(ee.eeExecutable, (jdk + "/bin/java").c_str());
    EXPECT_EQ(args(), (Strings{"-Dee.executable=" + jdk + "/bin/java", "-Dee.home=" + jdk, "-Dee.filename=" + file}));
    // The count leaves out the closing null: one line from the file and the two added arguments
    // make 3, and the null sits at index 3.
    EXPECT_EQ(ee.nEEargs, 3);
    EXPECT_EQ(ee.eeVMarg[3], nullptr);
}

TEST_F(EETest, PropertiesAndExpansion) {
    kt::makeDirs(jdk + "/lib/server");
    kt::writeFile(jdk + "/lib/server/libjvm.so", "");
    kt::makeDirs(jdk + "/native");
    // This javaw exists only under the current folder, whereas the library and "native" exist only
    // under the file's folder.
    kt::makeDirs(root + "/cwd/bin");
    kt::writeFile(root + "/cwd/bin/javaw", "");
    // The comment line is dropped. The upper-case property is passed on but sets nothing, since
    // names are matched with their case.
    std::string file = write(
        "# a comment\n"
        "-DEE.EXECUTABLE=/other\n"
        "-Dtwice=${ee.home}:${ee.home}/x\n"
        "-Dee.vm.library=lib/server/libjvm.so\n"
        "-Dee.executable=nowhere/java\n"
        "-Dee.executable.console=bin/javaw\n"
        "-Dee.library.path=native:/usr/lib:missing\n");
    ASSERT_EQ(processEEProps(ee, file.c_str()), 0);
    EXPECT_STREQ(ee.eeLibrary, (jdk + "/lib/server/libjvm.so").c_str());
    EXPECT_STREQ(ee.eeExecutable, "nowhere/java");               // found nowhere: kept as written
    EXPECT_STREQ(ee.eeConsole, (root + "/cwd/bin/javaw").c_str());  // the current folder comes second
    // The list is resolved element by element: "native" is found beside the file and gets its full
    // path, "/usr/lib" is absolute already, and "missing" is found nowhere and stays as it is.
    EXPECT_STREQ(ee.eeLibPath, (jdk + "/native:/usr/lib:missing").c_str());
    // Resolved paths go only into the fields above. The arguments keep the text of the file, with
    // nothing but the home variable replaced.
    Strings expected{"-DEE.EXECUTABLE=/other",
                     "-Dtwice=" + jdk + ":" + jdk + "/x",
                     "-Dee.vm.library=lib/server/libjvm.so",
                     "-Dee.executable=nowhere/java",
                     "-Dee.executable.console=bin/javaw",
                     "-Dee.library.path=native:/usr/lib:missing",
                     "-Dee.home=" + jdk,
                     "-Dee.filename=" + file};
    EXPECT_EQ(args(), expected);
    EXPECT_EQ(ee.nEEargs, 8);
}

TEST_F(EETest, ScanStopsAfterFourMatchingLines) {
    // The stop counts matching lines, not different properties: the repeated executable uses up
    // two of the four, and the library and the library path take the rest.
    std::string file = write(
        "-Dee.executable=/first\n"
        "-Dee.executable=/second\n"
        "-Dee.vm.library=/lib.so\n"
        "-Dee.library.path=/p\n"
        "-Dafter=${ee.home}\n"
        "-Dee.executable.console=/console\n");
    ASSERT_EQ(processEEProps(ee, file.c_str()), 0);
    EXPECT_STREQ(ee.eeExecutable, "/second");  // the last matching line before the stop wins
    EXPECT_EQ(ee.eeConsole, nullptr);          // after the stop nothing is set
    // Past the stop the variable is no longer expanded either, yet both remaining lines are still
    // passed on: six lines and two added arguments make 8.
    EXPECT_EQ(args()[4], "-Dafter=${ee.home}");
    EXPECT_EQ(ee.nEEargs, 8);
}

TEST_F(EETest, UnreadableFileChangesNothing) {
    std::string exe = "/kept", marker = "-Dmarker";
    // Locals stand in for values set earlier. The checks at the end compare addresses, not text,
    // so even an equal copy in their place would fail.
    char* vector[] = {marker.data(), nullptr};
    ee.eeExecutable = exe.data();
    ee.eeVMarg = vector;
    ee.nEEargs = 1;
    EXPECT_EQ(processEEProps(ee, (jdk + "/missing.ee").c_str()), -1);
    kt::makeDirs(jdk + "/folder.ee");
    EXPECT_EQ(processEEProps(ee, (jdk + "/folder.ee").c_str()), -1);
    EXPECT_EQ(ee.eeExecutable, exe.data());
    EXPECT_EQ(ee.eeVMarg, vector);
    EXPECT_EQ(ee.nEEargs, 1);
}

TEST_F(EETest, FileShapes) {
    const std::string longValue(100000, 'x');
    // The literal is split after \x7f because the E that follows is a hexadecimal digit and would
    // be read as part of the escape.
    std::string binary("\x7f" "ELF\x02\x01\x01", 7);
    // The length is given because the text begins with NULs: 5 bytes up to \xfe, 16 for the
    // property with its '=', then \x01 and the newline make 23.
    binary += std::string("\0\0\n\xff\xfe-Dee.executable=\x01\n", 23);
    struct Case {
        const char* label;
        std::string content;
        Strings expectedLines;  // before the two added arguments
    };
    const Case cases[] = {
        {"comments only", "# one\n# two\n", {}},
        {"no final newline", "-Da=1\n-Dee.executable=${ee.home}/java", {"-Da=1", "-Dee.executable=" + jdk + "/java"}},
        {"a line ending in the variable", "-Dhome=${ee.home}\n", {"-Dhome=" + jdk}},
        {"a partial variable", "-Dhome=${ee.home\n", {"-Dhome=${ee.home"}},
        {"a very long line", "-Dlong=" + longValue + "${ee.home}\n", {"-Dlong=" + longValue + jdk}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Arguments left from the case before would otherwise still be there when this one is
        // counted.
        kt::resetLaunchState();
        std::string file = write(c.content);
        ASSERT_EQ(processEEProps(ee, file.c_str()), 0);
        Strings expected = c.expectedLines;
        expected.push_back("-Dee.home=" + jdk);
        expected.push_back("-Dee.filename=" + file);
        EXPECT_EQ(args(), expected);
        EXPECT_EQ(ee.nEEargs, static_cast<int>(expected.size()));
    }

    SCOPED_TRACE("binary content");
    kt::resetLaunchState();
    std::string file = write(binary);
    ASSERT_EQ(processEEProps(ee, file.c_str()), 0);
    ASSERT_GE(ee.nEEargs, 2);
    // How the bytes split into arguments is left open; what counts is that reading succeeds and
    // the file name still comes last.
    EXPECT_EQ(args()[static_cast<size_t>(ee.nEEargs) - 1], "-Dee.filename=" + file);
}

TEST_F(EETest, EEDirectory) {
    // The folder has to exist for the path through "bin/.." to open.
    kt::makeDirs(jdk + "/bin");
    struct Case {
        std::string file;
        std::string home;
    };
    // The home is the file's path cut before the last name and its slashes, and is not tidied
    // further: "bin/.." stays in it.
    const Case cases[] = {
        {jdk + "//default.ee", jdk},
        {jdk + "/bin/../default.ee", jdk + "/bin/.."},
        {"default.ee", "."},  // a bare name lives in the current folder
    };
    kt::writeFile(jdk + "/default.ee", "-Dee.executable=${ee.home}/java\n");
    kt::writeFile(root + "/cwd/default.ee", "-Dee.executable=${ee.home}/java\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kt::resetLaunchState();
        ASSERT_EQ(processEEProps(ee, c.file.c_str()), 0);
        EXPECT_STREQ(ee.eeExecutable, (c.home + "/java").c_str());
        EXPECT_EQ(args()[1], "-Dee.home=" + c.home);
        EXPECT_EQ(args()[2], "-Dee.filename=" + c.file);
    }
}

}  // namespace
