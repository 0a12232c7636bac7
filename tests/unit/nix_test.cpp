// SPDX-License-Identifier: Apache-2.0
// VM library location: the probe order from a java executable, the library
// search path, the architecture folder, the LD_LIBRARY_PATH decision and the
// process-replacement hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "launchstate.h"
#include "lib/start/descriptors.h"
#include "lib/start/nix.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

void lib(const std::string& path) { kt::writeFile(path, "not really a library"); }

Strings takeList(char** list) {
    Strings out = kt::toStrings(list);
    for (int i = 0; list && list[i]; ++i) free(list[i]);
    free(list);
    return out;
}

class NixTest : public ::testing::Test {
protected:
    void SetUp() override {
        kt::resetLaunchState();
        root = kt::realPath(tmp.path());
    }
    void TearDown() override { kt::resetLaunchState(); }

    kt::TempDir tmp;
    kt::EnvGuard libraryPathGuard{"LD_LIBRARY_PATH"};
    std::string root;
};

TEST_F(NixTest, FindLibProbes) {
    struct Case {
        const char* label;
        Strings files;          // made below the case folder
        const char* command;    // below the case folder unless null
        const char* expected;   // below the case folder, or null
    };
    const Case cases[] = {
        {"an existing library", {"jdk/jre/lib/amd64/server/libjvm.so"}, "jdk/jre/lib/amd64/server/libjvm.so",
         "jdk/jre/lib/amd64/server/libjvm.so"},
        {"a missing library", {}, "jdk/jre/lib/amd64/server/libjvm.so", nullptr},
        {"a library in upper case", {"jdk/LIBJVM.SO"}, "jdk/LIBJVM.SO", "jdk/LIBJVM.SO"},
        {"j9vm wins over a later location",
         {"ibm/jre/bin/java", "ibm/jre/bin/j9vm/libjvm.so", "ibm/jre/lib/" KT_VM_ARCH "/server/libjvm.so"}, "ibm/jre/bin/java",
         "ibm/jre/bin/j9vm/libjvm.so"},
        {"a later location, not canonicalised", {"ibm/jre/bin/java", "ibm/jre/lib/" KT_VM_ARCH "/server/libjvm.so"},
         "ibm/jre/bin/java", "ibm/jre/bin/../lib/" KT_VM_ARCH "/server/libjvm.so"},
        {"the jre below a jdk", {"jdk/bin/java", "jdk/jre/lib/" KT_VM_ARCH "/client/libjvm.so"}, "jdk/bin/java",
         "jdk/bin/../jre/lib/" KT_VM_ARCH "/client/libjvm.so"},
        {"only lib/server", {"jdk/bin/java", "jdk/lib/server/libjvm.so"}, "jdk/bin/java", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt::TempDir caseDir;
        const std::string base = kt::realPath(caseDir.path()) + "/";
        for (const auto& f : c.files) lib(base + f);
        char* found = findLib((base + c.command).c_str());
        if (c.expected) EXPECT_STREQ(found, (base + c.expected).c_str());
        else EXPECT_EQ(found, nullptr);
        free(found);
    }

    kt::makeDirs(root + "/folder/libjvm.so");
    EXPECT_EQ(findLib((root + "/folder/libjvm.so").c_str()), nullptr) << "a folder is not a library";
    EXPECT_EQ(findLib("java"), nullptr) << "a bare name has no folder to probe";
    EXPECT_EQ(findLib(nullptr), nullptr);
}

TEST_F(NixTest, LibrarySearchPath) {
    kt::makeDirs(root + "/three/jre/lib/lib/amd64");
    kt::makeDirs(root + "/arm/jre/lib/lib/aarch64");
    kt::makeDirs(root + "/ibm/jre/lib/amd64");
    kt::makeDirs(root + "/jdk/jre/lib/amd64/server");
    ASSERT_EQ(symlink((root + "/jdk").c_str(), (root + "/link").c_str()), 0);
    for (const char* p : {"p", "q", "r"}) kt::makeDirs(root + "/" + p);
    const std::string r = root;
    struct Case {
        const char* label;
        std::string library;
        const char* arch;
        std::string ee;  // eeLibPath when not empty
        Strings expected;
    };
    const Case cases[] = {
        {"two levels when the third folder is absent", r + "/two/jre/lib/amd64/server/libjvm.so", "x86_64", "",
         {r + "/two/jre/lib/amd64/server:", r + "/two/jre/lib/amd64:"}},
        {"three levels", r + "/three/jre/lib/amd64/server/libjvm.so", "x86_64", "",
         {r + "/three/jre/lib/amd64/server:", r + "/three/jre/lib/amd64:", r + "/three/jre/lib/lib/amd64:"}},
        {"another architecture", r + "/arm/jre/lib/aarch64/server/libjvm.so", "aarch64", "",
         {r + "/arm/jre/lib/aarch64/server:", r + "/arm/jre/lib/aarch64:", r + "/arm/jre/lib/lib/aarch64:"}},
        {"the j9vm layout", r + "/ibm/jre/bin/j9vm/libjvm.so", "x86_64", "",
         {r + "/ibm/jre/bin/j9vm:", r + "/ibm/jre/bin:", r + "/ibm/jre/lib/amd64:"}},
        {"links resolved", r + "/link/jre/lib/amd64/server/libjvm.so", "x86_64", "",
         {r + "/jdk/jre/lib/amd64/server:", r + "/jdk/jre/lib/amd64:"}},
        {"a single separator at the start", "/libjvm.so", "x86_64", "", {":"}},
        {"no separator at all", "libjvm.so", "x86_64", "", {}},
        {"the ee library path, reversed", r + "/jdk/libjvm.so", "x86_64", r + "/p:" + r + "/q:" + r + "/r",
         {r + "/r:", r + "/q:", r + "/p:"}},
        {"an ee library path entry behind a link", "/ignored/libjvm.so", "x86_64", r + "/link",
         {r + "/jdk:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string eePath = c.ee;
        const char* eeLibPath = eePath.empty() ? nullptr : eePath.data();
        osArchArg = c.arch;
        EXPECT_EQ(takeList(getVMLibrarySearchPath(c.library.c_str(), eeLibPath)), c.expected);
    }
}

TEST(VMArch, FolderName) {
    const char* saved = osArchArg;
    EXPECT_STREQ(osArchArg, KT_ARCH) << "the build's processor word is the default";
    EXPECT_STREQ(getVMArch(), KT_VM_ARCH);
    for (auto [arch, folder] : {std::pair{"x86_64", "amd64"}, {"aarch64", "aarch64"}, {"X86_64", "X86_64"}}) {
        osArchArg = arch;
        EXPECT_STREQ(getVMArch(), folder);
    }
    osArchArg = saved;
}

// Without initial arguments nothing is re-executed, so the decision shows in
// the variable alone (the re-execution itself runs in the end-to-end tests).
TEST_F(NixTest, LibraryPathAdjustment) {
    for (const char* p : {"p", "q", "r"}) kt::makeDirs(root + "/" + p);
    const std::string r = root;
    std::string eePath = r + "/p:" + r + "/q:" + r + "/r";
    // Separators only between folders: an empty element would mean the current directory.
    const std::string prefix = r + "/r:" + r + "/q:" + r + "/p";
    struct Case {
        const char* label;
        std::optional<std::string> before;
        std::string after;
    };
    const Case cases[] = {
        {"unset", std::nullopt, prefix},
        {"empty", "", prefix},
        {"empty elements of the old value dropped", ":/usr/lib::/opt/lib:", prefix + ":/usr/lib:/opt/lib"},
        {"all there, in another order", "/usr/lib:" + r + "/r:" + r + "/p:" + r + "/q",
         "/usr/lib:" + r + "/r:" + r + "/p:" + r + "/q"},
        {"one only inside a longer entry", "/x" + r + "/r:" + r + "/p:" + r + "/q",
         prefix + ":/x" + r + "/r:" + r + "/p:" + r + "/q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.before) setenv("LD_LIBRARY_PATH", c.before->c_str(), 1);
        else unsetenv("LD_LIBRARY_PATH");
        adjustLibraryPath((r + "/jdk/libjvm.so").c_str(), eePath.data());
        ASSERT_NE(getenv("LD_LIBRARY_PATH"), nullptr);
        EXPECT_EQ(std::string(getenv("LD_LIBRARY_PATH")), c.after);
    }

    SCOPED_TRACE("no library found");
    unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(findVMLibrary((r + "/none/libjvm.so").c_str(), nullptr), nullptr);
    EXPECT_EQ(getenv("LD_LIBRARY_PATH"), nullptr);
}

TEST_F(NixTest, RestartLauncherRunsTheProgramFromPath) {
    kt::writeFile(root + "/bin/korvane", "#!/bin/sh\necho \"$0 $*\" > \"" + root + "/out\"\nexit 7\n", 0755);
    kt::makeDirs(root + "/empty");
    kt::ArgVector args({"korvane", "-data", "x"});
    EXPECT_EXIT(
        {
            setenv("PATH", (root + "/bin").c_str(), 1);
            restartLauncher(nullptr, args.argv());
            _exit(3);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(kt::readFile(root + "/out"), root + "/bin/korvane -data x\n");

    EXPECT_EXIT(
        {
            setenv("PATH", (root + "/empty").c_str(), 1);
            restartLauncher(nullptr, args.argv());
            _exit(3);  // the call returned: nothing could be started
        },
        ::testing::ExitedWithCode(3), "");
}

// The new image gets the standard three and what the launcher was started
// with, nothing opened later: checked by the program the restart runs, which
// lists its own descriptors.
TEST_F(NixTest, RestartCarriesOnlyTheInheritedDescriptors) {
    const std::string out = root + "/fds";
    kt::writeFile(root + "/file", "x");
    // The shell has descriptors of its own; it looks only at the test's.
    kt::ArgVector args({"/bin/sh", "-c",
                        "for fd in 3 40 41 42 900; do [ -e /proc/$$/fd/$fd ] && echo $fd; done > '" + out +
                            "'; exit 7"});
    // A plain child: nothing of the test framework's own descriptors.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        // Started with: one file that stays open, one the program closes
        // and whose number then names another file, one it marks itself.
        int stays = dup2(open((root + "/file").c_str(), O_RDONLY), 40);
        int reused = dup2(open((root + "/file").c_str(), O_RDONLY), 41);
        int ownFlag = dup2(open((root + "/file").c_str(), O_RDONLY), 42);
        for (int fd = 3; fd < 10; ++fd) close(fd);
        rememberInheritedDescriptors();
        // Opened afterwards, as a VM opens its jars and sockets.
        int socketFd = socket(AF_INET, SOCK_STREAM, 0);  // 3, the lowest free number
        int high = dup2(open("/dev/null", O_RDONLY), 900);
        close(reused);
        int other = dup2(open("/dev/null", O_RDONLY), 41);
        fcntl(ownFlag, F_SETFD, FD_CLOEXEC);
        if (stays != 40 || other != 41 || ownFlag != 42 || socketFd != 3 || high != 900) _exit(4);
        restartLauncher(nullptr, args.argv());
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7) << "4: the set-up failed, 3: the exec failed";
    std::vector<std::string> listed;
    std::istringstream lines(kt::readFile(out));
    for (std::string line; std::getline(lines, line);) listed.push_back(line);
    EXPECT_EQ(listed, Strings{"40"});
}

}  // namespace
