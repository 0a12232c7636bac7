// Pure rules of the platform services: the well-known bus name built from the
// official name, and the splash scale factor for a screen resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "korvaneGtk.h"
#include "korvaneGtkRecord.h"

namespace {

struct BusNameCase {
    const char* officialName;
    const char* busName;
};

TEST(BusName, ReplacesEveryDisallowedByte) {
    const BusNameCase cases[] = {
        {"Korvane", "org.korvane.zyt.Korvane"},
        {"My App", "org.korvane.zyt.My-App"},
        // Each byte of a two-byte UTF-8 character becomes one '-'.
        {"Caf\xc3\xa9", "org.korvane.zyt.Caf--"},
        {"a_b-c.d9", "org.korvane.zyt.a_b-c.d9"},
        {"x/y:z@w+v~\t", "org.korvane.zyt.x-y-z-w-v--"},
        {"\xff", "org.korvane.zyt.-"},
    };
    for (const auto& c : cases) EXPECT_EQ(gdbusBusName(c.officialName), c.busName) << c.officialName;
}

TEST(ScaleFactor, RoundsAtThreeQuartersOfEachStep) {
    struct Case {
        double resolution;
        float factor;
    };
    const Case cases[] = {
        {-1, 1},  {0, 1},   {71, 0},  {72, 1},  {96, 1},  {120, 1}, {144, 1},  {167, 1},
        {168, 2}, {192, 2}, {263, 2}, {264, 3}, {288, 3}, {360, 4}, {NAN, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(scaleFactorFor(c.resolution), c.factor) << c.resolution;
}

TEST(ScaleFactor, AbsurdResolutionStaysLarge) {
    // Must not wrap through an int conversion into a negative or small factor.
    EXPECT_GT(scaleFactorFor(1e300), 1e9f);
    EXPECT_GT(scaleFactorFor(1e12), 1e9f);
}

}  // namespace
