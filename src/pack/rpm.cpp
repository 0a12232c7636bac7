// SPDX-License-Identifier: Apache-2.0
// RPM packages, built by rpmbuild from the root korvane-pack laid out.
#include "pack/rpm.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>

#include "pack/deb.h"
#include "pack/tools.h"
#include "shared/messages.h"

namespace pack {

std::vector<std::string> rpmRequires(const std::string& root, const std::string& runtimeRequires) {
    TreeLibraries libs = treeLibraries(root);
    // RPM names a library by its soname and word size: every RPM distribution
    // provides these, whatever its packages are called.
    std::vector<std::string> out;
    for (const auto& [n, by] : libs.neededBy)
        if (!libs.provided.count(n) && !n.empty()) out.push_back(n + "()(64bit)");
    if (!libs.glibc.empty()) out.push_back("libc.so.6(GLIBC_" + libs.glibc + ")(64bit)");
    if (!runtimeRequires.empty()) out.push_back(runtimeRequires);
    return out;
}

namespace {

// Text in a spec is macro-expanded: a '%' of the user's stays one.
std::string specText(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string changelogDay(int64_t epoch) {
    time_t t = static_cast<time_t>(epoch);
    struct tm utc;
    gmtime_r(&t, &utc);
    return format("%s %s %02d %04d", englishDays[utc.tm_wday], englishMonths[utc.tm_mon], utc.tm_mday, utc.tm_year + 1900);
}

// Characters rpm's own scripts take inside their quotes as they are.
bool plainPath(const std::string& p) {
    for (unsigned char c : p)
        if (!(isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == '=')) return false;
    return true;
}

void gzipInto(const std::string& text, const std::string& out) {
    auto gzip = findOnPath("gzip");
    if (!gzip) throw Failure{format(packToolFailedMsg, "gzip", "not on PATH")};
    std::string plain = out.substr(0, out.size() - 3);
    writeFile(plain, text);
    // -n: no name or time in the header, so equal input gives equal bytes.
    runChecked({*gzip, "-9n", "-f", plain});
}

}  // namespace

std::string rpmSpec(const RpmInfo& info, const std::vector<std::string>& files) {
    std::string s;
    s += "Name: " + info.package + "\nVersion: " + info.version + "\nRelease: 1\n";
    s += "Summary: " + specText(info.summary) + "\nLicense: " + specText(info.license) + "\n";
    // Fedora no longer reads it, older tools and rpmlint still want one.
    s += "Group: Applications/Productivity\n";
    if (!info.url.empty()) s += "URL: " + specText(info.url) + "\n";
    s += "Vendor: " + specText(info.vendor) + "\nPackager: " + specText(info.packager) + "\n";
    // The Requires are computed here; rpm's own scan would find the bundled
    // runtime's private libraries too.
    s += "AutoReqProv: no\n";
    for (const auto& r : info.requires_) s += "Requires: " + specText(r) + "\n";
    for (const auto& r : info.recommends) s += "Recommends: " + specText(r) + "\n";
    // The description folded at 79 columns, as rpm's tools show it.
    s += "\n%description\n";
    std::string line;
    std::istringstream words(info.description);
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            s += specText(line) + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    s += specText(line) + "\n\n%prep\n\n%build\n\n";
    s += "%install\ncp -a \"$KORVANE_RPM_ROOT/.\" \"$RPM_BUILD_ROOT/\"\n\n";
    // No scriptlets: the RPM desktops' desktop-file-utils, hicolor-icon-theme
    // and shared-mime-info refresh their caches from file triggers.
    s += "%files\n%defattr(-,root,root,-)\n";
    std::set<std::string> owned;
    for (const auto& rel : files) {
        std::string path = "/" + rel;
        if (!path.empty() && path.back() == '/') path.pop_back();
        // A folder of its own under /opt is the package's, with all in it.
        if (rel == "opt/") continue;
        if (rel.rfind("opt/", 0) == 0) {
            std::string top = "/opt/" + rel.substr(4, rel.find('/', 4) - 4);
            if (owned.insert(top).second) s += "\"" + top + "\"\n";
            continue;
        }
        if (rel.back() == '/') {
            // Folders of the package's own, not the system's shared ones.
            if (rel == "usr/share/doc/" + info.package + "/") s += "%dir \"" + path + "\"\n";
            continue;
        }
        // Under /etc the user's to change: an upgrade keeps their version.
        if (rel.rfind("etc/", 0) == 0) s += "%config(noreplace) ";
        else if (rel.rfind("usr/share/doc/", 0) == 0) s += "%doc ";
        s += "\"" + path + "\"\n";
    }
    s += "\n%changelog\n* " + changelogDay(info.epoch) + " " + specText(info.packager) + " - " + info.version +
         "-1\n- Packaged with korvane-pack.\n";
    return s;
}

void buildRpm(const std::string& root, const RpmInfo& info, const std::string& out) {
    auto rpmbuild = findOnPath("rpmbuild");
    if (!rpmbuild) throw Failure{packNoRpmbuildMsg};
    std::string doc = root + "/usr/share/doc/" + info.package;
    makeDirs(doc);
    writeFile(doc + "/copyright", info.copyright);
    if (!info.manual.empty()) {
        makeDirs(root + "/usr/share/man/man1");
        gzipInto(info.manual, root + "/usr/share/man/man1/" + info.program + ".1.gz");
    }
    for (const auto& [program, text] : info.moreManuals) {
        makeDirs(root + "/usr/share/man/man1");
        gzipInto(text, root + "/usr/share/man/man1/" + program + ".1.gz");
    }
    std::vector<std::string> files = listTree(root);
    setTimes(root, info.epoch);

    // rpm's scripts take the top folder in quotes as it is: a path it would
    // misread gets a private folder instead.
    std::string parent = dirName(root);
    std::string top = parent + "/rpmbuild";
    std::string privateTop;
    if (!plainPath(top)) {
        char tmpl[] = "/tmp/korvane-rpm-XXXXXX";
        if (!mkdtemp(tmpl)) throw Failure{format(packWriteMsg, "/tmp", strerror(errno))};
        privateTop = tmpl;
        top = privateTop + "/rpmbuild";
    }
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            if (!dir.empty()) removeTree(dir);
        }
    } cleanup{privateTop.empty() ? top : privateTop};
    makeDirs(top + "/SPECS");
    std::string spec = top + "/SPECS/" + info.package + ".spec";
    writeFile(spec, rpmSpec(info, files));

    setenv("KORVANE_RPM_ROOT", root.c_str(), 1);
    setenv("SOURCE_DATE_EPOCH", std::to_string(info.epoch).c_str(), 1);
    std::vector<std::string> argv{*rpmbuild, "-bb", "--quiet", "--target", info.arch + "-linux",
        "--define", "_topdir " + top,
        "--define", "_buildhost korvane-pack",
        // The files as laid out: no stripping, no byte-compiling, no
        // debuginfo or build-id links of the launchers and runtime.
        "--define", "__os_install_post %{nil}",
        "--define", "__spec_install_post %{nil}",
        "--define", "debug_package %{nil}",
        "--define", "_build_id_links none",
        // Times and compression that give equal bytes for equal input.
        "--define", "use_source_date_epoch_as_buildtime 1",
        "--define", "clamp_mtime_to_source_date_epoch 1",
        "--define", "_binary_payload w9.gzdio",
        "--define", "_rpmfilename out.rpm",
        spec};
    ToolResult r = runTool(argv);
    unsetenv("KORVANE_RPM_ROOT");
    if (r.status != 0) throw Failure{format(packToolFailedMsg, "rpmbuild", r.output.c_str())};
    copyFile(top + "/RPMS/out.rpm", out);
}

std::string rpmFileName(const Plan& p) { return p.package + "-" + p.o.appVersion + "-1." + p.o.arch + ".rpm"; }

void archiveRpm(const Plan& p, const std::string& root, const std::string& out) {
    const Options& o = p.o;
    step("building the .rpm (rpmbuild)");
    RpmInfo info;
    info.package = p.package;
    info.version = o.appVersion;
    info.arch = o.arch;
    info.summary = o.description;
    info.description = o.name + " " + o.appVersion + " from " + o.vendor + ", installed in /opt/" + p.launcher +
                       " with the Korvane launcher.";
    info.license = o.rpmLicense;
    info.url = o.aboutUrl;
    info.vendor = o.vendor;
    info.packager = o.vendor + " <" + (o.maintainer.empty() ? p.package + "@packages.invalid" : o.maintainer) + ">";
    info.copyright = copyrightText(p);
    info.manual = manualPage(p);
    info.program = p.launcher;
    info.moreManuals = addedManualPages(p);
    info.epoch = p.epoch;
    // The RPM distributions' name of the system runtime's package.
    std::string runtime = o.runtime == "bundled" ? "" : "java-" + std::to_string(p.facts.feature) + "-openjdk-headless";
    info.requires_ = rpmRequires(root, runtime);
    // GTK is opened at run time: without it the launcher still starts.
    info.recommends = {"libgtk-3.so.0()(64bit)"};
    buildRpm(root, info, out);
}

}  // namespace pack
