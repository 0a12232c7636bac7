// SPDX-License-Identifier: Apache-2.0
// Wayland sessions: the splash and both message dialogs under GTK 3 and
// GTK 4 on a headless sway (its window list, screenshots through grim), with
// WAYLAND_DISPLAY alone and beside a DISPLAY; weston's headless backend for a
// session without a seat; a session whose compositor is gone; and the early
// window-system start of a launch as the Java side sees it.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compositor.h"
#include "platformhost.h"
#include "testutil.h"

namespace {

std::string gtkmsg() { return kt::buildDir() + "/tests/gtkmsg"; }

// An image whose left 60 columns are red and the other 140 blue, 100 high.
std::string writeSplashImage(const kt::TempDir& dir) {
    std::string path = dir / "splash.png";
    auto r = kt::run({"/usr/bin/convert", "-size", "60x100", "xc:#ff0000", "-size", "140x100", "xc:#0000ff", "+append",
                      "PNG24:" + path});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

void expectSplashImage(const kw::Shot& shot, const kw::Sway::View& v) {
    struct Point {
        int dx, dy;
        bool red;
    };
    const Point points[] = {{0, 0, true}, {58, 50, true}, {61, 50, false}, {199, 0, false}, {199, 99, false},
                            {0, 99, true}};
    for (const auto& p : points) {
        auto c = shot.at(v.x + p.dx, v.y + p.dy);
        EXPECT_TRUE(p.red ? kw::isRed(c) : kw::isBlue(c))
            << "at +" << p.dx << "+" << p.dy << " expected " << (p.red ? "red" : "blue") << ", got " << kw::describe(c);
    }
}

// X11 windows titled exactly `title` on a display.
std::vector<std::string> x11Windows(const std::string& display, const std::string& title) {
    kt::RunOptions options;
    options.env = {{"DISPLAY", display}};
    options.timeoutSeconds = 20;
    auto r = kt::run({"xdotool", "search", "--name", "^" + title + "$"}, options);
    std::vector<std::string> ids;
    std::istringstream in(r.out);
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
}

std::string gtkName(const ::testing::TestParamInfo<const char*>& info) {
    return std::string(info.param) == "1" ? "Gtk4" : "Gtk3";
}

class WaylandSession : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sway.ok()) << "sway did not start:\n" << sway.log();
        image = writeSplashImage(tmp);
    }
    kt::Env env() const { return kw::waylandEnv(sway.runtimeDir(), sway.display(), GetParam()); }

    kt::TempDir tmp;
    kw::Sway sway;
    std::string image;
};

TEST_P(WaylandSession, SplashIsDrawnAtItsSizeAndGoneAfterTakedown) {
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    struct Case {
        const char* name;
        std::optional<std::string> display;
    };
    // With both set, as in a GNOME session, GTK takes Wayland.
    const Case cases[] = {{"wayland-only", std::nullopt}, {"both-set", xvfb.display()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = std::string("Wayland Splash ") + c.name;
        const std::string go = tmp / (std::string("go-") + c.name), end = tmp / (std::string("end-") + c.name);
        kt::Env e = env();
        e["DISPLAY"] = c.display;
        ph::Process host({ph::hostPath(), "name", title, "splash", image, "handle", "wait", go, "takedown", "handle",
                          "wait", end},
                         e, tmp.path(), std::string("host-") + c.name);
        EXPECT_EQ(host.line(0), "splash 0") << host.err();
        EXPECT_EQ(host.line(1), "handle 1");
        ASSERT_EQ(host.line(2), "waiting") << host.err();

        auto view = sway.waitForView(title);
        ASSERT_GT(view.width, 0) << "no window titled " << title << " in the compositor's list\n" << host.err();
        EXPECT_EQ(view.width, 200);
        EXPECT_EQ(view.height, 100);
        expectSplashImage(sway.shotWhen([&](const kw::Shot& s) { return kw::isRed(s.at(view.x, view.y)); }), view);
        if (c.display) {
            EXPECT_TRUE(x11Windows(*c.display, title).empty()) << "the splash went to X11";
        }

        kt::writeFile(go, "");
        EXPECT_EQ(host.line(3), "takedown");
        EXPECT_EQ(host.line(4), "handle 0");
        ASSERT_EQ(host.line(5), "waiting");
        EXPECT_TRUE(kt::waitFor([&] { return sway.views(title).empty(); }, 10000)) << "still on screen";
        kt::writeFile(end, "");
        EXPECT_EQ(host.wait(), 0) << host.err();
    }
}

// Under sway's defaults a window that draws no decorations gets sway's title
// bar: the splash says it draws its own (none), so it shows as the image alone.
TEST_P(WaylandSession, SplashGetsNoTitleBarFromTheCompositor) {
    kw::Sway bordered(true);
    ASSERT_TRUE(bordered.ok()) << "sway did not start:\n" << bordered.log();
    const std::string title = "Splash Without Title Bar";
    const std::string go = tmp / "go-bordered";
    ph::Process host({ph::hostPath(), "name", title, "splash", image, "wait", go},
                     kw::waylandEnv(bordered.runtimeDir(), bordered.display(), GetParam()), tmp.path(), "host-bordered");
    EXPECT_EQ(host.line(0), "splash 0") << host.err();
    auto view = bordered.waitForView(title);
    ASSERT_GT(view.width, 0) << "no window titled " << title << " in the compositor's list\n" << host.err();
    // A busy compositor may list the window before it has read the request.
    kt::waitFor(
        [&] {
            view = bordered.waitForView(title);
            return view.border == "csd";
        },
        5000);
    EXPECT_EQ(view.border, "csd");
    EXPECT_EQ(view.width, 200);
    EXPECT_EQ(view.height, 100);
    expectSplashImage(bordered.shotWhen([&](const kw::Shot& s) { return kw::isRed(s.at(view.x, view.y)); }), view);
    kt::writeFile(go, "");
    EXPECT_EQ(host.wait(), 0) << host.err();
}

std::string repeatText(const std::string& unit, size_t length) {
    std::string s;
    while (s.size() < length) s += unit;
    s.resize(length);
    return s;
}

TEST_P(WaylandSession, BothDialogsShowTheirTextAndCloseWhenTheCompositorAsks) {
    struct Case {
        const char* kind;
        std::string text;
        std::string blank;  // the same dialog without ink
    };
    const Case cases[] = {
        {"message", "The launcher could not find its companion library.", ""},
        {"long-text", repeatText("A long report of what went wrong, line after line. ", 900), std::string(900, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        int ink[2] = {0, 0};
        for (int withText = 0; withText < 2; ++withText) {
            const std::string title = std::string("Wayland ") + c.kind + (withText ? " text" : " blank");
            ph::Process dialog({gtkmsg(), "show", title, withText ? c.text : c.blank}, env(), tmp.path(),
                               std::string(c.kind) + std::to_string(withText));
            auto view = sway.waitForView(title);
            ASSERT_GT(view.width, 0) << "no dialog titled " << title << "\n" << dialog.err();
            ink[withText] = kw::darkPixels(
                sway.shotWhen([&](const kw::Shot& s) { return kw::darkPixels(s, view.x, view.y, view.width, view.height) > 0; }),
                view.x, view.y, view.width, view.height);
            ASSERT_TRUE(sway.close(title));
            EXPECT_EQ(dialog.wait(15000), 0) << "the dialog did not close\n" << dialog.err();
            EXPECT_TRUE(dialog.lines().empty()) << "the message went to the console";
        }
        // The button's label is ink too; the message must add much more.
        EXPECT_GT(ink[1], ink[0] + 150) << "ink without text " << ink[0] << ", with text " << ink[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Gtk, WaylandSession, ::testing::Values("0", "1"), gtkName);

class WaylandFallback : public ::testing::TestWithParam<const char*> {
protected:
    kt::TempDir tmp;
};

// Weston's headless backend has no seat: GTK still starts, so the splash is
// shown and a message is a dialog, which then waits for an answer.
TEST_P(WaylandFallback, WithoutASeatWindowsStillComeUp) {
    kw::Weston weston;
    ASSERT_TRUE(weston.ok()) << "weston did not start";
    const std::string image = writeSplashImage(tmp);
    kt::Env env = kw::waylandEnv(weston.runtimeDir(), weston.display(), GetParam());

    ph::Process host({ph::hostPath(), "name", "Seatless", "splash", image, "handle", "pump", "500", "takedown", "handle"},
                     env, tmp.path(), "host");
    EXPECT_EQ(host.wait(60000), 0) << host.err();
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"splash 0", "handle 1", "pumped", "takedown", "handle 0"}))
        << host.err();

    ph::Process dialog({gtkmsg(), "show", "Seatless", "Nobody can answer this."}, env, tmp.path(), "dialog");
    EXPECT_EQ(dialog.wait(3000), -1) << "the dialog did not wait\n" << dialog.err();
    EXPECT_TRUE(dialog.lines().empty()) << "the message went to the console";
}

// A WAYLAND_DISPLAY naming no compositor: the console without DISPLAY, X11 with it.
TEST_P(WaylandFallback, WithoutACompositorTheConsoleOrX11TakesOver) {
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    kt::makeDirs(tmp / "run");
    chmod((tmp / "run").c_str(), 0700);
    const std::string image = writeSplashImage(tmp);
    kt::Env env = kw::waylandEnv(tmp / "run", "gone-0", GetParam());

    kt::RunOptions options;
    options.env = env;
    options.timeoutSeconds = 60;
    auto message = kt::run({gtkmsg(), "show", "Title", "No display at all"}, options);
    EXPECT_EQ(message.status, 0) << message.err;
    EXPECT_EQ(message.out, "Title:\nNo display at all\n");
    auto splash = kt::run({ph::hostPath(), "name", "Nowhere", "splash", image}, options);
    EXPECT_EQ(splash.status, 0) << splash.err;
    EXPECT_EQ(splash.out, "splash -1\n");

    env["DISPLAY"] = xvfb.display();
    ph::Process host({ph::hostPath(), "name", "Back On X11", "splash", image, "wait", tmp / "go"}, env, tmp.path(),
                     "x11");
    EXPECT_EQ(host.line(0), "splash 0") << host.err();
    EXPECT_TRUE(kt::waitFor([&] { return !x11Windows(xvfb.display(), "Back On X11").empty(); }, 30000))
        << "no splash on X11\n" << host.err();
    kt::writeFile(tmp / "go", "");
    EXPECT_EQ(host.wait(), 0) << host.err();
}

INSTANTIATE_TEST_SUITE_P(Gtk, WaylandFallback, ::testing::Values("0", "1"), gtkName);

// The early window-system start of a launch leaves the GTK choice in ZYT_GTK4
// for the Java side; a Wayland-only session gets it as an X11 one does.
// An error after the splash: the splash goes first, so the (tiled, screen
// filling) command-text dialog is all there is, and it shows its text.
TEST(WaylandLaunch, ErrorDialogReplacesTheSplash) {
    kt::TempDir tmp;
    kw::Sway sway;
    ASSERT_TRUE(sway.ok()) << "sway did not start:\n" << sway.log();
    const std::string prefix = tmp / "app";
    kt::installTo(prefix);
    kt::makeDirs(prefix + "/plugins/sway.splash_1.0.0");
    kt::writeFile(prefix + "/plugins/sway.splash_1.0.0/splash.png", kt::readFile(writeSplashImage(tmp)));
    kt::Env env = kw::waylandEnv(sway.runtimeDir(), sway.display(), "1");
    env["KV_EXIT"] = "5";
    env["KV_SLEEP_MS"] = "0";
    env["KV_REPORT"] = tmp / "report.txt";
    const std::string title = "Sway Failure";
    ph::Process launcher({prefix + "/korvane", "-name", title, "-showsplash", "sway.splash", "-vm",
                          kt::openjdk17Home() + "/lib/server/libjvm.so"},
                         env, tmp.path(), "launcher");
    // The splash (200x100) and then the dialog carry the same title.
    kw::Sway::View dialog;
    kt::waitFor(
        [&] {
            auto all = sway.views(title);
            for (const auto& v : all)
                if (v.width != 200 || v.height != 100) dialog = v;
            return dialog.width > 0;
        },
        60000);
    ASSERT_GT(dialog.width, 0) << "no dialog\n" << launcher.err();
    EXPECT_EQ(sway.views(title).size(), 1u) << "the splash is still up beside the dialog";
    auto shot = sway.shotWhen(
        [&](const kw::Shot& s) { return kw::darkPixels(s, dialog.x, dialog.y, dialog.width, dialog.height) > 500; });
    EXPECT_GT(kw::darkPixels(shot, dialog.x, dialog.y, dialog.width, dialog.height), 500) << "the command text is not drawn";
    ASSERT_TRUE(sway.close(title));
    EXPECT_EQ(launcher.wait(20000), 5) << launcher.err();
}

TEST(WaylandLaunch, EarlyWindowSystemStartAsInAnX11Session) {
    kt::TempDir tmp;
    kw::Sway sway;
    ASSERT_TRUE(sway.ok()) << "sway did not start:\n" << sway.log();
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    const std::string prefix = tmp / "app";
    kt::installTo(prefix);
    const std::string report = tmp / "report.txt";

    // The ZYT_GTK4 line of the Java side's report after one child-process launch.
    auto javaSees = [&](const std::optional<std::string>& display, const std::optional<std::string>& wayland,
                        const std::vector<std::string>& extra) {
        std::remove(report.c_str());
        kt::RunOptions options;
        options.env = {{"WAYLAND_DISPLAY", wayland},      {"XDG_RUNTIME_DIR", sway.runtimeDir()},
                       {"DISPLAY", display},              {"GDK_BACKEND", std::nullopt},
                       {"ZYT_GTK4", std::nullopt},        {"NO_AT_BRIDGE", "1"},
                       {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"KV_REPORT", report}};
        options.timeoutSeconds = 120;
        std::vector<std::string> argv = {prefix + "/korvane", "-vm", kt::openjdk17Home() + "/bin/java"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto r = kt::run(argv, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const auto& line : kt::readLines(report))
            if (line.rfind("env ZYT_GTK4", 0) == 0) return line;
        return std::string("<no report>");
    };

    const std::string x11 = javaSees(xvfb.display(), std::nullopt, {});
    ASSERT_TRUE(x11 == "env ZYT_GTK4=0" || x11 == "env ZYT_GTK4=1") << x11;
    struct Case {
        const char* name;
        std::optional<std::string> display, wayland;
        std::vector<std::string> extra;
        std::string expected;
    };
    const Case cases[] = {
        {"wayland-only", std::nullopt, sway.display(), {}, x11},
        {"both-set", xvfb.display(), sway.display(), {}, x11},
        {"wayland -nosplash", std::nullopt, sway.display(), {"-nosplash"}, "env ZYT_GTK4 unset"},
        {"wayland suppressErrors", std::nullopt, sway.display(), {"--launcher.suppressErrors"}, "env ZYT_GTK4 unset"},
        {"no display", std::nullopt, std::nullopt, {}, "env ZYT_GTK4 unset"},
    };
    for (const auto& c : cases) EXPECT_EQ(javaSees(c.display, c.wayland, c.extra), c.expected) << c.name;
}

}  // namespace
