// SPDX-License-Identifier: Apache-2.0
// The start-up cache without a JVM: the folder it picks, the runtime's
// version, the digest, its files, and the decisions of one start over a
// stand-in runtime (a release file and the files a runtime has), with the VM's
// part played by writing the archive it would write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/plan/args.h"
#include "lib/cache/cache.h"
#include "lib/cache/classpath.h"
#include "lib/cache/key.h"
#include "lib/plan/runtime.h"
#include "lib/cache/files.h"
#include "shared/messages.h"
#include "lib/launch.h"
#include "lib/start/nix.h"
#include "launchstate.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;
using cachefiles::openTrustedFolder;

TEST(CacheFolder, FromTheEnvironmentAndTheOfficialName) {
    // Three times the length that is kept: the last row expects exactly 100 of these letters.
    const std::string longName(300, 'n');
    struct Case {
        const char* label;
        const char* xdg;
        const char* home;
        const char* name;
        std::optional<std::string> folder;
    };
    // The first absolute variable decides, XDG_CACHE_HOME before HOME, and with neither there is
    // no folder. The name becomes a single path element: slashes and other odd bytes turn into
    // "_", and so does a dot at the start. Thus "../../etc/x" becomes "_._.._etc_x", which cannot
    // climb out of the korvane folder, and a two-byte character becomes two underscores.
    const Case cases[] = {
        {"XDG_CACHE_HOME first", "/x/cache", "/home/u", "App", "/x/cache/korvane/App"},
        {"trailing slashes", "/x/cache//", "/home/u", "App", "/x/cache/korvane/App"},
        {"a relative XDG_CACHE_HOME is ignored", "cache", "/home/u", "App", "/home/u/.cache/korvane/App"},
        {"an empty one too", "", "/home/u", "App", "/home/u/.cache/korvane/App"},
        {"HOME alone", nullptr, "/home/u", "App", "/home/u/.cache/korvane/App"},
        {"neither", nullptr, nullptr, "App", std::nullopt},
        {"a relative HOME", nullptr, "home/u", "App", std::nullopt},
        {"the root as cache home", "/", nullptr, "App", "/korvane/App"},
        {"a path in the name", "/c", nullptr, "../../etc/x", "/c/korvane/_._.._etc_x"},
        {"dot names", "/c", nullptr, "..", "/c/korvane/_."},
        {"separators and spaces", "/c", nullptr, "My App:2,b%s", "/c/korvane/My_App_2_b_s"},
        {"no name", "/c", nullptr, "", "/c/korvane/_"},
        {"bytes beyond ASCII", "/c", nullptr, "Z\xc3\xbct", "/c/korvane/Z__t"},
        {"a long name is cut", "/c", nullptr, longName.c_str(), "/c/korvane/" + std::string(100, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cacheFolder(c.xdg, c.home, c.name), c.folder);
    }
}

// The runtime's release values the cache keys on (the runtime module's one reader).
TEST(RuntimeRelease, VersionsAsReleaseFilesWriteThem) {
    // One release file and what the parser must get from it.
    struct Case {
        const char* label;
        std::string text;
        int feature;  // 0: no version
        // Implementor, runtime version and version joined by newlines. A missing value leaves its
        // place empty, so a file with only JAVA_VERSION="1.8.0_392" gives two newlines and then
        // the version.
        std::string fullVersion;
    };
    // The feature number is the first number of the version, except in the old scheme, where 1.8
    // means 8. Quotes, a carriage return and a missing last newline make no difference. The binary
    // row passes its length because the text starts with a zero byte, which would otherwise end it
    // at once.
    const Case cases[] = {
        {"Debian 17",
         "IMPLEMENTOR=\"Debian\"\nJAVA_RUNTIME_VERSION=\"17.0.21.1+2-1-deb12u1-Debian\"\nJAVA_VERSION=\"17.0.21.1\"\n",
         17, "Debian\n17.0.21.1+2-1-deb12u1-Debian\n17.0.21.1"},
        {"Temurin 25, CRLF", "IMPLEMENTOR=\"Example Vendor\"\r\nJAVA_VERSION=\"25.0.3\"\r\nJAVA_RUNTIME_VERSION=\"25.0.3+9-LTS\"\r\n",
         25, "Example Vendor\n25.0.3+9-LTS\n25.0.3"},
        {"old scheme", "JAVA_VERSION=\"1.8.0_392\"\n", 8, "\n\n1.8.0_392"},
        {"early access", "JAVA_VERSION=26-ea", 26, "\n\n26-ea"},
        {"a similar name is not it", "JAVA_VERSION_DATE=\"2025-01-01\"\nXJAVA_VERSION=\"17\"\n", 0, ""},
        {"no number", "JAVA_VERSION=\"x17\"\n", 0, ""},
        {"empty", "", 0, ""},
        {"binary", std::string("\0\xff\n=\"\"\n", 6), 0, ""},
        {"a huge line", "JAVA_VERSION=\"" + std::string(100000, '9') + "\"\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReleaseInfo release = parseRelease(c.text);
        if (c.feature == 0) {
            // Without a version there is nothing further to compare, and the code below would read
            // an empty optional.
            EXPECT_FALSE(release.version);
            continue;
        }
        ASSERT_TRUE(release.version);
        EXPECT_EQ(release.version->feature, c.feature);
        if (!c.fullVersion.empty()) {
            EXPECT_EQ(release.implementor + "\n" + release.runtimeVersion + "\n" + release.version->text, c.fullVersion);
        }
    }
}

// The reader must turn down a missing file, a folder and a named pipe without blocking, and still
// read an ordinary file afterwards.
TEST(RuntimeRelease, OnlyARegularFileIsRead) {
    kt::TempDir dir;
    EXPECT_FALSE(readReleaseVersion(dir / "missing/release"));
    kt::makeDirs(dir / "folder/release");
    EXPECT_FALSE(readReleaseVersion(dir / "folder/release"));
    kt::makeDirs(dir / "fifo");
    ASSERT_EQ(mkfifo((dir / "fifo/release").c_str(), 0600), 0);
    alarm(20);  // a reader that waits for a writer would hang here
    EXPECT_FALSE(readReleaseVersion(dir / "fifo/release"));
    // The pending alarm is cancelled, since SIGALRM would otherwise end the whole test program
    // during a later test.
    alarm(0);
    kt::writeFile(dir / "ok/release", "JAVA_VERSION=\"21.0.2\"\n");
    auto release = readReleaseVersion(dir / "ok/release");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->feature, 21);
}

// The cache folder is trusted only on a walk from "/" that follows no link
// and passes only folders nobody else can change; nothing is made elsewhere.
TEST(CacheFolderTrust, OnlyFoldersNobodyElseCanChange) {
    kt::TempDir tmp;
    // The walk follows no link, so a link in the temporary folder's own path would make every row
    // fail for the wrong reason.
    const std::string root = kt::realPath(tmp.path());
    // A user id other than the one running the test. Giving folders to it takes the privilege to
    // chown, and the setup asserts that each chown works.
    const uid_t other = 4242;
    struct Case {
        const char* label;
        std::function<void(const std::string& base)> prepare;
        bool trusted;
        const char* notMade;  // relative to base: must not exist afterwards
    };
    // Makes a folder with exactly this owner and mode. The mode is set by a separate chmod because
    // the umask could take bits away from a mode given at creation. A failed assertion leaves only
    // this lambda, not the test.
    auto dir = [](const std::string& path, mode_t mode, uid_t owner) {
        kt::makeDirs(path);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    // Each row changes one thing on the way to a/korvane/App. The sticky bit helps only under
    // root: a 01777 folder of root's passes, while the same mode under another user is refused,
    // because a folder's owner may rename what is in it despite the bit. A group-writable folder
    // without the bit is refused even when it is this user's own.
    const Case cases[] = {
        {"all missing", [](const std::string&) {}, true, nullptr},
        {"korvane a link to elsewhere",
         [&](const std::string& b) {
             dir(b + "/a", 0755, geteuid());
             dir(b + "/elsewhere", 0755, geteuid());
             ASSERT_EQ(symlink((b + "/elsewhere").c_str(), (b + "/a/korvane").c_str()), 0);
         },
         false, "elsewhere/App"},
        {"a link further up",
         [&](const std::string& b) {
             dir(b + "/real", 0755, geteuid());
             ASSERT_EQ(symlink((b + "/real").c_str(), (b + "/a").c_str()), 0);
         },
         false, "real/korvane"},
        {"an ancestor of another user", [&](const std::string& b) { dir(b + "/a", 0755, other); }, false, "a/korvane"},
        {"a sticky ancestor of another user, like a second /tmp",
         [&](const std::string& b) { dir(b + "/a", 01777, other); }, false, "a/korvane"},
        {"a sticky ancestor of root's", [&](const std::string& b) { dir(b + "/a", 01777, 0); }, true, nullptr},
        {"a group-writable ancestor, not sticky", [&](const std::string& b) { dir(b + "/a", 0775, geteuid()); }, false,
         "a/korvane"},
        {"korvane of another user", [&](const std::string& b) { dir(b + "/a/korvane", 0700, other); }, false,
         "a/korvane/App"},
        {"korvane readable by others", [&](const std::string& b) { dir(b + "/a/korvane", 0755, geteuid()); }, true,
         nullptr},
        {"a file in the way", [](const std::string& b) { kt::writeFile(b + "/a", "x"); }, false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row gets a tree of its own, so no row meets folders another one made. Tree 0, where
        // all was missing and then made, is used once more after the loop.
        std::string base = root + "/" + std::to_string(n++);
        kt::makeDirs(base);
        c.prepare(base);
        std::string why;
        int fd = openTrustedFolder(base + "/a/korvane/App", 2, &why);
        EXPECT_EQ(fd >= 0, c.trusted) << why;
        if (fd >= 0) {
            struct stat st;
            for (const char* own : {"/a/korvane", "/a/korvane/App"}) {
                ASSERT_EQ(lstat((base + own).c_str(), &st), 0);
                // Both folders must end up private to the user. In the row where korvane starts as
                // 0755, this shows that an own folder is tightened and not refused.
                EXPECT_EQ(st.st_mode & 07777, 0700u) << own;
            }
            // Files are made in the folder the descriptor holds.
            int file = openat(fd, "f", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            EXPECT_GE(file, 0);
            if (file >= 0) close(file);
            EXPECT_TRUE(kt::exists(base + "/a/korvane/App/f"));
            close(fd);
        } else {
            // A refusal has to give its reason, as the notes of a start print it.
            EXPECT_FALSE(why.empty());
        }
        if (c.notMade) {
            // A refused walk must not have made anything behind the point where it stopped, above
            // all not through the link.
            EXPECT_FALSE(kt::exists(base + "/" + c.notMade));
        }
    }
    std::string why;
    // This path leads to the folder that row 0 made and that was accepted there, so only the ".."
    // in it can be the cause of the refusal, and the reason has to name it.
    EXPECT_LT(openTrustedFolder(root + "/0/../0/a/korvane/App", 2, &why), 0);
    EXPECT_NE(why.find(".."), std::string::npos) << why;
}

std::string digestOf(const std::string& data) {
    CacheDigest d;
    d.update(data.data(), data.size());
    return d.hex();
}

// A file may be fed to the digest in pieces of any length, so where the cuts fall must not show in
// the result.
TEST(CacheDigestTest, PiecesGiveTheSameDigestAsTheWhole) {
    std::string data;
    // 37 is odd, so the first 256 values are all different and a piece taken twice, dropped or
    // swapped changes the data.
    for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 37 + 11);
    std::string whole = digestOf(data);
    // The digest is 32 lower-case hex digits, the form the key file and the stamp lines ask for.
    EXPECT_EQ(whole.size(), 32u);
    EXPECT_EQ(whole.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The first cut moves through the data in steps of 7 and the second piece has lengths around
    // 64 as well as very short and long ones, so cuts fall both on and beside round offsets.
    for (size_t first = 0; first <= data.size(); first += 7) {
        for (size_t second : {size_t{1}, size_t{31}, size_t{64}, size_t{65}, size_t{200}}) {
            CacheDigest d;
            // The second cut is held at the end of the data. With first at 294 and second at 200,
            // b is 300 and the pieces are 294, 6 and 0 bytes long, so empty updates are covered
            // too.
            size_t b = std::min(data.size(), first + second);
            d.update(data.data(), first);
            d.update(data.data() + first, b - first);
            d.update(data.data() + b, data.size() - b);
            ASSERT_EQ(d.hex(), whole) << first << " " << second;
        }
    }
}

TEST(CacheDigestTest, EveryChangeChangesIt) {
    std::string data(1000, '\0');
    // 251 is a prime just below 256, so the pattern does not line up with blocks whose length is a
    // power of two.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    std::string base = digestOf(data);
    // One bit anywhere, in every lane and in the zero-filled tail.
    for (size_t i = 0; i < data.size(); ++i) {
        std::string changed = data;
        // The flipped bit moves along with the byte: byte 10 has bit 2 flipped, byte 15 has bit 7.
        // Every byte is tried once, and every bit position many times.
        changed[i] = static_cast<char>(changed[i] ^ (1 << (i % 8)));
        ASSERT_NE(digestOf(changed), base) << i;
    }
    // Lengths: a trailing zero byte is data, not padding.
    EXPECT_NE(digestOf("abc"), digestOf(std::string("abc\0", 4)));
    // The string is built with a length, since a literal of one zero byte would read as empty.
    EXPECT_NE(digestOf(""), digestOf(std::string(1, '\0')));
    // Whole runs of zeros that differ only in their number must differ as well, so the length has
    // to count.
    EXPECT_NE(digestOf(std::string(64, '\0')), digestOf(std::string(128, '\0')));
    // Fields cannot run together.
    CacheDigest a, b;
    // Fed through update, both would be the same three bytes "abc". field has to mark where each
    // value ends, which is what lets a key tell neighbouring inputs apart.
    a.field("ab");
    a.field("c");
    b.field("a");
    b.field("bc");
    EXPECT_NE(a.hex(), b.hex());
}

// A key file vouches for an archive, so a damaged, shortened or older one must be turned down as a
// whole and not be read in part.
TEST(CacheKeyFileTest, OnlyAWholeKeyFileIsRead) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string sum = "fedcba9876543210fedcba9876543210";
    // Six lines in a fixed order: the format's version, the key, the VM, the jar, the archive's
    // size with its time in nanoseconds, and the archive's digest.
    const std::string good = "korvane-startup-cache 2\nkey " + key + "\nvm /j/bin/java\njar /a/l.jar\narchive 30000 17\nsum " + sum + "\n";
    auto parsed = KeyFile::parse(good);
    // The fields below are read through the optional, so the test stops here if the good text was
    // refused.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->key.hex, key);
    EXPECT_EQ(parsed->archiveSize, 30000u);
    EXPECT_EQ(parsed->archiveMtimeNs, 17);
    EXPECT_EQ(parsed->vm, "/j/bin/java");
    EXPECT_EQ(parsed->jar, "/a/l.jar");
    EXPECT_EQ(parsed->archiveSum, sum);
    // What the writer writes reads back the same.
    EXPECT_EQ(parsed->text(), good);
    // Apart from the empty text, each entry spoils one thing: the version, the length or letters
    // of the key, a line left out, or the numbers. -1 must not wrap into a huge size, and
    // 99999999999999999999 is beyond 64 bits and must not be cut down to fit. The sum is also
    // tried one digit short.
    const std::string bad[] = {
        "",
        "korvane-startup-cache 1\nkey " + key + "\nvm /j\njar /a\narchive 1 2\nsum " + sum + "\n",
        "korvane-startup-cache 2\nkey " + key.substr(1) + "\nvm /j\njar /a\narchive 1 2\nsum " + sum + "\n",
        "korvane-startup-cache 2\nkey " + std::string(32, 'G') + "\nvm /j\njar /a\narchive 1 2\nsum " + sum + "\n",
        "korvane-startup-cache 2\nkey " + key + "\njar /a\narchive 1 2\nsum " + sum + "\n",
        "korvane-startup-cache 2\nkey " + key + "\nvm /j\njar /a\nsum " + sum + "\n",
        "korvane-startup-cache 2\nkey " + key + "\nvm /j\njar /a\narchive 1\nsum " + sum + "\n",
        "korvane-startup-cache 2\nkey " + key + "\nvm /j\njar /a\narchive -1 2\nsum " + sum + "\n",
        "korvane-startup-cache 2\nkey " + key + "\nvm /j\njar /a\narchive 1 2 3\nsum " + sum + "\n",
        "korvane-startup-cache 2\nkey " + key + "\nvm /j\njar /a\narchive 1 99999999999999999999\nsum " + sum + "\n",
        "korvane-startup-cache 2\nkey " + key + "\nvm /j\njar /a\narchive 1 2\n",
        "korvane-startup-cache 2\nkey " + key + "\nvm /j\njar /a\narchive 1 2\nsum " + sum.substr(1) + "\n",
    };
    for (const std::string& text : bad) EXPECT_FALSE(KeyFile::parse(text)) << text;
}

// Every input counts, each on its own; equal inputs give the same key.
TEST(CacheKeyTest, EachInputChangesItAndNothingElseDoes) {
    // The inputs all rows start from. They are made up, as the key is computed from these values
    // and needs no such files.
    KeyInputs base;
    base.launchMode = 1;
    base.vm = "/j/lib/server/libjvm.so";
    base.runtimeVersion = "Debian\n17.0.5+8\n17.0.5";
    base.vmLibraryKnown = true;
    base.vmLibrarySize = 20000000;
    base.vmLibraryMtimeNs = 1000;
    base.classPath = {{"/a/plugins/l.jar", 100, 5, std::string(32, 'a')}, {"/a/app/x.jar", 200, 6, std::string(32, 'b')}};
    base.vmArgs = {"-Xmx1g", "-Djava.class.path=/a/plugins/l.jar"};
    // The first variable is unset and the second has a value. A row below sets the first to an
    // empty text, which must count as different from unset.
    base.optionVariables = {std::nullopt, std::string("-Dx=1")};
    const CacheKey key = cacheKeyOf(base);
    EXPECT_EQ(key.hex.size(), 32u);
    // A separate copy gives the same key, so the key depends on the values and not on where they
    // are stored.
    EXPECT_EQ(cacheKeyOf(KeyInputs(base)), key);
    struct Case {
        const char* label;
        std::function<void(KeyInputs&)> change;
    };
    // The base archive's size and time change the key even though baseArchiveKnown is left as it
    // was. The row with the arguments run together has the same characters as the base in one
    // argument instead of two, so the borders between arguments have to count.
    const Case cases[] = {
        {"mode", [](KeyInputs& k) { k.launchMode = 2; }},
        {"VM path", [](KeyInputs& k) { k.vm = "/k/lib/server/libjvm.so"; }},
        {"runtime version", [](KeyInputs& k) { k.runtimeVersion += "1"; }},
        {"VM library unknown", [](KeyInputs& k) { k.vmLibraryKnown = false; }},
        {"VM library size", [](KeyInputs& k) { ++k.vmLibrarySize; }},
        {"VM library time", [](KeyInputs& k) { ++k.vmLibraryMtimeNs; }},
        {"base archive known", [](KeyInputs& k) { k.baseArchiveKnown = true; }},
        {"base archive size", [](KeyInputs& k) { ++k.baseArchiveSize; }},
        {"base archive time", [](KeyInputs& k) { ++k.baseArchiveMtimeNs; }},
        {"a jar's content", [](KeyInputs& k) { k.classPath[1].sum[0] = 'c'; }},
        {"a jar's time", [](KeyInputs& k) { ++k.classPath[1].mtimeNs; }},
        {"a jar's size", [](KeyInputs& k) { ++k.classPath[1].size; }},
        {"a jar's path", [](KeyInputs& k) { k.classPath[1].path = "/a/app/y.jar"; }},
        {"a jar more", [](KeyInputs& k) { k.classPath.push_back({"/a/app/z.jar", 0, 0, ""}); }},
        {"the order of the jars", [](KeyInputs& k) { std::swap(k.classPath[0], k.classPath[1]); }},
        {"a VM argument", [](KeyInputs& k) { k.vmArgs[0] = "-Xmx2g"; }},
        {"arguments run together", [](KeyInputs& k) { k.vmArgs = {"-Xmx1g-Djava.class.path=/a/plugins/l.jar"}; }},
        {"an option variable set", [](KeyInputs& k) { k.optionVariables[0] = ""; }},
        {"an option variable's value", [](KeyInputs& k) { k.optionVariables[1] = "-Dx=2"; }},
    };
    for (const Case& c : cases) {
        // Every row starts from a fresh copy, so its own change is the only difference from the
        // base key.
        KeyInputs changed = base;
        c.change(changed);
        EXPECT_NE(cacheKeyOf(changed), key) << c.label;
    }
}

TEST(CacheKeyTest, PerStartArgumentsAreLeftOut) {
    // sun.java.command carries the documents opened, which differ from start to start. The name is
    // matched as a whole with its "=", so "-Dsun.java.commandx" stays in the key.
    const Strings given = {"-Xmx1g", "-Dsun.java.command=/a/l.jar -os linux one.txt", "-Dsun.java.commandx", "-Dx=1"};
    // What is left keeps its order, because the order of the arguments is part of the key.
    EXPECT_EQ(keyedArguments(given), (Strings{"-Xmx1g", "-Dsun.java.commandx", "-Dx=1"}));
}

// The result has to name everything classes may come from, in a steady order, since a jar left out
// of it could change without changing the key.
TEST(CacheClassPath, EntriesAsTheVMAndTheJavaSideFindThem) {
    kt::TempDir tmp;
    const std::string root = kt::realPath(tmp.path());
    // The files hold no zip data, so the entries must be found from names and folders alone,
    // without opening a jar.
    for (const char* file : {"plugins/l.jar", "app/b.jar", "app/a.jar", "app/notes.txt", "lib/c.jar", "other.jar"})
        kt::writeFile(root + "/" + file, "not a zip");
    kt::makeDirs(root + "/classes");
    const std::string l = root + "/plugins/l.jar";
    struct Case {
        const char* label;
        Strings vmArgs;
        Strings entries;
    };
    const Case cases[] = {
        {"child mode: only the launcher jar", {"-Xmx1g", "-jar", l}, {l}},
        {"in process", {"-Djava.class.path=" + l}, {l}},
        {"-cp and a class folder", {"-cp", root + "/other.jar:" + root + "/classes/", "-jar", l},
         {l, root + "/other.jar", root + "/classes"}},
        {"the last class path wins", {"-cp", root + "/lib/c.jar", "--class-path=" + root + "/other.jar"},
         {l, root + "/other.jar"}},
        {"the application's, relative and a folder's jars in name order",
         {"-Djava.class.path=" + l, "-Dkorvane.app.classpath=app/*:lib/c.jar"},
         {l, root + "/app/a.jar", root + "/app/b.jar", root + "/lib/c.jar"}},
        {"each once, a missing one kept", {"-cp", l + ":" + root + "/app/../other.jar:" + root + "/other.jar", "-Dkorvane.app.classpath=gone.jar"},
         {l, root + "/other.jar", root + "/gone.jar"}},
        {"a module path's jars and folders, after the class path; the last one wins",
         {"-p", root + "/other.jar", "-Djava.class.path=" + l, "--module-path=" + root + "/lib:" + root + "/app/a.jar"},
         {l, root + "/lib", root + "/app/a.jar"}},
        {"the two-word module path", {"-jar", l, "--module-path", root + "/lib"}, {l, root + "/lib"}},
    };
    // root is passed as the folder that relative names start from, so "lib/c.jar" becomes
    // root/lib/c.jar.
    for (const Case& c : cases) EXPECT_EQ(classPathEntries(c.vmArgs, l, root), c.entries) << c.label;
}

// The stat shortcut: an unchanged file is not read again; a file replaced
// by one of the same size and time, by a rename or in place, is.
TEST(CacheClassPath, TheShortcutStillSeesAReplacedFile) {
    kt::TempDir tmp;
    const std::string root = kt::realPath(tmp.path());
    const std::string jar = root + "/app.jar", folder = root + "/classes";
    kt::writeFile(jar, "first build");
    kt::writeFile(folder + "/p/A.class", "class A");
    // A clock one minute ahead, in nanoseconds. Files changed a moment ago are not recorded, so
    // with the real time the stamps of the files written above would be left out and the shortcut
    // would never be tried.
    const int64_t later = static_cast<int64_t>(time(nullptr) + 60) * 1000000000;
    StampBook book;
    ClassPathDigest first = digestClassPath({jar, folder, root + "/gone.jar"}, book, later);
    ASSERT_EQ(first.entries.size(), 3u);
    // 11 bytes of "first build" and 7 of "class A". The missing jar adds none, but keeps its place
    // in the list with an empty sum.
    EXPECT_EQ(first.bytesRead, 18u);
    EXPECT_TRUE(first.entries[2].sum.empty());
    // Read back from its text, as the next start does.
    StampBook next = StampBook::parse(book.text());
    ClassPathDigest again = digestClassPath({jar, folder, root + "/gone.jar"}, next, later);
    // No byte is read, so every sum came from the stamps, and the loop below shows they are the
    // same as before.
    EXPECT_EQ(again.bytesRead, 0u);
    // An unchanged book need not be written again.
    EXPECT_FALSE(next.changed());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again.entries[i].sum, first.entries[i].sum) << i;

    // Sets a file's times back to those it had, as a copying tool may do. The inode's change time
    // cannot be set this way, and a renamed file has another inode, so the stamp still has
    // something to tell the two apart.
    auto keepTime = [](const std::string& path, const struct stat& before) {
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct Case {
        const char* label;
        std::string path;
        // Place of the changed file, or of the folder around it, in the list given to
        // digestClassPath: 0 is the jar and 1 the class folder.
        size_t entry;
        bool inPlace;
        // As long as the text it replaces, 11 bytes for the jar and 7 for the class, so the size
        // gives nothing away.
        std::string bytes;
    };
    const Case cases[] = {
        {"jar renamed over", jar, 0, false, "other build"},
        {"jar written in place", jar, 0, true, "third build"},
        {"a class in a folder", folder + "/p/A.class", 1, true, "class B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StampBook before = StampBook::parse(next.text());
        // The sums before the change. The class folder is summed as one entry, so a change to a
        // file deep inside must show in entry 1.
        ClassPathDigest old = digestClassPath({jar, folder}, before, later);
        struct stat st;
        ASSERT_EQ(stat(c.path.c_str(), &st), 0);
        // For a rename the new bytes go into a file beside the old one, which then takes its
        // place. Otherwise the file itself is overwritten and keeps its inode.
        std::string target = c.inPlace ? c.path : c.path + ".new";
        kt::writeFile(target, c.bytes);
        keepTime(target, st);
        if (!c.inPlace) {
            ASSERT_EQ(rename(target.c_str(), c.path.c_str()), 0);
        }
        // The book is parsed from the text as it stood before the change, which is what a later
        // start would find on disk. It then carries the new stamps into the next row.
        next = StampBook::parse(before.text());
        ClassPathDigest changed = digestClassPath({jar, folder}, next, later);
        EXPECT_NE(changed.entries[c.entry].sum, old.entries[c.entry].sum);
        // The sizes are compared to show that the row really kept the size and that only the sum
        // gave the change away.
        EXPECT_EQ(changed.entries[c.entry].size, old.entries[c.entry].size);
        EXPECT_TRUE(next.changed());
    }
    // A file changed just now is not recorded: it could change again within
    // the same tick of its change time.
    StampBook young;
    // The current second this time, not the minute ahead, so the jar written just now counts as
    // too young.
    digestClassPath({jar}, young, static_cast<int64_t>(time(nullptr)) * 1000000000);
    EXPECT_EQ(StampBook::parse(young.text()).lookup(jar, FileStamp{}), std::nullopt);
    // The text is searched as well, which shows that the jar was left out whatever its stamp would
    // have been.
    EXPECT_EQ(young.text().find(jar), std::string::npos);
}

TEST(CacheClassPath, OnlyWholeStampLinesAreRead) {
    const std::string sum(32, 'e');
    // Five numbers that have to match those in a line before its sum may be used.
    const FileStamp stamp{1, 2, 3, 4, 5};
    // The path comes last and runs to the end of the line, so a name with a space such as "/a
    // b.jar" needs no quoting.
    const std::string good = "1 2 3 4 5 " + sum + " /a b.jar";
    // In turn: four numbers instead of five, a number that is none, a sum one digit short, a path
    // that is not absolute, a number beyond 64 bits, and an empty line. None of them may give a
    // sum for the jar.
    const std::string lines[] = {
        "1 2 3 4 " + sum + " /a b.jar", "1 2 3 4 x " + sum + " /a b.jar", "1 2 3 4 5 " + sum.substr(1) + " /a b.jar",
        "1 2 3 4 5 " + sum + " relative.jar", "1 2 3 4 99999999999999999999 " + sum + " /a b.jar", "",
    };
    EXPECT_EQ(StampBook::parse("korvane-stamps 1\n" + good + "\n").lookup("/a b.jar", stamp), sum);
    // A book of another format version is ignored as a whole. The files are then read again, which
    // costs time but gives no wrong sum.
    EXPECT_EQ(StampBook::parse("korvane-stamps 2\n" + good + "\n").lookup("/a b.jar", stamp), std::nullopt);
    // Only the last of the five numbers differs, and that is enough for the recorded sum not to be
    // used.
    EXPECT_EQ(StampBook::parse("korvane-stamps 1\n" + good + "\n").lookup("/a b.jar", FileStamp{1, 2, 3, 4, 6}),
              std::nullopt);
    for (const std::string& line : lines)
        EXPECT_EQ(StampBook::parse("korvane-stamps 1\n" + line + "\n").lookup("/a b.jar", stamp), std::nullopt) << line;
}

TEST(CacheUsageLog, FailuresTheVMReports) {
    struct Case {
        const char* label;
        const char* log;
        bool failed;
    };
    // The level of a line does not decide. "Opened archive" and "wrong version" both come at info
    // level, yet only the second is a failure, so the wording has to be looked at. An empty log
    // counts as success.
    const Case cases[] = {
        {"17 mapped", "[info][cds] Opened archive /c/a.jsa.\n[info][cds] Mapped dynamic region #0 at base 0x1\n", false},
        {"25 mapped", "[info][aot] Opened AOT cache /c/a.aot.\n[info][aot] Using AOT-linked classes: true\n", false},
        {"17 jar changed",
         "[info][cds] UseSharedSpaces: A jar file is not the one used while building the shared archive file: /a.jar\n"
         "[warning][cds,dynamic] Unable to use shared archive. The top archive failed to load: /c/a.jsa\n",
         true},
        {"17 wrong version", "[info][cds] UseSharedSpaces: The shared archive file has the wrong version.\n", true},
        {"25 wrong version",
         "[warning][aot] The AOT cache has the wrong version.\n[error  ][aot] Loading static archive failed.\n", true},
        {"empty", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(usageReportsFailure(c.log), c.failed) << c.label;
}

// A runtime as far as the cache looks at one: release, bin/java,
// lib/server/libjvm.so and the runtime's own class archives.
std::string fakeRuntime(const std::string& home, const std::string& version, bool baseArchives = true) {
    kt::writeFile(home + "/release", "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + version + "\"\n");
    // The file is made executable as a real java would be.
    kt::writeFile(home + "/bin/java", "#!/bin/sh\nexit 0\n", 0755);
    kt::writeFile(home + "/lib/server/libjvm.so", "not a library");
    // Without these two files the runtime has no class archive of its own. For Java 17 that alone
    // leads to a refusal, as the dynamic archive builds on the base one.
    if (baseArchives) {
        kt::writeFile(home + "/lib/server/classes.jsa", "base");
        kt::writeFile(home + "/lib/server/classes_nocoops.jsa", "base");
    }
    return home + "/bin/java";
}

// The file behind an option's /proc/self/fd/N value.
std::string fileOf(const std::string& option, const std::string& prefix) {
    // rfind with position 0 tests whether the option starts with the prefix. On a mismatch the
    // result is a text in angle brackets, so a failed comparison shows the option that was really
    // passed.
    if (option.rfind(prefix + "/proc/self/fd/", 0) != 0) return "<not " + prefix + "/proc/self/fd/N: " + option + ">";
    std::string rest = option.substr(prefix.size());
    // The log option goes on behind the path with ":level,tags:filecount=0", so the path ends at
    // the first colon. An option without a colon is taken whole, since substr accepts npos as a
    // length.
    std::string path = rest.substr(0, rest.find(':'));
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // readlink writes no terminating zero, so the string is built with the length it returned.
    return n < 0 ? "<unreadable " + path + ">" : std::string(target, static_cast<size_t>(n));
}

// What a VM leaves when it dumps: the header, with its magic, comes last.
std::string archiveBytes(uint32_t magic) {
    std::string data(8192, 'a');
    // Lowest byte first, as a little-endian machine stores the number: 0xf00baba8 becomes a8 ba 0b
    // f0. The rest of the 8192 bytes stay "a".
    for (int i = 0; i < 4; ++i) data[static_cast<size_t>(i)] = static_cast<char>(magic >> (8 * i));
    return data;
}

// The VM writes its output into the file in memory it was handed.
void writeOutput(const std::string& data) {
    // Without an output file the calls below would fail for a less obvious reason. A failed
    // assertion here leaves only this function, and the test goes on.
    ASSERT_GE(cache.outFd, 0);
    // The file is emptied first, so it holds exactly this data and no tail of a longer output.
    ASSERT_EQ(ftruncate(cache.outFd, 0), 0);
    ASSERT_EQ(pwrite(cache.outFd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
}

// What the link in /proc/self/fd shows for a file made with memfd_create starts with this, which
// tells it from a file in the cache folder.
const std::string inMemory = "/memfd:";

// Plays whole starts in one process. apply is the decision before the VM runs, writeOutput stands
// for what the VM writes, and finish is the work after it has ended. All three share the global
// cache, so finish must come before the next apply, which overwrites it, if locks and files are to
// be dealt with.
class CacheStart : public ::testing::Test {
public:
    void SetUp() override {
        kt::resetLaunchState();
        cache = CacheState{};
        root = kt::realPath(tmp.path());
        // The name is borrowed from a member. "Test App" gives the folder Test_App, which several
        // tests expect.
        identity.officialName = nameText.data();
        // Both variables point into the temporary folder, so no test can touch the cache of the
        // user who runs it.
        setenv("XDG_CACHE_HOME", (root + "/xdg").c_str(), 1);
        setenv("HOME", (root + "/home").c_str(), 1);
        // The cache looks at these variables too. A value from the tester's own shell could change
        // the key or make the cache refuse.
        unsetenv("JAVA_TOOL_OPTIONS");
        unsetenv("_JAVA_OPTIONS");
        unsetenv("JDK_JAVA_OPTIONS");
        java17 = fakeRuntime(root + "/jdk17", "17.0.5");
        jar = root + "/app/plugins/launcher.jar";
        kt::writeFile(jar, "PK jar content");
    }
    void TearDown() override {
        settings.debug = 0;
        // Runs while cache still holds the descriptors and the lock. Clearing the state first
        // would lose track of them.
        finishStartupCache();
        cache = CacheState{};
        kt::resetLaunchState();
    }

    // One start's decision: the VM arguments it passes, and what it noted.
    Strings apply(const std::string& vm, Strings userArgs = {"-Xmx64m"}) {
        // A new start knows nothing of the one before, so whatever it finds has to come from the
        // files on disk.
        cache = CacheState{};
        Strings all = userArgs;
        all.insert(all.end(), {"-jar", jar});
        kt::ArgVector source(all);
        // The driver's array is malloc'd; its strings are borrowed.
        char** args = static_cast<char**>(calloc(all.size() + 1, sizeof(char*)));
        // calloc has zeroed one slot more than there are arguments, so the list stays ended by a
        // null.
        for (size_t i = 0; i < all.size(); ++i) args[i] = source.argv()[i];
        // With debug on, the decision and its reason go to standard output, where the tests pick
        // them up as notes.
        settings.debug = 1;
        testing::internal::CaptureStdout();
        // The array is passed by address because options are added to it. With the default
        // arguments it has room for three and the null, while a start that makes an archive passes
        // five.
        applyStartupCache(MODE_CHILD_PROCESS, vm.c_str(), RuntimeInfo{}, jar.c_str(), &args);
        notes = testing::internal::GetCapturedStdout();
        // The arguments are copied into strings before the array is freed.
        Strings out = kt::toStrings(args);
        free(args);
        return out;
    }
    std::string finish() {
        testing::internal::CaptureStdout();
        finishStartupCache();
        return testing::internal::GetCapturedStdout();
    }
    bool lockHeldElsewhere() const {
        // Takes the four characters of ".jsa" or ".aot" off the archive's name, as the lock lies
        // beside it under the same name.
        std::string lock = cache.archive.substr(0, cache.archive.size() - 4) + ".lock";
        int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
        // flock belongs to an open file and not to a process, so this second open conflicts with a
        // lock held by the cache in this very process. LOCK_NB makes the call fail at once where
        // it would otherwise wait.
        bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
        // If the lock was free, this call has taken it, and closing the descriptor gives it back.
        if (fd >= 0) close(fd);
        return held;
    }

    kt::TempDir tmp;
    // The guards are members, so they are built before SetUp changes the variables.
    kt::EnvGuard xdgGuard{"XDG_CACHE_HOME"}, homeGuard{"HOME"}, toolGuard{"JAVA_TOOL_OPTIONS"};
    kt::EnvGuard javaGuard{"_JAVA_OPTIONS"}, jdkGuard{"JDK_JAVA_OPTIONS"};
    std::string root, java17, jar, notes;
    std::string nameText = "Test App";
};

// Follows one archive through its life: the first start makes it, the second uses it, and a
// failure the VM reports removes it.
TEST_F(CacheStart, MakesThenUsesADynamicArchive) {
    Strings first = apply(java17);
    ASSERT_EQ(cache.action, CacheAction::create) << notes;
    // The output option and the one that silences the VM's messages come in front of the three
    // arguments given.
    ASSERT_EQ(first.size(), 5u);
    // The VM writes into the temporary file made here, through its descriptor.
    // The VM writes into memory, through its descriptor.
    EXPECT_EQ(fileOf(first[0], "-XX:ArchiveClassesAtExit=").rfind(inMemory, 0), 0u) << first[0];
    EXPECT_EQ(Strings(first.begin() + 1, first.end()), (Strings{"-Xlog:cds*=off", "-Xmx64m", "-jar", jar}));
    EXPECT_EQ(cache.folder, root + "/xdg/korvane/Test_App");
    EXPECT_NE(notes.find("(no archive yet)"), std::string::npos) << notes;
    // The lock is kept from the decision until finish, so two starts cannot make the same archive
    // at once.
    EXPECT_TRUE(lockHeldElsewhere());
    // Copied, because the next apply resets cache.
    std::string archive = cache.archive;

    // The VM of that start writes its archive at exit; the child has ended.
    writeOutput(archiveBytes(0xf00baba8));
    std::string done = finish();
    EXPECT_NE(done.find("Startup cache: created " + archive), std::string::npos) << done;
    EXPECT_TRUE(kt::exists(archive));
    EXPECT_FALSE(kt::exists(cache.tempArchive));

    Strings second = apply(java17);
    ASSERT_EQ(cache.action, CacheAction::use) << notes;
    ASSERT_EQ(second.size(), 6u);
    // The option names a descriptor, and the link behind it leads to the finished archive. The VM
    // thus opens the very file that was checked, even if the name is given to another file
    // meanwhile.
    EXPECT_EQ(fileOf(second[0], "-XX:SharedArchiveFile="), archive);
    EXPECT_EQ(second[1], "-Xlog:cds*=off");
    EXPECT_EQ(fileOf(second[2], "-Xlog:cds=info,cds+dynamic=info:file=").rfind(inMemory, 0), 0u) << second[2];
    // While it runs, its mark tells the next start whether it got to its end.
    EXPECT_TRUE(kt::exists(cache.useMarker));
    // filecount=0 turns off the JVM's log rotation, so the messages stay in the one file handed to
    // it.
    EXPECT_NE(second[2].find(":level,tags:filecount=0"), std::string::npos);
    EXPECT_EQ(Strings(second.begin() + 3, second.end()), (Strings{"-Xmx64m", "-jar", jar}));
    // Users share the lock; nobody may make a new archive meanwhile.
    EXPECT_TRUE(lockHeldElsewhere());

    // The VM reports that it could not map it: it goes.
    std::string log = "[info][cds] UseSharedSpaces: The shared archive file has the wrong version.\n";
    // Written through the log's descriptor, just as the VM would, so finish finds it where it
    // looks.
    ASSERT_EQ(pwrite(cache.logFd, log.data(), log.size(), 0), static_cast<ssize_t>(log.size()));
    std::string marker = cache.useMarker;
    std::string reviewed = finish();
    EXPECT_FALSE(kt::exists(marker));
    // finish reads the log, notes the failure, removes the archive and lets the lock go. The next
    // start can then make a new one instead of failing the same way again.
    EXPECT_NE(reviewed.find("could not use"), std::string::npos) << reviewed;
    EXPECT_FALSE(kt::exists(archive));
    EXPECT_FALSE(lockHeldElsewhere());
}

TEST_F(CacheStart, AnIncompleteArchiveIsNeitherKeptNorUsed) {
    apply(java17);
    ASSERT_EQ(cache.action, CacheAction::create);
    std::string archive = cache.archive;
    // Both names are copied so that they can be checked after the state has moved on.
    std::string temp = cache.tempArchive;
    // Cut before the VM wrote its header.
    writeOutput(std::string(8192, '\0'));
    std::string done = finish();
    // The size is that of a full archive, but the magic is missing. The VM writes the header last,
    // so a missing magic is the sign of a dump that was cut off.
    EXPECT_NE(done.find("no archive made"), std::string::npos) << done;
    EXPECT_FALSE(kt::exists(archive));
    EXPECT_FALSE(kt::exists(temp));
    apply(java17);
    // The failed attempt leaves nothing behind that keeps the next start from trying.
    EXPECT_EQ(cache.action, CacheAction::create) << notes;
}

TEST_F(CacheStart, AJarWithTheSameSizeAndTimeButOtherBytesIsAnotherKey) {
    apply(java17);
    writeOutput(archiveBytes(0xf00baba8));
    finish();
    struct stat before;
    ASSERT_EQ(stat(jar.c_str(), &before), 0);
    // One letter is now a zero, so the length stays 14 bytes.
    kt::writeFile(jar, "PK jar c0ntent");
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    // The old times are put back, which leaves size and modification time as they were. Only
    // reading the bytes can tell the jars apart.
    ASSERT_EQ(utimensat(AT_FDCWD, jar.c_str(), times, 0), 0);
    apply(java17);
    EXPECT_EQ(cache.action, CacheAction::create);
    // The archive for the old jar is still found, as the reason is a mismatch and not "no archive
    // yet". The slot is the same and only the key in it differs.
    EXPECT_NE(notes.find("(key mismatch)"), std::string::npos) << notes;
}

// In process sun.java.command holds the program's arguments: another
// document is the same key.
TEST_F(CacheStart, AnotherDocumentIsTheSameKey) {
    apply(java17, {"-Dsun.java.command=" + jar + " -os linux one.txt"});
    ASSERT_EQ(cache.action, CacheAction::create) << notes;
    writeOutput(archiveBytes(0xf00baba8));
    finish();
    // Only the document at the end differs from the first start, and that part is left out of the
    // key.
    apply(java17, {"-Dsun.java.command=" + jar + " -os linux two.txt"});
    EXPECT_EQ(cache.action, CacheAction::use) << notes;
}

TEST_F(CacheStart, AnArchiveChangedOrNotTheUsersOwnIsNotPassed) {
    // Each change keeps the header's magic; the digest in the key catches
    // what size and time cannot.
    struct Case {
        const char* label;
        // Does the damage, given the paths of the archive and of its key file.
        std::function<void(const std::string& archive, const std::string& key)> change;
        // Part of the note the next start must print, so a row cannot pass because the archive was
        // refused for some other reason.
        const char* reason;
    };
    // Runs a change and then puts the file's times back, so that the modification time does not
    // betray it.
    auto keepTime = [](const std::string& path, const std::function<void()>& change) {
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        change();
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // The first two rows damage the bytes, the next three change who owns or may write the files,
    // and the last puts a link in the archive's place. The link is not followed even though its
    // target is a good archive, so it counts as no archive at all.
    const Case cases[] = {
        {"shorter", [](const std::string& a, const std::string&) { kt::writeFile(a, archiveBytes(0xf00baba8).substr(0, 4096), 0600); },
         "(the archive changed or is incomplete)"},
        {"a byte in the middle, size and time kept",
         [&](const std::string& a, const std::string&) {
             keepTime(a, [&] {
                 std::string data = archiveBytes(0xf00baba8);
                 // Far behind the header, where an "a" stood before, so magic and size still look
                 // right and only the digest differs.
                 data[5000] = 'b';
                 kt::writeFile(a, data, 0600);
             });
         },
         "(the archive changed or is incomplete)"},
        {"the archive writable by others", [](const std::string& a, const std::string&) { chmod(a.c_str(), 0666); },
         "not this user's own"},
        {"the archive another user's",
         [](const std::string& a, const std::string&) { ASSERT_EQ(chown(a.c_str(), 4242, 4242), 0); },
         "not this user's own"},
        {"the key another user's",
         [](const std::string&, const std::string& k) { ASSERT_EQ(chown(k.c_str(), 4242, 4242), 0); },
         "not this user's own"},
        {"the archive a link to a copy of itself",
         [](const std::string& a, const std::string&) {
             ASSERT_EQ(rename(a.c_str(), (a + ".real").c_str()), 0);
             ASSERT_EQ(symlink((a + ".real").c_str(), a.c_str()), 0);
         },
         "(no archive yet)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        apply(java17);
        // Every row begins without an archive, because the last lines of the loop remove what the
        // row before left.
        ASSERT_EQ(cache.action, CacheAction::create) << notes;
        writeOutput(archiveBytes(0xf00baba8));
        finish();
        std::string archive = cache.archive, key = cache.keyPath;
        ASSERT_TRUE(kt::exists(archive));
        // Gives the archive a known private mode first, so that the row's own change is the only
        // thing wrong with it.
        chmod(archive.c_str(), 0600);
        c.change(archive, key);
        apply(java17);
        // A refused archive does not stop the start: it runs without it and makes a new one.
        EXPECT_EQ(cache.action, CacheAction::create) << notes;
        EXPECT_NE(notes.find(c.reason), std::string::npos) << notes;
        // Gives up the lock and the output of the second attempt, which wrote nothing.
        finish();
        unlink(archive.c_str());
        unlink(key.c_str());
        unlink((archive + ".real").c_str());
    }
}

// What killed starts leave: every temporary goes at the next start that may
// make the archive, and a start that used the archive and is gone without
// removing its mark costs that archive.
TEST_F(CacheStart, LeftoversOfKilledStartsAreTidied) {
    // A child that ends at once supplies the process id of a start that is gone. _exit skips the
    // exit handlers and buffers the child has copied from the test program.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // The child has to be waited for. Until then it remains as a zombie and its id still counts as
    // existing.
    waitpid(gone, nullptr, 0);
    struct Case {
        const char* label;
        const char* suffix;
        bool archiveGoes;
    };
    // The three temporaries cost only themselves, so the archive made below is used again in each
    // of those rows. The mark shows that a start ended without finishing while it used the
    // archive, so the archive is taken to be the possible cause and goes too.
    const Case cases[] = {
        {"the archive's copy", ".jsa.tmp", false},
        {"the create step's output", ".aot.tmp", false},
        {"a key being written", ".key.tmp", false},
        {"the mark of a start that used the archive", ".using", true},
    };
    apply(java17);
    writeOutput(archiveBytes(0xf00baba8));
    finish();
    // The mark comes last: its archive goes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string archive = cache.archive;
        std::string slotBase = archive.substr(0, archive.size() - 4);
        // Leftovers are named after the slot, the process id and the kind, such as
        // slot.1234.key.tmp, so a later start can tell whether their owner still runs.
        std::string leftover = slotBase + "." + std::to_string(gone) + c.suffix;
        kt::writeFile(leftover, "left");
        apply(java17);
        EXPECT_FALSE(kt::exists(leftover));
        EXPECT_EQ(cache.action, c.archiveGoes ? CacheAction::create : CacheAction::use) << notes;
        if (c.archiveGoes) {
            // Comparing the first 30 characters is enough to know the message, and the test does
            // not depend on the rest of its wording.
            EXPECT_NE(notes.find(std::string(cacheCrashedMsg).substr(0, 30)), std::string::npos) << notes;
        }
        finish();
    }
}

// A user's start writes a class list and leaves the archive to the detached
// step; korvane-pack's training run records, since nobody waits for it.
TEST_F(CacheStart, Java25PreparesTheCreateStep) {
    // Made without class archives of its own, which would be a refusal for Java 17 but is none
    // here.
    std::string java25 = fakeRuntime(root + "/jdk25", "25.0.1", false);
    struct Case {
        const char* label;
        bool training;
        // The options that follow the output option, up to the user's own arguments. The training
        // run has two more than a user's start.
        Strings options;  // after the output option
        std::string outOption;
        Strings createHead;  // before the output, with {out} for it
    };
    const Case cases[] = {
        {"a user's start", false, {"-Xlog:aot*=off,cds*=off"}, "-XX:DumpLoadedClassList=",
         {java25, "-Xshare:dump", "-XX:SharedClassListFile=/proc/self/fd/5", "-XX:SharedArchiveFile={out}",
          "-XX:+AOTClassLinking"}},
        {"the training run", true,
         {"-Xlog:aot*=off,cds*=off", "-XX:+UnlockDiagnosticVMOptions", "-XX:-DisplayVMOutput"},
         "-XX:AOTConfiguration=",
         {java25, "-XX:AOTMode=create", "-XX:AOTConfiguration=/proc/self/fd/5", "-XX:AOTCache={out}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The variable is what marks a training run. It is removed right after apply, so that it
        // cannot reach another test.
        if (c.training) setenv("KORVANE_TRAINING", "1", 1);
        else unsetenv("KORVANE_TRAINING");
        Strings args = apply(java25, {"-Dx=1"});
        unsetenv("KORVANE_TRAINING");
        ASSERT_EQ(cache.action, CacheAction::create) << notes;
        EXPECT_EQ(cache.kind, CacheKind::aotCache);
        EXPECT_EQ(cache.classList, !c.training);
        Strings expected;
        // In a training run the mode comes first, which moves the output option from place 0 to
        // place 1.
        if (c.training) expected.push_back("-XX:AOTMode=record");
        size_t out = expected.size();
        ASSERT_GT(args.size(), out);
        EXPECT_EQ(fileOf(args[out], c.outOption).rfind(inMemory, 0), 0u) << args[out];
        // The descriptor's number is not fixed, so the option is taken over as it is. The line
        // above has already checked that it leads to a file in memory.
        expected.push_back(args[out]);
        expected.insert(expected.end(), c.options.begin(), c.options.end());
        expected.insert(expected.end(), {"-Dx=1", "-jar", jar});
        EXPECT_EQ(args, expected);
        // The same arguments with the jar as class path; what the start wrote
        // and the folder as the create step's descriptors, the archive into a
        // temporary file.
        Strings command = c.createHead;
        // The temporary archive is named relative to the folder's descriptor, 4. The 1 skips the
        // slash between folder and file name.
        std::string temp = "/proc/self/fd/4/" + cache.tempArchive.substr(cache.folder.size() + 1);
        for (std::string& word : command)
            if (size_t at = word.find("{out}"); at != std::string::npos) word.replace(at, 5, temp);
        command.insert(command.end(), {"-Dx=1", "-cp", jar});
        EXPECT_EQ(cache.createCommand, command);
        // A start that wrote nothing starts no second step.
        std::string done = finish();
        // The test wrote no output for this start, so finish has nothing to hand on to the create
        // step and lets the lock go.
        EXPECT_NE(done.find("no archive made"), std::string::npos) << done;
        EXPECT_FALSE(lockHeldElsewhere());
    }
}

// A create step that failed for this key is not tried again at every start.
TEST_F(CacheStart, AFailedCreateStepWaitsADay) {
    std::string java25 = fakeRuntime(root + "/jdk25", "25.0.1", false);
    // This first start is made only to learn where the failure mark lies and which key belongs to
    // these arguments.
    apply(java25);
    ASSERT_EQ(cache.action, CacheAction::create) << notes;
    // Copied before finish and the later starts can change the state.
    const std::string mark = cache.failedMark, key = cache.keyHex;
    finish();
    struct Case {
        const char* label;
        std::string text;
        // Seconds since the failure, set below as the mark's modification time.
        time_t age;
        bool creates;
    };
    // The mark counts only when its key is this start's and it is less than a day old. Two days
    // are 172800 seconds against a day's 86400. After an update the key is another one, and the
    // old failure says nothing about it.
    const Case cases[] = {
        {"failed for this key an hour ago", key, 3600, false},
        {"failed for another key", std::string(32, '0'), 3600, true},
        {"failed for this key two days ago", key, 2 * 86400, true},
        {"no mark", "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A row that holds back leaves the mark in place, so it is cleared before the next one.
        unlink(mark.c_str());
        if (!c.text.empty()) {
            kt::writeFile(mark, c.text, 0600);
            struct timespec times[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, mark.c_str(), times, 0), 0);
        }
        Strings args = apply(java25);
        EXPECT_EQ(cache.action == CacheAction::create, c.creates) << notes;
        // The note must appear exactly when nothing is made, so it is compared with the opposite
        // of creates.
        EXPECT_EQ(notes.find("the last making of it failed within a day") != std::string::npos, !c.creates) << notes;
        // A start that tries again takes the stale mark away.
        if (c.creates) {
            EXPECT_NE(access(mark.c_str(), F_OK), 0);
        } else {
            // While the failure is recent the program starts with its arguments as given, only
            // without the cache.
            EXPECT_EQ(args, (Strings{"-Xmx64m", "-jar", jar}));
        }
        finish();
    }
}

// Whatever keeps the cache from being used, the program must still start as if there were none:
// same arguments, no action, and a note that says why.
TEST_F(CacheStart, RefusalsLeaveTheArgumentsAlone) {
    struct Case {
        const char* label;
        // Gets the fixture so that it can build runtimes under root or change the environment
        // before the start.
        std::function<std::string(CacheStart&)> prepare;  // returns the VM
        Strings userArgs;
        const char* reason;
    };
    // The first rows show that a user who controls class sharing is left alone, and that the note
    // names the very option that led to it. The others lack something the cache needs: a Java
    // version that supports it, a known version, a base archive, or a usable folder.
    const Case cases[] = {
        {"class sharing switched off by the user", [](CacheStart& t) { return t.java17; }, {"-Xshare:off"},
         "control class sharing themselves (-Xshare:off)"},
        {"an archive of the user's own", [](CacheStart& t) { return t.java17; }, {"-XX:SharedArchiveFile=/a.jsa"},
         "(-XX:SharedArchiveFile=/a.jsa)"},
        {"an argument file the key cannot see", [](CacheStart& t) { return t.java17; }, {"@/tmp/args"},
         "(@/tmp/args)"},
        {"an option variable",
         [](CacheStart& t) {
             // The two spaces show that the value is split into words whatever the gap. The note
             // has to name the second option, not the whole value.
             setenv("JAVA_TOOL_OPTIONS", "-Dx=1  -XX:+AutoCreateSharedArchive", 1);
             return t.java17;
         },
         {}, "(JAVA_TOOL_OPTIONS: -XX:+AutoCreateSharedArchive)"},
        {"Java 11", [](CacheStart& t) { return fakeRuntime(t.root + "/jdk11", "11.0.2"); }, {}, "Java 11 has no"},
        {"no release file",
         [](CacheStart& t) {
             std::string java = fakeRuntime(t.root + "/norelease", "17");
             // The runtime is complete but for this file, so only the unknown version can be the
             // reason.
             unlink((t.root + "/norelease/release").c_str());
             return java;
         },
         {}, "version is unknown"},
        {"no class archive of the runtime's own",
         [](CacheStart& t) { return fakeRuntime(t.root + "/nobase", "17.0.1", false); }, {}, "no default class archive"},
        {"no cache home",
         [](CacheStart& t) {
             unsetenv("XDG_CACHE_HOME");
             unsetenv("HOME");
             return t.java17;
         },
         {}, "neither XDG_CACHE_HOME nor HOME"},
        {"a cache home VM options cannot carry",
         [](CacheStart& t) {
             // A colon separates paths and parts of VM options, as in the log option, so a folder
             // with one in its name could not be passed on.
             setenv("XDG_CACHE_HOME", (t.root + "/a:b").c_str(), 1);
             return t.java17;
         },
         {}, "characters that VM options cannot carry"},
        {"the cache folder is a file",
         [](CacheStart& t) {
             // A plain file stands where the folder should be, which must end in a refusal and not
             // in the file being replaced.
             kt::writeFile(t.root + "/xdg/korvane/Test_App", "x");
             return t.java17;
         },
         {}, "the cache folder is not safe: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew in each round, before prepare changes the variables. The last row counts on
        // XDG_CACHE_HOME naming root/xdg again, although two rows before it changed that.
        kt::EnvGuard xdg("XDG_CACHE_HOME"), home("HOME"), tool("JAVA_TOOL_OPTIONS");
        std::string vm = c.prepare(*this);
        // What apply would pass with no cache at all: the row's own arguments, then the jar.
        Strings expected = c.userArgs;
        expected.insert(expected.end(), {"-jar", jar});
        EXPECT_EQ(apply(vm, c.userArgs), expected);
        // With no action set, finish has no archive to keep or remove after this start.
        EXPECT_EQ(cache.action, CacheAction::none);
        EXPECT_NE(notes.find(std::string("Startup cache: not used: ")), std::string::npos) << notes;
        EXPECT_NE(notes.find(c.reason), std::string::npos) << notes;
        // Removes the plain file of the last row. unlink does not remove folders, so a cache
        // folder under this name would stay.
        unlink((root + "/xdg/korvane/Test_App").c_str());
    }
}

}  // namespace
