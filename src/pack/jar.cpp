// SPDX-License-Identifier: Apache-2.0
// Jars through the JDK's tools (no zip reader of our own).
#include "pack/jar.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "lib/plan/release.h"
#include "shared/messages.h"
#include "pack/tools.h"

namespace pack {

// Finds a JDK and runs its tools to read manifests and class versions, list modules, scale images
// and set a jar's class path. findJdk prefers an absolute, complete JAVA_HOME, then the home of
// the jlink on PATH, and throws when neither serves; the Jdk it returns is handed to the functions
// that start a tool. readManifest, classFeature and writeClassPath empty their work folder first,
// so it must hold nothing the caller still needs. A parsed Manifest feeds manifestVmOptions, which
// turns some of its headers into launcher options.
Jdk findJdk() {
    Jdk jdk;
    // A home counts when it has all three tools, which rules out a plain Java runtime.
    auto complete = [](const std::string& home) {
        return isFile(home + "/bin/jar") && isFile(home + "/bin/jdeps") && isFile(home + "/bin/jlink");
    };
    const char* javaHome = getenv("JAVA_HOME");
    if (javaHome && *javaHome == '/' && complete(javaHome)) {
        jdk.home = javaHome;
    } else if (auto jlink = findOnPath("jlink")) {
        // Two steps up from the tool: /opt/jdk/bin/jlink gives /opt/jdk. The result is tested
        // again because jar and jdeps may not be beside that jlink.
        std::string home = dirName(dirName(*jlink));
        if (complete(home)) jdk.home = home;
    }
    if (jdk.home.empty()) throw Failure{packNoJdkMsg};
    // The launcher's own reader of the release file, so both agree on what a runtime is.
    if (auto version = readReleaseVersion(jdk.home + "/release")) jdk.feature = version->feature;
    return jdk;
}

// Names that differ in letter case alone compare as equivalent, so a map ordered by this finds
// "class-path" under "Class-Path". The casts matter because tolower is undefined for negative char
// values.
bool NoCase::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return tolower(static_cast<unsigned char>(x)) < tolower(static_cast<unsigned char>(y));
    });
}

// Reads the main section into name and value pairs; a repeated name keeps its last value. Long
// values are rejoined from their continuation lines: "Class-Path: a.j" followed by " ar" gives
// "a.jar".
Manifest parseManifest(const std::string& text) {
    Manifest out;
    std::string key;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The main section ends at the first empty line.
        if (line.empty()) break;
        if (line[0] == ' ') {
            // Just the first blank marks the continuation; further ones belong to the value.
            if (!key.empty()) out[key] += line.substr(1);
            continue;
        }
        auto colon = line.find(": ");
        if (colon == std::string::npos) {
            // Forgetting the key keeps the continuation of a malformed line from being added to
            // the header before it.
            key.clear();
            continue;
        }
        key = line.substr(0, colon);
        out[key] = line.substr(colon + 2);
    }
    return out;
}

namespace {

// The jar tool fails the same way for a broken jar and for a folder it cannot
// write the extracted entry into: a full disk is the folder's fault, and says so.
[[noreturn]] void jarToolFailed(const std::string& jar, const std::string& work, const ToolResult& r) {
    if (std::string reason = writeFailureIn(r.output); !reason.empty())
        throw Failure{format(packWriteMsg, work.c_str(), reason.c_str())};
    throw Failure{format(packNotJarMsg, jar.c_str(), r.output.c_str())};
}

}  // namespace

Manifest readManifest(const Jdk& jdk, const std::string& jar, const std::string& work) {
    // A manifest left from an earlier jar would otherwise be read as this one's when the jar has
    // none.
    removeTree(work);
    makeDirs(work);
    ToolResult r = runTool({jdk.jar(), "xf", jar, "META-INF/MANIFEST.MF"}, work);
    if (r.status != 0) jarToolFailed(jar, work, r);
    std::string file = work + "/META-INF/MANIFEST.MF";
    // The tool can succeed without extracting anything, so a missing manifest shows as a missing
    // file and yields an empty result.
    if (!isFile(file)) return {};
    return parseManifest(readFile(file));
}

// Returns the Java feature release the class was compiled for, or 0 when the entry is missing or
// is not a usable class file. The name is given with dots: a.b.C is looked up as a/b/C.class.
int classFeature(const Jdk& jdk, const std::string& jar, const std::string& className, const std::string& work) {
    std::string entry = className;
    std::replace(entry.begin(), entry.end(), '.', '/');
    entry += ".class";
    removeTree(work);
    makeDirs(work);
    ToolResult r = runTool({jdk.jar(), "xf", jar, entry}, work);
    if (r.status != 0) jarToolFailed(jar, work, r);
    std::string file = work + "/" + entry;
    if (!isFile(file)) return 0;
    std::string bytes = readFile(file);
    // Eight bytes hold the magic number (4), the minor version (2) and the major version (2), so
    // bytes 6 and 7 can be read below.
    if (bytes.size() < 8 || static_cast<unsigned char>(bytes[0]) != 0xCA) return 0;
    int major = static_cast<unsigned char>(bytes[6]) << 8 | static_cast<unsigned char>(bytes[7]);
    // Class file major versions run 44 ahead of the feature release: 61 gives 17 and 52 gives 8.
    return major > 44 ? major - 44 : 0;
}

namespace {

// Splits at runs of white space, so an empty or blank text gives an empty list.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}


// Run by the JDK's source launcher, headless.
const char* const fitSource = R"(
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import javax.imageio.ImageIO;

public class Fit {
    public static void main(String[] a) throws Exception {
        BufferedImage in = ImageIO.read(new File(a[0]));
        if (in == null) throw new IOException("not an image: " + a[0]);
        int size = Integer.parseInt(a[2]);
        double scale = Math.min(1.0, (double) size / Math.max(in.getWidth(), in.getHeight()));
        int w = Math.max(1, (int) Math.round(in.getWidth() * scale));
        int h = Math.max(1, (int) Math.round(in.getHeight() * scale));
        BufferedImage out = new BufferedImage(size, size, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = out.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BICUBIC);
        g.drawImage(in, (size - w) / 2, (size - h) / 2, w, h, null);
        g.dispose();
        if (!ImageIO.write(out, "png", new File(a[1]))) throw new IOException("no PNG writer");
    }
}
)";

}  // namespace

// Writes a square PNG with the picture centred on a transparent ground. The scale is capped at 1,
// so a small picture is not enlarged. A 1024 by 512 picture at size 256 is scaled by 0.25 to 256
// by 128 and drawn 64 pixels down. Unlike the jar functions, this one does not empty work.
void fitImage(const Jdk& jdk, const std::string& from, const std::string& to, unsigned size, const std::string& work) {
    makeDirs(work);
    writeFile(work + "/Fit.java", fitSource);
    runChecked({jdk.java(), "-Djava.awt.headless=true", work + "/Fit.java", from, to, std::to_string(size)});
    // Sets the mode explicitly, so the result does not depend on the umask.
    chmod(to.c_str(), 0644);
}

std::vector<std::string> manifestVmOptions(const Manifest& manifest) {
    std::vector<std::string> out;
    // The java launcher reads these from the main jar under -jar; the
    // application launcher jar is the main jar here, so they travel as options.
    auto it = manifest.find("Add-Opens");
    // Each blank-separated entry becomes its own option: "java.base/java.lang java.base/java.util"
    // gives two, both opened to ALL-UNNAMED.
    if (it != manifest.end())
        for (const auto& w : words(it->second)) out.push_back("--add-opens=" + w + "=ALL-UNNAMED");
    it = manifest.find("Add-Exports");
    if (it != manifest.end())
        for (const auto& w : words(it->second)) out.push_back("--add-exports=" + w + "=ALL-UNNAMED");
    it = manifest.find("Enable-Native-Access");
    // The header counts when its single word is ALL-UNNAMED; other values add no option.
    if (it != manifest.end() && words(it->second) == std::vector<std::string>{"ALL-UNNAMED"})
        out.push_back("--enable-native-access=ALL-UNNAMED");
    return out;
}

// Lists the modules the jars depend on. The feature number selects which versioned classes of a
// multi-release jar are examined, and missing dependencies do not stop the analysis.
std::vector<std::string> jdepsModules(const Jdk& jdk, const std::vector<std::string>& jars, int feature) {
    std::vector<std::string> argv{jdk.jdeps(), "--print-module-deps", "--ignore-missing-deps", "--multi-release",
                                  std::to_string(feature)};
    argv.insert(argv.end(), jars.begin(), jars.end());
    std::string out = runChecked(argv);
    // The list is the last line; jdeps may warn before it.
    std::istringstream in(out);
    // Blank lines are passed over, so a trailing one does not hide the list. Empty output leaves
    // last empty and gives no modules.
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) last = line;
    std::vector<std::string> modules;
    std::stringstream list(last);
    for (std::string m; std::getline(list, m, ',');)
        if (!m.empty()) modules.push_back(m);
    return modules;
}

// Breaks a header into lines of at most 72 bytes, not counting the line break; parseManifest
// reverses it. An ASCII line of 150 bytes becomes pieces of 72, 71 and 7 bytes, the later ones led
// by a blank.
std::string foldManifestLine(const std::string& line) {
    constexpr size_t width = 72;
    std::string out = line.substr(0, width);
    // A UTF-8 sequence is not cut: continuation bytes stay with their start.
    size_t at = std::min(line.size(), width);
    // Moves a cut back while the byte after it is a continuation byte (10xxxxxx). Stopping at from
    // + 1 keeps at least one byte per piece, so the loop below ends even on malformed UTF-8.
    auto back = [&](size_t from, size_t to) {
        while (to > from + 1 && to < line.size() && (static_cast<unsigned char>(line[to]) & 0xC0) == 0x80) --to;
        return to;
    };
    at = back(0, at);
    out = line.substr(0, at) + "\n";
    while (at < line.size()) {
        // One byte less than the width, because the leading blank takes up a column.
        size_t end = back(at, std::min(line.size(), at + width - 1));
        out += " " + line.substr(at, end - at) + "\n";
        at = end;
    }
    return out;
}

// Looks at the first four bytes alone, so it does not tell whether the rest of the archive is
// intact. A file that is shorter or cannot be opened gives false.
bool looksLikeZip(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    char head[4] = {};
    if (!f.read(head, 4)) return false;
    // A local file header, or the end record of an empty archive.
    return memcmp(head, "PK\x03\x04", 4) == 0 || memcmp(head, "PK\x05\x06", 4) == 0;
}

// Percent-encodes byte by byte and keeps '/' as the folder separator. Blanks must be encoded
// because Class-Path uses them between entries: "a b.jar" becomes "a%20b.jar". A two-byte UTF-8
// letter becomes two escapes.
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

// Changes the jar in place. The urls must already be encoded, as classPathUrl does, since they are
// joined with blanks and a raw blank would split one entry into two.
void writeClassPath(const Jdk& jdk, const std::string& jar, const std::vector<std::string>& urls, int64_t epoch,
                    const std::string& work) {
    removeTree(work);
    makeDirs(work);
    std::string value;
    for (const auto& u : urls) value += (value.empty() ? "" : " ") + u;
    // Folded here: the jar tool refuses an input line of 512 bytes or more.
    writeFile(work + "/classpath.mf", foldManifestLine("Class-Path: " + value));
    time_t t = static_cast<time_t>(epoch);
    struct tm utc;
    // The fields must be in UTC because the text below ends in a literal Z. tm_year counts from
    // 1900, so the test against 80 means 1980.
    gmtime_r(&t, &utc);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // The jar format cannot hold times before 1980.
    if (utc.tm_year < 80) snprintf(date, sizeof date, "1980-01-01T00:00:02Z");
    // The explicit date keeps the clock out of the entry times the tool writes, so the same epoch
    // gives the same times on a later run.
    runChecked({jdk.jar(), "--update", "--file", jar, "--manifest", work + "/classpath.mf", std::string("--date=") + date});
}

}  // namespace pack
