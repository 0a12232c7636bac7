// SPDX-License-Identifier: Apache-2.0
// Reader for the configuration-line format of ".ini" and ".ee" files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A configuration file is read whole into memory: one larger than this is
// refused rather than read (no real one comes near; single lines of a few
// MiB, such as a long class path, still fit).
constexpr size_t MAX_CONFIG_FILE_SIZE = 16u << 20;
constexpr int CONFIG_TOO_LARGE = -4;

// Reads one argument per line. 0 on success (args replaced), -3 when the file
// cannot be opened, CONFIG_TOO_LARGE beyond MAX_CONFIG_FILE_SIZE (args untouched).
int readConfigFile(const std::string& configFile, std::vector<std::string>& args);

// The same lines from a text already read (args replaced).
void parseConfigText(std::string_view text, std::vector<std::string>& args);

// The program's own configuration file: program + ".ini".
std::string getIniFile(const std::string& program, int consoleLauncher);

// -1 when program is null; otherwise readConfigFile on getIniFile(program).
int readIniFile(const char* program, std::vector<std::string>& args, int consoleLauncher);

// A null-terminated pointer array over the lines (malloc'd; the strings stay
// owned by args, which must outlive the array).
char** configArgv(std::vector<std::string>& args);
