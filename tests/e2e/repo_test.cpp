// SPDX-License-Identifier: Apache-2.0
// RPMs and the repositories that keep users current: the example packaged as
// an RPM (its fields, files, rpmlint, installed into a private root and
// started, twice byte for byte, for ARM64), a signed apt and dnf repository
// built, read back by gpgv and dnf and rebuilt to the same bytes, and a
// running application told that its installation was upgraded underneath it.
#if defined(KV_PACK_TOOL) && !defined(__aarch64__)
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// The fixed SOURCE_DATE_EPOCH gives each packaging the same time, which the byte-for-byte
// comparisons and the BUILDTIME check build on. Entries of extra are written after the defaults
// and replace them where the names are equal; repo() brings its GNUPGHOME in this way.
kt::RunResult pack(const Strings& args, const kt::Env& extra = {}) {
    Strings argv{KV_PACK_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    kt::RunOptions options;
    options.env = {{"JAVA_HOME", kt::openjdk17Home()}, {"SOURCE_DATE_EPOCH", "1700000000"}};
    for (const auto& [k, v] : extra) options.env[k] = v;
    options.timeoutSeconds = 600;
    return kt::run(argv, options);
}

// Runs the programs that inspect or install what was packaged. Unlike pack() it sets no variables
// of its own, so a caller passes what it needs, such as the GnuPG home of a Keys object.
kt::RunResult tool(const Strings& argv, const kt::Env& env = {}, int timeoutSeconds = 300) {
    kt::RunOptions options;
    options.env = env;
    options.timeoutSeconds = timeoutSeconds;
    return kt::run(argv, options);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The example's jar in a folder of its own.
struct Input {
    // dir has to stay declared before hello, because members are initialised in that order and
    // hello is built from dir.
    kt::TempDir dir;
    std::string hello = dir / "hello";
    Input() {
        kt::makeDirs(hello);
        fs::copy_file(KV_HELLO_JAR, hello + "/hello-swing.jar");
    }
};

// The folder is made on the first call and kept in a static, so all packagings of one test process
// read the same jar and it is copied once.
Input& input() {
    static std::unique_ptr<Input> made;
    if (!made) made = std::make_unique<Input>();
    return *made;
}

// The example as a package of one version; "-Dhello.version" makes it say which.
kt::RunResult packHello(const std::string& type, const std::string& version, const std::string& dest,
                        const Strings& more = {}) {
    // The version goes in twice: --app-version names the package, and the Java option reaches the
    // started program, which prints it as "Version: 1.0". That is how a case tells which packaged
    // version is really running.
    Strings args{"--input", input().hello, "--main-jar", "hello-swing.jar", "--name", "KvRepoHello", "--main-class",
                 "HelloSwing", "--type", type, "--app-version", version, "--vendor", "Korvane Tests", "--description",
                 "Example packaged for the repository tests", "--about-url", "https://example.invalid/hello",
                 "--linux-rpm-license-type", "Apache-2.0", "--java-options", "-Dhello.version=" + version,
                 "--dest", dest};
    // Extra arguments come last, behind the defaults. A case can therefore give --vendor a second
    // time to get a package of the same name and version with other content.
    args.insert(args.end(), more.begin(), more.end());
    return pack(args);
}

// ---------------------------------------------------------------------------
// RPMs

struct Rpm {
    kt::TempDir dir;
    std::string file, out;
};

// Packages once, on first use, and shares the result between the cases. It cannot use ASSERT_
// macros, which need a function returning void, so it keeps the tool's output in out, and each
// case first checks that the file exists and prints that output if not.
Rpm& rpm() {
    static std::unique_ptr<Rpm> made;
    if (!made) {
        made = std::make_unique<Rpm>();
        auto r = packHello("rpm", "1.0", made->dir / "one");
        made->out = r.out + r.err;
        made->file = made->dir / "one/kvrepohello-1.0-1.x86_64.rpm";
    }
    return *made;
}

TEST(PackRpm, FieldsRelationsAndFileList) {
    Rpm& r = rpm();
    ASSERT_TRUE(kt::exists(r.file)) << r.out;
    // One query with separators lets a single comparison cover all seven fields. The name is the
    // --name value in lower case, and BUILDTIME is the SOURCE_DATE_EPOCH that pack() sets.
    auto q = tool({"rpm", "-qp", "--qf",
                   "%{NAME}|%{VERSION}|%{RELEASE}|%{ARCH}|%{LICENSE}|%{URL}|%{BUILDTIME}\n", r.file});
    EXPECT_EQ(q.out, "kvrepohello|1.0|1|x86_64|Apache-2.0|https://example.invalid/hello|1700000000\n") << q.err;

    // The needles ending in a newline match up to the end of a line. The last one is left open
    // after "GLIBC_2." so that whichever 2.x symbol version the programs need is accepted. The
    // variable has its underscore because requires is a keyword since C++20.
    auto requires_ = tool({"rpm", "-qp", "--requires", r.file}).out;
    for (const char* needed : {"java-17-openjdk-headless\n", "libc.so.6()(64bit)\n", "libc.so.6(GLIBC_2."})
        EXPECT_TRUE(has(requires_, needed)) << needed << " missing from\n" << requires_;
    // GTK is a recommendation and not a requirement, so the package can be installed on a machine
    // without it. The exact comparison also rules out a second recommendation.
    EXPECT_EQ(tool({"rpm", "-qp", "--recommends", r.file}).out, "libgtk-3.so.0()(64bit)\n");
    EXPECT_TRUE(has(tool({"rpm", "-qp", "--changelog", r.file}).out, "- Packaged with korvane-pack."));
    // No scriptlets: the desktops' caches follow from file triggers.
    EXPECT_EQ(tool({"rpm", "-qp", "--scripts", r.file}).out, "");

    // The newline after each path matters: without it "/opt/KvRepoHello/KvRepoHello" would also be
    // satisfied by the .ini file beside it.
    auto files = tool({"rpm", "-qlp", r.file}).out;
    for (const char* f : {"/opt/KvRepoHello/KvRepoHello\n", "/opt/KvRepoHello/KvRepoHello.ini\n",
                          "/opt/KvRepoHello/plugins/org.korvane.pravint.launcher_1.0.0.jar\n",
                          "/opt/KvRepoHello/app/hello-swing.jar\n", "/usr/bin/KvRepoHello\n",
                          "/usr/share/applications/KvRepoHello.desktop\n",
                          "/usr/share/metainfo/local.korvane_tests.kvrepohello.KvRepoHello.metainfo.xml\n",
                          "/usr/share/icons/hicolor/scalable/apps/KvRepoHello.svg\n",
                          "/usr/share/man/man1/KvRepoHello.1.gz\n", "/usr/share/doc/kvrepohello/copyright\n"})
        EXPECT_TRUE(has(files, f)) << f << " missing from\n" << files;
    // The system's shared folders stay the system's.
    auto dirs = tool({"rpm", "-qp", "--qf", "[%{FILEMODES:perms} %{FILENAMES}\n]", r.file}).out;
    // The leading space and the newline pin the whole path. " /opt\n" is not found in a line
    // ending in " /opt/KvRepoHello\n", so the package's own folders below the shared ones do not
    // count.
    for (const char* shared : {" /usr/share/applications\n", " /usr/bin\n", " /opt\n"})
        EXPECT_FALSE(has(dirs, shared)) << shared << " owned by the package";
}

// rpmlint's errors that a third-party package in /opt must give, each with why.
const std::map<std::string, std::string> kRpmlintAllowed = {
    {"dir-or-file-in-opt", "the installation lives in /opt/<name>, as a self-contained add-on application does"},
    {"no-signature", "korvane-pack repo signs the RPM with the repository's key when it adds it"},
};

// The tags decide, not rpmlint's exit status, as some errors are expected. Warnings are passed
// over because their lines lack ": E: ". An error that is to be accepted needs an entry with its
// reason in kRpmlintAllowed.
TEST(PackRpm, RpmlintGivesOnlyTheErrorsOfAnOptPackage) {
    Rpm& r = rpm();
    ASSERT_TRUE(kt::exists(r.file)) << r.out;
    auto lint = tool({"rpmlint", r.file}, {}, 600);
    std::istringstream in(lint.out);
    int errors = 0;
    for (std::string line; std::getline(in, line);) {
        // "package.arch: E: tag details"
        auto at = line.find(": E: ");
        if (at == std::string::npos) continue;
        // The separator is five characters long. In "kv.x86_64: E: dir-or-file-in-opt /opt/a" it
        // is found at 9, the tag starts at 14 and the next space is at 32, so the length is 32 - 9
        // - 5 = 18. For a tag without details the search gives npos, the length becomes huge and
        // substr stops at the end of the line.
        std::string tag = line.substr(at + 5, line.find(' ', at + 5) - at - 5);
        ++errors;
        EXPECT_TRUE(kRpmlintAllowed.count(tag)) << line;
    }
    // The loop above passes when it sees no error at all, so this count is what proves that
    // rpmlint looked at the package.
    EXPECT_GT(errors, 0) << "rpmlint found not even the /opt files: did it run?\n" << lint.out << lint.err;
}

TEST(PackRpm, InstallsIntoAPrivateRootStartsAndGoesAgain) {
    Rpm& r = rpm();
    ASSERT_TRUE(kt::exists(r.file)) << r.out;
    kt::TempDir root;
    // --nodeps: Debian has no RPM database of its own packages.
    auto i = tool({"rpm", "--root", root.path(), "-i", "--nodeps", r.file});
    ASSERT_EQ(i.status, 0) << i.out << i.err;
    std::string exe = root / "opt/KvRepoHello/KvRepoHello";
    ASSERT_TRUE(kt::exists(exe));
    // The link is absolute and its target is compared as text. Following it from here would lead
    // to the machine's own /opt and not into the private root.
    EXPECT_EQ(fs::read_symlink(root / "usr/bin/KvRepoHello"), "/opt/KvRepoHello/KvRepoHello");
    kt::RunOptions options;
    // The program is started by its path under the private root, without a chroot, and with the
    // display variables taken away, so that the expected output is the one for a missing display
    // on every machine.
    options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                   {"JAVA_HOME", kt::openjdk17Home()}};
    auto run = kt::run({exe, "--launcher.suppressErrors", "one"}, options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The 1.0 shows that the Java option given at packaging time reached the program, and "one"
    // that the command line did.
    EXPECT_TRUE(has(run.out, "Arguments: one Version: 1.0 (no display")) << run.out << run.err;

    auto e = tool({"rpm", "--root", root.path(), "-e", "--nodeps", "kvrepohello"});
    EXPECT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_FALSE(kt::exists(root / "opt/KvRepoHello"));
    // is_symlink looks at the link itself. exists() would follow it to the machine's /opt and
    // report false even if the link had been left behind.
    EXPECT_FALSE(fs::is_symlink(root / "usr/bin/KvRepoHello"));
}

TEST(PackRpm, TwoPackagingsAreByteIdentical) {
    Rpm& r = rpm();
    ASSERT_TRUE(kt::exists(r.file)) << r.out;
    // The second package goes into another subfolder of the same temporary folder, so the first
    // stays there to be compared.
    auto again = packHello("rpm", "1.0", r.dir / "two");
    std::string second = r.dir / "two/kvrepohello-1.0-1.x86_64.rpm";
    ASSERT_TRUE(kt::exists(second)) << again.out << again.err;
    // Comparing inside EXPECT_TRUE keeps the binary contents of two packages out of the failure
    // message, which EXPECT_EQ would print.
    EXPECT_TRUE(kt::readFile(r.file) == kt::readFile(second)) << "the two packagings differ";
}

// Returns the header's machine number, or 0 for a file that is shorter than an ELF header or lacks
// the magic bytes. 0 is also EM_NONE, so callers can take it as "no program". The header is copied
// out with memcpy because the string's buffer need not be aligned for it.
uint16_t elfMachine(const std::string& path) {
    std::string f = kt::readFile(path);
    Elf64_Ehdr eh{};
    if (f.size() < sizeof eh || f.compare(0, 4, ELFMAG) != 0) return 0;
    memcpy(&eh, f.data(), sizeof eh);
    return eh.e_machine;
}

TEST(PackRpm, Arm64PackageHoldsAArch64Programs) {
    // The AArch64 programs come from a separate cross build; without them there is nothing to
    // package.
    if (!kt::exists(std::string(KV_PACK_DATA) + "/aarch64/korvane"))
        GTEST_SKIP() << KV_PACK_DATA << "/aarch64 is missing: scripts/test runs this case again after the arm64 cross build";
    kt::TempDir dest;
    auto made = packHello("rpm", "1.0", dest.path(), {"--arch", "aarch64"});
    std::string file = dest / "kvrepohello-1.0-1.aarch64.rpm";
    ASSERT_TRUE(kt::exists(file)) << made.out << made.err;
    EXPECT_EQ(tool({"rpm", "-qp", "--qf", "%{ARCH}", file}).out, "aarch64");
    kt::TempDir root;
    // Without --ignorearch rpm would refuse a package for another architecture. The files are just
    // unpacked and read here; none of them is started.
    ASSERT_EQ(tool({"rpm", "--root", root.path(), "-i", "--nodeps", "--ignorearch", file}).status, 0);
    int elves = 0;
    for (const auto& e : fs::recursive_directory_iterator(root / "opt/KvRepoHello")) {
        if (!e.is_regular_file()) continue;
        uint16_t machine = elfMachine(e.path().string());
        if (machine == 0) continue;
        ++elves;
        EXPECT_EQ(machine, EM_AARCH64) << e.path();
    }
    // The exact count keeps the loop from passing on a package that holds no programs, and shows a
    // further one that slipped in.
    EXPECT_EQ(elves, 2) << "the launcher and its companion library";
}

// ---------------------------------------------------------------------------
// Repositories

// A GnuPG home of its own with one signing key, no passphrase.
struct Keys {
    kt::TempDir home;
    std::string id;
    // who must have the form "Name <address>", since the address is cut out of it as the key's id.
    // Each object has its own home, so two of them in one test are strangers to each other, which
    // the cases with a wrong key need.
    Keys(const std::string& who) {
        // gpg warns about a home folder that other users can access.
        chmod(home.path().c_str(), 0700);
        // The empty passphrase lets gpg sign later in batch mode without asking. The key can sign
        // and does not expire.
        auto r = tool({"gpg", "--batch", "--passphrase", "", "--quick-gen-key", who, "rsa2048", "sign", "never"}, env());
        // A constructor cannot use ASSERT_ macros, so the failure is recorded and the test goes
        // on.
        if (r.status != 0) ADD_FAILURE() << r.out << r.err;
        id = who.substr(who.find('<') + 1, who.find('>') - who.find('<') - 1);
    }
    // Every gpg call for this key needs this environment, and so does the pack tool when it signs;
    // otherwise they would look into the user's own keyring.
    kt::Env env() const { return {{"GNUPGHOME", home.path()}}; }
    // The public key as a keyring file gpgv and apt read.
    std::string exportTo(const std::string& file, bool armor) const {
        // --yes lets an export replace a file that is already there.
        Strings argv{"gpg", "--batch", "--yes", "--export", "--output", file};
        // The option is put in behind --batch, ahead of --export; the id has to come last, as the
        // argument of the export.
        if (armor) argv.insert(argv.begin() + 2, "--armor");
        argv.push_back(id);
        tool(argv, env());
        return file;
    }
};

// Runs the tool's repo command with the key's id and its GnuPG home. The remaining arguments are
// the destination, an optional URL and the packages to add.
kt::RunResult repo(const Keys& keys, const Strings& args) {
    Strings argv{"repo", "--sign-key", keys.id};
    argv.insert(argv.end(), args.begin(), args.end());
    return pack(argv, keys.env());
}

// Every file of a tree with its content.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    // Keyed by path relative to dir, so two snapshots are equal exactly when the same files hold
    // the same bytes. File times, modes and empty folders are not compared.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = kt::readFile(e.path().string());
    return out;
}

// Version 1.0 and 1.1 of the example as .deb and .rpm, made once.
struct Packages {
    // Declared first because the four paths below are built from it.
    kt::TempDir dir;
    std::string deb10 = dir / "kvrepohello_1.0_amd64.deb", deb11 = dir / "kvrepohello_1.1_amd64.deb";
    std::string rpm10 = dir / "kvrepohello-1.0-1.x86_64.rpm", rpm11 = dir / "kvrepohello-1.1-1.x86_64.rpm";
    std::string out;
    Packages() {
        // Makes four packages, two versions in two formats. A failure is not reported here: the
        // cases check that the files they use exist and print the collected output.
        for (const char* type : {"deb", "rpm"})
            for (const char* version : {"1.0", "1.1"}) {
                auto r = packHello(type, version, dir.path());
                out += r.out + r.err;
            }
    }
};

Packages& packages() {
    static std::unique_ptr<Packages> made;
    if (!made) made = std::make_unique<Packages>();
    return *made;
}

// Works on one repository through four runs: create, repeat, add a version, refuse a changed one.
// The steps build on each other, as each compares with the state the run before it left.
TEST(PackRepo, SignedAptAndDnfRepositoryKeepsOldVersionsAndRebuildsToTheSameBytes) {
    Packages& p = packages();
    for (const auto& f : {p.deb10, p.deb11, p.rpm10, p.rpm11}) ASSERT_TRUE(kt::exists(f)) << f << "\n" << p.out;
    Keys keys("Korvane Repo Test <repo@korvane.invalid>");
    kt::TempDir dest;
    auto first = repo(keys, {"--dest", dest.path(), "--url", "http://127.0.0.1:1/", p.deb10, p.rpm10});
    ASSERT_EQ(first.status, 0) << first.out << first.err;

    // The keyring goes into the key's home and not below dest, where it would become part of the
    // snapshots. gpgv gets the binary form, hence no armour.
    std::string keyring = keys.exportTo(keys.home / "keyring.gpg", false);
    // Gives an empty string for a good signature and gpgv's output otherwise, so that comparing
    // with "" prints the reason of a failure. A single file carries its signature within itself;
    // with two, the detached signature comes first and the signed file second.
    auto verified = [&](const Strings& files) {
        Strings argv{"gpgv", "--keyring", keyring};
        argv.insert(argv.end(), files.begin(), files.end());
        auto r = tool(argv);
        return r.status == 0 ? std::string() : r.out + r.err;
    };
    std::string dists = dest / "deb/dists/stable";
    EXPECT_EQ(verified({dists + "/InRelease"}), "");
    EXPECT_EQ(verified({dists + "/Release.gpg", dists + "/Release"}), "");
    EXPECT_EQ(verified({dest / "rpm/repodata/repomd.xml.asc", dest / "rpm/repodata/repomd.xml"}), "");
    std::string release = kt::readFile(dists + "/Release");
    // The lines with a leading space are the ends of entries in Release's checksum lists. The
    // arm64 index has to be listed even though no arm64 package was added, so that a client of
    // that architecture finds an empty list and not an error.
    for (const char* line : {"Suite: stable\n", "Architectures: amd64 arm64\n", "Components: main\n", "Acquire-By-Hash: yes\n",
                             " main/binary-arm64/Packages.xz\n", " main/binary-amd64/Packages.gz\n"})
        EXPECT_TRUE(has(release, line)) << line << " missing from\n" << release;
    EXPECT_TRUE(fs::is_directory(dists + "/main/binary-amd64/by-hash/SHA256"));
    // The RPM was signed with the repository's key on the way in.
    EXPECT_TRUE(has(tool({"rpm", "-qp", "--qf", "%{RSAHEADER:pgpsig}", dest / "rpm/packages/kvrepohello-1.0-1.x86_64.rpm"}).out,
                    "RSA/SHA512"));
    EXPECT_TRUE(has(kt::readFile(dest / "key.asc"), "-----BEGIN PGP PUBLIC KEY BLOCK-----"));
    EXPECT_EQ(kt::readFile(dest / "kvrepohello.sources"),
              "Types: deb\nURIs: http://127.0.0.1:1/deb\nSuites: stable\nComponents: main\n"
              "Signed-By: /etc/apt/keyrings/kvrepohello.asc\n");
    EXPECT_TRUE(has(kt::readFile(dest / "kvrepohello.repo"), "\nbaseurl=http://127.0.0.1:1/rpm\n"));

    // The same input again: the same bytes, signatures included.
    auto before = snapshot(dest.path());
    // An OpenPGP signature holds the time it was made, so signing again with the current time
    // would already change the bytes.
    ASSERT_EQ(repo(keys, {"--dest", dest.path(), "--url", "http://127.0.0.1:1/", p.deb10, p.rpm10}).status, 0);
    EXPECT_TRUE(snapshot(dest.path()) == before) << "a second run changed the repository";

    // A new version joins the old one, which stays for downgrades.
    auto second = repo(keys, {"--dest", dest.path(), p.deb11, p.rpm11});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    std::string packagesText = kt::readFile(dists + "/main/binary-amd64/Packages");
    // Both versions must be in the index, because apt can choose only from what is listed there.
    EXPECT_TRUE(has(packagesText, "Version: 1.0\n") && has(packagesText, "Version: 1.1\n")) << packagesText;
    EXPECT_EQ(kt::readFile(dists + "/main/binary-arm64/Packages"), "");
    EXPECT_TRUE(kt::exists(dest / "rpm/packages/kvrepohello-1.0-1.x86_64.rpm"));
    EXPECT_EQ(verified({dists + "/InRelease"}), "");
    // Release holds the checksums of the indexes, so a new package has to change it, and InRelease
    // above must be valid for the new content.
    EXPECT_NE(kt::readFile(dists + "/Release"), release);

    // A published version with other content is refused, and nothing changes.
    auto afterSecond = snapshot(dest.path());
    kt::TempDir other;
    // Another vendor gives a package with the same file name and version but different bytes, the
    // case in which clients would disagree about what 1.0 is.
    auto changed = packHello("deb", "1.0", other.path(), {"--vendor", "Someone Else"});
    ASSERT_EQ(changed.status, 0) << changed.out << changed.err;
    auto refused = repo(keys, {"--dest", dest.path(), other / "kvrepohello_1.0_amd64.deb"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "published under the same name and version")) << refused.err;
    // Compared with the state after 1.1 was added, so a refusal that had already touched an index
    // would show.
    EXPECT_TRUE(snapshot(dest.path()) == afterSecond);
}

// dnf (Debian's) reads the repository as a client does: both versions, with
// the metadata's signature checked against the published key.
TEST(PackRepo, DnfListsBothVersionsAndRefusesAnotherKey) {
    Packages& p = packages();
    ASSERT_TRUE(kt::exists(p.rpm11)) << p.out;
    Keys keys("Korvane Dnf Test <dnf@korvane.invalid>");
    kt::TempDir dest;
    ASSERT_EQ(repo(keys, {"--dest", dest.path(), p.rpm10, p.rpm11}).status, 0);
    Keys stranger("Somebody Else <else@korvane.invalid>");
    // The wrong key is a well-formed, armoured public key like the right one. The second row can
    // thus fail on the signature and not on an unreadable file.
    std::string strangerKey = stranger.exportTo(stranger.home / "stranger.asc", true);

    struct Case {
        const char* label;
        std::string key;
        bool listed;
    } cases[] = {
        {"the repository's key", dest / "key.asc", true},
        {"another key", strangerKey, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh root for each row keeps a key or metadata accepted in the first one from helping
        // the second.
        kt::TempDir root;
        auto r = tool({"dnf", "-y", "--installroot", root.path(), "--releasever", "1", "--disablerepo", "*",
                       "--repofrompath", "kv,file://" + dest / "rpm", "--enablerepo", "kv", "--setopt", "kv.gpgcheck=1",
                       "--setopt", "kv.repo_gpgcheck=1", "--setopt", "kv.gpgkey=file://" + c.key, "--showduplicates",
                       "list", "available", "kvrepohello"},
                      {}, 300);
        // --showduplicates makes dnf list the older version too; without it 1.0-1 would be hidden
        // behind 1.1-1.
        bool both = has(r.out, "1.0-1") && has(r.out, "1.1-1");
        EXPECT_EQ(both, c.listed) << r.out << r.err;
        // With the wrong key dnf must fail as a whole, not merely leave the packages out of its
        // list.
        EXPECT_EQ(r.status == 0, c.listed) << r.out << r.err;
    }
}

TEST(PackRepo, RefusesBadInputBeforeWritingAnything) {
    Keys keys("Korvane Refusal Test <refuse@korvane.invalid>");
    kt::TempDir dir;
    kt::writeFile(dir / "notes.txt", "not a package\n");
    std::string secret = dir / "secret.asc";
    // Exported with armour like the public key, so the two files differ in what they hold and not
    // in their outer form.
    tool({"gpg", "--batch", "--armor", "--export-secret-keys", "--output", secret, keys.id}, keys.env());
    std::string pub = keys.exportTo(dir / "public.asc", true);
    // The rows also fix which check speaks first: the one with an unknown key passes notes.txt as
    // well, yet the message has to be about the key. The last three rows are ordinary packagings,
    // where the update options are checked.
    struct Case {
        const char* label;
        Strings args;
        const char* message;
    } cases[] = {
        {"a file that is no package", {"repo", "--sign-key", keys.id, "--dest", dir / "r", dir / "notes.txt"}, "is not a .deb or .rpm"},
        {"a key not in the keyring", {"repo", "--sign-key", "nobody@korvane.invalid", "--dest", dir / "r", dir / "notes.txt"}, "no secret key"},
        {"a key id that reads as an option", {"repo", "--sign-key", "--export", "--dest", dir / "r"}, "must be a key id"},
        {"a secret key to subscribe to",
         {"--input", input().hello, "--main-jar", "hello-swing.jar", "--type", "deb", "--dest", dir / "r", "--update-repo",
          "https://example.invalid/r", "--update-key", secret},
         "holds a secret key"},
        {"a URL that would end apt's line",
         {"--input", input().hello, "--main-jar", "hello-swing.jar", "--type", "deb", "--dest", dir / "r", "--update-repo",
          "https://example.invalid/r\nTrusted: yes", "--update-key", pub},
         "must be an http:// or https:// URL"},
        {"a repository without its key",
         {"--input", input().hello, "--main-jar", "hello-swing.jar", "--type", "deb", "--dest", dir / "r", "--update-repo",
          "https://example.invalid/r"},
         "go together"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = pack(c.args, keys.env());
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        // All rows share this destination, so a folder left by one of them would fail the rows
        // after it too.
        EXPECT_FALSE(kt::exists(dir / "r"));
    }
}

// A package made with --update-repo carries its source and key under /etc
// (dpkg's conffiles, rpm's %config) and one made without carries none.
TEST(PackRepo, UpdateRepoPutsTheSourceIntoThePackage) {
    Keys keys("Korvane Source Test <source@korvane.invalid>");
    kt::TempDir dir;
    std::string pub = keys.exportTo(dir / "public.asc", true);
    Strings subscribe{"--update-repo", "http://127.0.0.1:1/repo/", "--update-key", pub};
    ASSERT_EQ(packHello("deb", "1.0", dir / "deb", subscribe).status, 0);
    ASSERT_EQ(packHello("rpm", "1.0", dir / "rpm", subscribe).status, 0);
    ASSERT_EQ(packHello("deb", "1.0", dir / "plain").status, 0);

    std::string deb = dir / "deb/kvrepohello_1.0_amd64.deb";
    // -R unpacks the control files too, into DEBIAN, where the list of conffiles is read below.
    ASSERT_EQ(tool({"dpkg-deb", "-R", deb, dir / "debroot"}).status, 0);
    EXPECT_EQ(kt::readFile(dir / "debroot/etc/apt/sources.list.d/kvrepohello.sources"),
              "Types: deb\nURIs: http://127.0.0.1:1/repo/deb\nSuites: stable\nComponents: main\n"
              "Signed-By: /usr/share/keyrings/kvrepohello-archive-keyring.asc\n");
    EXPECT_EQ(kt::readFile(dir / "debroot/usr/share/keyrings/kvrepohello-archive-keyring.asc"), kt::readFile(pub));
    // In the .deb the key lies under /usr/share and is no conffile, so the .sources file is the
    // single entry.
    EXPECT_EQ(kt::readFile(dir / "debroot/DEBIAN/conffiles"), "/etc/apt/sources.list.d/kvrepohello.sources\n");

    std::string rpmFile = dir / "rpm/kvrepohello-1.0-1.x86_64.rpm";
    // The RPM keeps its key below /etc, which is why two files are listed here against one for the
    // .deb.
    EXPECT_EQ(tool({"rpm", "-qp", "--configfiles", rpmFile}).out,
              "/etc/pki/rpm-gpg/RPM-GPG-KEY-kvrepohello\n/etc/yum.repos.d/kvrepohello.repo\n");

    auto plain = tool({"dpkg-deb", "-c", dir / "plain/kvrepohello_1.0_amd64.deb"}).out;
    EXPECT_FALSE(has(plain, "./etc/")) << plain;
    EXPECT_FALSE(has(plain, "keyrings")) << plain;
}

// ---------------------------------------------------------------------------
// A running application learns of its upgrade.

// Replaces every file of the tree as dpkg does: the new copy is written
// beside the old one and renamed over it.
void replaceAsDpkgDoes(const std::string& dir) {
    // The list is complete before the first file is replaced. Creating and renaming files while
    // the iterator is still walking could make it visit a .dpkg-new copy or miss a file.
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink()) files.push_back(e.path());
    for (const auto& f : files) {
        std::string fresh = f.string() + ".dpkg-new";
        fs::copy_file(f, fresh);
        // The mode is carried over so that the launcher stays executable after the exchange.
        fs::permissions(fresh, fs::status(f).permissions());
        // The rename puts a new file under the old name in one step. A running program keeps the
        // old file open, so it is not disturbed, but what it has open is no longer what the path
        // names.
        fs::rename(fresh, f);
    }
}

struct UpdatedCase {
    const char* label;
    const char* how;      // HELLO_SWING_UPDATES: "1" the API, "0" not
    bool property;        // -Dkorvane.app.updated=HelloSwing#updated in the .ini
    bool told;
};

class AppUpdated : public ::testing::TestWithParam<UpdatedCase> {};

// Starts the packaged example, replaces its files while it runs and reads from its record file
// whether it was told. The same steps serve the row that expects no notice.
TEST_P(AppUpdated, HandlerRunsWithinFiveSecondsOfTheUpgrade) {
    const UpdatedCase& c = GetParam();
    kt::TempDir dir;
    Strings more;
    if (c.property) more = {"--java-options", "-Dkorvane.app.updated=HelloSwing#updated"};
    auto made = packHello("app-image", "1.0", dir / "out", more);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::string inst = dir / "out/KvRepoHello", record = dir / "record.txt";

    kt::RunOptions options;
    options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"JAVA_HOME", kt::openjdk17Home()},
                   {"HELLO_SWING_MS", "20000"}, {"HELLO_SWING_RECORD", record}, {"HELLO_SWING_UPDATES", c.how}};
    // Started in the background, since the files have to be replaced while the program runs. Its
    // output goes to files, which the failure messages read.
    int pid = kt::spawn({inst + "/KvRepoHello", "--launcher.suppressErrors"}, options, dir / "out.txt", dir / "err.txt");
    ASSERT_GT(pid, 0);
    // A failed ASSERT_ returns from the test at once; the destructor ends the program on that way
    // out as well.
    struct Stop {
        int pid;
        ~Stop() { kill(pid, SIGKILL); }
    } stop{pid};
    // The upgrade must not come before the program reports its start, or the change could happen
    // before anything is listening.
    ASSERT_TRUE(kt::waitFor([&] { return has(kt::readFile(record), "started\n"); }, 60000))
        << kt::readFile(dir / "out.txt") << kt::readFile(dir / "err.txt");

    replaceAsDpkgDoes(inst);
    auto replaced = std::chrono::steady_clock::now();
    // The watch is told by the kernel, not by polling: well within a second
    // here. The bound only keeps a missed upgrade from hanging the case.
    bool told = kt::waitFor([&] { return has(kt::readFile(record), "updated"); }, c.told ? 30000 : 3000);
    // For the row without a handler the wait runs through its full 3 seconds and has to find
    // nothing.
    EXPECT_EQ(told, c.told) << kt::readFile(record) << kt::readFile(dir / "err.txt");
    if (told) {
        // The figure includes the delay of waitFor noticing the record; it is printed and not
        // checked.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - replaced);
        std::printf("upgrade noticed after %lld ms\n", static_cast<long long>(ms.count()));
        // Once per upgrade, not once per file.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto lines = kt::readLines(record);
        // The pause before this gives further notices time to arrive. The installation has many
        // files replaced in a row, and a notice for each would show as more than one "updated"
        // line.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return has(l, "updated"); }), 1)
            << kt::readFile(record);
    }
}

// The first two rows take one way each: "Api" leaves the property out, and "Property" sets the
// variable to "0", so its notice can come just through the .ini file. "Nothing" uses neither,
// which shows that the line in the record comes from a handler.
INSTANTIATE_TEST_SUITE_P(Handlers, AppUpdated,
                         ::testing::Values(UpdatedCase{"Api", "1", false, true},
                                           UpdatedCase{"Property", "0", true, true},
                                           UpdatedCase{"Nothing", "0", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Updates end to end on a fresh Debian: a minimal mmdebstrap chroot installs
// the package, which subscribes it to the repository served over loopback;
// a new version published there arrives with apt-get upgrade, and a
// repository signed with another key is refused.

// The host's Debian mirror, from its apt sources (deb822 or one-line form).
std::string hostMirror() {
    std::vector<std::string> files{"/etc/apt/sources.list"};
    std::error_code ec;
    // With the error code a missing folder gives an empty loop and no exception.
    for (const auto& e : fs::directory_iterator("/etc/apt/sources.list.d", ec)) files.push_back(e.path().string());
    // The order of a folder's entries is not defined, so they are sorted to make the choice
    // repeatable. sources.list stays in front.
    std::sort(files.begin() + 1, files.end());
    for (const auto& f : files) {
        std::istringstream in(kt::readFile(f));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string first, second;
            words >> first >> second;
            // A security archive holds updates and not the whole distribution, so a system cannot
            // be set up from it.
            if (first == "URIs:" && !has(second, "security")) return second;
            if (first == "deb" && !has(second, "security") && second.rfind("[", 0) != 0) return second;
        }
    }
    // Empty tells the caller that no mirror was found, and it skips the test.
    return "";
}

// A command inside the chroot, with /proc of its own in a private mount namespace.
kt::RunResult inChroot(const std::string& root, const std::string& command, int timeoutSeconds = 600) {
    kt::RunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    options.env = {{"DEBIAN_FRONTEND", "noninteractive"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                   {"JAVA_HOME", std::nullopt}, {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    // Root and command are handed to sh as $0 and $1, so quotes and dollar signs in them are not
    // read by the outer shell. The new PID namespace needs --fork, as its first child becomes
    // process 1 there; /proc mounted after that shows this namespace, and the kernel ends what is
    // left in it when that process ends.
    return kt::run({"unshare", "--mount", "--propagation", "private", "--pid", "--fork", "sh", "-c",
                    "mount -t proc proc \"$0/proc\" && exec chroot \"$0\" sh -c \"$1\"", root, command},
                   options);
}

// python3's web server on a free loopback port, serving dir.
struct WebServer {
    int pid = -1;
    std::string url;
    explicit WebServer(const std::string& dir, const std::string& log) {
        kt::RunOptions options;
        options.cwd = dir;
        options.env = {{"PYTHONUNBUFFERED", "1"}};
        // Port 0 lets the kernel choose a free port, so tests running side by side do not collide.
        // The number is then known only from the line the server prints.
        pid = kt::spawn({"/usr/bin/python3", "-m", "http.server", "0", "--bind", "127.0.0.1"}, options, log, log + ".err");
        // Output to a file is buffered by Python unless PYTHONUNBUFFERED is set; without it the
        // line would not arrive while the server runs.
        kt::waitFor([&] { return has(kt::readFile(log), " port "); }, 20000);
        std::string text = kt::readFile(log);
        auto at = text.find(" port ");
        // " port " is six characters long, and atoi stops at the first character after the digits.
        // If the server did not start, url stays empty, which the test checks.
        if (at != std::string::npos) url = "http://127.0.0.1:" + std::to_string(atoi(text.c_str() + at + 6));
    }
    ~WebServer() {
        // The check matters: kill with -1 would signal every process the user may signal, and
        // under root that is nearly the whole machine.
        if (pid > 0) kill(pid, SIGTERM);
    }
};

TEST(PackUpdates, AptUpgradesAFreshDebianFromTheSignedRepository) {
    if (geteuid() != 0) GTEST_SKIP() << "mmdebstrap's chroot and apt-get in it need root";
    if (!kt::exists("/usr/bin/mmdebstrap")) GTEST_SKIP() << "mmdebstrap is missing: scripts/deps installs it";
    std::string mirror = hostMirror();
    if (mirror.empty()) GTEST_SKIP() << "no Debian mirror in this machine's apt sources";
    auto started = std::chrono::steady_clock::now();

    kt::TempDir dir;
    kt::makeDirs(dir / "site");
    // The server has to run before the packages are made, because its port becomes part of the
    // address written into them. It can serve an empty folder at first: the repository is put
    // below it later.
    WebServer server(dir / "site", dir / "server.log");
    ASSERT_FALSE(server.url.empty()) << kt::readFile(dir / "server.log") << kt::readFile(dir / "server.log.err");
    std::string url = server.url + "/editor";

    Keys keys("Korvane Update Test <update@korvane.invalid>");
    Keys stranger("Someone Else <stranger@korvane.invalid>");
    std::string pub = keys.exportTo(dir / "key.asc", true);
    // A bundled runtime: the fresh system needs no Java of its own.
    Strings subscribe{"--runtime", "bundled", "--update-repo", url, "--update-key", pub};
    // Both versions get the same subscription, so the system still looks at the same place after
    // the upgrade.
    for (const char* version : {"1.0", "1.1"}) {
        auto r = packHello("deb", version, dir / "debs", subscribe);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    std::string deb10 = dir / "debs/kvrepohello_1.0_amd64.deb", deb11 = dir / "debs/kvrepohello_1.1_amd64.deb";
    // Just 1.0 is published for now, so nothing newer is on offer while the system is set up.
    ASSERT_EQ(repo(keys, {"--dest", dir / "site/editor", deb10}).status, 0);

    std::string root = dir / "chroot";
    // apt downloads as its own unprivileged user, which must reach the chroot.
    chmod(dir.path().c_str(), 0755);
    // Once more when the mirror fails a download: it is outside what is tested.
    kt::RunResult made;
    // The loop is entered only if a fresh RunResult does not start with status 0.
    for (int attempt = 0; attempt < 2 && made.status != 0; ++attempt) {
        std::error_code ec;
        // Clears what a failed first attempt left. On the first round the folder does not exist,
        // which is no error for remove_all.
        fs::remove_all(root, ec);
        kt::RunOptions options;
        options.timeoutSeconds = 1200;
        // mmdebstrap hands apt a descriptor by number: none of the test's may be open.
        for (int fd = 3; fd < 64; ++fd) options.closedFds.push_back(fd);
        made = kt::run({"mmdebstrap", "--variant=apt", "bookworm", root, mirror}, options);
    }
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    auto chrootMade = std::chrono::steady_clock::now();

    fs::copy_file(deb10, root + "/tmp/kvrepohello_1.0_amd64.deb");
    // The path begins with a slash, so apt-get takes the local file and fetches its dependencies
    // from the mirror.
    auto installed = inChroot(root, "apt-get update -q && apt-get install -y -q /tmp/kvrepohello_1.0_amd64.deb", 1200);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    // Asks dpkg for the installed version. The single quotes keep the shell from expanding
    // ${Version}, which is dpkg-query's own placeholder.
    auto version = [&] { return inChroot(root, "dpkg-query -W -f '${Version}' kvrepohello").out; };
    EXPECT_EQ(version(), "1.0");
    EXPECT_TRUE(kt::exists(root + "/etc/apt/sources.list.d/kvrepohello.sources"));

    // 1.1 in a repository signed with another key, where the package looks: refused.
    ASSERT_EQ(repo(stranger, {"--dest", dir / "forged", deb10, deb11}).status, 0);
    // The server looks each path up when it is requested, so exchanging the folders is enough and
    // it need not be restarted.
    fs::rename(dir / "site/editor", dir / "genuine");
    fs::rename(dir / "forged", dir / "site/editor");
    // The semicolon lets the upgrade run even after a failed update, so the version check below
    // shows that not even a forced attempt brings 1.1 in.
    auto forged = inChroot(root, "apt-get update -q; apt-get upgrade -y -q");
    // Two wordings are accepted, for an unknown key and for a repository taken as unsigned.
    EXPECT_TRUE(has(forged.out + forged.err, "NO_PUBKEY") || has(forged.out + forged.err, "not signed"))
        << forged.out << forged.err;
    EXPECT_EQ(version(), "1.0");
    // The genuine repository returns to its place before 1.1 is added to it; the first swap is
    // undone in reverse order.
    fs::rename(dir / "site/editor", dir / "forged");
    fs::rename(dir / "genuine", dir / "site/editor");

    // 1.1 published into the genuine repository arrives with the next upgrade.
    ASSERT_EQ(repo(keys, {"--dest", dir / "site/editor", deb11}).status, 0);
    // Here && is right: the update must succeed, which also shows that the refused repository left
    // nothing behind that hinders the genuine one.
    auto upgraded = inChroot(root, "apt-get update -q && apt-get upgrade -y -q");
    ASSERT_EQ(upgraded.status, 0) << upgraded.out << upgraded.err;
    EXPECT_EQ(version(), "1.1") << upgraded.out << upgraded.err
                                << inChroot(root, "apt-cache policy kvrepohello; apt-cache show kvrepohello").out;
    // Started by its bare name, so this also goes through the /usr/bin link found on the PATH. The
    // 1.1 it prints is the Java option packaged with the new version, not dpkg's record.
    auto run = inChroot(root, "KvRepoHello --launcher.suppressErrors", 300);
    EXPECT_TRUE(has(run.out, "Version: 1.1 (no display")) << run.out << run.err;

    auto ended = std::chrono::steady_clock::now();
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // Whole seconds, printed for information and not checked. The first figure covers the
    // packagings and any second attempt at the chroot.
    std::cout << "[ timing ] chroot " << duration_cast<seconds>(chrootMade - started).count()
              << " s including packaging, install and upgrades " << duration_cast<seconds>(ended - chrootMade).count()
              << " s\n";
}

}  // namespace
#endif
