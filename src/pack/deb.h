// SPDX-License-Identifier: Apache-2.0
// Debian packages and tarballs: the libraries an ELF file needs, the control
// file, and the archive itself.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pack/plan.h"

namespace pack {

// Texts only a Debian package needs.
inline constexpr const char* packBadPackageNameMsg = "korvane-pack: the package name \"%s\" cannot be used: Debian package names are lower-case "
    "letters, digits, '+', '-' and '.', starting with a letter or digit, at least two";
inline constexpr const char* packNoDpkgDebMsg = "korvane-pack: dpkg-deb is not on PATH: it builds the .deb (Debian's dpkg)";
inline constexpr const char* packUnknownLibraryMsg = "%s needs %s, and no Debian package is known to provide it: it is not in Depends";

struct ElfNeeds {
    bool elf = false;
    std::vector<std::string> needed;  // DT_NEEDED sonames
    std::string glibc;                // highest GLIBC_x.y version asked for, "" when none
};
// Bounds-checked reading of the dynamic section and version needs.
ElfNeeds elfNeeds(const std::string& path);

// The ELF files of a laid-out root: the sonames they provide, those they
// need (each with the first file that needs it) and the newest glibc symbol
// version any of them asks for.
struct TreeLibraries {
    std::set<std::string> provided;
    std::map<std::string, std::string> neededBy;
    std::string glibc;
};
TreeLibraries treeLibraries(const std::string& root);
// Compares "2.34" and "2.17" number by number.
int compareVersions(const std::string& a, const std::string& b);

struct DebInfo {
    std::string package;
    std::string version;
    std::string arch;        // Debian's word: amd64, arm64
    std::string maintainer;  // "Name <address>"
    std::string synopsis;
    std::string extended;
    std::string depends;
    std::string recommends;
    std::string copyright;   // text of usr/share/doc/<package>/copyright
    std::string manual;      // roff text of the program's manual page
    std::string program;     // its name in /usr/bin
    std::vector<std::pair<std::string, std::string>> moreManuals;  // second launchers: program, roff text
    std::string postinst, prerm;  // maintainer scripts, empty for none
    std::string homepage;
    int64_t epoch = 0;
};

// Depends and Recommends for the files of root: the C library's least version,
// the packages of the other libraries, runtimeDepends when not empty.
void computeRelations(const std::string& root, const std::string& debArch, const std::string& runtimeDepends, DebInfo& info);

// Writes DEBIAN/, the doc files, fixes times and builds out with dpkg-deb.
void buildDeb(const std::string& root, const DebInfo& info, const std::string& out);
// The archive steps of the output rows: a .deb of the staged system tree
// (control, copyright, changelog and manual page from the plan), and a .tar.gz.
void archiveDeb(const Plan& p, const std::string& root, const std::string& out);
void archiveTar(const Plan& p, const std::string& root, const std::string& out);
// The copyright file's text and the program's manual page (roff), which the
// RPM carries too.
std::string copyrightText(const Plan& p);
std::string manualPage(const Plan& p);
// The manual pages of the second launchers: program, roff text.
std::vector<std::pair<std::string, std::string>> addedManualPages(const Plan& p);
// The Debian package name korvane-pack derives from a shown name, and
// Debian's rule for one.
std::string debianPackageName(const std::string& name);
bool validPackageName(const std::string& name);

// A .tar.gz of root, entries in name order, owned by root, at time epoch.
void buildTar(const std::string& root, int64_t epoch, const std::string& out);

}  // namespace pack
