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
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

#include "shared/messages.h"
#include "pack/deb.h"
#include "pack/desktop.h"
#include "pack/jar.h"
#include "pack/tools.h"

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

struct Options {
    std::string name, appId, appVersion = "1.0", vendor = "Unknown", description, copyright, licenseFile;
    std::string input, mainJar, mainClass, openFiles;
    std::vector<std::string> javaOptions;
    std::string icon, splash;
    std::vector<std::string> fileAssociations;
    std::string category = "Utility";
    std::string type = "app-image", dest = ".", arch = KORVANE_PACK_HOST_ARCH, runtime = "system";
    std::vector<std::string> addModules;
    std::string packageName, maintainer;
    bool startupCache = true, singleInstance = false, exitHook = false;
    bool help = false, version = false;
};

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
    {"--java-options", LIST, nullptr, &Options::javaOptions, nullptr},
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
    {"--startup-cache", SET_TRUE, nullptr, nullptr, &Options::startupCache},
    {"--no-startup-cache", SET_FALSE, nullptr, nullptr, &Options::startupCache},
    {"--open-files", VALUE, &Options::openFiles, nullptr, nullptr},
    {"--single-instance", SET_TRUE, nullptr, nullptr, &Options::singleInstance},
    {"--exit-hook", SET_TRUE, nullptr, nullptr, &Options::exitHook},
    {"--help", SET_TRUE, nullptr, nullptr, &Options::help},
    {"-h", SET_TRUE, nullptr, nullptr, &Options::help},
    {"--version", SET_TRUE, nullptr, nullptr, &Options::version},
};

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> ignoredArguments;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inlineValue = true;
        }
        if (arg == "--arguments") {
            if (!inlineValue && ++i >= argc) throw Failure{format(packMissingValueMsg, arg.c_str())};
            continue;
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

bool validPackageName(const std::string& n) {
    if (n.size() < 2 || !(islower(static_cast<unsigned char>(n[0])) || isdigit(static_cast<unsigned char>(n[0]))))
        return false;
    for (unsigned char c : n)
        if (!(islower(c) || isdigit(c) || c == '+' || c == '-' || c == '.')) return false;
    return true;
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

std::string lowerName(const std::string& n) {
    std::string out;
    for (unsigned char c : n) out += c == '_' ? '-' : static_cast<char>(tolower(c));
    return out;
}

// Where the launchers of each processor and the application launcher jar
// are: share/korvane-pack beside the bin folder holding this program.
std::string dataFolder() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    return self.parent_path().parent_path().string() + "/share/korvane-pack";
}

struct Plan {
    Options o;
    std::string id, package, debArch, data;
    std::string input, mainJarRel;          // input absolute; main jar relative to it
    std::vector<std::string> jarRels;       // class path order: main jar, then the other top-level jars
    Image icon, splash;
    std::vector<Association> associations;
    std::string dest, target;
    int64_t epoch = 0;
};

void check(Plan& p) {
    Options& o = p.o;
    if (o.input.empty()) throw Failure{format(packRequiredMsg, "--input")};
    if (o.mainJar.empty()) throw Failure{format(packRequiredMsg, "--main-jar")};
    if (o.name.empty()) {
        o.name = baseName(o.mainJar);
        if (o.name.size() > 4 && o.name.compare(o.name.size() - 4, 4, ".jar") == 0) o.name.resize(o.name.size() - 4);
    }
    if (!validName(o.name)) throw Failure{format(packBadNameMsg, o.name.c_str())};
    if (o.type != "app-image" && o.type != "tar" && o.type != "deb")
        throw Failure{format(packBadChoiceMsg, "--type", o.type.c_str(), "app-image, tar or deb")};
    if (o.arch != "x86_64" && o.arch != "aarch64")
        throw Failure{format(packBadChoiceMsg, "--arch", o.arch.c_str(), "x86_64 or aarch64")};
    if (o.runtime != "system" && o.runtime != "bundled")
        throw Failure{format(packBadChoiceMsg, "--runtime", o.runtime.c_str(), "system or bundled")};
    if (!validVersion(o.appVersion)) throw Failure{format(packBadVersionMsg, o.appVersion.c_str())};
    p.package = o.packageName.empty() ? lowerName(o.name) : o.packageName;
    if (!validPackageName(p.package)) throw Failure{format(packBadPackageNameMsg, p.package.c_str())};
    if (o.description.empty()) o.description = "Java desktop application";
    // AppStream wants a reverse-DNS id; "local." marks one nobody assigned.
    // The vendor is part of it: the running instance's bus name comes from
    // the id, and two vendors' "Notes" must not share one instance.
    if (o.appId.empty()) o.appId = defaultAppId(o.vendor, p.package, o.name);
    if (!validAppId(o.appId)) throw Failure{format(packBadAppIdMsg, o.appId.c_str())};
    for (auto [what, value] : {std::pair{"--description", &o.description}, {"--vendor", &o.vendor},
                               {"--copyright", &o.copyright}, {"--linux-app-category", &o.category},
                               {"--linux-deb-maintainer", &o.maintainer}, {"--main-class", &o.mainClass}})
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
    p.id = o.name;  // the desktop file's and icon's name: Wayland desktops match it with the app_id
    p.debArch = debArchOf(o.arch);

    p.input = absolute(o.input);
    if (!isDir(p.input)) throw Failure{format(packNoInputMsg, o.input.c_str())};
    std::string mainJar = absolute(p.input + "/" + o.mainJar);
    if (mainJar.rfind(p.input + "/", 0) != 0) throw Failure{format(packJarOutsideMsg, o.mainJar.c_str())};
    if (!isFile(mainJar)) throw Failure{format(packNoJarMsg, (p.input + "/" + o.mainJar).c_str())};
    p.mainJarRel = mainJar.substr(p.input.size() + 1);
    p.jarRels.push_back(p.mainJarRel);
    std::vector<std::string> others;
    for (const auto& e : std::filesystem::directory_iterator(p.input)) {
        std::string n = e.path().filename().string();
        if (e.is_regular_file() && n.size() > 4 && n.compare(n.size() - 4, 4, ".jar") == 0 && n != p.mainJarRel)
            others.push_back(n);
    }
    std::sort(others.begin(), others.end());
    p.jarRels.insert(p.jarRels.end(), others.begin(), others.end());

    if (!o.icon.empty()) {
        p.icon = sniffImage(o.icon);
        if (p.icon.kind == Image::None) throw Failure{format(packBadImageMsg, "icon", o.icon.c_str())};
        if (p.icon.kind == Image::Png && p.icon.width != p.icon.height)
            throw Failure{format(packNotSquareMsg, o.icon.c_str(), p.icon.width, p.icon.height)};
    }
    if (!o.splash.empty()) {
        p.splash = sniffImage(o.splash);
        if (p.splash.kind == Image::None) throw Failure{format(packBadImageMsg, "splash", o.splash.c_str())};
    }
    for (const auto& f : o.fileAssociations) p.associations.push_back(readAssociation(f));
    if (!o.licenseFile.empty() && !isFile(o.licenseFile))
        throw Failure{format(packUnreadableMsg, o.licenseFile.c_str(), "no such file")};

    p.data = dataFolder();
    for (std::string f : {p.data + "/" + o.arch + "/korvane", p.data + "/" + o.arch + "/" + kLibrary})
        if (!isFile(f)) throw Failure{format(packNoLaunchersMsg, o.arch.c_str(), (p.data + "/" + o.arch).c_str())};
    if (!isFile(p.data + "/" + kAppJar)) throw Failure{format(packNoLaunchersMsg, o.arch.c_str(), p.data.c_str())};
}

// What the main jar's manifest and classes say.
struct AppFacts {
    std::string mainClass;
    bool mainInManifest = false;
    int feature = 17;
    std::vector<std::string> vmOptions;
};

AppFacts inspect(const Plan& p, const Jdk& jdk, const std::string& work) {
    AppFacts f;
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
    std::string ini = "# " + o.name + ": written by korvane-pack " + kVersion + "\n";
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
    if (!facts.mainInManifest || p.mainJarRel != p.jarRels.front()) ini += "-Dkorvane.app.main=" + facts.mainClass + "\n";
    if (!o.openFiles.empty()) ini += "-Dkorvane.app.openFiles=" + o.openFiles + "\n";
    for (const auto& v : facts.vmOptions) ini += v + "\n";
    for (const auto& j : o.javaOptions)
        for (const auto& w : splitOptions(j)) ini += w + "\n";
    return ini;
}

std::string isoDate(int64_t epoch) {
    time_t t = static_cast<time_t>(epoch);
    struct tm utc;
    gmtime_r(&t, &utc);
    return format("%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

// share is where the files go now, finalShare where they are once in place.
void writeDesktopFiles(const Plan& p, const std::string& share, const std::string& finalShare, const std::string& exec,
                       bool themeIcon) {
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
    info.launcher = o.name;
    info.date = isoDate(p.epoch);
    info.associations = p.associations;

    std::string iconSource = o.icon.empty() ? p.data + "/korvane.svg" : o.icon;
    bool svg = o.icon.empty() || p.icon.kind == Image::Svg;
    std::string iconRel = "/icons/hicolor/" +
                          (svg ? std::string("scalable") : std::to_string(p.icon.width) + "x" + std::to_string(p.icon.width)) +
                          "/apps/" + p.id + (svg ? ".svg" : ".png");
    makeDirs(dirName(share + iconRel));
    copyFile(iconSource, share + iconRel);
    info.icon = themeIcon ? p.id : finalShare + iconRel;

    makeDirs(share + "/applications");
    writeFile(share + "/applications/" + p.id + ".desktop", desktopEntry(info));
    makeDirs(share + "/metainfo");
    writeFile(share + "/metainfo/" + o.appId + ".metainfo.xml", metainfo(info));
    std::string mime = mimeTypes(info);
    if (!mime.empty()) {
        makeDirs(share + "/mime/packages");
        writeFile(share + "/mime/packages/" + p.id + ".xml", mime);
    }
}

void bundleRuntime(const Plan& p, const Jdk& jdk, const std::string& inst, const std::string& work) {
    std::set<std::string> modules(p.o.addModules.begin(), p.o.addModules.end());
    std::vector<std::string> jars;
    if (modules.empty())
        for (const auto& rel : p.jarRels) jars.push_back(p.input + "/" + rel);
    jars.push_back(p.data + "/" + kAppJar);
    for (const auto& m : jdepsModules(jdk, jars, jdk.feature)) modules.insert(m);
    std::vector<std::string> split;
    for (const auto& m : modules) {
        std::stringstream in(m);
        for (std::string part; std::getline(in, part, ',');)
            if (!part.empty()) split.push_back(part);
    }
    std::string list;
    for (const auto& m : std::set<std::string>(split.begin(), split.end())) list += (list.empty() ? "" : ",") + m;

    bool native = p.o.arch == KORVANE_PACK_HOST_ARCH;
    std::string jmods = native ? jdk.home + "/jmods"
                               : "/usr/lib/jvm/java-" + std::to_string(jdk.feature) + "-openjdk-" + p.debArch + "/jmods";
    // A JDK of this processor without jmods (Java 24 and later may ship so)
    // can link from its own run-time image, where its jlink supports that.
    bool ownImage = native && !isFile(jmods + "/java.base.jmod");
    if (!ownImage && !isFile(jmods + "/java.base.jmod"))
        throw Failure{format(packNoJmodsMsg, p.o.arch.c_str(), jmods.c_str(), jdk.feature, p.debArch.c_str())};
    std::vector<std::string> argv{jdk.jlink()};
    if (!ownImage) argv.insert(argv.end(), {"--module-path", jmods});
    argv.insert(argv.end(), {"--add-modules", list, "--output", inst + "/jre", "--strip-debug", "--no-man-pages",
                             "--no-header-files"});
    // The start-up cache needs the runtime's own class archive; only a
    // runtime of this processor can make it here.
    if (native && p.o.startupCache) argv.push_back("--generate-cds-archive");
    (void)work;
    runChecked(argv);
}

void buildInstallation(const Plan& p, const Jdk& jdk, const AppFacts& facts, const std::string& inst, const std::string& work) {
    const Options& o = p.o;
    makeDirs(inst);
    std::string archDir = p.data + "/" + o.arch;
    copyFile(archDir + "/korvane", inst + "/" + o.name, 0755);
    std::string fragment = inst + "/plugins/org.korvane.pravint.launcher.gtk.linux." + o.arch + "_" + kVersion;
    makeDirs(fragment);
    copyFile(archDir + "/" + kLibrary, fragment + "/" + kLibrary);

    // The application launcher jar under the launcher jar's name, with the
    // application's jars on its Class-Path (relative to plugins/).
    std::string launcherJar = inst + "/plugins/" + kLauncherJar;
    copyFile(p.data + "/" + kAppJar, launcherJar);
    std::vector<std::string> urls;
    for (const auto& rel : p.jarRels) urls.push_back(classPathUrl("../app/" + rel));
    writeClassPath(jdk, launcherJar, urls, p.epoch, work);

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
    copyTree(p.input, inst + "/app");
    if (o.runtime == "bundled") bundleRuntime(p, jdk, inst, work);
    writeFile(inst + "/" + o.name + ".ini", iniText(p, facts, bundle));
}

std::string runtimeDepends(const Plan& p, const AppFacts& facts) {
    if (p.o.runtime == "bundled") return "";
    std::string n = std::to_string(facts.feature);
    return "openjdk-" + n + "-jre | java" + n + "-runtime";
}

// usr/share/doc/<package>/copyright in Debian's machine-readable format: the
// application's files under its own notice and licence (--copyright,
// --license-file), then the launcher, its companion library and the
// application launcher jar under Korvane's. A later paragraph wins, so
// Korvane's files come last.
std::string copyrightText(const Plan& p) {
    const Options& o = p.o;
    // A field's continuation lines start with a blank; an empty line is " .".
    auto continuation = [](const std::string& text) {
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
    std::string notice = o.copyright.empty() ? isoDate(p.epoch).substr(0, 4) + " " + o.vendor : o.copyright;
    std::string text = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n";
    text += "Upstream-Name: " + o.name + "\n";
    text += "Comment: " + o.name + " " + o.appVersion + ", packaged with korvane-pack " + kVersion + ".\n\n";
    text += "Files: *\nCopyright: " + notice + "\n";
    if (!o.licenseFile.empty()) {
        std::string terms = continuation(readFile(o.licenseFile));
        text += "License: " + o.name + "-license\n" + (terms.empty() ? " .\n" : terms);
    } else {
        text += "License: " + o.name + "-license\n The application's own terms, which were not given when it was packaged.\n";
    }
    const std::string inst = "opt/" + o.name + "/";
    text += "\nFiles: " + inst + o.name + "\n " + inst + "plugins/org.korvane.pravint.launcher.gtk.linux." + o.arch + "_" +
            kVersion + "/" + kLibrary + "\n " + inst + "plugins/" + kLauncherJar + "\n";
    text += "Copyright: The Korvane authors\n";
    text += "Comment: The Korvane launcher " + kVersion + ", its companion library and its application launcher jar.\n";
    text += "License: Apache-2.0\n On Debian systems, the complete text of the Apache License, Version 2.0, can be\n"
            " found in /usr/share/common-licenses/Apache-2.0.\n";
    return text;
}

// A short manual page for /usr/bin/<name>: what starts it and the launcher's
// own options a user may want.
std::string manualPage(const Plan& p) {
    const Options& o = p.o;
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
    std::string m = ".TH " + roff(o.name) + " 1 " + isoDate(p.epoch) + " \"" + roff(o.name + " " + o.appVersion) + "\"\n";
    m += ".SH NAME\n" + roff(o.name) + " \\- " + roff(o.description) + "\n";
    m += ".SH SYNOPSIS\n.B " + roff(o.name) + "\n[\\fIFILE\\fR...]\n";
    m += ".SH DESCRIPTION\nStarts " + roff(o.name) + ", a Java application installed in\n.IR /opt/" + roff(o.name) +
         " ,\nwith the Korvane launcher. Its configuration is\n.IR /opt/" + roff(o.name + "/" + o.name + ".ini") + " .\n";
    m += ".SH OPTIONS\n.TP\n.B \\-debug\nprints the Java runtime and the command used.\n"
         ".TP\n.BI \\-vm \" PATH\"\nuses this Java runtime.\n";
    m += ".SH FILES\n.TP\n.I ~/.config/" + roff(o.name + "/" + o.name) + ".vmoptions\nthe user's own VM options, one per line.\n";
    return m;
}

std::string make(Plan& p) {
    Options& o = p.o;
    p.epoch = buildTime();
    Jdk jdk = findJdk();
    if (o.type == "deb" && !findOnPath("dpkg-deb")) throw Failure{packNoDpkgDebMsg};

    p.dest = absolute(o.dest);
    std::string file = o.type == "app-image" ? o.name
                       : p.package + "_" + o.appVersion + "_" + p.debArch + (o.type == "deb" ? ".deb" : ".tar.gz");
    p.target = p.dest + "/" + file;
    if (o.type == "app-image" && exists(p.target)) throw Failure{format(packExistsMsg, p.target.c_str())};
    // An app image's desktop entry names it by path: UTF-8 on one line, and
    // no '%' (GLib's launchers look for the program before they undo %%).
    if (o.type == "app-image" && (!oneLine(p.target) || p.target.find('%') != std::string::npos))
        throw Failure{format(packBadDestMsg, p.dest.c_str())};
    makeDirs(p.dest);

    Staging staging(p.dest);
    std::string work = staging / "work";
    AppFacts facts = inspect(p, jdk, work);

    if (o.type == "app-image") {
        std::string inst = staging / o.name;
        buildInstallation(p, jdk, facts, inst, work);
        writeDesktopFiles(p, inst + "/share", p.target + "/share", p.target + "/" + o.name, false);
        removeTree(work);
        if (stoppedBy()) throw Interrupted{};
        if (exists(p.target)) throw Failure{format(packExistsMsg, p.target.c_str())};
        if (rename(inst.c_str(), p.target.c_str()) != 0) throw Failure{format(packWriteMsg, p.target.c_str(), strerror(errno))};
        return p.target;
    }

    std::string root = staging / "root";
    std::string inst = root + "/opt/" + o.name;
    buildInstallation(p, jdk, facts, inst, work);
    writeDesktopFiles(p, root + "/usr/share", "/usr/share", o.name, true);
    makeDirs(root + "/usr/bin");
    // Between top-level folders a link is absolute; the launcher resolves it
    // to find its installation.
    if (symlink(("/opt/" + o.name + "/" + o.name).c_str(), (root + "/usr/bin/" + o.name).c_str()) != 0)
        throw Failure{format(packWriteMsg, (root + "/usr/bin/" + o.name).c_str(), strerror(errno))};
    removeTree(work);

    std::string out = staging / file;
    if (o.type == "tar") {
        buildTar(root, p.epoch, out);
    } else {
        DebInfo info;
        info.package = p.package;
        info.version = o.appVersion;
        info.arch = p.debArch;
        info.maintainer = o.vendor + " <" + (o.maintainer.empty() ? p.package + "@packages.invalid" : o.maintainer) + ">";
        info.synopsis = o.description;
        info.extended = o.name + " " + o.appVersion + " from " + o.vendor + ", installed in /opt/" + o.name +
                        " with the Korvane launcher.";
        info.manual = manualPage(p);
        info.program = o.name;
        info.copyright = copyrightText(p);
        info.epoch = p.epoch;
        computeRelations(root, p.debArch, runtimeDepends(p, facts), info);
        buildDeb(root, info, out);
    }
    if (stoppedBy()) throw Interrupted{};
    if (rename(out.c_str(), p.target.c_str()) != 0) throw Failure{format(packWriteMsg, p.target.c_str(), strerror(errno))};
    return p.target;
}

}  // namespace
}  // namespace pack

int main(int argc, char** argv) {
    using namespace pack;
    catchStopSignals();
    umask(022);
    Plan plan;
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
        check(plan);
        std::string made = make(plan);
        printf(packMadeMsg, made.c_str());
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
