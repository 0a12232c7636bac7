// SPDX-License-Identifier: Apache-2.0
// What the `java` launcher does for a VM that one created through JNI does
// not: its two-word module options, sun.java.command, the jar manifest's
// Add-Opens, Add-Exports and Enable-Native-Access; and an application's own
// exit codes for a restart or a relaunch.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/results.h"

using ManifestAttributes = std::vector<std::pair<std::string, std::string>>;

// The main section of a jar's META-INF/MANIFEST.MF, or none when the file is
// not a jar this can read (a missing file, no manifest, zip64, no zlib).
std::optional<ManifestAttributes> readJarManifest(const std::string& jar);
// Whether the jar holds a file of this name (a class as "a/b/C.class"); none
// when the jar cannot be read.
std::optional<bool> jarHasEntry(const std::string& jar, const std::string& name);
// An attribute's value; names are matched without regard to case.
std::optional<std::string> manifestValue(const ManifestAttributes& attributes, const char* name);
// The files a Class-Path value names: relative URLs from the jar's folder.
std::vector<std::string> manifestClassPath(const std::string& jar, const std::string& value);
// The VM options of Add-Opens, Add-Exports and Enable-Native-Access, as the
// `java` launcher of that feature release (0: not known) applies them for
// the unnamed module.
std::vector<std::string> manifestVMOptions(const ManifestAttributes& attributes, int javaFeature);

// Each two-word option of the `java` launcher joined into the "=" form.
std::vector<std::string> joinTwoWordOptions(const std::vector<std::string>& args);
// Whether a VM created through JNI takes an option of this form (the form
// only: a misspelt -XX name is the VM's to know).
bool vmTakesOption(const std::string& option);

// The application's own codes among the VM arguments.
AppExitCodes readAppExitCodes(char** vmArgs);
// 23 or 24 for the application's own codes, else the code itself.
int mapAppExitCode(const AppExitCodes& codes, int code);

// The VM vector as the `java` launcher would start the VM: the manifest
// options in both modes, and in process the joined two-word options and
// sun.java.command (the launcher jar and its program arguments, as
// `java -jar` sets it). A new malloc'd vector; the strings it adds live until
// the process ends.
char** adaptVMArgs(int mode, char** vmArgs, char** progArgs, const char* jarFile, int javaFeature);
