// SPDX-License-Identifier: Apache-2.0
// Debian packages and tarballs.
#include "pack/deb.h"

#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <sstream>

#include "shared/messages.h"
#include "pack/tools.h"

namespace pack {

// Reads the whole file and takes the needed libraries and the highest glibc version from its
// section headers. Whatever cannot be read, is not 64-bit ELF or has a section table outside the
// file comes back with elf unset and no needs, so a caller can try it on every kind of file.
ElfNeeds elfNeeds(const std::string& path) {
    ElfNeeds out;
    std::string f;
    try {
        f = readFile(path);
    } catch (const Failure&) {
        return out;
    }
    if (f.size() < sizeof(Elf64_Ehdr) || f.compare(0, 4, ELFMAG, 4) != 0 || f[EI_CLASS] != ELFCLASS64) return out;
    Elf64_Ehdr eh;
    memcpy(&eh, f.data(), sizeof eh);
    // Subtracts instead of adding off and len, whose sum could wrap around. In a file of 1000
    // bytes, offset 900 with length 200 fails because 200 is more than the 100 left.
    auto fits = [&](uint64_t off, uint64_t len) { return off <= f.size() && len <= f.size() - off; };
    // elf is set only after this test, so it also promises that the section table lies inside the
    // file and has the entry size copied below.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || !fits(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr))) return out;
    out.elf = true;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (eh.e_shnum) memcpy(sections.data(), f.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    // A name from a string table, or an empty string when the table or the offset is out of
    // bounds. strnlen stops at the table's end, so a last name without its zero byte is not read
    // past it.
    auto str = [&](const Elf64_Shdr& strtab, uint64_t at) -> std::string {
        if (strtab.sh_type != SHT_STRTAB || at >= strtab.sh_size || !fits(strtab.sh_offset, strtab.sh_size)) return "";
        const char* base = f.data() + strtab.sh_offset;
        size_t len = strnlen(base + at, strtab.sh_size - at);
        return std::string(base + at, len);
    };
    for (const auto& s : sections) {
        // sh_link is the index of the section's string table. This test lets the loops below check
        // their offsets against sh_size alone.
        if (s.sh_link >= sections.size() || !fits(s.sh_offset, s.sh_size)) continue;
        const Elf64_Shdr& strtab = sections[s.sh_link];
        if (s.sh_type == SHT_DYNAMIC) {
            // Entries are copied out with memcpy because the file's bytes need not be aligned for
            // the struct. DT_NULL ends the list even when the section has room left after it.
            for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= s.sh_size; at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn d;
                memcpy(&d, f.data() + s.sh_offset + at, sizeof d);
                if (d.d_tag == DT_NULL) break;
                if (d.d_tag == DT_NEEDED) out.needed.push_back(str(strtab, d.d_un.d_val));
            }
        } else if (s.sh_type == SHT_GNU_verneed) {
            uint64_t at = 0;
            // The steps through this list come from the file itself, so the count is capped and
            // each record must fit in the section before it is copied.
            for (uint64_t n = 0; n < 4096 && at + sizeof(Elf64_Verneed) <= s.sh_size; ++n) {
                Elf64_Verneed vn;
                memcpy(&vn, f.data() + s.sh_offset + at, sizeof vn);
                // vn_aux counts from the start of its own Verneed record, and vna_next from the
                // current Vernaux, not from the start of the section.
                uint64_t aux = at + vn.vn_aux;
                for (unsigned i = 0; i < vn.vn_cnt && aux + sizeof(Elf64_Vernaux) <= s.sh_size; ++i) {
                    Elf64_Vernaux va;
                    memcpy(&va, f.data() + s.sh_offset + aux, sizeof va);
                    std::string name = str(strtab, va.vna_name);
                    // "GLIBC_2.34" gives "2.34". The digit test drops names such as GLIBC_PRIVATE,
                    // which carry no version to compare.
                    if (name.rfind("GLIBC_", 0) == 0 && isdigit(static_cast<unsigned char>(name[6]))) {
                        std::string v = name.substr(6);
                        // The highest version wins, since a glibc that has it also provides the
                        // older symbol versions.
                        if (out.glibc.empty() || compareVersions(v, out.glibc) > 0) out.glibc = v;
                    }
                    if (va.vna_next == 0) break;
                    aux += va.vna_next;
                }
                if (vn.vn_next == 0) break;
                at += vn.vn_next;
            }
        }
    }
    return out;
}

// Compares dotted versions part by part as numbers, so 2.9 is below 2.34 although it sorts after
// it as text. A missing part counts as 0: "2.34" and "2.34.0" are equal. Returns -1, 0 or 1.
int compareVersions(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    for (;;) {
        std::string p, q;
        bool more = static_cast<bool>(std::getline(x, p, '.'));
        bool moreB = static_cast<bool>(std::getline(y, q, '.'));
        // Ends only when both are used up; while one still has parts, the other supplies zeros.
        if (!more && !moreB) return 0;
        long u = more ? atol(p.c_str()) : 0, v = moreB ? atol(q.c_str()) : 0;
        if (u != v) return u < v ? -1 : 1;
    }
}

namespace {

// Packages of the libraries Debian's OpenJDK and the launcher link, for when
// dpkg does not know them (a foreign processor's library not installed here).
const std::map<std::string, std::string> knownLibraries = {
    {"libc.so.6", "libc6"},           {"libm.so.6", "libc6"},          {"libdl.so.2", "libc6"},
    {"libpthread.so.0", "libc6"},     {"librt.so.1", "libc6"},         {"ld-linux-x86-64.so.2", "libc6"},
    {"ld-linux-aarch64.so.1", "libc6"}, {"libgcc_s.so.1", "libgcc-s1"}, {"libstdc++.so.6", "libstdc++6"},
    {"libz.so.1", "zlib1g"},          {"libX11.so.6", "libx11-6"},     {"libXext.so.6", "libxext6"},
    {"libXi.so.6", "libxi6"},         {"libXrender.so.1", "libxrender1"}, {"libXtst.so.6", "libxtst6"},
    {"libasound.so.2", "libasound2"}, {"libfreetype.so.6", "libfreetype6"}, {"libjpeg.so.62", "libjpeg62-turbo"},
    {"libpng16.so.16", "libpng16-16"}, {"liblcms2.so.2", "liblcms2-2"}, {"libgif.so.7", "libgif7"},
    {"libharfbuzz.so.0", "libharfbuzz0b"}, {"libfontconfig.so.1", "libfontconfig1"}, {"libpcsclite.so.1", "libpcsclite1"},
};

// The folder name Debian gives an architecture's libraries. Any value but arm64 is taken as
// x86_64.
std::string tripletOf(const std::string& debArch) {
    return debArch == "arm64" ? "aarch64-linux-gnu" : "x86_64-linux-gnu";
}

// The table is asked first, so its libraries get the same package on every build machine; dpkg
// answers only for the rest. An empty result means that neither knows the library.
std::string packageOf(const std::string& soname, const std::string& debArch) {
    auto it = knownLibraries.find(soname);
    if (it != knownLibraries.end()) return it->second;
    if (auto dpkgQuery = findOnPath("dpkg-query")) {
        // dpkg knows a file only by the path its package recorded, which may be under /lib or
        // /usr/lib even where both lead to the same folder.
        for (std::string dir : {"/lib/", "/usr/lib/"}) {
            ToolResult r = runTool({*dpkgQuery, "-S", dir + tripletOf(debArch) + "/" + soname});
            if (r.status != 0) continue;
            // dpkg-query prints "libfoo1:amd64: /path", or "a, b: /path" for a shared path.
            // Cutting at the first colon or comma leaves the first package's bare name.
            std::string pkg = r.output.substr(0, r.output.find_first_of(":,"));
            if (!pkg.empty()) return pkg;
        }
    }
    return "";
}

}  // namespace

// Sums up elfNeeds over the tree: the file names it provides, one file that needs each library,
// and the highest glibc version found anywhere in it.
TreeLibraries treeLibraries(const std::string& root) {
    TreeLibraries t;
    for (const auto& rel : listTree(root)) {
        std::string path = root + "/" + rel;
        struct stat st;
        // lstat does not follow links, so a symbolic link is skipped and a library is read under
        // its own file name only.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // elfNeeds loads whole files, so those with neither ".so" in their path nor an execute bit
        // are passed over unread.
        if (rel.find(".so") == std::string::npos && !(st.st_mode & 0111)) continue;
        ElfNeeds e = elfNeeds(path);
        if (!e.elf) continue;
        t.provided.insert(baseName(rel));
        // emplace keeps the first file seen for a library; computeRelations names that one in its
        // warning.
        for (const auto& n : e.needed) t.neededBy.emplace(n, rel);
        if (!e.glibc.empty() && (t.glibc.empty() || compareVersions(e.glibc, t.glibc) > 0)) t.glibc = e.glibc;
    }
    return t;
}

// Fills in depends and recommends and leaves the rest of info alone. The set keeps the packages
// sorted and free of duplicates, so the same tree gives the same line, such as "libc6 (>= 2.34),
// libx11-6, zlib1g, openjdk-21-jre | java21-runtime".
void computeRelations(const std::string& root, const std::string& debArch, const std::string& runtimeDepends, DebInfo& info) {
    TreeLibraries libs = treeLibraries(root);
    std::set<std::string> packages;
    for (const auto& [n, by] : libs.neededBy) {
        // A library the package brings along needs no other package.
        if (libs.provided.count(n)) continue;
        std::string pkg = packageOf(n, debArch);
        if (pkg.empty()) {
            fprintf(stderr, packWarningMsg, format(packUnknownLibraryMsg, ("/" + by).c_str(), n.c_str()).c_str());
            // An unknown library costs a warning, not the build: the package is made without that
            // dependency.
            continue;
        }
        packages.insert(pkg);
    }
    // libc6 is put in front by hand with its version bound; left in the set it would be listed a
    // second time without one.
    packages.erase("libc6");
    const std::string& glibc = libs.glibc;
    std::string depends = "libc6" + (glibc.empty() ? std::string() : " (>= " + glibc + ")");
    for (const auto& p : packages) depends += ", " + p;
    if (!runtimeDepends.empty()) depends += ", " + runtimeDepends;
    info.depends = depends;
    // GTK is opened at run time: without it the launcher still starts.
    info.recommends = "libgtk-3-0 | libgtk-4-1";
}

namespace {

// Rounds each file up to whole KiB and counts 1 for a folder or link: 1025 bytes give (1025 +
// 1023) / 1024 = 2. What lies under DEBIAN/ is control data and is not installed.
uint64_t installedSizeKiB(const std::string& root) {
    uint64_t kib = 0;
    for (const auto& rel : listTree(root)) {
        if (rel.rfind("DEBIAN/", 0) == 0 || rel == "DEBIAN/") continue;
        struct stat st;
        if (lstat((root + "/" + rel).c_str(), &st) != 0) continue;
        kib += S_ISREG(st.st_mode) ? (static_cast<uint64_t>(st.st_size) + 1023) / 1024 : 1;
    }
    return kib;
}

// Works in UTC, which is why the offset is a fixed +0000. Epoch 0 gives "Thu, 01 Jan 1970 00:00:00
// +0000".
std::string changelogDate(int64_t epoch) {
    time_t t = static_cast<time_t>(epoch);
    struct tm utc;
    gmtime_r(&t, &utc);
    // RFC 5322 date, with English names whatever the locale.
    return format("%s, %02d %s %04d %02d:%02d:%02d +0000", englishDays[utc.tm_wday], utc.tm_mday, englishMonths[utc.tm_mon],
                  utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Compresses text by way of the scratch file work, which gzip replaces with work.gz. Callers put
// work beside the package tree, not in it, so it can never be packed. -f overwrites one left by an
// earlier run.
void gzipTo(const std::string& text, const std::string& out, const std::string& work) {
    writeFile(work, text);
    auto gzip = findOnPath("gzip");
    if (!gzip) throw Failure{format(packToolFailedMsg, "gzip", "not on PATH")};
    // -n: no name or time in the header, so equal input gives equal bytes.
    runChecked({*gzip, "-9n", "-f", work});
    copyFile(work + ".gz", out);
    removeTree(work + ".gz");
}

}  // namespace

// The order matters: documents and manual pages go into the tree first, then the checksums and the
// installed size are taken from it, then the times are set, and dpkg-deb runs last. A file added
// later would be missing from md5sums.
void buildDeb(const std::string& root, const DebInfo& info, const std::string& out) {
    auto dpkgDeb = findOnPath("dpkg-deb");
    if (!dpkgDeb) throw Failure{packNoDpkgDebMsg};
    std::string doc = root + "/usr/share/doc/" + info.package;
    makeDirs(doc);
    writeFile(doc + "/copyright", info.copyright);
    // Debian's changelog format wants the blank lines, the one space before "--" and the two
    // spaces between maintainer and date.
    std::string changelog = info.package + " (" + info.version + ") unstable; urgency=medium\n\n"
                            "  * Packaged with korvane-pack.\n\n -- " + info.maintainer + "  " +
                            changelogDate(info.epoch) + "\n";
    gzipTo(changelog, doc + "/changelog.gz", root + "/../changelog");

    if (!info.manual.empty()) {
        makeDirs(root + "/usr/share/man/man1");
        gzipTo(info.manual, root + "/usr/share/man/man1/" + info.program + ".1.gz", root + "/../manual");
    }
    for (const auto& [program, text] : info.moreManuals) {
        makeDirs(root + "/usr/share/man/man1");
        gzipTo(text, root + "/usr/share/man/man1/" + program + ".1.gz", root + "/../manual");
    }

    std::string debian = root + "/DEBIAN";
    makeDirs(debian);
    std::string md5;
    auto md5sum = findOnPath("md5sum");
    if (!md5sum) throw Failure{format(packToolFailedMsg, "md5sum", "not on PATH")};
    std::vector<std::string> files;
    // Listed after the documents were written, so they are included. Folders and links have no
    // checksum, and the control files do not list themselves.
    for (const auto& rel : listTree(root)) {
        struct stat st;
        if (rel.rfind("DEBIAN/", 0) == 0 || lstat((root + "/" + rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back(rel);
    }
    // In batches, so a bundled runtime's thousands of files make few processes.
    for (size_t at = 0; at < files.size(); at += 500) {
        // md5sum runs inside root on relative names because dpkg expects paths without a leading
        // slash. "--" keeps a name that starts with a dash from being read as an option.
        std::vector<std::string> argv{*md5sum, "--"};
        // The end is clipped to the list: 1200 files make runs of 500, 500 and 200.
        argv.insert(argv.end(), files.begin() + static_cast<long>(at), files.begin() + static_cast<long>(std::min(files.size(), at + 500)));
        md5 += runChecked(argv, root);
    }
    writeFile(debian + "/md5sums", md5);
    // Files under /etc are the user's to change: dpkg keeps their changes.
    std::string conffiles;
    // Unlike md5sums, conffiles needs absolute paths: "etc/app.conf" becomes "/etc/app.conf".
    for (const auto& rel : files)
        if (rel.rfind("etc/", 0) == 0) conffiles += "/" + rel + "\n";
    if (!conffiles.empty()) writeFile(debian + "/conffiles", conffiles);

    // The values go in as they stand, so each must be a single line. The size is measured here,
    // when everything to be installed is in place.
    std::string control = "Package: " + info.package + "\nVersion: " + info.version + "\nArchitecture: " + info.arch +
                          "\nMaintainer: " + info.maintainer + "\nInstalled-Size: " +
                          std::to_string(installedSizeKiB(root)) + "\nDepends: " + info.depends +
                          "\nRecommends: " + info.recommends + "\nSection: misc\nPriority: optional\n" +
                          (info.homepage.empty() ? "" : "Homepage: " + info.homepage + "\n") +
                          "Description: " + info.synopsis + "\n";
    // The extended description, folded at 79 columns.
    std::istringstream ext(info.extended);
    std::string line;
    // Reading by words turns line breaks in the text into plain spaces. The limit of 78 leaves one
    // column for the leading blank: after 70 characters a word of 7 still fits (78), one of 8
    // starts a new line. A longer word than 78 is not split.
    for (std::string word; ext >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > 78) {
            control += " " + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The loop writes a line only when the next word overflows it, so the last one is still
    // pending here.
    if (!line.empty()) control += " " + line + "\n";
    writeFile(debian + "/control", control);
    // dpkg-deb rejects maintainer scripts that are not executable, hence the mode.
    if (!info.postinst.empty()) writeFile(debian + "/postinst", info.postinst, 0755);
    if (!info.prerm.empty()) writeFile(debian + "/prerm", info.prerm, 0755);

    // Must follow the last write into the tree, as each write sets a fresh time and the archive
    // would then differ from run to run.
    setTimes(root, info.epoch);
    // gzip, not xz: dpkg-deb's xz output changes with the number of threads it
    // picks from the machine's processors and memory, so equal input would not
    // give equal bytes from one machine (or one load) to another.
    runChecked({*dpkgDeb, "--root-owner-group", "-Zgzip", "--build", root, out});
}

namespace {

// A bundled runtime needs no package. Otherwise feature 21 gives "openjdk-21-jre |
// java21-runtime": the first is what apt picks by default, the second is met by any package that
// provides that name.
std::string runtimeDepends(const Plan& p) {
    if (p.o.runtime == "bundled") return "";
    std::string n = std::to_string(p.facts.feature);
    return "openjdk-" + n + "-jre | java" + n + "-runtime";
}

}  // namespace

// usr/share/doc/<package>/copyright in Debian's machine-readable format: the
// application's files under its own notice and licence (--copyright,
// --license-file), then the launcher, its companion library and the
// application launcher jar under Korvane's. A later paragraph wins, so
// Korvane's files come last.
std::string copyrightText(const Plan& p) {
    const Options& o = p.o;
    // A field's continuation lines start with a blank; an empty line is " .".
    auto continuation = [](const std::string& text) {
        // "MIT\r\n\nText\n\n" becomes " MIT", " ." and " Text": the carriage return goes, the
        // inner empty line is kept as a dot, and the loop at the end takes off the trailing one.
        std::string out;
        size_t at = 0;
        while (at < text.size()) {
            size_t eol = text.find('\n', at);
            std::string line = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
            at = eol == std::string::npos ? text.size() : eol + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            bool blank = line.find_first_not_of(" \t") == std::string::npos;
            out += blank ? " .\n" : " " + line + "\n";
        }
        while (out.size() >= 3 && out.compare(out.size() - 3, 3, " .\n") == 0) out.erase(out.size() - 3);
        return out;
    };
    // Without a given notice, the year comes from the plan's epoch and not from the clock, so a
    // rebuild in a later year gives the same text.
    std::string notice = o.copyright.empty() ? isoDate(p.epoch).substr(0, 4) + " " + o.vendor : o.copyright;
    std::string text = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n";
    text += "Upstream-Name: " + o.name + "\n";
    text += "Comment: " + o.name + " " + o.appVersion + ", packaged with korvane-pack " + p.version + ".\n\n";
    text += "Files: *\nCopyright: " + notice + "\n";
    if (!o.licenseFile.empty()) {
        std::string terms = continuation(readFile(o.licenseFile));
        // An empty licence file still gives the field one continuation line.
        text += "License: " + o.name + "-license\n" + (terms.empty() ? " .\n" : terms);
    } else {
        text += "License: " + o.name + "-license\n The application's own terms, which were not given when it was packaged.\n";
    }
    // Files patterns are relative to the package root, so the leading slash is dropped: "/opt/app"
    // becomes "opt/app/". installDir must therefore be absolute.
    const std::string inst = p.installDir.substr(1) + "/";
    text += "\nFiles: " + inst + p.launcher + "\n";
    for (const auto& a : p.added) text += " " + inst + a.name + "\n";
    text += " " + inst + "plugins/org.korvane.pravint.launcher.gtk.linux." + o.arch + "_" +
            p.version + "/korvane_" + p.version + ".so\n " + inst + "plugins/org.korvane.pravint.launcher_" + p.version + ".jar\n";
    text += "Copyright: The Korvane authors\n";
    text += "Comment: The Korvane launcher " + p.version + ", its companion library and its application launcher jar.\n";
    text += "License: Apache-2.0\n On Debian systems, the complete text of the Apache License, Version 2.0, can be\n"
            " found in /usr/share/common-licenses/Apache-2.0.\n";
    return text;
}

// A short manual page for /usr/bin/<name>: what starts it and the launcher's
// own options a user may want.
std::string manualPage(const Plan& p) {
    const Options& o = p.o;
    // Makes text literal for roff: a backslash is written \e and a dash \-, so it prints as a real
    // minus sign. A leading dot or quote would be taken as a request, which the empty \& in front
    // prevents.
    auto roff = [](std::string s) {
        std::string out;
        for (char c : s) {
            if (c == '\\') out += "\\e";
            else if (c == '-') out += "\\-";
            else out += c;
        }
        if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
        return out;
    };
    std::string m = ".TH " + roff(p.launcher) + " 1 " + isoDate(p.epoch) + " \"" + roff(o.name + " " + o.appVersion) + "\"\n";
    // The form "name \- description" is what whatis and apropos read from a page.
    m += ".SH NAME\n" + roff(p.launcher) + " \\- " + roff(o.description) + "\n";
    m += ".SH SYNOPSIS\n.B " + roff(p.launcher) + "\n[\\fIFILE\\fR...]\n";
    // .IR sets its arguments in italic and roman by turns and joins them, so the blank before the
    // comma separates the two and is not printed.
    m += ".SH DESCRIPTION\nStarts " + roff(o.name) + ", a Java application installed in\n.IR " + roff(p.installDir) +
         " ,\nwith the Korvane launcher. Its configuration is\n.IR " + roff(p.installDir + "/" + p.launcher + ".ini") + " .\n";
    // The quotes keep the blank before PATH inside the argument; .BI would otherwise print the
    // option and its value run together.
    m += ".SH OPTIONS\n.TP\n.B \\-debug\nprints the Java runtime and the command used.\n"
         ".TP\n.BI \\-vm \" PATH\"\nuses this Java runtime.\n";
    m += ".SH FILES\n.TP\n.I ~/.config/" + roff(p.launcher + "/" + p.launcher) + ".vmoptions\nthe user's own VM options, one per line.\n";
    return m;
}

// One pair of program name and page for each added launcher, in the plan's order; buildDeb names
// the files after the first.
std::vector<std::pair<std::string, std::string>> addedManualPages(const Plan& p) {
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto& a : p.added) {
        // The same page as the main launcher's, for this program.
        Plan one = p;
        // manualPage builds the .ini and .vmoptions paths from this name too, so they follow the
        // added launcher. Working on a copy leaves the caller's plan alone.
        one.launcher = a.name;
        one.o.name = p.o.name + " (" + a.name + ")";
        if (!a.description.empty()) one.o.description = a.description;
        pages.emplace_back(a.name, manualPage(one));
    }
    return pages;
}

// Turns the plan into a DebInfo and hands it on. computeRelations has to run before buildDeb,
// which writes the relations into the control file.
void archiveDeb(const Plan& p, const std::string& root, const std::string& out) {
    const Options& o = p.o;
    step("building the .deb (dpkg-deb)");
    DebInfo info;
    // Unless all of these hold, both scripts stay empty and buildDeb writes neither.
    if (o.runtime == "bundled" && o.runtimeImage.empty() && o.startupCache && o.arch == p.hostArch) {
        // The runtime's class archive is made here, where the package is
        // installed (see OutputType::classArchiveAtInstall), and goes with it.
        std::string java = p.installDir + "/jre/bin/java";
        std::string server = p.installDir + "/jre/lib/server";
        // dpkg also calls postinst with other words than configure, such as abort-upgrade, and
        // then nothing is to be done. The runtime keeps one archive for compressed object pointers
        // and one without, hence two runs. "|| true" keeps a failed dump from failing the
        // installation under set -e.
        info.postinst = "#!/bin/sh\nset -e\nif [ \"$1\" = configure ]; then\n"
                        "    " + java + " -Xshare:dump >/dev/null 2>&1 || true\n"
                        "    " + java + " -XX:-UseCompressedOops -Xshare:dump >/dev/null 2>&1 || true\nfi\n";
        // dpkg does not know files made after unpacking, so they are removed here; otherwise they
        // would keep the folder from going with the package. -f accepts that a dump may have made
        // none.
        info.prerm = "#!/bin/sh\nset -e\nrm -f " + server + "/classes.jsa " + server + "/classes_nocoops.jsa\n";
    }
    info.package = p.package;
    // --linux-app-release is the Debian revision.
    info.version = o.appVersion + (o.appRelease.empty() ? "" : "-" + o.appRelease);
    info.homepage = o.aboutUrl;
    info.arch = p.debArch;
    // The control file needs an address. The .invalid domain is reserved, so the substitute can
    // never belong to anyone.
    info.maintainer = o.vendor + " <" + (o.maintainer.empty() ? p.package + "@packages.invalid" : o.maintainer) + ">";
    info.synopsis = o.description;
    info.extended = o.name + " " + o.appVersion + " from " + o.vendor + ", installed in " + p.installDir +
                    " with the Korvane launcher.";
    // The generated page is the default; a page in the resource folder named after the launcher
    // replaces it whole. Added launchers keep their generated pages.
    info.manual = manualPage(p);
    if (!o.resourceDir.empty() && isFile(o.resourceDir + "/" + p.launcher + ".1"))
        info.manual = readFile(o.resourceDir + "/" + p.launcher + ".1");
    info.program = p.launcher;
    info.moreManuals = addedManualPages(p);
    info.copyright = copyrightText(p);
    // --resource-dir: the packager's own copyright file and manual page.
    if (!o.resourceDir.empty() && isFile(o.resourceDir + "/copyright")) info.copyright = readFile(o.resourceDir + "/copyright");
    info.epoch = p.epoch;
    // The runtime's part is empty for a bundled runtime, so the comma is added only when both
    // parts have text.
    std::string depends = runtimeDepends(p);
    if (!o.packageDeps.empty()) depends += (depends.empty() ? "" : ", ") + o.packageDeps;
    computeRelations(root, p.debArch, depends, info);
    buildDeb(root, info, out);
}

void archiveTar(const Plan& p, const std::string& root, const std::string& out) {
    step("archiving the tarball (tar, gzip)");
    buildTar(root, p.epoch, out);
}

// "My_App" becomes "my-app". Other characters pass through unchanged, so the result still has to
// be tested with validPackageName.
std::string debianPackageName(const std::string& n) {
    std::string out;
    for (unsigned char c : n) out += c == '_' ? '-' : static_cast<char>(tolower(c));
    return out;
}

// Debian's rule: at least two characters, a letter or digit first, then lower-case letters,
// digits, '+', '-' and '.'. "x" and "-app" are refused.
bool validPackageName(const std::string& n) {
    if (n.size() < 2 || !(islower(static_cast<unsigned char>(n[0])) || isdigit(static_cast<unsigned char>(n[0]))))
        return false;
    for (unsigned char c : n)
        if (!(islower(c) || isdigit(c) || c == '+' || c == '-' || c == '.')) return false;
    return true;
}

// Makes a tarball that depends only on the tree and the epoch. The files' times under root are
// changed in place.
void buildTar(const std::string& root, int64_t epoch, const std::string& out) {
    auto tar = findOnPath("tar");
    auto gzip = findOnPath("gzip");
    if (!tar || !gzip) throw Failure{format(packToolFailedMsg, "tar and gzip", "not on PATH")};
    setTimes(root, epoch);
    // out must end in ".gz": "app.tar.gz" gives "app.tar", and gzip then replaces that file with
    // one named exactly out.
    std::string plain = out.substr(0, out.size() - 3);
    // Sorted names, owner 0 and one fixed time keep the folder order, the user and the clock of
    // the build machine out of the archive. -C with "." makes the stored names relative to root.
    runChecked({*tar, "--sort=name", "--owner=0", "--group=0", "--numeric-owner", "--format=gnu",
                "--mtime=@" + std::to_string(epoch), "-cf", plain, "-C", root, "."});
    // -n: no name or time in the header, so equal content gives equal bytes.
    runChecked({*gzip, "-9n", "-f", plain});
}

}  // namespace pack
