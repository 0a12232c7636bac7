// SPDX-License-Identifier: Apache-2.0
// The desktop entry that ./scripts/demo lays into the sample installation:
// valid for desktop-file-validate, a file of its type opened through GLib's
// desktop launcher reaches a running instance, and the splash's WM_CLASS
// (X11) and app_id (Wayland) match the entry under GTK 3 and GTK 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "compositor.h"
#include "platformhost.h"
#include "testutil.h"

namespace {

// Lays the demo's installation out into `dir` from this build.
kt::RunResult layOut(const std::string& dir) {
    kt::RunOptions options;
    // The demo takes the Java on PATH: the one built for this launcher's processor.
    const char* path = getenv("PATH");
    options.env = {{"KORVANE_BUILD", kt::buildDir()},
                   {"PATH", kt::openjdk17Home() + "/bin:" + (path ? path : "/usr/bin:/bin")}};
    options.timeoutSeconds = 120;
    return kt::run({kt::sourceDir() + "/scripts/demo", "--layout-only", dir}, options);
}

// The keys of the entry's [Desktop Entry] group, values as written.
std::map<std::string, std::string> readEntry(const std::string& path) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    for (const auto& line : kt::readLines(path)) {
        if (!line.empty() && line[0] == '[') inGroup = line == "[Desktop Entry]";
        auto eq = line.find('=');
        if (inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// A string value with its escapes undone (\\ \s \n \t \r).
std::string unescaped(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char c = value[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::string entryPath(const std::string& dir) { return dir + "/share/applications/korvane.desktop"; }

TEST(DesktopEntry, DemoLaysOutAValidEntryWithItsIconAndFileType) {
    kt::TempDir tmp;
    // Characters the entry must quote or escape (CMake cannot install below a backslash).
    const std::string dir = tmp / "my apps $HOME \"q\" `x` caf\xc3\xa9";
    auto laid = layOut(dir);
    ASSERT_EQ(laid.status, 0) << laid.out << laid.err;

    auto valid = kt::run({"desktop-file-validate", entryPath(dir)});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "") << "warnings from desktop-file-validate";

    auto keys = readEntry(entryPath(dir));
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Korvane Demo");
    // The whole path quoted, with " ` $ \ escaped for the quoting and the
    // backslashes once more for the string value.
    EXPECT_EQ(keys["Exec"], "\"" + tmp.path() + "/my apps \\\\$HOME \\\\\"q\\\\\" \\\\`x\\\\` caf\xc3\xa9/korvane\" %F");
    EXPECT_EQ(unescaped(keys["TryExec"]), dir + "/korvane");
    EXPECT_TRUE(kt::exists(unescaped(keys["TryExec"])));
    EXPECT_TRUE(kt::exists(unescaped(keys["Icon"]))) << keys["Icon"];
    EXPECT_EQ(keys["MimeType"], "application/x-korvane-sample;");
    // The identity rule: the launcher's file name, which is also the entry's.
    EXPECT_EQ(keys["StartupWMClass"], "korvane");
    // Launch feedback, and an activation token for the instance's window.
    EXPECT_EQ(keys["StartupNotify"], "true");

    // The file type the entry names is declared beside it.
    std::string types = kt::readFile(dir + "/share/mime/packages/korvane-sample.xml");
    EXPECT_NE(types.find("<mime-type type=\"application/x-korvane-sample\">"), std::string::npos) << types;
    EXPECT_NE(types.find("<glob pattern=\"*.kvsample\"/>"), std::string::npos) << types;

    // Bare file arguments become --launcher.openFile: the option comes before -vmargs.
    auto ini = kt::readLines(dir + "/korvane.ini");
    auto at = [&](const std::string& line) { return std::find(ini.begin(), ini.end(), line) - ini.begin(); };
    ASSERT_LT(at("--launcher.defaultAction") + 1, static_cast<long>(ini.size()));
    EXPECT_EQ(ini[static_cast<size_t>(at("--launcher.defaultAction") + 1)], "openFile");
    EXPECT_LT(at("--launcher.defaultAction"), at("-vmargs"));
}

// Quotes only where the desktop-entry rules reserve a character: an opener
// that takes the program name literally (xdg-open without a known desktop)
// would look for a file named with its quotes.
TEST(DesktopEntry, ExecIsQuotedOnlyWhereNeeded) {
    kt::TempDir tmp;
    struct Case {
        std::string folder;
        bool quoted;
    };
    const Case cases[] = {{"plain-apps_1.0", false}, {"caf\xc3\xa9=", false}, {"a~b", true}, {"x#y", true},
                          {"it's", true}, {"semi;colon", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string dir = tmp / c.folder;
        auto laid = layOut(dir);
        ASSERT_EQ(laid.status, 0) << laid.out << laid.err;
        const std::string exec = readEntry(entryPath(dir))["Exec"];
        EXPECT_EQ(exec, c.quoted ? "\"" + dir + "/korvane\" %F" : dir + "/korvane %F");
        auto valid = kt::run({"desktop-file-validate", entryPath(dir)});
        EXPECT_EQ(valid.out + valid.err, "");
    }
}

TEST(DesktopEntry, DemoRefusesAFolderNoEntryCanName) {
    kt::TempDir tmp;
    for (const std::string name : {"100% sure", "two\nlines"}) {
        const std::string dir = tmp / name;
        auto laid = layOut(dir);
        EXPECT_EQ(laid.status, 1) << name;
        EXPECT_NE(laid.err.find("cannot be named in a desktop entry"), std::string::npos) << laid.err;
        EXPECT_FALSE(kt::exists(entryPath(dir))) << name;
    }
}

// The session a GUI case runs in: a private X server or a headless sway.
class Session {
public:
    explicit Session(const std::string& kind) : wayland_(kind == "Wayland") {
        if (wayland_) sway_ = std::make_unique<kw::Sway>();
        else xvfb_ = std::make_unique<kt::Xvfb>();
    }
    bool ok() const { return wayland_ ? sway_->ok() : xvfb_->ok(); }
    kt::Env env(const std::string& gtk4, const std::string& runtimeDir) const {
        return wayland_ ? kw::waylandEnv(sway_->runtimeDir(), sway_->display(), gtk4)
                        : ph::gtkEnv(xvfb_->display(), gtk4, runtimeDir);
    }
    bool wayland() const { return wayland_; }
    const kw::Sway& sway() const { return *sway_; }
    const std::string& display() const { return xvfb_->display(); }

private:
    bool wayland_;
    std::unique_ptr<kw::Sway> sway_;
    std::unique_ptr<kt::Xvfb> xvfb_;
};

class DesktopSession : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

// A file opened as a double click does (the opener picks the application by
// the file's type and runs the entry's Exec line: GLib's gio, or xdg-open
// with no desktop named, which reads the Exec line itself) goes to the
// running instance, and nothing else starts.
TEST_P(DesktopSession, OpenedFileReachesTheRunningInstance) {
    const auto [kind, opener] = GetParam();
    kt::TempDir tmp;
    Session session(kind);
    ASSERT_TRUE(session.ok()) << kind << " session did not start";
    kt::DbusDaemon bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    // A plain folder: its Exec line has nothing to quote.
    const std::string dir = tmp / (std::string(opener) == "gio" ? "sample apps" : "sample-apps");
    auto laid = layOut(dir);
    ASSERT_EQ(laid.status, 0) << laid.out << laid.err;
    // What a package's installation triggers run: the type and handler caches.
    ASSERT_EQ(kt::run({"update-mime-database", dir + "/share/mime"}).status, 0);
    ASSERT_EQ(kt::run({"update-desktop-database", dir + "/share/applications"}).status, 0);

    const std::string record = tmp / "received.txt";
    ph::Process instance({ph::instancePath(), "org.korvane.zyt.Korvane_Demo", record},
                         kt::Env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, tmp.path(), "instance");
    ASSERT_TRUE(instance.printed("owned")) << instance.err();

    const std::string document = tmp / "docs/letter one.kvsample";
    kt::writeFile(document, "a sample document\n");
    kt::makeDirs(tmp / "run");
    chmod((tmp / "run").c_str(), 0700);
    kt::RunOptions options;
    options.env = session.env("0", tmp / "run");
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    options.env["XDG_DATA_HOME"] = tmp / "data";
    options.env["XDG_DATA_DIRS"] = dir + "/share:/usr/share";
    options.env["XDG_CONFIG_HOME"] = tmp / "config";
    options.env["XDG_CONFIG_DIRS"] = tmp / "config";
    options.env["KV_REPORT"] = tmp / "report.txt";
    options.env["KV_SLEEP_MS"] = "0";
    options.timeoutSeconds = 60;

    auto handler = kt::run({"gio", "mime", "application/x-korvane-sample"}, options);
    EXPECT_NE(handler.out.find("Default application for \xe2\x80\x9c" "application/x-korvane-sample\xe2\x80\x9d: korvane.desktop"),
              std::string::npos)
        << handler.out << handler.err;
    // The opener returns once it has started the launcher, which runs on in a session of its own.
    std::vector<std::string> open = {"setsid", "-w", "gio", "open", document};
    if (std::string(opener) == "xdg-open") {
        open = {"setsid", "-w", "xdg-open", document};
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "XDG_SESSION_DESKTOP", "MATE_DESKTOP_SESSION_ID", "BROWSER"})
            options.env[name] = std::nullopt;
    }
    auto opened = kt::run(open, options);
    ASSERT_EQ(opened.status, 0) << opened.out << opened.err;

    EXPECT_TRUE(instance.printed("fileopen 1", 60000)) << instance.err();
    EXPECT_EQ(kt::readFile(record), document + "\n");
    // The launcher ends once the instance has the file: no Java side ran.
    EXPECT_FALSE(kt::waitFor([&] { return kt::exists(tmp / "report.txt"); }, 2000))
        << "a second instance started:\n" << kt::readFile(tmp / "report.txt");
}

INSTANTIATE_TEST_SUITE_P(Sessions, DesktopSession,
                         ::testing::Values(std::make_tuple("X11", "gio"), std::make_tuple("Wayland", "gio"),
                                           std::make_tuple("X11", "xdg-open")),
                         [](const auto& info) {
                             std::string opener = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param)) + (opener == "gio" ? "Gio" : "XdgOpen");
                         });

class SplashIdentity : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

// The identity is the launcher's file name, whatever it is renamed to: the
// entry's file name and StartupWMClass are made from the same name.
TEST_P(SplashIdentity, MatchesTheDesktopEntry) {
    const auto [kind, gtk4] = GetParam();
    kt::TempDir tmp;
    Session session(kind);
    ASSERT_TRUE(session.ok()) << kind << " session did not start";
    const std::string dir = tmp / "app";
    auto laid = layOut(dir);
    ASSERT_EQ(laid.status, 0) << laid.out << laid.err;
    auto keys = readEntry(entryPath(dir));
    ASSERT_EQ(keys["StartupWMClass"], "korvane");
    // A renamed copy, given on its command line what korvane.ini holds.
    kt::writeFile(dir + "/Editor", kt::readFile(dir + "/korvane"), 0755);
    std::vector<std::string> settings;
    for (const auto& line : kt::readLines(dir + "/korvane.ini"))
        if (!line.empty() && line[0] != '#') settings.push_back(line);

    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string identity;
    };
    const Case cases[] = {
        {"korvane", {}, keys["StartupWMClass"]},
        {"Editor", settings, "Editor"},
    };
    kt::makeDirs(tmp / "run");
    chmod((tmp / "run").c_str(), 0700);
    kt::RunOptions x;
    x.env = {{"DISPLAY", session.wayland() ? "" : session.display()}};
    auto x11Splash = [&] {
        auto r = kt::run({"xdotool", "search", "--onlyvisible", "--name", "^Korvane Demo$"}, x);
        std::string id;
        std::istringstream(r.out) >> id;
        return id;
    };
    auto splashGone = [&] {
        return session.wayland() ? session.sway().views("Korvane Demo").empty() : x11Splash().empty();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        kt::Env env = session.env(gtk4, tmp / "run");
        // The Java side does not pump: the splash must be on screen by itself,
        // also when started from a menu with launch feedback.
        env["KV_SLEEP_MS"] = "60000";
        env["DESKTOP_STARTUP_ID"] = "menu-start_TIME0";
        env["XDG_ACTIVATION_TOKEN"] = "menu-token";
        std::vector<std::string> argv = {dir + "/" + c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        {
            ph::Process launcher(argv, env, tmp.path(), c.program);
            if (session.wayland()) {
                auto view = session.sway().waitForView("Korvane Demo");
                ASSERT_GT(view.width, 0) << "no splash in the compositor's list\n" << launcher.err();
                EXPECT_EQ(view.appId, c.identity);
                EXPECT_EQ(view.width, 480);
                EXPECT_EQ(view.height, 300);
                auto painted = [&](const kw::Shot& shot) {
                    return kw::describe(shot.at(view.x + 240, view.y + 100)) != kw::describe(shot.at(2, 2));
                };
                EXPECT_TRUE(painted(session.sway().shotWhen(painted)))
                    << "the splash shows the empty screen";
            } else {
                std::string id;
                kt::waitFor([&] { return !(id = x11Splash()).empty(); }, 30000);
                ASSERT_FALSE(id.empty()) << "no splash on the X server\n" << launcher.err();
                EXPECT_EQ(kt::run({"xprop", "-id", id, "WM_CLASS"}, x).out,
                          "WM_CLASS(STRING) = \"" + c.identity + "\", \"" + c.identity + "\"\n");
            }
        }
        // The next case looks for a window of the same title.
        EXPECT_TRUE(kt::waitFor(splashGone, 10000));
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, SplashIdentity,
                         ::testing::Combine(::testing::Values("X11", "Wayland"), ::testing::Values("0", "1")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::string(std::get<1>(info.param)) == "1" ? "Gtk4" : "Gtk3");
                         });

}  // namespace
