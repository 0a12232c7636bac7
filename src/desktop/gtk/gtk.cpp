// SPDX-License-Identifier: Apache-2.0
// The companion library's splash window. Every GTK, GDK and GLib call goes
// through the records of desktop/libs.
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "shared/common.h"
#include "shared/host.h"
#include "shared/messages.h"

SplashState splash;

namespace {

constexpr gboolean G_FALSE = 0;
constexpr gboolean G_TRUE = 1;

// GTK 4's gtk_window_new takes no argument; the slot carries the GTK 3 type.
// The detour through void(*)() is the cast GCC accepts between function types.
GtkWidget* newToplevelWindow(bool gtk4) {
    if (!gtk4) return gtk.gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto noArgs = reinterpret_cast<GtkWidget* (*)()>(reinterpret_cast<void (*)()>(gtk.gtk_window_new));
    return noArgs();
}

// The scaled size, or false when it would not fit an int (an absurd
// resolution must not turn into an undefined conversion).
bool scaledSize(int width, int height, float factor, int* scaledWidth, int* scaledHeight) {
    const float limit = 2147483648.0f;  // 2^31, exactly representable
    float w = static_cast<float>(width) * factor;
    float h = static_cast<float>(height) * factor;
    if (!(w < limit && h < limit) || w < 1.0f || h < 1.0f) return false;
    *scaledWidth = static_cast<int>(w);
    *scaledHeight = static_cast<int>(h);
    return true;
}

void unrefIfSet(GdkPixbuf* pixbuf) {
    if (pixbuf && gtk.loaded) glib.g_object_unref(pixbuf);
}

// How long a splash may wait for its first frame (see showSplash).
// GTK 4's frame of a decorated window (shadow, rounded corners, border), taken off the splash.
constexpr const char* SPLASH_CSS_CLASS = "korvane-splash";
constexpr const char* SPLASH_FRAME_CSS =
    "window.korvane-splash, window.korvane-splash.csd, window.korvane-splash.solid-csd "
    "{ box-shadow: none; border-radius: 0; margin: 0; border: none; padding: 0; outline: none; } "
    "window.korvane-splash > .titlebar { min-height: 0; margin: 0; padding: 0; border: none; box-shadow: none; }";
constexpr long FIRST_FRAME_WAIT_MS = 1000;
constexpr long FIRST_FRAME_STEP_MS = 5;

struct FirstFrame {
    int drawn = 0;  // the splash has been drawn once
} firstFrame;

gboolean splashDrawnHandler(GtkWidget*, void*, gpointer) {
    firstFrame.drawn = 1;
    return G_FALSE;
}

void splashPaintedHandler(void*, gpointer) { firstFrame.drawn = 1; }

// Under Wayland, GTK draws a new window only once the compositor has
// answered it, which one pass over the ready events does not wait for: the
// splash would stay off screen until the Java side pumps. So the splash is
// pumped until its first frame is drawn, which on X11 comes at once.
void dispatchUntilDrawn() {
    dispatchMessages();
    const struct timespec step = {0, FIRST_FRAME_STEP_MS * 1000000};
    for (long waited = 0; !firstFrame.drawn && splash.splashHandle && waited < FIRST_FRAME_WAIT_MS;
         waited += FIRST_FRAME_STEP_MS) {
        nanosleep(&step, nullptr);
        dispatchMessages();
    }
}

// The image to show and the scale it was made for: beside "splash.png" a
// "splash@2x.png" or "splash@1.5x.png" (the JDK's names), the smallest that
// is at least the device scale, else the largest there is.
struct SplashImage {
    std::string path;
    float scale = 1.0f;
};

SplashImage chooseSplashImage(const std::string& path, float deviceScale) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {path, 1.0f};
    const std::string stem = path.substr(0, dot);
    const std::string extension = path.substr(dot);
    struct Variant {
        const char* suffix;
        float scale;
    };
    const Variant variants[] = {{"@1.5x", 1.5f}, {"@2x", 2.0f}};
    SplashImage best{path, 1.0f};
    for (const Variant& v : variants) {
        if (best.scale >= deviceScale) break;
        std::string candidate = stem + v.suffix + extension;
        if (access(candidate.c_str(), R_OK) == 0) best = {candidate, v.scale};
    }
    return best;
}

bool isSvg(const std::string& path) {
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".svg") == 0;
}

// The splash image in device pixels for `deviceScale`, with its size in
// window units (`logicalWidth` by `logicalHeight`); null when unreadable.
GdkPixbuf* loadSplashImage(const char* featureImage, float deviceScale, int* logicalWidth, int* logicalHeight) {
    const std::string path = featureImage;
    if (isSvg(path)) {
        // Rendered at the device's resolution from its own size.
        int w = 0, h = 0, dw = 0, dh = 0;
        if (!gdk.gdk_pixbuf_get_file_info || !gdk.gdk_pixbuf_new_from_file_at_size ||
            !gdk.gdk_pixbuf_get_file_info(featureImage, &w, &h) || w <= 0 || h <= 0 ||
            !scaledSize(w, h, deviceScale, &dw, &dh))
            return nullptr;
        *logicalWidth = w;
        *logicalHeight = h;
        return gdk.gdk_pixbuf_new_from_file_at_size(featureImage, dw, dh, nullptr);
    }
    const SplashImage image = chooseSplashImage(path, deviceScale);
    float madeFor = image.scale;
    GdkPixbuf* pixbuf = gdk.gdk_pixbuf_new_from_file(image.path.c_str(), nullptr);
    if (!pixbuf && image.path != path) {
        // A variant that cannot be read: the image itself, then.
        pixbuf = gdk.gdk_pixbuf_new_from_file(featureImage, nullptr);
        madeFor = 1.0f;
    }
    if (!pixbuf) return nullptr;
    const int width = gdk.gdk_pixbuf_get_width(pixbuf);
    const int height = gdk.gdk_pixbuf_get_height(pixbuf);
    *logicalWidth = std::max(1, static_cast<int>(static_cast<float>(width) / madeFor + 0.5f));
    *logicalHeight = std::max(1, static_cast<int>(static_cast<float>(height) / madeFor + 0.5f));
    int dw = 0, dh = 0;
    if (!scaledSize(*logicalWidth, *logicalHeight, deviceScale, &dw, &dh) || (dw == width && dh == height))
        return pixbuf;
    GdkPixbuf* scaled = gdk.gdk_pixbuf_scale_simple(pixbuf, dw, dh, GDK_INTERP_BILINEAR);
    if (!scaled) return pixbuf;
    glib.g_object_unref(pixbuf);
    return scaled;
}

// The factor GTK itself scales the window by (1 on a plain screen).
int windowScale(GtkWidget* window) {
    int scale = gtk.gtk_widget_get_scale_factor ? gtk.gtk_widget_get_scale_factor(window) : 1;
    return scale > 0 ? scale : 1;
}

// The picture widget for a device-pixel image shown at `scale` device pixels
// per window unit, so that each image pixel is one screen pixel.
GtkWidget* newSplashPicture(bool gtk4, GdkPixbuf* pixbuf, int scale, int logicalWidth, int logicalHeight) {
    if (!gtk4) {
        if (scale > 1 && gdk.gdk_cairo_surface_create_from_pixbuf && gtk.gtk_image_new_from_surface) {
            void* surface = gdk.gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, nullptr);
            if (surface) {
                GtkWidget* image = gtk.gtk_image_new_from_surface(surface);
                if (gtk.cairo_surface_destroy) gtk.cairo_surface_destroy(surface);
                if (image) return image;
            }
        }
        return gtk.gtk_image_new_from_pixbuf(pixbuf);
    }
    if (scale > 1 && gdk.gdk_texture_new_for_pixbuf && gtk.gtk_picture_new_for_paintable &&
        gtk.gtk_picture_set_can_shrink && gtk.gtk_scrolled_window_set_policy &&
        gtk.gtk_scrolled_window_set_min_content_width && gtk.gtk_scrolled_window_set_min_content_height) {
        // A picture asks for its texture's size in window units, which would
        // enlarge it again: a bare viewport of the window-unit size holds it.
        void* texture = gdk.gdk_texture_new_for_pixbuf(pixbuf);
        GtkWidget* picture = texture ? gtk.gtk_picture_new_for_paintable(texture) : nullptr;
        if (texture) glib.g_object_unref(texture);
        GtkWidget* viewport = picture ? slotAs<GtkWidget* (*)()>(gtk.gtk_scrolled_window_new)() : nullptr;
        if (viewport) {
            gtk.gtk_picture_set_can_shrink(picture, G_TRUE);
            gtk.gtk_scrolled_window_set_policy(viewport, GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
            gtk.gtk_scrolled_window_set_min_content_width(viewport, logicalWidth);
            gtk.gtk_scrolled_window_set_min_content_height(viewport, logicalHeight);
            gtk.gtk_scrolled_window_set_child(viewport, picture);
            return viewport;
        }
    }
    return gtk.gtk_picture_new_for_pixbuf ? gtk.gtk_picture_new_for_pixbuf(pixbuf) : nullptr;
}

// GTK 4 has neither window types nor positions; on X11 the window gets the
// splash type, stays out of task lists and is centred on its monitor, set on
// the realized window before it is mapped, as GTK 3 does it.
void placeGtk4SplashOnX11(GtkWidget* window, int logicalWidth, int logicalHeight) {
    X11Window w = realizeOnX11(window);
    if (!w.surface) return;
    if (gdk.gdk_x11_surface_set_skip_taskbar_hint) gdk.gdk_x11_surface_set_skip_taskbar_hint(w.surface, G_TRUE);
    if (gdk.gdk_x11_surface_set_skip_pager_hint) gdk.gdk_x11_surface_set_skip_pager_hint(w.surface, G_TRUE);
    if (!w.xid) return;
    setX11WindowType(w, "_NET_WM_WINDOW_TYPE_SPLASH");
    if (!x11.XMoveWindow || !gdk.gdk_display_get_monitor_at_surface || !gdk.gdk_monitor_get_geometry) return;
    void* monitor = gdk.gdk_display_get_monitor_at_surface(w.display, w.surface);
    if (!monitor) return;
    GdkRectangle area{};
    gdk.gdk_monitor_get_geometry(monitor, &area);
    const int scale = windowScale(window);
    const int x = area.x + (area.width - logicalWidth) / 2;
    const int y = area.y + (area.height - logicalHeight) / 2;
    x11.XMoveWindow(w.xdisplay, w.xid, std::max(area.x, x) * scale, std::max(area.y, y) * scale);
}

// A window without decorations of its own gets the compositor's (a title
// bar under sway's default `default_border normal`) unless it tells the
// compositor that it draws them itself. GDK 3 says so on request; GTK 4 only
// for a decorated window, so there the splash stays decorated with an empty
// title bar and no frame of GTK's: it looks the same, and nobody draws a bar.
bool isInstanceOf(void* object, unsigned long (*type)()) {
    return object && type && glib.g_type_check_instance_is_a && glib.g_type_check_instance_is_a(object, type());
}

void keepCompositorTitleBarOff(GtkWidget* window, bool gtk4) {
    if (!gtk4) {
        // Said once the window is shown: GDK 3 makes its Wayland surface then.
        if (!gtk.gtk_widget_get_window || !gdk.gdk_wayland_window_announce_csd) return;
        void* gdkWindow = gtk.gtk_widget_get_window(window);
        if (isInstanceOf(gdkWindow, gdk.gdk_wayland_window_get_type))
            gdk.gdk_wayland_window_announce_csd(gdkWindow);
        return;
    }
    GdkDisplay* display = gdk.gdk_display_get_default ? gdk.gdk_display_get_default() : nullptr;
    // X11 keeps the undecorated window: its window manager draws nothing on a splash.
    if (!display || isInstanceOf(display, gdk.gdk_x11_display_get_type)) return;
    if (!gtk.gtk_window_set_titlebar || !gtk.gtk_css_provider_new || !gtk.gtk_css_provider_load_from_data ||
        !gtk.gtk_style_context_add_provider_for_display || !gtk.gtk_widget_add_css_class || !gtk.gtk_box_new)
        return;
    void* provider = gtk.gtk_css_provider_new();
    if (!provider) return;
    gtk.gtk_css_provider_load_from_data(provider, SPLASH_FRAME_CSS, -1);
    // Above the theme's, below the user's own style.
    constexpr unsigned PRIORITY_APPLICATION = 600;
    gtk.gtk_style_context_add_provider_for_display(display, provider, PRIORITY_APPLICATION);
    glib.g_object_unref(provider);
    gtk.gtk_widget_add_css_class(window, SPLASH_CSS_CLASS);
    gtk.gtk_window_set_titlebar(window, gtk.gtk_box_new(0, 0));
    gtk.gtk_window_set_decorated(window, G_TRUE);
}

}  // namespace

// --- Splash window ---

void dispatchMessages() {
    if (!glib.g_main_context_iteration) return;
    while (glib.g_main_context_iteration(nullptr, G_FALSE)) {
    }
}

float scaleFactorFor(double resolution) {
    if (!(resolution > 0)) resolution = 96;
    // Truncated in double: the same k as an int conversion, without its
    // undefined behaviour for out-of-range resolutions.
    double k = std::trunc((resolution + 24) / 96);
    if (k > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    return static_cast<float>(k);
}

float scaleFactor() {
    if (isGtk4()) return 1.0f;
    double resolution = -1;
    if (gdk.gdk_screen_get_default && gdk.gdk_screen_get_resolution) {
        GdkScreen* screen = gdk.gdk_screen_get_default();
        if (screen) resolution = gdk.gdk_screen_get_resolution(screen);
    }
    return scaleFactorFor(resolution);
}

void splashDestroyed(GtkWidget*, gpointer) {
    splash.shellHandle = nullptr;
    splash.splashHandle = nullptr;
}

int showSplash(const char* featureImage) {
    if (splash.splashHandle) return 0;
    if (!featureImage) return -1;
    // Taken before GTK starts, which would consume the startup ID unused.
    keepStartupNotice();
    // GTK never sees the command line; the window system keeps whatever it was started with.
    if (startWindowSystem() != 0) return -1;

    const bool gtk4 = isGtk4() != 0;
    GtkWidget* window = newToplevelWindow(gtk4);
    if (!window) return -1;
    // Scaled once: GTK enlarges the window by its own factor; only on a
    // screen GTK does not scale (factor 1) does the resolution decide.
    const int scale = windowScale(window);
    const float deviceScale = scale > 1 ? static_cast<float>(scale) : std::max(1.0f, scaleFactor());
    int width = 0;
    int height = 0;
    GdkPixbuf* pixbuf = loadSplashImage(featureImage, deviceScale, &width, &height);
    if (!pixbuf) {
        // An image that cannot be read shows nothing rather than an empty box.
        if (gtk4) gtk.gtk_window_destroy(window);
        else gtk.gtk_widget_destroy(window);
        return -1;
    }
    // In window units: GTK's factor makes device pixels of them.
    if (scale == 1) {
        width = gdk.gdk_pixbuf_get_width(pixbuf);
        height = gdk.gdk_pixbuf_get_height(pixbuf);
    }

    splash.shellHandle = window;
    if (!gtk4) {
        if (gtk.gtk_window_set_type_hint) gtk.gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
        if (gtk.gtk_window_set_position) gtk.gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        if (gtk.gtk_window_set_skip_taskbar_hint) gtk.gtk_window_set_skip_taskbar_hint(window, G_TRUE);
        if (gtk.gtk_window_set_skip_pager_hint) gtk.gtk_window_set_skip_pager_hint(window, G_TRUE);
    }
    glib.g_signal_connect_data(window, "destroy", reinterpret_cast<GCallback>(splashDestroyed), nullptr, nullptr,
                              G_CONNECT_DEFAULT);
    firstFrame.drawn = 0;
    if (!gtk4)
        glib.g_signal_connect_data(window, "draw", reinterpret_cast<GCallback>(splashDrawnHandler), nullptr, nullptr,
                                  G_CONNECT_DEFAULT);
    gtk.gtk_window_set_decorated(window, G_FALSE);
    gtk.gtk_window_set_resizable(window, G_FALSE);
    if (gtk4) keepCompositorTitleBarOff(window, true);
    // The desktop's launch feedback ends when this window is shown.
    if (auto id = startupIdForDisplay(); id && gtk.gtk_window_set_startup_id)
        gtk.gtk_window_set_startup_id(window, id->c_str());

    GtkWidget* picture = newSplashPicture(gtk4, pixbuf, scale, width, height);
    // The picture holds its own reference.
    unrefIfSet(pixbuf);

    if (const char* name = getOfficialName()) gtk.gtk_window_set_title(window, name);

    if (gtk4) {
        RendererWithoutGl renderer;
        if (gtk.gtk_window_set_child && picture) gtk.gtk_window_set_child(window, picture);
        placeGtk4SplashOnX11(window, width, height);
        if (gtk.gtk_widget_realize && gtk.gtk_widget_get_frame_clock) {
            gtk.gtk_widget_realize(window);
            if (void* clock = gtk.gtk_widget_get_frame_clock(window))
                glib.g_signal_connect_data(clock, "after-paint", reinterpret_cast<GCallback>(splashPaintedHandler),
                                          nullptr, nullptr, G_CONNECT_DEFAULT);
        }
        gtk.gtk_window_present(window);
    } else {
        if (picture) gtk.gtk_container_add(window, picture);
        if (gtk.gtk_window_resize && width > 0 && height > 0) gtk.gtk_window_resize(window, width, height);
        gtk.gtk_widget_show_all(window);
        keepCompositorTitleBarOff(window, false);
    }

    splash.splashHandle = window;
    dispatchUntilDrawn();
    // Used: nothing the application starts may take it up again.
    dropStartupNotice();
    return 0;
}

int64_t getSplashHandle() { return reinterpret_cast<int64_t>(splash.splashHandle); }

void takeDownSplash() {
    if (!splash.shellHandle) return;
    if (isGtk4()) {
        gtk.gtk_window_destroy(splash.shellHandle);
    } else {
        gtk.gtk_widget_destroy(splash.shellHandle);
    }
    dispatchMessages();
    splash.splashHandle = nullptr;
    splash.shellHandle = nullptr;
}

