// SPDX-License-Identifier: Apache-2.0
// The start-up cache's view of the class path: which jars and class folders
// the application runs with, and their content digests, with a record of
// files already digested so that an unchanged file costs one stat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/cache/key.h"

// The jars and class folders the VM and the application launcher jar load
// from, in order and each once: the launcher jar (-jar, or the first of
// -Djava.class.path), the rest of -cp/-classpath/--class-path or
// -Djava.class.path, the launcher jar's manifest Class-Path, and
// -Dkorvane.app.classpath (relative entries from installDir, DIR/* for the
// folder's jars in name order), then the module path's entries (--module-path,
// -p). Reads the launcher jar's manifest and lists the folders of DIR/* entries.
std::vector<std::string> classPathEntries(const std::vector<std::string>& vmArgs, const std::string& launcherJar,
                                          const std::string& installDir);

// What identifies a file's content without reading it: a file replaced by
// another of the same size and time still has another inode or change time.
struct FileStamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The files digested before, by path and stamp (the slot's .stamps file).
class StampBook {
public:
    static StampBook parse(std::string_view text);
    std::string text() const;
    // The recorded digest when the file still has the recorded stamp.
    std::optional<std::string> lookup(const std::string& path, const FileStamp& stamp) const;
    // A file changed within the stamps' resolution of nowNs could change
    // again unseen in the same tick: it is digested again next time.
    void record(const std::string& path, const FileStamp& stamp, const std::string& sum, int64_t nowNs);
    // True when what the next start needs differs from what was read: a
    // file digested anew, or one recorded that this start did not need.
    bool changed() const;

private:
    struct Row {
        std::string path;
        FileStamp stamp;
        std::string sum;
        bool used = false;
    };
    mutable std::vector<Row> rows_;  // lookups mark the rows still needed
    std::unordered_map<std::string, size_t> index_;
    bool changed_ = false;
};

struct ClassPathDigest {
    std::vector<KeyedFile> entries;  // a missing entry has size 0 and no sum
    uint64_t bytesRead = 0;          // what had to be read: files the book did not know
    uint64_t files = 0;
};
// The entries' content digests; a class folder's covers the names, sizes
// and contents of every file below it.
ClassPathDigest digestClassPath(const std::vector<std::string>& entries, StampBook& book, int64_t nowNs);
