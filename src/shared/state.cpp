// SPDX-License-Identifier: Apache-2.0
// The registry of launch-state records behind resetLaunchState.
#include "shared/state.h"

#include <vector>

namespace {

// Built on first use: records register while static objects are being made.
std::vector<StateReset>& resets() {
    static std::vector<StateReset> all;
    return all;
}

}  // namespace

bool registerLaunchState(StateReset reset) {
    resets().push_back(reset);
    return true;
}

void resetLaunchState() {
    for (StateReset reset : resets()) reset();
}
