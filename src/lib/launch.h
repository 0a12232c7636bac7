// SPDX-License-Identifier: Apache-2.0
// What one virtual-machine launch gives back, and the launch modes and the
// codes that ask for another launch.
#pragma once

#include <cstdint>

// Outcome of one virtual-machine launch; allocated with calloc, errorMessage
// with malloc, both freed by the caller.
struct JavaResults {
    int32_t launchResult;
    int32_t runResult;
    char* errorMessage;
};

constexpr int MODE_IN_PROCESS = 1;
constexpr int MODE_CHILD_PROCESS = 2;
constexpr int EXIT_RESTART = 23;
constexpr int EXIT_RELAUNCH = 24;
