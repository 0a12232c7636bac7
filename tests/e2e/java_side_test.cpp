// SPDX-License-Identifier: Apache-2.0
// The sample Java side on its own, started as `java -jar` with both JDKs: its
// report, run counter and exit codes, and exit data handed back through a real
// segment by the companion library it loads.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using Lines = std::vector<std::string>;

// The report split into its blocks, each starting with its "=== run" line.
std::vector<Lines> readBlocks(const std::string& path) {
    std::vector<Lines> blocks;
    if (!kt::exists(path)) return blocks;
    for (const std::string& line : kt::readLines(path)) {
        if (line.rfind("=== run ", 0) == 0) blocks.emplace_back();
        if (!blocks.empty()) blocks.back().push_back(line);
    }
    return blocks;
}

std::optional<std::string> jdkHome(const std::string& which) {
    if (which == "openjdk17") return kt::openjdk17Home();
    return kt::temurin25Home();
}

// A private exit-data segment, removed at the end.
class Segment {
public:
    Segment() : id_(shmget(IPC_PRIVATE, 16384, IPC_CREAT | 0600)) {}
    ~Segment() {
        if (id_ >= 0) shmctl(id_, IPC_RMID, nullptr);
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    bool ok() const { return id_ >= 0; }
    std::string idText() const {
        char buf[16];
        snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(id_));
        return buf;
    }
    std::string text() const {
        void* at = shmat(id_, nullptr, SHM_RDONLY);
        if (at == reinterpret_cast<void*>(-1)) return "<cannot attach>";
        std::string out(static_cast<const char*>(at), strnlen(static_cast<const char*>(at), 16384));
        shmdt(at);
        return out;
    }

private:
    int id_;
};

class JavaSideTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        auto home = jdkHome(GetParam());
        if (!home) GTEST_SKIP() << "Temurin 25 is not installed at " << kt::temurin25Path();
        java_ = *home + "/bin/java";
    }
    // A clean environment: only what the case sets reaches the JVM.
    kt::RunResult runJar(const Lines& args, kt::Env env) {
        std::vector<std::string> argv = {java_};
        for (const auto& a : cmdVmArgs_) argv.push_back(a);
        argv.push_back("-jar");
        argv.push_back(kt::jarPath());
        argv.insert(argv.end(), args.begin(), args.end());
        kt::RunOptions options;
        options.clearEnv = true;
        options.env = std::move(env);
        options.cwd = tmp_.path();
        return kt::run(argv, options);
    }

    kt::TempDir tmp_;
    std::string java_;
    Lines cmdVmArgs_;
};

TEST_P(JavaSideTest, ReportsRunsInOrderAndCountsThem) {
    std::string report = tmp_ / "report.txt";
    std::string counter = tmp_ / "counter.txt";
    kt::Env env = {{"KV_REPORT", report},
                   {"KV_COUNTER", counter},
                   {"KV_EXIT", "5,9"},
                   {"ZYT_GTK4", "1"},
                   {"LIBOVERLAY_SCROLLBAR", ""}};
    const Lines args = {"-os", "linux", "b c", "", "-vmargs", "-Dx=1"};

    auto first = runJar(args, env);
    auto second = runJar(args, env);
    EXPECT_EQ(first.status, 5) << first.err;
    EXPECT_EQ(second.status, 9) << second.err;
    // The last exit code repeats; a kv.* property wins over the variable.
    auto third = runJar({}, env);
    EXPECT_EQ(third.status, 9) << third.err;
    cmdVmArgs_ = {"-Dkv.exit=3"};
    auto fourth = runJar({}, env);
    EXPECT_EQ(fourth.status, 3) << fourth.err;

    auto expectedBlock = [&](int n, const Lines& a, int code) {
        Lines block = {"=== run " + std::to_string(n), "mode child"};
        for (const auto& arg : a) block.push_back("arg " + arg);
        Lines tail = {"env ZYT_GTK4=1",
                      "env LD_LIBRARY_PATH unset",
                      "env LIBOVERLAY_SCROLLBAR=",
                      "env OXYGEN_DISABLE_INNER_SHADOWS_HACK unset",
                      "env GDK_CORE_DEVICE_EVENTS unset",
                      "prop java.class.path=" + kt::jarPath(),
                      "exit " + std::to_string(code)};
        block.insert(block.end(), tail.begin(), tail.end());
        return block;
    };
    auto blocks = readBlocks(report);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0], expectedBlock(1, args, 5));
    EXPECT_EQ(blocks[1], expectedBlock(2, args, 9));
    EXPECT_EQ(blocks[2], expectedBlock(3, {}, 9));
    EXPECT_EQ(blocks[3], expectedBlock(4, {}, 3));
    EXPECT_EQ(kt::readFile(counter), "4\n");
}

// Run as an installation's launcher jar, the sample says on standard error
// that it is the sample and which file to replace, unless KV_QUIET=1 (as a
// variable or a property); its exit code and report are the same either way.
TEST_P(JavaSideTest, SaysItIsTheSampleUnlessQuiet) {
    struct Case {
        const char* label;
        std::optional<std::string> quiet;
        Lines vmArgs;
        bool notice;
    };
    const Case cases[] = {
        {"nothing set", std::nullopt, {}, true},
        {"KV_QUIET=0", "0", {}, true},
        {"KV_QUIET=1", "1", {}, false},
        {"-Dkv.quiet=1", std::nullopt, {"-Dkv.quiet=1"}, false},
    };
    const std::string notice = "Korvane: this is Korvane's sample Java side, not an application: replace " +
                               kt::jarPath() +
                               " with your application's launcher jar (README.md, \"Packaging an application\"). "
                               "KV_QUIET=1 silences this line.\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string report = tmp_ / (std::string("report-") + std::to_string(&c - cases) + ".txt");
        cmdVmArgs_ = c.vmArgs;
        auto r = runJar({"first"}, {{"KV_EXIT", "7"}, {"KV_REPORT", report}, {"KV_QUIET", c.quiet}});
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(r.err, c.notice ? notice : "");
        auto blocks = readBlocks(report);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].at(2), "arg first");
        EXPECT_EQ(blocks[0].back(), "exit 7");
    }
}

TEST_P(JavaSideTest, ExitDataThroughTheLoadedLibrary) {
    Segment segment;
    ASSERT_TRUE(segment.ok());
    std::string report = tmp_ / "report.txt";
    std::string counter = tmp_ / "counter.txt";
    kt::Env env = {{"KV_REPORT", report},
                   {"KV_COUNTER", counter},
                   {"KV_EXITDATA_1", "-data\\n/ws2\\n-vmargs\\n-Dfoo=1"},
                   {"KV_EXITDATA", "<title>Problem</title>Details"},
                   {"KV_EXIT", "24,13"},
                   {"KV_SPLASH", "handle"}};
    const Lines args = {"--launcher.library", kt::libPath(), "-exitdata", segment.idText()};

    // Run 1 leaves its own text, with the escapes turned into newlines.
    auto first = runJar(args, env);
    EXPECT_EQ(first.status, 24) << first.err;
    EXPECT_EQ(segment.text(), "-data\n/ws2\n-vmargs\n-Dfoo=1");
    // Run 2 has no text of its own and falls back to the general one.
    auto second = runJar(args, env);
    EXPECT_EQ(second.status, 13) << second.err;
    EXPECT_EQ(segment.text(), "<title>Problem</title>Details");
    // Loading the library under java -jar is quiet on every runtime.
    EXPECT_EQ(second.err.find("WARNING"), std::string::npos) << second.err;

    auto blocks = readBlocks(report);
    ASSERT_EQ(blocks.size(), 2u);
    for (const Lines& block : blocks) {
        // The natives bound by their exported names; no splash exists, so the handle is 0.
        EXPECT_NE(std::find(block.begin(), block.end(), "splash-handle 0"), block.end());
        for (const auto& line : block) EXPECT_NE(line.rfind("error ", 0), 0u) << line;
    }
}

// Without the library a run still works; asking for a native is reported, not fatal.
TEST_P(JavaSideTest, NativesWithoutTheLibraryAreReportedNotFatal) {
    std::string report = tmp_ / "report.txt";
    kt::Env env = {{"KV_REPORT", report}, {"KV_EXITDATA", "x"}, {"KV_EXIT", "7"}};
    auto r = runJar({"-exitdata", "1"}, env);
    EXPECT_EQ(r.status, 7) << r.err;
    auto blocks = readBlocks(report);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_GE(blocks[0].size(), 2u);
    EXPECT_EQ(blocks[0].back(), "exit 7");
    EXPECT_EQ(blocks[0][blocks[0].size() - 2].rfind("error _set_exit_data", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Jdks, JavaSideTest, ::testing::Values("openjdk17", "temurin25"),
                         [](const auto& info) { return info.param; });

}  // namespace
