// SPDX-License-Identifier: Apache-2.0
// Version texts and the versioned-entry lookup: parseVersion and
// compareVersions must order any texts consistently, and findFile must pick
// the newest entry its filter accepts, on a real folder.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "shared/common.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Checks every pair and triple, so the work grows with the cube of the list; the caller's cap of
// four texts keeps it to 64 triples.
void checkOrder(const std::vector<std::string>& texts) {
    for (const std::string& a : texts) {
        KF_CHECK(compareVersions(a, a) == 0);
        Version v = parseVersion(a);
        if (v.qualifier) KF_CHECK(v.qualifier->find('.') == std::string::npos);
        for (const std::string& b : texts) {
            int ab = sign(compareVersions(a, b));
            // Only the signs are compared, so the two directions may return different magnitudes.
            KF_CHECK(ab == -sign(compareVersions(b, a)));
            for (const std::string& c : texts) {
                // Transitivity: with a <= b and b <= c, a <= c must follow, or the newest entry
                // would depend on the order of comparison.
                if (ab <= 0 && compareVersions(b, c) <= 0) KF_CHECK(compareVersions(a, c) <= 0);
            }
        }
    }
}

// Rules that hold for every accepted name, whatever the filter's details.
void checkFilter(const std::string& name, const std::string& prefix) {
    for (bool folder : {false, true}) {
        if (!filterVersionedEntry(name, prefix, folder)) continue;
        KF_CHECK(name.size() > prefix.size() + 1);
        KF_CHECK(name.compare(0, prefix.size(), prefix) == 0 && name[prefix.size()] == '_');
        // The search starts after the prefix, so a dot inside the prefix itself does not count.
        KF_CHECK(name.find('.', prefix.size()) != std::string::npos);
    }
    // Only a file's final ".jar" or ".zip" makes the kind matter.
    if (!endsWith(name, ".jar") && !endsWith(name, ".zip"))
        KF_CHECK(filterVersionedEntry(name, prefix, false) == filterVersionedEntry(name, prefix, true));
}

// Keeps each entry directly inside the scan folder: a slash, "." or ".." would name something
// else.
bool usableEntryName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.size() < 200 && n.find('/') == std::string::npos;
}

void checkFindFile(const std::string& prefix, const std::string& kinds, const std::vector<std::string>& names) {
    static const std::string folder = kf::scratchDir() + "/scan";
    // The path is shared by all inputs, so entries left by the previous one must go first; mkdir
    // would also fail on an existing folder.
    kf::removeTree(folder);
    KF_CHECK(mkdir(folder.c_str(), 0700) == 0);

    std::vector<std::string> accepted;
    for (size_t i = 0; i < names.size() && i < 8; ++i) {
        const std::string& n = names[i];
        if (!usableEntryName(n)) continue;
        std::string path = folder + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) continue;  // a repeated name
        // The low bit of the character at the same index picks the kind: with kinds "01", '0' (48)
        // makes names[0] a file and '1' (49) makes names[1] a folder. Names past the end of kinds
        // become files.
        bool isDir = i < kinds.size() && (kinds[i] & 1);
        if (isDir) KF_CHECK(mkdir(path.c_str(), 0700) == 0);
        else kf::writeWhole(path, nullptr, 0);
        if (filterVersionedEntry(n, prefix, isDir)) accepted.push_back(n);
    }

    std::optional<std::string> found = findFile(folder + "//", prefix);
    if (accepted.empty()) {
        KF_CHECK(!found);
        return;
    }
    KF_CHECK(found.has_value());
    // The folder was passed with two trailing slashes, yet the result must have exactly one before
    // the entry name.
    KF_CHECK(found->compare(0, folder.size() + 1, folder + "/") == 0);
    std::string best = found->substr(folder.size() + 1);
    KF_CHECK(std::find(accepted.begin(), accepted.end(), best) != accepted.end());
    // Different names may compare equal, so any accepted entry that no other beats will do. For
    // prefix "a", "a_1.2" is compared as "1.2".
    for (const std::string& other : accepted)
        KF_CHECK(compareVersions(best.substr(prefix.size() + 1), other.substr(prefix.size() + 1)) >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = kf::sections(data, size, 2);
    std::vector<std::string>& texts = parts[0];
    if (texts.size() > 4) texts.resize(4);
    checkOrder(texts);

    std::vector<std::string>& scan = parts[1];
    // The second section holds the prefix, then the kinds, then the entry names.
    if (scan.size() < 2) return 0;
    const std::string prefix = scan[0];
    const std::string kinds = scan[1];
    std::vector<std::string> names(scan.begin() + 2, scan.end());
    for (const std::string& n : names) checkFilter(n, prefix);
    if (usableEntryName(prefix)) checkFindFile(prefix, kinds, names);
    return 0;
}
