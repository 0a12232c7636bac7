// SPDX-License-Identifier: Apache-2.0
// What a running instance answers a later start: its handler's parameter type
// decides what the files arrive as (and a type no handler may have is refused
// when it registers), a handler that fails declines so the later start runs
// on its own, an instance that declines lets the later start run, and two
// applications of one name but different application ids never share one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platformhost.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

// The test application kvapp.Handlers in an installation of the application
// launcher jar, run as a child java unless told otherwise, with a display and
// a private bus.
class HandlerInstance {
public:
    HandlerInstance() {
        kt::installAppLauncherTo(dir.path());
        kt::makeDirs(dir / "app");
        kt::makeDirs(dir / "run");
        kt::makeDirs(dir / "work/sub");
        std::filesystem::copy_file(kt::buildDir() + "/tests/appjar/kvapp.jar", dir / "app/kvapp.jar");
    }
    void ini(const std::string& handler, const Strings& options = {}, bool inProcess = false) const {
        Strings o = {"-name", "Notes", "-vm",
                     kt::openjdk17Home() + (inProcess ? "/lib/server/libjvm.so" : "/bin/java")};
        o.insert(o.end(), options.begin(), options.end());
        kt::writeIni(dir.path(), o,
                     {"-Dkorvane.app.classpath=app/kvapp.jar", "-Dkorvane.app.main=kvapp.Handlers",
                      "-Dkorvane.app.openFiles=kvapp.Handlers#" + handler});
    }
    kt::Env env() const {
        kt::Env e = ph::gtkEnv(xvfb.display(), "0", dir / "run");
        e["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        e["LD_LIBRARY_PATH"] = std::nullopt;
        return e;
    }
    bool owned(const std::string& busName) const { return kt::busNameOwned(bus.address(), busName); }
    // A second start from work/, handing over a name relative to it; its own
    // application (if it runs one) ends at once.
    kt::RunResult second(const Strings& args) const {
        Strings argv = {dir / "korvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::RunOptions o;
        o.env = env();
        o.env["KVAPP_STAY"] = "0";
        o.cwd = dir / "work";
        o.timeoutSeconds = 90;
        return kt::run(argv, o);
    }
    std::string file() const { return dir / "work/sub/a b.txt"; }

    kt::TempDir dir;
    kt::Xvfb xvfb;
    kt::DbusDaemon bus;
};

std::string linesOf(const ph::Process& p) {
    std::string text;
    for (const auto& l : p.lines()) text += l + "\n";
    return text;
}

TEST(InstanceHandlers, EachParameterTypeGetsItsOwnKindOfFiles) {
    struct Case {
        const char* handler;
        std::string handled;  // the line the first instance prints, with DIR for the installation
    };
    // The launcher has made the name absolute, as it finds the file.
    const Case cases[] = {
        {"strings", "kvapp handled strings String:DIR/work/sub/a b.txt"},
        {"stringList", "kvapp handled stringList String:DIR/work/sub/a b.txt"},
        {"files", "kvapp handled files File:DIR/work/sub/a b.txt"},
        {"fileList", "kvapp handled fileList File:DIR/work/sub/a b.txt"},
        {"paths", "kvapp handled paths UnixPath:DIR/work/sub/a b.txt"},
        {"pathList", "kvapp handled pathList UnixPath:DIR/work/sub/a b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        HandlerInstance inst;
        ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
        inst.ini(c.handler);
        kt::writeFile(inst.file(), "x");
        ph::Process first({inst.dir / "korvane"}, inst.env(), inst.dir.path(), "first");
        ASSERT_TRUE(kt::waitFor([&] { return inst.owned("org.korvane.zyt.Notes"); }, 60000)) << first.err();
        auto r = inst.second({"--launcher.openFile", "sub/a b.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string expected = c.handled;
        expected.replace(expected.find("DIR"), 3, inst.dir.path());
        EXPECT_TRUE(first.printed(expected, 20000)) << linesOf(first) << first.err();
        // Handed over: the second start ran no application of its own.
        EXPECT_EQ(r.out.find("kvapp ready"), std::string::npos) << r.out;
    }
}

TEST(InstanceHandlers, ATypeNoHandlerMayHaveIsRefusedWhenItRegisters) {
    struct Case {
        const char* handler;
        const char* type;
    };
    const Case cases[] = {{"raw", "java.util.List"}, {"numbers", "java.util.List<java.lang.Integer>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        HandlerInstance inst;
        ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
        inst.ini(c.handler);
        ph::Process first({inst.dir / "korvane"}, inst.env(), inst.dir.path(), "first");
        ASSERT_TRUE(first.printed("kvapp ready")) << first.err();
        const std::string message = "korvane app: -Dkorvane.app.openFiles=kvapp.Handlers#" + std::string(c.handler) +
                                    " cannot be used, files are not taken: java.lang.IllegalArgumentException: the method takes " +
                                    c.type + "; a handler takes String[], List<String>, File[], List<File>, Path[] or List<Path>";
        EXPECT_TRUE(kt::waitFor([&] { return first.err().find(message) != std::string::npos; }, 10000)) << first.err();
        EXPECT_FALSE(inst.owned("org.korvane.zyt.Notes"));
    }
}

// The handler throws: the instance declines, and the later start runs the
// application itself with the file (which the failing instance does not keep).
// In process the later start re-executes itself for the VM's library path
// before it runs: the declined files are not offered again then either.
TEST(InstanceHandlers, AFailingHandlerDeclinesAndTheLaterStartRunsItself) {
    for (bool inProcess : {false, true}) {
        SCOPED_TRACE(inProcess ? "in process" : "child java");
        HandlerInstance inst;
        ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
        inst.ini("fails", {}, inProcess);
        kt::writeFile(inst.file(), "x");
        ph::Process first({inst.dir / "korvane"}, inst.env(), inst.dir.path(), "first");
        ASSERT_TRUE(kt::waitFor([&] { return inst.owned("org.korvane.zyt.Notes"); }, 60000)) << first.err();
        auto r = inst.second({"--launcher.openFile", "sub/a b.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("kvapp ready"), std::string::npos) << "the later start did not run its own: " << r.out << r.err;
        const std::string handledLine = "kvapp handled fails String:" + inst.file();
        EXPECT_TRUE(first.printed(handledLine, 10000)) << linesOf(first);
        // Offered once: a declined Open is not offered again through FileOpen.
        auto handled = first.lines();
        EXPECT_EQ(std::count(handled.begin(), handled.end(), handledLine), 1) << linesOf(first);
        EXPECT_NE(first.err().find("java.lang.IllegalStateException: kvapp handler fails"), std::string::npos)
            << first.err();
    }
}

// Two applications named alike: the bus name comes from each one's
// application id, so only a start of the same id hands its files over.
TEST(InstanceHandlers, TheApplicationIdKeepsApplicationsOfOneNameApart) {
    HandlerInstance inst;
    ASSERT_TRUE(inst.xvfb.ok() && inst.bus.ok());
    inst.ini("strings", {"--launcher.appId", "local.acme.notes.Notes"});
    kt::writeFile(inst.file(), "x");
    ph::Process first({inst.dir / "korvane"}, inst.env(), inst.dir.path(), "first");
    ASSERT_TRUE(kt::waitFor([&] { return inst.owned("local.acme.notes.Notes"); }, 60000)) << first.err();
    EXPECT_FALSE(inst.owned("org.korvane.zyt.Notes"));

    auto other = inst.second({"--launcher.appId", "local.other_vendor.notes.Notes", "--launcher.openFile", "sub/a b.txt"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.out.find("kvapp ready"), std::string::npos) << "another vendor's Notes was handed over: " << other.out;

    auto same = inst.second({"--launcher.openFile", "sub/a b.txt"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out.find("kvapp ready"), std::string::npos) << same.out;
    const std::string handledLine = "kvapp handled strings String:" + inst.file();
    EXPECT_TRUE(first.printed(handledLine, 20000)) << linesOf(first);
    auto handled = first.lines();
    EXPECT_EQ(std::count(handled.begin(), handled.end(), handledLine), 1) << linesOf(first);
}

// The sample Java side declines on request, as an instance that is ending:
// the later start then runs its own Java side, with the file; under -debug it
// says which process owned the name.
TEST(InstanceAnswer, ADecliningInstanceLetsTheLaterStartRun) {
    kt::TempDir tmp;
    kt::Xvfb xvfb;
    kt::DbusDaemon bus;
    ASSERT_TRUE(xvfb.ok() && bus.ok());
    kt::installTo(tmp.path());
    kt::makeDirs(tmp / "run");
    kt::writeFile(tmp / "korvane.ini",
                  "-name\nKV Sample\n-vm\n" + kt::openjdk17Home() + "/bin/java\n");
    kt::Env env = ph::gtkEnv(xvfb.display(), "0", tmp / "run");
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    env["KV_REPORT"] = tmp / "report.txt";
    env["LD_LIBRARY_PATH"] = std::nullopt;
    env["KV_SLEEP_MS"] = "60000";
    env["KV_DECLINE"] = "1";
    env["KV_COUNTER"] = tmp / "counter";
    ph::Process first({tmp / "korvane"}, env, tmp.path(), "first");
    ASSERT_TRUE(kt::waitFor([&] { return kt::readFile(tmp / "report.txt").find("instance owned\n") != std::string::npos; },
                            60000))
        << first.err();
    env["KV_SLEEP_MS"] = "0";
    kt::writeFile(tmp / "d.kvsample", "x");
    kt::RunOptions o;
    o.env = env;
    o.cwd = tmp.path();
    o.timeoutSeconds = 60;
    auto second = kt::run({tmp / "korvane", "-debug", "--launcher.openFile", "d.kvsample"}, o);
    EXPECT_EQ(second.status, 0) << second.err;
    // -debug names the process that answered: any process of this user could own the name.
    const std::string owner = "Running instance: org.korvane.zyt.KV_Sample is owned by process ";
    ASSERT_NE(second.out.find(owner), std::string::npos) << second.out;
    std::string line = second.out.substr(second.out.find(owner));
    line = line.substr(0, line.find('\n'));
    // Under user-mode emulation (the arm64 run on an x86-64 host) the kernel names the emulator.
    if (line.find("qemu-") == std::string::npos) {
        EXPECT_NE(line.find(" (" + kt::openjdk17Home() + "/bin/java)"), std::string::npos) << line;
    }
    const std::string report = kt::readFile(tmp / "report.txt");
    // Offered once, declined, and the second start's own Java side ran.
    const std::string offered = "instance open id= token= " + tmp / "d.kvsample" + "\n";
    EXPECT_NE(report.find(offered), std::string::npos) << report;
    EXPECT_EQ(report.find(offered, report.find(offered) + 1), std::string::npos) << report;
    EXPECT_NE(report.find("=== run 2"), std::string::npos) << report;
}

}  // namespace
