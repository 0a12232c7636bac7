// SPDX-License-Identifier: Apache-2.0
// korvane-pack: turns a Java application (jars with a main class) into a
// Korvane installation, a tarball or a Debian package, for x86-64 or ARM64.
//
//   options -> checks (nothing written yet) -> staging folder in --dest
//   -> installation, runtime, desktop files -> archive -> rename into place
//
// Every failure throws one Failure with the user's message; the staging
// folder's owner removes it, so --dest never holds half an output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

#include "shared/messages.h"
#include "pack/deb.h"
#include "pack/desktop.h"
#include "pack/jar.h"
#include "pack/modules.h"
#include "pack/plan.h"
#include "pack/repo.h"
#include "pack/rpm.h"
#include "pack/tools.h"
#include "pack/train.h"

#ifndef KORVANE_VERSION_TEXT
#error "KORVANE_VERSION_TEXT must name the Korvane version"
#endif
#ifndef KORVANE_PACK_HOST_ARCH
#error "KORVANE_PACK_HOST_ARCH must name the build's processor"
#endif

namespace pack {
namespace {

const std::string kVersion = KORVANE_VERSION_TEXT;
const std::string kLauncherJar = "org.korvane.pravint.launcher_" + kVersion + ".jar";
const std::string kAppJar = "org.korvane.pravint.app_" + kVersion + ".jar";
const std::string kLibrary = "korvane_" + kVersion + ".so";
// An icon or splash is read at every start: larger ones cost seconds and
// gigabytes there, so they are refused here.
constexpr unsigned kImagePixels = 4096;
constexpr uint64_t kImageBytes = 8u << 20;

enum Kind { VALUE, LIST, SET_TRUE, SET_FALSE };

struct OptionRow {
    const char* name;
    Kind kind;
    std::string Options::*text;
    std::vector<std::string> Options::*list;
    bool Options::*flag;
};

const OptionRow optionTable[] = {
    {"--name", VALUE, &Options::name, nullptr, nullptr},
    {"--app-id", VALUE, &Options::appId, nullptr, nullptr},
    {"--app-version", VALUE, &Options::appVersion, nullptr, nullptr},
    {"--vendor", VALUE, &Options::vendor, nullptr, nullptr},
    {"--description", VALUE, &Options::description, nullptr, nullptr},
    {"--copyright", VALUE, &Options::copyright, nullptr, nullptr},
    {"--license-file", VALUE, &Options::licenseFile, nullptr, nullptr},
    {"--input", VALUE, &Options::input, nullptr, nullptr},
    {"--main-jar", VALUE, &Options::mainJar, nullptr, nullptr},
    {"--main-class", VALUE, &Options::mainClass, nullptr, nullptr},
    {"--module-path", LIST, nullptr, &Options::modulePath, nullptr},
    {"-p", LIST, nullptr, &Options::modulePath, nullptr},
    {"--module", VALUE, &Options::module, nullptr, nullptr},
    {"-m", VALUE, &Options::module, nullptr, nullptr},
    {"--java-options", LIST, nullptr, &Options::javaOptions, nullptr},
    {"--arguments", LIST, nullptr, &Options::arguments, nullptr},
    {"--icon", VALUE, &Options::icon, nullptr, nullptr},
    {"--splash", VALUE, &Options::splash, nullptr, nullptr},
    {"--file-associations", LIST, nullptr, &Options::fileAssociations, nullptr},
    {"--linux-app-category", VALUE, &Options::category, nullptr, nullptr},
    {"--type", VALUE, &Options::type, nullptr, nullptr},
    {"--dest", VALUE, &Options::dest, nullptr, nullptr},
    {"--arch", VALUE, &Options::arch, nullptr, nullptr},
    {"--runtime", VALUE, &Options::runtime, nullptr, nullptr},
    {"--add-modules", LIST, nullptr, &Options::addModules, nullptr},
    {"--linux-package-name", VALUE, &Options::packageName, nullptr, nullptr},
    {"--linux-deb-maintainer", VALUE, &Options::maintainer, nullptr, nullptr},
    {"--linux-rpm-license-type", VALUE, &Options::rpmLicense, nullptr, nullptr},
    {"--update-repo", VALUE, &Options::updateRepo, nullptr, nullptr},
    {"--update-key", VALUE, &Options::updateKey, nullptr, nullptr},
    {"--linux-package-deps", VALUE, &Options::packageDeps, nullptr, nullptr},
    {"--temp", VALUE, &Options::temp, nullptr, nullptr},
    {"--launcher-name", VALUE, &Options::launcherName, nullptr, nullptr},
    {"--verbose", SET_TRUE, nullptr, nullptr, &Options::verbose},
    {"--runtime-image", VALUE, &Options::runtimeImage, nullptr, nullptr},
    {"--jlink-options", LIST, nullptr, &Options::jlinkOptions, nullptr},
    {"--linux-app-release", VALUE, &Options::appRelease, nullptr, nullptr},
    {"--about-url", VALUE, &Options::aboutUrl, nullptr, nullptr},
    {"--linux-menu-group", VALUE, &Options::category, nullptr, nullptr},
    {"--resource-dir", VALUE, &Options::resourceDir, nullptr, nullptr},
    {"--install-dir", VALUE, &Options::installDir, nullptr, nullptr},
    {"--startup-cache", SET_TRUE, nullptr, nullptr, &Options::startupCache},
    {"--no-startup-cache", SET_FALSE, nullptr, nullptr, &Options::startupCache},
    {"--open-files", VALUE, &Options::openFiles, nullptr, nullptr},
    {"--training-args", VALUE, &Options::trainingArgs, nullptr, nullptr},
    {"--training-command", VALUE, &Options::trainingCommand, nullptr, nullptr},
    {"--training-time", VALUE, &Options::trainingTime, nullptr, nullptr},
    {"--no-training", SET_FALSE, nullptr, nullptr, &Options::training},
    {"--single-instance", SET_TRUE, nullptr, nullptr, &Options::singleInstance},
    {"--exit-hook", SET_TRUE, nullptr, nullptr, &Options::exitHook},
    {"--help", SET_TRUE, nullptr, nullptr, &Options::help},
    {"-h", SET_TRUE, nullptr, nullptr, &Options::help},
    {"--version", SET_TRUE, nullptr, nullptr, &Options::version},
};

Options parseOptions(int argc, char** argv) {
    Options o;
    o.arch = KORVANE_PACK_HOST_ARCH;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inlineValue = true;
        }
        const OptionRow* row = nullptr;
        for (const auto& r : optionTable)
            if (arg == r.name) row = &r;
        if (!row) throw Failure{format(packUnknownOptionMsg, argv[i])};
        if (row->kind == SET_TRUE || row->kind == SET_FALSE) {
            if (inlineValue) throw Failure{format(packUnknownOptionMsg, argv[i])};
            o.*(row->flag) = row->kind == SET_TRUE;
            continue;
        }
        if (!inlineValue) {
            if (++i >= argc) throw Failure{format(packMissingValueMsg, arg.c_str())};
            value = argv[i];
        }
        if (row->kind == VALUE) o.*(row->text) = value;
        else (o.*(row->list)).push_back(value);
    }
    return o;
}

bool oneLine(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    // UTF-8: desktop entries and AppStream files are UTF-8 text.
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

bool validName(const std::string& n) {
    if (n.empty() || n.size() > 64 || !isalpha(static_cast<unsigned char>(n[0]))) return false;
    for (unsigned char c : n)
        if (!(isalnum(c) || c == '_' || c == '-')) return false;
    return true;
}

std::string jarBaseName(const std::string& jar) {
    std::string n = baseName(jar);
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".jar") == 0) n.resize(n.size() - 4);
    return n;
}

std::string fileNameOf(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        bool keep = c < 0x80 && (isalnum(c) || c == '_' || c == '-');
        if (keep) out += static_cast<char>(c);
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    size_t first = 0;
    while (first < out.size() && !isalpha(static_cast<unsigned char>(out[first]))) ++first;
    out = out.substr(first);
    return validName(out) ? out : (out.size() > 64 && validName(out.substr(0, 64)) ? out.substr(0, 64) : "");
}

bool validAppId(const std::string& id) {
    int parts = 0;
    std::stringstream in(id);
    for (std::string part; std::getline(in, part, '.');) {
        if (part.empty() || isdigit(static_cast<unsigned char>(part[0]))) return false;
        for (unsigned char c : part)
            if (!(isalnum(c) || c == '_' || c == '-')) return false;
        ++parts;
    }
    return parts >= 3 && id.back() != '.' && id.size() <= 255;
}

// local.<vendor>.<package>.<name>, each part kept to letters, digits and '_'
// (no '-', which a bus name made of it should not hold).
std::string defaultAppId(const std::string& vendor, const std::string& package, const std::string& name) {
    // AppStream wants the domain part (local.<vendor>) in lower case.
    auto part = [](const std::string& text, bool lower) {
        std::string out;
        for (unsigned char c : text)
            out += isalnum(c) && c < 0x80 ? static_cast<char>(lower ? tolower(c) : c) : '_';
        if (out.empty() || isdigit(static_cast<unsigned char>(out[0]))) out = "_" + out;
        return out;
    };
    return "local." + part(vendor, true) + "." + part(package, false) + "." + part(name, false);
}

bool validVersion(const std::string& v) {
    if (v.empty() || !isdigit(static_cast<unsigned char>(v[0])) || v.size() > 64) return false;
    for (unsigned char c : v)
        if (!(isalnum(c) || c == '.' || c == '+' || c == '~')) return false;
    return true;
}

// Split at blanks; single or double quotes keep blanks inside one option.
std::vector<std::string> splitOptions(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    bool any = false;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
            else cur += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            any = true;
        } else if (c == ' ' || c == '\t') {
            if (any || !cur.empty()) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.empty()) out.push_back(cur);
    return out;
}

std::string debArchOf(const std::string& arch) { return arch == "aarch64" ? "arm64" : "amd64"; }

// Where the launchers of each processor and the application launcher jar
// are: share/korvane-pack beside the bin folder holding this program.
std::string dataFolder() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    return self.parent_path().parent_path().string() + "/share/korvane-pack";
}

// An icon or splash: a PNG or SVG by its content, within the limits a start
// can afford to read and draw, and whole.
Image checkImage(const char* what, const std::string& file) {
    Image image = sniffImage(file);
    if (image.kind == Image::None) throw Failure{format(packBadImageMsg, what, file.c_str())};
    if (image.bytes > kImageBytes) throw Failure{format(packImageBytesMsg, what, file.c_str(), static_cast<unsigned long long>(kImageBytes >> 20))};
    if (image.kind == Image::Png && (image.width > kImagePixels || image.height > kImagePixels))
        throw Failure{format(packImagePixelsMsg, what, file.c_str(), image.width, image.height, kImagePixels)};
    if (!image.whole) throw Failure{format(packImageCutMsg, what, file.c_str())};
    return image;
}

// Debian relations as the packager writes them: names, versions in
// parentheses, ',' and '|' between; no line breaks.
bool validRelations(const std::string& text) {
    if (!oneLine(text)) return false;
    for (unsigned char c : text)
        if (!(isalnum(c) || strchr(" ,|()<>=.+-~:", c))) return false;
    return true;
}

std::string appImageName(const Plan& p) { return p.launcher; }
std::string packageFileName(const Plan& p, const char* suffix) {
    std::string release = p.o.appRelease.empty() ? "" : "-" + p.o.appRelease;
    return p.package + "_" + p.o.appVersion + release + "_" + p.debArch + suffix;
}

// The output types, one row each: --type word, file name in --dest, layout,
// archive step, and what the row needs before anything is written.
const OutputType outputTable[] = {
    {"app-image", appImageName, Layout::appImage, nullptr, false, nullptr, nullptr,
     [](const Plan& p) { return format(packRunImageMsg, (p.target + "/" + p.launcher).c_str(), p.target.c_str()); }, false},
    {"tar", [](const Plan& p) { return packageFileName(p, ".tar.gz"); }, Layout::system, archiveTar, true, nullptr,
     nullptr, [](const Plan& p) { return format(packInstallTarMsg, p.target.c_str()); }, false},
    {"deb", [](const Plan& p) { return packageFileName(p, ".deb"); }, Layout::system, archiveDeb, true, "dpkg-deb",
     packNoDpkgDebMsg, [](const Plan& p) { return format(packInstallDebMsg, p.target.c_str()); }, true},
    // The RPM carries the runtime's class archive made here (no scriptlets).
    {"rpm", rpmFileName, Layout::system, archiveRpm, true, "rpmbuild", packNoRpmbuildMsg,
     [](const Plan& p) { return format(packInstallRpmMsg, p.target.c_str()); }, false},
};

const OutputType* outputType(const std::string& word) {
    for (const auto& row : outputTable)
        if (word == row.type) return &row;
    return nullptr;
}

// "app-image, tar or deb", from the rows.
std::string outputTypeWords() {
    std::string words;
    size_t n = std::size(outputTable);
    for (size_t i = 0; i < n; ++i)
        words += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(outputTable[i].type);
    return words;
}

void check(Plan& p) {
    Options& o = p.o;
    // A modular application names its module instead of a main jar; its
    // --input, if any, holds class-path jars and files.
    checkModuleOptions(p);
    bool modular = !o.module.empty();
    if (!modular && o.input.empty()) throw Failure{format(packRequiredMsg, "--input")};
    if (!modular && o.mainJar.empty()) throw Failure{format(packRequiredMsg, "--main-jar")};
    if (o.name.empty()) o.name = modular ? p.modular.module.substr(p.modular.module.rfind('.') + 1) : jarBaseName(o.mainJar);
    if (o.name.empty() || o.name.size() > 200 || !oneLine(o.name)) throw Failure{packBadNameMsg};
    // The launcher's file name (also the desktop file's name and the
    // windows' class): the name's letters, digits, '_' and '-', other runs as
    // one '-'; from the main jar's name when that gives nothing usable.
    p.launcher = o.launcherName;
    if (p.launcher.empty()) p.launcher = fileNameOf(o.name);
    if (p.launcher.empty()) p.launcher = fileNameOf(jarBaseName(o.mainJar));
    if (p.launcher.empty()) p.launcher = "app";
    if (!validName(p.launcher)) throw Failure{format(packBadLauncherNameMsg, p.launcher.c_str())};
    // Where a package puts the installation: absolute, plain, not a system folder itself.
    p.installDir = o.installDir.empty() ? "/opt/" + p.launcher : o.installDir;
    {
        std::string normal = std::filesystem::path(p.installDir).lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        bool plain = p.installDir[0] == '/' && oneLine(p.installDir) && normal.find("/..") == std::string::npos &&
                     p.installDir.find_first_of(" %\"\\") == std::string::npos;
        for (const char* system : {"/", "/opt", "/usr", "/usr/bin", "/usr/share", "/usr/lib", "/etc", "/var", "/bin", "/lib"})
            plain = plain && normal != system;
        if (!plain) throw Failure{format(packBadInstallDirMsg, p.installDir.c_str())};
        p.installDir = normal;
    }
    p.output = outputType(o.type);
    if (!p.output) throw Failure{format(packBadChoiceMsg, "--type", o.type.c_str(), outputTypeWords().c_str())};
    if (o.arch != "x86_64" && o.arch != "aarch64")
        throw Failure{format(packBadChoiceMsg, "--arch", o.arch.c_str(), "x86_64 or aarch64")};
    if (o.runtime != "system" && o.runtime != "bundled")
        throw Failure{format(packBadChoiceMsg, "--runtime", o.runtime.c_str(), "system or bundled")};
    if (!o.runtimeImage.empty()) {
        // A prepared runtime is bundled as it is, instead of jlink's.
        o.runtime = "bundled";
        o.runtimeImage = absolute(o.runtimeImage);
        if (!isFile(o.runtimeImage + "/release") || !isFile(o.runtimeImage + "/lib/server/libjvm.so"))
            throw Failure{format(packBadRuntimeImageMsg, o.runtimeImage.c_str())};
    }
    if (!o.appRelease.empty() && !validVersion("0" + o.appRelease))
        throw Failure{format(packBadVersionMsg, o.appRelease.c_str())};
    if (!o.aboutUrl.empty() && (!oneLine(o.aboutUrl) || (o.aboutUrl.rfind("https://", 0) != 0 && o.aboutUrl.rfind("http://", 0) != 0) ||
                                o.aboutUrl.find_first_of(" <>\"") != std::string::npos))
        throw Failure{format(packBadUrlMsg, o.aboutUrl.c_str())};
    if (!o.resourceDir.empty() && !isDir(o.resourceDir)) throw Failure{format(packNoInputMsg, o.resourceDir.c_str())};
    for (const auto& j : o.jlinkOptions)
        if (!oneLine(j)) throw Failure{format(packBadTextMsg, "--jlink-options")};
    if (!validVersion(o.appVersion)) throw Failure{format(packBadVersionMsg, o.appVersion.c_str())};
    if (o.trainingTime.empty() || o.trainingTime.size() > 4 ||
        o.trainingTime.find_first_not_of("0123456789") != std::string::npos || atoi(o.trainingTime.c_str()) < 1 ||
        atoi(o.trainingTime.c_str()) > 3600)
        throw Failure{format(packBadTrainingTimeMsg, o.trainingTime.c_str())};
    p.package = o.packageName.empty() ? debianPackageName(p.launcher) : o.packageName;
    if (p.output->packageNamed && !validPackageName(p.package))
        throw Failure{format(packBadPackageNameMsg, p.package.c_str())};
    if (o.description.empty()) o.description = "Java desktop application";
    // AppStream wants a reverse-DNS id; "local." marks one nobody assigned.
    // The vendor is part of it: the running instance's bus name comes from
    // the id, and two vendors' "Notes" must not share one instance.
    if (o.appId.empty()) o.appId = defaultAppId(o.vendor, p.package, o.name);
    if (!validAppId(o.appId)) throw Failure{format(packBadAppIdMsg, o.appId.c_str())};
    for (auto [what, value] : {std::pair{"--description", &o.description}, {"--vendor", &o.vendor},
                               {"--copyright", &o.copyright}, {"--linux-app-category", &o.category},
                               {"--linux-deb-maintainer", &o.maintainer}, {"--main-class", &o.mainClass},
                               {"--linux-rpm-license-type", &o.rpmLicense}})
        if (!oneLine(*value)) throw Failure{format(packBadTextMsg, what)};
    for (const auto& j : o.javaOptions)
        if (!oneLine(j)) throw Failure{format(packBadTextMsg, "--java-options")};
    if (!o.openFiles.empty()) {
        auto hash = o.openFiles.find('#');
        if (hash == std::string::npos || hash == 0 || hash + 1 == o.openFiles.size() || !oneLine(o.openFiles))
            throw Failure{format(packBadOpenFilesMsg, o.openFiles.c_str())};
        // A handler is only useful when later starts hand their files over.
        o.singleInstance = true;
    }
    p.id = p.launcher;  // the desktop file's and icon's name: Wayland desktops match it with the app_id
    p.debArch = debArchOf(o.arch);

    if (!o.input.empty()) {
        p.input = absolute(o.input);
        if (!isDir(p.input)) throw Failure{format(packNoInputMsg, o.input.c_str())};
        const InputEntry* main = nullptr;
        if (modular) {
            p.inputEntries = scanInput(p.input);
        } else {
            if (!oneLine(o.mainJar)) throw Failure{format(packBadTextMsg, "--main-jar")};
            if (o.mainJar[0] == '/') throw Failure{format(packAbsoluteJarMsg, o.mainJar.c_str(), o.input.c_str())};
            std::string mainRel = std::filesystem::path(o.mainJar).lexically_normal().string();
            if (mainRel == "." || mainRel.rfind("..", 0) == 0) throw Failure{format(packJarOutsideMsg, o.mainJar.c_str())};
            p.inputEntries = scanInput(p.input);
            for (const auto& e : p.inputEntries)
                if (e.rel == mainRel && e.kind != InputEntry::Folder) main = &e;
            if (!main || !isFile(main->source)) throw Failure{format(packNoJarMsg, (p.input + "/" + mainRel).c_str())};
            p.mainJarRel = mainRel;
        }
        // The class path: the main jar, then the other top-level jars in name
        // order; a jar reached twice (an alias link to a versioned jar) once.
        std::vector<const InputEntry*> jars;
        if (main) jars.push_back(main);
        for (const auto& e : p.inputEntries)
            if (e.kind != InputEntry::Folder && e.rel.find('/') == std::string::npos && e.rel.size() > 4 &&
                e.rel.compare(e.rel.size() - 4, 4, ".jar") == 0 && isFile(e.source))
                jars.push_back(&e);
        std::set<std::string> seen;
        for (const InputEntry* e : jars) {
            if (!seen.insert(e->source).second) continue;
            // The Class-Path is a list of URLs, which name files in UTF-8.
            if (!oneLine(e->rel)) throw Failure{format(packJarNameMsg, (p.input + "/" + e->rel).c_str())};
            if (!looksLikeZip(e->source)) throw Failure{format(packNotZipMsg, (p.input + "/" + e->rel).c_str())};
            p.jarRels.push_back(e->rel);
        }
    }

    if (!o.icon.empty()) p.icon = checkImage("icon", o.icon);
    if (!o.splash.empty()) p.splash = checkImage("splash", o.splash);
    for (const auto& j : o.javaOptions)
        for (const auto& w : splitOptions(j))
            if (w.find('$') != std::string::npos && w.rfind("-D", 0) != 0 &&
                (w.find("$APPDIR") != std::string::npos || w.find("$BINDIR") != std::string::npos ||
                 w.find("$ROOTDIR") != std::string::npos))
                throw Failure{format(packFolderWordMsg, w.c_str())};
    for (const auto& a : o.arguments)
        if (!oneLine(a)) throw Failure{format(packBadTextMsg, "--arguments")};
    if (!o.packageDeps.empty() && !validRelations(o.packageDeps))
        throw Failure{format(packBadDepsMsg, o.packageDeps.c_str())};
    for (const auto& f : o.fileAssociations) p.associations.push_back(readAssociation(f));
    if (o.updateRepo.empty() != o.updateKey.empty()) throw Failure{packUpdateNeedsBothMsg};
    if (!o.updateRepo.empty()) checkUpdateSource(o.updateRepo, o.updateKey);
    if (!o.licenseFile.empty() && !isFile(o.licenseFile))
        throw Failure{format(packUnreadableMsg, o.licenseFile.c_str(), "no such file")};

    p.data = dataFolder();
    for (std::string f : {p.data + "/" + o.arch + "/korvane", p.data + "/" + o.arch + "/" + kLibrary})
        if (!isFile(f)) throw Failure{format(packNoLaunchersMsg, o.arch.c_str(), (p.data + "/" + o.arch).c_str())};
    if (!isFile(p.data + "/" + kAppJar)) throw Failure{format(packNoLaunchersMsg, o.arch.c_str(), p.data.c_str())};
}

AppFacts inspect(const Plan& p, const Jdk& jdk, const std::string& work) {
    AppFacts f;
    if (!p.o.module.empty()) {
        // From the module's descriptor and class (resolveModules).
        f.mainClass = p.modular.mainClass;
        f.mainInManifest = true;
        f.feature = std::max(17, p.modular.feature);
        return f;
    }
    std::string mainJar = p.input + "/" + p.mainJarRel;
    auto manifest = readManifest(jdk, mainJar, work);
    std::string listed = manifest.count("Main-Class") ? manifest["Main-Class"] : "";
    while (!listed.empty() && isspace(static_cast<unsigned char>(listed.back()))) listed.pop_back();
    f.mainClass = p.o.mainClass.empty() ? listed : p.o.mainClass;
    if (f.mainClass.empty()) throw Failure{format(packNoMainClassMsg, mainJar.c_str())};
    f.mainInManifest = f.mainClass == listed;
    int feature = 0;
    for (const auto& rel : p.jarRels) {
        feature = classFeature(jdk, p.input + "/" + rel, f.mainClass, work);
        if (feature > 0) break;
    }
    if (feature == 0) throw Failure{format(packMainClassMissingMsg, f.mainClass.c_str(), p.o.input.c_str())};
    f.feature = std::max(17, feature);
    f.vmOptions = manifestVmOptions(manifest);
    return f;
}

std::string iniText(const Plan& p, const AppFacts& facts, const std::string& splashBundle) {
    const Options& o = p.o;
    std::string ini = "# " + p.launcher + ": written by korvane-pack " + kVersion + "\n";
    ini += "-name\n" + o.name + "\n";
    if (!splashBundle.empty()) ini += "-showsplash\n" + splashBundle + "\n";
    if (o.singleInstance) ini += "--launcher.defaultAction\nopenFile\n";
    if (o.startupCache) ini += "--launcher.startupCache\n";
    if (o.exitHook) ini += "--launcher.exitHook\n";
    // The running instance's bus name is made of it.
    ini += "--launcher.appId\n" + o.appId + "\n";
    if (o.runtime == "bundled") {
        // In process, from the installation's own runtime (relative to the launcher).
        ini += "-vm\njre/lib/server/libjvm.so\n";
    } else {
        ini += "--launcher.requiredJavaVersion\n" + std::to_string(facts.feature) + "\n";
    }
    // The application's jars reach the system class path through the launcher
    // jar's Class-Path, so no class path property is written.
    ini += "-vmargs\n";
    ini += moduleIniLines(p);
    if (p.o.module.empty() && (!facts.mainInManifest || p.mainJarRel != p.jarRels.front()))
        ini += "-Dkorvane.app.main=" + facts.mainClass + "\n";
    if (!o.openFiles.empty()) ini += "-Dkorvane.app.openFiles=" + o.openFiles + "\n";
    for (const auto& v : facts.vmOptions) ini += v + "\n";
    for (const auto& j : o.javaOptions)
        for (const auto& w : splitOptions(j)) ini += w + "\n";
    // The default program arguments, as jpackage's --arguments: the
    // application gets them when the user gives none.
    int n = 0;
    for (const auto& a : o.arguments)
        for (const auto& w : splitOptions(a)) ini += "-Dkorvane.app.argument." + std::to_string(++n) + "=" + w + "\n";
    return ini;
}

// share is where the files go now, finalShare where they are once in place.
// The hicolor theme's listed sizes for applications' icons.
const unsigned kThemeSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

unsigned themeSize(unsigned width, unsigned height) {
    unsigned side = std::max(width, height);
    for (unsigned s : kThemeSizes)
        if (s >= side) return s;
    return kThemeSizes[std::size(kThemeSizes) - 1];
}

void writeDesktopFiles(const Plan& p, const Jdk& jdk, const std::string& work, const std::string& share,
                       const std::string& finalShare, const std::string& exec, bool themeIcon) {
    const Options& o = p.o;
    DesktopInfo info;
    info.id = o.appId;
    info.desktopId = p.id;
    info.name = o.name;
    info.summary = o.description;
    info.vendor = o.vendor;
    info.version = o.appVersion;
    info.category = o.category;
    info.exec = exec;
    info.launcher = p.launcher;
    info.date = isoDate(p.epoch);
    info.url = o.aboutUrl;
    info.associations = p.associations;

    std::string iconSource = o.icon.empty() ? p.data + "/korvane.svg" : o.icon;
    bool svg = o.icon.empty() || p.icon.kind == Image::Svg;
    // A PNG goes into a size the hicolor theme lists (else menus show none):
    // padded to the next listed square, or scaled down to the largest.
    unsigned size = svg ? 0 : themeSize(p.icon.width, p.icon.height);
    std::string iconRel = "/icons/hicolor/" +
                          (svg ? std::string("scalable") : std::to_string(size) + "x" + std::to_string(size)) +
                          "/apps/" + p.id + (svg ? ".svg" : ".png");
    makeDirs(dirName(share + iconRel));
    if (svg || (p.icon.width == size && p.icon.height == size)) copyFile(iconSource, share + iconRel);
    else fitImage(jdk, iconSource, share + iconRel, size, work);
    info.icon = themeIcon ? p.id : finalShare + iconRel;

    makeDirs(share + "/applications");
    // --resource-dir: the packager's own entry instead of the one written here.
    std::string ownEntry = o.resourceDir + "/" + p.id + ".desktop";
    if (!o.resourceDir.empty() && isFile(ownEntry)) copyFile(ownEntry, share + "/applications/" + p.id + ".desktop");
    else writeFile(share + "/applications/" + p.id + ".desktop", desktopEntry(info));
    makeDirs(share + "/metainfo");
    writeFile(share + "/metainfo/" + o.appId + ".metainfo.xml", metainfo(info));
    std::string mime = mimeTypes(info);
    if (!mime.empty()) {
        makeDirs(share + "/mime/packages");
        writeFile(share + "/mime/packages/" + p.id + ".xml", mime);
    }
}

// jlink's output as a package wants it: ELF files stripped (with the strip
// of the runtime's processor, where there is one), and Debian's modes
// instead of jlink's read-only 0444.
void tidyRuntime(const Plan& p, const std::string& jre) {
    std::vector<std::string> elves;
    for (const auto& rel : listTree(jre)) {
        std::string path = jre + "/" + rel;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            chmod(path.c_str(), 0755);
        } else if (S_ISREG(st.st_mode)) {
            chmod(path.c_str(), (st.st_mode & 0111) ? 0755 : 0644);
            if (elfNeeds(path).elf) elves.push_back(path);
        }
    }
    auto strip = findOnPath(p.o.arch == KORVANE_PACK_HOST_ARCH ? "strip" : p.o.arch + "-linux-gnu-strip");
    if (!strip) {
        fprintf(stderr, packWarningMsg, format(packNoStripMsg, p.o.arch.c_str()).c_str());
        return;
    }
    std::vector<std::string> argv{*strip, "--strip-unneeded"};
    argv.insert(argv.end(), elves.begin(), elves.end());
    if (!elves.empty()) runChecked(argv);
}

// The Java modules a bundled runtime is linked from.
std::string jmodsFolder(const Plan& p, const Jdk& jdk) {
    if (p.o.arch == KORVANE_PACK_HOST_ARCH) return jdk.home + "/jmods";
    return "/usr/lib/jvm/java-" + std::to_string(jdk.feature) + "-openjdk-" + p.debArch + "/jmods";
}

// --add-modules names modules the JDK has (where its jmods tell).
void checkModules(const Plan& p, const Jdk& jdk) {
    std::string jmods = jmodsFolder(p, jdk);
    // Modules of the module path are found when it is resolved.
    if (p.o.runtime != "bundled" || !isFile(jmods + "/java.base.jmod") || usesModules(p)) return;
    for (const auto& list : p.o.addModules) {
        std::stringstream in(list);
        for (std::string m; std::getline(in, m, ',');)
            if (!m.empty() && !isFile(jmods + "/" + m + ".jmod"))
                throw Failure{format(packUnknownModuleMsg, m.c_str(), jmods.c_str())};
    }
}

void bundleRuntime(const Plan& p, const Jdk& jdk, const std::string& inst, const std::string& work) {
    std::set<std::string> modules(p.o.addModules.begin(), p.o.addModules.end());
    std::vector<std::string> jars;
    if (modules.empty())
        for (const auto& rel : p.jarRels) jars.push_back(p.input + "/" + rel);
    jars.push_back(p.data + "/" + kAppJar);
    step("finding the modules the application needs (jdeps)");
    for (const auto& m : jdepsModules(jdk, jars, jdk.feature)) modules.insert(m);
    std::vector<std::string> modulePath;
    addJlinkModules(p, modulePath, modules);
    std::vector<std::string> split;
    for (const auto& m : modules) {
        std::stringstream in(m);
        for (std::string part; std::getline(in, part, ',');)
            if (!part.empty()) split.push_back(part);
    }
    std::string list;
    for (const auto& m : std::set<std::string>(split.begin(), split.end())) list += (list.empty() ? "" : ",") + m;

    bool native = p.o.arch == KORVANE_PACK_HOST_ARCH;
    std::string jmods = jmodsFolder(p, jdk);
    // A JDK of this processor without jmods (Java 24 and later may ship so)
    // can link from its own run-time image, where its jlink supports that.
    bool ownImage = native && !isFile(jmods + "/java.base.jmod");
    if (!ownImage && !isFile(jmods + "/java.base.jmod"))
        throw Failure{format(packNoJmodsMsg, p.o.arch.c_str(), jmods.c_str(), jdk.feature, p.debArch.c_str())};
    std::vector<std::string> argv{jdk.jlink()};
    if (!ownImage) modulePath.insert(modulePath.begin(), jmods);
    std::string pathText;
    for (const auto& entry : modulePath) pathText += (pathText.empty() ? "" : ":") + entry;
    if (!pathText.empty()) argv.insert(argv.end(), {"--module-path", pathText});
    argv.insert(argv.end(), {"--add-modules", list, "--output", inst + "/jre", "--strip-debug", "--no-man-pages",
                             "--no-header-files"});
    for (const auto& j : p.o.jlinkOptions)
        for (const auto& w : splitOptions(j)) argv.push_back(w);
    // The start-up cache needs the runtime's own class archive; only a
    // runtime of this processor can make it here.
    if (native && p.o.startupCache && !p.output->classArchiveAtInstall) argv.push_back("--generate-cds-archive");
    (void)work;
    step("linking the runtime (jlink)");
    runChecked(argv);
    tidyRuntime(p, inst + "/jre");
}

void buildInstallation(const Plan& p, const Jdk& jdk, const AppFacts& facts, const std::string& inst, const std::string& work) {
    const Options& o = p.o;
    makeDirs(inst);
    std::string archDir = p.data + "/" + o.arch;
    copyFile(archDir + "/korvane", inst + "/" + p.launcher, 0755);
    std::string fragment = inst + "/plugins/org.korvane.pravint.launcher.gtk.linux." + o.arch + "_" + kVersion;
    makeDirs(fragment);
    copyFile(archDir + "/" + kLibrary, fragment + "/" + kLibrary);

    // The application launcher jar under the launcher jar's name, with the
    // application's jars on its Class-Path (relative to plugins/).
    std::string launcherJar = inst + "/plugins/" + kLauncherJar;
    copyFile(p.data + "/" + kAppJar, launcherJar);
    std::vector<std::string> urls;
    for (const auto& rel : p.jarRels) urls.push_back(classPathUrl("../app/" + rel));
    if (!urls.empty()) writeClassPath(jdk, launcherJar, urls, p.epoch, work);

    std::string bundle;
    if (!o.splash.empty()) {
        bundle = p.id + ".splash";
        std::string dir = inst + "/plugins/" + bundle + "_1.0.0";
        makeDirs(dir);
        if (p.splash.kind == Image::Svg) {
            copyFile(o.splash, dir + "/splash.svg");
        } else {
            copyFile(o.splash, dir + "/splash.png");
            std::string hi = o.splash.substr(0, o.splash.size() - (o.splash.size() > 4 ? 4 : 0)) + "@2x.png";
            if (sniffImage(hi).kind == Image::Png) copyFile(hi, dir + "/splash@2x.png");
            std::string svg = o.splash.substr(0, o.splash.size() - (o.splash.size() > 4 ? 4 : 0)) + ".svg";
            if (sniffImage(svg).kind == Image::Svg) copyFile(svg, dir + "/splash.svg");
        }
    }
    copyInput(p.inputEntries, inst + "/app");
    shipModules(p, inst);
    if (!o.runtimeImage.empty()) {
        step("copying the runtime image");
        std::error_code ec;
        std::filesystem::copy(o.runtimeImage, inst + "/jre", std::filesystem::copy_options::recursive, ec);
        if (ec) throw Failure{format(packWriteMsg, (inst + "/jre").c_str(), ec.message().c_str())};
        tidyRuntime(p, inst + "/jre");
    } else if (o.runtime == "bundled") {
        bundleRuntime(p, jdk, inst, work);
    }
    writeFile(inst + "/" + p.launcher + ".ini", iniText(p, facts, bundle));
}

// Where one layout puts things inside the staging folder, and what the
// desktop files name once the output is in place.
struct Placement {
    std::string root;        // the staged tree an archive step packs (the installation for an app image)
    std::string inst;        // the installation folder
    std::string share;       // where the desktop files go now
    std::string finalShare;  // ... and where they are once installed
    std::string exec;        // the program as the desktop entry names it
    bool themeIcon = false;  // the icon by theme name (installed into hicolor) or by path
};

Placement place(const Plan& p, const Staging& staging) {
    Placement w;
    if (p.output->layout == Layout::appImage) {
        w.inst = w.root = staging / p.launcher;
        w.share = w.inst + "/share";
        w.finalShare = p.target + "/share";
        w.exec = p.target + "/" + p.launcher;
    } else {
        w.root = staging / "root";
        w.inst = w.root + p.installDir;
        w.share = w.root + "/usr/share";
        w.finalShare = "/usr/share";
        w.exec = p.launcher;
        w.themeIcon = true;
    }
    return w;
}

std::string make(Plan& p) {
    Options& o = p.o;
    const OutputType& output = *p.output;
    p.epoch = buildTime();
    Jdk jdk = findJdk();
    if (output.tool && !findOnPath(output.tool)) throw Failure{output.noToolMsg};

    p.dest = absolute(o.dest);
    std::string file = output.fileName(p);
    p.target = p.dest + "/" + file;
    bool folder = output.archive == nullptr;
    if (folder && exists(p.target)) throw Failure{format(packExistsMsg, p.target.c_str())};
    // An app image's desktop entry names it by path: UTF-8 on one line, and
    // no '%' (GLib's launchers look for the program before they undo %%).
    if (output.layout == Layout::appImage && (!oneLine(p.target) || p.target.find('%') != std::string::npos))
        throw Failure{format(packBadDestMsg, p.dest.c_str())};
    checkModules(p, jdk);
    // The jars are read before anything is written to --dest.
    {
        const char* tmp = getenv("TMPDIR");
        Staging scratch(!o.temp.empty() ? absolute(o.temp) : tmp && *tmp == '/' ? tmp : "/tmp");
        if (usesModules(p)) resolveModules(p, jdk, scratch / "work");
        step("reading the jars");
        p.facts = inspect(p, jdk, scratch / "work");
    }
    makeDirs(p.dest);

    Staging staging(p.dest);
    std::string work = staging / "work";

    Placement w = place(p, staging);
    buildInstallation(p, jdk, p.facts, w.inst, work);
    writeDesktopFiles(p, jdk, work, w.share, w.finalShare, w.exec, w.themeIcon);
    if (output.layout == Layout::system) {
        makeDirs(w.root + "/usr/bin");
        // Between top-level folders a link is absolute; the launcher resolves it
        // to find its installation.
        std::string bin = w.root + "/usr/bin/" + p.launcher;
        if (symlink((p.installDir + "/" + p.launcher).c_str(), bin.c_str()) != 0)
            throw Failure{format(packWriteMsg, bin.c_str(), strerror(errno))};
    }
    removeTree(work);
    // Only a package manager's package keeps its users' sources current.
    if (!o.updateRepo.empty() && (o.type == "deb" || o.type == "rpm"))
        addUpdateSource(w.root, p.package, o.name, o.updateRepo, o.updateKey, o.type == "rpm");
    if (output.layout == Layout::system) trainStartupArchive(p, w.inst, p.installDir);
    else if (o.runtime == "bundled" && o.startupCache && o.training)
        printf(packNoTrainingMsg, "an app image is trained at its first start, where it is installed");

    std::string out = w.root;
    // Every time stamp of an app image as SOURCE_DATE_EPOCH says (an archive
    // step sets its own).
    bool fixedTime = false;
    buildTime(&fixedTime);
    if (folder && fixedTime) setTimes(w.root, p.epoch);
    if (!folder) {
        out = staging / file;
        output.archive(p, w.root, out);
    }
    if (stoppedBy()) throw Interrupted{};
    if (folder && exists(p.target)) throw Failure{format(packExistsMsg, p.target.c_str())};
    if (rename(out.c_str(), p.target.c_str()) != 0) throw Failure{format(packWriteMsg, p.target.c_str(), strerror(errno))};
    return p.target;
}

}  // namespace
}  // namespace pack

int main(int argc, char** argv) {
    using namespace pack;
    catchStopSignals();
    umask(022);
    if (argc > 1 && strcmp(argv[1], "repo") == 0) return repoMain(argc - 1, argv + 1);
    Plan plan;
    plan.version = kVersion;
    plan.hostArch = KORVANE_PACK_HOST_ARCH;
    try {
        plan.o = parseOptions(argc, argv);
        if (plan.o.help) {
            printf(packUsageMsg, KORVANE_PACK_HOST_ARCH);
            return 0;
        }
        if (plan.o.version) {
            printf(packVersionMsg, kVersion.c_str());
            return 0;
        }
        setVerbose(plan.o.verbose);
        check(plan);
        if (plan.o.verbose)
            fprintf(stderr, packNamesMsg, plan.o.name.c_str(), plan.launcher.c_str(), plan.package.c_str(), plan.o.appId.c_str());
        std::string made = make(plan);
        printf(packMadeMsg, made.c_str());
        fputs(plan.output->hint(plan).c_str(), stdout);
        return 0;
    } catch (const Failure& f) {
        fprintf(stderr, "%s\n", f.message.c_str());
        return 1;
    } catch (const Interrupted&) {
        fprintf(stderr, packInterruptedMsg, plan.dest.c_str());
        fputc('\n', stderr);
        return 128 + stoppedBy();
    } catch (const std::exception& e) {
        fprintf(stderr, packWriteMsg, plan.dest.c_str(), e.what());
        fputc('\n', stderr);
        return 1;
    }
}
