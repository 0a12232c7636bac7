// SPDX-License-Identifier: Apache-2.0
// korvaneNix: the VM library's location, the library search path, and the
// platform hooks of the launch (process replacement, VM arguments).
#pragma once

// VM library location and library search path (korvaneNix).
char* findVMLibrary(const char* command);           // malloc'd, or null; may re-execute
char* findLib(const char* command);                 // malloc'd, or null; no side effects
char** getVMLibrarySearchPath(const char* vmLib);   // malloc'd entries and array
const char* getVMArch();
void adjustLibraryPath(const char* vmLib);
void restartLauncher(const char* program, char** args);
// Does nothing on Linux.
