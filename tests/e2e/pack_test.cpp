// SPDX-License-Identifier: Apache-2.0
// korvane-pack as a packager uses it: the JDK's SwingSet2 demo and the
// example Swing application packaged as app images (started under Xvfb in
// both modes), as an x86-64 .deb checked by Debian's own tools and installed,
// as an ARM64 .deb with a bundled runtime started under emulation, twice
// byte for byte, and bad input refused with nothing left behind.
#if defined(KV_PACK_TOOL) && !defined(__aarch64__)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "messages.h"
#include "platformhost.h"
#include "screen.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Inputs copies this jar with the throwing form of fs::copy_file, so on a machine without the
// JDK's demo package a case that calls inputs() stops with an exception instead of packaging an
// empty folder.
const char* const kSwingSet2 = "/usr/share/doc/openjdk-17-jre-headless/demo/jfc/SwingSet2/SwingSet2.jar";
// The start of the line the hello application prints. Its arguments follow, joined by blanks, so a
// run with "one" and "two" is recognised by this text plus "one two".
const char* const kHelloText = "Hello from an ordinary Swing application. Arguments: ";

// korvane-pack with the JDK fixed, so every run uses the same jar/jdeps/jlink.
kt::RunResult pack(const Strings& args, const kt::Env& extra = {}) {
    // The tool is argv[0] and the caller's options follow in the order given, which matters where
    // a case repeats an option such as --add-launcher.
    Strings argv{KV_PACK_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    kt::RunOptions options;
    options.env = {{"JAVA_HOME", kt::openjdk17Home()}, {"SOURCE_DATE_EPOCH", std::nullopt}};
    // The caller's variables go in last and so replace the defaults above. Debs::make passes
    // SOURCE_DATE_EPOCH=1700000000 this way, over the entry without a value that the other
    // packagings get.
    for (const auto& [k, v] : extra) options.env[k] = v;
    options.timeoutSeconds = 600;
    return kt::run(argv, options);
}

// The first list is taken by value, so the caller's own stays as it was.
// ControlDesktopFilesAndDpkgRoot relies on this to put the same dpkg options before -i and later
// before -r.
Strings concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs a helper program in the test's own environment. It checks nothing itself: a caller that
// needs success has to look at the result's status.
kt::RunResult tool(const Strings& argv, int timeoutSeconds = 300) {
    kt::RunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    return kt::run(argv, options);
}

// A folder that does not exist gives an empty list, because the iterator is built with an error
// code instead of throwing. The interrupted cases depend on it: they poll --dest before
// korvane-pack has made it, and accept it afterwards either gone or empty. The order of the names
// is whatever the file system gives.
Strings listing(const std::string& dir) {
    Strings out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    return out;
}

// Unpacks one entry with the JDK's jar tool, which extracts into its current folder, hence the
// cwd. The jar's path must therefore be absolute. The extracted file stays in work, and
// PackLayouts reads it there a second time, line by line.
std::string manifestOf(const std::string& jar, const std::string& work) {
    kt::makeDirs(work);
    kt::RunOptions options;
    options.cwd = work;
    kt::run({kt::openjdk17Home() + "/bin/jar", "xf", jar, "META-INF/MANIFEST.MF"}, options);
    return kt::readFile(work + "/META-INF/MANIFEST.MF");
}

// The inputs: each application in a folder of its own, an icon, a splash and
// a file type, made once for the whole file.
struct Inputs {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // paths below are built from this folder. PackRefuses later adds its bad files here, beside
    // the two application folders and not inside them.
    kt::TempDir dir;
    std::string swing = dir / "swingset2";
    std::string hello = dir / "hello";
    std::string icon = dir / "icon.png";
    std::string splash = dir / "splash.png";
    std::string association = dir / "kvdoc.properties";
    Inputs() {
        kt::makeDirs(swing);
        kt::makeDirs(hello);
        fs::copy_file(kSwingSet2, swing + "/SwingSet2.jar");
        fs::copy_file(KV_HELLO_JAR, hello + "/hello-swing.jar");
        // The size decides where the icon lands: a 64x64 picture is expected later under
        // share/icons/hicolor/64x64. The PNG24 prefix makes convert write plain RGB, where it
        // might otherwise choose a palette for a single colour.
        tool({"/usr/bin/convert", "-size", "64x64", "xc:#2060c0", "PNG24:" + icon});
        tool({"/usr/bin/convert", "-size", "240x120", "xc:#ff0000", "PNG24:" + splash});
        // These values come back in three places: the type in the desktop entry's MimeType line,
        // the type and extension in the shared-mime-info package, and from there as
        // "application/x-kvpack-doc:*.kvdoc" in the generated globs2.
        kt::writeFile(association, "mime-type=application/x-kvpack-doc\nextension=kvdoc\ndescription=Korvane pack test document\n");
    }
};

// Made on first use and removed as the test program ends.
Inputs& inputs() {
    // The pointer is filled only once the constructor has finished. If that throws, the pointer is
    // still null and the next case tries again, so no case ever sees half-made inputs.
    static std::unique_ptr<Inputs> made;
    if (!made) made = std::make_unique<Inputs>();
    return *made;
}

// ---------------------------------------------------------------------------
// App images, packaged once for all cases below.

struct AppImages {
    // Holds both images side by side and must be declared before the two paths built from it.
    // Cases may run what is in here, but anything they write besides belongs in a folder of their
    // own or after the check of what --dest holds.
    kt::TempDir dest;
    // The place where the image is expected, not proof that it is there. Each case that uses it
    // first asserts that the launcher exists and prints the collected output if it does not.
    std::string swing = dest / "KvSwing";
    std::string hello = dest / "KvHello";
    // Standard output and error of the two packagings, kept because they run inside whichever case
    // comes first, while a later case may be the one that has to explain a missing image.
    std::string swingOut, helloOut;
};

// Packages both applications on the first call and hands out the same images afterwards. The exit
// statuses are not asserted here, since gtest's ASSERT macros only work in functions that return
// void; the callers check for the launcher files instead.
AppImages& appImages() {
    static std::unique_ptr<AppImages> made;
    if (!made) {
        made = std::make_unique<AppImages>();
        Inputs& in = inputs();
        // This image turns on the desktop features together: icon, splash, file type, single
        // instance and exit hook. The --java-options value also tests quoting: -Xmx256m
        // -Dkv.pack="two words" has to become two lines of the .ini, the second being
        // -Dkv.pack=two words, without the quotes.
        auto a = pack({"--input", in.swing, "--main-jar", "SwingSet2.jar", "--name", "KvSwing", "--dest", made->dest.path(),
                       "--icon", in.icon, "--splash", in.splash, "--file-associations", in.association,
                       "--single-instance", "--exit-hook", "--java-options", "-Xmx256m -Dkv.pack=\"two words\""});
        made->swingOut = a.out + a.err;
        // The counterpart, with few options: no startup cache, a --main-class equal to the one in
        // the jar's manifest, and --open-files without --single-instance, so that the .ini shows
        // what the tool leaves out and what it adds by itself.
        auto b = pack({"--input", in.hello, "--main-jar", "hello-swing.jar", "--name", "KvHello", "--dest",
                       made->dest.path(), "--no-startup-cache", "--main-class", "HelloSwing", "--open-files",
                       "HelloSwing#openFiles"});
        made->helloOut = b.out + b.err;
    }
    return *made;
}

TEST(PackAppImage, LaysOutTheInstallationAsReadmeDescribesIt) {
    // The rest of the case only reads the finished images, apart from two scratch folders, mf and
    // mime, which it makes in their common parent folder.
    AppImages& images = appImages();
    ASSERT_TRUE(kt::exists(images.swing + "/KvSwing")) << images.swingOut;
    ASSERT_TRUE(kt::exists(images.hello + "/KvHello")) << images.helloOut;
    const std::string s = images.swing;
    // No --app-id was given, so the identifier is made from the name: local.unknown, the name in
    // lower case, then the name itself, which gives local.unknown.kvswing.KvSwing. The AppStream
    // file is named after it, while the desktop entry and the icon are named after the launcher.
    for (std::string f : {"KvSwing", "KvSwing.ini", "app/SwingSet2.jar", "plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar",
                          "plugins/" KV_FRAGMENT "/korvane_" KV_VERSION ".so", "plugins/KvSwing.splash_1.0.0/splash.png",
                          "share/applications/KvSwing.desktop", "share/icons/hicolor/64x64/apps/KvSwing.png",
                          "share/metainfo/local.unknown.kvswing.KvSwing.metainfo.xml", "share/mime/packages/KvSwing.xml"})
        EXPECT_TRUE(kt::exists(s + "/" + f)) << f;
    EXPECT_FALSE(kt::exists(s + "/jre")) << "a system runtime ships none";
    // The execute bit is checked apart from the file's existence. Even for root, access refuses
    // X_OK on a regular file that has no execute bit at all.
    EXPECT_EQ(access((s + "/KvSwing").c_str(), X_OK), 0);
    // Only the finished image is left in --dest.
    std::set<std::string> left;
    // This has to come before the scratch folders mf and mime are made below in the same place, or
    // they would count as leftovers. The set makes the comparison independent of the order in
    // which the folder is read.
    for (const auto& n : listing(images.dest.path())) left.insert(n);
    EXPECT_EQ(left, (std::set<std::string>{"KvHello", "KvSwing"}));

    // The file is compared as a whole because its order carries meaning. An option and its value
    // take a line each, and what follows -vmargs goes to the Java VM, so a launcher option written
    // after that line would never reach the launcher.
    EXPECT_EQ(kt::readLines(s + "/KvSwing.ini"),
              (Strings{"# KvSwing: written by korvane-pack " KV_VERSION, "-name", "KvSwing", "-showsplash", "KvSwing.splash",
                       "--launcher.defaultAction", "openFile", "--launcher.startupCache", "--launcher.exitHook",
                       "--launcher.appId", "local.unknown.kvswing.KvSwing", "--launcher.requiredJavaVersion", "17", "-vmargs",
                       "-Xmx256m", "-Dkv.pack=two words"}));
    // --main-class names the manifest's own class: no property for it; no cache when turned off.
    Strings hello = kt::readLines(images.hello + "/KvHello.ini");
    EXPECT_EQ(std::count(hello.begin(), hello.end(), "--launcher.startupCache"), 0);
    // With 0 as its second argument rfind looks at the start of the line only: it returns 0 for a
    // line with this prefix and npos otherwise.
    for (const auto& line : hello) EXPECT_EQ(line.rfind("-Dkorvane.app.classpath=", 0), std::string::npos) << line;
    for (const auto& line : hello) EXPECT_EQ(line.rfind("-Dkorvane.app.main=", 0), std::string::npos) << line;
    // The handler is passed as a system property, and exactly one such line may be there. A count
    // is used so that a doubled line fails as well as a missing one.
    EXPECT_EQ(std::count(hello.begin(), hello.end(), "-Dkorvane.app.openFiles=HelloSwing#openFiles"), 1);
    EXPECT_EQ(std::count(hello.begin(), hello.end(), "--launcher.defaultAction"), 1) << "--open-files implies --single-instance";

    // The launcher jar names the application's jars relative to plugins/.
    std::string manifest = manifestOf(s + "/plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar", images.dest / "mf");
    EXPECT_NE(manifest.find("Class-Path: ../app/SwingSet2.jar"), std::string::npos) << manifest;
    // The VM starts Korvane's own class, not the application's. The application's jar is reached
    // through the Class-Path entry checked above.
    EXPECT_NE(manifest.find("Main-Class: org.korvane.pravint.app.AppLauncher"), std::string::npos) << manifest;

    // In an app image the entry has to use absolute paths, as nothing puts the launcher on PATH or
    // the icon into a theme. The .deb's entry, checked further down, names both without a path.
    std::string entry = kt::readFile(s + "/share/applications/KvSwing.desktop");
    for (const std::string& line : Strings{"Exec=" + s + "/KvSwing %F", "StartupWMClass=KvSwing", "MimeType=application/x-kvpack-doc;",
                             "Icon=" + s + "/share/icons/hicolor/64x64/apps/KvSwing.png"})
        EXPECT_NE(entry.find(line + "\n"), std::string::npos) << line << " in\n" << entry;
    auto v = tool({"desktop-file-validate", s + "/share/applications/KvSwing.desktop"});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    // desktop-file-validate ends with 0 when it has only warnings or hints to give, so the status
    // alone would let those through. Empty output is required too.
    EXPECT_EQ(v.out + v.err, "");
    // With --no-net appstreamcli does not try to reach the addresses named in the file, so the
    // result does not depend on a connection.
    auto a = tool({"appstreamcli", "validate", "--no-net", s + "/share/metainfo/local.unknown.kvswing.KvSwing.metainfo.xml"});
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    // shared-mime-info takes the type and maps the extension to it.
    kt::makeDirs(images.dest / "mime/packages");
    // update-mime-database expects a folder with packages/ in it and writes its results beside
    // that. Working on a copy keeps those files out of the image's own share/mime.
    fs::copy_file(s + "/share/mime/packages/KvSwing.xml", images.dest / "mime/packages/KvSwing.xml");
    auto m = tool({"update-mime-database", images.dest / "mime"});
    EXPECT_EQ(m.status, 0) << m.err;
    // A line of globs2 is weight, type and pattern with colons between them. Only the last two are
    // searched for, so the weight may be anything.
    EXPECT_NE(kt::readFile(images.dest / "mime/globs2").find("application/x-kvpack-doc:*.kvdoc"), std::string::npos);
}

// How -vm names Java. For InProcess it is libjvm.so, which the launcher loads into its own
// process; for Child it is bin/java, which runs as a separate process. The two take different ways
// to start and to pass on the exit status, so each application goes through both.
enum class Mode { InProcess, Child };
struct RunCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within the suite.
    const char* label;
    // Chooses the image, the window title to wait for, and which of the two tests decides that the
    // window is drawn.
    bool swing;
    Mode mode;
};
// gtest finds this function through the argument's namespace. Without it a parameter would be
// printed as its raw bytes, including a pointer that may change from run to run.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }

class PackAppImageRun : public ::testing::TestWithParam<RunCase> {};

// Started as a user starts it, the window comes up and is drawn, and closing
// it ends the launcher with 0.
TEST_P(PackAppImageRun, OpensItsWindow) {
    const RunCase& c = GetParam();
    AppImages& images = appImages();
    std::string dir = c.swing ? images.swing : images.hello;
    std::string exe = dir + (c.swing ? "/KvSwing" : "/KvHello");
    ASSERT_TRUE(kt::exists(exe)) << images.swingOut << images.helloOut;
    // Each case has a display of its own, so a window found by its title can only come from the
    // process started here. The locals are destroyed in reverse order: the application first, then
    // its folder, then the display.
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    kt::Screen screen{xvfb.display()};
    kt::TempDir run;
    kt::makeDirs(run / "rt");
    // The folder handed to gtkEnv is open to its owner alone, the mode the XDG rules demand of a
    // runtime folder. makeDirs takes no mode, hence the separate step.
    chmod((run / "rt").c_str(), 0700);
    kt::Env env = ph::gtkEnv(xvfb.display(), "0", run / "rt");
    // Home and cache lie in the case's own folder. Nothing is read from or written to the real
    // ones, and no case finds a startup cache left by the one before.
    env["HOME"] = run.path();
    env["XDG_CACHE_HOME"] = run / "cache";
    env["HELLO_SWING_MS"] = "600000";
    // For example, InProcess gives <JDK home>/lib/server/libjvm.so and Child gives <JDK
    // home>/bin/java. Naming the VM on the command line keeps the case independent of the Java
    // found on PATH.
    std::string vm = kt::openjdk17Home() + (c.mode == Mode::InProcess ? "/lib/server/libjvm.so" : "/bin/java");
    ph::Process app({exe, "--launcher.suppressErrors", "-vm", vm, "first"}, env, run.path(), "app");

    std::string title = c.swing ? "SwingSet2" : "Hello Swing";
    std::string window = screen.waitForWindow(title, 120000);
    ASSERT_FALSE(window.empty()) << app.err();
    auto g = screen.geometry(window);
    // A window can be listed well before its content is painted, so the picture is taken again and
    // again until it passes or a minute is over. Reading every fourth pixel both ways is enough:
    // an 800x600 window still gives 200 x 150 = 30000 samples.
    EXPECT_TRUE(kt::waitFor(
        [&] {
            auto shot = screen.shot(run / "shot.ppm");
            std::set<int> colours;
            bool helloGreen = false;
            for (int y = g.y; y < g.y + g.height; y += 4)
                for (int x = g.x; x < g.x + g.width; x += 4) {
                    kt::Rgb p = shot.at(x, y);
                    // Packs a pixel into one number so that the set counts distinct colours; red
                    // E8, green F0 and blue E0 become 0xE8F0E0.
                    colours.insert(p.r << 16 | p.g << 8 | p.b);
                    helloGreen = helloGreen || (p.r == 0xE8 && p.g == 0xF0 && p.b == 0xE0);
                }
            // SwingSet2 has to show more than 30 different colours, which a blank or merely filled
            // window cannot. The small application is known by its one background colour instead,
            // as it may never have that many.
            return c.swing ? colours.size() > 30 : helloGreen;
        },
        60000))
        << title << " is not drawn";
    // The close request must itself succeed. If it failed unnoticed, the wait below would run out
    // and look like an application that does not end.
    auto closed = screen.tool({ph::wmclosePath(), window});
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(app.wait(60000), 0) << app.err();
}

INSTANTIATE_TEST_SUITE_P(Apps, PackAppImageRun,
                         ::testing::Values(RunCase{"SwingSet2InProcess", true, Mode::InProcess},
                                           RunCase{"SwingSet2Child", true, Mode::Child},
                                           RunCase{"HelloInProcess", false, Mode::InProcess},
                                           RunCase{"HelloChild", false, Mode::Child}),
                         [](const auto& info) { return std::string(info.param.label); });

// --open-files: a later start with a file hands it to the running instance
// (over a private bus) and ends at once; the application's handler gets it.
TEST(PackAppImage, SingleInstanceHandsALaterStartsFileToTheRunningOne) {
    // Uses the hello image, which was packaged with --open-files alone; the single-instance option
    // in its .ini was added by the tool.
    AppImages& images = appImages();
    std::string exe = images.hello + "/KvHello";
    ASSERT_TRUE(kt::exists(exe)) << images.helloOut;
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    // The two starts find each other over this bus. With one of its own the case can neither meet
    // an instance in the tester's session nor leave a name owned there.
    kt::DbusDaemon bus;
    ASSERT_TRUE(bus.ok());
    kt::Screen screen{xvfb.display()};
    kt::TempDir run;
    kt::makeDirs(run / "rt");
    chmod((run / "rt").c_str(), 0700);
    kt::Env env = ph::gtkEnv(xvfb.display(), "0", run / "rt");
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    env["HOME"] = run.path();
    env["HELLO_SWING_MS"] = "600000";
    env["HELLO_SWING_API"] = "0";  // only the packaged -Dkorvane.app.openFiles registers the handler
    env["HELLO_SWING_RECORD"] = run / "record.txt";
    // The packaged .ini names no VM: java is found on PATH, a child process.
    ph::Process first({exe}, env, run.path(), "first");
    std::string window = screen.waitForWindow("Hello Swing", 120000);
    ASSERT_FALSE(window.empty()) << first.err();
    // The window may be up before the launcher owns its name on the bus. A second start in between
    // would find nobody to hand its file to and could open an application of its own, so the case
    // waits for the name, here the default identifier made from KvHello.
    bool owned = kt::waitFor([&] { return kt::busNameOwned(bus.address(), "local.unknown.kvhello.KvHello"); }, 60000);
    ASSERT_TRUE(owned) << "the instance never owned its bus name: " << first.err();
    // The file is there before the second start names it, so a missing file cannot be the reason
    // for a failed handover.
    kt::writeFile(run / "later.txt", "handed over\n");
    kt::RunOptions options;
    options.env = env;
    options.cwd = run.path();
    options.timeoutSeconds = 60;
    // kt::run comes back only when the second launcher has ended. Had it become an instance of its
    // own with a window, it would not end within the 60 seconds allowed here.
    auto second = kt::run({exe, run / "later.txt"}, options);
    // The record file exists from the moment it is opened, before its line is written.
    bool handed = kt::waitFor(
        [&] {
            return kt::exists(run / "record.txt") &&
                   kt::readFile(run / "record.txt").find("open " + run / "later.txt") != std::string::npos;
        },
        20000);
    EXPECT_TRUE(handed) << kt::readFile(run / "record.txt") << second.out << second.err << first.err();
    // The second launcher's own result is checked after the handover, so a failure shows whether
    // the file arrived, the process ended badly, or both.
    EXPECT_EQ(second.status, 0) << second.err;
    screen.tool({ph::wmclosePath(), window});
    // Another window of the same title may still be open. Each one still listed is closed as well,
    // since one left over would keep the first instance from ending.
    for (const auto& w : screen.windows("Hello Swing")) screen.tool({ph::wmclosePath(), w});
    EXPECT_EQ(first.wait(60000), 0) << first.err();
}

// ---------------------------------------------------------------------------
// The x86-64 .deb, packaged twice with the same SOURCE_DATE_EPOCH.

struct Debs {
    kt::TempDir dir;
    // The path of the first package, and the output of each packaging so far. make appends to out,
    // so a failing case can print what both runs said.
    std::string first, out;
    // The name as given and the Debian package name the tool derives from it by lower-casing.
    // Files under /opt and /usr/bin carry the first; dpkg -r and /usr/share/doc need the second.
    std::string name = "KvPackSwing", package = "kvpackswing";
    // One packaging into dir/d; returns the .deb.
    std::string make(const std::string& d) {
        Inputs& in = inputs();
        // The application's terms, with an empty line and a Windows line end.
        std::string terms = dir / "terms.txt";
        kt::writeFile(terms, "KvPackSwing terms\n\nUse it for tests only.\r\n");
        auto r = pack({"--input", in.swing, "--main-jar", "SwingSet2.jar", "--name", name, "--type", "deb", "--arch",
                       "x86_64", "--app-version", "2.1", "--vendor", "Korvane Tests", "--copyright",
                       "2023 Korvane Tests", "--license-file", terms, "--app-id",
                       "org.korvane.tests.KvPackSwing", "--description", "Swing demonstration packaged for tests", "--icon",
                       in.icon, "--file-associations", in.association, "--single-instance", "--dest", dir / d},
                      {{"SOURCE_DATE_EPOCH", "1700000000"}});
        out += r.out + r.err;
        // The path is put together from the naming rule and returned whether or not the tool made
        // the file. Callers have to check that it exists before they read it.
        return dir / (d + "/kvpackswing_2.1_amd64.deb");
    }
};

// Packaged once per test program; the cases below share it.
Debs& debs() {
    static std::unique_ptr<Debs> made;
    if (!made) {
        made = std::make_unique<Debs>();
        // The first package goes to the subfolder "one". The comparison makes its second in "two",
        // so the shared one is never overwritten.
        made->first = made->make("one");
    }
    return *made;
}

TEST(PackDeb, TwoPackagingsAreByteIdentical) {
    Debs& d = debs();
    // Same inputs and same SOURCE_DATE_EPOCH, but another --dest and a later moment. Equal bytes
    // therefore also show that neither the target folder nor the clock finds its way into the
    // package.
    std::string second = d.make("two");
    ASSERT_TRUE(kt::exists(d.first)) << d.out;
    ASSERT_TRUE(kt::exists(second)) << d.out;
    std::string a = kt::readFile(d.first), b = kt::readFile(second);
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // at is the length of the common beginning; if one file is merely longer, it equals the size
    // of the shorter. The comparison is done inside EXPECT_TRUE because EXPECT_EQ would print both
    // packages byte by byte.
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << at;
}

// Tags lintian may still give, each with why it stays.
const std::map<std::string, std::string> kLintianAllowed = {
    {"dir-or-file-in-opt", "the installation lives in /opt/<name>, as a self-contained add-on application does"},
    {"jar-not-in-usr-share", "the jars belong to the installation in /opt, found relative to the launcher"},
    {"jar-contains-source", "SwingSet2.jar itself ships its sources; the application's jars are copied as given"},
};

TEST(PackDeb, PassesLintian) {
    Debs& d = debs();
    ASSERT_TRUE(kt::exists(d.first)) << d.out;
    // By default lintian cuts off a tag that occurs many times, which the option prevents. Its
    // exit status is left alone, as an allowed tag of error level would make it non-zero.
    auto r = tool({"lintian", "--no-tag-display-limit", d.first}, 600);
    std::istringstream in(r.out);
    int tags = 0;
    for (std::string line; std::getline(in, line);) {
        // "E: package: tag [context]"
        if (line.size() < 3 || line[1] != ':') continue;
        // Traced for "E: kvpackswing: dir-or-file-in-opt [opt/KvPackSwing/]": from the fourth
        // character on, the first word is "kvpackswing:" and the second "dir-or-file-in-opt",
        // which is looked up. The context in brackets is not read.
        std::istringstream words(line.substr(3));
        std::string pkg, tag;
        words >> pkg >> tag;
        ++tags;
        EXPECT_TRUE(kLintianAllowed.count(tag)) << line;
    }
    // The loop checks nothing when there is no output, so a lintian that failed to start would
    // pass. A package that lives in /opt is expected to give at least one of the allowed tags.
    EXPECT_GT(tags, 0) << "lintian said nothing: did it run? " << r.err;
}

TEST(PackDeb, ControlDesktopFilesAndDpkgRoot) {
    Debs& d = debs();
    ASSERT_TRUE(kt::exists(d.first)) << d.out;
    auto info = tool({"dpkg-deb", "-f", d.first});
    EXPECT_NE(info.out.find("Architecture: amd64\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Recommends: libgtk-3-0 | libgtk-4-1\n"), std::string::npos) << info.out;
    // Only the beginning of the version is compared, because the required C library depends on the
    // system the launchers were built on.
    EXPECT_NE(info.out.find("Depends: libc6 (>= 2."), std::string::npos) << info.out;
    // This package ships no runtime and so has to ask for one: Debian's own package first, or
    // whatever provides java17-runtime. The bundled ARM64 package below must not contain this.
    EXPECT_NE(info.out.find(", openjdk-17-jre | java17-runtime\n"), std::string::npos) << info.out;

    // dpkg itself installs it into a private root and removes it again.
    kt::TempDir root;
    // The least dpkg accepts as a database: the updates and info folders and a status file, which
    // may be empty when nothing is installed.
    kt::makeDirs(root / "var/lib/dpkg/updates");
    kt::makeDirs(root / "var/lib/dpkg/info");
    kt::writeFile(root / "var/lib/dpkg/status", "");
    // --force-not-root lets an ordinary user install into a folder of their own. --force-depends
    // is needed because the empty database knows no libc6 or Java. The log goes to /dev/null since
    // there is no log folder in this root.
    Strings dpkg{"dpkg", "--root=" + root.path(), "--force-not-root", "--force-depends", "--log=/dev/null"};
    auto i = tool(concat(dpkg, {"-i", d.first}));
    ASSERT_EQ(i.status, 0) << i.out << i.err;
    const std::string opt = root / ("opt/" + d.name);
    for (const std::string& f : Strings{"/" + d.name, "/" + d.name + ".ini", std::string("/app/SwingSet2.jar"),
                          std::string("/plugins/" KV_FRAGMENT "/korvane_" KV_VERSION ".so")})
        EXPECT_TRUE(kt::exists(opt + f)) << f;
    // The link is read and not followed. Its text is the path on the installed system, without the
    // private root in front, so following it here would lead to the real /opt.
    EXPECT_EQ(fs::read_symlink(root / ("usr/bin/" + d.name)).string(), "/opt/" + d.name + "/" + d.name);
    std::string entryFile = root / ("usr/share/applications/" + d.name + ".desktop");
    std::string entry = kt::readFile(entryFile);
    // Once installed, the launcher is reached through the link in /usr/bin and the icon through
    // the theme, so the entry gives bare names where the app image's has full paths.
    for (const std::string& line : Strings{"Exec=" + d.name + " %F", "Icon=" + d.name, "StartupWMClass=" + d.name})
        EXPECT_NE(entry.find(line + "\n"), std::string::npos) << line << " in\n" << entry;
    auto v = tool({"desktop-file-validate", entryFile});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_EQ(v.out + v.err, "");
    auto a = tool({"appstreamcli", "validate", "--no-net", root / "usr/share/metainfo/org.korvane.tests.KvPackSwing.metainfo.xml"});
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    EXPECT_TRUE(kt::exists(root / ("usr/share/icons/hicolor/64x64/apps/" + d.name + ".png")));
    EXPECT_TRUE(kt::exists(root / ("usr/share/mime/packages/" + d.name + ".xml")));

    // dpkg -r takes the package name, kvpackswing, not the application's. It would leave files
    // marked as configuration in place, so the check that the /opt folder is gone also shows that
    // the .ini is not one of those.
    auto r = tool(concat(dpkg, {"-r", d.package}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(kt::exists(opt));
    EXPECT_FALSE(kt::exists(root / ("usr/bin/" + d.name)));
    EXPECT_FALSE(kt::exists(entryFile));
}

// The copyright file in Debian's machine-readable form: the application's
// paragraph with its notice and terms, then Korvane's, naming files the
// package really holds.
TEST(PackDeb, CopyrightFileNamesTheApplicationsAndKorvanesLicences) {
    Debs& d = debs();
    ASSERT_TRUE(kt::exists(d.first)) << d.out;
    kt::TempDir root;
    auto x = tool({"dpkg-deb", "-x", d.first, root.path()});
    ASSERT_EQ(x.status, 0) << x.err;
    std::string text = kt::readFile(root / ("usr/share/doc/" + d.package + "/copyright"));
    // Starts with one empty paragraph, and each empty line opens another. An empty line too many,
    // at the end or inside the terms, therefore changes the count of three checked below.
    std::vector<Strings> paragraphs(1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) paragraphs.emplace_back();
        else paragraphs.back().push_back(line);
    }
    ASSERT_EQ(paragraphs.size(), 3u) << text;
    EXPECT_EQ(paragraphs[0].at(0), "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    // The paragraph is compared whole. Lines of a field's text begin with one blank, and an empty
    // line is written as " .", because a really empty one would end the paragraph in this format.
    EXPECT_EQ(paragraphs[1], (Strings{"Files: *", "Copyright: 2023 Korvane Tests", "License: KvPackSwing-license",
                                      " KvPackSwing terms", " .", " Use it for tests only."}))
        << text;
    const Strings& korvane = paragraphs[2];
    ASSERT_GE(korvane.size(), 4u) << text;
    EXPECT_EQ(korvane.at(0).rfind("Files: ", 0), 0u) << text;
    // "Files: " is seven characters long, so the first path begins at index 7. The others stand on
    // lines of their own, each after one blank.
    Strings files = {korvane.at(0).substr(7)};
    // Stops at the first line that does not begin with a blank, which is the next field. Looking
    // at character 0 needs no check for an empty line, as those were taken as separators and never
    // stored.
    for (size_t i = 1; i < korvane.size() && korvane[i][0] == ' '; ++i) files.push_back(korvane[i].substr(1));
    EXPECT_EQ(files, (Strings{"opt/" + d.name + "/" + d.name, "opt/" + d.name + "/plugins/" KV_FRAGMENT "/korvane_" KV_VERSION ".so",
                              "opt/" + d.name + "/plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar"}));
    // The listed paths have no leading slash, so they can be put straight after the folder the
    // package was unpacked into.
    for (const auto& f : files) EXPECT_TRUE(kt::exists(root / f)) << f;
    EXPECT_NE(std::find(korvane.begin(), korvane.end(), "License: Apache-2.0"), korvane.end()) << text;
    EXPECT_TRUE(kt::exists("/usr/share/common-licenses/Apache-2.0"));
}

// dpkg -i on this machine, retried while another dpkg holds the lock.
kt::RunResult dpkgSystem(const Strings& args) {
    kt::RunResult r;
    // Up to 60 attempts with five seconds after each locked one, so about five minutes of waiting
    // at most. A failure whose message does not mention a lock is returned at once, and after the
    // last attempt the caller gets that attempt's result.
    for (int attempt = 0; attempt < 60; ++attempt) {
        r = tool(concat({"dpkg"}, args), 300);
        if (r.status == 0 || (r.err.find("lock") == std::string::npos)) return r;
        sleep(5);
    }
    return r;
}

TEST(PackDeb, InstalledStartsFromItsDesktopEntryAndLeavesNothingBehind) {
    // This case changes the machine it runs on, unlike the private root used above, so it runs
    // only as root.
    if (geteuid() != 0) GTEST_SKIP() << "installing with dpkg -i needs root";
    Debs& d = debs();
    ASSERT_TRUE(kt::exists(d.first)) << d.out;
    auto i = dpkgSystem({"-i", d.first});
    ASSERT_EQ(i.status, 0) << i.out << i.err;
    // Takes the package off again however the case ends, since a failed ASSERT returns early from
    // the function. It is created right after the installation succeeded and before the display,
    // so it runs after everything declared later is gone. When the case itself has already removed
    // the package, the outcome of this second attempt is ignored.
    struct Removal {
        std::string package;
        ~Removal() { dpkgSystem({"-r", package}); }
    } removal{d.package};

    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    kt::Screen screen{xvfb.display()};
    kt::TempDir run;
    kt::makeDirs(run / "rt");
    chmod((run / "rt").c_str(), 0700);
    kt::Env env = ph::gtkEnv(xvfb.display(), "0", run / "rt");
    env["HOME"] = run.path();
    env["XDG_CACHE_HOME"] = run / "cache";
    // A desktop's short PATH: the launcher finds Java through /usr/bin or /usr/lib/jvm.
    env["PATH"] = "/usr/bin:/bin";
    // In the background: the application it starts keeps gtk-launch's output open.
    ph::Process launcher({"/usr/bin/gtk-launch", d.name}, env, run.path(), "gtk-launch");
    std::string window = screen.waitForWindow("SwingSet2", 120000);
    ASSERT_FALSE(window.empty()) << "no window from gtk-launch " << d.name << ": " << launcher.err();
    screen.tool({ph::wmclosePath(), window});
    // The application was started by gtk-launch and is no child of this process, so its exit
    // status cannot be waited for. The disappearance of its window is taken as the end before the
    // package is removed.
    EXPECT_TRUE(kt::waitFor([&] { return screen.windows("SwingSet2").empty(); }, 30000));

    // Removed here by hand, not left to the destructor, because the paths below have to be checked
    // after the removal and its status matters.
    auto r = dpkgSystem({"-r", d.package});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& p : Strings{"/opt/" + d.name, "/usr/bin/" + d.name, "/usr/share/applications/" + d.name + ".desktop",
                          "/usr/share/metainfo/org.korvane.tests.KvPackSwing.metainfo.xml",
                          "/usr/share/doc/" + d.package})
        EXPECT_FALSE(kt::exists(p)) << p << " left after dpkg -r";
}

// ---------------------------------------------------------------------------
// ARM64 from this x86-64 machine: the cross build's launchers, a runtime made
// by this JDK's jlink from the arm64 JDK's modules.

TEST(PackArm64, BundledRuntimeIsAArch64AndStartsUnderEmulation) {
    std::string launchers = KV_PACK_DATA "/aarch64";
    // Both this and the next check skip instead of failing: the ARM64 launchers and the arm64
    // JDK's modules come from separate steps that an ordinary x86-64 setup may not have done.
    if (!kt::exists(launchers + "/korvane"))
        GTEST_SKIP() << launchers << " is missing: scripts/test runs this case again after the arm64 cross build";
    if (!kt::exists("/usr/lib/jvm/java-17-openjdk-arm64/jmods/java.base.jmod"))
        GTEST_SKIP() << "the arm64 JDK's jmods are missing: scripts/deps installs openjdk-17-jdk-headless:arm64";
    kt::TempDir dest;
    // No --app-version is given, so the default 1.0 appears in the file name, and aarch64 turns
    // into Debian's arm64: kvhelloarm_1.0_arm64.deb.
    auto made = pack({"--input", inputs().hello, "--main-jar", "hello-swing.jar", "--name", "KvHelloArm", "--type", "deb",
                      "--arch", "aarch64", "--runtime", "bundled", "--splash", inputs().splash, "--dest", dest.path()});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::string deb = dest / "kvhelloarm_1.0_arm64.deb";
    ASSERT_TRUE(kt::exists(deb)) << made.out;
    auto info = tool({"dpkg-deb", "-f", deb});
    EXPECT_NE(info.out.find("Architecture: arm64\n"), std::string::npos) << info.out;
    // The bundled runtime's libraries become dependencies; no Java package is needed.
    EXPECT_NE(info.out.find("libx11-6"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("java17-runtime"), std::string::npos) << info.out;

    kt::TempDir root;
    ASSERT_EQ(tool({"dpkg-deb", "-x", deb, root.path()}).status, 0);
    std::string opt = root / "opt/KvHelloArm";
    // One file from each source: the launcher and its library from the cross build, and java,
    // libjvm and the window library from the runtime. A mistake that took modules from the x86-64
    // JDK would show in the last three.
    for (const std::string& f : Strings{"/KvHelloArm", "/plugins/org.korvane.pravint.launcher.gtk.linux.aarch64_" KV_VERSION "/korvane_" KV_VERSION ".so",
                          std::string("/jre/bin/java"), std::string("/jre/lib/server/libjvm.so"),
                          std::string("/jre/lib/libawt_xawt.so")}) {
        // The machine type is read from the ELF header, which needs no emulation, so this part
        // also runs for an ordinary user. The text is compared with readelf's own column spacing.
        auto h = tool({"readelf", "-h", opt + f});
        EXPECT_NE(h.out.find("Machine:                           AArch64"), std::string::npos) << f << "\n" << h.out << h.err;
    }
    EXPECT_TRUE(kt::exists(opt + "/plugins/KvHelloArm.splash_1.0.0/splash.png"));

    // Stands after the checks of the files, so those have been made even where the emulated start
    // has to be left out.
    if (geteuid() != 0) GTEST_SKIP() << "starting arm64 programs through scripts/arm64-run needs root";
    kt::RunOptions options;
    // Without a display the application prints its line and ends by itself. The expected text
    // names this, "(no display, so no window)", and a DISPLAY inherited from the tester would
    // change it.
    options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"HOME", root.path()},
                   {"XDG_CACHE_HOME", root / "cache"}, {"LD_LIBRARY_PATH", std::nullopt}};
    options.timeoutSeconds = 300;
    auto r = kt::run({kt::sourceDir() + "/scripts/arm64-run", opt + "/KvHelloArm", "--launcher.suppressErrors", "one", "two"},
                     options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(kHelloText) + "one two (no display, so no window)"), std::string::npos) << r.out << r.err;
}

// A name as a menu shows it: the entry's Name, the launcher's file, the
// package and the window class derived from it; a one-letter name for an
// app image, which has no package name to obey Debian's rules.
TEST(PackNames, AnyOneLineNameAndTheNamesDerivedFromIt) {
    kt::TempDir dest;
    // "My Notes" gives four names by different rules: the launcher My-Notes, the package my-notes,
    // and local.unknown.my_notes.My_Notes, where underscores replace the blank.
    auto r = pack({"--input", inputs().hello, "--main-jar", "hello-swing.jar", "--name", "My Notes", "--dest", dest.path(),
                   "--verbose"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(kt::text(packNamesMsg, "My Notes", "My-Notes", "my-notes", "local.unknown.my_notes.My_Notes")),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kt::text(packStepMsg, "reading the jars")), std::string::npos) << r.err;
    std::string image = dest / "My-Notes";
    // Standard output must be exactly these two messages, even with --verbose. The steps and the
    // derived names go to standard error, so a script can rely on what it reads from standard
    // output.
    EXPECT_EQ(r.out, kt::text(packMadeMsg, image.c_str()) + kt::text(packRunImageMsg, (image + "/My-Notes").c_str(), image.c_str()));
    std::string entry = kt::readFile(image + "/share/applications/My-Notes.desktop");
    // The line break in front matters as much as the one behind: without it "Name=My Notes" would
    // also be found inside a line such as "GenericName=My Notes".
    for (std::string line : {"Name=My Notes", "StartupWMClass=My-Notes", "StartupNotify=true"})
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << entry;
    auto v = tool({"desktop-file-validate", image + "/share/applications/My-Notes.desktop"});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    // The third line of the .ini is the value of -name, after the comment line and the option
    // itself. It has to be the name as typed, with its blank, not the launcher's file name.
    EXPECT_EQ(kt::readLines(image + "/My-Notes.ini")[2], "My Notes");

    // The window's class is what the entry says.
    kt::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    kt::Screen screen{xvfb.display()};
    kt::TempDir run;
    kt::makeDirs(run / "rt");
    chmod((run / "rt").c_str(), 0700);
    kt::Env env = ph::gtkEnv(xvfb.display(), "0", run / "rt");
    env["HOME"] = run.path();
    env["HELLO_SWING_MS"] = "600000";
    ph::Process app({image + "/My-Notes", "--launcher.suppressErrors", "-vm", kt::openjdk17Home() + "/bin/java"}, env,
                    run.path(), "app");
    std::string window = screen.waitForWindow("Hello Swing", 120000);
    ASSERT_FALSE(window.empty()) << app.err();
    // xprop prints the window's instance and class names in quotes. A desktop matches them with
    // StartupWMClass to group the window with its menu entry, so this value and the one in the
    // entry must stay the same.
    auto cls = screen.tool({"xprop", "-id", window, "WM_CLASS"});
    EXPECT_NE(cls.out.find("\"My-Notes\""), std::string::npos) << cls.out;
    ASSERT_EQ(screen.tool({ph::wmclosePath(), window}).status, 0);
    EXPECT_EQ(app.wait(60000), 0) << app.err();

    // Goes to the same --dest as the image above, so it also shows that a folder which already
    // holds another application is accepted.
    auto one = pack({"--input", inputs().hello, "--main-jar", "hello-swing.jar", "--name", "A", "--dest", dest.path()});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(kt::exists(dest / "A/A"));
}

// jpackage's options for a prepared runtime, the package's fields and the
// packager's own files: a jlink image bundled as it is (stripped, Debian's
// modes), the revision in the version and file name, the home page in the
// control file and AppStream, --install-dir, and --resource-dir's entry,
// copyright and manual page instead of korvane-pack's.
TEST(PackOptions, RuntimeImageReleaseAboutUrlAndResourceDir) {
    kt::TempDir dir;
    std::string jdk = kt::openjdk17Home();
    // The runtime is made by jlink directly and not by korvane-pack. java.desktop carries Swing,
    // and leaving out manual pages and header files keeps the image small.
    ASSERT_EQ(tool({jdk + "/bin/jlink", "--add-modules", "java.desktop,jdk.unsupported", "--output", dir / "image",
                    "--no-man-pages", "--no-header-files"}, 600).status, 0);
    kt::writeFile(dir / "res/KvOwn.desktop", "[Desktop Entry]\nType=Application\nName=The packager's own\nExec=KvOwn\n");
    kt::writeFile(dir / "res/copyright", "Copyright the packager\n");
    kt::writeFile(dir / "res/KvOwn.1", ".TH KvOwn 1\n.SH NAME\nKvOwn \\- the packager's own page\n");
    auto r = pack({"--input", inputs().hello, "--main-jar", "hello-swing.jar", "--name", "KvOwn", "--type", "deb",
                   "--runtime-image", dir / "image", "--linux-app-release", "3", "--about-url", "https://example.org/kvown",
                   "--resource-dir", dir / "res", "--install-dir", "/opt/kv-vendor/kvown", "--dest", dir / "out"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // --linux-app-release 3 is the Debian revision, joined to the default version as 1.0-3, both
    // in the file name and in the control file.
    std::string deb = dir / "out/kvown_1.0-3_amd64.deb";
    ASSERT_TRUE(kt::exists(deb)) << r.out;
    // Asked for more than one field, dpkg-deb prints each with its name. Asked for one alone it
    // prints just the value, as the Version check in PackLaunchers expects.
    EXPECT_EQ(tool({"dpkg-deb", "-f", deb, "Version", "Homepage"}).out, "Version: 1.0-3\nHomepage: https://example.org/kvown\n");
    ASSERT_EQ(tool({"dpkg-deb", "-x", deb, dir / "root"}).status, 0);
    std::string root = dir / "root";
    EXPECT_EQ(kt::readFile(root + "/usr/share/applications/KvOwn.desktop"), kt::readFile(dir / "res/KvOwn.desktop"));
    EXPECT_NE(tool({"sh", "-c", "zcat " + root + "/usr/share/man/man1/KvOwn.1.gz"}).out.find("the packager's own page"),
              std::string::npos);
    EXPECT_NE(kt::readFile(root + "/usr/share/metainfo/local.unknown.kvown.KvOwn.metainfo.xml")
                  .find("<url type=\"homepage\">https://example.org/kvown</url>"),
              std::string::npos);
    // The image as given, but stripped and with Debian's modes.
    EXPECT_EQ(fs::read_symlink(root + "/usr/bin/KvOwn").string(), "/opt/kv-vendor/kvown/KvOwn");
    EXPECT_NE(kt::readFile(root + "/usr/share/doc/kvown/copyright").find("Copyright the packager"), std::string::npos);
    std::string jre = root + "/opt/kv-vendor/kvown/jre";
    // The release file describes the runtime. That it is unchanged shows the given image was
    // bundled and no new one made in its place.
    EXPECT_EQ(kt::readFile(jre + "/release"), kt::readFile(dir / "image/release"));
    // Debian wants ordinary files readable by all and writable by their owner, 0644, whatever mode
    // they had in the image.
    EXPECT_EQ(fs::status(jre + "/legal/java.base/LICENSE").permissions(), fs::perms(0644));
    // .symtab is the section that stripping removes. The symbols needed for loading are in
    // .dynsym, so the library still works without it.
    EXPECT_EQ(tool({"readelf", "-S", jre + "/lib/server/libjvm.so"}).out.find(".symtab"), std::string::npos) << "not stripped";
    kt::RunOptions options;
    options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"HOME", dir.path()}};
    // Run from the unpacked folder, not from /opt/kv-vendor. The launcher therefore has to find
    // its runtime and jars relative to itself, and the start proves that the stripped runtime
    // still works.
    auto run = kt::run({root + "/opt/kv-vendor/kvown/KvOwn", "one"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string(kHelloText) + "one"), std::string::npos) << run.out << run.err;
}

// ---------------------------------------------------------------------------
// Real layouts as Debian's packages of Java applications have them: fifty
// jars (more than one manifest line can name), a "Main-class:" manifest, the
// main jar an alias link to its versioned jar, a library linked in from
// outside, odd icon sizes, default arguments and $APPDIR.

struct Layouts {
    // As in Inputs, declared first because the input folder's path is built from it.
    kt::TempDir dir;
    std::string in = dir / "in";
    Layouts() {
        std::string jdk = kt::openjdk17Home() + "/bin/";
        // Prints one line each for the three things under test: the arguments joined by "|", so
        // that a wrong split shows; the property with $APPDIR in it; and a class from another jar,
        // loaded by name so that a class path without it fails at run time.
        kt::writeFile(dir / "src/Probe.java",
                      "public class Probe { public static void main(String[] a) throws Exception {\n"
                      "  System.out.println(\"args=\" + String.join(\"|\", a));\n"
                      "  System.out.println(\"base=\" + System.getProperty(\"kv.base\"));\n"
                      "  System.out.println(\"lib=\" + Class.forName(\"Lib\").getSimpleName()); } }\n");
        kt::writeFile(dir / "src/Lib.java", "public class Lib {}\n");
        // Attribute names in a manifest are not case-sensitive, so java accepts "Main-class", and
        // a tool that searches for "Main-Class" literally would find no main class here.
        kt::writeFile(dir / "manifest.txt", "Main-class: Probe\n");
        kt::makeDirs(in);
        kt::makeDirs(dir / "system");
        tool({jdk + "javac", "--release", "17", "-d", dir / "classes", dir / "src/Probe.java", dir / "src/Lib.java"});
        // Only Probe goes into the main jar. Lib is packed separately below, so the program cannot
        // find it without the other jars on the class path.
        tool({jdk + "jar", "--create", "--file", in + "/probe-1.0.jar", "--manifest", dir / "manifest.txt", "-C",
              dir / "classes", "Probe.class"});
        tool({jdk + "jar", "--create", "--file", dir / "system/lib.jar", "-C", dir / "classes", "Lib.class"});
        // Set so that the later check for 0644 means something: packaging has to drop the execute
        // bit.
        chmod((in + "/probe-1.0.jar").c_str(), 0755);
        // A relative link that stays inside the input and has to survive as a link. The next one
        // leads out of the folder to a jar, and its content has to be copied, since the target
        // will not exist on the user's machine.
        symlink("probe-1.0.jar", (in + "/probe.jar").c_str());
        symlink((dir / "system/lib.jar").c_str(), (in + "/lib.jar").c_str());
        // Each of these adds about 46 characters to Class-Path, some 2300 in all, while a manifest
        // line holds at most 72 bytes. The value must therefore be wrapped over many lines.
        for (int i = 1; i <= 50; ++i)
            fs::copy_file(dir / "system/lib.jar", in + "/filler-library-with-a-long-name-" + std::to_string(i) + ".jar");
        // Neither picture has a size the theme lists. 94x94 has to be padded to 96x96, and so has
        // 82x89, where the longer side decides.
        tool({"/usr/bin/convert", "-size", "94x94", "xc:#2060c0", "PNG24:" + dir / "icon94.png"});
        tool({"/usr/bin/convert", "-size", "82x89", "xc:#20c060", "PNG24:" + dir / "icon82x89.png"});
    }
};

TEST(PackLayouts, DebianShapedInputsPackAndRun) {
    Layouts l;
    struct Case {
        const char* label;
        const char* icon;
        const char* type;
    } cases[] = {
        {"AppImage94", "icon94.png", "app-image"},
        {"Deb82x89", "icon82x89.png", "deb"},
    };
    // Both kinds go through the same checks of icon, entry, links and manifest; only the app image
    // is also run.
    for (const auto& c : cases) {
        kt::TempDir dest;
        auto r = pack({"--input", l.in, "--main-jar", "probe.jar", "--name", "Probe", "--dest", dest.path(), "--icon",
                       l.dir / c.icon, "--type", c.type, "--arguments", "--no-intro --windowed", "--java-options",
                       "-Dkv.base=$APPDIR/data", "--linux-package-deps", "openjfx (>= 11)"});
        ASSERT_EQ(r.status, 0) << c.label << r.out << r.err;
        // For an app image the installation and its share folder are one tree. In a .deb they
        // separate into /opt/Probe and /usr/share, so both variables are pointed anew below and
        // the later checks need no distinction.
        std::string root = dest / "Probe", share = root + "/share";
        if (std::string(c.type) == "deb") {
            std::string deb = dest / "probe_1.0_amd64.deb";
            auto depends = tool({"dpkg-deb", "-f", deb, "Depends"});
            // The leading comma shows that the packager's relation was added to the computed ones
            // and did not replace them.
            EXPECT_NE(depends.out.find(", openjfx (>= 11)"), std::string::npos) << depends.out;
            ASSERT_EQ(tool({"dpkg-deb", "-x", deb, dest / "root"}).status, 0);
            root = dest / "root/opt/Probe";
            share = dest / "root/usr/share";
        }
        // Padded into the next size the hicolor theme lists.
        EXPECT_EQ(tool({"/usr/bin/identify", "-format", "%wx%h", share + "/icons/hicolor/96x96/apps/Probe.png"}).out, "96x96")
            << c.label;
        EXPECT_EQ(tool({"desktop-file-validate", share + "/applications/Probe.desktop"}).status, 0);
        EXPECT_NE(kt::readFile(share + "/applications/Probe.desktop").find("\nStartupNotify=true\n"), std::string::npos);

        // The alias stays a link; the versioned jar once, without the executable bit.
        EXPECT_EQ(fs::read_symlink(root + "/app/probe.jar").string(), "probe-1.0.jar") << c.label;
        EXPECT_EQ(fs::status(root + "/app/probe-1.0.jar").permissions(), fs::perms(0644)) << c.label;
        EXPECT_FALSE(fs::is_symlink(root + "/app/lib.jar")) << "a jar linked from outside is copied";
        std::string manifest = manifestOf(root + "/plugins/org.korvane.pravint.launcher_" KV_VERSION ".jar", dest / "mf");
        std::string joined;
        // Undoes the manifest's wrapping. A line that begins with a blank continues the one before
        // and is added without it; any other starts after a line break. So "Class-Path:
        // ../app/pro" and " be.jar" become one value again, and a search with a leading line break
        // finds only whole attributes.
        for (std::string line : kt::readLines(dest / "mf/META-INF/MANIFEST.MF")) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            joined += line.rfind(' ', 0) == 0 ? line.substr(1) : "\n" + line;
        }
        // The main jar comes first and under its alias, so its classes win over those of the
        // libraries. The check runs on past the first library to show that the two are separate
        // entries.
        EXPECT_NE(joined.find("\nClass-Path: ../app/probe.jar ../app/filler-library-with-a-long-name-1.jar"), std::string::npos)
            << joined;
        EXPECT_EQ(joined.find("probe-1.0.jar"), std::string::npos) << "the versioned jar is on the class path as its alias";

        if (std::string(c.type) != "app-image") continue;
        // Run: the defaults when the user gives no arguments, the user's
        // otherwise; $APPDIR is the installation's app folder; both modes.
        for (std::string vm : {"/lib/server/libjvm.so", "/bin/java"})
            for (auto [given, seen] : {std::pair{Strings{}, "--no-intro|--windowed"}, {Strings{"mine"}, "mine"}}) {
                // The launcher's own options come before the application's arguments, and "-vm"
                // with its value must not show up in what Probe prints.
                Strings argv{root + "/Probe", "-vm", kt::openjdk17Home() + vm};
                argv.insert(argv.end(), given.begin(), given.end());
                kt::RunOptions options;
                options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"HOME", dest.path()}};
                auto run = kt::run(argv, options);
                EXPECT_EQ(run.status, 0) << vm << run.out << run.err;
                // Traced for no arguments: the packaged "--no-intro --windowed" arrives as two,
                // printed as "--no-intro|--windowed", and $APPDIR/data becomes <root>/app/data
                // although no such folder exists. Comparing the whole output also catches stray
                // lines from the launcher.
                EXPECT_EQ(run.out, "args=" + std::string(seen) + "\nbase=" + root + "/app/data\nlib=Lib\n") << vm << run.err;
            }
    }
}

// ---------------------------------------------------------------------------
// A second launcher (a command-line tool in the same installation), a working
// folder, and the app image packaged again after the packager edited it.

struct TwoLaunchers {
    // Also serves as the place for the images and packages the case makes, so they disappear with
    // the inputs.
    kt::TempDir dir;
    std::string in = dir / "in";
    TwoLaunchers() {
        std::string jdk = kt::openjdk17Home() + "/bin/";
        // Writes the source of a class that prints a single line: its own label, the arguments,
        // the folder it runs in and two properties. One line per run is enough to tell which class
        // ran, where, and with whose options; a property that is not set is printed as null.
        auto main = [](const char* cls, const char* what) {
            return std::string("public class ") + cls + " { public static void main(String[] a) {\n"
                   "  System.out.println(\"" + what + " args=\" + String.join(\"|\", a) + \" dir=\" + System.getProperty(\"user.dir\")"
                   " + \" edited=\" + System.getProperty(\"kv.edited\") + \" opt=\" + System.getProperty(\"kv.opt\")); } }\n";
        };
        kt::writeFile(dir / "src/Probe.java", main("Probe", "probe"));
        kt::writeFile(dir / "src/Tool.java", main("Tool", "tool"));
        kt::writeFile(dir / "manifest.txt", "Main-Class: Probe\n");
        tool({jdk + "javac", "--release", "17", "-d", dir / "classes", dir / "src/Probe.java", dir / "src/Tool.java"});
        // Becomes app/data in the installation and serves as the working folder. korvane-pack
        // refuses one that is not in the input.
        kt::makeDirs(in + "/data");
        kt::writeFile(in + "/data/readme.txt", "the application's own folder\n");
        // Both classes are in one jar whose manifest names Probe, so Tool can only run if the
        // second launcher's main-class is really used.
        tool({jdk + "jar", "--create", "--file", in + "/probe.jar", "--manifest", dir / "manifest.txt", "-C", dir / "classes", "."});
        kt::writeFile(dir / "tool.properties", "# the command-line side\nmain-class=Tool\narguments=--from-properties\n"
                                               "java-options=-Dkv.opt=tool\nterminal=true\ndescription=KvProbe on the command line\n");
        // Written with " = " and ": " on purpose, as Java's properties format allows both besides
        // a plain "=". It names no class, arguments or options, so this launcher has to take the
        // class and the Java options from the main one.
        kt::writeFile(dir / "second.properties", "description = A second menu entry\nicon: " + inputs().icon + "\n");
    }
};

TEST(PackLaunchers, SecondLauncherWorkingFolderAndTheEditedAppImagePackaged) {
    TwoLaunchers t;
    auto made = pack({"--input", t.in, "--main-jar", "probe.jar", "--name", "KvProbe", "--dest", t.dir / "image",
                      "--java-options", "-Dkv.opt=main", "--add-launcher", "kvprobe-tool=" + t.dir / "tool.properties",
                      "--add-launcher", "KvSecond=" + t.dir / "second.properties", "--app-working-dir", "$APPDIR/data"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const std::string image = t.dir / "image/KvProbe";
    for (std::string f : {"kvprobe-tool", "kvprobe-tool.ini", "KvSecond", "KvSecond.ini", "share/applications/KvSecond.desktop",
                          "share/icons/hicolor/64x64/apps/KvSecond.png"})
        EXPECT_TRUE(kt::exists(image + "/" + f)) << f;
    EXPECT_FALSE(kt::exists(image + "/share/applications/kvprobe-tool.desktop")) << "a terminal tool has no menu entry";
    std::string entry = kt::readFile(image + "/share/applications/KvProbe.desktop");
    // The Path key tells the desktop where to start the program. It must be a full path, so
    // $APPDIR has been replaced by the image's folder.
    EXPECT_NE(entry.find("\nPath=" + image + "/app/data\n"), std::string::npos) << entry;
    std::string second = kt::readFile(image + "/share/applications/KvSecond.desktop");
    for (const std::string& line : Strings{"Exec=" + image + "/KvSecond %F", "StartupWMClass=KvSecond", "Comment=A second menu entry"})
        EXPECT_NE(second.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << second;
    for (std::string e : {"KvProbe", "KvSecond"}) {
        auto v = tool({"desktop-file-validate", image + "/share/applications/" + e + ".desktop"});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
    }

    // Each launcher from a folder of the user's: the main one runs in its
    // working folder, the others where they were started; both modes.
    kt::TempDir cwd;
    // Starts a launcher from the user's folder with a given VM and waits for its end. The folder
    // is captured by reference, so cwd has to be declared before this and outlive each call.
    auto start = [&](const std::string& program, const Strings& args, const std::string& vm) {
        Strings argv{program, "-vm", kt::openjdk17Home() + vm};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::RunOptions options;
        options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"HOME", t.dir.path()}};
        options.cwd = cwd.path();
        return kt::run(argv, options);
    };
    struct RunCase {
        std::string program;
        Strings args;
        std::string expected;
    };
    // Four command lines, each with both kinds of VM, make eight runs per call. inst is the folder
    // of the installation under test and edited the value the changed .ini is expected to give.
    // Only KvProbe's line uses it, because each launcher reads an .ini of its own.
    auto runAll = [&](const std::string& inst, const std::string& edited) {
        const RunCase cases[] = {
            {inst + "/KvProbe", {}, "probe args= dir=" + inst + "/app/data edited=" + edited + " opt=main\n"},
            {inst + "/kvprobe-tool", {}, "tool args=--from-properties dir=" + cwd.path() + " edited=null opt=tool\n"},
            {inst + "/kvprobe-tool", {"mine"}, "tool args=mine dir=" + cwd.path() + " edited=null opt=tool\n"},
            {inst + "/KvSecond", {"x"}, "probe args=x dir=" + cwd.path() + " edited=null opt=main\n"},
        };
        for (const auto& c : cases)
            for (std::string vm : {"/lib/server/libjvm.so", "/bin/java"}) {
                auto r = start(c.program, c.args, vm);
                EXPECT_EQ(r.status, 0) << c.program << vm << r.err;
                EXPECT_EQ(r.out, c.expected) << c.program << vm << r.err;
            }
    };
    // The first round, before the packager's change: the property is not set, so Java prints
    // "null".
    runAll(image, "null");

    // Started from its menu entry by a desktop's launcher (gtk-launch reads
    // the image's share/), it runs in its working folder too.
    {
        kt::Xvfb xvfb;
        ASSERT_TRUE(xvfb.ok());
        kt::TempDir run;
        kt::makeDirs(run / "rt");
        chmod((run / "rt").c_str(), 0700);
        kt::Env env = ph::gtkEnv(xvfb.display(), "0", run / "rt");
        env["HOME"] = run.path();
        // With only the image's share folder in the search path, and an empty folder for the
        // user's own entries, gtk-launch can find no other KvProbe.desktop than the packaged one.
        env["XDG_DATA_DIRS"] = image + "/share";
        env["XDG_DATA_HOME"] = run / "data";
        ph::Process menu({"/usr/bin/gtk-launch", "KvProbe"}, env, run.path(), "menu");
        std::string expected = "probe args= dir=" + image + "/app/data edited=null opt=main";
        // gtk-launch may end before the application has printed anything, so the shared output
        // file is polled. The text is searched for, not compared, as the desktop libraries may
        // write there too.
        EXPECT_TRUE(kt::waitFor([&] { return kt::readFile(run / "menu.out").find(expected) != std::string::npos; }, 120000))
            << kt::readFile(run / "menu.out") << menu.err();
    }

    // A working folder that is gone: the launcher says which, and ends with 1.
    fs::rename(image + "/app/data", image + "/app/moved");
    auto gone = start(image + "/KvProbe", {"--launcher.suppressErrors"}, "/bin/java");
    EXPECT_EQ(gone.status, 1) << gone.out << gone.err;
    // The message names the launcher, the full folder and the system's reason. Using strerror here
    // keeps the expected text the same as the C library's.
    EXPECT_NE(gone.err.find(kt::text(workingDirMsg, "KvProbe", (image + "/app/data").c_str(), strerror(ENOENT))), std::string::npos)
        << gone.err;
    // Put back because the rest of the case needs it: the image is packaged with this working
    // folder, and added.txt is written into it.
    fs::rename(image + "/app/moved", image + "/app/data");

    // A link out of the image is refused, as in --input.
    symlink("/etc/hostname", (image + "/app/hostname").c_str());
    auto linked = pack({"--app-image", image, "--type", "deb", "--dest", t.dir / "refused"});
    EXPECT_NE(linked.err.find(kt::text(packLinkOutsideMsg, (image + "/app/hostname").c_str(), "/etc/hostname")), std::string::npos)
        << linked.err;
    EXPECT_FALSE(kt::exists(t.dir / "refused"));
    // The link must go before the image is packaged for real, or that packaging would be refused
    // as well.
    fs::remove(image + "/app/hostname");

    // The packager edits the image (a VM option, a file), then packages it:
    // the names, runtime and entries come from the image, the version given.
    std::ofstream(image + "/KvProbe.ini", std::ios::app) << "-Dkv.edited=yes\n";
    kt::writeFile(image + "/app/data/added.txt", "added by hand\n");
    // Neither name, main jar nor launchers are given. What the package contains has to come from
    // the edited image; only the type, the version and the target are new.
    auto deb = pack({"--app-image", image, "--type", "deb", "--app-version", "2.0", "--dest", t.dir / "deb"});
    ASSERT_EQ(deb.status, 0) << deb.out << deb.err;
    std::string file = t.dir / "deb/kvprobe_2.0_amd64.deb";
    ASSERT_TRUE(kt::exists(file)) << deb.out;
    kt::TempDir root;
    kt::makeDirs(root / "var/lib/dpkg/updates");
    kt::makeDirs(root / "var/lib/dpkg/info");
    kt::writeFile(root / "var/lib/dpkg/status", "");
    auto i = tool({"dpkg", "--root=" + root.path(), "--force-not-root", "--force-depends", "--log=/dev/null", "-i", file});
    ASSERT_EQ(i.status, 0) << i.out << i.err;
    const std::string inst = root / "opt/KvProbe";
    EXPECT_TRUE(kt::exists(inst + "/app/data/added.txt"));
    for (std::string program : {"KvProbe", "kvprobe-tool", "KvSecond"})
        EXPECT_EQ(fs::read_symlink(root / ("usr/bin/" + program)).string(), "/opt/KvProbe/" + program);
    // The image's entry held full paths of the build folder. In the package they have to be
    // rewritten: <image>/KvProbe becomes KvProbe, and <image>/app/data becomes
    // /opt/KvProbe/app/data. A path left as it was would point to a folder no user has.
    std::string packaged = kt::readFile(root / "usr/share/applications/KvProbe.desktop");
    for (std::string line : {"Exec=KvProbe %F", "TryExec=KvProbe", "Icon=KvProbe", "Path=/opt/KvProbe/app/data", "Name=KvProbe"})
        EXPECT_NE(packaged.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << packaged;
    EXPECT_NE(kt::readFile(root / "usr/share/applications/KvSecond.desktop").find("\nExec=KvSecond %F\n"), std::string::npos);
    EXPECT_FALSE(kt::exists(root / "usr/share/applications/kvprobe-tool.desktop"));
    EXPECT_TRUE(kt::exists(root / "usr/share/icons/hicolor/64x64/apps/KvSecond.png"));
    for (std::string e : {"KvProbe", "KvSecond"}) {
        auto v = tool({"desktop-file-validate", root / ("usr/share/applications/" + e + ".desktop")});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
    }
    EXPECT_EQ(tool({"dpkg-deb", "-f", file, "Version"}).out, "2.0\n");
    std::string copyright = kt::readFile(root / "usr/share/doc/kvprobe/copyright");
    EXPECT_NE(copyright.find("\n opt/KvProbe/kvprobe-tool\n"), std::string::npos) << copyright;
    for (std::string program : {"KvProbe", "kvprobe-tool", "KvSecond"})
        EXPECT_TRUE(kt::exists(root / ("usr/share/man/man1/" + program + ".1.gz"))) << "no manual page for " << program;
    // The same eight runs on the installed files, now with edited=yes for the main launcher. The
    // folder is expected under the private root, so the launcher must work out its place when it
    // starts and not use a stored /opt path.
    runAll(inst, "yes");
}

// ---------------------------------------------------------------------------
// Bad input: refused with a message naming it, nothing left in --dest.

struct BadCase {
    // Name of the case in gtest's output. As with RunCase, only letters, digits and underscores
    // are allowed.
    const char* label;
    Strings args;         // replace or add to the good command line
    std::string message;  // expected in standard error
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class PackRefuses : public ::testing::TestWithParam<BadCase> {};

// The modular applications' folder (tests/support/modapp), for @MOD.
std::string modapp() {
#ifdef KV_MODAPP_DIR
    return KV_MODAPP_DIR;
#else
    // Without the modular applications the Modules suite below is not compiled, and no case uses
    // @MOD. The placeholder table still needs some text for it.
    return "/nonexistent/modapp";
#endif
}

TEST_P(PackRefuses, NamesTheInputAndLeavesNothing) {
    const BadCase& c = GetParam();
    Inputs& in = inputs();
    kt::TempDir dest;
    // A command line that would succeed. Each case changes one thing in it, so that the refusal
    // can be put down to that change. A map fits because each of these options appears once.
    std::map<std::string, std::string> opts = {{"--input", in.hello}, {"--main-jar", "hello-swing.jar"}, {"--dest", dest / "out"}};
    Strings extra;
    // The arguments are read in pairs of option and value. {"--main-jar", "nothere.jar"} replaces
    // the good value, {"--icon", "@DIR/notes.txt"} is added, and @NONE takes an option away.
    // Additions are kept in a list, not the map, so that --module-path can be given twice.
    for (size_t i = 0; i + 1 < c.args.size(); i += 2) {
        std::string value = c.args[i + 1];
        for (auto [key, path] : {std::pair{"@DIR", in.dir.path()}, {"@IN", in.hello}, {"@MOD", modapp()}})
            for (size_t at; (at = value.find(key)) != std::string::npos;) value.replace(at, strlen(key), path);
        // @NONE: the good command line without that option.
        if (value == "@NONE") opts.erase(c.args[i]);
        else if (opts.count(c.args[i])) opts[c.args[i]] = value;
        else extra.insert(extra.end(), {c.args[i], value});
    }
    // The first case to run makes the bad files in the shared folder, and the others find
    // notes.txt and go on. They are made for whichever case comes first, since a filter can pick
    // any of them.
    if (!kt::exists(in.dir / "notes.txt")) {
        kt::writeFile(in.dir / "notes.txt", "not an image\n");
        // A PNG whose header says 20000x20000 (it would cost a start seconds
        // and gigabytes), and a real one cut after its header.
        std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x06\0\0\0", 29);
        // The pieces are built with explicit lengths because they contain zero bytes, at which a
        // plain C string would end.
        kt::writeFile(in.dir / "huge.png", png + std::string(100, '\0') + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
        // The beginning of the good icon: enough for its size to be read, but the picture data is
        // incomplete.
        kt::writeFile(in.dir / "cut.png", kt::readFile(in.icon).substr(0, 60));
        // Each folder gets a good hello-swing.jar, so the unchanged --main-jar is valid and only
        // the extra item can cause the refusal. For "notzip" that is broken.jar; an empty second
        // argument adds nothing, and the caller then places a link.
        auto layout = [&](const std::string& name, const std::string& main) {
            kt::makeDirs(in.dir / name);
            fs::copy_file(KV_HELLO_JAR, in.dir / (name + "/hello-swing.jar"));
            if (!main.empty()) kt::writeFile(in.dir / (name + "/" + main), "not a zip\n");
        };
        layout("notzip", "broken.jar");
        layout("outfile", "");
        symlink((in.dir / "notes.txt").c_str(), (in.dir / "outfile/notes.txt").c_str());
        layout("parent", "");
        // From inside "parent", ".." is the shared folder itself, which is why the expected
        // message names plain @DIR as the target.
        symlink("..", (in.dir / "parent/up").c_str());
        layout("loop", "");
        // a leads to b and b back to a, so following them would never end. The tool has to notice
        // this and name the link.
        symlink("b", (in.dir / "loop/a").c_str());
        symlink("a", (in.dir / "loop/b").c_str());
        kt::makeDirs(in.dir / "nomain/content");
        kt::writeFile(in.dir / "nomain/content/readme.txt", "a jar without a main class\n");
        // Packed without a main class, so the manifest the jar tool writes has none to offer, and
        // the command line gives none either.
        tool({kt::openjdk17Home() + "/bin/jar", "cf", in.dir / "nomain/plain.jar", "-C", in.dir / "nomain/content", "."});
    }
    // A second group with a marker file of its own. The first properties file holds a key that
    // --add-launcher does not know, the second is valid and serves where the launcher's name is
    // wrong, and the others name a jar and a class that do not exist.
    if (!kt::exists(in.dir / "service.properties")) {
        kt::writeFile(in.dir / "service.properties", "main-class=HelloSwing\nlauncher-as-service=true\n");
        kt::writeFile(in.dir / "plain.properties", "description=a second launcher\n");
        kt::writeFile(in.dir / "otherjar.properties", "main-jar=nothere.jar\n");
        kt::writeFile(in.dir / "noclass.properties", "main-class=org.example.Missing\n");
    }
    Strings args;
    for (const auto& [k, v] : opts) args.insert(args.end(), {k, v});
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = pack(args);
    EXPECT_NE(r.status, 0) << r.out;
    // The expected message has the same placeholders as the arguments and is filled in the same
    // way, so @DIR/notes.txt turns into the path the tool was given.
    std::string expected = c.message;
    for (auto [key, path] : {std::pair{"@DIR", in.dir.path()}, {"@IN", in.hello}, {"@MOD", modapp()}})
        for (size_t at; (at = expected.find(key)) != std::string::npos;) expected.replace(at, strlen(key), path);
    EXPECT_NE(r.err.find(expected), std::string::npos) << "expected: " << expected << "\ngot: " << r.err;
    // The folder must not exist at all, not merely be empty: bad input has to be found before the
    // first thing is written.
    EXPECT_FALSE(kt::exists(dest / "out")) << "--dest was made";
}

// gtest builds these values before a test body runs, when the temporary folder does not exist yet.
// That is why paths are written as @DIR, @IN and @MOD and replaced in the test itself.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PackRefuses,
    ::testing::Values(
        BadCase{"MissingJar", {"--main-jar", "nothere.jar"}, kt::text(packNoJarMsg, "@IN/nothere.jar")},
        BadCase{"NoMainClass", {"--input", "@DIR/nomain", "--main-jar", "plain.jar"}, kt::text(packNoMainClassMsg, "@DIR/nomain/plain.jar")},
        BadCase{"MainClassNowhere", {"--main-class", "org.example.Missing"},
                kt::text(packMainClassMissingMsg, "org.example.Missing", "@IN")},
        BadCase{"IconNotAnImage", {"--icon", "@DIR/notes.txt"}, kt::text(packBadImageMsg, "icon", "@DIR/notes.txt")},
        BadCase{"SplashNotAnImage", {"--splash", "@DIR/notes.txt"}, kt::text(packBadImageMsg, "splash", "@DIR/notes.txt")},
        BadCase{"NameOnTwoLines", {"--name", "My\nApp"}, packBadNameMsg},
        BadCase{"LauncherNameStartsWithDigit", {"--launcher-name", "9lives"}, kt::text(packBadLauncherNameMsg, "9lives")},
        BadCase{"LauncherNameWithSlash", {"--launcher-name", "a/b"}, kt::text(packBadLauncherNameMsg, "a/b")},
        BadCase{"LauncherNameWithBlank", {"--launcher-name", "My App"}, kt::text(packBadLauncherNameMsg, "My App")},
        BadCase{"UnknownArch", {"--arch", "sparc"}, kt::text(packBadChoiceMsg, "--arch", "sparc", "x86_64 or aarch64")},
        BadCase{"UnknownType", {"--type", "msi"}, kt::text(packBadChoiceMsg, "--type", "msi", "app-image, tar, deb or rpm")},
        BadCase{"BadVersion", {"--app-version", "v1"}, kt::text(packBadVersionMsg, "v1")},
        BadCase{"DestWithPercent", {"--dest", "@DIR/50%off"}, kt::text(packBadDestMsg, "@DIR/50%off")},
        BadCase{"UnknownModule", {"--runtime", "bundled", "--add-modules", "java.desktop,no.such.module"},
                kt::text(packUnknownModuleMsg, "no.such.module", (kt::openjdk17Home() + "/jmods").c_str())},
        BadCase{"MainJarAbsolute", {"--main-jar", "@IN/hello-swing.jar"},
                kt::text(packAbsoluteJarMsg, "@IN/hello-swing.jar", "@IN")},
        BadCase{"MainJarNotAZip", {"--input", "@DIR/notzip", "--main-jar", "broken.jar"},
                kt::text(packNotZipMsg, "@DIR/notzip/broken.jar")},
        BadCase{"OtherJarNotAZip", {"--input", "@DIR/notzip"}, kt::text(packNotZipMsg, "@DIR/notzip/broken.jar")},
        BadCase{"IconTooLarge", {"--icon", "@DIR/huge.png"},
                kt::text(packImagePixelsMsg, "icon", "@DIR/huge.png", 20000u, 20000u, 4096u)},
        BadCase{"SplashTooLarge", {"--splash", "@DIR/huge.png"},
                kt::text(packImagePixelsMsg, "splash", "@DIR/huge.png", 20000u, 20000u, 4096u)},
        BadCase{"IconCutShort", {"--icon", "@DIR/cut.png"}, kt::text(packImageCutMsg, "icon", "@DIR/cut.png")},
        BadCase{"LinkToAFileOutside", {"--input", "@DIR/outfile"},
                kt::text(packLinkOutsideMsg, "@DIR/outfile/notes.txt", "@DIR/notes.txt")},
        BadCase{"LinkToTheParent", {"--input", "@DIR/parent"}, kt::text(packLinkOutsideMsg, "@DIR/parent/up", "@DIR")},
        BadCase{"LinkLoop", {"--input", "@DIR/loop"}, "korvane-pack: the link @DIR/loop/a in --input leads nowhere"},
        BadCase{"FolderWordOutsideAProperty", {"--java-options", "-javaagent:$APPDIR/agent.jar"},
                kt::text(packFolderWordMsg, "-javaagent:$APPDIR/agent.jar")},
        BadCase{"RuntimeImageNotARuntime", {"--runtime-image", "@DIR"}, kt::text(packBadRuntimeImageMsg, "@DIR")},
        BadCase{"AboutUrlNotAnAddress", {"--about-url", "javascript:alert(1)"}, kt::text(packBadUrlMsg, "javascript:alert(1)")},
        BadCase{"InstallDirRelative", {"--install-dir", "opt/notes"}, kt::text(packBadInstallDirMsg, "opt/notes")},
        BadCase{"InstallDirASystemFolder", {"--install-dir", "/usr/bin/"}, kt::text(packBadInstallDirMsg, "/usr/bin/")},
        BadCase{"PackageDepsNotRelations", {"--linux-package-deps", "libfoo; rm -rf /"},
                kt::text(packBadDepsMsg, "libfoo; rm -rf /")},
        BadCase{"AddLauncherWithoutFile", {"--add-launcher", "kvtool"}, kt::text(packAddLauncherFormMsg, "kvtool")},
        BadCase{"AddLauncherUnknownKey", {"--add-launcher", "kvtool=@DIR/service.properties"},
                kt::text(packAddLauncherKeyMsg, "@DIR/service.properties", "launcher-as-service")},
        BadCase{"AddLauncherTheMainOnesName", {"--add-launcher", "hello-swing=@DIR/plain.properties"},
                kt::text(packAddLauncherNameMsg, "hello-swing", "it is the main launcher's")},
        BadCase{"AddLauncherAFolderName", {"--add-launcher", "jre=@DIR/plain.properties"},
                kt::text(packAddLauncherNameMsg, "jre", "the installation has a folder of that name")},
        BadCase{"AddLauncherJarNotOnTheClassPath", {"--add-launcher", "kvtool=@DIR/otherjar.properties"},
                kt::text(packAddLauncherJarMsg, "kvtool", "nothere.jar")},
        BadCase{"AddLauncherClassNowhere", {"--add-launcher", "kvtool=@DIR/noclass.properties"},
                kt::text(packMainClassMissingMsg, "org.example.Missing", "@IN")},
        BadCase{"WorkingDirRelative", {"--app-working-dir", "data"}, kt::text(packBadWorkingDirMsg, "data")},
        BadCase{"WorkingDirLeavesTheInstallation", {"--app-working-dir", "$ROOTDIR/../etc"},
                kt::text(packBadWorkingDirMsg, "$ROOTDIR/../etc")},
        BadCase{"WorkingDirNotInTheInput", {"--app-working-dir", "$APPDIR/nothere"},
                kt::text(packWorkingDirMissingMsg, "$APPDIR/nothere", "@IN")},
        BadCase{"AppImageNotAnImage", {"--input", "@NONE", "--main-jar", "@NONE", "--app-image", "@IN", "--type", "deb"},
                kt::text(packNotAppImageMsg, "@IN", KV_VERSION, "it holds no launcher korvane-pack wrote")},
        BadCase{"AppImageWithAMainJar", {"--input", "@NONE", "--app-image", "@IN", "--type", "deb"},
                kt::text(packAppImageDecidesMsg, "--main-jar")},
        BadCase{"AppImageAsAnAppImage", {"--input", "@NONE", "--main-jar", "@NONE", "--app-image", "@IN"}, packAppImageTypeMsg}),
    [](const auto& info) { return std::string(info.param.label); });

// A disk that fills while korvane-pack writes: the message says "No space
// left on device" (not "Input/output error", nor a jar it "cannot read"), and
// nothing is left there. Each case mounts a small tmpfs in a mount namespace
// of its own, so nothing outside it sees the full disk.
TEST(PackFullDisk, SaysTheDiskIsFullAndLeavesNothing) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "a private tmpfs needs the administrator and unshare";
    // The installation's size on disk, so that a .deb's tree fits and its archive does not.
    kt::TempDir probe;
    auto image = pack({"--input", inputs().hello, "--main-jar", "hello-swing.jar", "--name", "KvFull", "--dest", probe.path()});
    ASSERT_EQ(image.status, 0) << image.err;
    // Prints the size in KiB, a tab and the path. atol reads the number and stops at the tab.
    auto du = tool({"du", "-sk", "--apparent-size", probe / "KvFull"});
    long treeKiB = atol(du.out.c_str());
    // atol gives 0 for text without a number, which would make the sizes below meaningless. More
    // than 500 KiB also ensures that the tree cannot fit into the 256 KiB of the first case.
    ASSERT_GT(treeKiB, 500) << du.out;
    // The sizes choose the moment of failure. 256 KiB is too small for the files themselves; the
    // tree's size plus 300 KiB takes the tree but not the archive as well; and a temporary folder
    // already full fails before anything is packaged.
    struct Case {
        const char* label;
        std::string size;  // of the tmpfs
        bool fill;         // filled up before korvane-pack starts
        const char* where; // the option that names the tmpfs
    } cases[] = {
        {"DestFullAtTheFirstFile", "256k", false, "--dest"},
        {"DestFullAtTheArchive", std::to_string(treeKiB + 300) + "k", false, "--dest"},
        {"TempFullWhileReadingTheJars", "64k", true, "--temp"},
    };
    for (const auto& c : cases) {
        kt::TempDir dir;
        kt::makeDirs(dir / "small");
        std::string small = dir / "small";
        // As --dest the tool gets a folder it has to make itself, so that its removal can be seen.
        // As --temp it gets the mount, which must exist already.
        std::string target = std::string(c.where) == "--dest" ? small + "/out" : small;
        // 90 is a status of the script's own, so that a mount that failed is not mistaken for
        // korvane-pack's exit with 1.
        std::string script = "mount -t tmpfs -o size=" + c.size + " kvfull " + small + " || exit 90\n";
        // dd writes until there is no room and then fails, which is the purpose; its complaint is
        // dropped so that it cannot be taken for the tool's message.
        if (c.fill) script += "dd if=/dev/zero of=" + small + "/fill bs=4k 2>/dev/null\n";
        std::string listed = std::string(c.where) == "--dest" ? small + "/out" : small;
        // "$@" is the tool with its options, as the word after the script only fills $0. The
        // listing has to happen here because the mount disappears with the namespace. The fill
        // file goes first, or it would be listed, and the tool's status is kept over these steps.
        // A folder that was never made also gives "left:[]".
        script += "\"$@\"; code=$?\nrm -f " + small + "/fill\necho \"left:[$(ls -A " + listed + ")]\"\nexit $code\n";
        // korvane-pack run inside the namespace.
        Strings argv{"/usr/bin/unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", KV_PACK_TOOL,
                     "--input", inputs().hello, "--main-jar", "hello-swing.jar", "--name", "KvFull", "--type", "deb", c.where, target};
        // Here only the temporary folder is full. --dest lies on the ordinary disk, so the last
        // check can tell whether the tool made it before it had read the jars.
        if (std::string(c.where) == "--temp") argv.insert(argv.end(), {"--dest", dir / "dest"});
        kt::RunOptions options;
        // The tool runs through unshare and not through pack(), so the same fixed environment is
        // set again here.
        options.env = {{"JAVA_HOME", kt::openjdk17Home()}, {"SOURCE_DATE_EPOCH", std::nullopt}};
        options.timeoutSeconds = 600;
        auto r = kt::run(argv, options);
        ASSERT_NE(r.status, 90) << c.label << ": no tmpfs: " << r.err;
        EXPECT_EQ(r.status, 1) << c.label << r.out << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << c.label << r.err;
        EXPECT_EQ(r.err.find("Input/output error"), std::string::npos) << c.label << r.err;
        EXPECT_EQ(r.err.find("is not a jar"), std::string::npos) << c.label << r.err;
        EXPECT_NE(r.out.find("left:[]"), std::string::npos) << c.label << ": " << r.out;
        EXPECT_FALSE(kt::exists(dir / "dest")) << c.label << ": --dest made although the jars could not be read";
    }
}

#ifdef KV_MODAPP_DIR
// Modular applications' bad input ("--main-jar" "" takes the good command
// line's main jar away).
INSTANTIATE_TEST_SUITE_P(
    Modules, PackRefuses,
    ::testing::Values(
        BadCase{"ModuleWithMainJar", {"--module", "kv.modapp", "--module-path", "@MOD/app"}, packModuleWithMainJarMsg},
        BadCase{"ModuleWithMainClass", {"--main-jar", "", "--module", "kv.modapp", "--main-class", "kv.modapp.Main"},
                kt::text(packModuleWithMainClassMsg, "kv.modapp")},
        BadCase{"ModuleNameNotAName", {"--main-jar", "", "--module", "kv..modapp/Main"},
                kt::text(packBadModuleMsg, "kv..modapp/Main")},
        BadCase{"ModuleNotOnTheModulePath", {"--main-jar", "", "--module", "kv.nope", "--module-path", "@MOD/libs"},
                kt::text(packModuleNotFoundMsg, "kv.nope", "@MOD/libs")},
        BadCase{"ModuleRequirementMissing", {"--main-jar", "", "--module", "kv.modapp", "--module-path", "@MOD/app"},
                kt::text(packModuleNotFoundMsg, "kv.modlib", "@MOD/app")},
        BadCase{"ModulePathEntryMissing", {"--main-jar", "", "--module", "kv.modapp", "--module-path", "@MOD/libs:nothere"},
                kt::text(packNoModulePathMsg, "nothere")},
        BadCase{"ModuleClassNotInTheModule",
                {"--main-jar", "", "--module", "kv.modapp/kv.modapp.Missing", "--module-path", "@MOD/app", "--module-path", "@MOD/libs"},
                kt::text(packModuleClassMissingMsg, "kv.modapp.Missing", "kv.modapp", "@MOD/app/kv.modapp.jar")},
        BadCase{"ModuleWithoutMainClass", {"--main-jar", "", "--module", "kv.modlib", "--module-path", "@MOD/libs"},
                kt::text(packModuleNoMainClassMsg, "kv.modlib", "@MOD/libs/kv.modlib.jar", "kv.modlib")},
        BadCase{"ModulePathUnused", {"--module-path", "@MOD/libs"}, packModulePathUnusedMsg},
        BadCase{"ModuleWithASecondLauncher",
                {"--main-jar", "", "--module", "kv.modapp", "--module-path", "@MOD/app", "--module-path", "@MOD/libs",
                 "--add-launcher", "kvtool=@DIR/plain.properties"},
                packAddLauncherModularMsg}),
    [](const auto& info) { return std::string(info.param.label); });
#endif

// Stopped while jlink writes the runtime: jlink goes too, and so does
// everything written so far.
TEST(PackInterrupted, SigtermLeavesNothingInDest) {
    kt::TempDir dest;
    kt::RunOptions options;
    options.env = {{"JAVA_HOME", kt::openjdk17Home()}};
    // Started without waiting, so that the signal can be sent while it works. The output goes to
    // files beside --dest, not into it, as that folder has to be empty at the end.
    int pid = kt::spawn({KV_PACK_TOOL, "--input", inputs().hello, "--main-jar", "hello-swing.jar", "--runtime", "bundled",
                         "--dest", dest / "out"},
                        options, dest / "pack.out", dest / "pack.err");
    ASSERT_GT(pid, 0);
    // The staging folder holds the installation once jlink has begun its runtime.
    bool writing = kt::waitFor(
        [&] {
            // The staging folder's name is not known, so each entry of --dest is tried. Below it
            // is the installation, named hello-swing after the jar since no --name was given, and
            // its jre folder shows that the runtime is being written.
            for (const auto& n : listing(dest / "out"))
                if (kt::exists(dest / ("out/" + n + "/hello-swing/jre"))) return true;
            return false;
        },
        120000);
    kill(pid, SIGTERM);
    int status = 0;
    // The process is signalled and collected before anything is asserted, so a failed assertion
    // cannot leave it running.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << "jlink never started: " << kt::readFile(dest / "pack.err");
    // 128 + 15 = 143 as a regular exit. WIFEXITED would be false had the signal simply killed the
    // tool, so this shows that it caught the signal and ended by itself after tidying up.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status << kt::readFile(dest / "pack.err");
    EXPECT_NE(kt::readFile(dest / "pack.err").find(kt::text(packInterruptedMsg, (dest / "out").c_str())), std::string::npos)
        << kt::readFile(dest / "pack.err");
    EXPECT_TRUE(listing(dest / "out").empty());
}

// The processes whose parent is pid, by their command name.
std::map<int, std::string> childrenOf(int pid) {
    std::map<int, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::string stat = kt::readFile(e.path() / "stat");
        // The command name stands in parentheses and may contain blanks and parentheses itself, so
        // the last closing one marks its end. Entries of /proc that are not processes yield no
        // such text and are skipped.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // Traced for "4711 (dpkg-deb) S 4700 4711": two characters past the parenthesis begins "S
        // 4700 4711", so the state is S and the parent 4700.
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) out[atoi(e.path().filename().c_str())] = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
    }
    return out;
}

// Members of a process group still alive.
int groupMembers(int pgid) {
    // Reads /proc as childrenOf does, but goes one field further, to the process group. This finds
    // members whose parent has already ended and who now belong to another process.
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::string stat = kt::readFile(e.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        // Z marks a process that has ended and waits to be collected. It does no more work and
        // holds no files, so it is not counted as alive.
        if (pgrp == pgid && state != "Z") ++n;
    }
    return n;
}

// Stopped while dpkg-deb packs a bundled runtime: dpkg-deb and its tar and
// compressor end with the tool, and nothing is left. The test holds dpkg-deb's
// children stopped first, so a tool that only waited for dpkg-deb to finish
// would never end, however fast or slow the machine.
TEST(PackInterrupted, SigtermDuringDpkgDebStopsItsWholeGroup) {
    kt::TempDir dest;
    kt::RunOptions options;
    options.env = {{"JAVA_HOME", kt::openjdk17Home()}};
    int pid = kt::spawn({KV_PACK_TOOL, "--input", inputs().hello, "--main-jar", "hello-swing.jar", "--runtime", "bundled",
                         "--type", "deb", "--dest", dest / "out"},
                        options, dest / "pack.out", dest / "pack.err");
    ASSERT_GT(pid, 0);
    int dpkgDeb = 0;
    std::map<int, std::string> workers;
    // Looks for a child called dpkg-deb that has children of its own. Its mere existence is not
    // enough, as there would be nothing to stop yet. The children are stored while testing, so
    // workers belongs to the same look at /proc that set dpkgDeb.
    kt::waitFor(
        [&] {
            for (const auto& [child, name] : childrenOf(pid))
                if (name == "dpkg-deb" && !(workers = childrenOf(child)).empty()) dpkgDeb = child;
            return dpkgDeb != 0;
        },
        300000);
    // A stopped process does not act on SIGTERM until it is continued, so the tool has to end
    // these with something stronger, such as SIGKILL, which works on stopped processes too.
    for (const auto& [worker, name] : workers) kill(worker, SIGSTOP);
    kill(pid, SIGTERM);
    int status = 0;
    // Polled with WNOHANG because a plain waitpid would hang for good if the tool waited for the
    // stopped children.
    bool ended = kt::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
    // Cleans up after a tool that did not end. The negative number addresses the whole group led
    // by dpkg-deb, and is used only if one was found, since kill with 0 would hit the test's own
    // group. The assertions come after this so that nothing stays behind when they fail.
    if (!ended) {
        if (dpkgDeb) kill(-dpkgDeb, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_NE(dpkgDeb, 0) << "dpkg-deb never ran: " << kt::readFile(dest / "pack.err");
    ASSERT_TRUE(ended) << "the tool waited for dpkg-deb's stopped children";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status << kt::readFile(dest / "pack.err");
    // dpkg-deb's pid serves as the number of its group. Counting by group also finds a tar or
    // compressor whose parent is already gone.
    EXPECT_EQ(groupMembers(dpkgDeb), 0) << "dpkg-deb's children outlived the tool";
    EXPECT_TRUE(listing(dest / "out").empty());
}

TEST(PackCommandLine, HelpListsEveryOptionAndVersionPrintsIt) {
    auto h = pack({"--help"});
    EXPECT_EQ(h.status, 0);
    // Each option is searched for with two blanks before and one after it, as the help prints it.
    // Otherwise "--app-version" in some other text could be found where only a longer word
    // contains the name.
    for (std::string o : {"--name", "--app-version", "--vendor", "--description", "--input", "--main-jar", "--main-class",
                          "--java-options", "--icon", "--splash", "--file-associations", "--type", "--dest", "--arch",
                          "--runtime", "--add-modules", "--startup-cache", "--single-instance", "--exit-hook", "--version",
                          "--add-launcher", "--app-working-dir", "--app-image"})
        EXPECT_NE(h.out.find("  " + o + " "), std::string::npos) << o;
    auto v = pack({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, kt::text(packVersionMsg, KV_VERSION));
    // Any word the tool does not know will do here. It has to end with 1 and repeat the word in
    // its message, so that a mistyped option is not silently passed over.
    auto u = pack({"--frobnicate"});
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.err.find(kt::text(packUnknownOptionMsg, "--frobnicate")), std::string::npos) << u.err;
}

}  // namespace
#endif
