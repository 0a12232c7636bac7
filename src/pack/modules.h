// SPDX-License-Identifier: Apache-2.0
// Modular applications for korvane-pack: --module-path and --module checked,
// the modules resolved with the JDK's own resolver, and what the
// installation gets of them (jre/ by jlink, or mods/ and the .ini's module
// options for a system runtime).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "pack/jar.h"

namespace pack {

struct Plan;

// One module the resolution took from the module path.
struct ResolvedModule {
    std::string name;
    std::string file;  // the jar (or, for jlink only, .jmod) it came from
};

// What the module path gives the application.
struct ModularApp {
    std::vector<std::string> path;      // --module-path's entries, absolute
    std::vector<std::string> roots;     // the VM's --add-modules: the module, then --add-modules' own
    std::vector<ResolvedModule> files;  // every module resolved from the module path, in name order
    std::string module, mainClass, package;  // --module's module, its main class and that class's package
    bool mainGiven = false;                  // --module named the class (MODULE/CLASS)
    int feature = 0;                         // the main class's Java release
};

// Whether the run packs modules at all (--module or --module-path).
bool usesModules(const Plan& p);

// The checks of --module and --module-path that need no JDK: the forms,
// the entries' existence, and the options that cannot go with them.
void checkModuleOptions(Plan& p);

// Resolves the roots against the module path with the JDK's java, as the VM
// will at start: a module not found, or one that does not resolve, is
// refused here. Fills p's ModularApp.
void resolveModules(Plan& p, const Jdk& jdk, const std::string& work);

// The lines after -vmargs that put the modules in the VM's boot layer, and
// name the application's module for the application launcher jar.
std::string moduleIniLines(const Plan& p);

// A system runtime runs the modules from the installation's mods/ folder.
void shipModules(const Plan& p, const std::string& inst);

// For a bundled runtime: jlink's module path gets the module path's entries
// and its modules the roots.
void addJlinkModules(const Plan& p, std::vector<std::string>& modulePath, std::set<std::string>& modules);

}  // namespace pack
