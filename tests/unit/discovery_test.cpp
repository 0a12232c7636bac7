// SPDX-License-Identifier: Apache-2.0
// Launcher-jar and splash-image discovery in temporary installations.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "testutil.h"

namespace {

// Takes over a string allocated with malloc: copies it, frees it and turns null into nullopt, so
// "nothing found" can be compared like any other result.
std::optional<std::string> take(char* s) {
    if (!s) return std::nullopt;
    std::string out = s;
    free(s);
    return out;
}

// Resolves links and dot segments, so two spellings of one file compare equal. A path that does
// not resolve becomes a text that cannot equal a resolved one, since it does not begin with '/',
// and that names the path in the failure message.
std::string real(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : "<missing " + path + ">";
}

// An installation folder "app" in a temporary folder; the discovery settings
// point at it and are put back afterwards.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgramDir_ = identity.programDir;
        savedStartup_ = settings.startupArg;
        app_ = tmp_ / "app";
        appDir_ = app_ + "/";
        kt::makeDirs(app_ + "/plugins");
        // The setting is a bare pointer into appDir_, so that string must not be changed or
        // destroyed while discovery can still run.
        identity.programDir = appDir_.data();
        settings.startupArg = nullptr;
    }
    // A test may leave startupArg pointing at one of its own strings, which is gone by now. The
    // pointers are only overwritten here, not read.
    void TearDown() override {
        identity.programDir = savedProgramDir_;
        settings.startupArg = savedStartup_;
    }
    void file(const std::string& rel) { kt::writeFile(app_ + "/" + rel, "x"); }

    kt::TempDir tmp_;
    std::string app_, appDir_;

private:
    char* savedProgramDir_ = nullptr;
    char* savedStartup_ = nullptr;
};

TEST_F(DiscoveryTest, StartupJarFromOption) {
    file("custom/s.jar");
    // Discovery would find this jar if the option were not set, so it shows that the option comes
    // first.
    file("plugins/org.korvane.pravint.launcher_1.0.0.jar");

    // Relative values are looked for under the program folder before the current directory.
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The same relative path under the folder that is about to become the current one. A search
    // that began there would return this file.
    kt::writeFile(tmp_ / "custom/s.jar", "decoy");
    ASSERT_EQ(chdir(tmp_.path().c_str()), 0);
    std::string relative = "custom/s.jar";
    settings.startupArg = relative.data();
    auto found = take(findStartupJar());

    // One that exists nowhere gives nothing: the plugins folder is not searched.
    std::string missing = "nothere.jar";
    settings.startupArg = missing.data();
    auto notFound = take(findStartupJar());
    // Both results are collected before going back, and checked after. A failing ASSERT leaves the
    // function at once, and would otherwise leave the process in a folder that is about to be
    // removed.
    ASSERT_EQ(chdir(here), 0);

    ASSERT_TRUE(found);
    EXPECT_EQ(real(*found), real(app_ + "/custom/s.jar"));
    EXPECT_EQ(notFound, std::nullopt);

    std::string absolute = app_ + "/custom/s.jar";
    settings.startupArg = absolute.data();
    // An absolute value comes back as it was written, so no resolving is needed to compare it.
    EXPECT_EQ(take(findStartupJar()), absolute);
}

TEST_F(DiscoveryTest, NewestLauncherJarInPlugins) {
    // Version parts count as numbers: 1.10.0 is newer than 1.6.400 because 10 is more than 6,
    // though as text "1.6" sorts after "1.1".
    file("plugins/org.korvane.pravint.launcher_1.6.400.jar");
    file("plugins/org.korvane.pravint.launcher_1.10.0.jar");
    // The highest version of all, but under a longer name before the underscore, so it must not be
    // taken for the launcher. The startup.jar below loses to the plugins folder as well.
    file("plugins/org.korvane.pravint.launcher.gtk_2.0.0.jar");
    file("startup.jar");
    EXPECT_EQ(take(findStartupJar()), app_ + "/plugins/org.korvane.pravint.launcher_1.10.0.jar");

    // A program folder given without its final '/' still finds plugins.
    std::string bare = app_;
    identity.programDir = bare.data();
    EXPECT_EQ(take(findStartupJar()), app_ + "/plugins/org.korvane.pravint.launcher_1.10.0.jar");
}

TEST_F(DiscoveryTest, StartupJarFallback) {
    // An empty plugins folder and no startup.jar give null; adding the jar is the only change
    // before the next search.
    EXPECT_EQ(take(findStartupJar()), std::nullopt);
    file("startup.jar");
    auto found = take(findStartupJar());
    ASSERT_TRUE(found);
    EXPECT_EQ(real(*found), real(app_ + "/startup.jar"));
}

TEST_F(DiscoveryTest, SplashImages) {
    file("art/picture.png");
    file("imgs/splash.gif");
    file("imgs/splash.bmp");
    // The bundle's version is settled before the kind of image: 1.0.0 wins although only 0.9.0 has
    // a PNG, and inside 1.0.0 the JPG goes before the BMP.
    file("plugins/com.ex.splash_0.9.0/splash.png");
    file("plugins/com.ex.splash_1.0.0/splash.jpg");
    file("plugins/com.ex.splash_1.0.0/splash.bmp");
    file("brand/com.ex.brand_2.0.0/splash.jpeg");
    // The newest version of this bundle has no image. The search does not fall back to 0.1.0, so
    // the bundle gives nothing.
    file("plugins/com.ex.empty_1.0.0/readme.txt");
    file("plugins/com.ex.empty_0.1.0/splash.png");
    kt::makeDirs(app_ + "/odd/splash.png");  // a folder, not an image
    file("odd/splash.gif");
    // An SVG is found after every raster kind.
    file("vector/splash.svg");
    file("both/splash.svg");
    file("both/splash.bmp");

    struct {
        std::string value;
        std::optional<std::string> expected;
    } cases[] = {
        {app_ + "/art/picture.png", app_ + "/art/picture.png"},
        {app_ + "/imgs/", app_ + "/imgs/splash.gif"},
        {app_ + "/imgs//", app_ + "/imgs/splash.gif"},
        {app_ + "/odd", app_ + "/odd/splash.gif"},
        // A bundle is looked for under the program folder, with one separator.
        {"com.ex.splash", app_ + "/plugins/com.ex.splash_1.0.0/splash.jpg"},
        {"brand/com.ex.brand", app_ + "/brand/com.ex.brand_2.0.0/splash.jpeg"},
        {app_ + "/brand/com.ex.brand", app_ + "/brand/com.ex.brand_2.0.0/splash.jpeg"},
        {app_ + "/vector", app_ + "/vector/splash.svg"},
        {app_ + "/both", app_ + "/both/splash.bmp"},
        {"com.ex.nothing", std::nullopt},
        {"com.ex.empty", std::nullopt},
        {app_ + "/art", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Compared as plain text, without real(), so a doubled or missing separator in the result
        // would fail.
        EXPECT_EQ(take(findSplash(c.value.c_str())), c.expected);
    }
    EXPECT_EQ(findSplash(nullptr), nullptr);
}

}  // namespace
