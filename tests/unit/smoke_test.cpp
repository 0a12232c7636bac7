// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include "shared/common.h"
// Pins the start value of osArg, with nothing set beforehand.
TEST(Smoke, PlatformWords) { EXPECT_STREQ(osArg, "linux"); }
