// SPDX-License-Identifier: Apache-2.0
// The companion library's option parser and default action: whatever the
// vector holds, the parser must keep it null-terminated, remove exactly the
// options it owns and store only values it was given.
#include <strings.h>

#include <vector>

#include "fuzz_input.h"
#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "shared/common.h"

namespace {

const char* const defaultOs = osArg;
const char* const defaultArch = osArchArg;
const char* const defaultWs = wsArg;

// The flags and values the checks look at.
int* const switches[] = {&settings.needConsole,    &settings.debug,        &settings.noSplash,
                         &settings.noRestart,      &settings.suppressErrors, &settings.secondThread,
                         &settings.appendVmargs,   &settings.noUserVmoptions};
char** const strings[] = {&settings.iniFile,       &settings.showSplashArg, &settings.startupArg,
                          &settings.vmName,        &settings.name,          &settings.permGen,
                          &settings.timeoutString, &settings.defaultAction, &settings.gtkVersionString, &settings.protectMode};

void resetSettings() {
    settings = {};
    osArg = defaultOs;
    osArchArg = defaultArch;
    wsArg = defaultWs;
}

// The list and the paths checkPath made for it belong to the library; the
// harness takes them back so that every run starts empty.
void freeFileList(char** list, const kf::Argv& a, const kf::Argv& b) {
    if (!list) return;
    for (int i = 0; list[i]; ++i)
        if (!a.owns(list[i]) && !b.owns(list[i])) free(list[i]);
    free(list);
}

void checkParsed(const kf::Argv& given, char** argv, int argc) {
    KF_CHECK(argc >= 1 && argc <= given.count() && argv[argc] == nullptr);
    KF_CHECK(argv[0] == given.original(0));
    // What stays is the original in order, less the options the parser owns.
    int from = 1;
    for (int i = 1; i < argc; ++i) {
        while (from < given.count() && given.original(from) != argv[i]) ++from;
        KF_CHECK(from < given.count());
        ++from;
        const OptionRow* row = findOption(argv[i]);
        KF_CHECK(row == nullptr || row->reachesJava);
    }
    for (char** s : strings) {
        if (*s == nullptr) continue;
        KF_CHECK(given.owns(*s) && (*s)[0] != '-');
    }
    KF_CHECK(osArg == defaultOs || given.owns(osArg));
    KF_CHECK(osArchArg == defaultArch || given.owns(osArchArg));
    KF_CHECK(wsArg == defaultWs || given.owns(wsArg));
    for (int* s : switches) KF_CHECK(*s == 0 || *s == 1);
}

int countOpenFile(const kf::Argv& a) {
    int n = 0;
    for (int i = 1; i < a.count(); ++i) n += strcasecmp(a.original(i), "--launcher.openFile") == 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = kf::sections(data, size, 2);
    static const std::string programPath = kf::scratchDir() + "/korvane";
    parts[0].insert(parts[0].begin(), programPath);
    parts[1].insert(parts[1].begin(), programPath);
    kf::Argv work(parts[0]);
    kf::Argv initial(parts[1]);
    // On purpose a repeated --launcher.openFile replaces the earlier list
    // without freeing it (the list lives for the process); leak checking stays
    // on for everything else.
    if (countOpenFile(work) > 1) return 0;

    resetSettings();
    identity.program = strdup(programPath.c_str());

    int argc = work.count();
    parseArgs(&argc, work.get());
    checkParsed(work, work.get(), argc);
    if (settings.filePath) {
        for (int i = 0; settings.filePath[i]; ++i) KF_CHECK(settings.filePath[i][0] != '-');
    }

    char** before = settings.filePath;
    processDefaultAction(initial.count(), initial.get());
    if (settings.filePath != before) {
        // Only a vector of plain names, after the program, with the openFile action, opens files.
        KF_CHECK(settings.defaultAction && strcasecmp(settings.defaultAction, "openFile") == 0 && initial.count() >= 2);
        int n = 0;
        while (settings.filePath[n]) ++n;
        KF_CHECK(n == initial.count() - 1);
        freeFileList(before, work, initial);
    }
    // The temporary vector is the default action's own: the caller's stays as it was.
    for (int i = 0; i < initial.count(); ++i) KF_CHECK(initial.get()[i] == initial.original(i));

    freeFileList(settings.filePath, work, initial);
    settings.filePath = nullptr;
    free(identity.program);
    identity.program = nullptr;
    resetSettings();
    return 0;
}
