// SPDX-License-Identifier: Apache-2.0
// The GTK window-system layer against the real GTK 3 and GTK 4 under a private
// Xvfb: message dialogs found, read, photographed and closed from the keyboard,
// the console fallback, a single start, and the GTK 3 minimum-version check
// against stand-in old GTK 3 libraries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "messages.h"
#include "testutil.h"

namespace {

std::string gtkmsg() { return kt::buildDir() + "/tests/gtkmsg"; }
std::string fakeGtkDir(const std::string& variant) { return kt::buildDir() + "/tests/gtkfake/" + variant; }

// What gtkmsg sees: the chosen GTK, a display or none, and nothing of the
// desktop session this test happens to run in.
kt::Env gtkEnv(bool gtk4, const std::optional<std::string>& display) {
    return {
        {"ZYT_GTK4", gtk4 ? "1" : "0"},
        {"DISPLAY", display},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"LD_LIBRARY_PATH", std::nullopt},
        {"GDK_BACKEND", "x11"},
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
    };
}

// An X client (xdotool, xprop, import, xclip) on the test's own display.
kt::RunResult xrun(const std::string& display, const std::vector<std::string>& argv) {
    kt::RunOptions options;
    options.env = {{"DISPLAY", display}};
    options.timeoutSeconds = 20;
    return kt::run(argv, options);
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// A background gtkmsg, killed if the test leaves before it has ended.
class Child {
public:
    Child(const std::vector<std::string>& argv, const kt::Env& env, const kt::TempDir& dir)
        : out_(dir / "out"), err_(dir / "err") {
        kt::RunOptions options;
        options.env = env;
        pid_ = kt::spawn(argv, options, out_, err_);
    }
    ~Child() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // True once the process has ended; its exit code is then in status().
    bool ended(int timeoutMs) {
        if (pid_ <= 0) return true;
        return kt::waitFor(
            [&] {
                int wstatus = 0;
                if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return false;
                status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
                pid_ = -1;
                return true;
            },
            timeoutMs);
    }
    int status() const { return status_; }
    std::string out() const { return kt::readFile(out_); }
    std::string err() const { return kt::readFile(err_); }

private:
    int pid_ = -1;
    int status_ = -1;
    std::string out_, err_;
};

std::string findWindow(const std::string& display, const std::string& title, Child& child) {
    std::string id;
    kt::waitFor(
        [&] {
            if (child.ended(0)) return true;
            auto r = xrun(display, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
            id = trimmed(r.out.substr(0, r.out.find('\n')));
            return r.status == 0 && !id.empty();
        },
        30000);
    return id;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry windowGeometry(const std::string& display, const std::string& id) {
    auto r = xrun(display, {"xdotool", "getwindowgeometry", "--shell", id});
    std::map<std::string, int> values;
    size_t pos = 0;
    while (pos < r.out.size()) {
        size_t end = r.out.find('\n', pos);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(pos, end - pos);
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = atoi(line.c_str() + eq + 1);
        pos = end + 1;
    }
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// Grabs the window's area of the screen; true when it shows a drawn window:
// mostly not the black of the empty screen, and more than two colours (text).
bool screenShowsWindow(const std::string& display, const Geometry& g, const kt::TempDir& dir) {
    std::string shot = dir / "shot.ppm";
    std::string crop = std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
                       std::to_string(g.y);
    auto grab = xrun(display, {"/usr/bin/import", "-window", "root", "-crop", crop, "-depth", "8", "ppm:" + shot});
    if (grab.status != 0) return false;
    std::string ppm = kt::readFile(shot);
    int width = 0, height = 0, maxValue = 0, headerLength = 0;
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &headerLength) != 3) return false;
    size_t start = static_cast<size_t>(headerLength) + 1;
    size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (maxValue != 255 || pixels == 0 || ppm.size() < start + pixels * 3) return false;
    size_t lit = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i < pixels; ++i) {
        auto p = reinterpret_cast<const unsigned char*>(ppm.data() + start + i * 3);
        uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        if (rgb != 0) ++lit;
        colours.insert(rgb);
    }
    return lit * 2 > pixels && colours.size() > 2;
}

// Grabs the window's area before and after the keys (typed into the focused
// window, a blink of GTK's caret apart, 1.2 s): true when nothing changed.
bool screenStaysStillOverKeys(const std::string& display, const std::string& id, const Geometry& g,
                              const kt::TempDir& dir, const std::vector<std::string>& keys) {
    const std::string crop = std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
                             "+" + std::to_string(g.y);
    auto grab = [&](const std::string& name) {
        const std::string shot = dir / name;
        if (xrun(display, {"/usr/bin/import", "-window", "root", "-crop", crop, "-depth", "8", "ppm:" + shot}).status != 0)
            return std::string();
        return kt::readFile(shot);
    };
    xrun(display, {"xdotool", "windowfocus", "--sync", id});
    usleep(300000);
    const std::string before = grab("before.ppm");
    for (const std::string& key : keys) xrun(display, {"xdotool", "key", key});
    usleep(1200000);
    const std::string after = grab("after.ppm");
    return !before.empty() && before == after;
}

// Types a key into the focused dialog as a user would, again if the first
// press arrived before the dialog took input, until the program has ended.
bool closeWithKey(const std::string& display, const std::string& id, const std::string& key, Child& child) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        xrun(display, {"xdotool", "windowfocus", "--sync", id});
        xrun(display, {"xdotool", "key", key});
        if (child.ended(3000)) return true;
    }
    return child.ended(10000);
}

// The long-text dialog's view has the focus: select all, copy, read the clipboard.
std::string copiedText(const std::string& display, const std::string& id, const std::string& expected) {
    std::string text;
    kt::waitFor(
        [&] {
            xrun(display, {"xdotool", "windowfocus", "--sync", id});
            xrun(display, {"xdotool", "key", "ctrl+a", "ctrl+c"});
            text = xrun(display, {"xclip", "-selection", "clipboard", "-o"}).out;
            return text == expected;
        },
        15000);
    return text;
}

std::string repeatText(const std::string& unit, size_t length) {
    std::string s;
    while (s.size() < length) s += unit;
    s.resize(length);
    return s;
}

struct DialogCase {
    const char* name;
    std::string message;
    bool longText;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name << " (" << c.message.size() << " bytes)"; }

// '%' sequences in every message: a message used as a format string would read
// arguments that are not there.
const DialogCase dialogCases[] = {
    {"Short", "Disk 100%s full %s%s%s%s%d", false},
    {"Bytes499", repeatText("Cannot load %s; ", 499), false},
    {"Bytes500", repeatText("Cannot load %s; ", 500), true},
    {"MultiLine", repeatText("line %d of a long report with %s\n", 2400), true},
};

class GtkDialog : public ::testing::TestWithParam<std::tuple<bool, DialogCase>> {};

TEST_P(GtkDialog, OpensTitledWindowAndClosesFromKeyboard) {
    const auto& [gtk4, c] = GetParam();
    kt::Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    kt::TempDir dir;
    const std::string title = std::string("Korvane Test ") + (gtk4 ? "4 " : "3 ") + c.name;

    Child child({gtkmsg(), "show", title, c.message}, gtkEnv(gtk4, x.display()), dir);
    std::string id = findWindow(x.display(), title, child);
    ASSERT_FALSE(id.empty()) << "no window titled " << title << "; exit status " << child.status()
                             << " (-1: still running)\nstdout: " << child.out() << "\nstderr: " << child.err();
    EXPECT_EQ(trimmed(xrun(x.display(), {"xdotool", "getwindowname", id}).out), title);

    Geometry g = windowGeometry(x.display(), id);
    ASSERT_GT(g.width, 0);
    EXPECT_TRUE(kt::waitFor([&] { return screenShowsWindow(x.display(), g, dir); }, 15000))
        << "the screen shows no drawn window at " << g.width << "x" << g.height << "+" << g.x << "+" << g.y;

    // A modal window of the dialog type under either version, as the window
    // manager reads it (GTK 4 sets neither by itself without a parent).
    std::string kind = xrun(x.display(), {"xprop", "-id", id, "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"}).out;
    EXPECT_NE(kind.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << kind;
    EXPECT_NE(kind.find("_NET_WM_STATE_MODAL"), std::string::npos) << kind;

    // Without a window manager every window can be resized: the size hints tell.
    std::string hints = xrun(x.display(), {"xprop", "-id", id, "WM_NORMAL_HINTS"}).out;
    if (c.longText) {
        EXPECT_EQ(hints.find("maximum size"), std::string::npos) << "long-text dialog not resizable:\n" << hints;
        EXPECT_EQ(g.width, 400);
        EXPECT_EQ(g.height, 300);
        // The text has the focus; a caret there would move with the arrow keys
        // (wrapped text has nothing to scroll sideways).
        EXPECT_TRUE(screenStaysStillOverKeys(x.display(), id, g, dir, {"Left", "Left", "Left"}))
            << "the long-text dialog shows a caret";
        EXPECT_EQ(copiedText(x.display(), id, c.message), c.message);
        ASSERT_TRUE(closeWithKey(x.display(), id, "Escape", child)) << "dialog did not close";
    } else {
        EXPECT_NE(hints.find("maximum size"), std::string::npos) << "expected a fixed-size message dialog:\n"
                                                                 << hints;
        ASSERT_TRUE(closeWithKey(x.display(), id, "Return", child)) << "dialog did not close";
    }
    EXPECT_EQ(child.status(), 0) << child.err();
    EXPECT_EQ(child.out(), "") << "the message went to the console instead of the dialog";
    // GTK's own notes (a dialog without a parent, GL turned off) are not the user's business.
    EXPECT_EQ(child.err().find("-Message"), std::string::npos) << child.err();
}

std::string dialogName(const ::testing::TestParamInfo<GtkDialog::ParamType>& info) {
    return std::string(std::get<0>(info.param) ? "Gtk4" : "Gtk3") + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Versions, GtkDialog, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(dialogCases)),
                         dialogName);

// The dialog's area of the screen as 8-bit RGB rows, or empty.
std::vector<std::string> grabRows(const std::string& display, const Geometry& g, const kt::TempDir& dir) {
    std::string shot = dir / "rows.ppm";
    std::string crop = std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
                       std::to_string(g.y);
    xrun(display, {"/usr/bin/import", "-window", "root", "-crop", crop, "-depth", "8", "ppm:" + shot});
    std::string ppm = kt::readFile(shot);
    int width = 0, height = 0, maxValue = 0, headerLength = 0;
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &headerLength) != 3) return {};
    size_t start = static_cast<size_t>(headerLength) + 1;
    size_t row = static_cast<size_t>(width) * 3;
    std::vector<std::string> rows;
    for (int y = 0; y < height && start + (y + 1) * row <= ppm.size(); ++y) rows.push_back(ppm.substr(start + y * row, row));
    return rows;
}

// Rows holding dark (text) pixels.
int textRows(const std::vector<std::string>& rows) {
    int n = 0;
    for (const auto& r : rows) {
        bool dark = false;
        for (size_t i = 0; i + 2 < r.size() && !dark; i += 3)
            dark = static_cast<unsigned char>(r[i]) + static_cast<unsigned char>(r[i + 1]) +
                       static_cast<unsigned char>(r[i + 2]) < 200;
        n += dark;
    }
    return n;
}

class GtkDialogDetails : public ::testing::TestWithParam<bool> {};

// The long-text dialog: a path longer than the view wraps instead of running
// off its edge, Return answers it, and its button speaks the user's language
// (GTK's own translation, like the short dialog's).
TEST_P(GtkDialogDetails, LongTextWrapsAnswersReturnAndIsTranslated) {
    const bool gtk4 = GetParam();
    kt::Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string path = "/" + repeatText("very-long-folder-name/", 1200);
    std::vector<std::string> buttonRows[2];
    int n = 0;
    for (const char* language : {"he", "en"}) {
        SCOPED_TRACE(language);
        kt::TempDir dir;
        const std::string title = std::string("Details ") + language;
        kt::Env env = gtkEnv(gtk4, x.display());
        env["LANG"] = "C.UTF-8";
        env["LC_ALL"] = std::nullopt;
        env["LANGUAGE"] = language;
        Child child({gtkmsg(), "show", title, "Cannot read " + path}, env, dir);
        std::string id = findWindow(x.display(), title, child);
        ASSERT_FALSE(id.empty()) << child.err();
        Geometry g = windowGeometry(x.display(), id);
        ASSERT_EQ(g.height, 300);
        // Unwrapped, the text is one line of some 15 rows of pixels.
        EXPECT_TRUE(kt::waitFor([&] { return textRows(grabRows(x.display(), {g.x, g.y, g.width, 200}, dir)) > 80; },
                                10000))
            << "the long line does not wrap";
        kt::waitFor([&] { return screenShowsWindow(x.display(), g, dir); }, 10000);
        buttonRows[n++] = grabRows(x.display(), {g.x, g.y + g.height - 50, g.width, 50}, dir);
        ASSERT_TRUE(closeWithKey(x.display(), id, "Return", child)) << "Return did not answer the dialog";
        EXPECT_EQ(child.status(), 0) << child.err();
    }
    EXPECT_FALSE(buttonRows[0].empty());
    EXPECT_NE(buttonRows[0], buttonRows[1]) << "the button reads the same in Hebrew as in English";
}

INSTANTIATE_TEST_SUITE_P(Versions, GtkDialogDetails, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Gtk4" : "Gtk3"); });

class GtkLayer : public ::testing::TestWithParam<bool> {};

TEST_P(GtkLayer, WithoutDisplayMessagesGoToStandardOutput) {
    const bool gtk4 = GetParam();
    kt::TempDir dir;
    for (const char* times : {"1", "3"}) {
        SCOPED_TRACE(times);
        kt::RunOptions options;
        options.env = gtkEnv(gtk4, std::nullopt);
        auto r = kt::run({gtkmsg(), "show", "Title", "Message", times}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string expected;
        for (int i = 0; i < atoi(times); ++i) expected += "Title:\nMessage\n";
        EXPECT_EQ(r.out, expected);
    }
}

TEST_P(GtkLayer, WindowSystemStartsOnce) {
    const bool gtk4 = GetParam();
    kt::Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string tail = std::string(" saveArgc=2 isGtk4=") + (gtk4 ? "1 ZYT_GTK4=1\n" : "0 ZYT_GTK4=0\n");
    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::string expected;
    };
    const Case cases[] = {
        // Started: the second call neither loads nor starts GTK again.
        {"display", x.display(), "first=0 second=0 reloaded=0" + tail},
        // A failed start leaves GTK unstarted, so the second call loads again
        // (and, under GTK 4, still fails although GTK would now answer true).
        {"no-display", std::nullopt, "first=-1 second=-1 reloaded=1" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt::RunOptions options;
        options.env = gtkEnv(gtk4, c.display);
        auto r = kt::run({gtkmsg(), "init"}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, GtkLayer, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Gtk4" : "Gtk3"); });

TEST(GtkMinimumVersion, OldGtk3EndsTheProcessAndOthersFallBack) {
    // The stand-in GTK is 3.20.1; the launcher asks for 3.22.0.
    const std::string versionText = kt::text("%s 3.22.0 %s 3.20.1.\n%s 3.22.0 %s", minVerMsg1, minVerMsg2,
                                             upgradeWarning1, upgradeWarning2);
    struct Case {
        const char* name;
        const char* variant;
        kt::Env extra;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"too-old-dialog", "old", {},  1,
         "message-dialog flags=2 type=3 buttons=1\n" + versionText + "\ntitle=" + minVerTitle + "\nrun\ndestroy\n"},
        {"too-old-cannot-start", "old", {{"GTKFAKE_INIT", "0"}}, 1, gtkInitFail},
        // A missing version number makes the load fail: the console takes the message.
        {"too-old-without-minor", "old-nominor", {}, 0, "Title:\nMessage\n"},
        // A GTK 3 without gtk_dialog_run does not load: no dialog is attempted.
        {"current-without-dialog-run", "current-norun", {}, 0, "Title:\nMessage\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt::RunOptions options;
        options.env = gtkEnv(false, std::nullopt);
        options.env["LD_LIBRARY_PATH"] = fakeGtkDir(c.variant);
        for (const auto& [k, v] : c.extra) options.env[k] = v;
        auto r = kt::run({gtkmsg(), "show", "Title", "Message"}, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// The load succeeds only when every library opens and every required slot of
// the common tables and of the chosen version's is found.
TEST(GtkLoad, FailsAtAMissingRequiredSlotOfTheChosenVersion) {
    struct Case {
        const char* variant;
        std::string out;
    };
    const Case cases[] = {
        {"current", "load=0 loaded=1 isGtk4=0 ZYT_GTK4=0\n"},
        // gtk_dialog_run is GTK 3's own, required for its dialogs.
        {"current-norun", "load=-1 loaded=0 isGtk4=0 ZYT_GTK4=0\n"},
        {"old-nominor", "load=-1 loaded=0 isGtk4=0 ZYT_GTK4=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        kt::RunOptions options;
        options.env = gtkEnv(false, std::nullopt);
        options.env["LD_LIBRARY_PATH"] = fakeGtkDir(c.variant);
        auto r = kt::run({gtkmsg(), "load"}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace
