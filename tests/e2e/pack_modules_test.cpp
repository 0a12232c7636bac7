// SPDX-License-Identifier: Apache-2.0
// Modular applications through korvane-pack: a modular Swing application
// (its module and a required one from a folder of the module path) and a
// JavaFX application on Debian's openjfx, each packed with a system runtime
// (the modules in the installation's mods/) and a bundled one (linked in by
// jlink), and started under Xvfb in process and as a child java.
#if defined(KV_PACK_TOOL) && defined(KV_MODAPP_DIR) && !defined(__aarch64__)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platformhost.h"
#include "screen.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string kMods = KV_MODAPP_DIR;
const std::string kFxLib = KV_OPENJFX_LIB;

bool haveOpenjfx() { return kt::exists(kFxLib + "/javafx.controls.jar") && kt::exists(kMods + "/fx/kv.fxapp.jar"); }

kt::RunResult pack(const Strings& args) {
    Strings argv{KV_PACK_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    kt::RunOptions options;
    options.env = {{"JAVA_HOME", kt::openjdk17Home()}, {"SOURCE_DATE_EPOCH", std::nullopt}};
    options.timeoutSeconds = 600;
    return kt::run(argv, options);
}

bool contains(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::set<std::string> names(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
}

// The app images, each made the first time a case of this program needs it.
struct Images {
    kt::TempDir dest;
    kt::TempDir inputs;
    std::string splash = inputs / "splash.png";
    std::string out;
    std::set<std::string> made;
    std::string input = inputs / "input";
    Images() {
        kt::run({"/usr/bin/convert", "-size", "200x100", "xc:#ff0000", "PNG24:" + splash});
        // Beside the modules, a class-path jar and a data file (--input).
        kt::makeDirs(input);
        fs::copy_file(KV_HELLO_JAR, input + "/hello-swing.jar");
        kt::writeFile(input + "/notes.txt", "data\n");
    }

    // KvMod and KvModB: the modular Swing application with a system and a
    // bundled runtime; KvFx and KvFxB: the JavaFX one.
    std::string root(const std::string& name) {
        if (!made.insert(name).second) return dest / name;
        std::string runtime = name.back() == 'B' ? "bundled" : "system";
        kt::RunResult r;
        if (name == "KvModOne") {
            // One instance: later starts hand their files to the module's handler.
            r = pack({"--module-path", kMods + "/app:" + kMods + "/libs", "--module", "kv.modapp", "--name", name,
                      "--open-files", "kv.modapp.Main#openFiles", "--dest", dest.path()});
        } else if (name.rfind("KvMod", 0) == 0) {
            // The module path as a packager writes it: the application's jar,
            // then a folder that holds its library and a module nobody needs.
            r = pack({"--module-path", kMods + "/app/kv.modapp.jar:" + kMods + "/libs", "--module", "kv.modapp", "--name",
                      name, "--runtime", runtime, "--splash", splash, "--java-options",
                      "-Dkorvane.app.splashTimeout=600000", "--input", input, "--dest", dest.path()});
        } else {
            // JavaFX's software renderer: Xvfb has no GL worth testing. KvFx
            // names its Application subclass, which has no main; KvFxB takes
            // the descriptor's main class, which has one.
            std::string module = runtime == "system" ? "kv.fxapp/kv.fxapp.FxApp" : "kv.fxapp";
            r = pack({"--module-path", kMods + "/fx", "--module-path", kFxLib, "--module", module,
                      "--name", name, "--runtime", runtime, "--splash", splash, "--java-options",
                      "-Dprism.order=sw -Dkorvane.app.splashTimeout=600000", "--dest", dest.path()});
        }
        out += r.out + r.err;
        return dest / name;
    }
};

Images& images() {
    static std::unique_ptr<Images> made;
    if (!made) made = std::make_unique<Images>();
    return *made;
}

TEST(PackModules, EachRuntimeGetsTheResolvedModulesAndTheIniNamesThem) {
    Images& im = images();
    std::string root = im.root("KvMod");
    ASSERT_TRUE(kt::exists(root + "/KvMod")) << im.out;
    // Exactly what resolution takes: the module and what it requires, not the
    // folder's other module.
    EXPECT_EQ(names(root + "/mods"), (std::set<std::string>{"kv.modapp.jar", "kv.modlib.jar"}));
    EXPECT_FALSE(kt::exists(root + "/jre"));
    Strings ini = kt::readLines(root + "/KvMod.ini");
    auto vmargs = std::find(ini.begin(), ini.end(), "-vmargs");
    ASSERT_NE(vmargs, ini.end());
    Strings vm(vmargs + 1, ini.end());
    EXPECT_EQ(Strings(vm.begin(), vm.begin() + std::min<size_t>(4, vm.size())),
              (Strings{"--module-path=" + root + "/mods", "--add-modules=kv.modapp",
                       "--add-exports=kv.modapp/kv.modapp=ALL-UNNAMED", "-Dkorvane.app.module=kv.modapp/kv.modapp.Main"}));
    EXPECT_FALSE(contains(ini, "-Dkorvane.app.main=kv.modapp.Main"));
    // The main class's release decides the Java the launcher asks for.
    auto required = std::find(ini.begin(), ini.end(), "--launcher.requiredJavaVersion");
    ASSERT_NE(required, ini.end());
    EXPECT_EQ(*(required + 1), "17");
    struct stat st {};
    ASSERT_EQ(stat((root + "/mods/kv.modlib.jar").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // --input beside a module: copied to app/, its jars on the class path.
    EXPECT_TRUE(kt::exists(root + "/app/notes.txt"));
    kt::makeDirs(im.inputs / "mf");
    kt::RunOptions in;
    in.cwd = im.inputs / "mf";
    kt::run({kt::openjdk17Home() + "/bin/jar", "xf", root + "/plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar",
             "META-INF/MANIFEST.MF"},
            in);
    EXPECT_NE(kt::readFile(im.inputs / "mf/META-INF/MANIFEST.MF").find("Class-Path: ../app/hello-swing.jar"), std::string::npos);

    std::string bundled = im.root("KvModB");
    ASSERT_TRUE(kt::exists(bundled + "/jre/bin/java")) << im.out;
    EXPECT_FALSE(kt::exists(bundled + "/mods"));
    Strings bini = kt::readLines(bundled + "/KvModB.ini");
    EXPECT_TRUE(contains(bini, "--add-modules=kv.modapp"));
    for (const auto& line : bini) EXPECT_EQ(line.rfind("--module-path", 0), std::string::npos) << line;
    auto listed = kt::run({bundled + "/jre/bin/java", "--list-modules"});
    EXPECT_NE(listed.out.find("kv.modapp\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("kv.modlib\n"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("kv.unused"), std::string::npos) << listed.out;
}

enum class Mode { InProcess, Child };
struct RunCase {
    const char* label;
    const char* image;
    bool fx;
    Mode mode;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }

class PackModulesRun : public ::testing::TestWithParam<RunCase> {};

// Started as a user starts it: the splash is up until the application's
// window opens (a JavaFX stage included), the window is drawn in its colour, the module
// ran from the boot layer, and closing the window ends the launcher with 0.
TEST_P(PackModulesRun, OpensItsWindow) {
    const RunCase& c = GetParam();
    if (c.fx && !haveOpenjfx()) GTEST_SKIP() << "Debian's openjfx is not installed (scripts/deps installs it)";
    Images& im = images();
    std::string root = im.root(c.image);
    std::string exe = root + "/" + c.image;
    ASSERT_TRUE(kt::exists(exe)) << im.out;
    bool bundled = kt::exists(root + "/jre");
    // Debian's JavaFX brings seven modules; the application needs three.
    if (c.fx && !bundled) {
        EXPECT_EQ(names(root + "/mods"), (std::set<std::string>{"javafx.base.jar", "javafx.controls.jar",
                                                                "javafx.graphics.jar", "kv.fxapp.jar"}));
    }
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    kt::Screen screen{xvfb.display()};
    kt::TempDir run;
    kt::makeDirs(run / "rt");
    chmod((run / "rt").c_str(), 0700);
    kt::Env env = ph::gtkEnv(xvfb.display(), "0", run / "rt");
    env["HOME"] = run.path();
    env["XDG_CACHE_HOME"] = run / "cache";
    env["KVMOD_GO"] = run / "go";
    Strings argv{exe, "--launcher.suppressErrors"};
    // A bundled image runs its own runtime in process by itself.
    if (!(bundled && c.mode == Mode::InProcess)) {
        std::string home = bundled ? root + "/jre" : kt::openjdk17Home();
        argv.insert(argv.end(), {"-vm", home + (c.mode == Mode::InProcess ? "/lib/server/libjvm.so" : "/bin/java")});
    }
    argv.push_back("first");
    ph::Process app(argv, env, run.path(), "app");

    std::string title = c.fx ? "KV JavaFX Window" : "KV Modular Window";
    // The splash is the official name's window; the application opens its
    // own only once the test has seen it.
    std::string splash = screen.waitForWindow(c.image, 120000);
    ASSERT_FALSE(splash.empty()) << "no splash: " << app.err();
    EXPECT_TRUE(app.printed(c.fx ? "module kv.fxapp" : "module kv.modapp in boot layer true", 60000)) << app.err();
    kt::writeFile(run / "go", "");
    std::string window = screen.waitForWindow(title, 120000);
    ASSERT_FALSE(window.empty()) << app.err();
    // Taken down by the first window, an AWT one or a JavaFX stage.
    EXPECT_TRUE(kt::waitFor([&] { return screen.windows(c.image).empty(); }, 60000)) << "the splash stayed up";
    if (!c.fx) {
        Strings lines = app.lines();
        EXPECT_TRUE(contains(lines, "main kv.modapp kv.modapp.Main")) << app.err();
        EXPECT_TRUE(contains(lines, "args first")) << app.err();
        EXPECT_TRUE(contains(lines, "unused false")) << app.err();
    } else {
        EXPECT_TRUE(app.printed("stage shown", 60000)) << app.err();
    }
    auto g = screen.geometry(window);
    kt::Rgb want = c.fx ? kt::Rgb{0x30, 0xc0, 0x60} : kt::Rgb{0x20, 0x90, 0xd0};
    EXPECT_TRUE(kt::waitFor(
        [&] {
            auto shot = screen.shot(run / "shot.ppm");
            kt::Rgb p = shot.at(g.x + 8, g.y + 8);
            return p.r == want.r && p.g == want.g && p.b == want.b;
        },
        60000))
        << title << " is not drawn";
    auto closed = screen.tool({ph::wmclosePath(), window});
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(app.wait(60000), 0) << app.err();
}

INSTANTIATE_TEST_SUITE_P(Apps, PackModulesRun,
                         ::testing::Values(RunCase{"SwingSystemInProcess", "KvMod", false, Mode::InProcess},
                                           RunCase{"SwingSystemChild", "KvMod", false, Mode::Child},
                                           RunCase{"SwingBundledInProcess", "KvModB", false, Mode::InProcess},
                                           RunCase{"SwingBundledChild", "KvModB", false, Mode::Child},
                                           RunCase{"FxSystemInProcess", "KvFx", true, Mode::InProcess},
                                           RunCase{"FxSystemChild", "KvFx", true, Mode::Child},
                                           RunCase{"FxBundledInProcess", "KvFxB", true, Mode::InProcess},
                                           RunCase{"FxBundledChild", "KvFxB", true, Mode::Child}),
                         [](const auto& info) { return std::string(info.param.label); });

// --open-files with a modular application: the running instance owns its
// bus name, and a later start's file reaches the module's handler.
TEST(PackModules, SingleInstanceHandsALaterStartsFileToTheModulesHandler) {
    Images& im = images();
    std::string exe = im.root("KvModOne") + "/KvModOne";
    ASSERT_TRUE(kt::exists(exe)) << im.out;
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    kt::DbusDaemon bus;
    ASSERT_TRUE(bus.ok());
    kt::Screen screen{xvfb.display()};
    kt::TempDir run;
    kt::makeDirs(run / "rt");
    chmod((run / "rt").c_str(), 0700);
    kt::Env env = ph::gtkEnv(xvfb.display(), "0", run / "rt");
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    env["HOME"] = run.path();
    env["XDG_CACHE_HOME"] = run / "cache";
    env["KVMOD_RECORD"] = run / "record.txt";
    // The .ini names no VM: java is found on PATH, a child process. The
    // later start's command line is bare file names, as a desktop gives it.
    ph::Process first({exe}, env, run.path(), "first");
    std::string window = screen.waitForWindow("KV Modular Window", 120000);
    ASSERT_FALSE(window.empty()) << first.err();
    bool owned = kt::waitFor([&] { return kt::busNameOwned(bus.address(), "local.unknown.kvmodone.KvModOne"); }, 60000);
    ASSERT_TRUE(owned) << "the instance never owned its bus name: " << first.err();
    kt::writeFile(run / "later.txt", "handed over\n");
    kt::RunOptions options;
    options.env = env;
    options.cwd = run.path();
    options.timeoutSeconds = 60;
    auto second = kt::run({exe, run / "later.txt"}, options);
    EXPECT_EQ(second.status, 0) << second.err;
    bool handed = kt::waitFor(
        [&] {
            return kt::exists(run / "record.txt") &&
                   kt::readFile(run / "record.txt").find("open " + run / "later.txt") != std::string::npos;
        },
        20000);
    EXPECT_TRUE(handed) << second.out << second.err << first.err();
    EXPECT_EQ(screen.windows("KV Modular Window").size(), 1u) << "the later start opened a window of its own";
    for (const auto& w : screen.windows("KV Modular Window")) screen.tool({ph::wmclosePath(), w});
    EXPECT_EQ(first.wait(60000), 0) << first.err();
}

}  // namespace
#endif
