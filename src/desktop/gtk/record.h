// SPDX-License-Identifier: Apache-2.0
// Inside the GTK layer only: the function record filled from GTK 3 or 4 and
// the GLib family at run time, its symbol tables and loading, and the state of
// the window system, the splash and the open-file hand-off. Everything else
// goes through the window-system interface, desktop/gtk/gtk.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

// Opaque types of the libraries reached through dlopen; never defined here.
struct GtkWidget;
struct GtkTextBuffer;
struct GdkPixbuf;
struct GdkScreen;
struct GdkDisplay;
// GDK's rectangle, read by value (published layout).
struct GdkRectangle {
    int x, y, width, height;
};
struct GVariant;
struct GVariantBuilder;
struct GVariantType;
struct GDBusProxy;

// GError's layout is part of GLib's published ABI; the message is read.
struct GError {
    uint32_t domain;
    int code;
    char* message;
};

using gboolean = int;
using gpointer = void*;
using GCallback = void (*)();
using GClosureNotify = void (*)(gpointer data, void* closure);
using GSourceFunc = gboolean (*)(gpointer data);

// Published constant values.
constexpr int GTK_DIALOG_DESTROY_WITH_PARENT = 1 << 1;
constexpr int GTK_MESSAGE_ERROR = 3;
constexpr int GTK_BUTTONS_OK = 1;
constexpr int GTK_BUTTONS_CLOSE = 2;
constexpr int GTK_RESPONSE_CLOSE = -7;
constexpr int GTK_WRAP_WORD_CHAR = 3;
constexpr int GTK_POLICY_EXTERNAL = 3;
constexpr int GTK_ACCESSIBLE_PROPERTY_LABEL = 4;
constexpr int GTK_WINDOW_TOPLEVEL = 0;
constexpr int GTK_WIN_POS_CENTER = 1;
constexpr int GDK_WINDOW_TYPE_HINT_SPLASHSCREEN = 4;
constexpr int GDK_INTERP_BILINEAR = 2;
constexpr int G_CONNECT_DEFAULT = 0;
constexpr int G_BUS_TYPE_SESSION = 2;
constexpr int G_DBUS_PROXY_FLAGS_NONE = 0;
constexpr int G_DBUS_CALL_FLAGS_NONE = 0;

// Every library the record is filled from. Each is opened the first time a
// load needs it and kept open for the life of the process, so a later load
// reuses it; GTK 4 has no separate GDK library.
struct GTK_LIBS {
    void* gtk4;     // libgtk-4.so.1
    void* gtk3;     // libgtk-3.so.0
    void* gdk3;     // libgdk-3.so.0
    void* gobject;  // libgobject-2.0.so.0
    void* pixbuf;   // libgdk_pixbuf-2.0.so.0
    void* gio;      // libgio-2.0.so.0
    void* glib;     // libglib-2.0.so.0
};

// Slots are typed after the GTK 3 form where GTK 3 and 4 differ
// (gtk_window_new, gtk_scrolled_window_new); GTK 4 call sites cast to the
// argument-less form (slotAs).
struct GTK_PTRS {
    short not_initialized;
    GTK_LIBS libs;
    // Set by a load that filled every table of the chosen version: no required
    // slot is then null, and callers test this flag instead of those slots.
    bool loaded;
    void (*gtk_container_add)(GtkWidget* container, GtkWidget* widget);
    int (*gtk_dialog_run)(GtkWidget* dialog);
    GtkWidget* (*gtk_image_new_from_pixbuf)(GdkPixbuf* pixbuf);
    GtkWidget* (*gtk_picture_new_for_pixbuf)(GdkPixbuf* pixbuf);
    gboolean (*gtk_init_check)();
    gboolean (*gtk_init_with_args)(int* argc, char*** argv, const char* parameterString,
                                   const void* entries, const char* translationDomain,
                                   GError** error);
    GtkWidget* (*gtk_message_dialog_new)(GtkWidget* parent, int flags, int type, int buttons,
                                         const char* format, ...);
    void (*gtk_widget_destroy)(GtkWidget* widget);
    void (*gtk_widget_show_all)(GtkWidget* widget);
    GtkWidget* (*gtk_window_new)(int type);
    void (*gtk_window_present)(GtkWidget* window);
    void (*gtk_window_resize)(GtkWidget* window, int width, int height);
    void (*gtk_window_set_child)(GtkWidget* window, GtkWidget* child);
    void (*gtk_window_set_title)(GtkWidget* window, const char* title);
    void (*gtk_window_set_decorated)(GtkWidget* window, gboolean setting);
    void (*gtk_window_set_modal)(GtkWidget* window, gboolean modal);
    void (*gtk_window_set_transient_for)(GtkWidget* window, GtkWidget* parent);
    void (*gtk_text_view_set_cursor_visible)(GtkWidget* view, gboolean setting);
    void* (*gtk_widget_get_window)(GtkWidget* widget);
    unsigned long (*gdk_wayland_window_get_type)();
    void (*gdk_wayland_window_announce_csd)(void* window);
    void (*gtk_window_set_titlebar)(GtkWidget* window, GtkWidget* titlebar);
    GtkWidget* (*gtk_box_new)(int orientation, int spacing);
    void* (*gtk_css_provider_new)();
    void (*gtk_css_provider_load_from_data)(void* provider, const char* data, long length);
    void (*gtk_style_context_add_provider_for_display)(void* display, void* provider, unsigned priority);
    void (*gtk_widget_add_css_class)(GtkWidget* widget, const char* name);
    void (*gtk_window_set_type_hint)(GtkWidget* window, int hint);
    void (*gtk_window_set_position)(GtkWidget* window, int position);
    GtkWidget* (*gtk_dialog_new_with_buttons)(const char* title, GtkWidget* parent, int flags,
                                              const char* firstButtonText, ...);
    void (*gtk_window_set_resizable)(GtkWidget* window, gboolean resizable);
    void (*gtk_window_set_default_size)(GtkWidget* window, int width, int height);
    GtkWidget* (*gtk_scrolled_window_new)(void* hadjustment, void* vadjustment);
    GtkWidget* (*gtk_text_view_new)();
    GtkTextBuffer* (*gtk_text_view_get_buffer)(GtkWidget* view);
    void (*gtk_text_buffer_set_text)(GtkTextBuffer* buffer, const char* text, int len);
    void (*gtk_text_view_set_editable)(GtkWidget* view, gboolean setting);
    GtkWidget* (*gtk_dialog_get_content_area)(GtkWidget* dialog);
    void (*gtk_box_pack_start)(GtkWidget* box, GtkWidget* child, gboolean expand, gboolean fill,
                               unsigned padding);
    void (*gtk_box_append)(GtkWidget* box, GtkWidget* child);
    void (*gtk_scrolled_window_set_child)(GtkWidget* scrolled, GtkWidget* child);
    void (*gtk_widget_set_vexpand)(GtkWidget* widget, gboolean expand);
    void (*gtk_window_destroy)(GtkWidget* window);
    unsigned long (*g_signal_connect_data)(gpointer instance, const char* signal,
                                           GCallback handler, gpointer data,
                                           GClosureNotify destroyData, int connectFlags);
    gboolean (*g_main_context_iteration)(void* context, gboolean mayBlock);
    gpointer (*g_object_ref)(gpointer object);
    void (*g_object_unref)(gpointer object);
    unsigned (*g_timeout_add)(unsigned interval, GSourceFunc function, gpointer data);
    void (*g_error_free)(GError* error);
    void (*g_type_init)();
    GDBusProxy* (*g_dbus_proxy_new_for_bus_sync)(int busType, int flags, void* info,
                                                 const char* name, const char* objectPath,
                                                 const char* interfaceName, void* cancellable,
                                                 GError** error);
    GVariant* (*g_dbus_proxy_call_sync)(GDBusProxy* proxy, const char* methodName,
                                        GVariant* parameters, int flags, int timeoutMsec,
                                        void* cancellable, GError** error);
    GVariantBuilder* (*g_variant_builder_new)(const GVariantType* type);
    void (*g_variant_builder_add)(GVariantBuilder* builder, const char* formatString, ...);
    GVariant* (*g_variant_new)(const char* formatString, ...);
    void (*g_variant_builder_unref)(GVariantBuilder* builder);
    void (*g_variant_unref)(GVariant* value);
    GdkPixbuf* (*gdk_pixbuf_new_from_file)(const char* filename, GError** error);
    GdkPixbuf* (*gdk_pixbuf_scale_simple)(const GdkPixbuf* src, int destWidth, int destHeight,
                                          int interpType);
    int (*gdk_pixbuf_get_width)(const GdkPixbuf* pixbuf);
    int (*gdk_pixbuf_get_height)(const GdkPixbuf* pixbuf);
    GdkScreen* (*gdk_screen_get_default)();
    double (*gdk_screen_get_resolution)(GdkScreen* screen);
    void (*g_set_prgname)(const char* prgname);
    void (*gdk_set_program_class)(const char* programClass);
    GdkDisplay* (*gdk_display_get_default)();
    void (*gdk_display_notify_startup_complete)(GdkDisplay* display, const char* startupId);
    void (*gdk_display_flush)(GdkDisplay* display);
    void (*gtk_dialog_set_default_response)(GtkWidget* dialog, int responseId);
    void (*gtk_text_view_set_wrap_mode)(GtkWidget* view, int wrapMode);
    const char* (*g_dgettext)(const char* domain, const char* msgid);
    void* (*gtk_widget_get_accessible)(GtkWidget* widget);
    void (*atk_object_set_name)(void* accessible, const char* name);
    void (*gtk_accessible_update_property)(GtkWidget* accessible, int firstProperty, ...);
    void (*gtk_window_set_skip_taskbar_hint)(GtkWidget* window, gboolean setting);
    void (*gtk_window_set_startup_id)(GtkWidget* window, const char* startupId);
    int (*gtk_widget_get_scale_factor)(GtkWidget* widget);
    void (*gtk_widget_realize)(GtkWidget* widget);
    void (*gtk_widget_set_size_request)(GtkWidget* widget, int width, int height);
    void* (*gdk_cairo_surface_create_from_pixbuf)(const GdkPixbuf* pixbuf, int scale, void* forWindow);
    GtkWidget* (*gtk_image_new_from_surface)(void* surface);
    void (*cairo_surface_destroy)(void* surface);
    void* (*gdk_texture_new_for_pixbuf)(GdkPixbuf* pixbuf);
    GtkWidget* (*gtk_picture_new_for_paintable)(void* paintable);
    void (*gtk_picture_set_can_shrink)(GtkWidget* picture, gboolean canShrink);
    void (*gtk_scrolled_window_set_policy)(GtkWidget* scrolled, int hPolicy, int vPolicy);
    void (*gtk_scrolled_window_set_min_content_width)(GtkWidget* scrolled, int width);
    void (*gtk_scrolled_window_set_min_content_height)(GtkWidget* scrolled, int height);
    void* (*gtk_native_get_surface)(GtkWidget* native);
    void* (*gtk_widget_get_frame_clock)(GtkWidget* widget);
    void* (*gdk_display_get_monitor_at_surface)(GdkDisplay* display, void* surface);
    void (*gdk_monitor_get_geometry)(void* monitor, GdkRectangle* geometry);
    unsigned long (*gdk_x11_display_get_type)();
    unsigned long (*gdk_x11_surface_get_xid)(void* surface);
    void* (*gdk_x11_display_get_xdisplay)(GdkDisplay* display);
    void (*gdk_x11_surface_set_skip_taskbar_hint)(void* surface, gboolean skip);
    void (*gdk_x11_surface_set_skip_pager_hint)(void* surface, gboolean skip);
    unsigned long (*XInternAtom)(void* display, const char* name, int onlyIfExists);
    int (*XChangeProperty)(void* display, unsigned long window, unsigned long property, unsigned long type,
                           int format, int mode, const unsigned char* data, int elements);
    int (*XMoveWindow)(void* display, unsigned long window, int x, int y);
    gboolean (*g_type_check_instance_is_a)(void* instance, unsigned long type);
    gboolean (*gdk_pixbuf_get_file_info)(const char* filename, int* width, int* height);
    GdkPixbuf* (*gdk_pixbuf_new_from_file_at_size)(const char* filename, int width, int height, GError** error);
    void (*gtk_window_set_skip_pager_hint)(GtkWidget* window, gboolean setting);
    // The hand-over through org.freedesktop.Application (optional rows: a
    // GLib without them hands over through FileOpen only).
    void* (*g_dbus_proxy_get_connection)(GDBusProxy* proxy);
    GVariant* (*g_dbus_connection_call_sync)(void* connection, const char* busName, const char* objectPath,
                                             const char* interfaceName, const char* methodName,
                                             GVariant* parameters, const GVariantType* replyType, int flags,
                                             int timeoutMsec, void* cancellable, GError** error);
    char* (*g_filename_to_uri)(const char* filename, const char* hostname, GError** error);
    void (*g_free)(gpointer memory);
};

extern GTK_PTRS gtk;

// A slot called in the form of the other GTK major version (for instance
// gtk_window_new without arguments under GTK 4). The detour through
// void(*)() is the cast GCC accepts between function types.
template <typename To, typename From>
To slotAs(From slot) {
    static_assert(std::is_function_v<std::remove_pointer_t<From>> && std::is_function_v<std::remove_pointer_t<To>>,
                  "slotAs casts between function-pointer types only");
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(slot));
}

// One row of a symbol table. A required row that is missing fails the load.
struct FN_TABLE {
    void** fnPtr;
    const char* fnName;
    int required;
};

// --- Loading (korvaneGtkInit) ---
int loadGtk();
int loadGtkSymbols(void* library, const FN_TABLE* table);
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

// The window system's start (owned by korvaneGtkInit).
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

// --- Dialogs (korvaneGtkCommon) ---
void dialogResponse(GtkWidget* dialog, int responseId, int* flag);

// --- Splash and hand-off (korvaneGtk, companion library only) ---
float scaleFactor();
float scaleFactorFor(double resolution);  // the rule behind scaleFactor
struct SplashState {
    GtkWidget* shellHandle = nullptr;
    GtkWidget* splashHandle = nullptr;
};
extern SplashState splash;

void splashDestroyed(GtkWidget* widget, gpointer data);

constexpr const char* GDBUS_SERVICE = "org.korvane.zyt";
constexpr const char* GDBUS_OBJECT = "/org/korvane/zyt";
constexpr const char* GDBUS_INTERFACE = "org.korvane.zyt";
constexpr unsigned FILEOPEN_RETRY_TIMEOUT_MS = 1000;

// The well-known name for an official name: prefix, dot, name with every
// disallowed byte replaced by '-'.
std::string gdbusBusName(const char* officialName);
gboolean gdbus_initProxy();
gboolean gdbus_testConnection();
gboolean gdbus_call_FileOpen();
gboolean gdbus_FileOpen_TimerProc(gpointer data);
// The object path of org.freedesktop.Application for a bus name: '.' becomes
// '/', '-' becomes '_'.
std::string applicationObjectPath(const std::string& busName);
// The files offered to a running instance and the proxy they go through.
struct OpenFileState {
    char** openFilePath = nullptr;
    int openFileTimeout = 60;
    int filesPassedToZYT = 0;
    GDBusProxy* gdbus_proxy = nullptr;
    // The desktop's launch identifiers, read before GTK's start consumes them.
    std::string startupId;
    std::string activationToken;
};
extern OpenFileState openFile;

// --- Startup notification (korvaneStartupNotice, companion library only) ---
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
