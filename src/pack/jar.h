// SPDX-License-Identifier: Apache-2.0
// What korvane-pack learns from jars, always through the JDK's own tools:
// the manifest, the main class's class-file version, the modules jdeps finds;
// and the Class-Path it writes into the copied application launcher jar.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pack {

// The JDK whose jar, jdeps and jlink korvane-pack runs.
struct Jdk {
    std::string home;
    int feature = 0;  // 17 for 17.0.2
    std::string jar() const { return home + "/bin/jar"; }
    std::string jdeps() const { return home + "/bin/jdeps"; }
    std::string jlink() const { return home + "/bin/jlink"; }
    std::string java() const { return home + "/bin/java"; }
};

// JAVA_HOME when it holds the tools, else the JDK of jlink on PATH.
Jdk findJdk();

// Manifest attribute names are matched without case, as the JDK matches them
// ("Main-class:" is the main class).
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Manifest = std::map<std::string, std::string, NoCase>;

// A manifest's main section, with continuation lines joined.
Manifest parseManifest(const std::string& text);
Manifest readManifest(const Jdk& jdk, const std::string& jar, const std::string& work);

// One manifest header folded as the format requires: no line longer than 72
// bytes, each continuation starting with a blank; ends with a line break.
std::string foldManifestLine(const std::string& line);

// Whether a file starts as a zip archive does (a jar is one).
bool looksLikeZip(const std::string& path);

// The Java feature release a class file needs (major - 44), 0 when the jar
// does not hold the class.
int classFeature(const Jdk& jdk, const std::string& jar, const std::string& className, const std::string& work);

// VM options for the manifest attributes the java launcher honours in a main jar.
std::vector<std::string> manifestVmOptions(const Manifest& manifest);

// The modules jdeps finds for these jars, for a runtime of this feature release.
std::vector<std::string> jdepsModules(const Jdk& jdk, const std::vector<std::string>& jars, int feature);

// A relative URL for a Class-Path entry: every byte outside the unreserved
// set and '/' as %XX.
std::string classPathUrl(const std::string& relative);
// A PNG drawn centred on a transparent square of size pixels, scaled down
// only when it does not fit; by the JDK's own image code.
void fitImage(const Jdk& jdk, const std::string& from, const std::string& to, unsigned size, const std::string& work);

// Adds Class-Path to the jar's manifest with the jar tool, entries at time epoch.
void writeClassPath(const Jdk& jdk, const std::string& jar, const std::vector<std::string>& urls, int64_t epoch,
                    const std::string& work);

}  // namespace pack
