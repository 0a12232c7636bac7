// SPDX-License-Identifier: Apache-2.0
// Headless Wayland compositors for the end-to-end tests: sway (with its window
// list over swaymsg and screenshots through grim) and weston's headless
// backend (no seat at all). Each runs in a runtime folder of its own and is
// stopped by its pid.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace kw {

// An 8-bit RGB screenshot (binary PPM, as grim and ImageMagick write it).
struct Shot {
    int width = 0, height = 0;
    std::string pixels;

    struct Rgb {
        unsigned char r = 1, g = 2, b = 3;
    };
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {};
        size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        if (i + 2 >= pixels.size()) return {};
        return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
                static_cast<unsigned char>(pixels[i + 2])};
    }
    static Shot fromPpm(const std::string& data) {
        Shot s;
        int maxValue = 0, used = 0;
        if (sscanf(data.c_str(), "P6 %d %d %d%n", &s.width, &s.height, &maxValue, &used) == 3 && maxValue == 255 &&
            data.size() >= static_cast<size_t>(used) + 1 + static_cast<size_t>(s.width) * s.height * 3)
            s.pixels = data.substr(static_cast<size_t>(used) + 1);
        else
            s.width = s.height = 0;
        return s;
    }
};

inline bool isRed(Shot::Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
inline bool isBlue(Shot::Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }
inline std::string describe(Shot::Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Pixels in the rectangle darker than a text colour is (glyphs on a light
// dialog), counted to tell a dialog with text from the same one without.
inline int darkPixels(const Shot& shot, int x, int y, int width, int height) {
    int dark = 0;
    for (int j = y; j < y + height; ++j)
        for (int i = x; i < x + width; ++i) {
            auto c = shot.at(i, j);
            if (c.r + c.g + c.b < 3 * 110) ++dark;
        }
    return dark;
}

namespace detail {

inline void stop(int pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The first entry of the folder whose name starts with prefix, or "".
inline std::string entryStartingWith(const std::string& dir, const std::string& prefix) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos) return name;
    }
    return "";
}

}  // namespace detail

// A headless sway: one 1280x1024 output, no borders, no Xwayland. Sway
// refuses to run as root, so under root it runs as nobody, in a runtime
// folder that user owns (root's clients reach its sockets all the same).
class Sway {
public:
    // With `borders`, sway's own defaults: a title bar on every window that
    // does not draw its own decorations.
    explicit Sway(bool borders = false) {
        const bool root = geteuid() == 0;
        // The TempDir itself is the runtime folder: nobody cannot pass through a root-only parent.
        if (root && chown(dir_.path().c_str(), 65534, 65534) != 0) return;
        chmod(dir_.path().c_str(), 0700);
        kt::writeFile(dir_ / "config",
                      std::string("output HEADLESS-1 resolution 1280x1024 position 0 0\n") +
                          (borders ? "" : "default_border none\ndefault_floating_border none\n") +
                          "xwayland disable\n");
        kt::RunOptions options;
        options.clearEnv = true;
        options.env = {
            {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
            {"HOME", dir_.path()},
            {"XDG_RUNTIME_DIR", dir_.path()},
            {"WLR_BACKENDS", "headless"},
            {"WLR_RENDERER", "pixman"},
            {"WLR_LIBINPUT_NO_DEVICES", "1"},
            {"WLR_HEADLESS_OUTPUTS", "1"},
        };
        std::vector<std::string> argv = {"sway", "-c", dir_ / "config"};
        if (root)
            argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        pid_ = kt::spawn(argv, options, log_ / "sway.out", log_ / "sway.err");
        kt::waitFor(
            [&] {
                display_ = detail::entryStartingWith(dir_.path(), "wayland-");
                ipc_ = detail::entryStartingWith(dir_.path(), "sway-ipc.");
                return !display_.empty() && !ipc_.empty() && tool({"swaymsg", "-t", "get_outputs"}).status == 0;
            },
            20000);
        if (ipc_.empty() || display_.empty()) display_.clear();
    }
    ~Sway() { detail::stop(pid_); }
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    bool ok() const { return pid_ > 0 && !display_.empty(); }
    // The socket name for WAYLAND_DISPLAY, with runtimeDir() as XDG_RUNTIME_DIR.
    const std::string& display() const { return display_; }
    const std::string& runtimeDir() const { return dir_.path(); }
    std::string log() const { return kt::readFile(log_ / "sway.err"); }

    // swaymsg, grim and the like, talking to this compositor.
    kt::RunResult tool(const std::vector<std::string>& argv) const {
        kt::RunOptions options;
        options.env = {{"XDG_RUNTIME_DIR", dir_.path()},
                       {"WAYLAND_DISPLAY", display_},
                       {"SWAYSOCK", dir_ / ipc_},
                       {"DISPLAY", std::nullopt}};
        options.timeoutSeconds = 20;
        return kt::run(argv, options);
    }

    // A mapped window as the compositor's window list shows it.
    struct View {
        std::string appId;
        int x = -1, y = -1, width = -1, height = -1;
        std::string border;  // sway's: "normal" (a title bar), "pixel", "none", or "csd" (the client's own)
    };
    // The views titled exactly `title`.
    std::vector<View> views(const std::string& title) const {
        auto tree = tool({"swaymsg", "-r", "-t", "get_tree"});
        kt::writeFile(log_ / "tree.json", tree.out);
        auto r = kt::run({"jq", "-r", "--arg", "t", title,
                          ".. | objects | select(has(\"app_id\") and .name == $t) | "
                          "\"\\(.rect.x) \\(.rect.y) \\(.rect.width) \\(.rect.height) \\(.border) \\(.app_id)\"",
                          log_ / "tree.json"});
        std::vector<View> out;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            View v;
            std::istringstream fields(line);
            fields >> v.x >> v.y >> v.width >> v.height >> v.border;
            std::getline(fields >> std::ws, v.appId);
            out.push_back(v);
        }
        return out;
    }
    // Waits for the window titled `title`; a view with width -1 when none came.
    View waitForView(const std::string& title, int timeoutMs = 30000) const {
        View found;
        kt::waitFor(
            [&] {
                auto all = views(title);
                if (all.empty()) return false;
                found = all.front();
                return true;
            },
            timeoutMs);
        return found;
    }
    // Asks the window to close, as its close button or a key binding does.
    bool close(const std::string& title) const {
        return tool({"swaymsg", "[title=\"^" + title + "$\"]", "kill"}).status == 0;
    }
    Shot shot() const {
        std::string file = log_ / "shot.ppm";
        std::remove(file.c_str());
        if (tool({"grim", "-t", "ppm", file}).status != 0) return {};
        return Shot::fromPpm(kt::readFile(file));
    }
    // The compositor shows a new window's frame on its next repaint: the first
    // screenshot for which `ready` holds, or the last one taken.
    Shot shotWhen(const std::function<bool(const Shot&)>& ready, int timeoutMs = 5000) const {
        Shot s;
        kt::waitFor(
            [&] {
                s = shot();
                return ready(s);
            },
            timeoutMs);
        return s;
    }

private:
    kt::TempDir dir_;
    kt::TempDir log_;
    int pid_ = -1;
    std::string display_;
    std::string ipc_;
};

// Weston's headless backend: a Wayland display without any seat.
class Weston {
public:
    Weston() {
        chmod(dir_.path().c_str(), 0700);
        kt::RunOptions options;
        options.clearEnv = true;
        options.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                       {"HOME", dir_.path()},
                       {"XDG_RUNTIME_DIR", dir_.path()}};
        pid_ = kt::spawn({"weston", "--backend=headless-backend.so", "--socket=kv-weston", "--idle-time=0"}, options,
                         dir_ / "weston.out", dir_ / "weston.err");
        if (!kt::waitFor([&] { return kt::exists(dir_ / "kv-weston"); }, 20000)) return;
        display_ = "kv-weston";
    }
    ~Weston() { detail::stop(pid_); }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& runtimeDir() const { return dir_.path(); }

private:
    kt::TempDir dir_;
    int pid_ = -1;
    std::string display_;
};

// A GTK client of a Wayland display, isolated from the session the test runs in.
inline kt::Env waylandEnv(const std::string& runtimeDir, const std::string& display, const std::string& gtk4) {
    return {
        {"WAYLAND_DISPLAY", display},
        {"XDG_RUNTIME_DIR", runtimeDir},
        {"DISPLAY", std::nullopt},
        {"GDK_BACKEND", std::nullopt},
        {"ZYT_GTK4", gtk4},
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
    };
}

}  // namespace kw
