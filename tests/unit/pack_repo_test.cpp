// SPDX-License-Identifier: Apache-2.0
// korvane-pack's RPM spec and its repository sources on small inputs: what a
// user's text may do inside a spec, which folders the package owns, and the
// URLs and key files a package may subscribe its users to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/repo.h"
#include "pack/rpm.h"
#include "pack/tools.h"
#include "testutil.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

pack::RpmInfo sampleInfo() {
    pack::RpmInfo info;
    info.package = "editor";
    info.version = "1.2";
    info.arch = "x86_64";
    // rpm expands macros in every tag and section: these must stay text.
    info.summary = "Edits 100% of %{_bindir}";
    info.description = "An editor %(rm -rf /)";
    info.license = "Apache-2.0";
    info.vendor = "Example %%";
    info.packager = "Example <editor@example.invalid>";
    info.requires_ = {"libc.so.6()(64bit)"};
    info.epoch = 1700000000;
    return info;
}

TEST(PackRpmSpec, UserTextCannotExpandAsMacros) {
    std::string spec = pack::rpmSpec(sampleInfo(), {});
    EXPECT_TRUE(has(spec, "Summary: Edits 100%% of %%{_bindir}\n")) << spec;
    EXPECT_TRUE(has(spec, "\n%description\nAn editor %%(rm -rf /)\n")) << spec;
    EXPECT_TRUE(has(spec, "Vendor: Example %%%%\n")) << spec;
    EXPECT_TRUE(has(spec, "* Tue Nov 14 2023 Example <editor@example.invalid> - 1.2-1\n")) << spec;
}

TEST(PackRpmSpec, DescriptionIsFoldedAt79Columns) {
    pack::RpmInfo info = sampleInfo();
    info.description = "KvRepoHello 1.0 from Korvane Tests, installed in /opt/KvRepoHello with the Korvane launcher.";
    std::string spec = pack::rpmSpec(info, {});
    EXPECT_TRUE(has(spec, "\n%description\nKvRepoHello 1.0 from Korvane Tests, installed in /opt/KvRepoHello with the\n"
                          "Korvane launcher.\n\n")) << spec;
}

TEST(PackRpmSpec, OwnsItsOptFolderWholeAndOnlyItsOwnFilesElsewhere) {
    std::vector<std::string> files = {"etc/",
                                      "etc/yum.repos.d/",
                                      "etc/yum.repos.d/editor.repo",
                                      "opt/",
                                      "opt/Editor/",
                                      "opt/Editor/Editor",
                                      "opt/Editor/app/",
                                      "opt/Editor/app/editor.jar",
                                      "usr/",
                                      "usr/bin/",
                                      "usr/bin/Editor",
                                      "usr/share/",
                                      "usr/share/applications/",
                                      "usr/share/applications/Editor.desktop",
                                      "usr/share/doc/",
                                      "usr/share/doc/editor/",
                                      "usr/share/doc/editor/copyright"};
    std::string spec = pack::rpmSpec(sampleInfo(), files);
    std::string list = spec.substr(spec.find("%files\n"), spec.find("%changelog") - spec.find("%files\n"));
    EXPECT_EQ(list,
              "%files\n%defattr(-,root,root,-)\n"
              "%config(noreplace) \"/etc/yum.repos.d/editor.repo\"\n"
              "\"/opt/Editor\"\n"
              "\"/usr/bin/Editor\"\n"
              "\"/usr/share/applications/Editor.desktop\"\n"
              "%dir \"/usr/share/doc/editor\"\n"
              "%doc \"/usr/share/doc/editor/copyright\"\n\n");
}

struct SourceCase {
    const char* label;
    std::string url;
    std::string key;  // the key file's content
    const char* refusal;  // part of the message, or "" when taken
};

const std::string kPublic = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQENBF...\n-----END PGP PUBLIC KEY BLOCK-----\n";

TEST(PackUpdateSource, TakesPlainUrlsAndPublicKeysOnly) {
    const SourceCase cases[] = {
        {"https", "https://example.org/editor", kPublic, ""},
        {"http on loopback", "http://127.0.0.1:8000/", "\n" + kPublic, ""},
        {"another scheme", "ftp://example.org/editor", kPublic, "must be an http"},
        {"no host", "https:///editor", kPublic, "must be an http"},
        {"a line break that would add a field", "https://example.org/r\nTrusted: yes", kPublic, "must be an http"},
        {"a blank that would add a suite", "https://example.org/r stable", kPublic, "must be an http"},
        {"a quote", "https://example.org/\"r", kPublic, "must be an http"},
        {"an armoured secret key", "https://example.org/r",
         "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF...\n-----END PGP PRIVATE KEY BLOCK-----\n", "secret key"},
        {"a binary secret key", "https://example.org/r", std::string("\x95\x03\x98", 3), "secret key"},
        {"a binary public key", "https://example.org/r", std::string("\x99\x01\x0d", 3), "not an armoured OpenPGP public key"},
        {"text that is no key", "https://example.org/r", "hello\n", "not an armoured OpenPGP public key"},
    };
    kt::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string file = dir / "key";
        kt::writeFile(file, c.key);
        std::string message;
        try {
            pack::checkUpdateSource(c.url, file);
        } catch (const pack::Failure& f) {
            message = f.message;
        }
        if (*c.refusal == 0) EXPECT_EQ(message, "");
        else EXPECT_TRUE(has(message, c.refusal)) << message;
    }
}

TEST(PackUpdateSource, ClientFilesNameTheRepositoryFoldersAndTheirKey) {
    EXPECT_EQ(pack::aptSources("https://example.org/editor/", "/usr/share/keyrings/editor-archive-keyring.asc"),
              "Types: deb\nURIs: https://example.org/editor/deb\nSuites: stable\nComponents: main\n"
              "Signed-By: /usr/share/keyrings/editor-archive-keyring.asc\n");
    std::string repo = pack::dnfRepo("editor", "Editor updates", "https://example.org/editor", "file:///etc/pki/k");
    EXPECT_TRUE(has(repo, "[editor]\n")) << repo;
    EXPECT_TRUE(has(repo, "\nbaseurl=https://example.org/editor/rpm\n")) << repo;
    EXPECT_TRUE(has(repo, "\ngpgcheck=1\nrepo_gpgcheck=1\ngpgkey=file:///etc/pki/k\n")) << repo;
}

}  // namespace

namespace {

// A changed repository's Release is dated after the last one from this Date.
TEST(PackAptRelease, ReadsTheDateLine) {
    struct Case {
        const char* release;
        int64_t seconds;
    } cases[] = {
        {"Origin: korvane-pack\nDate: Tue, 14 Nov 2023 22:13:20 UTC\nSuite: stable\n", 1700000000},
        {"Date: Thu, 01 Jan 1970 00:00:00 UTC\n", 0},
        {"Origin: korvane-pack\nSuite: stable\n", -1},
        {"Date: yesterday\n", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        EXPECT_EQ(pack::releaseDateOf(c.release), c.seconds);
    }
}

}  // namespace
