// SPDX-License-Identifier: Apache-2.0
// What the companion library exports: plain C entry points, visible although
// everything else is built hidden.
#pragma once

#define KORVANE_EXPORT extern "C" __attribute__((visibility("default")))
