// SPDX-License-Identifier: Apache-2.0
// The records of the libraries opened at run time and their symbol tables.
#include "desktop/libs/libs.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "shared/dl.h"

namespace {
// The 1 has to be set in a constexpr function because gtk below is constinit and needs a constant
// initial value. fillWindowSystemRecords later starts again from a plain GTK_LIB{} without setting
// this field, so the 1 belongs to the record as it stands before the first fill.
constexpr GTK_LIB initialGtkRecord() {
    GTK_LIB record{};
    record.not_initialized = 1;
    return record;
}
}  // namespace

// constinit makes the compiler reject any initializer that would run at startup, so these globals
// are ready before dynamic initialization and code running while the library loads can use them.
// They start without any library opened; the functions below fill in handles and slots.
constinit GLIB_LIB glib{};
constinit GIO_LIB gio{};
constinit GDK_LIB gdk{};
constinit GTK_LIB gtk = initialGtkRecord();
constinit X11_LIB x11{};

namespace {

// One name serves as both the record's member and the symbol text, so a row cannot look up one
// function and store it in another's slot, and a misspelt member does not compile. The cast only
// gives the rows a common pointer type; the slots are function pointers, so they are read and
// written with memcpy.
#define KV_FN(record, name, required) {reinterpret_cast<void**>(&record.name), #name, required}

// These are bits, so a row can serve several users at once and has() tests them with &. They apply
// to the GLib, GObject and GIO tables; the GTK, GDK, pixbuf and X11 tables use plain 1 or 0, since
// loadGtkSymbols only asks whether the value is nonzero.
constexpr int WINDOWS = NEEDED_BY_WINDOWS;
constexpr int INSTANCE = NEEDED_BY_INSTANCE;
constexpr int BOTH = NEEDED_BY_WINDOWS | NEEDED_BY_INSTANCE;
constexpr int DESKTOP = NEEDED_BY_DESKTOP_BUS;

// A row with 0 never makes a load fail, so its slot may stay null after success and must be
// checked before a call. A row marked only INSTANCE behaves the same way for a caller that asked
// for WINDOWS. The null row ends the table; without it the loops would run past the array.
const FN_TABLE glibFunctions[] = {
    KV_FN(glib, g_variant_builder_new, WINDOWS),
    KV_FN(glib, g_variant_builder_add, WINDOWS),
    KV_FN(glib, g_variant_new, BOTH),
    KV_FN(glib, g_variant_builder_unref, WINDOWS),
    KV_FN(glib, g_variant_unref, BOTH | DESKTOP),
    KV_FN(glib, g_variant_get, INSTANCE),
    KV_FN(glib, g_variant_get_child_value, INSTANCE | DESKTOP),
    KV_FN(glib, g_variant_get_strv, INSTANCE),
    KV_FN(glib, g_variant_get_string, INSTANCE | DESKTOP),
    KV_FN(glib, g_variant_lookup, INSTANCE),
    KV_FN(glib, g_set_prgname, 0),
    KV_FN(glib, g_filename_to_uri, 0),
    KV_FN(glib, g_filename_from_uri, INSTANCE),
    KV_FN(glib, g_free, INSTANCE | DESKTOP),
    KV_FN(glib, g_dgettext, 0),
    KV_FN(glib, g_main_context_new, INSTANCE | DESKTOP),
    KV_FN(glib, g_main_context_push_thread_default, INSTANCE | DESKTOP),
    KV_FN(glib, g_main_context_iteration, BOTH | DESKTOP),
    KV_FN(glib, g_timeout_add, WINDOWS),
    KV_FN(glib, g_error_free, BOTH | DESKTOP),
    KV_FN(glib, g_main_context_invoke, DESKTOP),
    KV_FN(glib, g_variant_parse, DESKTOP),
    KV_FN(glib, g_variant_print, DESKTOP),
    KV_FN(glib, g_variant_ref_sink, DESKTOP),
    KV_FN(glib, g_variant_ref, DESKTOP),
    KV_FN(glib, g_variant_is_container, DESKTOP),
    KV_FN(glib, g_variant_n_children, DESKTOP),
    KV_FN(glib, g_variant_classify, DESKTOP),
    KV_FN(glib, g_error_new_literal, DESKTOP),
    {nullptr, nullptr, 0},
};

// These slots live in the glib record but come from libgobject, which has its own handle, so a
// GObject function belongs in this table and not in the one above.
const FN_TABLE gobjectFunctions[] = {
    KV_FN(glib, g_signal_connect_data, WINDOWS),
    KV_FN(glib, g_object_ref, WINDOWS),
    KV_FN(glib, g_object_unref, WINDOWS),
    KV_FN(glib, g_type_init, WINDOWS),
    KV_FN(glib, g_type_check_instance_is_a, 0),
    KV_FN(glib, g_object_get, 0),
    {nullptr, nullptr, 0},
};

const FN_TABLE gioFunctions[] = {
    KV_FN(gio, g_dbus_proxy_new_for_bus_sync, WINDOWS),
    KV_FN(gio, g_dbus_proxy_call_sync, WINDOWS),
    KV_FN(gio, g_dbus_proxy_get_connection, 0),
    KV_FN(gio, g_dbus_connection_call_sync, INSTANCE | DESKTOP),
    KV_FN(gio, g_bus_get_sync, INSTANCE | DESKTOP),
    KV_FN(gio, g_dbus_connection_register_object, INSTANCE | DESKTOP),
    KV_FN(gio, g_dbus_node_info_new_for_xml, INSTANCE | DESKTOP),
    KV_FN(gio, g_dbus_node_info_lookup_interface, INSTANCE | DESKTOP),
    KV_FN(gio, g_dbus_method_invocation_return_value, INSTANCE | DESKTOP),
    KV_FN(gio, g_dbus_connection_emit_signal, DESKTOP),
    KV_FN(gio, g_dbus_connection_unregister_object, DESKTOP),
    KV_FN(gio, g_dbus_connection_signal_subscribe, DESKTOP),
    KV_FN(gio, g_dbus_connection_get_unique_name, DESKTOP),
    KV_FN(gio, g_dbus_method_invocation_return_dbus_error, INSTANCE | DESKTOP),
    KV_FN(gio, g_dbus_error_quark, DESKTOP),
    KV_FN(gio, g_list_model_get_item, 0),
    {nullptr, nullptr, 0},
};

// Functions every GTK major version exports (gtk_window_new and
// gtk_scrolled_window_new in two forms).
const FN_TABLE gtkFunctions[] = {
    KV_FN(gtk, gtk_image_new_from_pixbuf, 1),
    KV_FN(gtk, gtk_init_check, 1),
    KV_FN(gtk, gtk_message_dialog_new, 1),
    KV_FN(gtk, gtk_window_new, 1),
    KV_FN(gtk, gtk_window_set_title, 1),
    KV_FN(gtk, gtk_window_set_decorated, 1),
    KV_FN(gtk, gtk_dialog_new_with_buttons, 1),
    KV_FN(gtk, gtk_window_set_resizable, 1),
    KV_FN(gtk, gtk_window_set_default_size, 1),
    KV_FN(gtk, gtk_scrolled_window_new, 1),
    KV_FN(gtk, gtk_text_view_new, 1),
    KV_FN(gtk, gtk_text_view_get_buffer, 1),
    KV_FN(gtk, gtk_text_buffer_set_text, 1),
    KV_FN(gtk, gtk_text_view_set_editable, 1),
    KV_FN(gtk, gtk_dialog_get_content_area, 1),
    KV_FN(gtk, gtk_dialog_set_default_response, 0),
    KV_FN(gtk, gtk_text_view_set_wrap_mode, 0),
    KV_FN(gtk, gtk_window_set_startup_id, 0),
    KV_FN(gtk, gtk_widget_get_scale_factor, 0),
    KV_FN(gtk, gtk_widget_realize, 0),
    KV_FN(gtk, gtk_widget_set_size_request, 0),
    KV_FN(gtk, gtk_settings_get_default, 0),
    {nullptr, nullptr, 0},
};

// GTK 3's own functions. Its dialogs and splash call the required ones
// without a check; window-system start tells GTK 3 by gtk_init_with_args.
const FN_TABLE gtk3Functions[] = {
    KV_FN(gtk, gtk_container_add, 1),
    KV_FN(gtk, gtk_dialog_run, 1),
    KV_FN(gtk, gtk_init_with_args, 0),
    KV_FN(gtk, gtk_widget_destroy, 1),
    KV_FN(gtk, gtk_widget_show_all, 1),
    KV_FN(gtk, gtk_window_resize, 0),
    KV_FN(gtk, gtk_window_set_type_hint, 0),
    KV_FN(gtk, gtk_window_set_position, 0),
    KV_FN(gtk, gtk_box_pack_start, 1),
    KV_FN(gtk, gtk_widget_get_accessible, 0),
    KV_FN(gtk, atk_object_set_name, 0),  // from GTK 3's own dependency, ATK
    KV_FN(gtk, gtk_window_set_skip_taskbar_hint, 0),
    KV_FN(gtk, gtk_window_set_skip_pager_hint, 0),
    KV_FN(gtk, gtk_image_new_from_surface, 0),
    KV_FN(gtk, cairo_surface_destroy, 0),  // from GTK 3's own dependency, cairo
    {nullptr, nullptr, 0},
};

// GTK 4's own functions (gtk_window_present and gtk_widget_set_vexpand exist
// in GTK 3 too, but only GTK 4's dialogs and splash call them).
const FN_TABLE gtk4Functions[] = {
    KV_FN(gtk, gtk_picture_new_for_pixbuf, 0),
    KV_FN(gtk, gtk_window_present, 1),
    KV_FN(gtk, gtk_window_set_child, 0),
    KV_FN(gtk, gtk_box_append, 1),
    KV_FN(gtk, gtk_scrolled_window_set_child, 1),
    KV_FN(gtk, gtk_widget_set_vexpand, 1),
    KV_FN(gtk, gtk_window_destroy, 1),
    KV_FN(gtk, gtk_accessible_update_property, 0),
    KV_FN(gtk, gtk_picture_new_for_paintable, 0),
    KV_FN(gtk, gtk_picture_set_can_shrink, 0),
    KV_FN(gtk, gtk_scrolled_window_set_policy, 0),
    KV_FN(gtk, gtk_scrolled_window_set_min_content_width, 0),
    KV_FN(gtk, gtk_scrolled_window_set_min_content_height, 0),
    KV_FN(gtk, gtk_native_get_surface, 0),
    KV_FN(gtk, gtk_widget_get_frame_clock, 0),
    {nullptr, nullptr, 0},
};

// The screen resolution behind the splash scale factor; GTK 4 has neither.
const FN_TABLE gdkFunctions[] = {
    KV_FN(gdk, gdk_screen_get_default, 0),
    KV_FN(gdk, gdk_screen_get_resolution, 0),
    KV_FN(gdk, gdk_set_program_class, 0),
    KV_FN(gdk, gdk_display_get_default, 0),
    KV_FN(gdk, gdk_display_notify_startup_complete, 0),
    KV_FN(gdk, gdk_display_flush, 0),
    KV_FN(gdk, gdk_cairo_surface_create_from_pixbuf, 0),
    KV_FN(gdk, gdk_display_get_monitor, 0),
    KV_FN(gdk, gdk_monitor_get_scale_factor, 0),
    {nullptr, nullptr, 0},
};

// Every row is optional, so a GTK 4 built without its X11 backend still loads and simply leaves
// the gdk_x11 slots null.
const FN_TABLE gdk4Functions[] = {
    KV_FN(gdk, gdk_texture_new_for_pixbuf, 0),
    KV_FN(gdk, gdk_display_get_monitors, 0),
    KV_FN(gdk, gdk_display_get_monitor_at_surface, 0),
    KV_FN(gdk, gdk_monitor_get_geometry, 0),
    KV_FN(gdk, gdk_x11_display_get_type, 0),
    KV_FN(gdk, gdk_x11_surface_get_xid, 0),
    KV_FN(gdk, gdk_x11_display_get_xdisplay, 0),
    KV_FN(gdk, gdk_x11_surface_set_skip_taskbar_hint, 0),
    KV_FN(gdk, gdk_x11_surface_set_skip_pager_hint, 0),
    {nullptr, nullptr, 0},
};

// These slots share the gdk record, which is cleared on each fill, so they are looked up again
// even when the pixbuf library is already open.
const FN_TABLE pixbufFunctions[] = {
    KV_FN(gdk, gdk_pixbuf_new_from_file, 1),
    KV_FN(gdk, gdk_pixbuf_get_width, 1),
    KV_FN(gdk, gdk_pixbuf_get_height, 1),
    KV_FN(gdk, gdk_pixbuf_scale_simple, 1),
    KV_FN(gdk, gdk_pixbuf_get_file_info, 0),
    KV_FN(gdk, gdk_pixbuf_new_from_file_at_size, 0),
    {nullptr, nullptr, 0},
};

const FN_TABLE x11Functions[] = {
    KV_FN(x11, XInternAtom, 0),
    KV_FN(x11, XChangeProperty, 0),
    KV_FN(x11, XMoveWindow, 0),
    {nullptr, nullptr, 0},
};

#undef KV_FN

// A library that did not open is tried again by the next load.
void* openOnce(void*& handle, const char* file) {
    // The handle is stored through the reference in the caller's record, so later calls return it
    // without another dlopen and add no further reference to the library.
    if (handle == nullptr) handle = dlopen(file, RTLD_LAZY);
    return handle;
}

// Fills every row found, whatever it is required for; a slot is written only
// here, once, before any caller can have read it.
void fillAll(void* library, const FN_TABLE* table) {
    for (const FN_TABLE* row = table; row->fnName != nullptr; ++row) {
        void* address = findSymbol(library, row->fnName);
        // A symbol that is not found is no error here: its slot stays null, and has() decides
        // later whether that matters to the caller at hand.
        if (address != nullptr) std::memcpy(row->fnPtr, &address, sizeof address);
    }
}

// Judges by slots alone, so a library that did not open fails through its null slots. With needs
// set to WINDOWS, a BOTH row must be filled, while a DESKTOP row is passed over even when empty.
bool has(const FN_TABLE* table, int needs) {
    for (const FN_TABLE* row = table; row->fnName != nullptr; ++row) {
        void* slot = nullptr;
        std::memcpy(&slot, row->fnPtr, sizeof slot);
        if ((row->required & needs) != 0 && slot == nullptr) return false;
    }
    return true;
}

void openAndFill(void*& handle, const char* soname, const FN_TABLE* table) {
    // An open library means its slots are already filled. Returning here keeps them from being
    // rewritten while another thread may be calling through them.
    if (handle != nullptr) return;
    if (openOnce(handle, soname) != nullptr) fillAll(handle, table);
}

}  // namespace

// Stops at the first required symbol that is missing: earlier rows are already filled and later
// ones untouched, so after -1 the record is only partly usable. With a null library the result is
// -1 if the table has a required row, but 0 if all its rows are optional.
int loadGtkSymbols(void* library, const FN_TABLE* table) {
    for (const FN_TABLE* row = table; row->fnName != nullptr; ++row) {
        // A null handle would make dlsym search the global scope.
        void* address = library != nullptr ? findSymbol(library, row->fnName) : nullptr;
        if (address != nullptr) {
            // The slot is a function pointer; copy the bytes rather than alias it.
            std::memcpy(row->fnPtr, &address, sizeof address);
        } else if (row->required) {
            return -1;
        }
    }
    return 0;
}

// Opens all three libraries whatever the needs, then checks only the rows those needs cover. A
// later call with other needs therefore usually just repeats the check, and may fail where the
// first succeeded.
int loadGLibFamily(int needs) {
    static std::mutex lock;
    // Held across opening, filling and checking, so a second thread cannot see a handle already
    // set while its slots are still being written.
    std::lock_guard<std::mutex> held(lock);
    openAndFill(glib.gobject, "libgobject-2.0.so.0", gobjectFunctions);
    openAndFill(gio.gio, "libgio-2.0.so.0", gioFunctions);
    openAndFill(glib.glib, "libglib-2.0.so.0", glibFunctions);
    return has(glibFunctions, needs) && has(gobjectFunctions, needs) && has(gioFunctions, needs) ? 0 : -1;
}

// Expects the caller to have opened the GTK and GDK libraries of the chosen version; only the
// pixbuf and GLib libraries are opened here if needed.
int fillWindowSystemRecords(bool gtk4) {
    openOnce(gdk.pixbuf, "libgdk_pixbuf-2.0.so.0");
    // Clears every slot but keeps the open handles. loadGtkSymbols skips optional symbols it does
    // not find, so without this a GTK 3 pointer such as gtk_window_resize would survive a switch
    // to GTK 4. The glib and gio records are left alone, as they do not depend on the GTK version.
    GTK_LIB keptGtk{};
    keptGtk.gtk3 = gtk.gtk3;
    keptGtk.gtk4 = gtk.gtk4;
    gtk = keptGtk;
    GDK_LIB keptGdk{};
    keptGdk.gdk3 = gdk.gdk3;
    keptGdk.pixbuf = gdk.pixbuf;
    gdk = keptGdk;
    // The handle is dropped too and asked for again below with RTLD_NOLOAD, which yields null
    // unless Xlib is already in the process.
    x11 = X11_LIB{};
    // GTK 4 brings Xlib in itself where it has an X11 backend; it is never opened here.
    if (gtk4 && gtk.gtk4 != nullptr) x11.xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

    // GTK 4 has no separate GDK library: its GDK functions are in libgtk-4.
    void* gtkLib = gtk4 ? gtk.gtk4 : gtk.gtk3;
    void* gdkLib = gtk4 ? gtk.gtk4 : gdk.gdk3;
    struct TableSource {
        void* library;
        const FN_TABLE* table;
    };
    // For GTK 3 the fourth entry has no table and is skipped, leaving four tables to fill; for GTK
    // 4 all five are used, the first four from the same library.
    const TableSource order[] = {
        {gtkLib, gtkFunctions},
        {gtkLib, gtk4 ? gtk4Functions : gtk3Functions},
        {gdkLib, gdkFunctions},
        {gdkLib, gtk4 ? gdk4Functions : nullptr},
        {gdk.pixbuf, pixbufFunctions},
    };
    for (const TableSource& step : order) {
        if (step.table == nullptr) continue;
        // The null check is needed besides the call: gdkFunctions has only optional rows, so
        // loadGtkSymbols would return 0 for it even with no GDK library.
        if (step.library == nullptr || loadGtkSymbols(step.library, step.table) != 0) return -1;
    }
    // The result is ignored because all X11 rows are optional; users of these slots must cope with
    // null.
    if (gtk4 && x11.xlib != nullptr) loadGtkSymbols(x11.xlib, x11Functions);
    if (loadGLibFamily(NEEDED_BY_WINDOWS) != 0) return -1;
    // Set last, so a failure in any earlier step returns before the record is marked as loaded.
    gtk.loaded = true;
    return 0;
}
