// SPDX-License-Identifier: Apache-2.0
// The desktop's scale, read from the GTK the launcher has started. OpenJDK
// reads an integer GDK_SCALE and GNOME's own key, not the monitor scale or
// Xft.dpi that other desktops set, so a Swing window would come up at 1x on
// a 2x screen; the launcher passes the factor as sun.java2d.uiScale instead.
#include "desktop/gtk/desktopScale.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"
#include "shared/dl.h"

namespace {

struct GdkMonitor;
struct GtkSettings;
struct GListModel;

struct ScaleApi {
    GdkDisplay* (*gdk_display_get_default)();
    GdkMonitor* (*gdk_display_get_monitor)(GdkDisplay* display, int index);       // GTK 3
    GListModel* (*gdk_display_get_monitors)(GdkDisplay* display);                 // GTK 4
    int (*gdk_monitor_get_scale_factor)(GdkMonitor* monitor);
    GdkScreen* (*gdk_screen_get_default)();                                       // GTK 3
    double (*gdk_screen_get_resolution)(GdkScreen* screen);                       // GTK 3
    GtkSettings* (*gtk_settings_get_default)();
    gpointer (*g_list_model_get_item)(GListModel* list, unsigned position);
    void (*g_object_get)(gpointer object, const char* firstProperty, ...);
    void (*g_object_unref)(gpointer object);
};
ScaleApi api;

#define KV_FN(name, required) {reinterpret_cast<void**>(&api.name), #name, required}
const FN_TABLE gdk3Rows[] = {
    KV_FN(gdk_display_get_default, 1),   KV_FN(gdk_display_get_monitor, 1), KV_FN(gdk_monitor_get_scale_factor, 1),
    KV_FN(gdk_screen_get_default, 0),    KV_FN(gdk_screen_get_resolution, 0), {nullptr, nullptr, 0},
};
const FN_TABLE gtk4Rows[] = {
    KV_FN(gdk_display_get_default, 1), KV_FN(gdk_display_get_monitors, 1), KV_FN(gdk_monitor_get_scale_factor, 1),
    KV_FN(gtk_settings_get_default, 1), {nullptr, nullptr, 0},
};
const FN_TABLE gtk3Rows[] = {KV_FN(gtk_settings_get_default, 1), {nullptr, nullptr, 0}};
const FN_TABLE gioRows[] = {KV_FN(g_list_model_get_item, 1), {nullptr, nullptr, 0}};
const FN_TABLE gobjectRows[] = {KV_FN(g_object_get, 1), KV_FN(g_object_unref, 1), {nullptr, nullptr, 0}};
#undef KV_FN

const char* const scaleOption = "-Dsun.java2d.uiScale";
const char* const scaleSwitch = "-Dkorvane.desktop.scale=";

bool loadApi(bool gtk4) {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [gtk4] {
        void* gobject = loadLibrary("libgobject-2.0.so.0");
        if (!gobject || loadGtkSymbols(gobject, gobjectRows) != 0) return;
        if (gtk4) {
            void* gtk = loadLibrary("libgtk-4.so.1");
            void* gio = loadLibrary("libgio-2.0.so.0");
            ok = gtk && gio && loadGtkSymbols(gtk, gtk4Rows) == 0 && loadGtkSymbols(gio, gioRows) == 0;
        } else {
            void* gdk = loadLibrary("libgdk-3.so.0");
            void* gtk = loadLibrary("libgtk-3.so.0");
            ok = gdk && gtk && loadGtkSymbols(gdk, gdk3Rows) == 0 && loadGtkSymbols(gtk, gtk3Rows) == 0;
        }
    });
    return ok;
}

int monitorScale(GdkDisplay* display, bool gtk4) {
    if (!gtk4) {
        GdkMonitor* monitor = api.gdk_display_get_monitor(display, 0);
        return monitor ? api.gdk_monitor_get_scale_factor(monitor) : 0;
    }
    GListModel* monitors = api.gdk_display_get_monitors(display);
    auto* monitor = monitors ? static_cast<GdkMonitor*>(api.g_list_model_get_item(monitors, 0)) : nullptr;
    if (!monitor) return 0;
    int scale = api.gdk_monitor_get_scale_factor(monitor);
    api.g_object_unref(monitor);
    return scale;
}

// Dots per inch: the X settings' Xft/DPI as GTK holds it (1024ths), else GTK 3's
// screen resolution, which follows the X resource Xft.dpi.
double resolution() {
    int xftDpi = -1;
    if (GtkSettings* settings = api.gtk_settings_get_default()) api.g_object_get(settings, "gtk-xft-dpi", &xftDpi, nullptr);
    if (xftDpi > 0) return xftDpi / 1024.0;
    if (api.gdk_screen_get_default && api.gdk_screen_get_resolution) {
        if (GdkScreen* screen = api.gdk_screen_get_default()) return api.gdk_screen_get_resolution(screen);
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
    if (!windowSystem.gtkInitialized) return 0;
    bool gtk4 = isGtk4() != 0;
    if (!loadApi(gtk4)) return 0;
    GdkDisplay* display = api.gdk_display_get_default();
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
