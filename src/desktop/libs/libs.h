// SPDX-License-Identifier: Apache-2.0
// One record per library opened at run time: GLib (with GObject), GIO, GDK
// (with gdk-pixbuf), GTK and X11. Each holds its own handles and its typed
// slots, filled from its own symbol table; nothing links these libraries.
// GLib and GIO are filled once and never cleared, so the instance service's
// thread may read them while another thread loads GTK again; the GTK, GDK and
// X11 records are cleared and refilled by each load of the window system.
#pragma once

#include <cstddef>
#include <cstdint>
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
struct GDBusConnection;
struct GDBusMethodInvocation;
struct GDBusNodeInfo;
struct GDBusInterfaceInfo;
struct GMainContext;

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

using GDBusMethodCall = void (*)(GDBusConnection*, const char* sender, const char* objectPath,
                                 const char* interfaceName, const char* methodName, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer data);
using GDBusSignalCallback = void (*)(GDBusConnection*, const char* sender, const char* objectPath,
                                     const char* interfaceName, const char* signalName, GVariant* parameters,
                                     gpointer data);
// GDBusInterfaceVTable's published layout.
struct GDBusInterfaceVTable {
    GDBusMethodCall method_call;
    void* get_property;
    void* set_property;
    gpointer padding[8];
};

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

// One row of a symbol table. A required row that is missing fails the load.
struct FN_TABLE {
    void** fnPtr;
    const char* fnName;
    int required;
};

// Fills the table's slots from the library; -1 at the first missing required
// row (later rows stay as they were), also for a null handle.
int loadGtkSymbols(void* library, const FN_TABLE* table);

// Who needs a GLib or GIO row: its `required` field holds these bits.
constexpr int NEEDED_BY_WINDOWS = 1;   // the window system, splash, dialogs and hand-over
constexpr int NEEDED_BY_INSTANCE = 2;  // the instance service
constexpr int NEEDED_BY_DESKTOP_BUS = 4;  // the Java side's desktop services (desktopBus)

// GLib and GObject (libglib-2.0.so.0, libgobject-2.0.so.0).
struct GLIB_LIB {
    void* glib;
    void* gobject;
    GVariantBuilder* (*g_variant_builder_new)(const GVariantType* type);
    void (*g_variant_builder_add)(GVariantBuilder* builder, const char* formatString, ...);
    GVariant* (*g_variant_new)(const char* formatString, ...);
    void (*g_variant_builder_unref)(GVariantBuilder* builder);
    void (*g_variant_unref)(GVariant* value);
    void (*g_variant_get)(GVariant* value, const char* formatString, ...);
    GVariant* (*g_variant_get_child_value)(GVariant* value, size_t index);
    const char** (*g_variant_get_strv)(GVariant* value, size_t* length);
    const char* (*g_variant_get_string)(GVariant* value, size_t* length);
    gboolean (*g_variant_lookup)(GVariant* dictionary, const char* key, const char* formatString, ...);
    void (*g_set_prgname)(const char* prgname);
    char* (*g_filename_to_uri)(const char* filename, const char* hostname, GError** error);
    char* (*g_filename_from_uri)(const char* uri, char** hostname, GError** error);
    void (*g_free)(gpointer memory);
    const char* (*g_dgettext)(const char* domain, const char* msgid);
    GMainContext* (*g_main_context_new)();
    void (*g_main_context_push_thread_default)(GMainContext* context);
    gboolean (*g_main_context_iteration)(GMainContext* context, gboolean mayBlock);
    unsigned (*g_timeout_add)(unsigned interval, GSourceFunc function, gpointer data);
    void (*g_error_free)(GError* error);
    void (*g_main_context_invoke)(GMainContext* context, GSourceFunc function, gpointer data);
    GVariant* (*g_variant_parse)(const GVariantType* type, const char* text, const char* limit, const char** endptr,
                                 GError** error);
    char* (*g_variant_print)(GVariant* value, gboolean typeAnnotate);
    GVariant* (*g_variant_ref_sink)(GVariant* value);
    GVariant* (*g_variant_ref)(GVariant* value);
    gboolean (*g_variant_is_container)(GVariant* value);
    size_t (*g_variant_n_children)(GVariant* value);
    int (*g_variant_classify)(GVariant* value);
    GError* (*g_error_new_literal)(uint32_t domain, int code, const char* message);
    // GObject's.
    unsigned long (*g_signal_connect_data)(gpointer instance, const char* signal, GCallback handler, gpointer data,
                                           GClosureNotify destroyData, int connectFlags);
    gpointer (*g_object_ref)(gpointer object);
    void (*g_object_unref)(gpointer object);
    void (*g_type_init)();
    gboolean (*g_type_check_instance_is_a)(void* instance, unsigned long type);
    void (*g_object_get)(gpointer object, const char* firstProperty, ...);
};
extern GLIB_LIB glib;

// GIO (libgio-2.0.so.0): the session bus, for the hand-over and the instance.
struct GIO_LIB {
    void* gio;
    GDBusProxy* (*g_dbus_proxy_new_for_bus_sync)(int busType, int flags, void* info, const char* name,
                                                 const char* objectPath, const char* interfaceName,
                                                 void* cancellable, GError** error);
    GVariant* (*g_dbus_proxy_call_sync)(GDBusProxy* proxy, const char* methodName, GVariant* parameters, int flags,
                                        int timeoutMsec, void* cancellable, GError** error);
    GDBusConnection* (*g_dbus_proxy_get_connection)(GDBusProxy* proxy);
    GVariant* (*g_dbus_connection_call_sync)(GDBusConnection* connection, const char* busName,
                                             const char* objectPath, const char* interfaceName,
                                             const char* methodName, GVariant* parameters,
                                             const GVariantType* replyType, int flags, int timeoutMsec,
                                             void* cancellable, GError** error);
    GDBusConnection* (*g_bus_get_sync)(int busType, void* cancellable, GError** error);
    unsigned (*g_dbus_connection_register_object)(GDBusConnection* connection, const char* objectPath,
                                                  GDBusInterfaceInfo* info, const GDBusInterfaceVTable* vtable,
                                                  gpointer data, void* freeData, GError** error);
    GDBusNodeInfo* (*g_dbus_node_info_new_for_xml)(const char* xml, GError** error);
    GDBusInterfaceInfo* (*g_dbus_node_info_lookup_interface)(GDBusNodeInfo* info, const char* name);
    void (*g_dbus_method_invocation_return_value)(GDBusMethodInvocation* invocation, GVariant* parameters);
    void (*g_dbus_method_invocation_return_dbus_error)(GDBusMethodInvocation* invocation, const char* errorName,
                                                       const char* errorMessage);
    // The desktop services' (exported objects with properties, signals both ways).
    gboolean (*g_dbus_connection_emit_signal)(GDBusConnection* connection, const char* destination,
                                              const char* objectPath, const char* interfaceName,
                                              const char* signalName, GVariant* parameters, GError** error);
    gboolean (*g_dbus_connection_unregister_object)(GDBusConnection* connection, unsigned id);
    unsigned (*g_dbus_connection_signal_subscribe)(GDBusConnection* connection, const char* sender,
                                                   const char* interfaceName, const char* member,
                                                   const char* objectPath, const char* arg0, int flags,
                                                   GDBusSignalCallback callback, gpointer data, void* freeData);
    const char* (*g_dbus_connection_get_unique_name)(GDBusConnection* connection);
    uint32_t (*g_dbus_error_quark)();
    gpointer (*g_list_model_get_item)(void* list, unsigned position);
};
extern GIO_LIB gio;

// Opens GLib, GObject and GIO where not yet open (a library that did not open
// is tried again by the next call) and fills the rows of each the first time
// it opens; thread-safe. 0 when every row `needs` (NEEDED_BY_...) asks for is
// there, else -1.
int loadGLibFamily(int needs);

// GDK: GTK 3's libgdk-3.so.0, or GTK 4's own library (which has no separate
// GDK), and gdk-pixbuf (libgdk_pixbuf-2.0.so.0).
struct GDK_LIB {
    void* gdk3;
    void* pixbuf;
    GdkScreen* (*gdk_screen_get_default)();
    double (*gdk_screen_get_resolution)(GdkScreen* screen);
    void (*gdk_set_program_class)(const char* programClass);
    GdkDisplay* (*gdk_display_get_default)();
    void (*gdk_display_notify_startup_complete)(GdkDisplay* display, const char* startupId);
    void (*gdk_display_flush)(GdkDisplay* display);
    // The display's scale (desktopScale): the first monitor's, GTK 3's way and GTK 4's.
    void* (*gdk_display_get_monitor)(GdkDisplay* display, int index);
    void* (*gdk_display_get_monitors)(GdkDisplay* display);
    int (*gdk_monitor_get_scale_factor)(void* monitor);
    void* (*gdk_cairo_surface_create_from_pixbuf)(const GdkPixbuf* pixbuf, int scale, void* forWindow);
    // GTK 4's GDK only.
    void* (*gdk_texture_new_for_pixbuf)(GdkPixbuf* pixbuf);
    void* (*gdk_display_get_monitor_at_surface)(GdkDisplay* display, void* surface);
    void (*gdk_monitor_get_geometry)(void* monitor, GdkRectangle* geometry);
    unsigned long (*gdk_x11_display_get_type)();
    unsigned long (*gdk_x11_surface_get_xid)(void* surface);
    void* (*gdk_x11_display_get_xdisplay)(GdkDisplay* display);
    void (*gdk_x11_surface_set_skip_taskbar_hint)(void* surface, gboolean skip);
    void (*gdk_x11_surface_set_skip_pager_hint)(void* surface, gboolean skip);
    // gdk-pixbuf's.
    GdkPixbuf* (*gdk_pixbuf_new_from_file)(const char* filename, GError** error);
    GdkPixbuf* (*gdk_pixbuf_scale_simple)(const GdkPixbuf* src, int destWidth, int destHeight, int interpType);
    int (*gdk_pixbuf_get_width)(const GdkPixbuf* pixbuf);
    int (*gdk_pixbuf_get_height)(const GdkPixbuf* pixbuf);
    gboolean (*gdk_pixbuf_get_file_info)(const char* filename, int* width, int* height);
    GdkPixbuf* (*gdk_pixbuf_new_from_file_at_size)(const char* filename, int width, int height, GError** error);
};
extern GDK_LIB gdk;

// Slots are typed after the GTK 3 form where GTK 3 and 4 differ
// (gtk_window_new, gtk_scrolled_window_new); GTK 4 call sites cast to the
// argument-less form (slotAs).
struct GTK_LIB {
    short not_initialized;
    void* gtk4;  // libgtk-4.so.1
    void* gtk3;  // libgtk-3.so.0
    // Set by a load that filled every table of the chosen version (and found
    // what the window system needs of GLib and GIO): no required slot of any
    // record is then null, and callers test this flag instead of those slots.
    bool loaded;
    void (*gtk_container_add)(GtkWidget* container, GtkWidget* widget);
    int (*gtk_dialog_run)(GtkWidget* dialog);
    GtkWidget* (*gtk_image_new_from_pixbuf)(GdkPixbuf* pixbuf);
    GtkWidget* (*gtk_picture_new_for_pixbuf)(GdkPixbuf* pixbuf);
    gboolean (*gtk_init_check)();
    gboolean (*gtk_init_with_args)(int* argc, char*** argv, const char* parameterString, const void* entries,
                                   const char* translationDomain, GError** error);
    GtkWidget* (*gtk_message_dialog_new)(GtkWidget* parent, int flags, int type, int buttons, const char* format,
                                         ...);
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
    void (*gtk_box_pack_start)(GtkWidget* box, GtkWidget* child, gboolean expand, gboolean fill, unsigned padding);
    void (*gtk_box_append)(GtkWidget* box, GtkWidget* child);
    void (*gtk_scrolled_window_set_child)(GtkWidget* scrolled, GtkWidget* child);
    void (*gtk_widget_set_vexpand)(GtkWidget* widget, gboolean expand);
    void (*gtk_window_destroy)(GtkWidget* window);
    void (*gtk_dialog_set_default_response)(GtkWidget* dialog, int responseId);
    void (*gtk_text_view_set_wrap_mode)(GtkWidget* view, int wrapMode);
    void* (*gtk_widget_get_accessible)(GtkWidget* widget);
    void (*atk_object_set_name)(void* accessible, const char* name);
    void (*gtk_accessible_update_property)(GtkWidget* accessible, int firstProperty, ...);
    void (*gtk_window_set_skip_taskbar_hint)(GtkWidget* window, gboolean setting);
    void (*gtk_window_set_skip_pager_hint)(GtkWidget* window, gboolean setting);
    void (*gtk_window_set_startup_id)(GtkWidget* window, const char* startupId);
    int (*gtk_widget_get_scale_factor)(GtkWidget* widget);
    void (*gtk_widget_realize)(GtkWidget* widget);
    void (*gtk_widget_set_size_request)(GtkWidget* widget, int width, int height);
    GtkWidget* (*gtk_image_new_from_surface)(void* surface);
    void (*cairo_surface_destroy)(void* surface);
    GtkWidget* (*gtk_picture_new_for_paintable)(void* paintable);
    void (*gtk_picture_set_can_shrink)(GtkWidget* picture, gboolean canShrink);
    void (*gtk_scrolled_window_set_policy)(GtkWidget* scrolled, int hPolicy, int vPolicy);
    void (*gtk_scrolled_window_set_min_content_width)(GtkWidget* scrolled, int width);
    void (*gtk_scrolled_window_set_min_content_height)(GtkWidget* scrolled, int height);
    void* (*gtk_native_get_surface)(GtkWidget* native);
    void* (*gtk_widget_get_frame_clock)(GtkWidget* widget);
    void* (*gtk_settings_get_default)();
};
extern GTK_LIB gtk;

// Xlib (libX11.so.6), only as GTK 4 brought it in: the window type GTK 4
// cannot set on the splash.
struct X11_LIB {
    void* xlib;
    unsigned long (*XInternAtom)(void* display, const char* name, int onlyIfExists);
    int (*XChangeProperty)(void* display, unsigned long window, unsigned long property, unsigned long type,
                           int format, int mode, const unsigned char* data, int elements);
    int (*XMoveWindow)(void* display, unsigned long window, int x, int y);
};
extern X11_LIB x11;

// Clears the GTK, GDK and X11 slots (the handles stay) and fills them from
// the chosen version's already open library, then GLib and GIO; -1 at the
// first null handle or missing required row, the GTK record not loaded.
int fillWindowSystemRecords(bool gtk4);

// A slot called in the form of the other GTK major version (for instance
// gtk_window_new without arguments under GTK 4). The detour through
// void(*)() is the cast GCC accepts between function types.
template <typename To, typename From>
To slotAs(From slot) {
    static_assert(std::is_function_v<std::remove_pointer_t<From>> && std::is_function_v<std::remove_pointer_t<To>>,
                  "slotAs casts between function-pointer types only");
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(slot));
}
