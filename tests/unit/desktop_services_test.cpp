// SPDX-License-Identifier: Apache-2.0
// The desktop services' native rules: the whole factor Java2D gets for a
// desktop scale, and the leaves of a D-Bus value as the Java side reads them.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "desktop/dbus/desktopBus.h"
#include "desktop/gtk/desktopScale.h"

namespace {

TEST(DesktopScale, RoundsToTheNearestWholeFactorHalvesUp) {
    struct Case {
        double scale;
        int factor;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.0, 1}, {1.25, 1}, {1.49, 1}, {1.5, 2},   {1.75, 2}, {2.0, 2},  {2.5, 3},
        {3.0, 3}, {0.5, 1},  {0.0, 1},  {-3.0, 1},  {1e300, 64}, {inf, 0}, {std::nan(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(roundedScale(c.scale), c.factor) << c.scale;
}

TEST(DesktopScale, NothingPassedWithoutTheWindowSystem) {
    // No GTK started in this process: no option, whatever the arguments.
    char* none[] = {nullptr};
    EXPECT_EQ(desktopScaleOption(none, nullptr), nullptr);
}

// GVariant's parser, from the GLib the process loads anyway.
using Parse = GVariant* (*)(const void* type, const char* text, const char* limit, const char** end, void** error);
using Unref = void (*)(GVariant*);

// The mismatches, each on standard error; run in a child process, since
// loading GLib's record is for the whole process.
int leafMismatches() {
    if (!loadDesktopBusApi()) return 100;
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    auto parse = glib ? reinterpret_cast<Parse>(dlsym(glib, "g_variant_parse")) : nullptr;
    auto unref = glib ? reinterpret_cast<Unref>(dlsym(glib, "g_variant_unref")) : nullptr;
    if (!parse || !unref) return 100;
    struct Case {
        const char* text;
        std::vector<std::string> leaves;
    };
    const Case cases[] = {
        // A reply with a value and a string: the portal's Read, the notification id.
        {"(<<uint32 1>>,)", {"<<uint32 1>>"}},
        {"(uint32 7, 'default')", {"7", "default"}},
        // dbusmenu's Event: the data is one leaf whatever it holds, so the time stays fourth.
        {"(int32 3, 'clicked', <[1, 2]>, uint32 0)", {"3", "clicked", "<[1, 2]>", "0"}},
        {"([(int32 1, 'clicked', <''>, uint32 5), (2, 'hovered', <0>, 6)],)",
         {"1", "clicked", "<''>", "5", "2", "hovered", "<0>", "6"}},
        // Strings keep quotes, backslashes and line breaks, unescaped.
        {"('it\\'s \\\\ a\\nb', objectpath '/x', true, -2.5)", {"it's \\ a\nb", "/x", "true", "-2.5"}},
        {"(@as [], @a{sv} {})", {}},
    };
    int mismatches = 0;
    for (const Case& c : cases) {
        GVariant* value = parse(nullptr, c.text, nullptr, nullptr, nullptr);
        std::vector<std::string> got = value ? variantLeaves(value) : std::vector<std::string>{"<not parsed>"};
        if (value) unref(value);
        if (got == c.leaves) continue;
        ++mismatches;
        fprintf(stderr, "%s gave", c.text);
        for (const std::string& leaf : got) fprintf(stderr, " [%s]", leaf.c_str());
        fprintf(stderr, "\n");
    }
    return mismatches;
}

TEST(DesktopBusLeaves, StringsAsTheyAreNumbersPrintedVariantsWhole) {
    EXPECT_EXIT(_exit(leafMismatches()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
