// SPDX-License-Identifier: Apache-2.0
// Small file helpers every module shares: a descriptor that closes itself,
// bounded reads of regular files (never blocking on a FIFO or device), and
// path joining.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Closes the descriptor it holds (if any) when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A read-only descriptor of a regular file, not inherited across exec, or -1
// (errno set) when the file is missing, unreadable or not a regular file
// (then errno is EISDIR for a folder, EINVAL for anything else). Opening never
// blocks, and the descriptor reads blocking.
int openRegular(const std::string& path, int extraFlags = 0);

// Why a bounded read gave no text.
enum class FileProblem { none, missing, folder, notRegular, tooLarge, unreadable };

struct BoundedRead {
    std::optional<std::string> text;  // at most the limit; set unless problem stops the read
    FileProblem problem = FileProblem::none;
    int error = 0;     // errno, for unreadable
    bool cut = false;  // the file holds more than the limit (problem is tooLarge)
};

// Up to limit bytes of a regular file. A file holding more gives its first
// limit bytes, with cut set and problem tooLarge.
BoundedRead readFileBounded(const std::string& path, size_t limit, int extraFlags = 0);
// The same, without the reasons: nullopt unless some text was read.
std::optional<std::string> readBounded(const std::string& path, size_t limit, bool* cut = nullptr,
                                       int extraFlags = 0);

bool isRegularFile(const std::string& path);

// The folder part of a path: "." for a bare name, "/" for a file in the root.
std::string parentOf(const std::string& path);
// dir + '/' + name, without doubling a separator dir already ends with.
std::string joinPath(std::string dir, std::string_view name);
