// SPDX-License-Identifier: Apache-2.0
// Times the launcher's own folder scan and configuration reader, linked from
// the system's sources: mean wall time of one call over many.
//
//   scantime findFile FOLDER PREFIX REPEAT
//   scantime readConfigFile FILE REPEAT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/common.h"
#include "shared/config.h"

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    if (argc == 5 && strcmp(argv[1], "findFile") == 0) {
        int repeat = atoi(argv[4]);
        size_t found = 0;
        auto start = Clock::now();
        for (int i = 0; i < repeat; ++i) found += findFile(argv[2], argv[3]).has_value();
        double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeat;
        printf("%.1f\n", us);
        return found == static_cast<size_t>(repeat) ? 0 : 2;
    }
    if (argc == 4 && strcmp(argv[1], "readConfigFile") == 0) {
        int repeat = atoi(argv[3]);
        size_t lines = 0;
        auto start = Clock::now();
        for (int i = 0; i < repeat; ++i) {
            std::vector<std::string> args;
            if (readConfigFile(argv[2], args) != 0) return 2;
            lines += args.size();
        }
        double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeat;
        printf("%.1f\n", us);
        return lines > 0 ? 0 : 2;
    }
    fprintf(stderr, "usage: scantime findFile FOLDER PREFIX REPEAT | readConfigFile FILE REPEAT\n");
    return 1;
}
