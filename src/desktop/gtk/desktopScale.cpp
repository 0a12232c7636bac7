// SPDX-License-Identifier: Apache-2.0
// The desktop's scale, read from the GTK the launcher has started. OpenJDK
// reads an integer GDK_SCALE and GNOME's own key, not the monitor scale or
// Xft.dpi that other desktops set, so a Swing window would come up at 1x on
// a 2x screen; the launcher passes the factor as sun.java2d.uiScale instead.
#include "desktop/gtk/desktopScale.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"
#include "desktop/libs/libs.h"

namespace {

const char* const scaleOption = "-Dsun.java2d.uiScale";
const char* const scaleSwitch = "-Dkorvane.desktop.scale=";

// The first monitor's scale; 0 when GDK cannot tell.
int monitorScale(GdkDisplay* display, bool gtk4) {
    if (!gdk.gdk_monitor_get_scale_factor) return 0;
    if (!gtk4) {
        void* monitor = gdk.gdk_display_get_monitor ? gdk.gdk_display_get_monitor(display, 0) : nullptr;
        return monitor ? gdk.gdk_monitor_get_scale_factor(monitor) : 0;
    }
    void* monitors = gdk.gdk_display_get_monitors ? gdk.gdk_display_get_monitors(display) : nullptr;
    void* monitor = monitors && gio.g_list_model_get_item ? gio.g_list_model_get_item(monitors, 0) : nullptr;
    if (!monitor) return 0;
    int scale = gdk.gdk_monitor_get_scale_factor(monitor);
    glib.g_object_unref(monitor);
    return scale;
}

// Dots per inch: the X settings' Xft/DPI as GTK holds it (1024ths), else GTK 3's
// screen resolution, which follows the X resource Xft.dpi.
double resolution() {
    int xftDpi = -1;
    if (gtk.gtk_settings_get_default && glib.g_object_get) {
        if (void* settings = gtk.gtk_settings_get_default()) glib.g_object_get(settings, "gtk-xft-dpi", &xftDpi, nullptr);
    }
    if (xftDpi > 0) return xftDpi / 1024.0;
    if (gdk.gdk_screen_get_default && gdk.gdk_screen_get_resolution) {
        if (GdkScreen* screen = gdk.gdk_screen_get_default()) return gdk.gdk_screen_get_resolution(screen);
    }
    return -1;
}

bool startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// True when one of the arguments sets the scale or turns this off.
bool settled(char** args) {
    for (int i = 0; args && args[i]; ++i) {
        const char* a = args[i];
        if (startsWith(a, scaleOption) && (a[strlen(scaleOption)] == '=' || a[strlen(scaleOption)] == '\0'))
            return true;
        if (startsWith(a, scaleSwitch) && strcmp(a + strlen(scaleSwitch), "on") != 0) return true;
    }
    return false;
}

}  // namespace

int roundedScale(double scale) {
    if (!std::isfinite(scale)) return 0;
    if (scale < 1) return 1;
    // Far beyond any screen: kept in range rather than converted undefined.
    if (scale > 64) return 64;
    return static_cast<int>(std::floor(scale + 0.5));
}

int desktopScale() {
    if (!windowSystem.gtkInitialized || !gtk.loaded || !gdk.gdk_display_get_default) return 0;
    bool gtk4 = isGtk4() != 0;
    GdkDisplay* display = gdk.gdk_display_get_default();
    if (!display) return 0;
    // A monitor scale above 1 already counts what Xft.dpi says for it (GDK
    // then reports the unscaled resolution), so the two are not multiplied.
    int monitor = monitorScale(display, gtk4);
    if (monitor > 1) return roundedScale(monitor);
    double dpi = resolution();
    return dpi > 0 ? roundedScale(dpi / 96.0) : 0;
}

char* desktopScaleOption(char** vmArgs, char** eeArgs) {
    const char* gdkScale = getenv("GDK_SCALE");
    if ((gdkScale && *gdkScale) || settled(vmArgs) || settled(eeArgs)) return nullptr;
    int scale = desktopScale();
    if (scale < 2) return nullptr;
    return strdup((std::string(scaleOption) + "=" + std::to_string(scale)).c_str());
}
