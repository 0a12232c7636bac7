// SPDX-License-Identifier: Apache-2.0
// Repositories that keep users current: the signed apt and dnf repository
// that `korvane-pack repo` builds in a folder any static web server can
// publish, and the client files a package installs to subscribe its users.
#pragma once

#include <string>
#include <vector>

namespace pack {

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

// Puts the source and its key into a package's root; returns the files
// (absolute paths) the package manager keeps as the user changed them.
std::vector<std::string> addUpdateSource(const std::string& root, const std::string& package, const std::string& name,
                                         const std::string& url, const std::string& keyFile, bool rpm);

// korvane-pack repo ARGS: argv[0] is "repo". Returns the exit status.
int repoMain(int argc, char** argv);

}  // namespace pack
