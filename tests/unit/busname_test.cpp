// SPDX-License-Identifier: Apache-2.0
// Pure rules of the platform services: the well-known bus name built from the
// official name or the application id, the files a URI names, the X11
// startup message, and the splash scale factor for a screen resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "desktop/gtk/gtk.h"
#include "desktop/dbus/handOver.h"
#include "desktop/gtk/record.h"
#include "desktop/dbus/busName.h"
#include "desktop/dbus/instance.h"
#include "desktop/dbus/x11Startup.h"

namespace {

struct BusNameCase {
    const char* officialName;
    const char* busName;
};

TEST(BusName, ReplacesEveryDisallowedByte) {
    const BusNameCase cases[] = {
        {"Korvane", "org.korvane.zyt.Korvane"},
        // No '-': GLib cannot make an object path of it for a desktop's activation.
        {"My App", "org.korvane.zyt.My_App"},
        {"Hello-Swing", "org.korvane.zyt.Hello_Swing"},
        // Each byte of a two-byte UTF-8 character becomes one '_'.
        {"Caf\xc3\xa9", "org.korvane.zyt.Caf__"},
        {"a_b-c.d9", "org.korvane.zyt.a_b_c.d9"},
        {"x/y:z@w+v~\t", "org.korvane.zyt.x_y_z_w_v__"},
        {"\xff", "org.korvane.zyt._"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gdbusBusName(c.officialName), c.busName) << c.officialName;
        EXPECT_EQ(instanceBusName(c.officialName, nullptr), c.busName) << c.officialName;
    }
}

// Without an application id the official name decides; an element a bus name
// cannot hold (empty, or starting with a digit) is mended, not sent to fail.
TEST(BusName, InstanceNameFromTheApplicationIdElseTheOfficialName) {
    struct Case {
        const char* officialName;
        const char* appId;
        std::string busName;
    };
    const std::string longId = "org." + std::string(300, 'x');
    const Case cases[] = {
        {"Notes", "local.Acme.notes.Notes", "local.Acme.notes.Notes"},
        {"Notes", "local.Other_Vendor.notes.Notes", "local.Other_Vendor.notes.Notes"},
        {"Notes", "com.example-corp.my-notes", "com.example_corp.my_notes"},
        {"Notes", "org.example.3d", "org.example._3d"},
        {"Notes", "", "org.korvane.zyt.Notes"},
        {"Notes", "single", "org.korvane.zyt.Notes"},
        {"Notes", ".org.x", "org.korvane.zyt.Notes"},
        {"Notes", "org.x.", "org.korvane.zyt.Notes"},
        {"3D View", nullptr, "org.korvane.zyt._3D_View"},
        {"a..b", nullptr, "org.korvane.zyt.a._.b"},
        {"", nullptr, "org.korvane.zyt._"},
        {"N", longId.c_str(), "org." + std::string(251, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appId ? c.appId : "(no id)");
        EXPECT_EQ(instanceBusName(c.officialName, c.appId), c.busName);
    }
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
    EXPECT_EQ(applicationObjectPath("org.korvane.zyt.Caf__"), "/org/korvane/zyt/Caf__");
}

// Only this machine's files: another host, another scheme, a broken escape
// or a name that is not UTF-8 names nothing.
TEST(FileOfUri, OnlyLocalFileUris) {
    struct Case {
        const char* uri;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {"file:///w/a%20b.txt", "/w/a b.txt"},
        {"file://localhost/etc/hosts", "/etc/hosts"},
        {"FILE://LocalHost/x", "/x"},
        {"file:/plain/path", "/plain/path"},
        {"file:///caf%C3%A9/%F0%9F%93%9D", "/caf\xc3\xa9/\xf0\x9f\x93\x9d"},
        {"file:///a%2fb", "/a/b"},
        {"file://otherhost/etc/passwd", std::nullopt},
        {"file://localhost.example/x", std::nullopt},
        {"file://", std::nullopt},
        {"file:relative/x", std::nullopt},
        {"file:///%FF%FE", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%4", std::nullopt},
        {"file:///a?b=c", std::nullopt},
        {"file:///a#b", std::nullopt},
        {"http://host/x", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"", std::nullopt},
        {"/plain/path", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fileOfUri(c.uri), c.file) << c.uri;
}

TEST(OpenedNames, ExactNamesWinOnlyWhenTheyMatchTheUris) {
    const std::vector<std::string> uris = {"file:///w/a%20b", "file://localhost/x/y"};
    const std::vector<std::string> exact = {"a b", "y"};
    const std::vector<std::string> short_ = {"a b"};
    EXPECT_EQ(openedNames(uris, &exact), exact);
    // Without (or with a garbled list of) exact names: each URI's file.
    const std::vector<std::string> fromUris = {"/w/a b", "/x/y"};
    EXPECT_EQ(openedNames(uris, nullptr), fromUris);
    EXPECT_EQ(openedNames(uris, &short_), fromUris);
    // One URI that is no local file refuses the whole call.
    EXPECT_EQ(openedNames({"file:///ok", "http://x/y"}, nullptr), std::nullopt);
    EXPECT_EQ(openedNames({"file:///ok", "file://elsewhere/y"}, &short_), std::nullopt);
}

TEST(StartupRemoveMessage, QuotesTheIdAndEscapesWhatTheQuotesNeed) {
    struct Case {
        const char* id;
        const char* message;
    };
    const Case cases[] = {
        {"demo-1_TIME42", "remove: ID=\"demo-1_TIME42\""},
        {"a b", "remove: ID=\"a b\""},
        {"q\"x", "remove: ID=\"q\\\"x\""},
        {"back\\slash", "remove: ID=\"back\\\\slash\""},
    };
    for (const Case& c : cases) EXPECT_EQ(startupRemoveMessage(c.id), c.message) << c.id;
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
