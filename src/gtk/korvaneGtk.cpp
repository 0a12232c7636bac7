// The companion library's GTK platform services: the splash window and
// handing files to a running instance over D-Bus. Every GTK, GLib, GIO and
// GObject call goes through the gtk record.
#include "korvaneGtk.h"
#include "korvaneGtkRecord.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "korvaneCommon.h"
#include "korvaneMessages.h"

SplashState splash;

OpenFileState openFile;

namespace {

constexpr gboolean G_FALSE = 0;
constexpr gboolean G_TRUE = 1;
constexpr const char* APPLICATION_INTERFACE = "org.freedesktop.Application";
// The names exactly as given, beside Open's URIs, for an instance that reads them.
constexpr const char* APPLICATION_NAMES_KEY = "org.korvane.zyt.names";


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
    if (pixbuf && gtk.loaded) gtk.g_object_unref(pixbuf);
}

void freeError(GError* error) {
    if (error && gtk.loaded) gtk.g_error_free(error);
}

// How long a GTK 3 splash may wait for its first frame (see showSplash).
constexpr long FIRST_FRAME_WAIT_MS = 1000;
constexpr long FIRST_FRAME_STEP_MS = 5;

struct FirstFrame {
    int drawn = 0;  // the GTK 3 splash has been drawn once
} firstFrame;

gboolean splashDrawnHandler(GtkWidget*, void*, gpointer) {
    firstFrame.drawn = 1;
    return G_FALSE;
}

// Under Wayland, GTK 3 draws a new window only once the compositor has
// answered it, which one pass over the ready events does not wait for: the
// splash would stay off screen until the Java side pumps. So GTK 3 pumps
// until the first frame is drawn, which on X11 happens in the first pass.
void dispatchUntilDrawn(bool gtk4) {
    dispatchMessages();
    if (gtk4) return;
    const struct timespec step = {0, FIRST_FRAME_STEP_MS * 1000000};
    for (long waited = 0; !firstFrame.drawn && splash.splashHandle && waited < FIRST_FRAME_WAIT_MS;
         waited += FIRST_FRAME_STEP_MS) {
        nanosleep(&step, nullptr);
        dispatchMessages();
    }
}

}  // namespace

// --- Splash window ---

void dispatchMessages() {
    if (!gtk.g_main_context_iteration) return;
    while (gtk.g_main_context_iteration(nullptr, G_FALSE)) {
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
    if (gtk.gdk_screen_get_default && gtk.gdk_screen_get_resolution) {
        GdkScreen* screen = gtk.gdk_screen_get_default();
        if (screen) resolution = gtk.gdk_screen_get_resolution(screen);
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
    // GTK never sees the command line; the window system keeps whatever it was started with.
    if (startWindowSystem() != 0) return -1;

    const bool gtk4 = isGtk4() != 0;
    GtkWidget* window = newToplevelWindow(gtk4);
    if (!window) return -1;
    splash.shellHandle = window;
    if (!gtk4) {
        if (gtk.gtk_window_set_type_hint) gtk.gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
        if (gtk.gtk_window_set_position) gtk.gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    gtk.g_signal_connect_data(window, "destroy", reinterpret_cast<GCallback>(splashDestroyed), nullptr, nullptr,
                              G_CONNECT_DEFAULT);
    if (!gtk4) {
        firstFrame.drawn = 0;
        gtk.g_signal_connect_data(window, "draw", reinterpret_cast<GCallback>(splashDrawnHandler), nullptr, nullptr,
                                  G_CONNECT_DEFAULT);
    }
    gtk.gtk_window_set_decorated(window, G_FALSE);
    gtk.gtk_window_set_resizable(window, G_FALSE);

    // An unreadable image gives a null pixbuf: the window is still built,
    // at no particular size, and nothing that needs a pixbuf gets the null.
    GdkPixbuf* pixbuf = gtk.gdk_pixbuf_new_from_file(featureImage, nullptr);
    GdkPixbuf* scaled = nullptr;
    int width = 0;
    int height = 0;
    if (pixbuf) {
        width = gtk.gdk_pixbuf_get_width(pixbuf);
        height = gtk.gdk_pixbuf_get_height(pixbuf);
        float factor = scaleFactor();
        int scaledWidth = 0;
        int scaledHeight = 0;
        if (factor > 1.0f && scaledSize(width, height, factor, &scaledWidth, &scaledHeight)) {
            scaled = gtk.gdk_pixbuf_scale_simple(pixbuf, scaledWidth, scaledHeight, GDK_INTERP_BILINEAR);
            if (scaled) {
                width = scaledWidth;
                height = scaledHeight;
            }
        }
    }
    GdkPixbuf* shown = scaled ? scaled : pixbuf;

    GtkWidget* picture = nullptr;
    if (gtk4) {
        if (gtk.gtk_picture_new_for_pixbuf) picture = gtk.gtk_picture_new_for_pixbuf(shown);
    } else {
        picture = gtk.gtk_image_new_from_pixbuf(shown);
    }
    // The picture holds its own reference, so neither copy is needed now.
    unrefIfSet(pixbuf);
    unrefIfSet(scaled);

    if (const char* name = getOfficialName()) gtk.gtk_window_set_title(window, name);

    if (gtk4) {
        if (gtk.gtk_window_set_child && picture) gtk.gtk_window_set_child(window, picture);
        gtk.gtk_window_present(window);
    } else {
        if (picture) gtk.gtk_container_add(window, picture);
        if (gtk.gtk_window_resize && width > 0 && height > 0) gtk.gtk_window_resize(window, width, height);
        gtk.gtk_widget_show_all(window);
    }

    splash.splashHandle = window;
    dispatchUntilDrawn(gtk4);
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

// --- Open-file forwarding over D-Bus ---

std::string gdbusBusName(const char* officialName) {
    std::string name = std::string(GDBUS_SERVICE) + "." + (officialName ? officialName : "");
    for (char& c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        bool allowed = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
                       b == '-' || b == '.';
        if (!allowed) c = '-';
    }
    return name;
}

bool isDBusString(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char b = *p;
        int extra;
        uint32_t cp;
        if (b < 0x80) {
            ++p;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
            cp > 0x10FFFF)
            return false;
        p += extra + 1;
    }
    return true;
}

std::string applicationObjectPath(const std::string& busName) {
    std::string path = "/" + busName;
    for (char& c : path) {
        if (c == '.') c = '/';
        else if (c == '-') c = '_';
    }
    return path;
}

gboolean gdbus_initProxy() {
    if (openFile.gdbus_proxy) return G_TRUE;
    if (!gtk.loaded) return G_FALSE;
    std::string name = gdbusBusName(getOfficialName());
    gtk.g_type_init();
    GError* error = nullptr;
    openFile.gdbus_proxy = gtk.g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_NONE, nullptr,
                                                    name.c_str(), GDBUS_OBJECT, GDBUS_INTERFACE, nullptr, &error);
    if (!openFile.gdbus_proxy || error) {
        fprintf(stderr, proxyConnectMsg, name.c_str(), GDBUS_OBJECT, GDBUS_INTERFACE);
        if (error) {
            fprintf(stderr, proxyReasonMsg, error->message ? error->message : "");
            freeError(error);
        }
        return G_FALSE;
    }
    return G_TRUE;
}

gboolean gdbus_testConnection() {
    if (!gdbus_initProxy()) return G_FALSE;
    GError* error = nullptr;
    GVariant* reply = gtk.g_dbus_proxy_call_sync(openFile.gdbus_proxy, "org.freedesktop.DBus.Peer.Ping", nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (error) {
        // The ordinary answer when no instance runs.
        freeError(error);
        if (reply) gtk.g_variant_unref(reply);
        return G_FALSE;
    }
    if (reply) {
        gtk.g_variant_unref(reply);
        return G_TRUE;
    }
    fputs(pingUnknownMsg, stderr);
    return G_FALSE;
}

namespace {

// A name as a file URI, relative names taken from the current folder (as a
// file manager would give them); empty when GLib cannot make one.
std::string fileUri(const char* name) {
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        std::string cwd = currentDirectory();
        if (cwd.empty()) return {};
        path = cwd + "/" + path;
    }
    char* uri = gtk.g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string text = uri;
    gtk.g_free(uri);
    return text;
}

// The freedesktop Open of an instance that offers it, with the desktop's launch
// identifiers in platform_data and the names exactly as given beside the
// URIs. False when the instance does not offer it (or it failed): the caller
// then uses FileOpen.
bool callApplicationOpen() {
    if (!gtk.g_dbus_proxy_get_connection || !gtk.g_dbus_connection_call_sync || !gtk.g_filename_to_uri ||
        !gtk.g_free)
        return false;
    void* connection = gtk.g_dbus_proxy_get_connection(openFile.gdbus_proxy);
    if (!connection) return false;
    GVariantBuilder* uris = gtk.g_variant_builder_new(reinterpret_cast<const GVariantType*>("as"));
    GVariantBuilder* names = gtk.g_variant_builder_new(reinterpret_cast<const GVariantType*>("as"));
    for (char** file = openFile.openFilePath; file && *file; ++file) {
        std::string uri = fileUri(*file);
        gtk.g_variant_builder_add(uris, "s", uri.empty() ? *file : uri.c_str());
        gtk.g_variant_builder_add(names, "s", *file);
    }
    GVariantBuilder* platform = gtk.g_variant_builder_new(reinterpret_cast<const GVariantType*>("a{sv}"));
    gtk.g_variant_builder_add(platform, "{sv}", APPLICATION_NAMES_KEY, gtk.g_variant_new("as", names));
    if (!openFile.startupId.empty() && isDBusString(openFile.startupId.c_str()))
        gtk.g_variant_builder_add(platform, "{sv}", "desktop-startup-id",
                                  gtk.g_variant_new("s", openFile.startupId.c_str()));
    if (!openFile.activationToken.empty() && isDBusString(openFile.activationToken.c_str()))
        gtk.g_variant_builder_add(platform, "{sv}", "activation-token",
                                  gtk.g_variant_new("s", openFile.activationToken.c_str()));
    GVariant* parameters = gtk.g_variant_new("(asa{sv})", uris, platform);
    gtk.g_variant_builder_unref(uris);
    gtk.g_variant_builder_unref(names);
    gtk.g_variant_builder_unref(platform);

    std::string busName = gdbusBusName(getOfficialName());
    GError* error = nullptr;
    GVariant* reply = gtk.g_dbus_connection_call_sync(connection, busName.c_str(),
                                                      applicationObjectPath(busName).c_str(), APPLICATION_INTERFACE,
                                                      "Open", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                      &error);
    if (reply) gtk.g_variant_unref(reply);
    if (error) {
        freeError(error);
        return false;
    }
    return true;
}

}  // namespace

gboolean gdbus_call_FileOpen() {
    if (!gdbus_initProxy()) return G_FALSE;
    if (callApplicationOpen()) return G_TRUE;
    // A GVariantType is its type string.
    GVariantBuilder* builder = gtk.g_variant_builder_new(reinterpret_cast<const GVariantType*>("as"));
    for (char** file = openFile.openFilePath; file && *file; ++file) gtk.g_variant_builder_add(builder, "s", *file);
    GVariant* parameters = gtk.g_variant_new("(as)", builder);
    gtk.g_variant_builder_unref(builder);

    GError* error = nullptr;
    GVariant* reply = gtk.g_dbus_proxy_call_sync(openFile.gdbus_proxy, "FileOpen", parameters, G_DBUS_CALL_FLAGS_NONE, -1,
                                                 nullptr, &error);
    if (reply) gtk.g_variant_unref(reply);
    if (error) {
        freeError(error);
        return G_FALSE;
    }
    return G_TRUE;
}

gboolean gdbus_FileOpen_TimerProc(gpointer) {
    if (openFile.openFileTimeout == 0) return G_FALSE;
    --openFile.openFileTimeout;
    if (gdbus_testConnection()) {
        gdbus_call_FileOpen();
        openFile.filesPassedToZYT = 1;
        return G_FALSE;
    }
    return G_TRUE;
}

bool serveFileHandOff() {
    if (!openFile.openFilePath || openFile.openFileTimeout <= 0 || openFile.filesPassedToZYT != 0) return false;
    dispatchMessages();
    return true;
}

int reuseWorkbench(char** filePath, int timeout) {
    openFile.openFileTimeout = timeout;
    openFile.openFilePath = filePath;
    // GTK's start takes the startup ID out of the environment.
    if (const char* id = getenv("DESKTOP_STARTUP_ID")) openFile.startupId = id;
    if (const char* token = getenv("XDG_ACTIVATION_TOKEN")) openFile.activationToken = token;
    if (startWindowSystem() != 0) return -1;
    if (!gdbus_initProxy()) {
        fputs(proxyUnavailableMsg, stderr);
        return 0;
    }
    // A D-Bus string must be UTF-8: such a name would arrive as something else.
    for (char** file = filePath; *file; ++file)
        if (!isDBusString(*file)) return FILES_NOT_CARRIED;
    if (gdbus_testConnection()) return gdbus_call_FileOpen() ? 1 : 0;
    gtk.g_timeout_add(FILEOPEN_RETRY_TIMEOUT_MS, gdbus_FileOpen_TimerProc, nullptr);
    return 0;
}
