// SPDX-License-Identifier: Apache-2.0
// VM options that exclude each other: the collector, the maximum heap and the
// initial heap. A choice in the user's own options file replaces the
// installation's options of the same kind instead of fighting them inside the
// VM (two collectors refuse to start; -Xmx silently beats a percentage).
#pragma once

#include <string>
#include <vector>

struct GroupedOptions {
    std::vector<char*> kept;          // the installation's options that stay, in order
    std::vector<std::string> notes;   // one line per option dropped, saying why
};

// The installation's VM options (a null-terminated vector or null) less those
// that the user's options (likewise) replace. The strings are borrowed.
GroupedOptions replaceGroupedOptions(char** installation, char** user);
