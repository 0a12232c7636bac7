// SPDX-License-Identifier: Apache-2.0
// The splash window on a real X server, under GTK 3 and GTK 4: what reaches
// the screen, the window's properties, and its life from show to teardown.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platformhost.h"
#include "screen.h"
#include "testutil.h"

namespace {

// --- A PNG writer (stored deflate blocks, so no compressor is needed) ---

uint32_t crc32(const std::string& data) {
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void putBE32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data) {
    putBE32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    putBE32(png, crc32(body));
}


// An RGB image whose column x is red where red(x) holds, else blue.
std::string redBluePng(int width, int height, const std::function<bool(int)>& red) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < width; ++x)
            raw += red(x) ? std::string("\xff\x00\x00", 3) : std::string("\x00\x00\xff", 3);
    }
    std::string zlib = "\x78\x01";
    for (size_t pos = 0; pos < raw.size() || pos == 0; pos += 65535) {
        size_t len = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + len >= raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<char>(len & 0xFF));
        zlib.push_back(static_cast<char>(len >> 8));
        zlib.push_back(static_cast<char>(~len & 0xFF));
        zlib.push_back(static_cast<char>((~len >> 8) & 0xFF));
        zlib += raw.substr(pos, len);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBE32(zlib, (b << 16) | a);

    std::string ihdr;
    putBE32(ihdr, static_cast<uint32_t>(width));
    putBE32(ihdr, static_cast<uint32_t>(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", "");
    return png;
}

// An RGB image whose left `split` columns are red and the rest blue.
std::string twoColourPng(int width, int height, int split) {
    return redBluePng(width, height, [split](int x) { return x < split; });
}

using kt::Rgb;
using kt::Screen;

bool isRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool isBlue(Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }

// Checks that the image (red left of `split`, blue right of it) fills the
// window at g, at the size given.
void expectImageAt(const Screen::Shot& shot, const Screen::Geometry& g, int split) {
    struct Point {
        int dx, dy;
        bool red;
    };
    const Point points[] = {
        {0, 0, true},
        {split - 2, g.height / 2, true},
        {split + 1, g.height / 2, false},
        {g.width - 1, 0, false},
        {g.width - 1, g.height - 1, false},
        {0, g.height - 1, true},
    };
    for (const auto& p : points) {
        Rgb c = shot.at(g.x + p.dx, g.y + p.dy);
        EXPECT_TRUE(p.red ? isRed(c) : isBlue(c))
            << "at +" << p.dx << "+" << p.dy << " expected " << (p.red ? "red" : "blue") << ", got " << kt::describe(c);
    }
}

// The fields of _MOTIF_WM_HINTS: flags, functions, decorations, ...
std::vector<unsigned long> motifHints(const std::string& text) {
    std::vector<unsigned long> fields;
    auto eq = text.find('=');
    if (eq == std::string::npos) return fields;
    std::istringstream in(text.substr(eq + 1));
    for (std::string field; std::getline(in, field, ',');) fields.push_back(std::stoul(field, nullptr, 0));
    return fields;
}

class Splash : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        kt::makeDirs(tmp / "run");
        kt::writeFile(tmp / "small.png", twoColourPng(200, 100, 60));
    }
    bool gtk4() const { return std::string(GetParam()) == "1"; }
    kt::Env env() const { return ph::gtkEnv(xvfb.display(), GetParam(), tmp / "run"); }

    kt::TempDir tmp;
    kt::Xvfb xvfb;
    Screen screen{xvfb.display()};  // after xvfb: needs its display
};

TEST_P(Splash, ShowsTheImageUndecoratedAtItsSizeUntilTakenDown) {
    const std::string title = "Korvane Splash Test";
    ph::Process host({ph::hostPath(), "name", title, "splash-null", "handle", "splash", tmp / "small.png", "handle",
                      "splash", tmp / "other.png", "wait", tmp / "go", "takedown", "handle", "takedown", "handle", "wait", tmp / "end"},
                     env(), tmp.path(), "host");
    EXPECT_EQ(host.line(0), "splash -1") << host.err();
    EXPECT_EQ(host.line(1), "handle 0");
    EXPECT_EQ(host.line(2), "splash 0");
    EXPECT_EQ(host.line(3), "handle 1");
    EXPECT_EQ(host.line(4), "splash 0") << "a second splash is not an error";
    ASSERT_EQ(host.line(5), "waiting") << host.err();

    std::string id = screen.waitForWindow(title);
    ASSERT_FALSE(id.empty()) << "no window titled " << title;
    EXPECT_EQ(screen.windows(title).size(), 1u) << "the second showSplash made another window";

    auto g = screen.geometry(id);
    EXPECT_EQ(g.width, 200);
    EXPECT_EQ(g.height, 100);
    if (!gtk4()) {
        // Centred on the 1280x1024 screen.
        EXPECT_EQ(g.x, (1280 - 200) / 2);
        EXPECT_EQ(g.y, (1024 - 100) / 2);
        EXPECT_NE(screen.property(id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_SPLASH"), std::string::npos);
    }
    auto motif = motifHints(screen.property(id, "_MOTIF_WM_HINTS"));
    ASSERT_GE(motif.size(), 3u) << "no _MOTIF_WM_HINTS";
    EXPECT_TRUE(motif[0] & 2) << "decorations not specified";
    EXPECT_EQ(motif[2], 0u) << "decorated";
    // Fixed size: minimum and maximum both the image's size.
    std::string hints = screen.property(id, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 200 by 100"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 200 by 100"), std::string::npos) << hints;

    // The screen shows the image, not the second one asked for.
    expectImageAt(screen.shot(tmp / "shot.ppm"), g, 60);

    kt::writeFile(tmp / "go", "");
    EXPECT_EQ(host.line(6), "takedown");
    EXPECT_EQ(host.line(7), "handle 0");
    EXPECT_EQ(host.line(8), "takedown");
    EXPECT_EQ(host.line(9), "handle 0");
    ASSERT_EQ(host.line(10), "waiting");
    // Gone from the screen while the process still runs.
    EXPECT_TRUE(kt::waitFor([&] { return screen.windows(title).empty(); }, 10000));
    kt::writeFile(tmp / "end", "");
    EXPECT_EQ(host.wait(), 0) << host.err();
}

TEST_P(Splash, WindowClosedFromOutsideClearsTheHandles) {
    const std::string title = "Closed Splash";
    ph::Process host({ph::hostPath(), "name", title, "splash", tmp / "small.png", "handle", "wait-gone", "60000",
                      "handle", "takedown", "splash", tmp / "small.png", "handle", "wait", tmp / "go"},
                     env(), tmp.path(), "host");
    ASSERT_EQ(host.line(1), "handle 1") << host.err();
    std::string first = screen.waitForWindow(title);
    ASSERT_FALSE(first.empty());

    // As a window manager does when the user closes the window.
    auto closed = screen.tool({ph::wmclosePath(), first});
    ASSERT_EQ(closed.status, 0) << closed.err;

    EXPECT_EQ(host.line(2), "gone 1");
    EXPECT_EQ(host.line(3), "handle 0");
    EXPECT_EQ(host.line(4), "takedown") << "takedown after the window is gone does nothing";
    EXPECT_EQ(host.line(5), "splash 0");
    EXPECT_EQ(host.line(6), "handle 1");
    ASSERT_EQ(host.line(7), "waiting") << host.err();
    std::string second = screen.waitForWindow(title);
    EXPECT_FALSE(second.empty()) << "no new splash after the first was closed";
    EXPECT_NE(second, first);
    kt::writeFile(tmp / "go", "");
    EXPECT_EQ(host.wait(), 0) << host.err();
}

// An image that cannot be read shows nothing: no empty box on the screen.
TEST_P(Splash, UnreadableImageShowsNoWindow) {
    kt::writeFile(tmp / "garbage.png", "\x89PNG\r\n\x1a\nnot really an image");
    kt::makeDirs(tmp / "folder.png");
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"garbled", tmp / "garbage.png"},
        {"missing", tmp / "missing.png"},
        {"a folder", tmp / "folder.png"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string title = "Unreadable " + std::to_string(++n);
        // A readable image afterwards still makes its splash.
        ph::Process host({ph::hostPath(), "name", title, "splash", c.path, "handle", "wait", tmp / "go", "splash",
                          tmp / "small.png", "handle"},
                         env(), tmp.path(), "host" + std::to_string(n));
        EXPECT_EQ(host.line(0), "splash -1") << c.what << ": " << host.err();
        EXPECT_EQ(host.line(1), "handle 0") << c.what;
        ASSERT_EQ(host.line(2), "waiting") << c.what << ": " << host.err();
        EXPECT_TRUE(screen.windows(title).empty()) << c.what << ": a window came up";
        kt::writeFile(tmp / "go", "");
        EXPECT_EQ(host.line(3), "splash 0") << c.what;
        EXPECT_EQ(host.line(4), "handle 1") << c.what;
        EXPECT_EQ(host.wait(), 0) << c.what << ": " << host.err();
        std::remove((tmp / "go").c_str());
    }
}

TEST_P(Splash, HighResolutionEnlargesUnderGtk3Only) {
    kt::writeFile(tmp / "dpi.res", "Xft.dpi: 192\n");
    auto merged = screen.tool({"xrdb", "-nocpp", "-merge", tmp / "dpi.res"});
    if (merged.status != 0 || screen.tool({"xrdb", "-query"}).out.find("192") == std::string::npos)
        GTEST_SKIP() << "cannot set Xft.dpi to 192 on this X server: " << merged.err;
    kt::writeFile(tmp / "big.png", twoColourPng(500, 330, 250));

    const std::string title = "Sharp Splash";
    ph::Process host({ph::hostPath(), "name", title, "splash", tmp / "big.png", "scale", "wait", tmp / "go"}, env(),
                     tmp.path(), "host");
    EXPECT_EQ(host.line(0), "splash 0") << host.err();
    EXPECT_EQ(host.line(1), gtk4() ? "scale 1.000000" : "scale 2.000000");
    ASSERT_EQ(host.line(2), "waiting") << host.err();
    std::string id = screen.waitForWindow(title);
    ASSERT_FALSE(id.empty());
    auto g = screen.geometry(id);
    const int factor = gtk4() ? 1 : 2;
    EXPECT_EQ(g.width, 500 * factor);
    EXPECT_EQ(g.height, 330 * factor);
    // The picture itself is enlarged, not just the window around it.
    expectImageAt(screen.shot(tmp / "shot.ppm"), g, 250 * factor);
    kt::writeFile(tmp / "go", "");
    EXPECT_EQ(host.wait(), 0) << host.err();
}

// At window scale 2 the image is scaled once, by GTK's factor, whatever the
// resolution says; a splash@2x.png beside it, or an SVG, is drawn at device
// pixels, one image pixel to one screen pixel.
TEST_P(Splash, ScaleTwoDrawsDevicePixelsOnce) {
    kt::writeFile(tmp / "dpi.res", "Xft.dpi: 192\n");
    screen.tool({"xrdb", "-nocpp", "-merge", tmp / "dpi.res"});
    kt::makeDirs(tmp / "plain");
    kt::makeDirs(tmp / "sharp");
    kt::makeDirs(tmp / "vector");
    kt::writeFile(tmp / "plain/splash.png", twoColourPng(200, 120, 100));
    kt::writeFile(tmp / "sharp/splash.png", twoColourPng(200, 120, 100));
    // One-pixel stripes: any resampling on the way turns them purple.
    kt::writeFile(tmp / "sharp/splash@2x.png", redBluePng(400, 240, [](int x) { return x % 2 == 0; }));
    kt::writeFile(tmp / "vector/splash.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='120'>"
                  "<rect width='101' height='120' fill='#ff0000'/><rect x='101' width='99' height='120' fill='#0000ff'/>"
                  "</svg>");
    struct Case {
        const char* what;
        std::string image;
        std::function<bool(int)> red;  // at device column x
        bool sharp;                    // no resampling: every column exact
    };
    const Case cases[] = {
        // Enlarged, so the edge itself blends; only its size is exact.
        {"one image", tmp / "plain/splash.png", [](int x) { return x < 200; }, false},
        {"with @2x", tmp / "sharp/splash.png", [](int x) { return x % 2 == 0; }, true},
        {"SVG", tmp / "vector/splash.svg", [](int x) { return x < 202; }, true},
    };
    kt::Env scaled = env();
    scaled["GDK_SCALE"] = "2";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string title = "Scaled " + std::to_string(++n);
        ph::Process host({ph::hostPath(), "name", title, "splash", c.image, "wait", tmp / "go"}, scaled, tmp.path(),
                         "host" + std::to_string(n));
        ASSERT_EQ(host.line(0), "splash 0") << host.err();
        std::string id = screen.waitForWindow(title);
        ASSERT_FALSE(id.empty()) << host.err();
        auto g = screen.geometry(id);
        EXPECT_EQ(g.width, 400);
        EXPECT_EQ(g.height, 240);
        auto shot = screen.shot(tmp / ("scaled" + std::to_string(n) + ".ppm"));
        // The columns around the middle, where a blurred edge or stripe shows.
        for (int x = 190; x < 210; ++x) {
            if (!c.sharp && x >= 196 && x < 204) continue;
            Rgb px = shot.at(g.x + x, g.y + g.height / 2);
            EXPECT_TRUE(c.red(x) ? isRed(px) : isBlue(px)) << "column " << x << ": " << kt::describe(px);
        }
        kt::writeFile(tmp / "go", "");
        EXPECT_EQ(host.wait(), 0) << host.err();
        std::remove((tmp / "go").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Gtk, Splash, ::testing::Values("0", "1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "1" ? std::string("Gtk4") : std::string("Gtk3");
                         });

}  // namespace
