// SPDX-License-Identifier: Apache-2.0
// The relaunch path: exit data split into arguments, and the command built
// from them and the initial command line. Beyond memory safety, a relaunch
// must be stable: relaunching again from its own command line with the same
// new arguments gives the same command, so user arguments survive any number
// of relaunches.
#include <strings.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"

namespace {

const char START[] = "--launcher.oldUserArgsStart";
const char END[] = "--launcher.oldUserArgsEnd";

std::vector<std::string> texts(char** v) {
    std::vector<std::string> out;
    for (int i = 0; v[i]; ++i) out.emplace_back(v[i]);
    return out;
}

void checkSplit(const std::string& text, char** list) {
    KF_CHECK(list != nullptr);
    std::string joined;
    for (int i = 0; list[i]; ++i) {
        KF_CHECK(strchr(list[i], '\n') == nullptr);
        joined += list[i];
        joined += '\n';
    }
    // Every entry but a last one without its newline came from a full line.
    if (!text.empty() && text.back() != '\n') joined.pop_back();
    KF_CHECK(joined == text);
}

bool hasMarker(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i)
        if (kf::equalsIgnoreCase(args[i], START) || kf::equalsIgnoreCase(args[i], END)) return true;
    return false;
}

char** relaunch(kf::Argv& initial, char** newArgs) {
    entry.initialArgc = initial.count();
    entry.initialArgv = initial.get();
    char** out = getRelaunchCommand(newArgs);
    KF_CHECK(out != nullptr);
    KF_CHECK(out[0] == identity.program && strcmp(out[1], START) == 0);
    int n = 0;
    bool sawEnd = false;
    while (out[n]) sawEnd |= strcmp(out[n++], END) == 0;
    // Only one trailing "-vmargs" is dropped; a launcher argument spelled so may still end it.
    KF_CHECK(sawEnd);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = kf::sections(data, size, 2);
    if (parts[0].empty()) parts[0].push_back("/opt/app/korvane");
    // The exit data is one text: what the Java side wrote, NUL excluded.
    std::string exitText;
    for (size_t i = 0; i < parts[1].size(); ++i) exitText += (i ? "\n" : "") + parts[1][i];

    std::vector<char> buffer(exitText.begin(), exitText.end());
    buffer.push_back('\0');
    char** newArgs = parseArgList(buffer.data());
    checkSplit(exitText, newArgs);
    KF_CHECK(getRelaunchCommand(nullptr) == nullptr);

    identity.program = strdup("/opt/app/korvane");
    kf::Argv initial(parts[0]);
    char** first = relaunch(initial, newArgs);
    std::vector<std::string> firstTexts = texts(first);

    if (!hasMarker(parts[0])) {
        // The user's arguments stand whole between the markers.
        KF_CHECK(firstTexts.size() >= parts[0].size() + 2);
        for (size_t i = 1; i < parts[0].size(); ++i) KF_CHECK(firstTexts[1 + i] == parts[0][i]);
        KF_CHECK(firstTexts[1 + parts[0].size()] == END);

        kf::Argv again(firstTexts);
        char** second = relaunch(again, newArgs);
        KF_CHECK(texts(second) == firstTexts);
        free(second);
    }

    free(first);
    free(newArgs);
    free(identity.program);
    identity.program = nullptr;
    entry.initialArgc = 0;
    entry.initialArgv = nullptr;
    return 0;
}
