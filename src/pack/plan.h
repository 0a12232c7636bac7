// SPDX-License-Identifier: Apache-2.0
// One packaging run as values: the options as given, what the checks settled
// (names, paths, images) and what the main jar says, and the rows of the
// output types. Every module that makes part of an output takes the Plan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/desktop.h"
#include "pack/modules.h"
#include "pack/tools.h"

namespace pack {

// The command line, one member per option (the option table in main.cpp
// says which option sets which member).
struct Options {
    std::string name, appId, appVersion = "1.0", vendor = "Unknown", description, copyright, licenseFile;
    std::string input, mainJar, mainClass, openFiles;
    std::vector<std::string> javaOptions, arguments;
    std::string icon, splash;
    std::vector<std::string> fileAssociations;
    std::string category = "Utility";
    std::string type = "app-image", dest = ".", arch, runtime = "system";
    std::vector<std::string> addModules;
    std::string packageName, maintainer, packageDeps, temp, launcherName;
    std::string runtimeImage, appRelease, aboutUrl, resourceDir, installDir;
    std::vector<std::string> jlinkOptions;
    std::string rpmLicense = "LicenseRef-Unknown", updateRepo, updateKey;
    bool startupCache = true, singleInstance = false, exitHook = false;
    // The training run that makes a bundled runtime's start-up archive.
    bool training = true;
    std::string trainingArgs, trainingCommand, trainingTime = "60";
    bool help = false, version = false, verbose = false;
    // A modular application: its module path and MODULE[/CLASS].
    std::vector<std::string> modulePath;
    std::string module;
};

// What the main jar's manifest and classes say.
struct AppFacts {
    std::string mainClass;
    bool mainInManifest = false;
    int feature = 17;
    std::vector<std::string> vmOptions;
};

// Where an output type puts the installation inside its staging tree.
enum class Layout {
    // The installation folder is the output: desktop files in its share/,
    // named by absolute path.
    appImage,
    // A system tree: /opt/<name>, desktop files in /usr/share by theme name,
    // the program linked from /usr/bin; an archive step packs the tree.
    system,
};

struct Plan;

// One output type. A new type is one row in main.cpp's table.
struct OutputType {
    const char* type;                         // the --type word
    std::string (*fileName)(const Plan& p);   // the output's name in --dest
    Layout layout;
    // Turns the staged tree at root into the file out; null when the
    // installation folder itself is the output.
    void (*archive)(const Plan& p, const std::string& root, const std::string& out);
    bool packageNamed;  // the output carries a package name (checked by the package rules)
    // A program it needs on PATH, checked before anything is written, and
    // the message when it is missing.
    const char* tool;
    const char* noToolMsg;
    // The lines after "made": how to install or run what was made.
    std::string (*hint)(const Plan& p);
    // A bundled runtime's class archive is made when the package is
    // installed, not here: the JDK's archive differs from run to run, so a
    // package holding one could not be the same byte for byte.
    bool classArchiveAtInstall;
};

struct Plan {
    Options o;
    const OutputType* output = nullptr;
    std::string id, package, debArch, data;
    std::string launcher;    // the launcher's file name, derived from the name unless given
    std::string installDir;  // where a package puts the installation (/opt/<launcher>)
    std::string input, mainJarRel;     // input absolute; main jar relative to it
    std::vector<std::string> jarRels;  // class path order: main jar, then the other top-level jars
    std::vector<InputEntry> inputEntries;  // the input as it is copied to app/
    Image icon, splash;
    std::vector<Association> associations;
    std::string dest, target;
    int64_t epoch = 0;
    AppFacts facts;
    std::string version;   // Korvane's own version
    std::string hostArch;  // the processor korvane-pack runs on
    ModularApp modular;    // with --module or --module-path
};

}  // namespace pack
