// SPDX-License-Identifier: Apache-2.0
// The launch driver's entry point.
#pragma once

#include "lib/export.h"

KORVANE_EXPORT int run(int argc, char** argv, char** vmArgs);
