// SPDX-License-Identifier: Apache-2.0
// The executable's own argument handling: the explicit configuration file,
// its few options on the configuration lines and on the command line, and the
// merge of the two into the working vector handed to the library.
#include "fuzz_input.h"

// The helpers are file-local in the executable; reach them by building its
// source here, with its entry point renamed out of the way.
#define main korvane_main
#include "exe/main.cpp"
#undef main

namespace {

bool isMarker(const char* arg) {
    return kf::equalsIgnoreCase(arg, "--launcher.oldUserArgsStart") ||
           kf::equalsIgnoreCase(arg, "--launcher.oldUserArgsEnd") || strcmp(arg, "--launcher.skipOldUserArgs") == 0;
}

void resetState() {
    settings = {};
    exe.userVMarg = nullptr;
    exe.korvaneLibrary = nullptr;
    exe.protectRoot = false;
    free(exe.programDir);
    exe.programDir = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = kf::sections(data, size, 2);
    if (parts[1].empty()) parts[1].push_back("/opt/app/korvane");
    kf::Argv config(parts[0]);
    kf::Argv command(parts[1]);
    resetState();

    int argc = command.count();
    char** argv = command.get();
    if (char* cr = strchr(argv[argc - 1], '\r')) *cr = '\0';

    const char* ini = checkForIni(argc, argv);
    if (ini) {
        int at = 0;
        while (!kf::equalsIgnoreCase(argv[at], "--launcher.ini")) ++at;
        KF_CHECK(at < argc - 1 && ini == argv[at + 1]);
    }

    int configArgc = config.count();
    parseArgs(&configArgc, config.get(), 0);
    KF_CHECK(configArgc <= config.count() && config.get()[configArgc] == nullptr);
    KF_CHECK(exe.userVMarg == nullptr);

    // Element 0 is scanned too, so a program named -vmargs leaves an empty vector.
    parseArgs(&argc, argv, 1);
    KF_CHECK(argc >= 0 && argc <= command.count() && argv[argc] == nullptr);
    if (exe.userVMarg) {
        // The command line was cut at its -vmargs; the tail stays behind the cut.
        KF_CHECK(exe.userVMarg == argv + argc + 1);
        // Read as the C string it now is: a last argument's carriage return was cut in place.
        KF_CHECK(kf::equalsIgnoreCase(command.original(argc), "-vmargs"));
    }
    if (settings.name) KF_CHECK(config.owns(settings.name) || command.owns(settings.name));
    if (settings.library) KF_CHECK(config.owns(settings.library) || command.owns(settings.library));

    if (configArgc > 0 && argc == 0) {
        // Degenerate: the launch then ends with the home-folder error; only memory safety counts here.
        char** merged = argv;
        createUserArgs(configArgc, config.get(), &argc, &merged);
        KF_CHECK(merged != argv && merged[argc] == nullptr);
        free(merged);
    } else if (configArgc > 0) {
        int cutArgc = argc;
        char** merged = argv;
        createUserArgs(configArgc, config.get(), &argc, &merged);
        KF_CHECK(merged != argv);
        KF_CHECK(merged[0] == argv[0] && merged[argc] == nullptr);
        for (int i = 0; i < configArgc; ++i) KF_CHECK(merged[1 + i] == config.get()[i]);
        // What follows is the cut command line, in order, less markers and old blocks.
        int from = 1;
        for (int i = 1 + configArgc; i < argc; ++i) {
            KF_CHECK(!isMarker(merged[i]));
            while (from < cutArgc && argv[from] != merged[i]) ++from;
            KF_CHECK(from < cutArgc);
            ++from;
        }
        free(merged);
    }

    const char* program = command.at(0).c_str();
    std::string official = defaultOfficialName(program);
    KF_CHECK(official.empty() || !(official[0] >= 'a' && official[0] <= 'z'));

    const char* dir = getDirFromProgram(program);
    KF_CHECK(dir != nullptr && dir == exe.programDir);
    if (strchr(program, '/')) KF_CHECK(dir[strlen(dir) - 1] == '/');
    // Looks at the files the value names; whatever it finds is a new string.
    free(findLibrary(settings.library));
    resetState();
    return 0;
}
