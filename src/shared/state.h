// SPDX-License-Identifier: Apache-2.0
// Launch state kept by a module (what a launch plans and gets back is the
// launch's own, lib/launch.h): each module keeps its own record, which others
// read but only the owner's functions change. Every record is defined through KORVANE_STATE,
// which registers how to put it back to its start value, so that one call
// resets them all (a test between in-process cases).
#pragma once

using StateReset = void (*)();

// Always true; called once per record at start-up.
bool registerLaunchState(StateReset reset);
// Every registered record back to its start value (owned memory is not freed).
void resetLaunchState();

#define KORVANE_STATE(Type, name)                                                          \
    Type name;                                                                             \
    namespace {                                                                            \
    [[maybe_unused]] const bool name##Registered = registerLaunchState([] { name = {}; }); \
    }
