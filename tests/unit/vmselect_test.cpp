// SPDX-License-Identifier: Apache-2.0
// Virtual-machine selection against small fake Java installations and the
// real JDKs: "-vm" folders, ee files, libraries and programs, the shipped
// runtime, PATH, and the texts naming what was searched.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "elffixture.h"
#include "shared/elf.h"
#include "launchstate.h"
#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "lib/launch.h"
#include "lib/start/nix.h"
#include "testutil.h"

namespace {

// The parts of the cases' launch, under the names the code gives them.
VMSelection& vm = kt::launch().vm;
// These references are bound once, before the tests run, so a reset has to refill the same launch
// object; a replaced object would leave them pointing at the old one.
EESettings& ee = kt::launch().ee;
RuntimeSearch& runtimeSearch = kt::launch().runtimeSearch;

using Strings = std::vector<std::string>;

std::string expand(std::string text, const std::string& root) {
    // The search resumes behind the inserted root, so the inserted text is not scanned again and
    // the loop ends.
    for (size_t at = text.find("{R}"); at != std::string::npos; at = text.find("{R}", at + root.size()))
        text.replace(at, 3, root);
    return text;
}

void exe(const std::string& path) { kt::writeFile(path, "#!/bin/sh\nexit 0\n", 0755); }
// A small ELF image for the host's own machine type, so that the file can pass as a library this
// process could load.
void lib(const std::string& path) { kt::writeFile(path, kt::elf64(elfHostMachine())); }
void symlinkTo(const std::string& target, const std::string& path) {
    // symlink does not create missing folders. The target is stored as given, so a relative one is
    // resolved from the folder of the link.
    kt::makeDirs(path.substr(0, path.rfind('/')));
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
}

class VMSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        kt::resetLaunchState();
        // Expected paths are built from root and compared as text, so links in the temporary path
        // must not make the same file appear under two names.
        root = kt::realPath(tmp.path());
        kt::makeDirs(root + "/app");
        kt::makeDirs(root + "/cwd");
        kt::makeDirs(root + "/path");
        // The working folder is an empty one, so a relative "-vm" value cannot match a file that
        // happens to lie where the tests were started.
        ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
        // PATH names one folder of the test, which keeps a Java installed on the machine out of
        // the results.
        setenv("PATH", (root + "/path").c_str(), 1);
        unsetenv("LD_LIBRARY_PATH");
        noFurtherPlaces(root);
    }
    // Runs before the fixture's members are destroyed, so the launch record lets go of
    // programPath, dir and argv while they still exist.
    void TearDown() override { kt::resetLaunchState(); }

    // The places searched after the designed ones hold nothing.
    static void noFurtherPlaces(const std::string& r) {
        unsetenv("JAVA_HOME");
        unsetenv("JDK_HOME");
        // This folder is not created by SetUp, so the search reports it as not found instead of
        // listing the machine's own runtimes.
        setenv("KORVANE_TEST_JVM_DIR", (r + "/jvm").c_str(), 1);
    }

    // Parses the arguments as the driver does and selects a VM.
    int select(const Strings& args, char** msg) {
        // The path, the folder and the argument list are members, not locals, because the launch
        // record keeps pointers into them that the tests still use after select returns.
        programPath = root + "/app/korvane";
        // The '/' at the end is part of the program folder and accounts for the doubled separators
        // in expected paths such as "{R}/app//jre2/java".
        dir = root + "/app/";
        identity.program = programPath.data();
        Strings all{programPath};
        all.insert(all.end(), args.begin(), args.end());
        argv = std::make_unique<kt::ArgVector>(all);
        // parseArgs takes the count by address, so it gets a local copy.
        int argc = argv->argc();
        parseArgs(&argc, argv->argv());
        identity.programDir = dir.data();
        // Returns a mode, or -1 with msg set to the text naming what was searched. On success msg
        // stays as the caller set it.
        return determineVM(vm, ee, runtimeSearch, msg);
    }

    // A library inside the JDK gives in-process mode, its bin folder child mode.
    void checkRealJDK(const std::string& home) {
        const std::string library = kt::realPath(home + "/lib/server/libjvm.so");
        // For a library in /j/lib/server this gives /j/lib/server, and the preset below becomes
        // "/j/lib/server:/j/lib", the two folders in-process mode wants on the library path.
        const std::string libDir = library.substr(0, library.rfind('/'));
        // Both folders already listed: no adjustment, so nothing is re-executed.
        const std::string preset = libDir + ":" + libDir.substr(0, libDir.rfind('/'));
        setenv("LD_LIBRARY_PATH", preset.c_str(), 1);

        char* msg = nullptr;
        EXPECT_EQ(select({"-vm", home + "/lib/server/libjvm.so"}, &msg), MODE_IN_PROCESS);
        // The library is reported by its resolved path, even when home reaches it through links.
        EXPECT_STREQ(vm.jniLib, library.c_str());
        EXPECT_STREQ(getenv("LD_LIBRARY_PATH"), preset.c_str());

        // The second selection needs a clean record; otherwise the library found above could still
        // be in it.
        kt::resetLaunchState();
        symlinkTo(home, root + "/jdklink");
        EXPECT_EQ(select({"-vm", root + "/jdklink/bin"}, &msg), MODE_CHILD_PROCESS);
        // In contrast to the library, a program keeps the path it was given, with the link
        // "jdklink" unresolved.
        EXPECT_STREQ(vm.javaVM, (root + "/jdklink/bin/java").c_str());
        EXPECT_EQ(msg, nullptr);

        // A runtime keeping its library in lib/server is not found from its java.
        EXPECT_EQ(findLib((home + "/bin/java").c_str()), nullptr);
    }

    kt::TempDir tmp;
    // Members are destroyed from last to first, so cwd goes before tmp. That order matters because
    // SetUp moves the working folder inside tmp.
    kt::CwdGuard cwd;
    kt::EnvGuard pathGuard{"PATH"};
    kt::EnvGuard libraryPathGuard{"LD_LIBRARY_PATH"};
    kt::EnvGuard javaHomeGuard{"JAVA_HOME"};
    kt::EnvGuard jdkHomeGuard{"JDK_HOME"};
    kt::EnvGuard systemRuntimesGuard{"KORVANE_TEST_JVM_DIR"};
    std::string root, programPath, dir;
    std::unique_ptr<kt::ArgVector> argv;
};

// One row of the selection table. setup receives the case's own root and builds the files; it runs
// after the reset, so it may also set launch fields. {R} is replaced in args and expected alike.
struct SelectCase {
    const char* label;
    std::function<void(const std::string& r)> setup;
    Strings args;
    // MODE_CHILD_PROCESS, MODE_IN_PROCESS, or -1 when no VM was found.
    int mode;
    const char* expected;  // javaVM, jniLib or the message, by mode; {R} is the temporary root
};

// ${ee.home} stands for the folder holding the ee file, so from {R}/jdk/default.ee the first line
// names {R}/jdk/bin/java.
const char* eeWithConsole =
    "-Dee.executable=${ee.home}/bin/java\n"
    "-Dee.executable.console=${ee.home}/bin/javac\n";

// The message is compared whole, so the order of the places and the line breaks between them
// matter as much as the words.
const char* nothingFound =
    "{R}/app/jre/bin/java: not found\njava in your current PATH: not found\n"
    "JAVA_HOME is not set\nJDK_HOME is not set\n{R}/jvm: not found";

// The console executable gets a different file name, javac, so the path in the result tells which
// of the two lines was used.
void consoleInstall(const std::string& r) {
    exe(r + "/jdk/bin/java");
    exe(r + "/jdk/bin/javac");
    kt::writeFile(r + "/jdk/default.ee", eeWithConsole);
}

TEST_F(VMSelectTest, SelectionTable) {
    const SelectCase cases[] = {
        {"-vm folder holding default.ee and java",
         [](auto& r) {
             exe(r + "/jdk/bin/java");
             // java and java2 both exist, so getting java2 shows that default.ee is preferred to
             // the java beside it.
             exe(r + "/jdk/bin/java2");
             kt::writeFile(r + "/jdk/bin/default.ee", "-Dee.executable=${ee.home}/java2\n");
         },
         {"-vm", "{R}/jdk/bin"}, MODE_CHILD_PROCESS, "{R}/jdk/bin/java2"},
        {"-vm folder with a trailing '/' and a linked java, link kept",
         [](auto& r) {
             exe(r + "/real/java");
             // Seen from {R}/jdk/bin, the relative target leads to {R}/real/java. The expected
             // result is the path of the link, not of its target.
             symlinkTo("../../real/java", r + "/jdk/bin/java");
         },
         {"-vm", "{R}/jdk/bin/"}, MODE_CHILD_PROCESS, "{R}/jdk/bin/java"},
        {"-vm folder holding only the library", [](auto& r) { lib(r + "/jdk/lib/libjvm.so"); }, {"-vm", "{R}/jdk/lib"},
         MODE_IN_PROCESS, "{R}/jdk/lib/libjvm.so"},
        {"-vm folder holding nothing", [](auto& r) { kt::makeDirs(r + "/empty"); }, {"-vm", "{R}/empty"}, -1,
         "{R}/empty/default.ee\n{R}/empty/java\n{R}/empty/libjvm.so"},
        {"-vm library in upper case", [](auto& r) { lib(r + "/jdk/lib/server/LIBJVM.SO"); },
         {"-vm", "{R}/jdk/lib/server/LIBJVM.SO"}, MODE_IN_PROCESS, "{R}/jdk/lib/server/LIBJVM.SO"},
        {"-vm library that does not exist", [](auto&) {}, {"-vm", "{R}/none/libjvm.so"}, -1, "{R}/none/libjvm.so"},
        {"-vm .so.1 is a program", [](auto& r) { exe(r + "/jdk/libjvm.so.1"); }, {"-vm", "{R}/jdk/libjvm.so.1"},
         MODE_CHILD_PROCESS, "{R}/jdk/libjvm.so.1"},
        {"-vm relative folder under the program folder", [](auto& r) { exe(r + "/app/jre2/java"); },
         {"-vm", "jre2"}, MODE_CHILD_PROCESS, "{R}/app//jre2/java"},
        {"-vm bare java found nowhere", [](auto&) {}, {"-vm", "java"}, -1, "java in your current PATH"},
        {"-vm bare java on PATH", [](auto& r) { exe(r + "/path/java"); }, {"-vm", "java"}, MODE_CHILD_PROCESS,
         "{R}/path/java"},
        {"-vm absolute program missing", [](auto& r) { exe(r + "/path/java"); }, {"-vm", "{R}/nope/java"}, -1,
         "{R}/nope/java"},
        {"-vm empty value resolves like a relative one", [](auto&) {}, {"-vm", ""}, -1,
         "{R}/app///default.ee\n{R}/app///java\n{R}/app///libjvm.so"},
        {"-vm / loses its one separator", [](auto&) {}, {"-vm", "/"}, -1,
         "{R}/app///default.ee\n{R}/app///java\n{R}/app///libjvm.so"},

        {"ee file without a console asked for", consoleInstall, {"-vm", "{R}/jdk/default.ee"}, MODE_CHILD_PROCESS,
         "{R}/jdk/bin/java"},
        {"ee file with -debug", consoleInstall, {"-debug", "-vm", "{R}/jdk/default.ee"}, MODE_CHILD_PROCESS,
         "{R}/jdk/bin/javac"},
        {"ee file with -console", consoleInstall, {"-vm", "{R}/jdk/default.ee", "-console"}, MODE_CHILD_PROCESS,
         "{R}/jdk/bin/javac"},
        {"ee file with -consoleLog", consoleInstall, {"-consoleLog", "-vm", "{R}/jdk/default.ee"},
         MODE_CHILD_PROCESS, "{R}/jdk/bin/javac"},
        {"ee file from a console launcher",
         [](auto& r) {
             consoleInstall(r);
             // Does the work of -console without an argument, because the launcher itself is the
             // console one.
             entry.isConsoleLauncher = 1;
         },
         {"-vm", "{R}/jdk/default.ee"}, MODE_CHILD_PROCESS, "{R}/jdk/bin/javac"},
        {"ee file whose console executable is missing",
         [](auto& r) {
             // Like consoleInstall but without javac, so the ee file names a console executable
             // that does not exist and the ordinary one is used instead.
             exe(r + "/jdk/bin/java");
             kt::writeFile(r + "/jdk/default.ee", eeWithConsole);
         },
         {"-debug", "-vm", "{R}/jdk/default.ee"}, MODE_CHILD_PROCESS, "{R}/jdk/bin/java"},
        {"ee file whose library cannot be used",
         [](auto& r) {
             exe(r + "/jdk/bin/java");
             // A folder in place of the library: the path exists but cannot be loaded, so
             // selection falls back to the executable and child mode.
             kt::makeDirs(r + "/jdk/lib/libjvm.so");
             kt::writeFile(r + "/jdk/default.ee",
                           "-Dee.vm.library=${ee.home}/lib/libjvm.so\n-Dee.executable=${ee.home}/bin/java\n");
         },
         {"-vm", "{R}/jdk/default.ee"}, MODE_CHILD_PROCESS, "{R}/jdk/bin/java"},
        {"ee file with a usable library",
         [](auto& r) {
             exe(r + "/jdk/bin/java");
             // With a usable library the result is in-process mode, although the ee file lists the
             // executable first. The relative "lib/libjvm.so" is taken from the ee file's folder.
             lib(r + "/jdk/lib/libjvm.so");
             kt::writeFile(r + "/jdk/default.ee",
                           "-Dee.executable=${ee.home}/bin/java\n-Dee.vm.library=lib/libjvm.so\n");
         },
         {"-vm", "{R}/jdk/default.ee"}, MODE_IN_PROCESS, "{R}/jdk/lib/libjvm.so"},
        {"ee file naming nothing usable", [](auto& r) { kt::writeFile(r + "/jdk/default.ee", "-Dfoo=1\n"); },
         {"-vm", "{R}/jdk/default.ee"}, -1, "{R}/jdk/default.ee"},
        {"ee file missing", [](auto&) {}, {"-vm", "{R}/jdk/missing.ee"}, -1, "{R}/jdk/missing.ee"},

        {"shipped default.ee",
         [](auto& r) {
             exe(r + "/app/jre/bin/java");
             exe(r + "/app/jre/bin/java2");
             kt::writeFile(r + "/app/jre/bin/default.ee", "-Dee.executable=${ee.home}/java2\n");
         },
         {}, MODE_CHILD_PROCESS, "{R}/app/jre/bin/java2"},
        {"shipped default.ee naming nothing: the search goes on",
         [](auto& r) {
             exe(r + "/app/jre/bin/java");
             // A second java on PATH shows where the search goes on: the shipped java comes next,
             // before PATH.
             exe(r + "/path/java");
             kt::writeFile(r + "/app/jre/bin/default.ee", "-Dee.executable=${ee.home}/none\n");
         },
         {}, MODE_CHILD_PROCESS, "{R}/app/jre/bin/java"},
        {"shipped java before PATH",
         [](auto& r) {
             exe(r + "/app/jre/bin/java");
             exe(r + "/path/java");
         },
         {}, MODE_CHILD_PROCESS, "{R}/app/jre/bin/java"},
        {"java on PATH", [](auto& r) { exe(r + "/path/java"); }, {}, MODE_CHILD_PROCESS, "{R}/path/java"},
        {"nothing anywhere", [](auto&) {}, {}, -1, nothingFound},
        {"a PATH of only separators", [](auto&) { setenv("PATH", ":::", 1); }, {}, -1, nothingFound},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder for every row keeps the files of one case out of the next. The chdir
        // below uses an absolute path, so it works even though the previous row's folder is gone.
        kt::TempDir caseDir;
        root = kt::realPath(caseDir.path());
        kt::makeDirs(root + "/app");
        kt::makeDirs(root + "/cwd");
        kt::makeDirs(root + "/path");
        ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
        setenv("PATH", (root + "/path").c_str(), 1);
        // Repeated here because SetUp named a folder under the fixture's root, while this row has
        // its own.
        noFurtherPlaces(root);
        // Has to come before setup, or it would undo fields such as entry.isConsoleLauncher that a
        // row sets.
        kt::resetLaunchState();
        c.setup(root);

        Strings args;
        for (const auto& a : c.args) args.push_back(expand(a, root));
        // Starts as null so that the check below can tell that a successful selection left it
        // alone.
        char* msg = nullptr;
        int mode = select(args, &msg);
        const std::string expected = expand(c.expected, root);
        EXPECT_EQ(mode, c.mode);
        if (c.mode == MODE_CHILD_PROCESS) {
            EXPECT_STREQ(vm.javaVM, expected.c_str());
            // A selection gives either a program or a library, so the other pointer has to stay
            // null.
            EXPECT_EQ(vm.jniLib, nullptr);
        } else if (c.mode == MODE_IN_PROCESS) {
            EXPECT_STREQ(vm.jniLib, expected.c_str());
            EXPECT_EQ(vm.javaVM, nullptr);
        } else {
            EXPECT_STREQ(msg, expected.c_str());
        }
        if (c.mode != -1) {
            EXPECT_EQ(msg, nullptr);
        }
        // The message belongs to the caller. Freeing null does nothing, so rows without a message
        // need no branch.
        free(msg);
    }
}

TEST_F(VMSelectTest, InProcessLibraryFolderGoesOnTheLibraryPath) {
    // The library sits one level deeper than in the table's rows, which makes the two folders easy
    // to tell apart: server itself first, then its parent amd64.
    lib(root + "/jdk/lib/amd64/server/libjvm.so");
    char* msg = nullptr;
    ASSERT_EQ(select({"-vm", root + "/jdk/lib/amd64/server/libjvm.so"}, &msg), MODE_IN_PROCESS);
    // Without initial arguments (no executable handed them over) nothing is re-executed.
    const char* value = getenv("LD_LIBRARY_PATH");
    // Has to stop the test, since building a std::string from null is undefined.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), root + "/jdk/lib/amd64/server:" + root + "/jdk/lib/amd64");
}

// The shipped default.ee exists but cannot be read: the search goes on, and
// nothing of the file is kept. Root reads every file, so the check runs in a
// child without privileges.
TEST_F(VMSelectTest, UnreadableShippedEEFileLetsTheSearchGoOn) {
    const std::string eeFile = root + "/app/jre/bin/default.ee";
    exe(root + "/app/jre/bin/java");
    exe(root + "/path/java");
    // Mode 0000 takes the read right from everybody, but root can still open the file, hence the
    // child below.
    kt::writeFile(eeFile, "-Dee.executable=${ee.home}/java\n", 0000);
    // The child runs as another user and needs search permission on every folder down to the ee
    // file; temporary folders are often open to their owner alone. The empty entry is root itself.
    for (const char* d : {"", "/app", "/app/jre", "/app/jre/bin", "/cwd", "/path"})
        ASSERT_EQ(chmod((root + d).c_str(), 0755), 0);
    // Empties the stdio buffers before the fork, so the child does not inherit output that is
    // still waiting.
    fflush(nullptr);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0) {
            // Groups are given up before the user id, because a process that is no longer root may
            // not change them. Real, effective and saved ids are all set, so root cannot be
            // regained and access, which checks the real id, gives a true answer.
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0)
                _exit(77);
        }
        // Some folder above root may still be closed to this user. That says nothing about the
        // code under test, so it gets its own exit code and becomes a skip.
        if (access((root + "/app/jre/bin").c_str(), X_OK) != 0) _exit(78);
        // If the file can be read even now, the case cannot be set up here.
        if (access(eeFile.c_str(), R_OK) == 0) _exit(77);
        char* msg = nullptr;
        int mode = select({}, &msg);
        // Expects the shipped java and not the one on PATH. eeVMarg must be null, which shows that
        // nothing was taken over from the unreadable file.
        if (mode != MODE_CHILD_PROCESS || msg || !vm.javaVM || root + "/app/jre/bin/java" != vm.javaVM || ee.eeVMarg) {
            // A failed EXPECT in the child would not reach the parent's results, so the details go
            // to stderr and the verdict into the exit code.
            fprintf(stderr, "mode %d, msg %s, javaVM %s\n", mode, msg ? msg : "(null)", vm.javaVM ? vm.javaVM : "(null)");
            _exit(1);
        }
        // _exit ends the child at once, without exit handlers or the fixture's cleanup, which
        // belong to the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this is checked before the codes are read:
    // 77 and 78 skip, 0 passes, others fail.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot make a file unreadable here (no unprivileged user)";
    if (WEXITSTATUS(status) == 78) GTEST_SKIP() << "the temporary folder is not reachable by an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(VMSelectTest, RealOpenJDK17) { checkRealJDK(kt::openjdk17Home()); }

TEST_F(VMSelectTest, RealTemurin25) {
    auto home = kt::temurin25Home();
    // This runtime is optional on a test machine, so its absence skips the test instead of failing
    // it.
    if (!home) GTEST_SKIP() << "Temurin 25 is not installed at " << kt::temurin25Path();
    checkRealJDK(*home);
}

}  // namespace
