// SPDX-License-Identifier: Apache-2.0
// What one virtual-machine launch gives back, the launch modes and the codes
// that ask for another launch: the words the steps of a launch share.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Outcome of one virtual-machine launch; allocated with calloc, errorMessage
// with malloc, both freed by the caller.
struct JavaResults {
    int32_t launchResult;
    int32_t runResult;
    char* errorMessage;
};

// How a child launch ended for the launcher itself.
struct ChildEnd {
    // SIGTERM, SIGINT or SIGHUP when one of them reached the launcher while it
    // waited (and was passed on): the launcher was told to end, which calls
    // for no message and no restart. 0 otherwise.
    int endSignal = 0;
};

// Gets the code of the in-process Java side's System.exit, on the VM's thread.
using ExitRequestHandler = void (*)(int code);

constexpr int MODE_IN_PROCESS = 1;
constexpr int MODE_CHILD_PROCESS = 2;
constexpr int EXIT_RESTART = 23;
constexpr int EXIT_RELAUNCH = 24;

// A malloc'd pointer array whose strings belong to someone else.
struct FreeArray {
    void operator()(char** array) const { free(array); }
};
using ArgArray = std::unique_ptr<char*[], FreeArray>;

struct FreeResults {
    void operator()(JavaResults* results) const {
        free(results->errorMessage);
        free(results);
    }
};
using ResultsHolder = std::unique_ptr<JavaResults, FreeResults>;

// The application's own codes for a restart and a relaunch
// (-Dkorvane.app.restartCode, -Dkorvane.app.relaunchCode); -1 for none.
struct AppExitCodes {
    int restart = -1;
    int relaunch = -1;
};

// Who acts on the result of an in-process launch: nobody yet, the VM's exit
// hook (the Java side called System.exit), or the launch itself (run returned).
constexpr int RESULT_UNCLAIMED = 0;
constexpr int RESULT_EXIT_HOOK = 1;
constexpr int RESULT_LAUNCH = 2;
