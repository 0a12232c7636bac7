// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the fuzz targets: turning raw bytes into argument vectors,
// a private scratch folder, and a check that stops the run on a broken rule.
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Unlike assert, stays on in every build: a failed check is a finding.
#define KF_CHECK(cond)                                                              \
    do {                                                                            \
        if (!(cond)) {                                                              \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            abort();                                                                \
        }                                                                           \
    } while (0)

namespace kf {

// A string made of this one byte closes a section of the input.
constexpr char SECTION_MARK = '\x1e';

// The input as NUL-separated strings, grouped into sections. At most
// maxSections come back; the last one takes whatever remains.
inline std::vector<std::vector<std::string>> sections(const uint8_t* data, size_t size, size_t maxSections) {
    std::vector<std::vector<std::string>> out(1);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        size_t nul = rest.find('\0');
        std::string_view piece = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
        if (piece.size() == 1 && piece[0] == SECTION_MARK && out.size() < maxSections) {
            out.emplace_back();
            continue;
        }
        out.back().emplace_back(piece);
    }
    out.resize(maxSections);
    return out;
}

// A null-terminated char** over owned strings. The functions under test edit
// the pointer array in place, so it is never resized after construction.
class Argv {
public:
    explicit Argv(std::vector<std::string> strings) : strings_(std::move(strings)) {
        for (std::string& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;

    char** get() { return pointers_.data(); }
    int count() const { return static_cast<int>(strings_.size()); }
    const std::string& at(size_t i) const { return strings_[i]; }
    // String i as it was handed in, whatever the code did to the pointer array.
    const char* original(int i) const { return strings_[static_cast<size_t>(i)].data(); }
    // True when p is one of this vector's own strings (not a copy made by the code).
    bool owns(const char* p) const {
        for (const std::string& s : strings_)
            if (p == s.data()) return true;
        return false;
    }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace detail {
inline std::string& scratchPath() {
    static std::string path;
    return path;
}
inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}
inline void removeScratch() {
    if (!scratchPath().empty()) nftw(scratchPath().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
}  // namespace detail

// Removes a folder and everything below it (links are not followed).
inline void removeTree(const std::string& path) { nftw(path.c_str(), detail::removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

// A folder of this process's own under $TMPDIR, removed at exit.
inline const std::string& scratchDir() {
    std::string& dir = detail::scratchPath();
    if (dir.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            perror("mkdtemp");
            abort();
        }
        dir = pattern;
        atexit(detail::removeScratch);
    }
    return dir;
}

inline void writeWhole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    KF_CHECK(f != nullptr);
    if (size) KF_CHECK(fwrite(data, 1, size, f) == size);
    KF_CHECK(fclose(f) == 0);
}

}  // namespace kf
