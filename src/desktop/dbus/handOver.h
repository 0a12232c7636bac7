// SPDX-License-Identifier: Apache-2.0
// The D-Bus client: offering this launch's files to a running instance, and
// the names both sides of the hand-over agree on (the server is instance.h).
#pragma once

#include <string>

#include "desktop/dbus/busName.h"
#include "desktop/libs/libs.h"

constexpr unsigned FILEOPEN_RETRY_TIMEOUT_MS = 1000;

// True when the text is one a D-Bus string can carry: valid UTF-8 (no
// overlong forms, surrogates or code points above U+10FFFF).
bool isDBusString(const char* text);

gboolean gdbus_initProxy();
gboolean gdbus_testConnection();
gboolean gdbus_call_FileOpen();
gboolean gdbus_FileOpen_TimerProc(gpointer data);

// Offers the files to a running instance: 1 when it took them; otherwise a
// retry runs on the window system's timer while the launch goes on.
int reuseWorkbench(char** filePath, int timeout);
// reuseWorkbench's answer when a file name cannot travel over D-Bus.
constexpr int FILES_NOT_CARRIED = -2;
// While a started Java program runs: true as long as files still wait for a
// running instance, after one pass over the window system's events.
bool serveFileHandOff();

// The files offered to a running instance and the proxy they go through.
struct OpenFileState {
    char** openFilePath = nullptr;
    int openFileTimeout = 60;
    int filesPassedToZYT = 0;
    GDBusProxy* gdbus_proxy = nullptr;
    // The desktop's launch identifiers, read before GTK's start consumes them.
    std::string startupId;
    std::string activationToken;
    // The running instance declined the files (it is ending, or its handler failed).
    bool declined = false;
};
extern OpenFileState openFile;
