// SPDX-License-Identifier: Apache-2.0
// Defences against a hostile start or a broken installation, shared by both
// deliverables: closed standard descriptors, diagnostics written into a pipe
// nobody reads, and library files cut short.
#pragma once

#include <cstdio>
#include <string>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// nothing opened later (an X connection, a configuration file) takes its number.
void openMissingStandardDescriptors();

// Writes the text and flushes the stream. A reader that went away costs the
// text, never the process: SIGPIPE is ignored for the write and its previous
// disposition restored before returning, and unwritten output is dropped.
void writeDiagnostic(FILE* stream, const std::string& text);
// Flushes standard output and standard error the same way.
void flushDiagnostics();

// True when the file at path may be handed to the dynamic loader: a regular
// 64-bit ELF file for this machine whose loadable segments lie within it.
// Otherwise false, with the reason printed on standard error.
bool checkLoadableLibrary(const char* path);
