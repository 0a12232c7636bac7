// SPDX-License-Identifier: Apache-2.0
// Execution-environment files with arbitrary contents: every line is kept as a
// VM argument (as written, or with ${ee.home} expanded), the two added
// arguments close the vector, and the picked-out properties are well formed.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "shared/config.h"
#include "lib/start/nix.h"

namespace {

// The launch's execution-environment record, one per run of the target.
EESettings ee;
char** const settings[] = {&ee.eeExecutable, &ee.eeConsole, &ee.eeLibrary, &ee.eeLibPath};

std::string expanded(std::string line, const std::string& dir) {
    const std::string variable = "${ee.home}";
    for (size_t at = line.find(variable); at != std::string::npos; at = line.find(variable, at + dir.size()))
        line.replace(at, variable.size(), dir);
    return line;
}

void releaseAll() {
    for (char** s : settings) {
        free(*s);
        *s = nullptr;
    }
    for (int i = 0; ee.eeVMarg && ee.eeVMarg[i]; ++i) free(ee.eeVMarg[i]);
    free(ee.eeVMarg);
    ee.eeVMarg = nullptr;
    ee.nEEargs = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = kf::scratchDir();
    // Doubled separators before the name must not reach ${ee.home}.
    static const std::string file = dir + "//default.ee";
    kf::writeWhole(file, data, size);
    std::vector<std::string> lines;
    KF_CHECK(readConfigFile(file, lines) == 0);

    releaseAll();
    KF_CHECK(processEEProps(ee, file.c_str()) == 0);
    KF_CHECK(ee.eeVMarg != nullptr && ee.nEEargs == static_cast<int>(lines.size()) + 2);
    KF_CHECK(ee.eeVMarg[ee.nEEargs] == nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string got = ee.eeVMarg[i];
        KF_CHECK(got == lines[i] || got == expanded(lines[i], dir));
    }
    KF_CHECK(ee.eeVMarg[ee.nEEargs - 2] == "-Dee.home=" + dir);
    KF_CHECK(ee.eeVMarg[ee.nEEargs - 1] == "-Dee.filename=" + file);
    releaseAll();

    KF_CHECK(processEEProps(ee, (dir + "/missing.ee").c_str()) == -1);
    KF_CHECK(ee.eeVMarg == nullptr && ee.nEEargs == 0);
    return 0;
}
