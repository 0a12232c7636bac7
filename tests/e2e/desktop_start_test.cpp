// SPDX-License-Identifier: Apache-2.0
// Started as a desktop starts it: the launch feedback (X11 startup
// notification) completed in both modes and after a hand-over, what the Java
// side and its own children inherit of it, and an error dialog after a splash
// under a real window manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installation.h"
#include "platformhost.h"
#include "screen.h"
#include "testutil.h"

namespace {

// The X11 startup-notification messages on a display, one a line.
class StartupListener {
public:
    StartupListener(const std::string& display, const std::string& dir)
        : process_({"/usr/bin/python3", kt::sourceDir() + "/tests/support/startup_info.py"},
                   kt::Env{{"DISPLAY", display}}, dir, "startup") {}
    bool ready() { return process_.printed("ready", 20000); }
    bool removed(const std::string& id, int timeoutMs) {
        return process_.printed("remove: ID=\"" + id + "\"", timeoutMs);
    }
    std::string seen() const {
        std::string all;
        for (const auto& l : process_.lines()) all += l + "\n";
        return all + process_.err();
    }

private:
    ph::Process process_;
};

// Debian's openbox: a real window manager that does not composite.
class Openbox {
public:
    Openbox(const std::string& display, const std::string& dir)
        : process_({"openbox", "--sm-disable"}, kt::Env{{"DISPLAY", display}, {"XDG_CONFIG_HOME", dir}}, dir,
                   "openbox") {
        kt::RunOptions o;
        o.env = {{"DISPLAY", display}};
        o.timeoutSeconds = 5;
        // It owns the selection of screen 0 once it manages the screen.
        kt::waitFor([&] { return kt::run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, o).out.find("window id") !=
                                 std::string::npos; },
                    20000);
    }

private:
    ph::Process process_;
};

// A line of the sample Java side's report that begins with `tag`.
std::vector<std::string> tagged(const std::string& report, const std::string& tag) {
    std::vector<std::string> lines;
    for (const auto& l : kt::readLines(report))
        if (l.rfind(tag, 0) == 0) lines.push_back(l);
    return lines;
}

class DesktopStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        kt::makeDirs(tmp / "run");
        kt::makeDirs(inst.dir / "plugins/start.splash_1.0.0");
        kt::writeFile(inst.dir / "plugins/start.splash_1.0.0/splash.png",
                      kt::readFile(kt::sourceDir() + "/scripts/assets/splash.png"));
    }
    kt::Env env() const {
        kt::Env e = ph::gtkEnv(xvfb.display(), "0", tmp / "run");
        e["KV_SLEEP_MS"] = "0";
        return e;
    }

    kt::TempDir tmp;
    kt::Xvfb xvfb;
    kt::Installation inst;
};

// A start from a menu: the ID goes to whoever shows the first window (the
// launcher's splash in process, the Java side's in child mode), is completed
// long before the desktop's 30 s time-out, and no process the application
// starts inherits it, nor the activation token.
TEST_F(DesktopStart, StartupSequenceIsCompletedAndNotInherited) {
    const std::string java = kt::openjdk17Home();
    const std::string splash = inst.dir / "plugins/start.splash_1.0.0/splash.png";
    struct Case {
        const char* name;
        std::string vm;
        std::string actions;   // KV_SPLASH of the sample Java side
        bool handedOn;         // the java process itself gets both, unchanged
    };
    const Case cases[] = {
        {"in process", java + "/lib/server/libjvm.so", "", false},
        {"child", java + "/bin/java", "show=" + splash + ";takedown", true},
        {"child without a splash", java + "/bin/java", "", true},
    };
    StartupListener listener(xvfb.display(), tmp.path());
    ASSERT_TRUE(listener.ready()) << listener.seen();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "menu-" + std::to_string(++n) + "_TIME0";
        kt::Env e = env();
        e["DESKTOP_STARTUP_ID"] = id;
        e["XDG_ACTIVATION_TOKEN"] = "token-" + std::to_string(n);
        e["KV_SPLASH"] = c.actions;
        e["KV_CHILD_ENV"] = "1";
        kt::RunOptions o;
        o.timeoutSeconds = 60;
        kt::writeFile(inst.report(), "");
        auto r = kt::launch(inst, {"-showsplash", "start.splash", "-vm", c.vm}, e, o);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        if (c.actions.empty() && c.handedOn) {
            // Nothing in that process shows a window of ours: AWT does not
            // complete a sequence, so the desktop's time-out does.
            EXPECT_FALSE(listener.removed(id, 500)) << listener.seen();
        } else {
            EXPECT_TRUE(listener.removed(id, 10000)) << "not completed\n" << listener.seen() << r.err;
        }
        if (c.handedOn) {
            EXPECT_EQ(tagged(inst.report(), "startenv "),
                      (std::vector<std::string>{"startenv DESKTOP_STARTUP_ID=" + id,
                                                "startenv XDG_ACTIVATION_TOKEN=token-" + std::to_string(n)}));
        }
        EXPECT_EQ(tagged(inst.report(), "childenv "),
                  (std::vector<std::string>{"childenv DESKTOP_STARTUP_ID unset", "childenv XDG_ACTIVATION_TOKEN unset"}))
            << kt::readFile(inst.report());
        EXPECT_EQ(tagged(inst.report(), "javaenv "),
                  (std::vector<std::string>{"javaenv DESKTOP_STARTUP_ID unset", "javaenv XDG_ACTIVATION_TOKEN unset"}));
    }
}

// A launcher that hands its file to a running instance and ends completes
// its own sequence first: nothing else would.
TEST_F(DesktopStart, HandOverCompletesTheLaunchersOwnSequence) {
    kt::DbusDaemon bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    StartupListener listener(xvfb.display(), tmp.path());
    ASSERT_TRUE(listener.ready()) << listener.seen();
    ph::Process instance({ph::instancePath(), "org.korvane.zyt.Handed", tmp / "received.txt"},
                         kt::Env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, tmp.path(), "instance");
    ASSERT_TRUE(instance.printed("owned")) << instance.err();
    for (const char* gtk4 : {"0", "1"}) {
        SCOPED_TRACE(std::string("ZYT_GTK4=") + gtk4);
        const std::string id = std::string("open-gtk") + gtk4 + "_TIME0";
        kt::Env e = env();
        e["ZYT_GTK4"] = gtk4;
        e["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        e["DESKTOP_STARTUP_ID"] = id;
        kt::RunOptions o;
        o.timeoutSeconds = 60;
        auto r = kt::launch(inst, {"-name", "Handed", "--launcher.openFile", tmp / "a.txt"}, e, o);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(listener.removed(id, 10000)) << listener.seen();
        EXPECT_FALSE(kt::exists(inst.report())) << "the Java side ran";
    }
}

// Under a window manager that does not composite, a GTK 3 dialog shown while
// the splash is still up kept a black body: the splash goes first.
TEST_F(DesktopStart, ErrorDialogAfterASplashPaintsItsText) {
    Openbox wm(xvfb.display(), tmp.path());
    kt::Screen screen{xvfb.display()};
    const std::string java = kt::openjdk17Home();
    for (const std::string& vm : {java + "/lib/server/libjvm.so", java + "/bin/java"}) {
        SCOPED_TRACE(vm);
        kt::Env e = env();
        e["KV_EXIT"] = "5";
        e["KV_EXITDATA"] = "<title>Start Failed</title>The application could not start.";
        // In child mode the Java side shows the splash and leaves it up.
        if (vm.find("/bin/java") != std::string::npos)
            e["KV_SPLASH"] = "show=" + (inst.dir / "plugins/start.splash_1.0.0/splash.png");
        ph::Process launcher({inst.exe(), "-name", "Korvane Demo", "-showsplash", "start.splash", "-vm", vm},
                             [&] {
                                 kt::Env all = kt::baseEnv(inst);
                                 for (const auto& [k, v] : e) all[k] = v;
                                 return all;
                             }(),
                             tmp.path(), "launcher");
        const std::string dialog = screen.waitForWindow("Start Failed", 60000);
        ASSERT_FALSE(dialog.empty()) << "no dialog\n" << launcher.err();
        EXPECT_TRUE(screen.windows("Korvane Demo").empty()) << "the splash is still up under the dialog";
        auto g = screen.geometry(dialog);
        // Let the dialog draw, then count its light pixels: a black body has none.
        bool painted = kt::waitFor(
            [&] {
                auto shot = screen.shot(tmp / "dialog.ppm");
                int light = 0, dark = 0;
                for (int y = g.y; y < g.y + g.height; y += 2)
                    for (int x = g.x; x < g.x + g.width; x += 2) {
                        kt::Rgb c = shot.at(x, y);
                        (c.r + c.g + c.b > 600 ? light : dark)++;
                    }
                return light > dark;
            },
            10000);
        EXPECT_TRUE(painted) << "the dialog's body is not painted; see " << tmp / "dialog.ppm";
        kt::RunOptions x;
        x.env = {{"DISPLAY", xvfb.display()}};
        kt::run({"xdotool", "windowactivate", "--sync", dialog}, x);
        kt::run({"xdotool", "key", "Return"}, x);
        EXPECT_EQ(launcher.wait(20000), 5) << "Return did not close the dialog\n" << launcher.err();
    }
}

// The splash under a window manager, beside a window that is already open:
// of the splash type, out of task lists and pagers, and centred, with GTK 3
// and GTK 4 alike.
TEST_F(DesktopStart, SplashIsOfTheSplashKindAndCentredUnderAWindowManager) {
    Openbox wm(xvfb.display(), tmp.path());
    kt::Screen screen{xvfb.display()};
    ph::Process other({ph::hostPath(), "name", "Other Window", "splash", inst.dir / "plugins/start.splash_1.0.0/splash.png",
                       "wait", tmp / "end"},
                      env(), tmp.path(), "other");
    ASSERT_FALSE(screen.waitForWindow("Other Window").empty()) << other.err();
    for (const char* gtk4 : {"0", "1"}) {
        SCOPED_TRACE(std::string("ZYT_GTK4=") + gtk4);
        const std::string title = std::string("Kind ") + gtk4;
        kt::Env e = env();
        e["ZYT_GTK4"] = gtk4;
        ph::Process host({ph::hostPath(), "name", title, "splash", inst.dir / "plugins/start.splash_1.0.0/splash.png",
                          "wait", tmp / ("go" + std::string(gtk4))},
                         e, tmp.path(), std::string("host") + gtk4);
        std::string id = screen.waitForWindow(title);
        ASSERT_FALSE(id.empty()) << host.err();
        EXPECT_EQ(screen.property(id, "_NET_WM_WINDOW_TYPE"),
                  "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_SPLASH\n");
        EXPECT_NE(screen.property(id, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
        auto g = screen.geometry(id);
        EXPECT_EQ(g.width, 480);
        EXPECT_NEAR(g.x, (1280 - g.width) / 2, 2);
        EXPECT_NEAR(g.y, (1024 - g.height) / 2, 2);
        kt::writeFile(tmp / ("go" + std::string(gtk4)), "");
        EXPECT_EQ(host.wait(), 0) << host.err();
    }
    kt::writeFile(tmp / "end", "");
}

}  // namespace
