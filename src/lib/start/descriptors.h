// SPDX-License-Identifier: Apache-2.0
// Which descriptors survive when the launcher replaces its own process (a
// restart, a relaunch, the LD_LIBRARY_PATH re-execution): the standard three
// and those the launcher was started with, nothing the VM or GTK opened.
#pragma once

// Records the descriptors above 2 that are open now, by number and file.
// Runs by itself when the library is loaded, before anything else is opened.
void rememberInheritedDescriptors();

// Marks every descriptor above 2 close-on-exec, except the remembered ones
// that are still open on the same file. Nothing is closed, so the process
// goes on unharmed when the exec that follows fails.
void markDescriptorsCloseOnExec();
