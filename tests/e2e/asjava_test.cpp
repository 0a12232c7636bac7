// SPDX-License-Identifier: Apache-2.0
// An application started through the application launcher jar gets what
// `java -cp` would give it: the system class path (its jar in java.class.path,
// a URL handler from java.protocol.handler.pkgs, a security manager that
// forbids changing the context class loader), the manifest's Add-Opens, the
// .ini's two-word --add-exports, sun.java.command; the event thread's context
// class loader with the splash up; signals passed on to the java child; and
// the application's own restart code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "messages.h"
#include "platformhost.h"
#include "screen.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

enum class Mode { InProcess, Child };

std::string modeName(Mode mode) { return mode == Mode::InProcess ? "InProcess" : "Child"; }

std::string vmFor(Mode mode) {
    return kt::openjdk17Home() + (mode == Mode::InProcess ? "/lib/server/libjvm.so" : "/bin/java");
}

// An installation made by hand as README tells: the application launcher jar
// copied over the launcher jar, the application in app/, and the launcher
// jar's manifest given a Class-Path with the JDK's jar tool.
class SysInstall {
public:
    SysInstall() {
        kt::installAppLauncherTo(dir.path());
        kt::makeDirs(dir / "app");
        std::filesystem::copy_file(kt::buildDir() + "/tests/sysapp/kvsys.jar", dir / "app/kvsys.jar");
        kt::writeFile(dir / "classpath.mf", "Class-Path: ../app/kvsys.jar\n");
        auto r = kt::run({kt::openjdk17Home() + "/bin/jar", "--update", "--file", launcherJar(), "--manifest",
                          dir / "classpath.mf"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    std::string launcherJar() const { return dir / "plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar"; }
    void ini(const Strings& options, const Strings& vmArgs) const { kt::writeIni(dir.path(), options, vmArgs); }
    kt::Env env(const std::string& todo) const {
        return {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"LD_LIBRARY_PATH", std::nullopt},
                {"KVSYS_DO", todo}, {"KVSYS_MARK", dir / "mark"}};
    }
    std::string exe() const { return dir / "korvane"; }

    kt::TempDir dir;
};

// The application's "kvsys NAME VALUE" lines.
std::vector<std::pair<std::string, std::string>> facts(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("kvsys ", 0) != 0) continue;
        size_t space = line.find(' ', 6);
        lines.emplace_back(line.substr(6, space - 6), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return lines;
}

std::string fact(const std::string& out, const std::string& name) {
    for (const auto& [n, v] : facts(out))
        if (n == name) return v;
    return "<missing>";
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// What the .ini gives the application as its start script would: a URL
// handler package, and an export written as the java launcher's two words.
const Strings kAppVmArgs = {"-Djava.protocol.handler.pkgs=kvsys.handlers", "--add-exports",
                            "java.base/sun.security.x509=ALL-UNNAMED"};

class AsJava : public ::testing::TestWithParam<Mode> {};

TEST_P(AsJava, SystemClassPathHandlersPolicyOpensExportsAndCommand) {
    const Mode mode = GetParam();
    SysInstall inst;
    inst.ini({"--launcher.suppressErrors", "-vm", vmFor(mode)}, kAppVmArgs);
    struct Case {
        const char* label;
        std::string todo;
    };
    // A security manager that refuses setContextClassLoader; the JDK's own
    // with a policy for the application's jar alone, as Freeplane has.
    const Case cases[] = {
        {"plain", ""}, {"under a security manager", "security-manager"}, {"under a security policy", "policy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt::RunOptions options;
        options.env = inst.env(c.todo);
        options.cwd = inst.dir.path();
        options.timeoutSeconds = 90;
        auto r = kt::run({inst.exe(), "a", "b c"}, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(fact(r.out, "loader"), "system") << r.out;
        EXPECT_EQ(fact(r.out, "context"), "system") << r.out;
        EXPECT_EQ(fact(r.out, "classpath-names-jar"), "true") << r.out;
        EXPECT_EQ(fact(r.out, "handler"), "handled hello") << r.out;
        EXPECT_EQ(fact(r.out, "opens"), "ok") << r.out;
        EXPECT_EQ(fact(r.out, "exports"), "CN=kv") << r.out;
        EXPECT_EQ(fact(r.out, "command"), "kvsys.Main a b c") << r.out;
        EXPECT_EQ(fact(r.out, "main"), "returns") << r.out << r.err;
        EXPECT_EQ(r.err.find("Exception"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AsJava, ::testing::Values(Mode::InProcess, Mode::Child),
                         [](const auto& info) { return modeName(info.param); });

// A Class-Path that names a missing jar, or none at all, is told as such.
TEST(AsJavaBadClassPath, ClearMessage) {
    struct Case {
        const char* label;
        std::string manifest;
        std::string message;
    };
    const Case cases[] = {
        {"a missing jar", "Class-Path: ../app/kvsys.jar ../app/gone%20away.jar\n",
         "The application's class path entry\nAPP/gone away.jar\ndoes not exist.\n(Class-Path: ../app/gone%20away.jar"},
        {"not a file URL", "Class-Path: http://example.invalid/x.jar\n", "The Class-Path entry http://example.invalid/x.jar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SysInstall inst;
        kt::writeFile(inst.dir / "classpath.mf", c.manifest);
        auto made = kt::run({kt::openjdk17Home() + "/bin/jar", "--update", "--file", inst.launcherJar(), "--manifest",
                             inst.dir / "classpath.mf"});
        ASSERT_EQ(made.status, 0) << made.err;
        inst.ini({"--launcher.suppressErrors", "-vm", vmFor(Mode::Child)}, {});
        kt::RunOptions options;
        options.env = inst.env("");
        options.timeoutSeconds = 90;
        auto r = kt::run({inst.exe()}, options);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        std::string message = c.message;
        if (size_t at = message.find("APP"); at != std::string::npos) message.replace(at, 3, inst.dir / "app");
        EXPECT_NE(r.err.find("Korvane could not be started:\n" + message), std::string::npos) << r.err;
        EXPECT_EQ(fact(r.out, "loader"), "<missing>") << r.out;
    }
}

// In process the VM takes the joined form and sun.java.command as `java -jar`
// sets it; -debug says what was joined and what the VM will not take.
TEST(AsJavaInProcess, DebugTellsJoinedAndUnknownOptions) {
    SysInstall inst;
    Strings vmArgs = kAppVmArgs;
    vmArgs.insert(vmArgs.end(), {"-p", "/nowhere", "-cp", "elsewhere.jar", "--add-opens"});
    inst.ini({"--launcher.suppressErrors", "-debug", "-vm", vmFor(Mode::InProcess)}, vmArgs);
    kt::RunOptions options;
    options.env = inst.env("");
    options.timeoutSeconds = 90;
    auto r = kt::run({inst.exe(), "x"}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto line = [](const char* fmt, const std::string& value) { return kt::text(fmt, value.c_str()); };
    const std::string start = r.out.substr(std::min(r.out.find("Start VM:"), r.out.size()));
    for (const std::string& joined : {std::string("--add-exports=java.base/sun.security.x509=ALL-UNNAMED"),
                                      std::string("--module-path=/nowhere")}) {
        EXPECT_EQ(count(r.out, line(vmOptionJoinedMsg, joined)), 1u) << r.out;
        EXPECT_NE(start.find("\n" + joined + "\n"), std::string::npos) << start;
    }
    // -cp is the java launcher's alone; a last two-word option has no value to join.
    for (const char* unknown : {"-cp", "elsewhere.jar", "--add-opens"})
        EXPECT_EQ(count(r.out, line(vmOptionUnknownMsg, unknown)), 1u) << unknown << "\n" << r.out;
    EXPECT_EQ(count(r.out, line(vmOptionUnknownMsg, "-p")), 0u) << r.out;
    const std::string appJar = inst.dir / "app/kvsys.jar";
    EXPECT_EQ(count(r.out, kt::text(manifestOptionsMsg, appJar.c_str(), "--add-opens=java.base/java.lang=ALL-UNNAMED")),
              1u)
        << r.out;
    EXPECT_NE(start.find("-Dsun.java.command=" + inst.launcherJar() + " -os linux "), std::string::npos) << start;
    // The application launcher jar tells the application its own command.
    // -debug is the launcher's, not the application's.
    EXPECT_EQ(fact(r.out, "command"), "kvsys.Main x") << r.out;
}

// ---------------------------------------------------------------------------
// The toolkit started first and its event queue used later, with the splash
// up: the event thread's context class loader is the application's, in the
// system class path form and with the launcher jar's own class loader.

class AsJavaSplash : public ::testing::TestWithParam<Mode> {};

TEST_P(AsJavaSplash, LateEventThreadGetsTheApplicationsContextLoader) {
    const Mode mode = GetParam();
    if (!kt::exists(kt::openjdk17Home() + "/lib/libawt_xawt.so"))
        GTEST_SKIP() << "no desktop AWT in " << kt::openjdk17Home() << ": Debian's openjdk-17-jre brings it";
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    struct Case {
        const char* label;
        Strings vmArgs;
    };
    const Case cases[] = {{"system class path", {}}, {"-Dkorvane.app.classpath", {"-Dkorvane.app.classpath=app/kvsys.jar"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SysInstall inst;
        std::filesystem::copy_file(kt::sourceDir() + "/scripts/assets/splash.png", inst.dir / "splash.png");
        inst.ini({"--launcher.suppressErrors", "-showsplash", inst.dir / "splash.png", "-vm", vmFor(mode)}, c.vmArgs);
        kt::Env env = inst.env("late-toolkit=800");
        kt::makeDirs(inst.dir / "run");
        for (const auto& [k, v] : ph::gtkEnv(xvfb.display(), "0", inst.dir / "run")) env[k] = v;
        kt::RunOptions options;
        options.env = env;
        options.timeoutSeconds = 90;
        auto r = kt::run({inst.exe()}, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(fact(r.out, "event-thread-context"), "main's") << r.out << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AsJavaSplash, ::testing::Values(Mode::InProcess, Mode::Child),
                         [](const auto& info) { return modeName(info.param); });

// ---------------------------------------------------------------------------
// The splash's window system starts without the GL stack (Mesa, libLLVM), in
// the process that shows it, and the Java side finds GDK's variables as the
// user set them.

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::istringstream in(kt::readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

bool mapsGl(pid_t pid) {
    for (const auto& line : kt::readLines("/proc/" + std::to_string(pid) + "/maps"))
        if (line.find("libLLVM") != std::string::npos || line.find("libGLX_mesa") != std::string::npos ||
            line.find("_dri.so") != std::string::npos)
            return true;
    return false;
}

class AsJavaCheapSplash : public ::testing::TestWithParam<std::tuple<const char*, Mode>> {};

TEST_P(AsJavaCheapSplash, NoGlStackAndGdkVariablesAsTheUserSetThem) {
    const auto& [gtk4, mode] = GetParam();
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    kt::Screen screen{xvfb.display()};
    struct Case {
        const char* label;
        std::optional<std::string> gdkDebug;
        std::string seen;
    };
    const Case cases[] = {{"unset", std::nullopt, "null null"}, {"the user's GDK_DEBUG", "misc", "null misc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SysInstall inst;
        std::filesystem::copy_file(kt::sourceDir() + "/scripts/assets/splash.png", inst.dir / "splash.png");
        inst.ini({"--launcher.suppressErrors", "-name", "KV Cheap", "-showsplash", inst.dir / "splash.png", "-vm",
                  vmFor(mode)},
                 {"-Dkorvane.app.splashTimeout=60000"});
        kt::Env env = inst.env("sleep=60000");
        kt::makeDirs(inst.dir / "run");
        for (const auto& [k, v] : ph::gtkEnv(xvfb.display(), gtk4, inst.dir / "run")) env[k] = v;
        env["GDK_GL"] = std::nullopt;
        env["GDK_DEBUG"] = c.gdkDebug;
        kt::RunOptions options;
        options.env = env;
        const std::string out = inst.dir / "cheap.out";
        pid_t launcher = kt::spawn({inst.exe()}, options, out, inst.dir / "cheap.err");
        ASSERT_GT(launcher, 0);
        ASSERT_FALSE(screen.waitForWindow("KV Cheap").empty()) << kt::readFile(inst.dir / "cheap.err");
        ASSERT_TRUE(kt::waitFor([&] { return fact(kt::readFile(out), "gdk-gl") != "<missing>"; }, 60000));
        // In a child process the Java side shows the splash in the java process.
        std::vector<pid_t> children = childrenOf(launcher);
        pid_t shows = mode == Mode::InProcess || children.empty() ? launcher : children[0];
        EXPECT_FALSE(mapsGl(shows)) << "the GL stack is loaded";
        EXPECT_EQ(fact(kt::readFile(out), "gdk-gl"), c.seen);
        for (pid_t p : children) kill(p, SIGKILL);
        kill(launcher, SIGKILL);
        waitpid(launcher, nullptr, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(GtkModes, AsJavaCheapSplash,
                         ::testing::Combine(::testing::Values("0", "1"),
                                            ::testing::Values(Mode::InProcess, Mode::Child)),
                         [](const auto& info) {
                             return std::string(std::string(std::get<0>(info.param)) == "1" ? "Gtk4" : "Gtk3") +
                                    modeName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// Signals in child mode: passed on to the java child, whose end is the
// launcher's, quietly.


TEST(AsJavaChild, SignalsReachTheChildAndEndTheLauncherQuietly) {
    struct Case {
        const char* label;
        int signal;
        bool toChild;  // sent to the java child instead of the launcher
    };
    const Case cases[] = {
        {"SIGTERM to the launcher", SIGTERM, false},
        {"SIGINT to the launcher", SIGINT, false},
        {"SIGHUP to the launcher", SIGHUP, false},
        {"SIGTERM to the child", SIGTERM, true},
    };
    SysInstall inst;
    inst.ini({"-vm", vmFor(Mode::Child)}, kAppVmArgs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt::RunOptions options;
        options.env = inst.env("sleep=60000");
        // The dialog would wait for nobody: no display, so any message goes to the console.
        options.cwd = inst.dir.path();
        const std::string out = inst.dir / "signal.out";
        const std::string err = inst.dir / "signal.err";
        pid_t launcher = kt::spawn({inst.exe()}, options, out, err);
        ASSERT_GT(launcher, 0);
        ASSERT_TRUE(kt::waitFor([&] { return fact(kt::readFile(out), "exports") != "<missing>"; }, 60000))
            << kt::readFile(err);
        std::vector<pid_t> children = childrenOf(launcher);
        ASSERT_EQ(children.size(), 1u);
        pid_t java = children[0];
        kill(c.toChild ? java : launcher, c.signal);
        int status = 0;
        bool ended = kt::waitFor([&] { return waitpid(launcher, &status, WNOHANG) == launcher; }, 20000);
        if (!ended) {
            kill(java, SIGKILL);
            kill(launcher, SIGKILL);
            waitpid(launcher, &status, 0);
        }
        ASSERT_TRUE(ended) << "the launcher did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "the launcher was killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_FALSE(alive(java)) << "the java child runs on";
        EXPECT_EQ(kt::readFile(err).find("Exit code="), std::string::npos) << kt::readFile(err);
        EXPECT_EQ(kt::readFile(out).find("Exit code="), std::string::npos) << kt::readFile(out);
    }
}

// ---------------------------------------------------------------------------
// The application's own restart code becomes the launcher's restart.

TEST(AsJavaRestartCode, TheApplicationsCodeRestarts) {
    struct Case {
        const char* label;
        Mode mode;
        Strings options;
        Strings vmArgs;
        int status;
        size_t runs;
        bool message;
    };
    const Case cases[] = {
        {"child: 9 restarts", Mode::Child, {}, {"-Dkorvane.app.restartCode=9"}, 0, 2, false},
        {"in process with the exit hook: 9 restarts", Mode::InProcess, {"--launcher.exitHook"},
         {"-Dkorvane.app.restartCode=9"}, 0, 2, false},
        {"child: 9 without the mapping is an error", Mode::Child, {}, {}, 9, 1, true},
        {"child: another code is not mapped", Mode::Child, {}, {"-Dkorvane.app.restartCode=8"}, 9, 1, true},
        {"child: 0 is refused as a restart code", Mode::Child, {}, {"-Dkorvane.app.restartCode=0"}, 9, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SysInstall inst;
        Strings options = {"--launcher.suppressErrors", "-vm", vmFor(c.mode)};
        options.insert(options.end(), c.options.begin(), c.options.end());
        inst.ini(options, c.vmArgs);
        kt::RunOptions run;
        run.env = inst.env("exit-once=9");
        run.timeoutSeconds = 90;
        auto r = kt::run({inst.exe(), "u"}, run);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(count(r.out, "kvsys loader "), c.runs) << r.out;
        EXPECT_EQ(count(r.err, "Exit code=9"), c.message ? 1u : 0u) << r.err;
    }
}

}  // namespace
