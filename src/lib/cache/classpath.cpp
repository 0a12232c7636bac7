// SPDX-License-Identifier: Apache-2.0
// The start-up cache's class path and its digests.
#include "lib/cache/classpath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "lib/cache/digest.h"
#include "lib/cache/files.h"
#include "lib/start/javaSyntax.h"

using namespace cachefiles;

namespace {

// Turns VM arguments into an ordered list of jars and folders, and reduces each to a size and a
// content digest that the cache key can use. classPathEntries() builds the list; digestClassPath()
// walks it, going down into folders, and reads a file only when the StampBook holds no row with
// the same path and stamp. The whole walk shares one book: a hit marks its row as used, a fresh
// digest goes in through record(), and text() writes only used rows. So parse() comes first, then
// the digests, and only then changed() and text().
const char STAMPS_FORMAT[] = "korvane-stamps 1";
// Files below one class folder, and its depth: beyond them the folder is
// digested no further (and the key still differs from a smaller one's).
constexpr size_t FOLDER_FILE_LIMIT = 200000;
// The limit also ends a walk through a symbolic link that points back to a parent folder, since
// stat() follows links and would go round for ever.
constexpr int FOLDER_DEPTH_LIMIT = 64;
// Change times of most file systems are exact to a few milliseconds; a file
// stamped as young as this may be written again within the same tick.
constexpr int64_t RACY_NS = 2'000'000'000;

// Keeps empty pieces: "a::b" gives "a", "", "b", and an empty text gives one empty piece. Callers
// drop the ones they can't use.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(separator, at);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Works on the text alone, without the disk, so it also serves paths that don't exist:
// "/a/./b/../c" becomes "/a/c".
std::string normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

// The jars of a folder in name order, for a "DIR/*" entry.
std::vector<std::string> jarsIn(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".jar") == 0 || name.compare(name.size() - 4, 4, ".JAR") == 0))
            out.push_back((folder.empty() ? "" : folder + "/") + name);
    }
    closedir(dir);
    // readdir() promises no order, so without the sort the same folder could give a different
    // list, and a different key, from one start to the next.
    std::sort(out.begin(), out.end());
    return out;
}

// One class-path list's entries, relative ones from base (empty: as given).
void addList(std::vector<std::string>& out, std::string_view list, const std::string& base) {
    for (std::string entry : split(list, ':')) {
        if (entry.empty()) continue;
        if (entry[0] != '/' && !base.empty()) entry = base + "/" + entry;
        if (entry == "*" || (entry.size() >= 2 && entry.compare(entry.size() - 2, 2, "/*") == 0)) {
            for (std::string& jar : jarsIn(entry.substr(0, entry.size() - (entry == "*" ? 1 : 2))))
                out.push_back(std::move(jar));
        } else {
            out.push_back(std::move(entry));
        }
    }
}

bool stampOf(const struct stat& st, FileStamp* stamp) {
    stamp->device = static_cast<uint64_t>(st.st_dev);
    stamp->inode = static_cast<uint64_t>(st.st_ino);
    stamp->size = static_cast<uint64_t>(st.st_size);
    stamp->mtimeNs = mtimeNs(st);
    // The change time is kept beside the modification time because a program can set the latter
    // back after a write, while the system moves the former by itself.
    stamp->ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

// A regular file's digest, from the book when its stamp is unchanged.
std::optional<std::string> fileSum(const std::string& path, const struct stat& st, StampBook& book, int64_t nowNs,
                                   ClassPathDigest& d) {
    FileStamp stamp;
    stampOf(st, &stamp);
    ++d.files;
    if (auto known = book.lookup(path, stamp)) return known;
    // The path may name something else by now than when st was taken. O_NONBLOCK keeps the open
    // from hanging on a pipe put there meanwhile, and the fstat() below turns away whatever is not
    // a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    Fd guard(fd);
    struct stat opened;
    char sum[33];
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !digestDescriptor(fd, sum)) return std::nullopt;
    // The stamp was taken before the reading, so a write during it moves the file's times away
    // from the recorded ones and the next lookup misses. When the two stamps differ, the digest is
    // still returned but not remembered.
    FileStamp now;
    stampOf(opened, &now);
    d.bytesRead += now.size;
    // Recorded only for the file that was read, as it was when opened.
    if (now == stamp) book.record(path, stamp, std::string(sum, 32), nowNs);
    return std::string(sum, 32);
}

void digestFolder(const std::string& root, const std::string& relative, int depth, CacheDigest& digest,
                  uint64_t& total, size_t& count, StampBook& book, int64_t nowNs, ClassPathDigest& d) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        // An unreadable folder leaves a mark, so it doesn't digest like an empty one. The control
        // character keeps the mark apart from the tags "d" and "f" and from a hex digest.
        digest.field("\x01unreadable");
        digest.field(relative);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string path = root + "/" + rel;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The folder's name goes in before the limits are checked, so even an empty folder, or
            // one too deep to enter, changes the digest. Names are relative to root.
            digest.field("d");
            digest.field(rel);
            if (depth < FOLDER_DEPTH_LIMIT && count < FOLDER_FILE_LIMIT)
                digestFolder(root, rel, depth + 1, digest, total, count, book, nowNs, d);
        } else if (S_ISREG(st.st_mode) && count++ < FOLDER_FILE_LIMIT) {
            auto sum = fileSum(path, st, book, nowNs, d);
            digest.field("f");
            digest.field(rel);
            digest.number(static_cast<uint64_t>(st.st_size));
            digest.field(sum ? *sum : "\x01unreadable");
            total += static_cast<uint64_t>(st.st_size);
        }
    }
}

}  // namespace

std::vector<std::string> classPathEntries(const std::vector<std::string>& vmArgs, const std::string& launcherJar,
                                          const std::string& installDir) {
    std::vector<std::string> listed;
    std::vector<std::string> application;
    std::vector<std::string> modules;
    for (size_t i = 0; i < vmArgs.size(); ++i) {
        const std::string& arg = vmArgs[i];
        std::string_view value;
        // The module path's jars and folders are in the archive as much as
        // the class path's (a folder entry is digested whole).
        if ((arg == "--module-path" || arg == "-p") && i + 1 < vmArgs.size()) {
            // A repeated option replaces the earlier list instead of adding to it; the class path
            // and the application list below do the same.
            modules.clear();
            addList(modules, vmArgs[++i], "");
            continue;
        }
        if (startsWith(arg, "--module-path=")) {
            modules.clear();
            addList(modules, std::string_view(arg).substr(14), "");
            continue;
        }
        if ((arg == "-cp" || arg == "-classpath" || arg == "--class-path") && i + 1 < vmArgs.size()) {
            value = vmArgs[++i];
        } else if (startsWith(arg, "--class-path=")) {
            value = std::string_view(arg).substr(13);
        } else if (startsWith(arg, "-Djava.class.path=")) {
            value = std::string_view(arg).substr(18);
        } else if (startsWith(arg, "-Dkorvane.app.classpath=")) {
            // The Java side takes the last one, as the VM takes the last -D.
            application.clear();
            addList(application, std::string_view(arg).substr(24), installDir);
            continue;
        } else {
            // Stepping over the value keeps a jar's name from being examined as an option of its
            // own.
            if (arg == "-jar") ++i;  // the launcher jar, which comes first anyway
            continue;
        }
        listed.clear();
        addList(listed, value, "");
    }
    std::vector<std::string> manifest;
    if (auto attributes = readJarManifest(launcherJar))
        if (auto value = manifestValue(*attributes, "Class-Path")) manifest = manifestClassPath(launcherJar, *value);

    std::vector<std::string> out{launcherJar};
    // The order of these lists is the order of the result. A path reached twice, perhaps through a
    // link, keeps its first place, and one that can't be resolved stays in, so that its later
    // appearance can be noticed.
    for (const std::vector<std::string>* list : {&listed, &manifest, &application, &modules}) {
        for (const std::string& entry : *list) {
            auto real = realPath(entry);
            std::string path = real ? *real : normal(entry);
            if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
        }
    }
    return out;
}

StampBook StampBook::parse(std::string_view text) {
    StampBook book;
    std::vector<std::string> lines = split(text, '\n');
    // A book in another format counts as empty, which only costs reading the files again. Further
    // down, a malformed line is dropped by itself and the rest still count.
    if (lines.empty() || lines[0] != STAMPS_FORMAT) return book;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // device inode size mtime ctime sum path
        std::vector<std::string> fields;
        size_t at = 0;
        // The path comes last because it may contain spaces: only the first six are separators, so
        // in "8 42 100 5 6 SUM /a b.jar" the path is "/a b.jar".
        for (int f = 0; f < 6 && at < line.size(); ++f) {
            size_t space = line.find(' ', at);
            if (space == std::string::npos) break;
            fields.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        if (fields.size() != 6 || at >= line.size() || line[at] != '/') continue;
        bool numbers = true;
        // Nineteen digits always fit an unsigned 64-bit number, so strtoull() can't overflow. A
        // minus sign is no digit, so a row with a time before 1970 is dropped.
        for (int f = 0; f < 5; ++f)
            numbers = numbers && !fields[f].empty() && fields[f].size() <= 19 &&
                      fields[f].find_first_not_of("0123456789") == std::string::npos;
        if (!numbers || fields[5].size() != 32 || fields[5].find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        Row row;
        row.stamp.device = strtoull(fields[0].c_str(), nullptr, 10);
        row.stamp.inode = strtoull(fields[1].c_str(), nullptr, 10);
        row.stamp.size = strtoull(fields[2].c_str(), nullptr, 10);
        row.stamp.mtimeNs = static_cast<int64_t>(strtoll(fields[3].c_str(), nullptr, 10));
        row.stamp.ctimeNs = static_cast<int64_t>(strtoll(fields[4].c_str(), nullptr, 10));
        row.sum = fields[5];
        row.path = line.substr(at);
        if (book.index_.count(row.path)) continue;
        book.index_[row.path] = book.rows_.size();
        book.rows_.push_back(std::move(row));
    }
    return book;
}

std::string StampBook::text() const {
    std::string out = std::string(STAMPS_FORMAT) + "\n";
    for (const Row& row : rows_) {
        // Rows of files that are gone or no longer on the class path drop out here, which keeps
        // the book from growing without end.
        if (!row.used) continue;
        out += std::to_string(row.stamp.device) + " " + std::to_string(row.stamp.inode) + " " +
               std::to_string(row.stamp.size) + " " + std::to_string(row.stamp.mtimeNs) + " " +
               std::to_string(row.stamp.ctimeNs) + " " + row.sum + " " + row.path + "\n";
    }
    return out;
}

std::optional<std::string> StampBook::lookup(const std::string& path, const FileStamp& stamp) const {
    auto found = index_.find(path);
    if (found == index_.end()) return std::nullopt;
    Row& row = rows_[found->second];
    if (row.stamp != stamp) return std::nullopt;
    row.used = true;
    return row.sum;
}

// Ask only after the digests are done: a row not yet looked up counts as a change, because text()
// would leave it out.
bool StampBook::changed() const {
    return changed_ || std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return !r.used; });
}

void StampBook::record(const std::string& path, const FileStamp& stamp, const std::string& sum, int64_t nowNs) {
    changed_ = true;
    auto found = index_.find(path);
    // A relative path or one with a line break could not be read back by parse(). The last
    // condition wants a file at least two seconds old: at 10 s, a change at 8 s is kept and one at
    // 9 s is not.
    bool keep = !path.empty() && path[0] == '/' && path.find('\n') == std::string::npos &&
                stamp.ctimeNs <= nowNs - RACY_NS;
    if (found != index_.end()) {
        Row& row = rows_[found->second];
        row.stamp = stamp;
        row.sum = sum;
        // An unkept row is written no more: the next start reads the file again.
        row.used = keep;
        return;
    }
    if (!keep) return;
    index_[path] = rows_.size();
    rows_.push_back(Row{path, stamp, sum, true});
}

// Gives one result for each entry, in the same order, whether or not the entry exists.
ClassPathDigest digestClassPath(const std::vector<std::string>& entries, StampBook& book, int64_t nowNs) {
    ClassPathDigest d;
    for (const std::string& path : entries) {
        KeyedFile file;
        file.path = path;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            d.entries.push_back(file);  // the VM skips it; its coming is a change
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            CacheDigest digest;
            uint64_t total = 0;
            size_t count = 0;
            digestFolder(path, "", 0, digest, total, count, book, nowNs, d);
            // The count goes on past the limit within a folder: 200005 files in one folder digest
            // 200000 of them but add 200005 here, which tells it from a folder with just the first
            // 200000.
            digest.number(count);
            file.size = total;
            file.sum = digest.hex();
        } else if (S_ISREG(st.st_mode)) {
            file.size = static_cast<uint64_t>(st.st_size);
            file.mtimeNs = mtimeNs(st);
            auto sum = fileSum(path, st, book, nowNs, d);
            file.sum = sum ? *sum : "";
        }
        d.entries.push_back(file);
    }
    return d;
}
