// SPDX-License-Identifier: Apache-2.0
// Modular applications: the module path is resolved by the JDK's own java
// (--show-module-resolution), so what is packed is exactly what the VM will
// put in its boot layer at start.
#include "pack/modules.h"

#include <map>
#include <sstream>

#include "shared/messages.h"
#include "pack/plan.h"
#include "pack/tools.h"

namespace pack {
namespace {

std::string join(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const auto& s : parts) out += (out.empty() ? "" : std::string(1, separator)) + s;
    return out;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A Java name: identifiers separated by dots (letters, digits, '_', '$', and
// any non-ASCII byte, which the JDK checks itself).
bool javaName(const std::string& name) {
    if (name.empty() || name.size() > 1000) return false;
    bool start = true;
    for (unsigned char c : name) {
        if (c == '.') {
            if (start) return false;
            start = true;
            continue;
        }
        bool letter = isalpha(c) || c == '_' || c == '$' || c >= 0x80;
        if (!letter && !(isdigit(c) && !start)) return false;
        start = false;
    }
    return !start;
}

bool plainText(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// file:///a%20b/x.jar -> /a b/x.jar
std::string filePath(const std::string& url) {
    std::string rest = url.substr(url.rfind("file://", 0) == 0 ? 7 : 0);
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

// Where the installation is once in place: the app image where it is made,
// or the package's folder.
std::string finalInstallation(const Plan& p) {
    return p.output->layout == Layout::appImage ? p.target : p.installDir;
}

// The descriptor's text, as jar (or, for a .jmod, jmod) prints it.
std::string describe(const Jdk& jdk, const std::string& file) {
    if (endsWith(file, ".jmod")) return runChecked({jdk.home + "/bin/jmod", "describe", file});
    return runChecked({jdk.jar(), "--describe-module", "--file", file});
}

}  // namespace

bool usesModules(const Plan& p) { return !p.o.module.empty() || !p.o.modulePath.empty(); }

void checkModuleOptions(Plan& p) {
    Options& o = p.o;
    ModularApp& m = p.modular;
    if (!usesModules(p)) return;
    if (!o.module.empty()) {
        if (!o.mainJar.empty()) throw Failure{packModuleWithMainJarMsg};
        auto slash = o.module.find('/');
        m.module = o.module.substr(0, slash);
        m.mainGiven = slash != std::string::npos;
        if (m.mainGiven) m.mainClass = o.module.substr(slash + 1);
        if (!javaName(m.module) || (m.mainGiven && !javaName(m.mainClass)))
            throw Failure{format(packBadModuleMsg, o.module.c_str())};
        if (!o.mainClass.empty()) throw Failure{format(packModuleWithMainClassMsg, m.module.c_str())};
        m.roots.push_back(m.module);
    }
    for (const auto& given : o.modulePath) {
        if (!plainText(given)) throw Failure{format(packBadTextMsg, "--module-path")};
        std::stringstream in(given);
        for (std::string entry; std::getline(in, entry, ':');) {
            if (entry.empty()) continue;
            if (!exists(entry)) throw Failure{format(packNoModulePathMsg, entry.c_str())};
            m.path.push_back(absolute(entry));
        }
    }
    for (const auto& list : o.addModules) {
        std::stringstream in(list);
        for (std::string name; std::getline(in, name, ',');)
            if (!name.empty() && name != m.module) m.roots.push_back(name);
    }
    if (m.roots.empty()) throw Failure{packModulePathUnusedMsg};
}

void resolveModules(Plan& p, const Jdk& jdk, const std::string& work) {
    ModularApp& m = p.modular;
    bool bundled = p.o.runtime == "bundled";
    if (!bundled && finalInstallation(p).find(':') != std::string::npos)
        throw Failure{format(packModulePathColonMsg, (finalInstallation(p) + "/mods").c_str())};
    std::string path = join(m.path, ':');
    std::vector<std::string> argv{jdk.java()};
    if (!path.empty()) argv.insert(argv.end(), {"--module-path", path});
    // The roots a class-path main (the launcher jar) gets, as at start.
    argv.insert(argv.end(), {"--add-modules", join(m.roots, ','), "--show-module-resolution", "-version"});
    step("resolving the application's modules");
    makeDirs(work);
    ToolResult r = runTool(argv, work);
    if (r.status != 0) {
        const std::string notFound = "Module ";
        for (size_t at = r.output.find(notFound); at != std::string::npos; at = r.output.find(notFound, at + 1)) {
            size_t end = r.output.find(" not found", at);
            size_t line = r.output.find('\n', at);
            if (end != std::string::npos && end < line) {
                std::string name = r.output.substr(at + notFound.size(), end - at - notFound.size());
                throw Failure{format(packModuleNotFoundMsg, name.c_str(), path.c_str())};
            }
        }
        std::string why;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.rfind("Error occurred during initialization", 0) != 0) why += "  " + line + "\n";
        if (!why.empty()) why.pop_back();
        throw Failure{format(packModulesUnresolvedMsg, path.c_str(), why.c_str())};
    }
    // "root M URL", "A requires M URL", "A binds M URL": M came from URL.
    std::map<std::string, std::string> found;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        size_t url = line.find(" file:");
        if (url == std::string::npos) continue;
        size_t before = line.rfind(' ', url - 1);
        std::string name = line.substr(before == std::string::npos ? 0 : before + 1, url - (before == std::string::npos ? 0 : before + 1));
        found[name] = filePath(line.substr(url + 1));
    }
    m.files.clear();
    for (const auto& [name, file] : found) {
        if (isDir(file)) throw Failure{format(packExplodedModuleMsg, name.c_str(), file.c_str())};
        if (!bundled && endsWith(file, ".jmod")) throw Failure{format(packJmodSystemMsg, name.c_str(), file.c_str())};
        m.files.push_back({name, file});
    }
    if (m.module.empty()) return;
    auto own = found.find(m.module);
    // A module of the JDK itself is no application to pack.
    if (own == found.end()) throw Failure{format(packModuleNotFoundMsg, m.module.c_str(), path.c_str())};
    const std::string& file = own->second;
    std::string descriptor = describe(jdk, file);
    if (!m.mainGiven) {
        std::istringstream lines(descriptor);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("main-class ", 0) == 0) m.mainClass = line.substr(11);
        while (!m.mainClass.empty() && isspace(static_cast<unsigned char>(m.mainClass.back()))) m.mainClass.pop_back();
        if (m.mainClass.empty())
            throw Failure{format(packModuleNoMainClassMsg, m.module.c_str(), file.c_str(), m.module.c_str())};
    }
    auto dot = m.mainClass.rfind('.');
    m.package = dot == std::string::npos ? "" : m.mainClass.substr(0, dot);
    // The class must be in one of the module's packages (a named module has
    // no unnamed package).
    bool inModule = false;
    std::istringstream lines(descriptor);
    for (std::string line; std::getline(lines, line);) {
        // "exports P", "contains P", "qualified exports P to M", "opens P"...
        std::istringstream words(line);
        std::string kind, pkg;
        words >> kind;
        if (kind == "qualified") words >> kind;
        words >> pkg;
        if ((kind == "exports" || kind == "contains" || kind == "opens") && pkg == m.package) inModule = true;
    }
    if (inModule && !endsWith(file, ".jmod")) m.feature = classFeature(jdk, file, m.mainClass, work);
    else if (inModule) m.feature = 17;
    if (!inModule || m.feature == 0)
        throw Failure{format(packModuleClassMissingMsg, m.mainClass.c_str(), m.module.c_str(), file.c_str())};
}

std::string moduleIniLines(const Plan& p) {
    if (!usesModules(p)) return "";
    const ModularApp& m = p.modular;
    std::string ini;
    // A bundled runtime holds the modules itself; a system one finds them in
    // the installation (never in a folder named from outside).
    if (p.o.runtime != "bundled") ini += "--module-path=" + finalInstallation(p) + "/mods\n";
    ini += "--add-modules=" + join(m.roots, ',') + "\n";
    if (!m.module.empty()) {
        // The launcher jar (unnamed) calls main; the java launcher would call
        // it through JNI, past the module's boundary.
        ini += "--add-exports=" + m.module + "/" + m.package + "=ALL-UNNAMED\n";
        ini += "-Dkorvane.app.module=" + m.module + "/" + m.mainClass + "\n";
    }
    return ini;
}

void shipModules(const Plan& p, const std::string& inst) {
    if (!usesModules(p) || p.o.runtime == "bundled") return;
    makeDirs(inst + "/mods");
    // Named by module, so two folders' files of one name cannot meet.
    for (const auto& f : p.modular.files) copyFile(f.file, inst + "/mods/" + f.name + ".jar", 0644);
}

void addJlinkModules(const Plan& p, std::vector<std::string>& modulePath, std::set<std::string>& modules) {
    if (!usesModules(p)) return;
    modulePath.insert(modulePath.end(), p.modular.path.begin(), p.modular.path.end());
    modules.insert(p.modular.roots.begin(), p.modular.roots.end());
    // jlink resolves without binding services; the VM binds them at start,
    // so every module the resolution took is linked, as a system runtime ships it.
    for (const auto& f : p.modular.files) modules.insert(f.name);
}

}  // namespace pack
