// SPDX-License-Identifier: Apache-2.0
// The screen of a private X server as X clients see it: windows by title,
// their geometry, and screenshots as 8-bit RGB.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace kt {

struct Rgb {
    unsigned char r, g, b;
};

inline std::string describe(Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

struct Screen {
    std::string display;

    RunResult tool(const std::vector<std::string>& argv) const {
        RunOptions options;
        options.env = {{"DISPLAY", display}};
        options.timeoutSeconds = 30;
        return run(argv, options);
    }

    // Visible windows titled exactly `title`.
    std::vector<std::string> windows(const std::string& title) const {
        auto r = tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        std::vector<std::string> ids;
        std::istringstream in(r.out);
        for (std::string id; in >> id;) ids.push_back(id);
        return ids;
    }

    // The first such window, waiting up to timeoutMs; empty when none came.
    std::string waitForWindow(const std::string& title, int timeoutMs = 60000) const {
        std::string id;
        waitFor(
            [&] {
                auto ids = windows(title);
                if (ids.empty()) return false;
                id = ids.front();
                return true;
            },
            timeoutMs);
        return id;
    }

    struct Geometry {
        int x = -1, y = -1, width = -1, height = -1;
    };
    Geometry geometry(const std::string& id) const {
        Geometry g;
        std::istringstream in(tool({"xwininfo", "-id", id}).out);
        for (std::string line; std::getline(in, line);) {
            sscanf(line.c_str(), " Absolute upper-left X: %d", &g.x);
            sscanf(line.c_str(), " Absolute upper-left Y: %d", &g.y);
            sscanf(line.c_str(), " Width: %d", &g.width);
            sscanf(line.c_str(), " Height: %d", &g.height);
        }
        return g;
    }

    std::string property(const std::string& id, const std::string& name) const {
        return tool({"xprop", "-id", id, name}).out;
    }

    struct Shot {
        int width = 0, height = 0;
        std::string pixels;
        Rgb at(int x, int y) const {
            size_t i = (static_cast<size_t>(y) * width + x) * 3;
            if (x < 0 || y < 0 || x >= width || y >= height || i + 2 >= pixels.size()) return {1, 2, 3};
            return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
                    static_cast<unsigned char>(pixels[i + 2])};
        }
    };
    // The whole screen; also kept as `file` (a PPM) for a look by hand.
    Shot shot(const std::string& file) const {
        tool({"/usr/bin/import", "-window", "root", "-depth", "8", "ppm:" + file});
        std::string data = readFile(file);
        Shot s;
        int maxval = 0, used = 0;
        if (sscanf(data.c_str(), "P6 %d %d %d%n", &s.width, &s.height, &maxval, &used) == 3 && maxval == 255)
            s.pixels = data.substr(static_cast<size_t>(used) + 1);
        return s;
    }
};

}  // namespace kt
