// SPDX-License-Identifier: Apache-2.0
// Repositories that keep users current: the signed apt and dnf repository
// that `korvane-pack repo` builds in a folder any static web server can
// publish, and the client files a package installs to subscribe its users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

inline constexpr const char* packBadUpdateRepoMsg = "korvane-pack: --update-repo %s must be an http:// or https:// URL of one line without blanks or quotes";
inline constexpr const char* packUpdateNeedsBothMsg = "korvane-pack: --update-repo and --update-key go together: give both or neither";
inline constexpr const char* packBadUpdateKeyMsg = "korvane-pack: --update-key %s is not an armoured OpenPGP public key (gpg --export --armor KEYID writes one)";
inline constexpr const char* packSecretKeyMsg = "korvane-pack: --update-key %s holds a secret key: give the public key only (gpg --export --armor KEYID)";
inline constexpr const char* packRepoUsageMsg = "Usage: korvane-pack repo --dest DIR --sign-key KEYID [--url URL] [--name NAME] PACKAGE...\n"
    "Adds .deb and .rpm packages to the signed apt and dnf repository in DIR (made when missing),\n"
    "for any static web server to publish. Older versions stay for downgrades.\n\n"
    "  --dest DIR        the repository folder\n"
    "  --sign-key KEYID  the key in your GnuPG keyring (GNUPGHOME) that signs the repository\n"
    "  --url URL         where DIR is published: writes the client files NAME.sources and NAME.repo\n"
    "  --name NAME       their name (default: the first package's name)\n";
inline constexpr const char* packRepoNoToolMsg = "korvane-pack: %s is not on PATH: the repository needs it (Debian's %s)";
inline constexpr const char* packRepoChangedMsg = "korvane-pack: %s differs from %s, published under the same name and version: "
    "give the package a new version (clients may hold the old one's checksums)";
inline constexpr const char* packRepoNotPackageMsg = "korvane-pack: %s is not a .deb or .rpm package for x86-64 or ARM64 that a repository can hold";
inline constexpr const char* packRepoBadKeyIdMsg = "korvane-pack: --sign-key %s must be a key id, fingerprint or e-mail address";
inline constexpr const char* packRepoNoSecretKeyMsg = "korvane-pack: no secret key %s in the GnuPG keyring (gpg --list-secret-keys; GNUPGHOME names another keyring)";
inline constexpr const char* packRepoBadNameMsg = "korvane-pack: the repository name \"%s\" cannot name its client files: give --name";
inline constexpr const char* packRepoInterruptedMsg = "korvane-pack: interrupted; the repository in %s may be incomplete: run the same command again";

// The suite and component of the apt repository.
inline constexpr const char* kRepoSuite = "stable";
inline constexpr const char* kRepoComponent = "main";

// Refuses a URL that is not plain http(s) text, and a key file that is not
// an armoured OpenPGP public key (a secret key above all).
void checkUpdateSource(const std::string& url, const std::string& keyFile);

// apt's deb822 source for the repository published at url.
std::string aptSources(const std::string& url, const std::string& keyring);
// dnf's .repo section for it; gpgKey is a URL (file:// for an installed key).
std::string dnfRepo(const std::string& id, const std::string& name, const std::string& url, const std::string& gpgKey);

// Puts the source and its key into a package's root (under /etc, so the
// package manager keeps a user's change to them).
void addUpdateSource(const std::string& root, const std::string& package, const std::string& name,
                                         const std::string& url, const std::string& keyFile, bool rpm);

// korvane-pack repo ARGS: argv[0] is "repo". Returns the exit status.
// The Date of an apt Release file in seconds since the epoch; -1 without one.
int64_t releaseDateOf(const std::string& release);

int repoMain(int argc, char** argv);

}  // namespace pack
