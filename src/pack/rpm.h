// SPDX-License-Identifier: Apache-2.0
// RPM packages: the Requires of an installation's ELF files, the spec file,
// and the package itself, built by rpmbuild from an already laid out root.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pack/plan.h"

namespace pack {

inline constexpr const char* packInstallRpmMsg = "  to install it: sudo dnf install %s (or zypper install)\n";
inline constexpr const char* packNoRpmbuildMsg = "korvane-pack: rpmbuild is not on PATH: it builds the .rpm (Debian's rpm package)";

struct RpmInfo {
    std::string package;
    std::string version;
    std::string arch;       // RPM's word: x86_64, aarch64
    std::string summary;
    std::string description;
    std::string license;    // the License tag (SPDX expression)
    std::string url;        // the URL tag, "" for none
    std::string vendor;
    std::string packager;   // "Name <address>"
    std::vector<std::string> requires_;
    std::vector<std::string> recommends;
    std::string copyright;  // text of /usr/share/doc/<package>/copyright
    std::string manual;     // roff text of the program's manual page
    std::string program;    // its name in /usr/bin
    std::vector<std::pair<std::string, std::string>> moreManuals;  // second launchers: program, roff text
    int64_t epoch = 0;
};

// RPM's names for the libraries the ELF files of root need and do not
// provide themselves ("libz.so.1()(64bit)"), the C library's least version
// among them, then runtimeRequires when not empty.
std::vector<std::string> rpmRequires(const std::string& root, const std::string& runtimeRequires);

// The spec: tags, a %install that copies the laid out root, the file list
// (files of root relative to it; a top folder of /opt is owned whole).
std::string rpmSpec(const RpmInfo& info, const std::vector<std::string>& files);

// Writes the doc files into root, fixes times and builds out with rpmbuild.
void buildRpm(const std::string& root, const RpmInfo& info, const std::string& out);

// The output row's parts: <package>-<version>-1.<arch>.rpm, and the archive
// step that makes it from the staged system tree.
std::string rpmFileName(const Plan& p);
void archiveRpm(const Plan& p, const std::string& root, const std::string& out);

}  // namespace pack
