#include <gtest/gtest.h>
#include "korvaneCommon.h"
TEST(Smoke, PlatformWords) { EXPECT_STREQ(osArg, "linux"); }
