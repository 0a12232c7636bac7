// SPDX-License-Identifier: Apache-2.0
// The start-up cache's key and its file.
#include "lib/cache/key.h"

#include <errno.h>

#include <cstdlib>

#include "lib/cache/digest.h"
#include "lib/cache/files.h"

using namespace cachefiles;

namespace {

// Makes the cache key and reads and writes the key file that records it. cacheKeyOf digests the
// inputs in a fixed order into 32 hexadecimal digits. The file is lines of a name, a space and a
// value after a format line; lineValue finds the first line of a name for KeyFile::parse.
// KeyFile::text and writeKeyFile both write the archive and sum lines after head's, so a change to
// the layout has to be made in both and in parse.
std::optional<std::string> lineValue(std::string_view text, std::string_view name) {
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (startsWith(line, name) && line.size() > name.size() && line[name.size()] == ' ')
            return std::string(line.substr(name.size() + 1));
    }
    return std::nullopt;
}

// Lower case only, as CacheDigest::hex writes it; a missing value fails too.
bool isHex32(const std::optional<std::string>& v) {
    return v && v->size() == 32 && v->find_first_not_of("0123456789abcdef") == std::string::npos;
}

void putFile(CacheDigest& d, const KeyedFile& file) {
    d.field(file.path);
    d.number(file.size);
    d.number(static_cast<uint64_t>(file.mtimeNs));
    d.field(file.sum);
}

}  // namespace

// The order of the fields is part of the key: moving, adding or dropping one changes the keys, and
// archives made under the old ones no longer match.
CacheKey cacheKeyOf(const KeyInputs& in) {
    CacheDigest d;
    d.field(KEY_FORMAT);
    d.number(static_cast<uint64_t>(in.launchMode));
    d.field(in.vm);
    d.field(in.runtimeVersion);
    d.number(in.vmLibraryKnown ? 1 : 0);
    d.number(in.vmLibrarySize);
    d.number(static_cast<uint64_t>(in.vmLibraryMtimeNs));
    d.number(in.baseArchiveKnown ? 1 : 0);
    d.number(in.baseArchiveSize);
    d.number(static_cast<uint64_t>(in.baseArchiveMtimeNs));
    // The count marks where the list ends, so that an entry cannot pass for part of the list after
    // it.
    d.number(in.classPath.size());
    for (const KeyedFile& file : in.classPath) putFile(d, file);
    d.number(in.vmArgs.size());
    for (const std::string& arg : in.vmArgs) d.field(arg);
    d.number(in.optionVariables.size());
    for (const std::optional<std::string>& value : in.optionVariables) {
        // Tells an unset variable (0, then an empty field) from one set to nothing (1, then an
        // empty field).
        d.number(value ? 1 : 0);
        d.field(value ? *value : "");
    }
    return CacheKey{d.hex()};
}

std::vector<std::string> keyedArguments(const std::vector<std::string>& vmArgs) {
    // The '=' belongs to the prefix, so a longer property name that starts the same is kept.
    static const char* const perStart[] = {"-Dsun.java.command="};
    std::vector<std::string> out;
    for (const std::string& arg : vmArgs) {
        bool drop = false;
        for (const char* prefix : perStart) drop = drop || startsWith(arg, prefix);
        if (!drop) out.push_back(arg);
    }
    return out;
}

// All or nothing: a file cut off before its sum is whole gives no value.
std::optional<KeyFile> KeyFile::parse(std::string_view text) {
    if (!startsWith(text, std::string(KEY_FORMAT) + "\n")) return std::nullopt;
    auto key = lineValue(text, "key");
    auto vmPath = lineValue(text, "vm");
    auto jarPath = lineValue(text, "jar");
    auto archive = lineValue(text, "archive");
    auto sum = lineValue(text, "sum");
    if (!isHex32(key) || !isHex32(sum) || !vmPath || !jarPath || !archive) return std::nullopt;
    size_t space = archive->find(' ');
    // Exactly two runs of 1 to 20 digits with one space between, such as "4096 1700". Signs and
    // further blanks, which strtoull would accept, are refused here.
    if (space == std::string::npos || space == 0 || space + 1 >= archive->size() || space > 20 ||
        archive->size() - space - 1 > 20 || archive->find_first_not_of("0123456789 ") != std::string::npos ||
        archive->find(' ', space + 1) != std::string::npos)
        return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success. Twenty digits can still be
    // too many: 99999999999999999999 gives ERANGE.
    errno = 0;
    unsigned long long size = strtoull(archive->substr(0, space).c_str(), nullptr, 10);
    unsigned long long mtime = strtoull(archive->substr(space + 1).c_str(), nullptr, 10);
    // A larger time would turn negative in the cast to int64_t below.
    if (errno == ERANGE || mtime > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
    KeyFile out;
    out.key = CacheKey{*key};
    out.vm = *vmPath;
    out.jar = *jarPath;
    out.archiveSize = size;
    out.archiveMtimeNs = static_cast<int64_t>(mtime);
    out.archiveSum = *sum;
    return out;
}

std::string KeyFile::head() const {
    return std::string(KEY_FORMAT) + "\nkey " + key.hex + "\nvm " + vm + "\njar " + jar + "\n";
}

std::string KeyFile::text() const {
    return head() + "archive " + std::to_string(archiveSize) + " " + std::to_string(archiveMtimeNs) + "\nsum " +
           archiveSum + "\n";
}

// Expects the zero-terminated text of KeyFile::head as head. The rest takes at most 8 + 20 + 1 +
// 20 + 5 + 32 + 1 = 87 bytes, which fits line.
bool writeKeyFile(int fd, const char* head, uint64_t archiveSize, int64_t archiveMtimeNs, const char archiveSum[33]) {
    char line[128] = "archive ";
    // 8 is the length of "archive ", so the digits overwrite its terminating zero.
    char* end = putNumber(line + 8, archiveSize);
    *end++ = ' ';
    end = putNumber(end, static_cast<uint64_t>(archiveMtimeNs));
    for (const char* c = "\nsum "; *c; ++c) *end++ = *c;
    for (int i = 0; i < 32; ++i) *end++ = archiveSum[i];
    *end++ = '\n';
    return writeAll(fd, head, textLength(head)) && writeAll(fd, line, static_cast<size_t>(end - line));
}
