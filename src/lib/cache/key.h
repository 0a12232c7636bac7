// SPDX-License-Identifier: Apache-2.0
// The start-up cache's key: what an archive depends on, gathered by the start
// (KeyInputs), digested by a pure function (CacheKey), and the key file that
// records it beside the archive (KeyFile), written and read here only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char KEY_FORMAT[] = "korvane-startup-cache 2";
inline constexpr size_t KEY_LIMIT = 16 * 1024;

// A file as the key takes it: where it is, how long, and its content's digest.
struct KeyedFile {
    std::string path;  // the real path
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    std::string sum;   // 32 hexadecimal digits
};

// Everything the archive depends on, as the start found it. The key is made
// from these alone: no environment, file status or clock is read for it.
struct KeyInputs {
    int launchMode = 0;
    std::string vm;              // the VM's real path (executable or library)
    std::string runtimeVersion;  // implementor, runtime version and version
    bool vmLibraryKnown = false;
    uint64_t vmLibrarySize = 0;
    int64_t vmLibraryMtimeNs = 0;
    // Java 17 to 24: the runtime's own class archive a dynamic one is laid on
    // (made again when a package is installed, then another).
    bool baseArchiveKnown = false;
    uint64_t baseArchiveSize = 0;
    int64_t baseArchiveMtimeNs = 0;
    // Every jar and class folder on the class path, the launcher jar first.
    std::vector<KeyedFile> classPath;
    // The VM arguments less those that change from start to start without
    // changing what the VM loads (keyedArguments).
    std::vector<std::string> vmArgs;
    // The VM option variables' values in a fixed order; none when unset.
    std::vector<std::optional<std::string>> optionVariables;
};

struct CacheKey {
    std::string hex;  // 32 hexadecimal digits
    bool operator==(const CacheKey&) const = default;
};
CacheKey cacheKeyOf(const KeyInputs& inputs);
// The VM arguments as the key takes them: without sun.java.command, which in
// process holds the program's own arguments (a document's name).
std::vector<std::string> keyedArguments(const std::vector<std::string>& vmArgs);

// The key file: the key, what it was made for, and the archive it stands
// for (its size, time and digest), written last so that an archive without a
// matching key file is never passed.
struct KeyFile {
    CacheKey key;
    std::string vm;
    std::string jar;
    uint64_t archiveSize = 0;
    int64_t archiveMtimeNs = 0;
    std::string archiveSum;

    static std::optional<KeyFile> parse(std::string_view text);
    // The lines before the archive's, prepared before the archive exists.
    std::string head() const;
    std::string text() const;
};

// Writes a key file's head and then the archive's line into fd.
// Async-signal-safe: the detached create step calls it after fork.
bool writeKeyFile(int fd, const char* head, uint64_t archiveSize, int64_t archiveMtimeNs, const char archiveSum[33]);
