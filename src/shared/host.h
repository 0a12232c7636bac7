// SPDX-License-Identifier: Apache-2.0
// The seam between the shared code and the deliverable it is compiled into:
// what the shared sources (shared/, desktop/) call that only a deliverable
// knows. Each deliverable defines `host` once:
//   korvane (exe/main.cpp)             the official name it settled; no program path
//   korvane_<V>.so (lib/plan/args.cpp) identity.officialName and identity.program
// A test program that links the shared sources alone defines its own.
#pragma once

struct Host {
    const char* (*officialName)();
    // The launcher's path, for the window system's identity; null in the executable.
    const char* (*programPath)();
};
extern const Host host;

// The host's answers (null where it has none).
const char* getOfficialName();
const char* getProgramPath();
