// SPDX-License-Identifier: Apache-2.0
// korvaneNix: the VM library's location, the library search path, and the
// platform hooks of the launch (process replacement, VM arguments).
#pragma once

// VM library location and library search path (korvaneNix). eeLibPath is the
// execution environment's library path (ee.eeLibPath), or null: when given it
// replaces the folders around the library.
char* findVMLibrary(const char* command, const char* eeLibPath);  // malloc'd, or null; may re-execute
char* findLib(const char* command);                               // malloc'd, or null; no side effects
char** getVMLibrarySearchPath(const char* vmLib, const char* eeLibPath);  // malloc'd entries and array
const char* getVMArch();
void adjustLibraryPath(const char* vmLib, const char* eeLibPath);
void restartLauncher(const char* program, char** args);
// Does nothing on Linux.
