// SPDX-License-Identifier: Apache-2.0
// Versions, versioned-entry lookup, command search and relative-path resolution.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shared/common.h"
#include "testutil.h"

namespace {

// PATH and the working folder are process-wide; each case puts them back.
class ScopedPath {
public:
    // A null value removes PATH, whereas "" leaves it set but empty; the search tests use both.
    explicit ScopedPath(const char* value) {
        // Copied into a string before setenv, which may change the memory getenv returned.
        if (const char* old = getenv("PATH")) saved_ = old;
        if (value) setenv("PATH", value, 1);
        else unsetenv("PATH");
    }
    ~ScopedPath() {
        if (saved_) setenv("PATH", saved_->c_str(), 1);
        else unsetenv("PATH");
    }

private:
    // Empty when PATH was not set at all, so the destructor removes it instead of setting it to
    // "".
    std::optional<std::string> saved_;
};

class ScopedCwd {
public:
    // The old folder is read in the initializer, before chdir changes it. EXPECT is used because
    // ASSERT returns from the function, which a constructor does not allow.
    explicit ScopedCwd(const std::string& dir) : saved_(currentDirectory()) { EXPECT_EQ(chdir(dir.c_str()), 0); }
    // Locals are destroyed in reverse order, so a ScopedCwd declared after its TempDir leaves the
    // folder before the TempDir ends.
    ~ScopedCwd() { EXPECT_EQ(chdir(saved_.c_str()), 0); }

private:
    std::string saved_;
};

TEST(Versions, Parse) {
    struct Case {
        const char* text;
        int a, b, c;
        // nullopt means the version has no fourth part, or that the part is just the jar extension
        // in either case; "so" does count as a qualifier.
        std::optional<std::string> qualifier;
    };
    const std::vector<Case> cases = {
        {"1.2.800.beta-3.jar", 1, 2, 800, "beta-3"},
        {"1.2.800.jar", 1, 2, 800, std::nullopt},
        {"1.2.800.JAR", 1, 2, 800, std::nullopt},
        {"1.2.800.so", 1, 2, 800, "so"},
        {"1903.so", 1903, 0, 0, std::nullopt},
        {"4.30", 4, 30, 0, std::nullopt},
        {"1.2.3x.y", 1, 2, 3, std::nullopt},
        {"", 0, 0, 0, std::nullopt},
        {"-1.+2. 3.q", -1, 2, 3, "q"},
        {"99999999999.1", 2147483647, 1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Missing segments read as 0. Stray text ends the parse: "1.2.3x.y" keeps 3 but never
        // reaches "y". A number too large for int is held at 2147483647 and parsing goes on, so
        // "99999999999.1" still has 1 as its second segment.
        Version v = parseVersion(c.text);
        EXPECT_EQ(v.segment[0], c.a) << c.text;
        EXPECT_EQ(v.segment[1], c.b) << c.text;
        EXPECT_EQ(v.segment[2], c.c) << c.text;
        EXPECT_EQ(v.qualifier, c.qualifier) << c.text;
    }
}

TEST(Versions, Compare) {
    struct Case {
        const char* older;
        const char* newer;
    };
    // Segments compare as numbers, so 9 comes before 10. A version without a qualifier comes
    // before the same one with any, which puts "1.0.0.jar" below "1.0.0.x".
    const std::vector<Case> ordered = {
        {"1.9.0", "1.10.0"},
        {"1.2.3", "1.2.3.a"},
        {"1.2.3.a", "1.2.3.b"},
        {"1.0.0.jar", "1.0.0.x"},
        {"1.2.800.so", "1.10.0.so"},
        // Extreme segments must still order by sign, not wrap around.
        {"-99999999999", "99999999999"},
    };
    // Both directions are checked, because a comparison that is right one way round can still have
    // the wrong sign the other way.
    for (const auto& c : ordered) {
        EXPECT_LT(compareVersions(c.older, c.newer), 0) << c.older << " < " << c.newer;
        EXPECT_GT(compareVersions(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
    EXPECT_EQ(compareVersions("1.0.0.jar", "1.0.0"), 0);
    EXPECT_EQ(compareVersions("4.30", "4.30.0"), 0);
}

TEST(VersionedEntries, Filter) {
    struct Case {
        const char* name;
        bool folder;
        bool accepted;
    };
    // After "prefix_" a '.' has to come before any further '_': "prefix_1.2_x" passes and
    // "prefix_1_2.0" does not.
    const std::vector<Case> cases = {
        {"prefix_1.0.0", true, true},
        {"prefix_1.0.0.so", false, true},
        {"prefix_1.2_x", false, true},
        {"prefix_7", false, false},
        {"prefix_7", true, false},
        {"prefix_1_2.0", false, false},
        {"prefix_1.0.0.jar", false, true},
        {"prefix_1.0.zip", false, true},
        {"prefix_1.jar", false, false},  // the cut extension leaves no '.'
        {"prefix_1.jar", true, true},    // folders keep their extension
        {"prefix_1.JAR", false, true},   // only the exact extension is cut
        {"prefix", false, false},
        {"prefix_", false, false},
        {"prefix1.0", false, false},
        {"prefixx_1.0", false, false},
        {"other_1.0", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filterVersionedEntry(c.name, "prefix", c.folder), c.accepted) << c.name << " folder=" << c.folder;
    }
    // A '.' inside the prefix does not count as the version's.
    EXPECT_FALSE(filterVersionedEntry("a.b_7", "a.b", false));
    EXPECT_TRUE(filterVersionedEntry("a.b_7.0", "a.b", false));
}

TEST(VersionedEntries, FindFileChoosesNewest) {
    kt::TempDir dir;
    // korvane_7 and korvane_2_0.1.so start with higher numbers but do not pass the filter, and
    // other_9.9.9.so has another prefix. Among the rest 1.10.0 wins, although 1.9.0 sorts later as
    // text.
    for (const char* name : {"korvane_1.0.0.so", "korvane_1.10.0.so", "korvane_1.9.0.so", "korvane_7",
                             "korvane_2_0.1.so", "other_9.9.9.so"}) {
        kt::writeFile(dir / name, "");
    }
    EXPECT_EQ(findFile(dir.path(), "korvane"), dir / "korvane_1.10.0.so");
    // Trailing slashes are not carried into the result.
    EXPECT_EQ(findFile(dir.path() + "///", "korvane"), dir / "korvane_1.10.0.so");
}

TEST(VersionedEntries, JarAndFolderOfEqualVersion) {
    kt::TempDir dir;
    kt::writeFile(dir / "prefix_1.0.0.jar", "");
    kt::makeDirs(dir / "prefix_1.0.0");
    auto equal = findFile(dir.path(), "prefix");
    // Has to stop the test before the value is dereferenced below. The two versions compare as
    // equal, so either entry is a correct answer.
    ASSERT_TRUE(equal);
    EXPECT_TRUE(*equal == dir / "prefix_1.0.0.jar" || *equal == dir / "prefix_1.0.0") << *equal;

    // The qualifier "x" ranks this folder above both others, so the result is no longer a tie.
    kt::makeDirs(dir / "prefix_1.0.0.x");
    EXPECT_EQ(findFile(dir.path(), "prefix"), dir / "prefix_1.0.0.x");
}

TEST(VersionedEntries, LinksAreJudgedByTheirTarget) {
    kt::TempDir dir;
    kt::makeDirs(dir / "target");
    // A plain file of this name would be refused, as cutting ".jar" leaves "prefix_1" without a
    // '.'.
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "prefix_1.jar").c_str()), 0);
    // A link to a folder keeps its ".jar", so it is accepted like a folder.
    EXPECT_EQ(findFile(dir.path(), "prefix"), dir / "prefix_1.jar");
}

TEST(VersionedEntries, NothingToFind) {
    kt::TempDir dir;
    kt::writeFile(dir / "file", "");
    kt::makeDirs(dir / "empty");
    // A missing folder, a file in place of a folder and an empty folder all give the same result,
    // with no separate error.
    EXPECT_EQ(findFile(dir / "missing", "korvane"), std::nullopt);
    EXPECT_EQ(findFile(dir / "file", "korvane"), std::nullopt);
    EXPECT_EQ(findFile(dir / "empty", "korvane"), std::nullopt);
    EXPECT_TRUE(isFolder(dir.path(), "empty"));
    EXPECT_FALSE(isFolder(dir.path(), "file"));
    EXPECT_FALSE(isFolder(dir.path(), "missing"));
}

TEST(Paths, CheckPathOrder) {
    kt::TempDir prog, cwd;
    kt::writeFile(prog / "both", "");
    kt::writeFile(cwd / "both", "");
    kt::writeFile(cwd / "cwdOnly", "");
    kt::makeDirs(prog / "dirOnly");
    ScopedCwd inCwd(cwd.path());
    // The slash at the end is deliberate: checkPath adds its own, so the expected paths contain
    // "//".
    std::string programDir = prog.path() + "/";
    // Read back from the system instead of taken from cwd.path(), which may contain links that the
    // current folder's path does not.
    std::string here = currentDirectory();

    // The last argument picks which folder is tried first, the program's or the current one. The
    // other is the fallback, and a path found in neither comes back unchanged.
    EXPECT_EQ(checkPath("both", programDir, true), programDir + "/both");
    EXPECT_EQ(checkPath("both", programDir, false), here + "/both");
    EXPECT_EQ(checkPath("cwdOnly", programDir, true), here + "/cwdOnly");
    EXPECT_EQ(checkPath("dirOnly", programDir, false), programDir + "/dirOnly");
    EXPECT_EQ(checkPath("neither", programDir, true), "neither");
    EXPECT_EQ(checkPath("/abs/neither", programDir, true), "/abs/neither");
    EXPECT_EQ(checkPath("cwdOnly", "", true), here + "/cwdOnly");
}

TEST(Paths, CurrentDirectoryBeyondTwoThousandBytes) {
    kt::TempDir dir;
    std::string deep = dir.path();
    ScopedCwd start(dir.path());
    // Each step adds 201 bytes to the path, while the single name stays below the usual limit of
    // 255.
    const std::string part(200, 'd');
    // Built step by step so no single path given to the system gets long.
    while (deep.size() < 3000) {
        kt::makeDirs(part);
        ASSERT_EQ(chdir(part.c_str()), 0);
        deep += "/" + part;
    }
    // The system reports the folder without links, so the temporary folder's part has to be
    // resolved; the part below it consists of real folders and is appended as built.
    EXPECT_EQ(currentDirectory(), resolveSymlinks(dir.path()) + deep.substr(dir.path().size()));
    kt::writeFile("file", "");
    EXPECT_EQ(checkPath("file", "", false), currentDirectory() + "/file");
}

TEST(Paths, ResolveSymlinks) {
    kt::TempDir dir;
    kt::writeFile(dir / "real", "");
    // The target is relative to the link's own folder, not to the current one.
    ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);
    std::string real = resolveSymlinks(dir / "real");
    EXPECT_EQ(resolveSymlinks(dir / "link"), real);
    EXPECT_EQ(resolveSymlinks(dir / "sub/../link"), dir / "sub/../link");  // sub is missing
    EXPECT_EQ(resolveSymlinks(dir / "missing"), dir / "missing");
}

TEST(Commands, SearchPath) {
    kt::TempDir a, b, cwd;
    kt::writeFile(a / "tool", "", 0755);
    kt::writeFile(b / "tool", "", 0755);
    kt::writeFile(b / "onlyB", "", 0644);  // execute permission is not looked at
    kt::writeFile(cwd / "local", "", 0755);
    // A folder with the command's name, in an earlier entry than the file, must not end the
    // search.
    kt::makeDirs(a / "notAFile");
    kt::writeFile(b / "notAFile", "", 0755);
    ScopedCwd here(cwd.path());
    // Matches from an empty, "." or "./" entry are reported under the current folder's real path.
    std::string real = resolveSymlinks(cwd.path());

    struct Case {
        std::string path;
        const char* command;
        std::optional<std::string> found;
    };
    // An empty entry at the front or in the middle of PATH stands for the current folder.
    const std::vector<Case> cases = {
        {a.path() + ":" + b.path(), "tool", resolveSymlinks(a / "tool")},
        {b.path() + ":" + a.path(), "tool", resolveSymlinks(b / "tool")},
        {a.path() + ":" + b.path(), "onlyB", resolveSymlinks(b / "onlyB")},
        {a.path() + ":" + b.path(), "notAFile", resolveSymlinks(b / "notAFile")},
        {":" + a.path(), "local", real + "/local"},
        {a.path() + "::" + b.path(), "local", real + "/local"},
        {a.path() + ":.:" + b.path(), "local", real + "/local"},
        {a.path() + ":./", "local", real + "/local"},
        {a.path() + ":", "local", std::nullopt},  // a trailing empty entry is not searched
        {"", "tool", std::nullopt},
        {a.path() + "/:" + b.path(), "missing", std::nullopt},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so PATH is back to its old value before the next case.
        ScopedPath path(c.path.c_str());
        EXPECT_EQ(findCommand(c.command), c.found) << "PATH=" << c.path << " command=" << c.command;
    }
    ScopedPath unset(nullptr);
    EXPECT_EQ(findCommand("tool"), std::nullopt);
}

TEST(Commands, PathsAndLinks) {
    kt::TempDir dir;
    kt::writeFile(dir / "bin/real", "", 0755);
    ASSERT_EQ(symlink("real", (dir / "bin/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "bin/dangling").c_str()), 0);
    ScopedCwd here(dir.path());
    ScopedPath path((dir / "bin").c_str());
    std::string real = resolveSymlinks(dir / "bin/real");

    EXPECT_EQ(findCommand("link"), real);
    // With false the link itself is returned, while findCommand follows it to its target.
    EXPECT_EQ(findSymlinkCommand("link", false), dir / "bin/link");
    EXPECT_EQ(findCommand(dir / "bin/link"), real);
    EXPECT_EQ(findSymlinkCommand(dir / "bin/link", false), dir / "bin/link");
    // A name with a slash is taken relative to the current folder. PATH could not supply it, since
    // it holds only the bin folder, which has no bin inside.
    EXPECT_EQ(findCommand("bin/link"), real);
    // The current folder's part is resolved, yet the link at the end of the path stays.
    EXPECT_EQ(findSymlinkCommand("bin/link", false), resolveSymlinks(dir.path()) + "/bin/link");
    // A link without a target, a folder and a missing file all count as not found, even when given
    // by full path.
    EXPECT_EQ(findCommand("dangling"), std::nullopt);
    EXPECT_EQ(findCommand(dir / "bin"), std::nullopt);
    EXPECT_EQ(findCommand(dir / "bin/missing"), std::nullopt);
}

}  // namespace
