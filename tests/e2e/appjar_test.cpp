// SPDX-License-Identifier: Apache-2.0
// The application launcher jar as a packager installs it (copied over the
// launcher jar), starting small applications these tests build, and the JDK's
// SwingSet2 demo: the argument vector, exit codes, restarts and relaunches,
// the splash, and bad configuration, in both modes with both JDKs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "installation.h"
#include "platformhost.h"
#include "screen.h"
#include "messages.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

const char* const kSwingSet2 = "/usr/share/doc/openjdk-17-jre-headless/demo/jfc/SwingSet2/SwingSet2.jar";
const char* const kSkipTemurin = "Temurin 25 is not installed at /usr/lib/jvm/temurin-25-jdk-amd64";

using kt::allJdks;
using kt::Jdk;
using kt::Mode;
using kt::modeName;
using kt::vmFor;

void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// cmake --install into a fresh folder, the application launcher jar copied
// over the launcher jar as a packager does, and the test applications in app/.
class AppInstall {
public:
    AppInstall() {
        kt::installAppLauncherTo(dir.path());
        kt::makeDirs(dir / "app");
        kt::makeDirs(dir / "elsewhere");
        for (std::string jar : {"kvapp.jar", "kvlib.jar"}) copyFile(kt::buildDir() + "/tests/appjar/" + jar, dir / ("app/" + jar));
    }
    void ini(const Strings& options, const Strings& vmArgs) const { kt::writeIni(dir.path(), options, vmArgs); }
    std::string exe() const { return dir / "korvane"; }

    kt::TempDir dir;
};

// No display and no bus unless a case gives them; the runs are counted.
kt::Env baseEnv(const AppInstall& inst) {
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"LD_LIBRARY_PATH", std::nullopt},
            {"ZYT_GTK4", std::nullopt},
            {"KVAPP_DO", std::nullopt},
            {"KVAPP_COUNTER", inst.dir / "counter"}};
}

// Started from a folder of its own, so relative class path entries can only
// be found through the launcher's folder.
kt::RunResult launch(const AppInstall& inst, const Strings& args, const kt::Env& extra = {}) {
    Strings argv{inst.exe()};
    argv.insert(argv.end(), args.begin(), args.end());
    kt::RunOptions options;
    options.env = baseEnv(inst);
    for (const auto& [k, v] : extra) options.env[k] = v;
    options.cwd = inst.dir / "elsewhere";
    options.timeoutSeconds = 90;
    return kt::run(argv, options);
}

// The test application's "kvapp ..." lines, one entry per run.
struct AppRun {
    Strings args;
    Strings lines;
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

std::vector<AppRun> appRuns(const std::string& out) {
    std::vector<AppRun> runs;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("kvapp ", 0) != 0) continue;
        line = line.substr(6);
        if (line.rfind("run ", 0) == 0) runs.emplace_back();
        if (runs.empty()) continue;
        if (line.rfind("arg ", 0) == 0) runs.back().args.push_back(line.substr(4));
        runs.back().lines.push_back(line);
    }
    return runs;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const char kClassPath[] = "-Dkorvane.app.classpath=app/*";

// ---------------------------------------------------------------------------
// The application's main receives exactly the user's arguments.

class AppArguments : public ::testing::TestWithParam<std::tuple<Jdk, Mode>> {};

TEST_P(AppArguments, MainGetsExactlyTheUsersArguments) {
    const auto& [jdk, mode] = GetParam();
    if (jdk.home.empty()) GTEST_SKIP() << kSkipTemurin;
    AppInstall inst;
    inst.ini({"--launcher.suppressErrors", "-vm", vmFor(jdk, mode)}, {kClassPath});
    kt::writeFile(inst.dir / "splash.png", "any file will do without a display");

    struct Case {
        const char* label;
        Strings commandLine;
        Strings received;
    };
    const Case cases[] = {
        {"plain, with a space and an empty argument", {"a", "b c", ""}, {"a", "b c", ""}},
        // "-launcher" and "-exitdata" are added by the launcher but are not its
        // options, so the user's copies reach the Java side too. "--" means
        // nothing to the launcher: "-name Other" after it is still its option.
        {"look-alikes and --",
         {"-exitdata", "7", "-launcher", "x", "--", "-console", "-name", "Other", "-vmx", "--launcher.unknown", "tail"},
         {"-exitdata", "7", "-launcher", "x", "--", "-console", "-vmx", "--launcher.unknown", "tail"}},
        {"every optional launcher argument",
         {"-protect", "none", "--launcher.noRestart", "--launcher.appendVmargs", "-arch", "", "-nosplash", "p", "q"},
         {"p", "q"}},
        {"a splash image, then a user -exitdata first", {"-showsplash", inst.dir / "splash.png", "-exitdata", "x"},
         {"-exitdata", "x"}},
        // The launcher's own switch, in any case, which it leaves for the Java side.
        {"-debug among the user's arguments", {"a", "-debug", "b", "-DEBUG"}, {"a", "b"}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::remove((inst.dir / "counter").c_str());
        auto r = launch(inst, c.commandLine);
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        auto runs = appRuns(r.out);
        ASSERT_EQ(runs.size(), 1u) << r.out << r.err;
        EXPECT_EQ(runs[0].args, c.received);
        EXPECT_TRUE(runs[0].has("args " + std::to_string(c.received.size()))) << r.out;
        EXPECT_TRUE(runs[0].has("korvane true")) << r.out;
        EXPECT_TRUE(runs[0].has("context-loader app")) << r.out;
        // kvlib.jar came in through app/*, resolved against the launcher's folder.
        EXPECT_TRUE(runs[0].has("lib greeting from kvlib")) << r.out;
        EXPECT_TRUE(runs[0].has("main returns")) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Jdks, AppArguments,
                         ::testing::Combine(::testing::ValuesIn(allJdks()),
                                            ::testing::Values(Mode::InProcess, Mode::Child)),
                         [](const auto& info) {
                             return std::get<0>(info.param).label + modeName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// Exit codes, restarts and relaunches: System.exit, the API, and the exit hook.

class AppExit : public ::testing::TestWithParam<Jdk> {};

TEST_P(AppExit, CodesRestartsAndRelaunches) {
    const Jdk& jdk = GetParam();
    if (jdk.home.empty()) GTEST_SKIP() << kSkipTemurin;
    const std::string hook = "--launcher.exitHook";
    const std::string relaunch = "relaunch=--launcher.skipOldUserArgs,fresh,start";
    struct Case {
        const char* label;
        Mode mode;
        Strings options;
        std::string firstRun;     // what run 1 does (later runs just return)
        int status;
        size_t runs;
        std::string message;      // shown exactly once; empty: no message at all
        Strings secondRunArgs;
        std::string firstRunLine; // a line run 1 must print
    };
    // The start of each message; the command follows it.
    const std::string exited13 = kt::text(exitMsg, 13, "");
    const std::string returned23 = kt::text(returnCodeMsg, 23, "");
    const Case cases[] = {
        {"child: 0", Mode::Child, {}, "exit=0", 0, 1, "", {}, ""},
        {"child: 13", Mode::Child, {}, "exit=13", 13, 1, exited13, {}, ""},
        {"child: 23 restarts", Mode::Child, {}, "exit=23", 0, 2, "", {"u"}, ""},
        {"child: 24 through the API relaunches", Mode::Child, {}, relaunch, 0, 2, "", {"fresh", "start"}, ""},
        {"child: the API's restart", Mode::Child, {}, "restart", 0, 2, "", {"u"}, ""},
        {"child: main returns, a thread exits with 13", Mode::Child, {}, "thread=300:exit=13", 13, 1,
         exited13, {}, "thread done"},

        {"in process: main returns, its thread is waited for", Mode::InProcess, {}, "thread=300", 0, 1, "", {},
         "thread done"},
        {"in process: the API's restart on main's thread", Mode::InProcess, {}, "restart", 0, 2, "", {"u"},
         "main returns"},
        {"in process: the API's restart from another thread", Mode::InProcess, {}, "thread=300:restart", 0, 2, "",
         {"u"}, "thread done"},
        {"in process: the API's relaunch", Mode::InProcess, {}, relaunch, 0, 2, "", {"fresh", "start"}, ""},
        {"in process without the hook: System.exit(13) is not seen", Mode::InProcess, {}, "exit=13", 13, 1, "", {},
         ""},

        {"hook: 0", Mode::InProcess, {hook}, "exit=0", 0, 1, "", {}, ""},
        {"hook: 13", Mode::InProcess, {hook}, "exit=13", 13, 1, exited13, {}, ""},
        {"hook: 23 restarts", Mode::InProcess, {hook}, "exit=23", 0, 2, "", {"u"}, ""},
        {"hook: 23 from a thread after main", Mode::InProcess, {hook}, "thread=300:exit=23", 0, 2, "", {"u"},
         "main returns"},
        {"hook: the code of SIGTERM ends quietly", Mode::InProcess, {hook}, "exit=143", 143, 1, "", {}, ""},
        // run returns 23, cleanupVM's System.exit(23) then meets the hook.
        {"hook: a refused restart is reported once", Mode::InProcess, {hook, "--launcher.noRestart"}, "restart", 23,
         1, returned23, {}, ""},
        {"hook: a failed start is reported once", Mode::InProcess, {hook}, "throw", 1, 1,
         "Korvane stopped with an error:\nThe application ended with an exception:", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppInstall inst;
        Strings options = {"--launcher.suppressErrors", "-vm", vmFor(jdk, c.mode)};
        options.insert(options.end(), c.options.begin(), c.options.end());
        inst.ini(options, {kClassPath});
        auto r = launch(inst, {"u"}, {{"KVAPP_DO_1", c.firstRun}});
        EXPECT_EQ(r.status, c.status) << r.err << r.out;
        auto runs = appRuns(r.out);
        ASSERT_EQ(runs.size(), c.runs) << r.out << r.err;
        EXPECT_EQ(runs[0].args, Strings{"u"});
        if (!c.firstRunLine.empty()) {
            EXPECT_TRUE(runs[0].has(c.firstRunLine)) << r.out;
        }
        if (c.runs > 1) {
            EXPECT_EQ(runs[1].args, c.secondRunArgs);
            EXPECT_TRUE(runs[1].has("main returns")) << r.out;
        }
        if (c.message.empty()) {
            EXPECT_EQ(r.err.find("Exit code="), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Korvane"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(count(r.err, c.message), 1u) << r.err;
            // Handled twice, the second report would be the launcher's own text.
            EXPECT_EQ(count(r.err, "Exit code="), count(c.message, "Exit code=")) << r.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jdks, AppExit, ::testing::ValuesIn(allJdks()),
                         [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Bad configuration and a main that throws: a titled message through the
// launcher's error path, never a silent end.

class AppBadInput : public ::testing::TestWithParam<std::tuple<Jdk, Mode>> {};

TEST_P(AppBadInput, ClearMessageWithATitle) {
    const auto& [jdk, mode] = GetParam();
    if (jdk.home.empty()) GTEST_SKIP() << kSkipTemurin;
    AppInstall inst;
    kt::makeDirs(inst.dir / "empty");
    const std::string cannotStart = "Korvane could not be started:\n";
    struct Case {
        const char* label;
        Strings vmArgs;
        std::string action;
        std::string report;  // title line and message as the launcher prints them
        std::string stderrToo;
    };
    const Case cases[] = {
        {"no class path", {"-Xss2m"}, "", cannotStart + "No class path is set for the application: the manifest of the launcher jar\n", ""},
        {"a missing jar",
         {"-Dkorvane.app.classpath=app/kvapp.jar:app/missing.jar"},
         "",
         cannotStart + "The application's class path entry\n" + inst.dir / "app/missing.jar" + "\ndoes not exist.",
         ""},
        {"a missing folder for *",
         {"-Dkorvane.app.classpath=lib/*"},
         "",
         cannotStart + "The application's class path entry\n" + inst.dir / "lib" + "\ndoes not exist.",
         ""},
        {"a folder without jars", {"-Dkorvane.app.classpath=empty/*"}, "",
         cannotStart + "The application's class path entry\nempty/*\nholds no jar files.", ""},
        {"a first jar without Main-Class",
         {"-Dkorvane.app.classpath=app/kvlib.jar:app/kvapp.jar"},
         "",
         cannotStart + "No main class is set for the application (-Dkorvane.app.main), and the manifest of\n" +
             inst.dir / "app/kvlib.jar" + "\nhas no Main-Class.",
         ""},
        {"a main class that is not there", {kClassPath, "-Dkorvane.app.main=kvapp.Nope"}, "",
         cannotStart + "The application's main class kvapp.Nope\nis not on its class path:\n" + inst.dir / "app/kvapp.jar",
         ""},
        {"a main class without main", {kClassPath, "-Dkorvane.app.main=kvlib.Greeting"}, "",
         cannotStart + "The application's main class kvlib.Greeting\nhas no method static void main(String[]).", ""},
        {"main throws", {kClassPath}, "throw",
         "Korvane stopped with an error:\nThe application ended with an exception:\n"
         "java.lang.IllegalStateException: kvapp was told to throw\n",
         "kvapp.Script.act(Script.java:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        inst.ini({"--launcher.suppressErrors", "-vm", vmFor(jdk, mode)}, c.vmArgs);
        kt::Env env;
        if (!c.action.empty()) env["KVAPP_DO"] = c.action;
        auto r = launch(inst, {}, env);
        EXPECT_EQ(r.status, 1) << r.err << r.out;
        EXPECT_EQ(count(r.err, c.report), 1u) << r.err;
        if (!c.stderrToo.empty()) {
            EXPECT_NE(r.err.find(c.stderrToo), std::string::npos) << r.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jdks, AppBadInput,
                         ::testing::Combine(::testing::ValuesIn(allJdks()),
                                            ::testing::Values(Mode::InProcess, Mode::Child)),
                         [](const auto& info) {
                             return std::get<0>(info.param).label + modeName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// The splash on a real X server: shown while the application starts, gone
// once its first window is up, or after the time-out, or when it asks.

bool isRed(kt::Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool isGreen(kt::Rgb c) { return c.g > 150 && c.r < 60 && c.b < 60; }

class AppScreen {
public:
    AppScreen() : screen{xvfb.display()} {}
    bool ok() const { return xvfb.ok(); }

    // A red splash image, and the GTK environment for version gtk4 ("0"/"1").
    kt::Env prepare(const AppInstall& inst, const std::string& gtk4) const {
        kt::RunOptions options;
        auto made = kt::run({"/usr/bin/convert", "-size", "200x100", "xc:#ff0000", "PNG24:" + inst.dir / "splash.png"},
                            options);
        EXPECT_EQ(made.status, 0) << made.err;
        kt::makeDirs(inst.dir / "run");
        kt::Env env = baseEnv(inst);
        for (const auto& [k, v] : ph::gtkEnv(xvfb.display(), gtk4, inst.dir / "run")) env[k] = v;
        return env;
    }

    // Quiet while it is only waiting for the first drawing, which under
    // emulation can take seconds.
    bool splashRedAt(const kt::Screen::Geometry& g, const std::string& file, bool quiet = false) const {
        auto shot = screen.shot(file);
        for (auto [dx, dy] : {std::pair{2, 2}, {g.width / 2, g.height / 2}, {g.width - 3, g.height - 3}}) {
            kt::Rgb c = shot.at(g.x + dx, g.y + dy);
            if (!isRed(c)) {
                if (!quiet) ADD_FAILURE() << "splash pixel +" << dx << "+" << dy << " is " << kt::describe(c);
                return false;
            }
        }
        return true;
    }

    kt::Xvfb xvfb;
    kt::Screen screen;
};

// Windows need the runtime's desktop AWT; a headless-only runtime (as
// Debian's arm64 headless JDK alone) has none.
std::string noDesktopAwt(const std::string& home) {
    if (kt::exists(home + "/lib/libawt_xawt.so")) return "";
    return home + " has no desktop AWT (lib/libawt_xawt.so): Debian's openjdk-17-jre for this processor brings it";
}

class AppSplash : public ::testing::TestWithParam<std::tuple<const char*, Mode>> {};

TEST_P(AppSplash, ShownUntilTheFirstWindowOpens) {
    const auto& [gtk4, mode] = GetParam();
    if (auto why = noDesktopAwt(kt::openjdk17Home()); !why.empty()) GTEST_SKIP() << why;
    AppScreen x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    AppInstall inst;
    kt::Env env = x.prepare(inst, gtk4);
    const std::string splashTitle = "KV Splash";
    const std::string appTitle = "KV App Window";
    inst.ini({"--launcher.suppressErrors", "-name", splashTitle, "-showsplash", inst.dir / "splash.png", "-vm",
              vmFor({"OpenJDK17", kt::openjdk17Home()}, mode)},
             {kClassPath, "-Dkorvane.app.main=kvapp.Window"});
    env["KVAPP_DO"] = "wait-file=" + inst.dir / "go";
    env["KVAPP_CLOSE"] = inst.dir / "close";
    env["KVAPP_TITLE"] = appTitle;
    ph::Process app({inst.exe(), "u"}, env, inst.dir / "elsewhere", "app");

    // Up while the application runs (its main waits) and has no window yet.
    ASSERT_EQ(app.line(0), "kvapp run 1") << app.err();
    std::string splash = x.screen.waitForWindow(splashTitle);
    ASSERT_FALSE(splash.empty()) << "no splash window: " << app.err();
    auto g = x.screen.geometry(splash);
    EXPECT_EQ(g.width, 200);
    EXPECT_EQ(g.height, 100);
    // Kept drawn by the application launcher jar while the VM is busy.
    usleep(500 * 1000);
    kt::waitFor([&] { return x.splashRedAt(g, inst.dir / "splash.ppm", true); }, 10000);
    EXPECT_TRUE(x.splashRedAt(g, inst.dir / "splash.ppm"));
    EXPECT_TRUE(x.screen.windows(appTitle).empty());

    kt::writeFile(inst.dir / "go", "");
    std::string window = x.screen.waitForWindow(appTitle);
    ASSERT_FALSE(window.empty()) << app.err();
    EXPECT_TRUE(kt::waitFor([&] { return x.screen.windows(splashTitle).empty(); }, 10000)) << "splash still up";
    EXPECT_TRUE(app.printed("kvapp window opened"));
    // The application's window has the launcher's identity, as its splash and
    // the desktop entry's StartupWMClass: the launcher's file name.
    EXPECT_EQ(x.screen.property(window, "WM_CLASS"), "WM_CLASS(STRING) = \"korvane\", \"korvane\"\n");
    auto w = x.screen.geometry(window);
    // The application's window drawn, and nothing of the splash left where it was.
    EXPECT_TRUE(kt::waitFor(
        [&] {
            auto shot = x.screen.shot(inst.dir / "window.ppm");
            return isGreen(shot.at(w.x + w.width / 2, w.y + w.height / 2)) &&
                   !isRed(shot.at(g.x + g.width / 2, g.y + g.height / 2));
        },
        10000));

    // Disposing the window ends the application by itself: exit code 0.
    kt::writeFile(inst.dir / "close", "");
    EXPECT_EQ(app.wait(30000), 0) << app.err();
}

INSTANTIATE_TEST_SUITE_P(Gtk, AppSplash,
                         ::testing::Combine(::testing::Values("0", "1"),
                                            ::testing::Values(Mode::InProcess, Mode::Child)),
                         [](const auto& info) {
                             return std::string(std::string(std::get<0>(info.param)) == "1" ? "Gtk4" : "Gtk3") +
                                    modeName(std::get<1>(info.param));
                         });

class AppIdentity : public ::testing::TestWithParam<std::tuple<Jdk, Mode>> {};

// A Swing window of the application carries the launcher's file name as its
// WM_CLASS, whatever the launcher is renamed to, on both JDKs and in both
// modes, with no splash to start the window system early.
TEST_P(AppIdentity, SwingWindowTakesTheLaunchersFileName) {
    const auto& [jdk, mode] = GetParam();
    if (jdk.home.empty()) GTEST_SKIP() << kSkipTemurin;
    if (auto why = noDesktopAwt(jdk.home); !why.empty()) GTEST_SKIP() << why;
    AppScreen x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    AppInstall inst;
    kt::Env env = x.prepare(inst, "0");
    copyFile(inst.exe(), inst.dir / "Sketch Pad");
    std::filesystem::permissions(inst.dir / "Sketch Pad", std::filesystem::perms::owner_all);
    kt::writeFile(inst.dir / "Sketch Pad.ini", "--launcher.suppressErrors\n-vm\n" + vmFor(jdk, mode) + "\n-vmargs\n" +
                                                   kClassPath + "\n-Dkorvane.app.main=kvapp.Window\n");
    const std::string title = "KV Identity";
    env["KVAPP_CLOSE"] = inst.dir / "close";
    env["KVAPP_TITLE"] = title;
    ph::Process app({inst.dir / "Sketch Pad"}, env, inst.dir / "elsewhere", "app");
    std::string window = x.screen.waitForWindow(title);
    ASSERT_FALSE(window.empty()) << app.err();
    EXPECT_EQ(x.screen.property(window, "WM_CLASS"), "WM_CLASS(STRING) = \"Sketch Pad\", \"Sketch Pad\"\n");
    kt::writeFile(inst.dir / "close", "");
    EXPECT_EQ(app.wait(30000), 0) << app.err();
}

INSTANTIATE_TEST_SUITE_P(Jdks, AppIdentity,
                         ::testing::Combine(::testing::ValuesIn(allJdks()),
                                            ::testing::Values(Mode::InProcess, Mode::Child)),
                         [](const auto& info) {
                             return std::get<0>(info.param).label + modeName(std::get<1>(info.param));
                         });

TEST(AppSplashWithoutWindow, GoesAfterTheTimeOutOrWhenAsked) {
    // The application never ends on its own before the test lets it (END), so
    // the splash can only have gone for the reason the case tests, however
    // slowly the machine starts the VM.
    struct Case {
        const char* label;
        Strings vmArgs;
        std::string actions;
        bool go;  // the test lets the application go on before the splash must go
    };
    const Case cases[] = {
        {"time-out", {"-Dkorvane.app.splashTimeout=1500"}, "wait-file=END", false},
        {"the API", {}, "wait-file=GO;splash-off;wait-file=END", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppScreen x;
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        AppInstall inst;
        kt::Env env = x.prepare(inst, "0");
        Strings vmArgs{kClassPath};
        vmArgs.insert(vmArgs.end(), c.vmArgs.begin(), c.vmArgs.end());
        inst.ini({"--launcher.suppressErrors", "-name", "KV Splash", "-showsplash", inst.dir / "splash.png", "-vm",
                  vmFor({"OpenJDK17", kt::openjdk17Home()}, Mode::InProcess)},
                 vmArgs);
        std::string actions = c.actions;
        for (const char* name : {"GO", "END"})
            if (auto at = actions.find(name); at != std::string::npos)
                actions.replace(at, strlen(name), inst.dir / name);
        env["KVAPP_DO"] = actions;
        ph::Process app({inst.exe()}, env, inst.dir / "elsewhere", "app");
        ASSERT_FALSE(x.screen.waitForWindow("KV Splash").empty()) << app.err();
        // The application's main runs after the splash's time-out has begun.
        ASSERT_EQ(app.line(0), "kvapp run 1") << app.err();
        if (c.go) {
            // Still up after the application started and before it asks.
            usleep(1000 * 1000);
            EXPECT_FALSE(x.screen.windows("KV Splash").empty());
            kt::writeFile(inst.dir / "GO", "");
        }
        EXPECT_TRUE(kt::waitFor([&] { return x.screen.windows("KV Splash").empty(); }, 10000)) << "splash still up";
        kt::writeFile(inst.dir / "END", "");
        EXPECT_EQ(app.wait(30000), 0) << app.err();
    }
}

// ---------------------------------------------------------------------------
// The JDK's own SwingSet2 demo, an application that knows nothing of Korvane,
// in process with the exit hook.

class AppSwingSet2 : public ::testing::TestWithParam<Jdk> {};

TEST_P(AppSwingSet2, RunsInProcessAndClosesWithExitCodeZero) {
    const Jdk& jdk = GetParam();
    if (jdk.home.empty()) GTEST_SKIP() << kSkipTemurin;
    if (!kt::exists(kSwingSet2)) GTEST_SKIP() << kSwingSet2 << " is missing: Debian's openjdk-17-demo ships it";
    if (auto why = noDesktopAwt(jdk.home); !why.empty()) GTEST_SKIP() << why;
    AppScreen x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    AppInstall inst;
    kt::Env env = x.prepare(inst, "0");
    copyFile(kSwingSet2, inst.dir / "app/SwingSet2.jar");
    inst.ini({"--launcher.suppressErrors", "--launcher.exitHook", "-name", "KV Splash", "-showsplash",
              inst.dir / "splash.png", "-vm", vmFor(jdk, Mode::InProcess)},
             {"-Dkorvane.app.classpath=app/SwingSet2.jar"});
    ph::Process app({inst.exe()}, env, inst.dir / "elsewhere", "app");

    std::string window = x.screen.waitForWindow("SwingSet2", 90000);
    ASSERT_FALSE(window.empty()) << app.err();
    EXPECT_TRUE(kt::waitFor([&] { return x.screen.windows("KV Splash").empty(); }, 10000)) << "splash still up";
    auto g = x.screen.geometry(window);
    EXPECT_GT(g.width, 400);
    EXPECT_GT(g.height, 300);
    // Drawn: its demos, tool bar and menus give many colours; a blank or
    // unpainted window gives one or two.
    EXPECT_TRUE(kt::waitFor(
        [&] {
            auto shot = x.screen.shot(inst.dir / "swingset2.ppm");
            std::set<int> colours;
            for (int y = g.y; y < g.y + g.height; y += 4)
                for (int x0 = g.x; x0 < g.x + g.width; x0 += 4) {
                    kt::Rgb c = shot.at(x0, y);
                    colours.insert(c.r << 16 | c.g << 8 | c.b);
                }
            return colours.size() > 30;
        },
        30000))
        << "SwingSet2's window is not drawn";

    // Closed as a window manager closes it; SwingSet2 then calls System.exit(0).
    auto closed = x.screen.tool({ph::wmclosePath(), window});
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(app.wait(30000), 0) << app.err();
    EXPECT_EQ(app.err().find("Exit code="), std::string::npos) << app.err();
}

INSTANTIATE_TEST_SUITE_P(Jdks, AppSwingSet2, ::testing::ValuesIn(allJdks()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
