// SPDX-License-Identifier: Apache-2.0
// Second launchers of one installation (--add-launcher NAME=FILE), and the
// app images korvane-pack made, read back for --app-image.
#pragma once

#include <string>
#include <vector>

#include "pack/plan.h"

namespace pack {

// NAME=FILE: the name as given and the properties file read. Keys taken:
// main-jar, main-class, arguments, java-options, icon, description and
// terminal (true or false); any other key is refused. Throws a Failure
// naming the file.
AddedLauncher readAddedLauncher(const std::string& value);

// The first line of every .ini korvane-pack writes, by which an app image's
// launchers are recognised; a second launcher's names its main launcher.
std::string iniHeader(const std::string& launcher, const std::string& version, const std::string& mainLauncher = "");

// What an app image says about itself.
struct AppImageFacts {
    std::string launcher;  // the main launcher's file name
    std::string name, appId, arch, description, category, version, vendor, url;
    bool bundled = false, startupCache = false;
    int feature = 17;
    std::vector<AddedLauncher> added;  // its second launchers (terminal: no desktop entry)
};

// An app image of this korvane-pack version is a folder holding exactly one
// main launcher: an executable <L> with <L>.ini whose first line is
// iniHeader(L), share/applications/<L>.desktop, the launcher jar and one
// processor's companion library in plugins/. Throws a Failure saying what is
// missing.
AppImageFacts readAppImage(const std::string& dir, const std::string& version);

// An image's desktop entry as a package installs it: every value naming the
// image's old folder (Exec, TryExec, Icon, Path) made to name the
// installation instead: the program by its /usr/bin name, the icon by its
// theme name, a folder under installDir. Other lines stay as the packager
// left them.
std::string packagedEntry(const std::string& entry, const std::string& installDir);

}  // namespace pack
