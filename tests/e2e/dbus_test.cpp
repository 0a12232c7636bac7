// SPDX-License-Identifier: Apache-2.0
// Open-file forwarding over a private session bus: hand-over at once, a
// refusing instance, the retry timer during the child-process wait, the
// time-out rules, and no bus or no display at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platformhost.h"
#include "messages.h"
#include "testutil.h"

namespace {

class OpenFileForwarding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
        kt::makeDirs(tmp / "run");
    }

    kt::Env hostEnv() const {
        kt::Env env = ph::gtkEnv(xvfb.display(), "0", tmp / "run");
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        return env;
    }

    // The stand-in instance; with `after`, it takes its name only once that
    // file exists.
    std::unique_ptr<ph::Process> startInstance(const std::string& busName, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {ph::instancePath(), busName, record()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto instance = std::make_unique<ph::Process>(argv, kt::Env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                                                      tmp.path(), "instance");
        return instance;
    }
    std::string record() const { return tmp / "received.txt"; }

    std::vector<std::string> host(const std::vector<std::string>& commands, const kt::Env& env,
                                  std::string* err = nullptr) {
        std::vector<std::string> argv = {ph::hostPath()};
        argv.insert(argv.end(), commands.begin(), commands.end());
        ph::Process p(argv, env, tmp.path(), "host");
        int status = p.wait(120000);
        if (err) *err = p.err();
        EXPECT_EQ(status, 0) << p.err();
        return p.lines();
    }

    kt::TempDir tmp;
    kt::Xvfb xvfb;
    kt::DbusDaemon bus;
};

using Lines = std::vector<std::string>;

TEST_F(OpenFileForwarding, RunningInstanceTakesTheFilesAsGiven) {
    for (const char* gtk4 : {"0", "1"}) {
        std::remove(record().c_str());
        // The space in the official name becomes '_' in the bus name.
        auto instance = startInstance("org.korvane.zyt.My_App");
        ASSERT_TRUE(instance->printed("owned")) << instance->err();
        kt::Env env = hostEnv();
        env["ZYT_GTK4"] = gtk4;
        auto out = host({"name", "My App", "reuse", "60", "4", "a.txt", "sub dir/b.txt", "/abs/c.txt",
                         "caf\xc3\xa9.txt", "state"},
                        env);
        EXPECT_EQ(out, (Lines{"reuse 1", "state timeout=60 passed=0"})) << "ZYT_GTK4=" << gtk4;
        EXPECT_EQ(kt::readFile(record()), "a.txt\nsub dir/b.txt\n/abs/c.txt\ncaf\xc3\xa9.txt\n") << "ZYT_GTK4=" << gtk4;
        EXPECT_EQ(instance->lines(), (Lines{"owned", "fileopen 4"})) << "ZYT_GTK4=" << gtk4;
    }
}

TEST_F(OpenFileForwarding, RefusedHandOverLaunchesWithoutRetrying) {
    auto instance = startInstance("org.korvane.zyt.Refuser", {"--fail"});
    ASSERT_TRUE(instance->printed("owned")) << instance->err();
    // Long enough for a retry timer to have ticked twice, had one been armed.
    auto out = host({"name", "Refuser", "reuse", "60", "1", "a.txt", "pump", "2500", "state"}, hostEnv());
    EXPECT_EQ(out, (Lines{"reuse 0", "pumped", "state timeout=60 passed=0"}));
    EXPECT_EQ(instance->lines(), (Lines{"owned", "fileopen 1 refused"}));
    EXPECT_FALSE(kt::exists(record()));
}

TEST_F(OpenFileForwarding, InstanceAppearingLaterGetsTheFilesDuringTheChildWait) {
    const std::string trigger = tmp / "appear";
    auto instance = startInstance("org.korvane.zyt.Later", {"--after", trigger});
    // The child makes the instance appear two seconds in, then waits (for at
    // most 30 seconds) until the files have arrived.
    const std::string child = "sleep 2; : > \"$0\"; i=0; while [ ! -s \"$1\" ]; do i=$((i+1)); "
                              "[ $i -gt 300 ] && exit 9; sleep 0.1; done; exit 7";
    auto out = host({"name", "Later", "reuse", "60", "2", "one.txt", "two/three.txt", "launch", "5", "/bin/sh", "-c",
                     child, trigger, record(), "state"},
                    hostEnv());
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "reuse 0");
    EXPECT_EQ(out[1], "launch 7 0 -");
    int timeout = -1, passed = -1;
    ASSERT_EQ(sscanf(out[2].c_str(), "state timeout=%d passed=%d", &timeout, &passed), 2) << out[2];
    EXPECT_EQ(passed, 1);
    EXPECT_GT(timeout, 0);
    EXPECT_LT(timeout, 60) << "the timer never ticked";
    EXPECT_EQ(kt::readFile(record()), "one.txt\ntwo/three.txt\n");
    EXPECT_EQ(instance->lines(), (Lines{"owned", "fileopen 2"}));
}

TEST_F(OpenFileForwarding, TimeOutRulesOfTheRetryTimer) {
    struct Case {
        const char* timeout;
        bool delivered;
    };
    // 0: the first tick removes the timer without a Ping. Negative: the
    // count never reaches 0, so the timer keeps trying until an instance answers.
    const Case cases[] = {{"0", false}, {"-1", true}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "Count" + std::to_string(++n);
        const std::string trigger = tmp / ("appear-" + name);
        std::remove(record().c_str());
        auto instance = startInstance("org.korvane.zyt." + name, {"--after", trigger});
        // Neither time-out polls during the child wait; the pump afterwards
        // runs the timer with the instance present.
        auto out = host({"name", name, "reuse", c.timeout, "1", "f.txt", "launch", "4", "/bin/sh", "-c",
                         ": > \"$0\"; sleep 0.5", trigger, "pump", "3500", "state"},
                        hostEnv());
        ASSERT_EQ(out.size(), 4u) << c.timeout;
        EXPECT_EQ(out[0], "reuse 0") << c.timeout;
        EXPECT_EQ(out[1], "launch 0 0 -") << c.timeout;
        ASSERT_TRUE(instance->printed("owned")) << instance->err();
        if (c.delivered) {
            EXPECT_EQ(out[3].rfind("state timeout=-", 0), 0u) << out[3];
            EXPECT_NE(out[3].find(" passed=1"), std::string::npos) << out[3];
            EXPECT_EQ(kt::readFile(record()), "f.txt\n");
        } else {
            EXPECT_EQ(out[3], "state timeout=0 passed=0");
            EXPECT_EQ(instance->lines(), (Lines{"owned"}));
        }
    }
}

TEST_F(OpenFileForwarding, NoSessionBusGivesTheThreeMessages) {
    kt::Env env = hostEnv();
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (tmp / "no-bus-here");
    std::string err;
    auto out = host({"name", "Lonely", "reuse", "60", "1", "a.txt", "pump", "1500", "state"}, env, &err);
    EXPECT_EQ(out, (Lines{"reuse 0", "pumped", "state timeout=60 passed=0"}));
    const std::string connect =
        kt::text(proxyConnectMsg, "org.korvane.zyt.Lonely", "/org/korvane/zyt", "org.korvane.zyt");
    // The reason GLib gives follows.
    const std::string reason = std::string(proxyReasonMsg).substr(0, std::string(proxyReasonMsg).find("%s"));
    const std::string giveUp = proxyUnavailableMsg;
    auto a = err.find(connect), b = err.find(reason), c = err.find(giveUp);
    ASSERT_NE(a, std::string::npos) << err;
    ASSERT_NE(b, std::string::npos) << err;
    ASSERT_NE(c, std::string::npos) << err;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // The reason is GLib's own text, on the rest of its line.
    EXPECT_GT(err.find('\n', b), b + reason.size()) << err;
}

TEST_F(OpenFileForwarding, WithoutAWindowSystemNothingIsTried) {
    auto instance = startInstance("org.korvane.zyt.Headless");
    ASSERT_TRUE(instance->printed("owned")) << instance->err();
    kt::Env env = hostEnv();
    env["DISPLAY"] = std::nullopt;
    auto out = host({"name", "Headless", "reuse", "60", "1", "a.txt", "pump", "1500", "state"}, env);
    EXPECT_EQ(out, (Lines{"reuse -1", "pumped", "state timeout=60 passed=0"}));
    EXPECT_EQ(instance->lines(), (Lines{"owned"}));
}

}  // namespace
