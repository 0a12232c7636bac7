// SPDX-License-Identifier: Apache-2.0
// The one pointer to the launch under way.
#include "lib/launch.h"

Launch* currentLaunch = nullptr;
