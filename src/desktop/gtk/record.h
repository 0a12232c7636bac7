// SPDX-License-Identifier: Apache-2.0
// Inside the desktop layer only: GTK's loading and version policy, and the
// state of the window system, the splash and the startup notice. The records
// of the loaded libraries are desktop/libs/libs.h; everything outside the
// desktop layer goes through the window-system interface, desktop/gtk/gtk.h.
#pragma once

#include <optional>
#include <string>

#include "desktop/libs/libs.h"

// --- Loading (init.cpp) ---
int loadGtk();
int isWebKitOnlyForGtk4();
int isLibraryInstalled(const char* soname, const unsigned char* self);
// The ld.so.cache scan, with the cache path as a parameter so tests can hand
// it a fixture; isLibraryInstalled uses "/etc/ld.so.cache".
int isLibraryInCache(const char* cachePath, const char* soname, const unsigned char* self);
// Same scan over bytes already in memory (used by the fuzz target).
int scanLdCache(const unsigned char* data, long size, const char* soname, const unsigned char* self);
int isCompatible(const char* path, const unsigned char* self);

// The oldest GTK 3 this launcher runs with.
constexpr int minGtkMajorVersion = 3;
constexpr int minGtkMinorVersion = 22;
constexpr int minGtkMicroVersion = 0;

// The window system's start (owned by init.cpp).
struct WindowSystemState {
    int gtkInitialized = 0;
    int isGTK4 = 0;
    // The arguments it was started with (GTK never sees them).
    int saveArgc = 0;
    char** saveArgv = nullptr;
};
extern WindowSystemState windowSystem;
// The first arguments the window system is started with are kept; later ones are not.
void keepWindowSystemArgs(int argc, char** argv);
void setWindowSystemStarted();

// --- Dialogs (common.cpp) ---
void dialogResponse(GtkWidget* dialog, int responseId, int* flag);
// A GTK 4 window realized on X11 (GTK 4 has no window types or positions of
// its own): xid is 0 on another display server or when a symbol is missing.
struct X11Window {
    GdkDisplay* display = nullptr;
    void* surface = nullptr;
    void* xdisplay = nullptr;
    unsigned long xid = 0;
};
X11Window realizeOnX11(GtkWidget* window);
// Sets _NET_WM_WINDOW_TYPE to the named type before the window is mapped.
void setX11WindowType(const X11Window& w, const char* type);

// --- Splash (gtk.cpp, companion library only) ---
float scaleFactor();
float scaleFactorFor(double resolution);  // the rule behind scaleFactor
struct SplashState {
    GtkWidget* shellHandle = nullptr;
    GtkWidget* splashHandle = nullptr;
};
extern SplashState splash;

void splashDestroyed(GtkWidget* widget, gpointer data);

// --- Startup notification (desktop/dbus/startupNotice.cpp, companion library only) ---
// The desktop's startup ID (X11) and activation token (Wayland), taken from
// the environment before GTK starts, since GTK consumes the ID without a
// window of ours to complete it with.
struct StartupNoticeState {
    bool kept = false;
    std::optional<std::string> startupId;        // DESKTOP_STARTUP_ID
    std::optional<std::string> activationToken;  // XDG_ACTIVATION_TOKEN
};
extern StartupNoticeState startupNotice;
// The one a window on this display completes the sequence with: the
// activation token under Wayland, the startup ID on X11, else the other.
std::optional<std::string> startupIdForDisplay();
