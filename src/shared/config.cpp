// SPDX-License-Identifier: Apache-2.0
// Reader for the configuration-line format of ".ini" and ".ee" files:
// one argument per line, '#' in column one starts a comment.
#include "shared/config.h"
#include "shared/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

struct LineBuffer {
    char* data = nullptr;
    size_t size = 0;
    ~LineBuffer() { free(data); }
};

// The kept argument of one raw line (newline already removed), or empty when
// the line is dropped.
std::string_view keptText(const char* line, size_t length) {
    // Consumers see C strings, so a NUL byte ends the line's text.
    const void* nul = memchr(line, '\0', length);
    if (nul) length = static_cast<size_t>(static_cast<const char*>(nul) - line);
    if (length == 0 || line[0] == '#') return {};
    while (length > 0) {
        char c = line[length - 1];
        if (c != ' ' && c != '\t' && c != '\r') break;
        --length;
    }
    return {line, length};
}

}  // namespace

namespace {

// Only a regular file is read: a FIFO would block for ever and a device such
// as /dev/zero never ends. The descriptor is opened without blocking (a FIFO
// then opens at once, to be refused) and is not inherited across exec.
FILE* openRegularFile(const std::string& path) {
    int fd = openRegular(path);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "r");
    if (!file) close(fd);
    return file;
}

int readLines(const std::string& configFile, std::vector<std::string>& args) {
    FILE* raw = openRegularFile(configFile);
    if (!raw) return -3;
    std::unique_ptr<FILE, FileCloser> file(raw);
    struct stat st;
    if (fstat(fileno(raw), &st) == 0 && static_cast<unsigned long long>(st.st_size) > MAX_CONFIG_FILE_SIZE)
        return CONFIG_TOO_LARGE;

    std::vector<std::string> lines;
    LineBuffer buffer;
    ssize_t length;
    // Counted as read too: the file may grow while it is read.
    size_t total = 0;
    while ((length = getline(&buffer.data, &buffer.size, raw)) >= 0) {
        size_t n = static_cast<size_t>(length);
        total += n;
        if (total > MAX_CONFIG_FILE_SIZE) return CONFIG_TOO_LARGE;
        if (n > 0 && buffer.data[n - 1] == '\n') --n;
        std::string_view text = keptText(buffer.data, n);
        if (!text.empty()) lines.emplace_back(text);
    }
    // A read that failed part-way would leave a silently truncated list.
    if (ferror(raw)) return -3;

    args = std::move(lines);
    return 0;
}

}  // namespace

int readConfigFile(const std::string& configFile, std::vector<std::string>& args) {
    try {
        return readLines(configFile, args);
    } catch (...) {
        // A file too big for memory is as unreadable as a missing one.
        return -3;
    }
}

void parseConfigText(std::string_view text, std::vector<std::string>& args) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        std::string_view kept = keptText(line.data(), line.size());
        if (!kept.empty()) lines.emplace_back(kept);
    }
    args = std::move(lines);
}

std::string getIniFile(const std::string& program, int /*consoleLauncher*/) { return program + ".ini"; }

int readIniFile(const char* program, std::vector<std::string>& args, int consoleLauncher) {
    if (!program) return -1;
    return readConfigFile(getIniFile(program, consoleLauncher), args);
}

char** configArgv(std::vector<std::string>& args) {
    auto** argv = static_cast<char**>(malloc((args.size() + 1) * sizeof(char*)));
    if (!argv) return nullptr;
    for (size_t i = 0; i < args.size(); ++i) argv[i] = args[i].data();
    argv[args.size()] = nullptr;
    return argv;
}
