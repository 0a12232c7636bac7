// Inside the GTK layer only: the function record filled from GTK 3 or 4 and
// the GLib family at run time, its symbol tables and loading, and the state of
// the window system, the splash and the open-file hand-off. Everything else
// goes through the window-system interface, korvaneGtk.h.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

// Opaque types of the libraries reached through dlopen; never defined here.
struct GtkWidget;
struct GtkTextBuffer;
struct GdkPixbuf;
struct GdkScreen;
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
int loadGtkSymbols(void* library, FN_TABLE* table);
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
