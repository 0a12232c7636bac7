// SPDX-License-Identifier: Apache-2.0
// Paths, commands and versions: shared by the executable and the companion library.
#include "shared/common.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shared/arch.h"
#include "shared/file.h"
#include "shared/state.h"

// These three hold borrowed pointers, not copies. The same defaults appear again in the reset
// registered below, so a changed default has to be changed in both places.
const char* osArg = "linux";
const char* osArchArg = KORVANE_ARCH_WORD;
const char* wsArg = "gtk";
const char dirSeparator = '/';
const char pathSeparator = ':';

namespace {
// The platform words are launch state too: back to the build's words.
[[maybe_unused]] const bool platformWordsRegistered = registerLaunchState([] {
    osArg = "linux";
    osArchArg = KORVANE_ARCH_WORD;
    wsArg = "gtk";
});
}  // namespace

void setPlatformWords(const char* os, const char* arch, const char* ws) {
    // A null argument leaves that word as it was. The pointer itself is stored, so the caller's
    // string must live for as long as the word is in use.
    if (os) osArg = os;
    if (arch) osArchArg = arch;
    if (ws) wsArg = ws;
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads a base-10 integer at pos the way strtol does: leading white space and a
// sign accepted; no digits leaves pos where it was. Clamped to int.
int readNumber(std::string_view text, size_t& pos) {
    // The scan moves its own cursor, and pos follows only once a digit has been read. For "-x" the
    // result is 0 and pos still points at the sign.
    size_t p = pos;
    while (p < text.size() && isBlank(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p >= text.size() || text[p] < '0' || text[p] > '9') return 0;
    long long value = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        // Once the value is beyond INT_MAX no more digits are added, which keeps the long long
        // from overflowing, but the loop still steps over them so that pos ends after the whole
        // number. "99999999999" stops growing at 9999999999 and returns INT_MAX.
        if (value <= INT_MAX) value = value * 10 + (text[p] - '0');
    }
    pos = p;
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

template <typename T>
int sign(T v) {
    return (v > 0) - (v < 0);
}

}  // namespace

// Reads up to three numeric segments, then takes the text up to the next dot as the qualifier.
// "3.10.2.v7.jar" gives 3, 10, 2 and "v7".
Version parseVersion(std::string_view text) {
    Version v;
    size_t pos = 0;
    int index = 0;
    while (pos < text.size()) {
        if (index < 3) {
            v.segment[index] = readNumber(text, pos);
            // Only a dot leads on to the next segment; any other character ends the parse. "1..5"
            // gives 1, 0, 5, while "1.2a.5" stops after 1 and 2.
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                ++index;
                continue;
            }
            break;
        }
        std::string_view rest = text.substr(pos);
        size_t dot = rest.find('.');
        if (dot != std::string_view::npos) {
            v.qualifier = std::string(rest.substr(0, dot));
        } else if (!equalsIgnoreCase(rest, "jar")) {
            v.qualifier = std::string(rest);
        }
        break;
    }
    return v;
}

// Only the sign is meaningful; it is computed without overflow so extreme
// segments still order correctly.
int compareVersions(std::string_view a, std::string_view b) {
    Version va = parseVersion(a), vb = parseVersion(b);
    for (int i = 0; i < 3; ++i) {
        long long d = static_cast<long long>(va.segment[i]) - vb.segment[i];
        if (d != 0) return sign(d);
    }
    // A missing qualifier counts as empty text and sorts before any other. Qualifiers compare as
    // characters, not numbers: "v10" comes before "v9".
    std::string_view qa = va.qualifier ? std::string_view(*va.qualifier) : std::string_view();
    std::string_view qb = vb.qualifier ? std::string_view(*vb.qualifier) : std::string_view();
    return sign(qa.compare(qb));
}

std::string toNarrow(std::string_view s) { return std::string(s); }

std::optional<std::string> findCommand(const std::string& command) { return findSymlinkCommand(command, true); }

// The shape of the command picks the search: an absolute path is taken as it is, one with a slash
// inside is joined to the current directory, and a bare name is looked up along PATH, where the
// first match wins.
std::optional<std::string> findSymlinkCommand(const std::string& command, bool resolve) {
    std::string candidate;
    if (!command.empty() && command[0] == '/') {
        candidate = command;
    } else if (command.find('/') != std::string::npos) {
        std::string cwd = currentDirectory();
        // Without a readable current directory the relative name still works for stat.
        candidate = cwd.empty() ? command : joinPath(cwd, command);
    } else {
        const char* path = getenv("PATH");
        if (!path) return std::nullopt;
        std::string_view rest(path);
        bool found = false;
        std::string cwd;
        bool cwdRead = false;
        // An empty entry at the very end is not searched: the walk stops once nothing remains.
        while (!rest.empty() && !found) {
            size_t colon = rest.find(':');
            // Without a colon, substr takes all that remains. "/usr/bin::/bin" yields "/usr/bin",
            // an empty entry meaning the current directory, and "/bin".
            std::string_view entry = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            std::string dir;
            if (entry.empty() || entry == "." || entry == "./") {
                // The current directory is read at most once per search, and only if an entry
                // needs it. When it cannot be read, such entries are skipped.
                if (!cwdRead) {
                    cwd = currentDirectory();
                    cwdRead = true;
                }
                if (cwd.empty()) continue;
                dir = cwd;
            } else {
                dir = std::string(entry);
            }
            candidate = joinPath(std::move(dir), command);
            found = isRegularFile(candidate);
        }
        if (!found) return std::nullopt;
    }
    // The PATH walk has already made this test; the two branches with a slash have not.
    if (!isRegularFile(candidate)) return std::nullopt;
    if (resolve) return resolveSymlinks(candidate);
    return candidate;
}

std::string resolveSymlinks(const std::string& path) {
    // With a null buffer realpath allocates the result, which must go back through free. When it
    // fails, the path is returned unchanged, so the caller sees no error.
    std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    if (!real) return path;
    return std::string(real.get());
}

// Accepts prefix_version names. With prefix "a.b", "a.b_1.2.3.jar" passes, but "a.b_c_1.2.3.jar"
// does not: "c_1.2" holds another underscore, so it belongs to the longer name "a.b_c". An
// underscore after the last dot, in the qualifier, is allowed.
bool filterVersionedEntry(std::string_view name, std::string_view prefix, bool isFolderEntry) {
    size_t length = prefix.size();
    if (name.size() <= length || name.substr(0, length) != prefix || name[length] != '_') return false;
    std::string_view text = name;
    size_t dot = text.rfind('.');
    if (!isFolderEntry && dot != std::string_view::npos) {
        std::string_view extension = text.substr(dot);
        if (extension == ".jar" || extension == ".zip") {
            text = text.substr(0, dot);
            dot = text.rfind('.');
        }
    }
    // The prefix may hold dots itself, so a last dot inside it means the version has none:
    // "a.b_1.jar" is refused. Past this test the dot lies after the underscore, so the length
    // below cannot wrap around.
    if (dot == std::string_view::npos || dot < length) return false;
    return text.substr(length + 1, dot - length - 1).find('_') == std::string_view::npos;
}

bool isFolder(const std::string& folder, const std::string& entry) { return isDirectoryPath(folder + "/" + entry); }

std::optional<std::string> findFile(const std::string& path, const std::string& prefix) {
    std::string folder = path;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // A path of separators only is the root; the result still joins as "/name".
    const std::string& opened = folder.empty() ? std::string("/") : folder;
    std::unique_ptr<DIR, DirCloser> dir(opendir(opened.c_str()));
    if (!dir) return std::nullopt;

    std::string best;
    bool haveBest = false;
    while (dirent* item = readdir(dir.get())) {
        std::string_view name(item->d_name);
        // Most entries fail the prefix test; only candidates pay for a stat.
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix || name[prefix.size()] != '_')
            continue;
        bool folderEntry;
        // Links and file systems that report no type fall through to a stat, so a link to a folder
        // counts as a folder.
        if (item->d_type == DT_DIR) folderEntry = true;
        else if (item->d_type == DT_REG) folderEntry = false;
        else folderEntry = isFolder(folder, std::string(name));
        if (!filterVersionedEntry(name, prefix, folderEntry)) continue;
        // Only a strictly higher version replaces the best; among equals the first one read stays.
        // Segments compare as numbers, so 1.10.0 beats 1.9.0.
        if (!haveBest || compareVersions(std::string_view(best).substr(prefix.size() + 1),
                                         name.substr(prefix.size() + 1)) < 0) {
            // This copies the name, because the view points into an entry that the next readdir
            // may overwrite.
            best = name;
            haveBest = true;
        }
    }
    if (!haveBest) return std::nullopt;
    return folder + "/" + best;
}

// Tries the current directory, then programDir, or the other way round with reverseOrder. A path
// found in neither comes back unchanged, so a result is no proof that the file exists.
std::string checkPath(const std::string& path, const std::string& programDir, bool reverseOrder) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd = currentDirectory();
    const std::string* dirs[2] = {&cwd, &programDir};
    if (reverseOrder) std::swap(dirs[0], dirs[1]);
    for (const std::string* dir : dirs) {
        // An empty directory would turn the relative path into one below the root.
        if (dir->empty()) continue;
        std::string joined = *dir + "/" + path;
        if (pathExists(joined)) return joined;
    }
    return path;
}

const char* lastDirSeparator(const char* s) { return s ? strrchr(s, '/') : nullptr; }


bool pathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool isDirectoryPath(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string currentDirectory() {
    std::string buffer(2000, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            buffer.resize(strlen(buffer.c_str()));
            return buffer;
        }
        // ERANGE means the buffer is too small and is retried at twice the size. Any other error
        // gives an empty string, which findSymlinkCommand and checkPath take as no current
        // directory.
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string vformat(const char* fmt, va_list ap) {
    // Measuring uses up a va_list, so it runs on a copy and leaves ap for the real write.
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // The extra byte is for the terminator vsnprintf writes; the second resize drops it again.
        out.resize(static_cast<size_t>(n) + 1);
        vsnprintf(out.data(), out.size(), fmt, ap);
        out.resize(static_cast<size_t>(n));
    }
    return out;
}

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = vformat(fmt, ap);
    va_end(ap);
    return out;
}

// Takes the last path component and capitalises an ASCII first letter: "/usr/bin/foo" gives "Foo".
// A path ending in a slash gives an empty name.
std::string defaultOfficialName(const char* program) {
    if (!program) return {};
    const char* slash = lastDirSeparator(program);
    std::string result = slash ? slash + 1 : program;
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 'a' + 'A');
    return result;
}
