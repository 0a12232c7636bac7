// SPDX-License-Identifier: Apache-2.0
// One reset puts every module's launch record back, whichever module it is.
#include <gtest/gtest.h>

#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "shared/common.h"
#include "lib/plan/runtime.h"
#include "lib/launch.h"
#include "shared/state.h"
#include "lib/plan/vm.h"
#include "testutil.h"

namespace {

TEST(LaunchState, OneResetReachesEveryModule) {
    static char text[] = "x";
    static char* list[] = {text, nullptr};
    entry.initialArgc = 3;
    identity.program = text;
    settings.debug = 1;
    settings.filePath = list;
    osArg = "sunos";
    osArchArg = "ppc";
    wsArg = "motif";

    resetLaunchState();

    EXPECT_EQ(entry.initialArgc, 0);
    EXPECT_EQ(identity.program, nullptr);
    EXPECT_EQ(settings.debug, 0);
    EXPECT_EQ(settings.filePath, nullptr);
    EXPECT_STREQ(osArg, "linux");
    EXPECT_STREQ(osArchArg, KT_ARCH);
    EXPECT_STREQ(wsArg, "gtk");
}

// What moved into the launch starts from its start value with each launch.
TEST(LaunchState, ALaunchStartsEmpty) {
    Launch launch;
    EXPECT_EQ(launch.vm.javaVM, nullptr);
    EXPECT_EQ(launch.ee.nEEargs, 0);
    EXPECT_TRUE(launch.runtimeSearch.refused.empty());
    EXPECT_EQ(launch.runtimeSearch.place, RuntimePlace::vmOption);
    EXPECT_EQ(launch.command.jarFile, nullptr);
    EXPECT_EQ(launch.command.sharedID, nullptr);
    EXPECT_EQ(launch.exitData, nullptr);
    EXPECT_EQ(launch.childEnd.endSignal, 0);
}

}  // namespace
