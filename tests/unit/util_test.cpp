// SPDX-License-Identifier: Apache-2.0
// Argument-list and path-list helpers and the kind of a "-vm" value.
#include <gtest/gtest.h>
#include <unistd.h>

#include "launchstate.h"
#include "lib/plan/util.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

TEST(ListHelpers, JoiningAndSearching) {
    std::string a = "a", b = "b", vmargs = "-VMArgs";
    char* ab[] = {a.data(), b.data(), nullptr};
    char* none[] = {nullptr};
    // The separator follows the last entry too, so the result ends in ':'. A separator of 0 means
    // none, which gives the same text as concatStrings.
    EXPECT_EQ(concatPaths(ab, ':'), "a:b:");
    EXPECT_EQ(concatPaths(ab, 0), "ab");
    EXPECT_EQ(concatStrings(ab), "ab");
    EXPECT_EQ(concatPaths(none, ':'), "");
    EXPECT_EQ(concatPaths(nullptr, ':'), "");

    // Even two null lists give an allocated array holding just the ending null, so callers can
    // walk and free the result without a special case.
    char** empty = concatArgs(nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    free(empty);
    char* one[] = {a.data(), nullptr};
    char** copy = concatArgs(one, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, one);
    EXPECT_EQ(copy[0], a.data());  // the string is shared, not copied
    EXPECT_EQ(copy[1], nullptr);
    // Frees the array alone; the strings in it still belong to the caller.
    free(copy);
    char** both = concatArgs(ab, one);
    EXPECT_EQ(kt::toStrings(both), (Strings{"a", "b", "a"}));
    free(both);

    char* args[] = {a.data(), vmargs.data(), b.data(), nullptr};
    // The search ignores case, so "-vmargs" finds "-VMArgs" at index 1. A null list or a null word
    // gives -1, the same as no match.
    EXPECT_EQ(indexOf("-vmargs", args), 1);
    EXPECT_EQ(indexOf("B", args), 2);
    EXPECT_EQ(indexOf("c", args), -1);
    EXPECT_EQ(indexOf("-vmargs", nullptr), -1);
    EXPECT_EQ(indexOf(nullptr, args), -1);
}

TEST(ListHelpers, ContainsPathsMatchesWholeEntriesAtTheirFirstOccurrence) {
    struct Case {
        const char* value;
        Strings entries;
        int expected;
    };
    // Each entry carries its own ':', yet "/x:/a/lib" contains "/a/lib:", so the end of the value
    // counts as a separator. A match must also begin at an entry: in "/b/a/lib:" the text
    // "/a/lib:" starts in the middle and does not count. The entries may stand in another order
    // than in the value, but one missing entry gives 0, and an empty list gives 1.
    const Case cases[] = {
        {"/x:/a/lib", {"/a/lib:"}, 1},
        {"/a/lib:/x", {"/a/lib:"}, 1},
        {"/a/lib64:/x", {"/a/lib:"}, 0},
        {"/b/a/lib:/x", {"/a/lib:"}, 0},
        {"/b/a/lib:/a/lib", {"/a/lib:"}, 0},  // only the first occurrence counts
        {"/usr/lib:/r:/p:/q", {"/r:", "/q:", "/p:"}, 1},
        {"/x/r:/p:/q", {"/r:", "/q:", "/p:"}, 0},
        {"/r:/p", {"/r:", "/q:"}, 0},
        {"", {"/a:"}, 0},
        {"/x", {}, 1},
        {"", {":"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        kt::ArgVector paths(c.entries);
        EXPECT_EQ(containsPaths(c.value, paths.argv()), c.expected);
    }
}

TEST(ListHelpers, VMLibraryAndVMKinds) {
    kt::TempDir tmp;
    // A folder whose name ends like a library separates the two checks: isVMLibrary goes by the
    // name, while checkProvidedVMType sees that it is a folder.
    kt::makeDirs(tmp / "jdk.so");
    const std::string folderNamedSo = tmp / "jdk.so";
    struct Case {
        const char* value;
        int library;
        int kind;
    };
    // What counts is the ending after the last dot of the file name, in either case. "libjvm.so.1"
    // ends in "1" and is a program, and the dots in "jdk-17.0.2" belong to a folder, not to the
    // file.
    const Case cases[] = {
        {"/opt/jdk/lib/server/libjvm.so", 1, VM_KIND_LIBRARY},
        {"/opt/jdk/lib/server/LIBJVM.SO", 1, VM_KIND_LIBRARY},
        {"/opt/jdk/libjvm.jnilib", 1, VM_KIND_LIBRARY},
        {"/opt/jdk/libjvm.Dylib", 1, VM_KIND_LIBRARY},
        {"libjvm.so.1", 0, VM_KIND_PROGRAM},
        {"/opt/jdk/bin/java", 0, VM_KIND_PROGRAM},
        {"/opt/jdk-17.0.2/bin/java", 0, VM_KIND_PROGRAM},
        {"/opt/jdk/default.EE", 0, VM_KIND_EE_FILE},
        {"/opt/jdk/default.ee.bak", 0, VM_KIND_PROGRAM},
        {folderNamedSo.c_str(), 1, VM_KIND_FOLDER},
        {nullptr, 0, VM_KIND_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(null)");
        EXPECT_EQ(isVMLibrary(c.value), c.library);
        EXPECT_EQ(checkProvidedVMType(c.value), c.kind);
    }
}

TEST(ListHelpers, CheckPathListResolvesEachEntry) {
    kt::TempDir tmp;
    kt::CwdGuard cwd;
    // Links in the temporary folder's own path are resolved first, because the results are
    // compared letter by letter.
    const std::string ee = kt::realPath(tmp.path()) + "/ee";
    kt::makeDirs(ee + "/lib");
    // "lib" exists under both folders and "only" under the working folder alone, so the result
    // shows which of the two was tried first.
    kt::makeDirs(ee + "/cwd/lib");
    kt::makeDirs(ee + "/cwd/only");
    ASSERT_EQ(chdir((ee + "/cwd").c_str()), 0);
    struct Case {
        std::string list;
        bool reverse;
        std::string expected;
    };
    // With reverse set, "lib" is looked up under ee before the working folder; without it the
    // order turns round. "only" falls back to the second folder, and "nowhere", found in neither,
    // stays as written. A separator at the end of the list is dropped.
    const Case cases[] = {
        {"lib:/usr/lib", true, ee + "/lib:/usr/lib"},
        {"lib:/usr/lib:", true, ee + "/lib:/usr/lib"},
        {"lib:/usr/lib", false, ee + "/cwd/lib:/usr/lib"},
        {"only:nowhere", true, ee + "/cwd/only:nowhere"},
        {"", true, ""},
        {"lib::/x", true, ee + "/lib:" + ee + "/:/x"},  // an empty entry is an empty relative path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::string text = c.list;
        EXPECT_EQ(checkPathList(text.data(), ee, c.reverse), c.expected);
        // The function takes a writable text, so this checks that the list is unchanged once the
        // call returns.
        EXPECT_EQ(text, c.list);
    }
}

}  // namespace
