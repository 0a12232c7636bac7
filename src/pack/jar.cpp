// SPDX-License-Identifier: Apache-2.0
// Jars through the JDK's tools (no zip reader of our own).
#include "pack/jar.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "lib/plan/release.h"
#include "shared/messages.h"
#include "pack/tools.h"

namespace pack {

Jdk findJdk() {
    Jdk jdk;
    auto complete = [](const std::string& home) {
        return isFile(home + "/bin/jar") && isFile(home + "/bin/jdeps") && isFile(home + "/bin/jlink");
    };
    const char* javaHome = getenv("JAVA_HOME");
    if (javaHome && *javaHome == '/' && complete(javaHome)) {
        jdk.home = javaHome;
    } else if (auto jlink = findOnPath("jlink")) {
        std::string home = dirName(dirName(*jlink));
        if (complete(home)) jdk.home = home;
    }
    if (jdk.home.empty()) throw Failure{packNoJdkMsg};
    // The launcher's own reader of the release file, so both agree on what a runtime is.
    if (auto version = readReleaseVersion(jdk.home + "/release")) jdk.feature = version->feature;
    return jdk;
}

std::map<std::string, std::string> parseManifest(const std::string& text) {
    std::map<std::string, std::string> out;
    std::string key;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The main section ends at the first empty line.
        if (line.empty()) break;
        if (line[0] == ' ') {
            if (!key.empty()) out[key] += line.substr(1);
            continue;
        }
        auto colon = line.find(": ");
        if (colon == std::string::npos) {
            key.clear();
            continue;
        }
        key = line.substr(0, colon);
        out[key] = line.substr(colon + 2);
    }
    return out;
}

std::map<std::string, std::string> readManifest(const Jdk& jdk, const std::string& jar, const std::string& work) {
    removeTree(work);
    makeDirs(work);
    ToolResult r = runTool({jdk.jar(), "xf", jar, "META-INF/MANIFEST.MF"}, work);
    if (r.status != 0) throw Failure{format(packNotJarMsg, jar.c_str(), r.output.c_str())};
    std::string file = work + "/META-INF/MANIFEST.MF";
    if (!isFile(file)) return {};
    return parseManifest(readFile(file));
}

int classFeature(const Jdk& jdk, const std::string& jar, const std::string& className, const std::string& work) {
    std::string entry = className;
    std::replace(entry.begin(), entry.end(), '.', '/');
    entry += ".class";
    removeTree(work);
    makeDirs(work);
    ToolResult r = runTool({jdk.jar(), "xf", jar, entry}, work);
    if (r.status != 0) throw Failure{format(packNotJarMsg, jar.c_str(), r.output.c_str())};
    std::string file = work + "/" + entry;
    if (!isFile(file)) return 0;
    std::string bytes = readFile(file);
    if (bytes.size() < 8 || static_cast<unsigned char>(bytes[0]) != 0xCA) return 0;
    int major = static_cast<unsigned char>(bytes[6]) << 8 | static_cast<unsigned char>(bytes[7]);
    return major > 44 ? major - 44 : 0;
}

namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

std::vector<std::string> manifestVmOptions(const std::map<std::string, std::string>& manifest) {
    std::vector<std::string> out;
    // The java launcher reads these from the main jar under -jar; the
    // application launcher jar is the main jar here, so they travel as options.
    auto it = manifest.find("Add-Opens");
    if (it != manifest.end())
        for (const auto& w : words(it->second)) out.push_back("--add-opens=" + w + "=ALL-UNNAMED");
    it = manifest.find("Add-Exports");
    if (it != manifest.end())
        for (const auto& w : words(it->second)) out.push_back("--add-exports=" + w + "=ALL-UNNAMED");
    it = manifest.find("Enable-Native-Access");
    if (it != manifest.end() && words(it->second) == std::vector<std::string>{"ALL-UNNAMED"})
        out.push_back("--enable-native-access=ALL-UNNAMED");
    return out;
}

std::vector<std::string> jdepsModules(const Jdk& jdk, const std::vector<std::string>& jars, int feature) {
    std::vector<std::string> argv{jdk.jdeps(), "--print-module-deps", "--ignore-missing-deps", "--multi-release",
                                  std::to_string(feature)};
    argv.insert(argv.end(), jars.begin(), jars.end());
    std::string out = runChecked(argv);
    // The list is the last line; jdeps may warn before it.
    std::istringstream in(out);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) last = line;
    std::vector<std::string> modules;
    std::stringstream list(last);
    for (std::string m; std::getline(list, m, ',');)
        if (!m.empty()) modules.push_back(m);
    return modules;
}

std::string classPathUrl(const std::string& relative) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : relative) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void writeClassPath(const Jdk& jdk, const std::string& jar, const std::vector<std::string>& urls, int64_t epoch,
                    const std::string& work) {
    removeTree(work);
    makeDirs(work);
    std::string value;
    for (const auto& u : urls) value += (value.empty() ? "" : " ") + u;
    // The jar tool folds long lines itself.
    writeFile(work + "/classpath.mf", "Class-Path: " + value + "\n");
    time_t t = static_cast<time_t>(epoch);
    struct tm utc;
    gmtime_r(&t, &utc);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // The jar format cannot hold times before 1980.
    if (utc.tm_year < 80) snprintf(date, sizeof date, "1980-01-01T00:00:02Z");
    runChecked({jdk.jar(), "--update", "--file", jar, "--manifest", work + "/classpath.mf", std::string("--date=") + date});
}

}  // namespace pack
