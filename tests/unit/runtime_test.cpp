// SPDX-License-Identifier: Apache-2.0
// Finding the right Java: fake runtimes laid out in temporary folders (release
// files, ELF headers written here, "#!" shims, files that are neither) and the
// real JDKs, through every place of the search, with the reason each refused
// place gives and the search going on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "elffixture.h"
#include "lib/plan/args.h"
#include "lib/plan/vm.h"
#include "shared/elf.h"
#include "lib/launch.h"
#include "lib/start/nix.h"
#include "lib/plan/runtime.h"
#include "launchstate.h"
#include "testutil.h"

namespace {

// The parts of the cases' launch, under the names the code gives them.
VMSelection& vm = kt::launch().vm;
// These references are bound once, so they show the state of the current case as long as
// kt::launch() keeps returning the same object and a reset changes it in place.
EESettings& ee = kt::launch().ee;
RuntimeSearch& runtimeSearch = kt::launch().runtimeSearch;

using Strings = std::vector<std::string>;

// {R} is the temporary root; {HOST} and {FOREIGN} name this build's processor
// and the other one, as the refusal lines do.
std::string expand(std::string text, const std::string& root) {
    const std::pair<std::string, std::string> words[] = {{"{R}", root},
                                                         {"{HOST}", elfMachineName(KT_ELF_MACHINE)},
                                                         {"{FOREIGN}", elfMachineName(KT_ELF_FOREIGN_MACHINE)}};
    // The search goes on behind the text just put in, so a value that happened to contain its own
    // key would not be expanded again and again.
    for (const auto& [key, value] : words)
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// host: built for this launcher's processor; foreign: for the other one.
enum class Kind { host, foreign, x86_32, shim, neither };

std::string contentOf(Kind kind) {
    switch (kind) {
        case Kind::host: return kt::elf64(KT_ELF_MACHINE);
        case Kind::foreign: return kt::elf64(KT_ELF_FOREIGN_MACHINE);
        case Kind::x86_32: return kt::elf32x86();
        case Kind::shim: return "#!/bin/sh\nexec " + kt::openjdk17Home() + "/bin/java \"$@\"\n";
        case Kind::neither: return "java 17 is installed elsewhere\n";
    }
    // The switch has no default, so a compiler can warn when a new kind gets no content. This line
    // serves a value outside the enumeration.
    return {};
}

// A runtime home: a release file naming the version (none for null), bin/java
// and lib/server/libjvm.so.
void runtime(const std::string& home, const char* version, Kind java = Kind::host, Kind lib = Kind::host) {
    // With a null version no release file is written at all, which is how the cases make a runtime
    // of unknown version.
    if (version) kt::writeFile(home + "/release", std::string("IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"") + version + "\"\n");
    // The program gets the executable bits whatever its content is, so a refusal of one of these
    // files comes from the content and not from its mode.
    kt::writeFile(home + "/bin/java", contentOf(java), 0755);
    kt::writeFile(home + "/lib/server/libjvm.so", contentOf(lib));
}

void symlinkTo(const std::string& target, const std::string& path) {
    // The folder of the link is made first. The target is taken as it is and need not exist, and a
    // relative one counts from the link's own folder. A failed ASSERT leaves just this helper; the
    // calling test goes on.
    kt::makeDirs(path.substr(0, path.rfind('/')));
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// A usable java on PATH.
void goodPath(const std::string& r) {
    // The runtime lies outside all searched places and is reached through the link alone. Cases
    // that end here expect "{R}/path/java", the link's path and not the resolved one.
    runtime(r + "/jdk17", "17.0.2");
    symlinkTo(r + "/jdk17/bin/java", r + "/path/java");
}

// A case goes through three steps: fresh() makes an empty world, the setup puts runtimes into it,
// and select() parses the arguments and runs the search. The result is then read from the shared
// launch state and from the notes.
class RuntimeSearchTest : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    void TearDown() override { kt::resetLaunchState(); }

    void fresh() {
        // The new folder is made before the old one is removed. The process still stands in the
        // old one at that moment and moves with the chdir below.
        caseDir = std::make_unique<kt::TempDir>();
        // The search may report resolved paths. Resolving the root first keeps the expected texts
        // equal to them where the temporary folder is itself reached through a link.
        root = kt::realPath(caseDir->path());
        for (const char* d : {"/app", "/cwd", "/path"}) kt::makeDirs(root + d);
        ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
        // PATH holds one empty folder, so a java installed on the machine cannot be found. The
        // variables for library path and runtime homes are removed for the same reason, and the
        // folder of system runtimes is moved into the case.
        setenv("PATH", (root + "/path").c_str(), 1);
        unsetenv("LD_LIBRARY_PATH");
        unsetenv("JAVA_HOME");
        unsetenv("JDK_HOME");
        setenv("KORVANE_TEST_JVM_DIR", (root + "/jvm").c_str(), 1);
        // State left by the case before, such as refused places or values from its arguments,
        // would otherwise mix with the next search.
        kt::resetLaunchState();
    }

    int select(const Strings& args, char** msg) {
        // The two paths are members and not locals because the launch state receives pointers into
        // their characters, which have to stay valid after this function returns.
        programPath = root + "/app/korvane";
        dir = root + "/app/";
        identity.program = programPath.data();
        Strings all{programPath};
        // Placeholders in the arguments are replaced here, so the table can name paths before the
        // temporary folder exists.
        for (const auto& a : args) all.push_back(expand(a, root));
        // The argument list is kept in a member as well, so that anything in the parsed state that
        // points into it can still be read by the checks.
        argv = std::make_unique<kt::ArgVector>(all);
        int argc = argv->argc();
        parseArgs(&argc, argv->argv());
        identity.programDir = dir.data();
        return determineVM(vm, ee, runtimeSearch, msg);
    }

    std::string notes() const {
        std::string out;
        // The places are joined in the order in which they were refused, with no line feed at the
        // end, so one comparison covers number, order and text.
        for (const auto& line : runtimeSearch.refused) out += (out.empty() ? "" : "\n") + line;
        return out;
    }

    kt::CwdGuard cwd;
    // The guards are built before SetUp runs, so they hold the values from before fresh() changed
    // them. Members are destroyed in reverse order: the temporary folder goes first, then the
    // environment is restored, and the working directory comes back last.
    kt::EnvGuard guards[5] = {kt::EnvGuard{"PATH"}, kt::EnvGuard{"LD_LIBRARY_PATH"}, kt::EnvGuard{"JAVA_HOME"},
                              kt::EnvGuard{"JDK_HOME"}, kt::EnvGuard{"KORVANE_TEST_JVM_DIR"}};
    // It is held by pointer so that fresh() can replace it within one test.
    std::unique_ptr<kt::TempDir> caseDir;
    std::string root, programPath, dir;
    std::unique_ptr<kt::ArgVector> argv;
};

struct SearchCase {
    const char* label;
    // The setup receives the resolved root, so each row builds its own tree under it.
    std::function<void(const std::string& r)> setup;
    Strings args;
    // The mode also decides how the next field is read: -1 makes it the error message, the
    // in-process mode the library, and the child-process mode the java program.
    int mode;
    const char* expected;  // the chosen javaVM or jniLib, or the message; {R} is the temporary root
    // A null skips this check, which the failing rows use because their message already lists the
    // reasons. An empty string demands that no place was refused.
    const char* notes;     // the places refused on the way, one per line
};

// Three system runtimes, a link to one of them, and a folder whose java links into it.
void systemRuntimes(const std::string& r) {
    runtime(r + "/jvm/a", "11.0.2");
    runtime(r + "/jvm/b", "21.0.3");
    runtime(r + "/jvm/c", "17.0.9");
    // This link and the folder made next both lead to the java of runtime b. The row with a
    // maximum of 17 therefore expects one refusal for b, not three, and it names the resolved
    // path.
    symlinkTo(r + "/jvm/b", r + "/jvm/d");
    // The relative target counts from jvm/e/bin, so two steps up lead to jvm and from there to b.
    symlinkTo("../../b/bin/java", r + "/jvm/e/bin/java");
}

TEST_F(RuntimeSearchTest, PlacesReasonsAndTheSearchGoingOn) {
    const std::string required = "--launcher.requiredJavaVersion", maximum = "--launcher.maxJavaVersion";
    const SearchCase cases[] = {
        {"shipped java built for another processor: PATH's java is used",
         [](auto& r) {
             // The shipped runtime is looked at before PATH. Its version would do, so the
             // processor named in the ELF header is the one reason for the refusal.
             runtime(r + "/app/jre", "17.0.2", Kind::foreign);
             goodPath(r);
         },
         {}, MODE_CHILD_PROCESS, "{R}/path/java", "{R}/app/jre/bin/java: built for {FOREIGN}, not {HOST}"},
        {"shipped java for 32-bit x86",
         [](auto& r) {
             runtime(r + "/app/jre", "17.0.2", Kind::x86_32);
             goodPath(r);
         },
         {}, MODE_CHILD_PROCESS, "{R}/path/java", "{R}/app/jre/bin/java: built for 32-bit x86, not {HOST}"},
        {"shipped java that is neither a program nor a script",
         [](auto& r) {
             // The file is executable by its mode but begins with neither an ELF header nor "#!",
             // so the content decides.
             runtime(r + "/app/jre", "17.0.2", Kind::neither);
             goodPath(r);
         },
         {}, MODE_CHILD_PROCESS, "{R}/path/java", "{R}/app/jre/bin/java: not an executable program"},
        {"shipped java older than required",
         [](auto& r) {
             runtime(r + "/app/jre", "11.0.2");
             goodPath(r);
         },
         {required, "17"}, MODE_CHILD_PROCESS, "{R}/path/java",
         "{R}/app/jre/bin/java: Java 11.0.2 is older than the required 17"},
        {"legacy version text: 1.8 is Java 8",
         [](auto& r) {
             // A leading "1." is dropped to get the feature number, so "1.8.0_392" counts as 8,
             // which is less than 11. The refusal still quotes the text as the release file gives
             // it.
             runtime(r + "/app/jre", "1.8.0_392");
             goodPath(r);
         },
         {required, "11"}, MODE_CHILD_PROCESS, "{R}/path/java",
         "{R}/app/jre/bin/java: Java 1.8.0_392 is older than the required 11"},
        {"a required 1.8 is 8, which a Java 8 passes", [](auto& r) { runtime(r + "/app/jre", "1.8.0_392"); },
         {required, "1.8"}, MODE_CHILD_PROCESS, "{R}/app/jre/bin/java", ""},
        {"a value that is no feature number is ignored", [](auto& r) { runtime(r + "/app/jre", "11.0.2"); },
         {required, "twenty-one"}, MODE_CHILD_PROCESS, "{R}/app/jre/bin/java", ""},
        {"PATH's java reached through links reads its runtime's release; JAVA_HOME is used",
         [](auto& r) {
             // Two links lie between PATH and the runtime. The release file is found beside the
             // last target, in jdk11, while the note names the link on PATH, which is the place
             // the user knows.
             runtime(r + "/jdk11", "11.0.2");
             symlinkTo(r + "/jdk11/bin/java", r + "/alternatives/java");
             symlinkTo(r + "/alternatives/java", r + "/path/java");
             runtime(r + "/home21", "21.0.1");
             // The trailing slash is deliberate; the expected path holds one slash before "bin"
             // and not two.
             setenv("JAVA_HOME", (r + "/home21/").c_str(), 1);
         },
         {required, "21"}, MODE_CHILD_PROCESS, "{R}/home21/bin/java",
         "{R}/app/jre/bin/java: not found\n{R}/path/java (PATH): Java 11.0.2 is older than the required 21"},
        {"JAVA_HOME newer than the maximum: JDK_HOME is used",
         [](auto& r) {
             // Java 25 exceeds the maximum of 21, so JAVA_HOME is refused and JDK_HOME comes next.
             // With 17 it passes, and no system runtime is looked for.
             runtime(r + "/jdk25", "25.0.1");
             runtime(r + "/jdk17", "17.0.2");
             setenv("JAVA_HOME", (r + "/jdk25").c_str(), 1);
             setenv("JDK_HOME", (r + "/jdk17").c_str(), 1);
         },
         {maximum, "21"}, MODE_CHILD_PROCESS, "{R}/jdk17/bin/java",
         "{R}/app/jre/bin/java: not found\njava in your current PATH: not found\n"
         "{R}/jdk25/bin/java (JAVA_HOME): Java 25.0.1 is newer than the maximum 21"},
        {"JAVA_HOME without java and no JDK_HOME: the newest system runtime",
         [](auto& r) {
             systemRuntimes(r);
             // The variable is set but its folder holds no java. That is noted as "not found" with
             // the path, whereas the unset JDK_HOME is noted as not set. Of the system versions
             // 11, 21 and 17 the highest is then chosen.
             kt::makeDirs(r + "/empty");
             setenv("JAVA_HOME", (r + "/empty").c_str(), 1);
         },
         {}, MODE_CHILD_PROCESS, "{R}/jvm/b/bin/java",
         "{R}/app/jre/bin/java: not found\njava in your current PATH: not found\n"
         "{R}/empty/bin/java (JAVA_HOME): not found\nJDK_HOME is not set"},
        {"system runtimes under a maximum: the newest passing; a linked runtime refused once", systemRuntimes,
         {maximum, "17"}, MODE_CHILD_PROCESS, "{R}/jvm/c/bin/java",
         "{R}/app/jre/bin/java: not found\njava in your current PATH: not found\n"
         "JAVA_HOME is not set\nJDK_HOME is not set\n{R}/jvm/b/bin/java: Java 21.0.3 is newer than the maximum 17"},
        {"system runtimes: another machine's refused, a known version before an unknown one",
         [](auto& r) {
             // This one has the highest version of all but belongs to the other processor, so the
             // version does not help it and its refusal is noted.
             runtime(r + "/jvm/arm", "25.0.1", Kind::foreign);
             // Without a release file the version is unknown, and even the old Java 8 below is
             // preferred to it.
             runtime(r + "/jvm/plain", nullptr);
             runtime(r + "/jvm/old", "1.8.0_392");
             // A plain file in the folder of runtimes is passed over and leaves no line in the
             // notes.
             kt::writeFile(r + "/jvm/.hidden.jinfo", "not a runtime");
         },
         {}, MODE_CHILD_PROCESS, "{R}/jvm/old/bin/java",
         "{R}/app/jre/bin/java: not found\njava in your current PATH: not found\n"
         "JAVA_HOME is not set\nJDK_HOME is not set\n{R}/jvm/arm/bin/java: built for {FOREIGN}, not {HOST}"},
        {"a shim without a release file: version unknown, accepted",
         [](auto& r) { kt::writeFile(r + "/path/java", contentOf(Kind::shim), 0755); }, {required, "21"},
         MODE_CHILD_PROCESS, "{R}/path/java", "{R}/app/jre/bin/java: not found"},
        {"a shim inside a runtime reads that runtime's release; nothing else anywhere",
         [](auto& r) {
             // The script cannot be read for a processor, but it lies inside a runtime folder, so
             // the release file there still gives version 11, which is too old for 17.
             runtime(r + "/jdk11", "11.0.2", Kind::shim);
             symlinkTo(r + "/jdk11/bin/java", r + "/path/java");
             // The folder has to exist and be empty for the message "holds no Java runtime". As no
             // place is left after it, all the reasons together become the error message.
             kt::makeDirs(r + "/jvm");
         },
         {required, "17"}, -1,
         "{R}/app/jre/bin/java: not found\n{R}/path/java (PATH): Java 11.0.2 is older than the required 17\n"
         "JAVA_HOME is not set\nJDK_HOME is not set\n{R}/jvm: holds no Java runtime",
         nullptr},
        {"a garbled release file: version unknown",
         [](auto& r) {
             runtime(r + "/app/jre", nullptr);
             // The version line lacks its closing quote and is not taken as 17. An unknown version
             // is accepted even though 99 is required, so damaged data does not rule a runtime
             // out.
             kt::writeFile(r + "/app/jre/release", "\x7f\x01\xff junk\nJAVA_VERSION=\"17\n");
         },
         {required, "99"}, MODE_CHILD_PROCESS, "{R}/app/jre/bin/java", ""},
        {"a release that is a FIFO is not read",
         [](auto& r) {
             runtime(r + "/app/jre", nullptr);
             // Opening a FIFO for reading usually waits until a writer comes, and none does here.
             // A reader that did not look at the file type first could hang the launcher, and this
             // test with it.
             ASSERT_EQ(mkfifo((r + "/app/jre/release").c_str(), 0644), 0);
         },
         {required, "99"}, MODE_CHILD_PROCESS, "{R}/app/jre/bin/java", ""},

        {"explicit -vm refused: the search does not go on",
         [](auto& r) {
             runtime(r + "/arm", "17.0.2", Kind::foreign);
             // A usable java is on PATH so that going on would succeed; the expected failure shows
             // that the user's explicit choice is not replaced by another.
             goodPath(r);
         },
         {"-vm", "{R}/arm/bin/java"}, -1, "{R}/arm/bin/java: built for {FOREIGN}, not {HOST}", nullptr},
        {"explicit -vm folder whose java is too new",
         [](auto& r) {
             // The argument names the folder, and the message names the java inside it. A version
             // without dots is enough to compare 25 with 21.
             runtime(r + "/jdk25", "25");
             goodPath(r);
         },
         {"-vm", "{R}/jdk25/bin", maximum, "21"}, -1, "{R}/jdk25/bin/java: Java 25 is newer than the maximum 21",
         nullptr},
        {"explicit -vm library older than required", [](auto& r) { runtime(r + "/jdk11", "11.0.2"); },
         {"-vm", "{R}/jdk11/lib/server/libjvm.so", required, "17"}, -1,
         "{R}/jdk11/lib/server/libjvm.so: Java 11.0.2 is older than the required 17", nullptr},
        {"explicit -vm library for 32-bit x86",
         [](auto& r) { runtime(r + "/jdk", "17.0.2", Kind::host, Kind::x86_32); },
         {"-vm", "{R}/jdk/lib/server/libjvm.so"}, -1, "{R}/jdk/lib/server/libjvm.so: built for 32-bit x86, not {HOST}",
         nullptr},
        {"explicit -vm library that is not an ELF file",
         [](auto& r) { runtime(r + "/jdk", "17.0.2", Kind::host, Kind::neither); },
         {"-vm", "{R}/jdk/lib/server/libjvm.so"}, -1, "{R}/jdk/lib/server/libjvm.so: not a shared library", nullptr},
        {"explicit -vm library within the range", [](auto& r) { runtime(r + "/jdk", "21.0.1"); },
         {"-vm", "{R}/jdk/lib/server/libjvm.so", required, "21", maximum, "21"}, MODE_IN_PROCESS,
         "{R}/jdk/lib/server/libjvm.so", ""},
        {"ee file naming another processor's library falls back to its executable",
         [](auto& r) {
             // The program fits this processor and the library does not, so starting in process is
             // ruled out while starting the program as a child still works. The refused library
             // stays in the notes.
             runtime(r + "/jdk", "17.0.2", Kind::host, Kind::foreign);
             // The placeholder stands for the folder that holds the file, here jdk, so both
             // entries point into this runtime.
             kt::writeFile(r + "/jdk/default.ee",
                           "-Dee.vm.library=${ee.home}/lib/server/libjvm.so\n-Dee.executable=${ee.home}/bin/java\n");
         },
         {"-vm", "{R}/jdk/default.ee"}, MODE_CHILD_PROCESS, "{R}/jdk/bin/java",
         "{R}/jdk/lib/server/libjvm.so: built for {FOREIGN}, not {HOST}"},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Every row needs its own folder and environment. A JAVA_HOME or a runtime left from the
        // row before would change which place answers first.
        fresh();
        c.setup(root);
        // It starts as null because success is also checked by the message not having been set.
        char* msg = nullptr;
        int mode = select(c.args, &msg);
        const std::string expected = expand(c.expected, root);
        EXPECT_EQ(mode, c.mode);
        // Just the field that belongs to the expected mode is compared.
        if (c.mode == MODE_CHILD_PROCESS) {
            EXPECT_STREQ(vm.javaVM, expected.c_str());
        } else if (c.mode == MODE_IN_PROCESS) {
            EXPECT_STREQ(vm.jniLib, expected.c_str());
        }
        if (c.mode == -1) {
            EXPECT_STREQ(msg, expected.c_str());
            // A refused library never reaches the library path.
            EXPECT_EQ(getenv("LD_LIBRARY_PATH"), nullptr);
        } else {
            EXPECT_EQ(msg, nullptr);
        }
        if (c.notes) {
            EXPECT_EQ(notes(), expand(c.notes, root));
        }
        // Freeing null does nothing, so the same line serves the rows that succeeded.
        free(msg);
    }
}

// The shipped default.ee names a runtime that is refused: the search goes on,
// and nothing the file set reaches the runtime chosen instead.
TEST_F(RuntimeSearchTest, RefusedShippedEEFileLeavesNothingBehind) {
    runtime(root + "/app/jre", "17.0.2", Kind::foreign);
    // The file lies in the bin folder, so its home is that folder and "${ee.home}/java" is the
    // foreign program written above. The other two lines set a library path and a VM argument,
    // which must be taken back when the program is refused.
    kt::writeFile(root + "/app/jre/bin/default.ee",
                  "-Dee.executable=${ee.home}/java\n-Dee.library.path=${ee.home}\n-Xss2m\n");
    goodPath(root);
    char* msg = nullptr;
    ASSERT_EQ(select({}, &msg), MODE_CHILD_PROCESS);
    EXPECT_STREQ(vm.javaVM, (root + "/path/java").c_str());
    // A leftover here would pass the refused runtime's stack size or library path to the java from
    // PATH, so the arguments, their count, the program and the path all have to be cleared.
    EXPECT_EQ(ee.eeVMarg, nullptr);
    EXPECT_EQ(ee.nEEargs, 0);
    EXPECT_EQ(ee.eeExecutable, nullptr);
    EXPECT_EQ(ee.eeLibPath, nullptr);
    EXPECT_EQ(notes(), expand("{R}/app/jre/bin/java: built for {FOREIGN}, not {HOST}\n"
                              "{R}/app/jre/bin/default.ee: names no usable Java runtime",
                              root));
}

TEST(ReleaseFile, JavaVersionLine) {
    // The key has to start the line and be followed by "=", so JAVA_VERSION_DATE and an indented
    // line do not count. Quotes may be absent but not half present, and a carriage return at the
    // end is dropped. Text with other characters, without a leading number, or with a number too
    // large to hold gives no version at all, rather than a wrong one.
    struct Case {
        const char* text;
        const char* version;  // null: unknown
        int feature;
    } cases[] = {
        {"IMPLEMENTOR=\"Example Vendor\"\nJAVA_VERSION=\"25.0.3\"\nJAVA_VERSION_DATE=\"2026\"\n", "25.0.3", 25},
        {"JAVA_VERSION=\"1.8.0_392\"\r\n", "1.8.0_392", 8},
        {"JAVA_VERSION=21-ea", "21-ea", 21},
        {"JAVA_VERSION_DATE=\"2026-01-01\"\n", nullptr, 0},
        {"  JAVA_VERSION=\"17\"\n", nullptr, 0},
        {"JAVA_VERSION=\"17.0.2\n", nullptr, 0},
        {"JAVA_VERSION=\"17; rm -rf /\"\n", nullptr, 0},
        {"JAVA_VERSION=\"\"\n", nullptr, 0},
        {"JAVA_VERSION=\"beta\"\n", nullptr, 0},
        {"JAVA_VERSION=\"99999999999999999999\"\n", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parseReleaseText(c.text);
        // This has to hold before the value is used: the rows without a version leave the loop
        // body on the next line, and the others read through the optional.
        ASSERT_EQ(v.has_value(), c.version != nullptr);
        if (!v) continue;
        EXPECT_EQ(v->text, c.version);
        EXPECT_EQ(v->feature, c.feature);
    }

    // A line cut by the read limit is not taken for a whole one.
    kt::TempDir dir;
    // The filler and its line feed take 65521 bytes. With a read limit of 65536 bytes 15 are left,
    // which hold the version line up to its first digit. Taken as a line, that would be a wrong
    // version.
    kt::writeFile(dir / "release", std::string(64 * 1024 - 16, '#') + "\nJAVA_VERSION=\"17.0.2\"\n");
    EXPECT_FALSE(readReleaseVersion(dir / "release").has_value());
    // Here the line stands complete near the start and the file merely goes on beyond the limit,
    // so the version is still read.
    kt::writeFile(dir / "release", "#\nJAVA_VERSION=\"17.0.2\"\n" + std::string(128 * 1024, '#'));
    EXPECT_EQ(readReleaseVersion(dir / "release")->text, "17.0.2");
}

// The record the start-up cache keys on comes from the same single reading.
TEST(ReleaseFile, ImplementorAndRuntimeVersion) {
    // Missing keys give empty strings, not an error, and neither key depends on a version being
    // present: the third row has none. A value without quotes may contain a blank and loses just
    // its line end.
    struct Case {
        const char* text;
        const char* implementor;
        const char* runtimeVersion;
    } cases[] = {
        {"IMPLEMENTOR=\"Example Vendor\"\nJAVA_RUNTIME_VERSION=\"25.0.3+9-LTS\"\nJAVA_VERSION=\"25.0.3\"\n",
         "Example Vendor", "25.0.3+9-LTS"},
        {"JAVA_VERSION=\"17\"\nIMPLEMENTOR=Plain Name\r\n", "Plain Name", ""},
        // The first line of a key counts, as for JAVA_VERSION.
        {"IMPLEMENTOR=\"First\"\nIMPLEMENTOR=\"Second\"\n", "First", ""},
        {"JAVA_VERSION=\"17\"\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ReleaseInfo info = parseRelease(c.text);
        EXPECT_EQ(info.implementor, c.implementor);
        EXPECT_EQ(info.runtimeVersion, c.runtimeVersion);
    }
}

// The real JDKs, reached as /usr/bin/java reaches them: through links.
void checkRealRuntime(const std::string& home, int feature) {
    kt::TempDir dir;
    const std::string linked = dir / "bin/java";
    kt::makeDirs(dir / "bin");
    // This link is made before the thing it points to exists, which symlink() allows. Together the
    // two links form a chain from bin/java over alternatives to the JDK's own program.
    ASSERT_EQ(symlink((dir / "alternatives").c_str(), linked.c_str()), 0);
    ASSERT_EQ(symlink((home + "/bin/java").c_str(), (dir / "alternatives").c_str()), 0);

    // The home found is the resolved folder of the JDK, not the temporary folder in which the
    // first link lies.
    EXPECT_EQ(findRuntimeHome(linked), kt::realPath(home));
    auto fromJava = readRuntimeVersion(linked);
    auto fromLibrary = readRuntimeVersion(home + "/lib/server/libjvm.so");
    // Both are optionals that the next lines read through, so the test has to stop here if either
    // is empty.
    ASSERT_TRUE(fromJava && fromLibrary);
    EXPECT_EQ(fromJava->feature, feature);
    EXPECT_EQ(fromLibrary->text, fromJava->text);
    // The parsed text is compared with the raw file, so it must be quoted there exactly as it was
    // read, nothing shortened or normalised.
    EXPECT_NE(kt::readFile(home + "/release").find("JAVA_VERSION=\"" + fromJava->text + "\""), std::string::npos);
    // The second argument tells whether the path is to be judged as a library or as a program.
    EXPECT_TRUE(checkRuntime(linked, false).accepted);
    EXPECT_TRUE(checkRuntime(home + "/lib/server/libjvm.so", true).accepted);

    // One home for the program and the library, and one record.
    RuntimeInfo program = readRuntime(linked), library = readRuntime(home + "/lib/server/libjvm.so");
    EXPECT_EQ(program.home, kt::realPath(home));
    EXPECT_EQ(library.home, program.home);
    EXPECT_EQ(library.release.runtimeVersion, program.release.runtimeVersion);
    EXPECT_FALSE(program.release.implementor.empty());
    // In an ELF header class 2 means a 64-bit file.
    EXPECT_EQ(program.elf.elfClass, 2);
    EXPECT_EQ(program.elf.machine, KT_ELF_MACHINE);
}

TEST(RealRuntimes, OpenJDK17) { checkRealRuntime(kt::openjdk17Home(), 17); }

TEST(RealRuntimes, Temurin25) {
    auto home = kt::temurin25Home();
    // This JDK is optional on a test machine, so its absence skips the test instead of failing it.
    if (!home) GTEST_SKIP() << "Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64";
    checkRealRuntime(*home, 25);
}

// Both real JDKs as system runtimes, each also reached through a second link.
TEST_F(RuntimeSearchTest, RealJDKsAsSystemRuntimes) {
    auto temurin = kt::temurin25Home();
    if (!temurin) GTEST_SKIP() << "Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64";
    const std::string openjdk = kt::openjdk17Home();
    // Two names for each JDK check that a runtime is counted by where it really lies and not by
    // the name of its link.
    symlinkTo(openjdk, root + "/jvm/openjdk");
    symlinkTo(openjdk, root + "/jvm/openjdk-again");
    symlinkTo(*temurin, root + "/jvm/temurin");
    symlinkTo(*temurin, root + "/jvm/temurin-again");

    char* msg = nullptr;
    EXPECT_EQ(select({}, &msg), MODE_CHILD_PROCESS);
    // The chosen path is the resolved one, not one of the two links, and the newer JDK wins over
    // the older.
    EXPECT_STREQ(vm.javaVM, (kt::realPath(*temurin) + "/bin/java").c_str());
    ASSERT_TRUE(runtimeSearch.chosen.release.version.has_value());
    EXPECT_EQ(runtimeSearch.chosen.release.version->feature, 25);

    fresh();
    symlinkTo(openjdk, root + "/jvm/openjdk");
    symlinkTo(*temurin, root + "/jvm/temurin");
    symlinkTo(*temurin, root + "/jvm/temurin-again");
    EXPECT_EQ(select({"--launcher.maxJavaVersion", "17"}, &msg), MODE_CHILD_PROCESS);
    EXPECT_STREQ(vm.javaVM, (kt::realPath(openjdk) + "/bin/java").c_str());
    const std::string refusedTemurin = kt::realPath(*temurin) + "/bin/java: Java ";
    // Four entries come from the places tried before the system runtimes: the shipped one, PATH,
    // JAVA_HOME and JDK_HOME. The fifth is the JDK that is too new, refused once although two
    // links lead to it.
    EXPECT_EQ(runtimeSearch.refused.size(), 5u) << notes();
    // System runtimes come after the other places, so this refusal has to be the last entry. The
    // version behind "Java " is left open, since it changes with each update of the JDK.
    EXPECT_EQ(runtimeSearch.refused.back().rfind(refusedTemurin, 0), 0u) << notes();

    fresh();
    EXPECT_EQ(select({"-vm", openjdk + "/bin/java", "--launcher.requiredJavaVersion", "21"}, &msg), -1);
    ASSERT_NE(msg, nullptr);
    // The message repeats the path as it was given. Checking just "Java 17." and the closing words
    // lets the test pass with any update of that JDK.
    EXPECT_EQ(std::string(msg).rfind(openjdk + "/bin/java: Java 17.", 0), 0u) << msg;
    EXPECT_NE(std::string(msg).find(" is older than the required 21"), std::string::npos) << msg;
    free(msg);
}

}  // namespace
