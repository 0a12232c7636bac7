// SPDX-License-Identifier: Apache-2.0
// The desktop files korvane-pack writes: the desktop entry, AppStream
// metadata, shared-mime-info types; and the checks of icons and splashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct Image {
    enum Kind { None, Png, Svg } kind = None;
    unsigned width = 0, height = 0;  // PNG only
    uint64_t bytes = 0;              // the file's size
    bool whole = true;               // a PNG ends with its IEND chunk
};
// What the file's bytes say it is (not its name).
Image sniffImage(const std::string& path);

struct Association {
    std::string mimeType;
    std::vector<std::string> extensions;
    std::string description;
};
// A properties file as jpackage takes it: mime-type, extension (blank or
// comma separated), description. Throws a Failure naming the file.
Association readAssociation(const std::string& file);

struct DesktopInfo {
    std::string id;           // AppStream component id, reverse-DNS
    std::string desktopId;    // desktop file name without .desktop: the launcher's name
    std::string name;         // shown name
    std::string summary;
    std::string vendor;
    std::string version;
    std::string category;
    std::string exec;         // the program as Exec names it, before quoting
    std::string icon;         // theme name or absolute path; empty for none
    std::string launcher;     // the launcher's file name (StartupWMClass)
    std::string date;         // YYYY-MM-DD of the release
    std::string url;          // the home page, empty for none
    std::string path;         // the folder the program runs in (Path), empty for none
    std::vector<Association> associations;
};

std::string desktopEntry(const DesktopInfo& info);
std::string metainfo(const DesktopInfo& info);
// Empty when no association has extensions.
std::string mimeTypes(const DesktopInfo& info);

// An Exec argument: quoted with " ` $ \ escaped, then escaped as a string value.
std::string execArgument(const std::string& arg);
std::string xmlText(const std::string& text);

}  // namespace pack
