// SPDX-License-Identifier: Apache-2.0
// An unmodified Swing application (kvapp.Desk: SystemTray and TrayIcon with a
// menu, displayMessage, Taskbar progress and badge, Desktop.browse) started
// through the application launcher jar on today's desktop services, all real:
// waybar's tray under a headless sway, dunst, xdg-desktop-portal (with its GTK
// back end), xsettingsd on the X server, dbus-monitor, on a private bus. Both
// JDKs, both modes; and what stays AWT's when the services are not there or
// the installation turns a part off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "compositor.h"
#include "installation.h"
#include "platformhost.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

const char* const kSkipTemurin = "Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64";
const char kClassPath[] = "-Dkorvane.app.classpath=app/*";
const char kUrl[] = "https://example.invalid/korvane?a=1";

using kt::allJdks;
using kt::Jdk;
using kt::Mode;
using kt::modeName;
using kt::vmFor;

std::string noDesktopAwt(const std::string& home) {
    if (kt::exists(home + "/lib/libawt_xawt.so")) return "";
    return home + " has no desktop AWT (lib/libawt_xawt.so)";
}

// The desktop a case runs on. The bus starts services on demand only when
// asked to (the portal then comes as on a real session); the portal's GTK back
// end reads the colour scheme from a key file, and opens https links with
// a handler that writes down what it was given.
class Desktop {
public:
    struct Parts {
        bool activation = false;  // D-Bus activation: xdg-desktop-portal
        bool panel = false;       // headless sway with waybar's tray
        bool notifications = false;
    };

    explicit Desktop(Parts parts) {
        const std::string d = dir.path();
        kt::makeDirs(d + "/cfg/glib-2.0/settings");
        kt::makeDirs(d + "/data/applications");
        kt::writeFile(d + "/cfg/glib-2.0/settings/keyfile", "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n");
        kt::writeFile(d + "/handler.sh", "#!/bin/sh\necho \"portal $1\" >> " + d + "/opened\n", 0755);
        kt::writeFile(d + "/browser.sh", "#!/bin/sh\necho \"xdg-open $1\" >> " + d + "/opened\n", 0755);
        kt::writeFile(d + "/data/applications/kvhandler.desktop",
                      "[Desktop Entry]\nType=Application\nName=KV Handler\nExec=" + d +
                          "/handler.sh %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
        kt::writeFile(d + "/cfg/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=kvhandler.desktop\n");
        kt::writeFile(d + "/bus.conf",
                      "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>" +
                          std::string(parts.activation ? "<standard_session_servicedirs/>" : "") +
                          "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                          "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>\n");
        kt::writeFile(d + "/xsettings", "Xft/DPI 196608\n");
        if (!xvfb.ok()) return;
        // What the bus gives the services it starts.
        kt::Env busEnv = {{"DISPLAY", xvfb.display()},
                          {"XDG_CURRENT_DESKTOP", "GNOME"},
                          {"GSETTINGS_BACKEND", "keyfile"},
                          {"XDG_CONFIG_HOME", d + "/cfg"},
                          {"XDG_DATA_HOME", d + "/data"},
                          {"HOME", d}};
        bus = std::make_unique<ph::Process>(
            Strings{"dbus-daemon", "--config-file=" + d + "/bus.conf", "--nofork", "--print-address=1"}, busEnv, d,
            "bus");
        address = bus->line(0, 20000);
        if (address == "<missing>") return;
        kt::Env env = {{"DISPLAY", xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", address}};
        settings = std::make_unique<ph::Process>(Strings{"xsettingsd", "-c", d + "/xsettings"}, env, d, "xsettingsd");
        monitor = std::make_unique<ph::Process>(
            Strings{"dbus-monitor", "type='signal',interface='com.canonical.Unity.LauncherEntry'",
                    "type='method_call',interface='org.freedesktop.portal.OpenURI'",
                    "type='signal',interface='org.kde.StatusNotifierItem'"},
            env, d, "monitor");
        if (parts.notifications) {
            dunst = std::make_unique<ph::Process>(Strings{"dunst", "-print"}, env, d, "dunst");
            if (!waitForName("org.freedesktop.Notifications")) return;
        }
        if (parts.panel) {
            sway = std::make_unique<kw::Sway>();
            if (!sway->ok()) return;
            kt::writeFile(d + "/waybar.json",
                          "{\"layer\":\"top\",\"position\":\"top\",\"height\":32,\"modules-left\":[\"custom/l\"],"
                          "\"modules-right\":[\"tray\"],\"custom/l\":{\"format\":\"Korvane on today's desktops\"},"
                          "\"tray\":{\"icon-size\":24,\"spacing\":6}}\n");
            kt::writeFile(d + "/waybar.css",
                          "* { font-family: sans-serif; font-size: 13px; }\n"
                          "window#waybar { background: #303030; color: #ffffff; }\n");
            kt::Env panelEnv = env;
            panelEnv["XDG_RUNTIME_DIR"] = sway->runtimeDir();
            panelEnv["WAYLAND_DISPLAY"] = sway->display();
            panelEnv["DISPLAY"] = std::nullopt;
            waybar = std::make_unique<ph::Process>(
                Strings{"waybar", "-c", d + "/waybar.json", "-s", d + "/waybar.css"}, panelEnv, d, "waybar");
            if (!waitForName("org.kde.StatusNotifierWatcher")) return;
        }
        ready = true;
    }

    bool waitForName(const std::string& name) const {
        return kt::waitFor([&] { return call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                              "--method", "org.freedesktop.DBus.NameHasOwner", name})
                                             .out == "(true,)\n"; },
                           20000);
    }

    // gdbus call on this bus.
    kt::RunResult call(Strings args) const {
        args.insert(args.begin(), {"gdbus", "call", "--session", "--timeout", "10"});
        kt::RunOptions options;
        options.env = {{"DBUS_SESSION_BUS_ADDRESS", address}};
        options.timeoutSeconds = 20;
        return kt::run(args, options);
    }

    // The environment an application starts with here.
    kt::Env appEnv() const {
        return {{"DISPLAY", xvfb.display()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", address},
                {"LD_LIBRARY_PATH", std::nullopt},
                {"ZYT_GTK4", std::nullopt},
                {"GDK_SCALE", std::nullopt},
                {"XDG_CURRENT_DESKTOP", std::nullopt},
                {"HOME", dir.path()},
                {"XDG_CONFIG_HOME", dir / "app-config"},
                {"XDG_DATA_HOME", dir / "app-data"},
                {"BROWSER", dir / "browser.sh"},
                {"KVAPP_CLOSE", dir / "close"},
                {"KVAPP_BROWSE", kUrl},
                {"KVAPP_DO", std::nullopt},
                {"KVAPP_COUNTER", dir / "counter"}};
    }

    std::string opened() const { return kt::readFile(dir / "opened"); }

    kt::TempDir dir;
    kt::Xvfb xvfb;
    std::string address;
    bool ready = false;
    std::unique_ptr<ph::Process> bus, settings, monitor, dunst, waybar;
    std::unique_ptr<kw::Sway> sway;
};

class AppInstall {
public:
    AppInstall(const std::string& vm, const Strings& vmArgs) {
        kt::installAppLauncherTo(dir.path());
        kt::makeDirs(dir / "app");
        kt::makeDirs(dir / "elsewhere");
        std::filesystem::copy_file(kt::buildDir() + "/tests/appjar/kvapp.jar", dir / "app/kvapp.jar");
        Strings args = {kClassPath, "-Dkorvane.app.main=kvapp.Desk"};
        args.insert(args.end(), vmArgs.begin(), vmArgs.end());
        // No --launcher.suppressErrors: the launcher then starts GTK, which reads the display's scale.
        kt::writeIni(dir.path(), {"-vm", vm}, args);
    }
    std::string exe() const { return dir / "korvane"; }
    kt::TempDir dir;
};

// The value of "kvapp KEY VALUE" once the application has said it.
std::string said(const ph::Process& app, const std::string& key, int timeoutMs = 60000) {
    std::string value = "<missing>";
    kt::waitFor(
        [&] {
            for (const auto& l : app.lines())
                if (l.rfind("kvapp " + key + " ", 0) == 0) {
                    value = l.substr(7 + key.size());
                    return true;
                }
            return false;
        },
        timeoutMs);
    return value;
}

size_t linesSaid(const ph::Process& app, const std::string& line) {
    size_t n = 0;
    for (const auto& l : app.lines()) n += l == line;
    return n;
}

// ---------------------------------------------------------------------------
// Everything there: each API reaches its service, and the service's answers
// reach the application's listeners on the event thread.

class TodaysDesktop : public ::testing::TestWithParam<std::tuple<Jdk, Mode>> {};

TEST_P(TodaysDesktop, TrayMenuMessageTaskbarLinksScaleAndColours) {
    const auto& [jdk, mode] = GetParam();
    if (jdk.home.empty()) GTEST_SKIP() << kSkipTemurin;
    if (auto why = noDesktopAwt(jdk.home); !why.empty()) GTEST_SKIP() << why;
    Desktop desk({true, true, true});
    ASSERT_TRUE(desk.ready) << "the desktop did not come up: " << (desk.waybar ? desk.waybar->err() : "")
                            << (desk.sway ? desk.sway->log() : "");
    AppInstall inst(vmFor(jdk, mode), {});
    ph::Process app({inst.exe()}, desk.appEnv(), inst.dir / "elsewhere", "app");

    EXPECT_EQ(said(app, "scale"), "2.0") << "Xft/DPI 192 is a 2x desktop: " << app.err();
    EXPECT_EQ(said(app, "colorScheme"), "dark");
    ASSERT_EQ(said(app, "tray supported"), "true") << app.err();
    ASSERT_TRUE(app.printed("kvapp tray added")) << app.err();

    // The item as the panel's watcher holds it, read back as a panel reads it.
    auto registered = desk.call({"--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                                 "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                                 "RegisteredStatusNotifierItems"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(registered.out, m, std::regex("'(org\\.kde\\.StatusNotifierItem-[0-9]+-1)/")))
        << registered.out << registered.err;
    const std::string item = m[1];
    auto property = [&](const std::string& name) {
        return desk.call({"--dest", item, "--object-path", "/StatusNotifierItem", "--method",
                          "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name}).out;
    };
    // Quotes, a backslash and characters beyond ASCII and the BMP arrive as they were.
    std::string toolTip = property("ToolTip");
    EXPECT_NE(toolTip.find("\"KV tooltip 'q' \\\\ \u00fcn\u00ef \U0001F600\""), std::string::npos) << toolTip;
    std::string pixmaps = property("IconPixmap");
    // The red image at every size offered, as ARGB in network order (first pixel 255,255,0,0).
    for (const char* size : {"(16, 16, [byte 0xff, 0xff, 0x00, 0x00", "(22, 22,", "(24, 24,", "(32, 32,", "(48, 48,"})
        EXPECT_NE(pixmaps.find(size), std::string::npos) << size << " in " << pixmaps.substr(0, 200);
    std::string menuPath = property("Menu");
    ASSERT_TRUE(std::regex_search(menuPath, m, std::regex("objectpath '([^']+)'"))) << menuPath;
    menuPath = m[1];
    auto layout = desk.call({"--dest", item, "--object-path", menuPath, "--method", "com.canonical.dbusmenu.GetLayout",
                             "--", "0", "-1", "@as []"});
    for (const char* part : {"'label': <'Open__Window'>, 'enabled': <true>",
                             "'label': <'Mute'>, 'enabled': <true>, 'toggle-type': <'checkmark'>, 'toggle-state': <0>",
                             "{'type': <'separator'>}", "'label': <'Unavailable'>, 'enabled': <false>",
                             "'label': <'More'>, 'enabled': <true>, 'children-display': <'submenu'>}, [<(",
                             "'label': <'About'>"})
        EXPECT_NE(layout.out.find(part), std::string::npos) << part << " in " << layout.out << layout.err;
    auto idOf = [&](const std::string& label) {
        std::smatch id;
        std::regex_search(layout.out, id, std::regex("\\(([0-9]+), \\{'label': <'" + label + "'>"));
        return id.size() > 1 ? id[1].str() : "-1";
    };

    // The notification daemon shows the message; a click on it is the icon's action.
    ASSERT_TRUE(app.printed("kvapp message shown")) << app.err();
    ASSERT_TRUE(kt::waitFor([&] { return kt::readFile(desk.dir / "dunst.out").find("KV Caption") != std::string::npos; },
                            10000));
    std::string shown = kt::readFile(desk.dir / "dunst.out");
    for (const char* part : {"summary: 'KV Caption'", "body: 'KV message body'", "icon: 'dialog-warning'",
                             "desktop_entry: 'korvane'", "appname: 'Korvane'"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
    kt::RunOptions bus;
    bus.env = {{"DBUS_SESSION_BUS_ADDRESS", desk.address}};
    EXPECT_EQ(kt::run({"dunstctl", "action", "0"}, bus).status, 0);
    const std::string trayAction = "kvapp tray action tray-clicked on-edt";
    EXPECT_TRUE(app.printed(trayAction, 10000)) << "the notification's click did not reach the icon";

    // The panel's clicks: the icon, an entry, a check box, a disabled entry.
    desk.call({"--dest", item, "--object-path", "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate",
               "--", "10", "10"});
    EXPECT_TRUE(kt::waitFor([&] { return linesSaid(app, trayAction) == 2; }, 10000));
    for (const std::string& id : {idOf("Unavailable"), idOf("Open__Window"), idOf("Mute")})
        desk.call({"--dest", item, "--object-path", menuPath, "--method", "com.canonical.dbusmenu.Event", "--", id,
                   "clicked", "<int32 0>", "0"});
    EXPECT_TRUE(app.printed("kvapp menu Open_Window on-edt", 10000)) << app.err();
    EXPECT_TRUE(app.printed("kvapp check Mute true on-edt", 10000)) << app.err();
    // The application's new tooltip, signalled and read back.
    EXPECT_TRUE(kt::waitFor([&] { return property("ToolTip").find("'KV tooltip changed'") != std::string::npos; },
                            10000));
    EXPECT_TRUE(kt::waitFor(
        [&] { return kt::readFile(desk.dir / "monitor.out").find("member=NewToolTip") != std::string::npos; }, 10000));
    EXPECT_EQ(kt::run({"grep", "-c", "Unavailable", inst.dir / "elsewhere/app.out"}).out, "0\n");
    // The check box's new state reaches the panel's next reading.
    EXPECT_TRUE(kt::waitFor(
        [&] {
            return desk.call({"--dest", item, "--object-path", menuPath, "--method", "com.canonical.dbusmenu.GetLayout",
                              "--", "0", "-1", "@as []"})
                       .out.find("'toggle-state': <1>") != std::string::npos;
        },
        10000));

    // The taskbar entry's updates, and the link through the portal to its handler.
    ASSERT_TRUE(app.printed("kvapp browse done")) << app.err();
    EXPECT_TRUE(kt::waitFor([&] { return desk.opened().find(std::string("portal ") + kUrl) != std::string::npos; },
                            15000))
        << desk.opened();
    std::string seen = kt::readFile(desk.dir / "monitor.out");
    for (const char* part : {"member=Update", "string \"application://korvane.desktop\"", "double 0.4", "int64 3",
                             "member=OpenURI"})
        EXPECT_NE(seen.find(part), std::string::npos) << part << " in " << seen;

    // The icon in the panel: red where the tray stands, at the bar's right end.
    if (std::get<0>(GetParam()).label == "OpenJDK17" && mode == Mode::Child) {
        std::string png = kt::buildDir() + "/tray-in-waybar.png";
        desk.sway->tool({"grim", "-g", "0,0 1280x32", png});
    }
    auto shot = desk.sway->shot();
    bool red = false;
    for (int x = 1100; x < 1280 && !red; ++x)
        for (int y = 4; y < 28 && !red; ++y) {
            auto c = shot.at(x, y);
            red = c.r > 200 && c.g < 60 && c.b < 60;
        }
    EXPECT_TRUE(red) << "no red icon in the panel";

    kt::writeFile(desk.dir / "close", "");
    EXPECT_EQ(app.wait(30000), 0) << app.err();
    // Gone from the panel with the application.
    EXPECT_TRUE(kt::waitFor(
        [&] {
            return desk.call({"--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                              "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                              "RegisteredStatusNotifierItems"})
                       .out.find(item) == std::string::npos;
        },
        10000));
}

INSTANTIATE_TEST_SUITE_P(Jdks, TodaysDesktop,
                         ::testing::Combine(::testing::ValuesIn(allJdks()),
                                            ::testing::Values(Mode::InProcess, Mode::Child)),
                         [](const auto& info) {
                             return std::get<0>(info.param).label + modeName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// Without the services, or turned off by the installation, or settled by the
// user: the APIs are AWT's own, the scale and colours are left alone.

struct Without {
    const char* name;
    Desktop::Parts parts;
    Strings vmArgs;
    kt::Env env;
    std::string scale, colorScheme, tray, taskbar, opened;
};

void PrintTo(const Without& c, std::ostream* os) { *os << c.name; }

class TodaysDesktopWithout : public ::testing::TestWithParam<std::tuple<Without, Mode>> {};

TEST_P(TodaysDesktopWithout, AwtsOwnBehaviourStays) {
    const auto& [c, mode] = GetParam();
    Jdk jdk{"OpenJDK17", kt::openjdk17Home()};
    if (auto why = noDesktopAwt(jdk.home); !why.empty()) GTEST_SKIP() << why;
    Desktop desk(c.parts);
    ASSERT_TRUE(desk.ready) << "the desktop did not come up";
    AppInstall inst(vmFor(jdk, mode), c.vmArgs);
    kt::Env env = desk.appEnv();
    for (const auto& [k, v] : c.env) env[k] = v;
    ph::Process app({inst.exe()}, env, inst.dir / "elsewhere", "app");
    EXPECT_EQ(said(app, "scale"), c.scale) << app.err();
    EXPECT_EQ(said(app, "colorScheme"), c.colorScheme);
    EXPECT_EQ(said(app, "tray supported"), c.tray);
    EXPECT_EQ(said(app, "taskbar supported"), c.taskbar);
    if (!c.opened.empty()) {
        EXPECT_TRUE(app.printed("kvapp browse done")) << app.err();
        EXPECT_TRUE(kt::waitFor([&] { return desk.opened() == c.opened + "\n"; }, 15000)) << desk.opened();
    }
    kt::writeFile(desk.dir / "close", "");
    EXPECT_EQ(app.wait(30000), 0) << app.err();
}

const Without withoutCases[] = {
    // No watcher, no portal, no notification daemon: AWT's tray (no XEmbed
    // tray either), the link through xdg-open, Xft/DPI still read.
    {"NoServices", {}, {}, {}, "2.0", "<unset>", "false", "true", std::string("xdg-open ") + kUrl},
    // Every part turned off by the installation, every service there.
    {"AllOff",
     {true, true, false},
     {"-Dkorvane.desktop.scale=off", "-Dkorvane.desktop.colors=off", "-Dkorvane.desktop.tray=off",
      "-Dkorvane.desktop.taskbar=off"},
     {{"KVAPP_BROWSE", std::nullopt}},
     "1.0",
     "<unset>",
     "false",
     "false",
     ""},
    // The user's own scale wins, as does GDK_SCALE.
    {"UsersScale", {}, {"-Dsun.java2d.uiScale=1"}, {{"KVAPP_BROWSE", std::nullopt}}, "1.0", "<unset>", "false", "true", ""},
    {"GdkScale", {}, {}, {{"GDK_SCALE", "1"}, {"KVAPP_BROWSE", std::nullopt}}, "1.0", "<unset>", "false", "true", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, TodaysDesktopWithout,
                         ::testing::Combine(::testing::ValuesIn(withoutCases),
                                            ::testing::Values(Mode::InProcess, Mode::Child)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + modeName(std::get<1>(info.param));
                         });

}  // namespace
