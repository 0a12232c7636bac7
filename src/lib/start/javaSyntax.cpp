// SPDX-License-Identifier: Apache-2.0
// The `java` launcher's conveniences for a VM created through JNI (see the
// header), and the application's own restart and relaunch codes.
#include "lib/start/javaSyntax.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <string_view>
#include <strings.h>

#include "lib/plan/args.h"
#include "shared/common.h"
#include "shared/file.h"
#include "shared/messages.h"
#include "lib/results.h"
#include "shared/safety.h"


namespace {

// The first release whose java -jar applies Enable-Native-Access.
constexpr int NATIVE_ACCESS_ATTRIBUTE_FEATURE = 22;
// A manifest is a few kilobytes; anything larger is not read.
constexpr uint32_t MAX_MANIFEST_SIZE = 1024 * 1024;
// The end record and the largest comment a zip may carry after it.
constexpr size_t END_RECORD = 22;
constexpr size_t MAX_TAIL = END_RECORD + 65535;
constexpr uint32_t MAX_DIRECTORY_SIZE = 64u * 1024 * 1024;

// zlib, opened at run time like the window system: the published z_stream
// layout and the three calls an inflate needs.
struct ZStream {
    const unsigned char* next_in;
    unsigned avail_in;
    unsigned long total_in;
    unsigned char* next_out;
    unsigned avail_out;
    unsigned long total_out;
    const char* msg;
    void* state;
    void* zalloc;
    void* zfree;
    void* opaque;
    int data_type;
    unsigned long adler;
    unsigned long reserved;
};
constexpr int Z_FINISH = 4;
constexpr int Z_STREAM_END = 1;
using InflateInit2 = int (*)(ZStream*, int, const char*, int);
using Inflate = int (*)(ZStream*, int);
using InflateEnd = int (*)(ZStream*);

// The strings this module adds to the VM vector, kept until the process ends.
std::list<std::string>* added = nullptr;

char* keep(std::string text) {
    if (!added) added = new std::list<std::string>();
    return added->emplace_back(std::move(text)).data();
}

bool readAt(int fd, off_t at, size_t size, std::string& out) {
    out.assign(size, '\0');
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, out.data() + got, size - got, at + static_cast<off_t>(got));
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

uint32_t le16(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::optional<std::string> inflateRaw(const std::string& in, uint32_t size) {
    static void* zlib = dlopen("libz.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!zlib) return std::nullopt;
    auto init = reinterpret_cast<InflateInit2>(dlsym(zlib, "inflateInit2_"));
    auto step = reinterpret_cast<Inflate>(dlsym(zlib, "inflate"));
    auto end = reinterpret_cast<InflateEnd>(dlsym(zlib, "inflateEnd"));
    if (!init || !step || !end) return std::nullopt;
    ZStream z{};
    // -15: a raw deflate stream, as zip stores it. zlib checks only the
    // major version of the text and the record's size.
    if (init(&z, -15, "1.2.13", static_cast<int>(sizeof z)) != 0) return std::nullopt;
    std::string out(size, '\0');
    z.next_in = reinterpret_cast<const unsigned char*>(in.data());
    z.avail_in = static_cast<unsigned>(in.size());
    z.next_out = reinterpret_cast<unsigned char*>(out.data());
    z.avail_out = size;
    int rc = step(&z, Z_FINISH);
    unsigned long produced = z.total_out;
    end(&z);
    if (rc != Z_STREAM_END || produced != size) return std::nullopt;
    return out;
}

// The zip's central directory, found through its end record; every length
// is checked against what was really read.
struct CentralDirectory {
    Fd file;
    size_t fileSize = 0;
    std::string dir;
};
bool readCentralDirectory(const std::string& jar, CentralDirectory& cd) {
    cd.file.fd = open(jar.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (cd.file.fd < 0 || fstat(cd.file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size_t fileSize = static_cast<size_t>(st.st_size);
    cd.fileSize = fileSize;
    if (fileSize < END_RECORD) return false;
    size_t tailSize = fileSize < MAX_TAIL ? fileSize : MAX_TAIL;
    std::string tail;
    if (!readAt(cd.file.fd, static_cast<off_t>(fileSize - tailSize), tailSize, tail)) return false;
    size_t at = tailSize - END_RECORD + 1;
    bool found = false;
    while (at-- > 0) {
        if (le32(tail, at) == 0x06054b50 && at + END_RECORD + le16(tail, at + 20) == tailSize) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    uint32_t dirSize = le32(tail, at + 12);
    uint32_t dirOffset = le32(tail, at + 16);
    if (dirSize > MAX_DIRECTORY_SIZE || static_cast<uint64_t>(dirOffset) + dirSize > fileSize) return false;
    return readAt(cd.file.fd, dirOffset, dirSize, cd.dir);
}

// Calls visit(at, name) for each record of the directory until it answers
// true; false when a record runs past the directory's end.
template <typename Visit>
bool forEachEntry(const std::string& dir, Visit visit) {
    for (size_t e = 0; e + 46 <= dir.size() && le32(dir, e) == 0x02014b50;) {
        size_t nameLength = le16(dir, e + 28);
        size_t next = e + 46 + nameLength + le16(dir, e + 30) + le16(dir, e + 32);
        if (next > dir.size()) return false;
        if (visit(e, std::string_view(dir.data() + e + 46, nameLength))) return true;
        e = next;
    }
    return true;
}

// META-INF/MANIFEST.MF's bytes.
std::optional<std::string> manifestBytes(const std::string& jar) {
    CentralDirectory cd;
    if (!readCentralDirectory(jar, cd)) return std::nullopt;
    const std::string& dir = cd.dir;
    std::optional<std::string> result;
    bool whole = forEachEntry(dir, [&](size_t e, std::string_view name) {
        if (name.size() != 20 || strncasecmp(name.data(), "META-INF/MANIFEST.MF", 20) != 0) return false;
        uint32_t method = le16(dir, e + 10);
        uint32_t packed = le32(dir, e + 20);
        uint32_t size = le32(dir, e + 24);
        if (size > MAX_MANIFEST_SIZE || packed > MAX_MANIFEST_SIZE) return true;
        std::string local;
        uint32_t headerAt = le32(dir, e + 42);
        if (!readAt(cd.file.fd, headerAt, 30, local) || le32(local, 0) != 0x04034b50) return true;
        uint64_t dataAt = static_cast<uint64_t>(headerAt) + 30 + le16(local, 26) + le16(local, 28);
        if (dataAt + packed > cd.fileSize) return true;
        std::string data;
        if (!readAt(cd.file.fd, static_cast<off_t>(dataAt), packed, data)) return true;
        if (method == 0) result = data;
        if (method == 8) result = inflateRaw(data, size);
        return true;
    });
    return whole ? result : std::nullopt;
}

// Lines end in CR LF, LF or CR; a line that starts with a space continues
// the one before; the main section ends at the first empty line.
ManifestAttributes parseMainSection(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end;
        if (at < text.size() && text[at] == '\r') {
            ++at;
            if (at < text.size() && text[at] == '\n') ++at;
        } else if (at < text.size()) {
            ++at;
        }
        if (line.empty()) break;
        if (line[0] == ' ' && !lines.empty()) lines.back() += line.substr(1);
        else lines.push_back(line);
    }
    ManifestAttributes attributes;
    for (const std::string& line : lines) {
        size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0) continue;
        attributes.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    return attributes;
}

std::vector<std::string> words(const std::string& value) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < value.size()) {
        size_t start = value.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        size_t end = value.find_first_of(" \t", start);
        if (end == std::string::npos) end = value.size();
        out.push_back(value.substr(start, end - start));
        at = end;
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(const std::string& url) {
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        int hi = 0;
        int lo = 0;
        if (url[i] == '%' && i + 2 < url.size() && (hi = hexDigit(url[i + 1])) >= 0 &&
            (lo = hexDigit(url[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

// The `java` launcher's options that take their value as the next word.
struct TwoWord {
    const char* name;
    const char* joined;  // the option the VM takes, before its '='
};
constexpr TwoWord TWO_WORD_OPTIONS[] = {
    {"--add-exports", "--add-exports"},
    {"--add-opens", "--add-opens"},
    {"--add-modules", "--add-modules"},
    {"--add-reads", "--add-reads"},
    {"--module-path", "--module-path"},
    {"-p", "--module-path"},
    {"--upgrade-module-path", "--upgrade-module-path"},
    {"--patch-module", "--patch-module"},
    {"--limit-modules", "--limit-modules"},
    {"--enable-native-access", "--enable-native-access"},
};

// The forms of option a VM created through JNI takes.
enum class Form { Exact, ExactOrColon, Prefix };
struct VMForm {
    const char* text;
    Form form;
};
constexpr VMForm VM_FORMS[] = {
    {"-D", Form::Prefix},
    {"-X", Form::Prefix},
    {"-verbose", Form::ExactOrColon},
    {"-ea", Form::ExactOrColon},
    {"-da", Form::ExactOrColon},
    {"-esa", Form::Exact},
    {"-dsa", Form::Exact},
    {"-enableassertions", Form::ExactOrColon},
    {"-disableassertions", Form::ExactOrColon},
    {"-enablesystemassertions", Form::Exact},
    {"-disablesystemassertions", Form::Exact},
    {"-agentlib:", Form::Prefix},
    {"-agentpath:", Form::Prefix},
    {"-javaagent:", Form::Prefix},
    {"--add-exports=", Form::Prefix},
    {"--add-opens=", Form::Prefix},
    {"--add-modules=", Form::Prefix},
    {"--add-reads=", Form::Prefix},
    {"--module-path=", Form::Prefix},
    {"--upgrade-module-path=", Form::Prefix},
    {"--patch-module=", Form::Prefix},
    {"--limit-modules=", Form::Prefix},
    {"--enable-native-access=", Form::Prefix},
    {"--illegal-access=", Form::Prefix},
    {"--illegal-native-access=", Form::Prefix},
    {"--sun-misc-unsafe-memory-access=", Form::Prefix},
    {"--finalization=", Form::Prefix},
    {"--enable-preview", Form::Exact},
};
// -X options that only the `java` launcher reads.
constexpr const char* LAUNCHER_ONLY_X[] = {"-XshowSettings", "-Xdiag", "-Xdock"};

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void debugNote(const std::string& text) {
    if (settings.debug) writeDiagnostic(stdout, text);
}

bool hasOption(const std::vector<char*>& list, const char* prefix) {
    for (char* a : list)
        if (a && startsWith(a, prefix)) return true;
    return false;
}

// The manifest options of the jars the VM's launcher jar stands for: its
// own (the `java` launcher applies those only for -jar, so in process only)
// and those of the application jar, the first its Class-Path names.
std::vector<std::string> manifestOptionsFor(int mode, const char* jarFile, int javaFeature) {
    std::vector<std::string> options;
    if (!jarFile) return options;
    std::optional<ManifestAttributes> launcher = readJarManifest(jarFile);
    if (!launcher) return options;
    auto take = [&options, javaFeature](const std::string& jar, const ManifestAttributes& attributes) {
        std::vector<std::string> found = manifestVMOptions(attributes, javaFeature);
        if (found.empty()) return;
        std::string list;
        for (const auto& o : found) list += (list.empty() ? "" : " ") + o;
        debugNote(format(manifestOptionsMsg, jar.c_str(), list.c_str()));
        options.insert(options.end(), found.begin(), found.end());
    };
    if (mode == MODE_IN_PROCESS) take(jarFile, *launcher);
    if (std::optional<std::string> classPath = manifestValue(*launcher, "Class-Path")) {
        std::vector<std::string> jars = manifestClassPath(jarFile, *classPath);
        if (!jars.empty())
            if (std::optional<ManifestAttributes> app = readJarManifest(jars[0])) take(jars[0], *app);
    }
    return options;
}

bool readCode(const char* text, int* code) {
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // 0 is a normal end: taken for a restart it would never stop.
    if (end == text || *end != '\0' || value <= 0 || value > 255) return false;
    *code = static_cast<int>(value);
    return true;
}

}  // namespace

std::optional<ManifestAttributes> readJarManifest(const std::string& jar) {
    // One start asks for the launcher jar's manifest up to three times (its
    // options, the start-up cache's class path, the main class): it is read
    // once, and again only when the file is another one by then.
    struct Read {
        std::string path;
        struct stat st {};
        std::optional<ManifestAttributes> attributes;
    };
    static Read* last = nullptr;
    try {
        struct stat st;
        bool known = stat(jar.c_str(), &st) == 0;
        if (known && last && last->path == jar && last->st.st_dev == st.st_dev && last->st.st_ino == st.st_ino &&
            last->st.st_size == st.st_size && last->st.st_mtim.tv_sec == st.st_mtim.tv_sec &&
            last->st.st_mtim.tv_nsec == st.st_mtim.tv_nsec && last->st.st_ctim.tv_sec == st.st_ctim.tv_sec &&
            last->st.st_ctim.tv_nsec == st.st_ctim.tv_nsec)
            return last->attributes;
        std::optional<std::string> bytes = manifestBytes(jar);
        std::optional<ManifestAttributes> attributes;
        if (bytes) attributes = parseMainSection(*bytes);
        if (known) {
            // Never freed: the exit path may still ask after static destructors ran.
            if (!last) last = new Read;
            last->path = jar;
            last->st = st;
            last->attributes = attributes;
        }
        return attributes;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<bool> jarHasEntry(const std::string& jar, const std::string& name) {
    try {
        CentralDirectory cd;
        if (!readCentralDirectory(jar, cd)) return std::nullopt;
        bool found = false;
        if (!forEachEntry(cd.dir, [&](size_t, std::string_view listed) { return found = listed == name; }))
            return std::nullopt;
        return found;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> manifestValue(const ManifestAttributes& attributes, const char* name) {
    for (const auto& [key, value] : attributes)
        if (strcasecmp(key.c_str(), name) == 0) return value;
    return std::nullopt;
}

std::vector<std::string> manifestClassPath(const std::string& jar, const std::string& value) {
    std::string dir = jar;
    size_t slash = dir.rfind(dirSeparator);
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    std::vector<std::string> out;
    for (std::string url : words(value)) {
        if (startsWith(url, "file:")) url = url.substr(5);
        else if (url.find(':') != std::string::npos && url.find(':') < url.find('/')) continue;
        url = percentDecoded(url);
        if (url.empty()) continue;
        std::string path = url[0] == dirSeparator ? url : dir + dirSeparator + url;
        out.push_back(std::filesystem::path(path).lexically_normal().string());
    }
    return out;
}

std::vector<std::string> manifestVMOptions(const ManifestAttributes& attributes, int javaFeature) {
    std::vector<std::string> out;
    for (const char* name : {"Add-Exports", "Add-Opens"}) {
        std::optional<std::string> value = manifestValue(attributes, name);
        if (!value) continue;
        std::string option = name[4] == 'E' ? "--add-exports=" : "--add-opens=";
        for (const std::string& target : words(*value))
            if (target.find('/') != std::string::npos) out.push_back(option + target + "=ALL-UNNAMED");
    }
    // The attribute is Java 22's: before it java -jar ignores it, and the
    // option would only cost the start its archived module graph (some 20 ms).
    std::optional<std::string> access = manifestValue(attributes, "Enable-Native-Access");
    if (access && words(*access) == std::vector<std::string>{"ALL-UNNAMED"} &&
        (javaFeature == 0 || javaFeature >= NATIVE_ACCESS_ATTRIBUTE_FEATURE))
        out.push_back("--enable-native-access=ALL-UNNAMED");
    return out;
}

std::vector<std::string> joinTwoWordOptions(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        const TwoWord* row = nullptr;
        for (const TwoWord& r : TWO_WORD_OPTIONS)
            if (args[i] == r.name) row = &r;
        // Such a value never starts with '-': a last option without one
        // must not take the next option (the class path) for it.
        if (row && i + 1 < args.size() && !startsWith(args[i + 1], "-")) {
            out.push_back(std::string(row->joined) + "=" + args[i + 1]);
            ++i;
        } else {
            out.push_back(args[i]);
        }
    }
    return out;
}

bool vmTakesOption(const std::string& option) {
    for (const char* x : LAUNCHER_ONLY_X)
        if (option == x || startsWith(option, (std::string(x) + ":").c_str())) return false;
    for (const VMForm& f : VM_FORMS) {
        size_t n = strlen(f.text);
        switch (f.form) {
            case Form::Exact:
                if (option == f.text) return true;
                break;
            case Form::ExactOrColon:
                if (option == f.text || (option.compare(0, n, f.text) == 0 && option.size() > n && option[n] == ':'))
                    return true;
                break;
            case Form::Prefix:
                if (option.size() > n && option.compare(0, n, f.text) == 0) return true;
                break;
        }
    }
    return false;
}

AppExitCodes readAppExitCodes(char** vmArgs) {
    AppExitCodes appExitCodes;
    for (int i = 0; vmArgs && vmArgs[i]; ++i) {
        const char* a = vmArgs[i];
        int code = 0;
        if (startsWith(a, "-Dkorvane.app.restartCode=") && readCode(a + 26, &code)) appExitCodes.restart = code;
        if (startsWith(a, "-Dkorvane.app.relaunchCode=") && readCode(a + 27, &code)) appExitCodes.relaunch = code;
    }
    return appExitCodes;
}

int mapAppExitCode(const AppExitCodes& codes, int code) {
    if (code == codes.restart) return EXIT_RESTART;
    if (code == codes.relaunch) return EXIT_RELAUNCH;
    return code;
}

char** adaptVMArgs(int mode, char** vmArgs, char** progArgs, const char* jarFile, int javaFeature) {
    std::vector<char*> list;
    // In front: in child mode the list ends with "-jar JAR".
    for (std::string& option : manifestOptionsFor(mode, jarFile, javaFeature)) list.push_back(keep(std::move(option)));
    if (mode == MODE_IN_PROCESS) {
        std::vector<std::string> given;
        for (int i = 0; vmArgs && vmArgs[i]; ++i) given.emplace_back(vmArgs[i]);
        std::vector<std::string> joined = joinTwoWordOptions(given);
        size_t g = 0;
        for (const std::string& option : joined) {
            // Unchanged options keep their own strings.
            if (g < given.size() && option == given[g]) {
                list.push_back(vmArgs[g++]);
                continue;
            }
            debugNote(format(vmOptionJoinedMsg, option.c_str()));
            list.push_back(keep(option));
            g += 2;
        }
        if (!hasOption(list, "-Dsun.java.command=")) {
            std::string commandText = std::string("-Dsun.java.command=") + (jarFile ? jarFile : "");
            for (int i = 0; progArgs && progArgs[i]; ++i) commandText += std::string(" ") + progArgs[i];
            list.push_back(keep(std::move(commandText)));
        }
        for (char* option : list)
            if (!vmTakesOption(option)) debugNote(format(vmOptionUnknownMsg, option));
    } else {
        for (int i = 0; vmArgs && vmArgs[i]; ++i) list.push_back(vmArgs[i]);
    }
    char** out = static_cast<char**>(calloc(list.size() + 1, sizeof(char*)));
    if (!out) return nullptr;
    for (size_t i = 0; i < list.size(); ++i) out[i] = list[i];
    return out;
}
