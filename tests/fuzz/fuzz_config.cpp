// SPDX-License-Identifier: Apache-2.0
// The configuration-line reader on arbitrary file contents, checked against a
// plain model of the line format.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "shared/config.h"

namespace {

// One argument per line: a NUL ends a line's text, '#' first makes a comment,
// trailing blanks, tabs and carriage returns go, empty lines are dropped.
std::vector<std::string> model(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        line = line.substr(0, line.find('\0'));
        if (line.empty() || line[0] == '#') continue;
        size_t end = line.find_last_not_of(" \t\r");
        if (end == std::string_view::npos) continue;
        out.emplace_back(line.substr(0, end + 1));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = kf::scratchDir() + "/fuzz.ini";
    kf::writeWhole(file, data, size);

    std::vector<std::string> args = {"left alone on failure"};
    KF_CHECK(readConfigFile(file, args) == 0);
    KF_CHECK(args == model(std::string_view(reinterpret_cast<const char*>(data), size)));

    // The C view the executable hands on must match the lines exactly.
    char** argv = configArgv(args);
    KF_CHECK(argv != nullptr);
    for (size_t i = 0; i < args.size(); ++i) KF_CHECK(argv[i] == args[i].data());
    KF_CHECK(argv[args.size()] == nullptr);
    free(argv);
    return 0;
}
