// SPDX-License-Identifier: Apache-2.0
// The desktop's launch feedback: the startup ID (X11) and activation token
// (Wayland) a desktop starts the launcher with. They are taken out of the
// environment before GTK starts, then used by the splash, handed on to the
// Java child, given back for a re-execution, or completed here; never left
// for the processes the application starts.
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"

#include <cstdlib>
#include <cstring>

StartupNoticeState startupNotice;

namespace {

constexpr const char* STARTUP_ID = "DESKTOP_STARTUP_ID";
constexpr const char* ACTIVATION_TOKEN = "XDG_ACTIVATION_TOKEN";

// At load, both in the launcher and in a java child that loads this library
// as its first step: the Java side's copy of the environment, taken later,
// then never holds the variables, so nothing the application starts
// inherits them; a splash shown in this process still completes the launch.
__attribute__((constructor)) void keepStartupNoticeAtLoad() { keepStartupNotice(); }

}  // namespace

std::optional<std::string> startupIdForDisplay() {
    const char* backend = getenv("GDK_BACKEND");
    const bool wayland = getenv("WAYLAND_DISPLAY") && !(backend && strncmp(backend, "x11", 3) == 0);
    const auto& first = wayland ? startupNotice.activationToken : startupNotice.startupId;
    return first ? first : (wayland ? startupNotice.startupId : startupNotice.activationToken);
}

void keepStartupNotice() {
    if (startupNotice.kept) return;
    startupNotice.kept = true;
    if (const char* id = getenv(STARTUP_ID); id && *id) startupNotice.startupId = id;
    if (const char* token = getenv(ACTIVATION_TOKEN); token && *token) startupNotice.activationToken = token;
    // GTK would consume the ID at its start, with no window to complete it.
    unsetenv(STARTUP_ID);
    unsetenv(ACTIVATION_TOKEN);
}

void giveBackStartupNotice() {
    if (startupNotice.startupId) setenv(STARTUP_ID, startupNotice.startupId->c_str(), 1);
    if (startupNotice.activationToken) setenv(ACTIVATION_TOKEN, startupNotice.activationToken->c_str(), 1);
    startupNotice.kept = false;
}

void dropStartupNotice() {
    startupNotice.startupId.reset();
    startupNotice.activationToken.reset();
    unsetenv(STARTUP_ID);
    unsetenv(ACTIVATION_TOKEN);
}

void completeStartupNotice() {
    const std::optional<std::string> id = startupIdForDisplay();
    dropStartupNotice();
    if (!id || !windowSystem.gtkInitialized || !gdk.gdk_display_get_default ||
        !gdk.gdk_display_notify_startup_complete)
        return;
    GdkDisplay* display = gdk.gdk_display_get_default();
    if (!display) return;
    gdk.gdk_display_notify_startup_complete(display, id->c_str());
    // The message must leave before the process ends.
    if (gdk.gdk_display_flush) gdk.gdk_display_flush(display);
}

std::vector<std::string> handOnStartupNotice() {
    std::vector<std::string> entries;
    if (startupNotice.startupId) entries.push_back(std::string(STARTUP_ID) + "=" + *startupNotice.startupId);
    if (startupNotice.activationToken)
        entries.push_back(std::string(ACTIVATION_TOKEN) + "=" + *startupNotice.activationToken);
    // Handed on: a restart or relaunch must not carry them again.
    dropStartupNotice();
    return entries;
}
