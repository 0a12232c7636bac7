// SPDX-License-Identifier: Apache-2.0
// The window-system interface, the only part of the GTK layer the rest of the
// launcher sees: starting the window system, delivering messages, the splash
// and the startup notice (the hand-over to a running instance is
// desktop/dbus/handOver.h). GTK itself is opened at run time
// behind it (desktop/gtk/record.h, inside gtk/ only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// --- Both deliverables ---
// 0 once the window system runs (GTK loaded and started), else -1.
int initWindowSystem(int* pArgc, char** argv);
// The same with the arguments of the first start (or none).
int startWindowSystem();
int isGtk4();
void displayMessage(const char* title, const char* message);
// The delivery rule of both deliverables: standard error under
// --launcher.suppressErrors, else a dialog (which falls back to the console).
void deliverMessage(const char* title, const char* message, bool suppressErrors);

// --- Companion library only ---
int showSplash(const char* featureImage);
int64_t getSplashHandle();
void takeDownSplash();
void dispatchMessages();

// The desktop's launch feedback (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN),
// kept here from the library's load on. Takes both variables out of the
// environment, once, keeping their values.
void keepStartupNotice();
// Completes this launcher's own sequence (nothing else will) and forgets it.
void completeStartupNotice();
// Puts both back into the environment, for the same launch re-executed.
void giveBackStartupNotice();
// Forgets both values: used, or handed on, so nothing later inherits them.
void dropStartupNotice();
// Both as "NAME=value" for the child that shows the first window, forgotten here.
std::vector<std::string> handOnStartupNotice();
