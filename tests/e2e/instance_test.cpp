// SPDX-License-Identifier: Apache-2.0
// One running instance through the application launcher jar: the Swing example
// owns its bus name once it takes files, a second start hands its files over
// and ends, the freedesktop Open raises the window, an application that takes
// no files is left alone, and a file name D-Bus cannot carry is reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "messages.h"
#include "platformhost.h"
#include "screen.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

std::string exampleJar() { return kt::buildDir() + "/java/app/hello-swing.jar"; }

std::string noDesktopAwt() {
    if (!kt::exists(exampleJar())) return "the Swing example is not built here (sanitizer build)";
    if (!kt::exists(kt::openjdk17Home() + "/lib/libawt_xawt.so")) return "the runtime has no desktop AWT";
    return "";
}

// The example installed as a packager would: the application launcher jar in
// the launcher jar's place, the example in app/, bare file names handed over.
class SwingInstance {
public:
    SwingInstance() {
        kt::installAppLauncherTo(dir.path());
        kt::makeDirs(dir / "app");
        kt::makeDirs(dir / "run");
        std::filesystem::copy_file(exampleJar(), dir / "app/hello-swing.jar");
    }
    void ini(const std::string& vm, const Strings& vmArgs) const {
        std::string text = "-name\nHello Swing\n--launcher.defaultAction\nopenFile\n-vm\n" + vm + "\n-vmargs\n";
        text += "-Dkorvane.app.classpath=app/*\n";
        for (const auto& a : vmArgs) text += a + "\n";
        kt::writeFile(dir / "korvane.ini", text);
    }
    kt::Env env() const {
        kt::Env e = ph::gtkEnv(xvfb.display(), "0", dir / "run");
        e["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        e["HELLO_SWING_MS"] = "0";
        e["HELLO_SWING_RECORD"] = record();
        e["LD_LIBRARY_PATH"] = std::nullopt;
        return e;
    }
    std::string record() const { return dir / "received.txt"; }
    std::string exe() const { return dir / "korvane"; }
    bool nameOwned() const { return kt::busNameOwned(bus.address(), busName); }
    kt::RunResult gdbus(const Strings& args) const {
        Strings argv = {"gdbus", "call", "--session", "--dest", busName, "--object-path", objectPath};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::RunOptions o;
        o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
        o.timeoutSeconds = 30;
        return kt::run(argv, o);
    }

    const std::string busName = "org.korvane.zyt.Hello_Swing";
    const std::string objectPath = "/org/korvane/zyt/Hello_Swing";
    kt::TempDir dir;
    kt::Xvfb xvfb;
    kt::DbusDaemon bus;
};

std::string vmFor(bool inProcess) {
    return kt::openjdk17Home() + (inProcess ? "/lib/server/libjvm.so" : "/bin/java");
}

struct TwoStarts {
    const char* label;
    bool inProcess;
    Strings vmArgs;  // how the application says it takes files
    const char* apiSetting;
};

TEST(SingleInstance, SecondStartHandsItsFileOverAndEnds) {
    if (auto why = noDesktopAwt(); !why.empty()) GTEST_SKIP() << why;
    const TwoStarts cases[] = {
        {"in process, through the API", true, {}, "1"},
        {"child java, through the property", false, {"-Dkorvane.app.openFiles=HelloSwing#openFiles"}, "0"},
    };
    for (const TwoStarts& c : cases) {
        SCOPED_TRACE(c.label);
        SwingInstance inst;
        ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
        inst.ini(vmFor(c.inProcess), c.vmArgs);
        kt::Env env = inst.env();
        env["HELLO_SWING_API"] = c.apiSetting;
        ph::Process first({inst.exe()}, env, inst.dir.path(), "first");
        ASSERT_TRUE(kt::waitFor([&] { return inst.nameOwned(); }, 60000)) << first.err();

        // Not a file here, so the launcher sends it exactly as given.
        const std::string name = "notes/caf\xc3\xa9 draft \xf0\x9f\x93\x9d.kvsample";
        kt::RunOptions o;
        o.env = env;
        o.cwd = inst.dir.path();
        o.timeoutSeconds = 60;
        auto start = std::chrono::steady_clock::now();
        auto second = kt::run({inst.exe(), name}, o);
        EXPECT_EQ(second.status, 0) << second.err;
        // The record file exists from the moment it is opened, before its line is written.
        ASSERT_TRUE(kt::waitFor([&] { return !kt::readFile(inst.record()).empty(); }, 20000));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("hand-over (%s): %lld ms from the second start to delivery\n", c.label,
                    static_cast<long long>(ms.count()));
        EXPECT_EQ(kt::readFile(inst.record()), "open " + name + " edt=true\n");
    }
}

TEST(SingleInstance, AnApplicationThatTakesNoFilesStartsAgain) {
    if (auto why = noDesktopAwt(); !why.empty()) GTEST_SKIP() << why;
    SwingInstance inst;
    ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
    inst.ini(vmFor(true), {});
    kt::Env env = inst.env();
    env["HELLO_SWING_API"] = "0";
    ph::Process first({inst.exe()}, env, inst.dir.path(), "first");
    kt::Screen screen{inst.xvfb.display()};
    ASSERT_FALSE(screen.waitForWindow("Hello Swing").empty()) << first.err();

    env["HELLO_SWING_MS"] = "1500";
    ph::Process second({inst.exe(), "x.kvsample"}, env, inst.dir.path(), "second");
    EXPECT_TRUE(kt::waitFor([&] { return screen.windows("Hello Swing").size() == 2; }, 60000)) << second.err();
    EXPECT_EQ(second.wait(60000), 0) << second.err();
    EXPECT_FALSE(inst.nameOwned());
    EXPECT_FALSE(kt::exists(inst.record()));
}

// Under a real window manager another window has the focus; Open from outside
// (as a desktop calls it for a D-Bus activatable entry) brings the example up.
TEST(SingleInstance, ApplicationOpenRaisesTheWindow) {
    if (auto why = noDesktopAwt(); !why.empty()) GTEST_SKIP() << why;
    SwingInstance inst;
    ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
    inst.ini(vmFor(true), {});
    kt::Env wmEnv = {{"DISPLAY", inst.xvfb.display()}};
    ph::Process wm({"openbox", "--sm-disable"}, wmEnv, inst.dir.path(), "openbox");
    ph::Process first({inst.exe()}, inst.env(), inst.dir.path(), "first");
    kt::Screen screen{inst.xvfb.display()};
    std::string window = screen.waitForWindow("Hello Swing");
    ASSERT_FALSE(window.empty()) << first.err();
    ASSERT_TRUE(kt::waitFor([&] { return inst.nameOwned(); }, 30000));

    kt::Env other = ph::gtkEnv(inst.xvfb.display(), "0", inst.dir / "run");
    ph::Process cover({"xmessage", "-name", "cover", "-geometry", "900x700+0+0", "covering window"}, other,
                      inst.dir.path(), "cover");
    auto active = [&] {
        std::string text = screen.tool({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out;
        size_t at = text.find("# ");
        return at == std::string::npos ? 0UL : std::stoul(text.substr(at + 2), nullptr, 16);
    };
    // openbox gives the focus to the frame's client window: compare ids.
    ASSERT_TRUE(kt::waitFor([&] { return active() != 0 && active() != std::stoul(window); }, 20000));

    auto r = inst.gdbus({"--method", "org.freedesktop.Application.Open", "['file:///srv/a%20b.kvsample']",
                         "{'desktop-startup-id': <'raise-test_TIME0'>}"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(kt::waitFor([&] { return active() == std::stoul(window); }, 20000))
        << "_NET_ACTIVE_WINDOW is not the example's window";
    ASSERT_TRUE(kt::waitFor([&] { return !kt::readFile(inst.record()).empty(); }, 10000));
    EXPECT_EQ(kt::readFile(inst.record()), "open /srv/a b.kvsample edt=true\n");

    // The rest of the interface answers; arguments of the wrong type are refused.
    struct Call {
        Strings args;
        bool ok;
    };
    const Call calls[] = {
        {{"--method", "org.freedesktop.Application.Activate", "{}"}, true},
        {{"--method", "org.freedesktop.Application.ActivateAction", "quit", "[]", "{}"}, true},
        {{"--method", "org.freedesktop.Application.Open", "'not an array'", "{}"}, false},
        {{"--method", "org.freedesktop.Application.Quit"}, false},
    };
    for (const Call& c : calls) {
        auto answer = inst.gdbus(c.args);
        EXPECT_EQ(answer.status == 0, c.ok) << c.args[1] << ": " << answer.out << answer.err;
    }
    // Only the Open above brought a file.
    EXPECT_EQ(kt::readLines(inst.record()).size(), 1u);
}

// The hand-over side against a stand-in instance: a name that is not UTF-8 is
// never sent (not even the valid names beside it) and the launcher says so.
TEST(SingleInstance, AFileNameThatIsNotUtf8IsReportedNotLost) {
    kt::TempDir tmp;
    kt::Xvfb xvfb;
    kt::DbusDaemon bus;
    ASSERT_TRUE(xvfb.ok() && bus.ok());
    kt::installTo(tmp.path());
    kt::makeDirs(tmp / "run");
    std::string record = tmp / "received.txt";
    ph::Process instance({ph::instancePath(), "org.korvane.zyt.Korvane", record},
                         kt::Env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, tmp.path(), "instance");
    ASSERT_TRUE(instance.printed("owned")) << instance.err();

    struct Case {
        const char* label;
        std::string bad;
        std::string shown;
    };
    const Case cases[] = {
        {"a Latin-1 byte", "caf\xe9.txt", "caf\\xE9.txt"},
        {"an overlong slash", "a\xc0\xaf" "b", "a\\xC0\\xAFb"},
        {"a surrogate", "s\xed\xa0\x80.txt", "s\\xED\\xA0\\x80.txt"},
        {"a cut sequence after a valid one", "\xc3\xa9\xe2\x82", "\xc3\xa9\\xE2\\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt::RunOptions o;
        o.env = ph::gtkEnv(xvfb.display(), "0", tmp / "run");
        o.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        o.cwd = tmp.path();
        o.timeoutSeconds = 60;
        auto r = kt::run({tmp / "korvane", "--launcher.suppressErrors", "--launcher.openFile", "good.txt", c.bad}, o);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(kt::consoleMessage("Korvane", kt::text(fileNameNotCarriedMsg, c.shown.c_str(), "Korvane"))),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(kt::exists(record));
    EXPECT_EQ(instance.lines(), Strings{"owned"});
}

// The sample Java side owns its name too: a second start of it hands its file
// over (through Open, with the desktop's startup ID) and ends, in both modes.
TEST(SingleInstance, SampleJavaSideTakesTheSecondStartsFiles) {
    for (bool inProcess : {true, false}) {
        SCOPED_TRACE(inProcess ? "in process" : "child java");
        kt::TempDir tmp;
        kt::Xvfb xvfb;
        kt::DbusDaemon bus;
        ASSERT_TRUE(xvfb.ok() && bus.ok());
        kt::installTo(tmp.path());
        kt::makeDirs(tmp / "run");
        kt::writeFile(tmp / "korvane.ini", "-name\nKV Sample\n--launcher.defaultAction\nopenFile\n-vm\n" + vmFor(inProcess) + "\n");
        kt::Env env = ph::gtkEnv(xvfb.display(), "0", tmp / "run");
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        env["KV_REPORT"] = tmp / "report.txt";
        env["LD_LIBRARY_PATH"] = std::nullopt;
        env["KV_SLEEP_MS"] = "60000";
        ph::Process first({tmp / "korvane"}, env, tmp.path(), "first");
        ASSERT_TRUE(kt::waitFor([&] { return kt::readFile(tmp / "report.txt").find("instance owned\n") != std::string::npos; },
                                60000))
            << first.err();

        env["KV_SLEEP_MS"] = "0";
        env["DESKTOP_STARTUP_ID"] = "sample-test_TIME42";
        env["XDG_ACTIVATION_TOKEN"] = "token-42";
        kt::writeFile(tmp / "b c.kvsample", "x");
        kt::RunOptions o;
        o.env = env;
        o.cwd = tmp.path();
        o.timeoutSeconds = 60;
        auto second = kt::run({tmp / "korvane", "b c.kvsample"}, o);
        EXPECT_EQ(second.status, 0) << second.err;
        const std::string expected = "instance open id=sample-test_TIME42 token=token-42 " + tmp / "b c.kvsample" + "\n";
        EXPECT_TRUE(kt::waitFor([&] { return kt::readFile(tmp / "report.txt").find(expected) != std::string::npos; },
                                10000))
            << kt::readFile(tmp / "report.txt");
        // Only the first start ran the Java side.
        EXPECT_EQ(kt::readFile(tmp / "report.txt").find("=== run 2"), std::string::npos);
    }
}

// The demo's entry for the Swing example: valid with DBusActivatable=true, named
// after the bus name, and a desktop's launch of it with a sample file opens the
// file in the running example.
TEST(SingleInstance, DemoEntryOpensSampleFilesInTheRunningExample) {
    if (auto why = noDesktopAwt(); !why.empty()) GTEST_SKIP() << why;
    SwingInstance inst;
    ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
    const std::string demo = inst.dir / "demo";
    kt::RunOptions layout;
    const char* path = getenv("PATH");
    layout.env = {{"KORVANE_BUILD", kt::buildDir()},
                  {"PATH", kt::openjdk17Home() + "/bin:" + (path ? path : "/usr/bin:/bin")}};
    layout.timeoutSeconds = 120;
    auto laid = kt::run({kt::sourceDir() + "/scripts/demo", "--layout-only", demo}, layout);
    ASSERT_EQ(laid.status, 0) << laid.err;
    const std::string entry = demo + "/share/applications/" + inst.busName + ".desktop";
    auto valid = kt::run({"desktop-file-validate", entry});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "");
    EXPECT_NE(kt::readFile(entry).find("\nDBusActivatable=true\n"), std::string::npos);
    EXPECT_NE(kt::readFile(demo + "/share/dbus-1/services/" + inst.busName + ".service").find("Name=" + inst.busName + "\n"),
              std::string::npos);

    // The entry's TryExec names the example's launcher, which the full demo lays
    // out there; a desktop hides an entry whose program is missing.
    kt::makeDirs(demo + "/hello-swing");
    std::filesystem::create_symlink(inst.exe(), demo + "/hello-swing/hello-swing");
    inst.ini(vmFor(true), {});
    ph::Process first({inst.exe()}, inst.env(), inst.dir.path(), "first");
    ASSERT_TRUE(kt::waitFor([&] { return inst.nameOwned(); }, 60000)) << first.err();
    const std::string sample = inst.dir / "my notes.kvsample";
    kt::writeFile(sample, "notes");
    kt::RunOptions o;
    o.env = inst.env();
    // As installed: GLib takes an entry for D-Bus activation only from a data folder.
    o.env["XDG_DATA_DIRS"] = demo + "/share";
    o.env["XDG_DATA_HOME"] = inst.dir / "nodata";
    // A desktop's launch through GLib; `gio launch` would end before its
    // asynchronous call has left, so the bus is flushed before the end here.
    const char* launch =
        "import sys, gi\n"
        "gi.require_version('Gio', '2.0')\n"
        "from gi.repository import Gio\n"
        "app = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
        "ok = app.launch_uris([Gio.File.new_for_path(sys.argv[2]).get_uri()], None)\n"
        "Gio.bus_get_sync(Gio.BusType.SESSION, None).flush_sync(None)\n"
        "sys.exit(0 if ok else 1)\n";
    auto launched = kt::run({"/usr/bin/python3", "-c", launch, entry, sample}, o);
    EXPECT_EQ(launched.status, 0) << launched.err;
    ASSERT_TRUE(kt::waitFor([&] { return !kt::readFile(inst.record()).empty(); }, 20000))
        << launched.out << launched.err << first.err();
    EXPECT_EQ(kt::readFile(inst.record()), "open " + sample + " edt=true\n");
}

}  // namespace

namespace {

// The X11 startup-notification messages on a display, one a line.
class StartupMessages {
public:
    StartupMessages(const std::string& display, const std::string& dir)
        : process_({"/usr/bin/python3", kt::sourceDir() + "/tests/support/startup_info.py"},
                   kt::Env{{"DISPLAY", display}}, dir, "startup") {}
    bool ready() { return process_.printed("ready", 20000); }
    bool removed(const std::string& id, int timeoutMs) {
        return process_.printed("remove: ID=\"" + id + "\"", timeoutMs);
    }
    std::string seen() const {
        std::string all;
        for (const auto& l : process_.lines()) all += l + "\n";
        return all;
    }

private:
    ph::Process process_;
};

// A desktop activates the running example with a startup ID of its own (a
// menu start of a D-Bus activatable entry): the instance ends that feedback.
TEST(SingleInstance, ActivationEndsTheDesktopsLaunchFeedback) {
    if (auto why = noDesktopAwt(); !why.empty()) GTEST_SKIP() << why;
    SwingInstance inst;
    ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
    inst.ini(vmFor(true), {});
    StartupMessages messages(inst.xvfb.display(), inst.dir.path());
    ASSERT_TRUE(messages.ready());
    ph::Process first({inst.exe()}, inst.env(), inst.dir.path(), "first");
    ASSERT_TRUE(kt::waitFor([&] { return inst.nameOwned(); }, 60000)) << first.err();
    struct Call {
        const char* id;
        Strings args;
    };
    const Call calls[] = {
        {"activate-1_TIME7", {"--method", "org.freedesktop.Application.Activate", "{'desktop-startup-id': <'activate-1_TIME7'>}"}},
        {"open 2_TIME8",
         {"--method", "org.freedesktop.Application.Open", "['file:///srv/x.kvsample']", "{'desktop-startup-id': <'open 2_TIME8'>}"}},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.id);
        auto r = inst.gdbus(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(messages.removed(c.id, 10000)) << messages.seen();
    }
}

// Child mode without a splash: nothing of the launcher shows a window, so the
// application launcher jar ends the feedback when the application's first
// window opens (and not before).
TEST(SingleInstance, ChildWithoutASplashEndsTheFeedbackAtTheFirstWindow) {
    if (auto why = noDesktopAwt(); !why.empty()) GTEST_SKIP() << why;
    SwingInstance inst;
    ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
    inst.ini(vmFor(false), {});
    StartupMessages messages(inst.xvfb.display(), inst.dir.path());
    ASSERT_TRUE(messages.ready());
    kt::Env env = inst.env();
    env["DESKTOP_STARTUP_ID"] = "child-menu_TIME3";
    env["HELLO_SWING_MS"] = "3000";
    ph::Process first({inst.exe(), "-nosplash"}, env, inst.dir.path(), "first");
    kt::Screen screen{inst.xvfb.display()};
    ASSERT_FALSE(screen.waitForWindow("Hello Swing").empty()) << first.err();
    EXPECT_TRUE(messages.removed("child-menu_TIME3", 10000)) << messages.seen() << first.err();
    EXPECT_EQ(first.wait(60000), 0) << first.err();
}

// The example closes its window and ends by itself. Once the window is gone
// it declines whatever is handed to it (the later start then runs its own
// instance), and a flood of calls does not keep it alive.
TEST(SingleInstance, AClosingInstanceDeclinesAndIsNotKeptAlive) {
    if (auto why = noDesktopAwt(); !why.empty()) GTEST_SKIP() << why;
    SwingInstance inst;
    ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
    inst.ini(vmFor(true), {});
    kt::Env env = inst.env();
    env["HELLO_SWING_MS"] = "1500";
    ph::Process first({inst.exe()}, env, inst.dir.path(), "first");
    kt::Screen screen{inst.xvfb.display()};
    ASSERT_FALSE(screen.waitForWindow("Hello Swing").empty()) << first.err();
    ASSERT_TRUE(kt::waitFor([&] { return inst.nameOwned(); }, 30000));
    ASSERT_TRUE(kt::waitFor([&] { return screen.windows("Hello Swing").empty(); }, 30000));
    auto gone = std::chrono::steady_clock::now();

    // AWT ends about a second after its last window; calls that woke it
    // would keep it alive for as long as they come, so they come for a minute.
    int taken = 0, calls = 0;
    auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone).count();
    };
    while (inst.nameOwned() && since() < 60000) {
        auto r = inst.gdbus({"--method", "org.freedesktop.Application.Open", "['file:///srv/late.kvsample']", "{}"});
        ++calls;
        if (r.status == 0) ++taken;
    }
    EXPECT_FALSE(inst.nameOwned()) << "the calls kept a closing instance alive (" << calls << " calls)";
    EXPECT_EQ(taken, 0) << "a closing instance took files after its window was gone";
    EXPECT_EQ(first.wait(30000), 0) << first.err();
    std::printf("closing instance gone %lld ms after its window, %d calls\n", static_cast<long long>(since()), calls);
    EXPECT_FALSE(kt::exists(inst.record())) << kt::readFile(inst.record());
}

}  // namespace

namespace {

// Sets variables of this test process for one case (a bus daemon started now
// inherits them, and so does what it starts), and puts them back after.
class ProcessEnv {
public:
    explicit ProcessEnv(const kt::Env& values) {
        for (const auto& [name, value] : values) {
            const char* old = getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    ~ProcessEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    ProcessEnv(const ProcessEnv&) = delete;
    ProcessEnv& operator=(const ProcessEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Nothing runs: gtk-launch on the demo's D-Bus activatable entry has the bus
// start the example through its service file, and the file it names arrives.
TEST(SingleInstance, DesktopLaunchThroughTheBusStartsTheExampleWithTheFile) {
    if (auto why = noDesktopAwt(); !why.empty()) GTEST_SKIP() << why;
    SwingInstance inst;
    ASSERT_TRUE(inst.xvfb.ok());
    const std::string demo = inst.dir / "demo";
    kt::RunOptions layout;
    const char* path = getenv("PATH");
    layout.env = {{"KORVANE_BUILD", kt::buildDir()},
                  {"PATH", kt::openjdk17Home() + "/bin:" + (path ? path : "/usr/bin:/bin")}};
    layout.timeoutSeconds = 120;
    auto laid = kt::run({kt::sourceDir() + "/scripts/demo", "--layout-only", demo}, layout);
    ASSERT_EQ(laid.status, 0) << laid.err;
    kt::makeDirs(demo + "/hello-swing");
    std::filesystem::create_symlink(inst.exe(), demo + "/hello-swing/hello-swing");
    inst.ini(vmFor(true), {});

    // The bus reads the service files below XDG_DATA_DIRS and hands its
    // environment to what it starts.
    kt::Env started = inst.env();
    started.erase("DBUS_SESSION_BUS_ADDRESS");
    started["XDG_DATA_DIRS"] = demo + "/share";
    started["HELLO_SWING_MS"] = "4000";
    ProcessEnv during(started);
    kt::DbusDaemon bus;
    ASSERT_TRUE(bus.ok());

    const std::string sample = inst.dir / "from the menu.kvsample";
    kt::writeFile(sample, "notes");
    kt::RunOptions o;
    o.env = started;
    o.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    o.env["XDG_DATA_HOME"] = inst.dir / "nodata";
    o.cwd = inst.dir.path();
    o.timeoutSeconds = 60;
    auto launched = kt::run({"gtk-launch", inst.busName + ".desktop", sample}, o);
    EXPECT_EQ(launched.status, 0) << launched.out << launched.err;
    EXPECT_EQ(launched.err.find("g_variant_is_object_path"), std::string::npos) << launched.err;
    EXPECT_TRUE(kt::waitFor([&] { return !kt::readFile(inst.record()).empty(); }, 60000))
        << "the file never arrived: " << launched.err;
    EXPECT_EQ(kt::readFile(inst.record()), "open " + sample + " edt=true\n");

    // The example ends by itself; it is the bus's child, so it is ended here if not.
    kt::RunOptions q;
    q.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    q.timeoutSeconds = 10;
    auto pid = kt::run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                        inst.busName},
                       q);
    if (pid.status == 0 && pid.out.find("uint32 ") != std::string::npos) {
        pid_t owner = static_cast<pid_t>(std::stoul(pid.out.substr(pid.out.find("uint32 ") + 7)));
        kt::waitFor([&] { return kill(owner, 0) != 0; }, 30000);
        kill(owner, SIGKILL);
    }
}

}  // namespace
