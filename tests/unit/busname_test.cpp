// SPDX-License-Identifier: Apache-2.0
// Pure rules of the platform services: the well-known bus name built from the
// official name, and the splash scale factor for a screen resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "desktop/gtk/gtk.h"
#include "desktop/dbus/handOver.h"
#include "desktop/gtk/record.h"
#include "desktop/dbus/instance.h"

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

// What a D-Bus string may hold: the bus refuses a message with anything else,
// and GLib turns it into "[Invalid UTF-8]".
TEST(DBusString, OnlyWellFormedUtf8) {
    struct Case {
        const char* text;
        bool carried;
    };
    const Case cases[] = {
        {"", true},
        {"plain/a b.txt", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x82\xac \xf0\x9f\x93\x9d \xf4\x8f\xbf\xbf", true},  // U+20AC, U+1F4DD, U+10FFFF
        {"caf\xe9.txt", false},                                        // Latin-1
        {"\xc0\xaf", false},                                            // overlong '/'
        {"\xe0\x80\xaf", false},                                       // overlong, three bytes
        {"\xf0\x80\x80\xaf", false},                                   // overlong, four bytes
        {"\xed\xa0\x80", false},                                       // a surrogate
        {"\xf4\x90\x80\x80", false},                                   // above U+10FFFF
        {"\xc3", false},                                               // cut at the end
        {"\xe2\x82x", false},                                          // cut in the middle
        {"\x80", false},                                               // a lone continuation byte
        {"\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDBusString(c.text), c.carried) << c.text;
}

TEST(ApplicationObjectPath, DotsBecomeSlashesAndDashesUnderscores) {
    EXPECT_EQ(applicationObjectPath("org.korvane.zyt.Korvane-Demo"), "/org/korvane/zyt/Korvane_Demo");
    EXPECT_EQ(applicationObjectPath("org.korvane.zyt.Caf--"), "/org/korvane/zyt/Caf__");
}

std::string fileNameOfUri(const std::string& uri) { return uri.rfind("file://", 0) == 0 ? uri.substr(7) : ""; }

TEST(OpenedNames, ExactNamesWinOnlyWhenTheyMatchTheUris) {
    const std::vector<std::string> uris = {"file:///w/a%20b", "https://x/y"};
    const std::vector<std::string> exact = {"a b", "y"};
    const std::vector<std::string> short_ = {"a b"};
    EXPECT_EQ(openedNames(uris, &exact, fileNameOfUri), exact);
    // Without (or with a garbled list of) exact names: each URI's file, else the URI.
    const std::vector<std::string> fromUris = {"/w/a%20b", "https://x/y"};
    EXPECT_EQ(openedNames(uris, nullptr, fileNameOfUri), fromUris);
    EXPECT_EQ(openedNames(uris, &short_, fileNameOfUri), fromUris);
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
