// SPDX-License-Identifier: Apache-2.0
// korvane-pack's training run: a bundled runtime's package ships the archive
// of its first start, which the installed application uses at once; a run
// that never ends by itself ends at its time bound and the package is made.
#if defined(KV_PACK_TOOL) && !defined(__aarch64__)
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

// The given arguments follow the tool's own path, and its output comes back for the cases to
// search. SOURCE_DATE_EPOCH is taken out of the environment, so a value set around the test run
// does not reach the tool. The 900 seconds have to cover the whole packaging, training run
// included.
kt::RunResult pack(const Strings& args) {
    Strings argv{KV_PACK_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    kt::RunOptions options;
    options.env = {{"JAVA_HOME", kt::openjdk17Home()}, {"SOURCE_DATE_EPOCH", std::nullopt}};
    options.timeoutSeconds = 900;
    return kt::run(argv, options);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PackTraining, TheFirstStartAfterInstallationUsesTheTrainedArchive) {
    // Both the mount namespace made by unshare and the tmpfs mounted in it need root.
    if (geteuid() != 0) GTEST_SKIP() << "installing into a private /opt needs root";
    kt::TempDir dir;
    kt::makeDirs(dir / "in");
    kt::run({"cp", KV_HELLO_JAR, dir / "in/hello-swing.jar"});
    auto made = pack({"--input", dir / "in", "--main-jar", "hello-swing.jar", "--name", "KvTrained", "--type", "tar",
                      "--runtime", "bundled", "--dest", dir / "out"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_TRUE(contains(made.out, "korvane-pack: trained start-up archive of")) << made.out;
    std::string tar = dir / "out/kvtrained_1.0_amd64.tar.gz";
    auto listed = kt::run({"tar", "-tvzf", tar});
    EXPECT_TRUE(contains(listed.out, "-r--r--r-- 0/0")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "./opt/KvTrained/startup-cache/startup.jsa")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "./opt/KvTrained/startup-cache/startup.key")) << listed.out;

    // Installed into a private /opt, started with an empty user cache.
    kt::makeDirs(dir / "user");
    // The tmpfs exists in unshare's mount namespace, so the machine's own /opt stays untouched.
    // Stripping two components drops "." and "opt": ./opt/KvTrained/KvTrained lands at
    // /opt/KvTrained/KvTrained. The && chain turns a failure of any step into a non-zero status.
    std::string script = "mount -t tmpfs none /opt && tar -xzf " + tar +
                         " -C /opt --strip-components=2 ./opt/KvTrained && /opt/KvTrained/KvTrained -debug one && "
                         "/opt/KvTrained/KvTrained -debug two";
    kt::RunOptions options;
    // HOME and XDG_CACHE_HOME point at a fresh folder, so no archive of an earlier start can stand
    // in for the installed one.
    options.env = {{"DISPLAY", std::nullopt},        {"WAYLAND_DISPLAY", std::nullopt},
                   {"JAVA_TOOL_OPTIONS", std::nullopt}, {"_JAVA_OPTIONS", std::nullopt},
                   {"XDG_CACHE_HOME", dir / "user"}, {"HOME", dir / "user"}};
    options.timeoutSeconds = 300;
    auto r = kt::run({"unshare", "-m", "sh", "-c", script}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string used = "Startup cache: using the installation's archive /opt/KvTrained/startup-cache/startup.jsa";
    // Two starts must give the line twice, so the second search begins one character after the
    // first hit. Without a hit, npos + 1 wraps to 0 and the second search fails as well.
    size_t first = r.out.find(used);
    EXPECT_NE(first, std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find(used, first + 1), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "Startup cache: creating")) << r.out;
}

TEST(PackTraining, ARunThatNeverEndsStopsAtTheTimeBound) {
    kt::TempDir dir;
    kt::makeDirs(dir / "in");
    kt::run({"cp", KV_HELLO_JAR, dir / "in/hello-swing.jar"});
    // The command sleeps 600 seconds against a bound of 3, so it cannot finish by itself in time.
    auto made = pack({"--input", dir / "in", "--main-jar", "hello-swing.jar", "--name", "KvUntrained", "--type", "tar",
                      "--runtime", "bundled", "--training-command", "exec sleep 600", "--training-time", "3",
                      "--dest", dir / "out"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // Missing training is reported but is no error: the status above is still 0.
    EXPECT_TRUE(contains(made.out, "korvane-pack: the package has no trained start-up archive: the training run made no archive"))
        << made.out;
    auto listed = kt::run({"tar", "-tzf", dir / "out/kvuntrained_1.0_amd64.tar.gz"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_FALSE(contains(listed.out, "startup-cache")) << listed.out;
}

}  // namespace
#endif
