// SPDX-License-Identifier: Apache-2.0
// GTK loading: the function record and its symbol tables, the GTK major-version
// policy (ZYT_GTK4 and the installed WebKitGTK), and the GTK 3 minimum-version check.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/dl.h"
#include "shared/elf.h"
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"
#include "shared/messages.h"


namespace {
constexpr GTK_PTRS initialRecord() {
    GTK_PTRS record{};
    record.not_initialized = 1;
    return record;
}
}  // namespace

constinit GTK_PTRS gtk = initialRecord();
WindowSystemState windowSystem;

void keepWindowSystemArgs(int argc, char** argv) {
    if (windowSystem.saveArgv != nullptr) return;
    windowSystem.saveArgc = argc;
    windowSystem.saveArgv = argv;
}

void setWindowSystemStarted() { windowSystem.gtkInitialized = 1; }

namespace {

#define KV_FN(name, required) {reinterpret_cast<void**>(&gtk.name), #name, required}

// Functions every GTK major version exports (gtk_window_new and
// gtk_scrolled_window_new in two forms).
const FN_TABLE gtkFunctions[] = {
    KV_FN(gtk_image_new_from_pixbuf, 1),
    KV_FN(gtk_init_check, 1),
    KV_FN(gtk_message_dialog_new, 1),
    KV_FN(gtk_window_new, 1),
    KV_FN(gtk_window_set_title, 1),
    KV_FN(gtk_window_set_decorated, 1),
    KV_FN(gtk_dialog_new_with_buttons, 1),
    KV_FN(gtk_window_set_resizable, 1),
    KV_FN(gtk_window_set_default_size, 1),
    KV_FN(gtk_scrolled_window_new, 1),
    KV_FN(gtk_text_view_new, 1),
    KV_FN(gtk_text_view_get_buffer, 1),
    KV_FN(gtk_text_buffer_set_text, 1),
    KV_FN(gtk_text_view_set_editable, 1),
    KV_FN(gtk_dialog_get_content_area, 1),
    KV_FN(gtk_dialog_set_default_response, 0),
    KV_FN(gtk_text_view_set_wrap_mode, 0),
    KV_FN(gtk_window_set_startup_id, 0),
    KV_FN(gtk_widget_get_scale_factor, 0),
    KV_FN(gtk_widget_realize, 0),
    KV_FN(gtk_widget_set_size_request, 0),
    KV_FN(gtk_window_set_modal, 0),
    KV_FN(gtk_window_set_transient_for, 0),
    KV_FN(gtk_text_view_set_cursor_visible, 0),
    {nullptr, nullptr, 0},
};

// GTK 3's own functions. Its dialogs and splash call the required ones
// without a check; window-system start tells GTK 3 by gtk_init_with_args.
const FN_TABLE gtk3Functions[] = {
    KV_FN(gtk_container_add, 1),
    KV_FN(gtk_dialog_run, 1),
    KV_FN(gtk_init_with_args, 0),
    KV_FN(gtk_widget_destroy, 1),
    KV_FN(gtk_widget_show_all, 1),
    KV_FN(gtk_window_resize, 0),
    KV_FN(gtk_window_set_type_hint, 0),
    KV_FN(gtk_window_set_position, 0),
    KV_FN(gtk_box_pack_start, 1),
    KV_FN(gtk_widget_get_accessible, 0),
    KV_FN(atk_object_set_name, 0),  // from GTK 3's own dependency, ATK
    KV_FN(gtk_window_set_skip_taskbar_hint, 0),
    KV_FN(gtk_window_set_skip_pager_hint, 0),
    KV_FN(gtk_image_new_from_surface, 0),
    KV_FN(cairo_surface_destroy, 0),  // from GTK 3's own dependency, cairo
    KV_FN(gtk_widget_get_window, 0),
    {nullptr, nullptr, 0},
};

// GTK 4's own functions (gtk_window_present and gtk_widget_set_vexpand exist
// in GTK 3 too, but only GTK 4's dialogs and splash call them).
const FN_TABLE gtk4Functions[] = {
    KV_FN(gtk_picture_new_for_pixbuf, 0),
    KV_FN(gtk_window_present, 1),
    KV_FN(gtk_window_set_child, 0),
    KV_FN(gtk_box_append, 1),
    KV_FN(gtk_scrolled_window_set_child, 1),
    KV_FN(gtk_widget_set_vexpand, 1),
    KV_FN(gtk_window_destroy, 1),
    KV_FN(gtk_accessible_update_property, 0),
    KV_FN(gtk_picture_new_for_paintable, 0),
    KV_FN(gtk_picture_set_can_shrink, 0),
    KV_FN(gtk_scrolled_window_set_policy, 0),
    KV_FN(gtk_scrolled_window_set_min_content_width, 0),
    KV_FN(gtk_scrolled_window_set_min_content_height, 0),
    KV_FN(gtk_native_get_surface, 0),
    KV_FN(gtk_widget_get_frame_clock, 0),
    KV_FN(gdk_texture_new_for_pixbuf, 0),
    KV_FN(gdk_display_get_monitor_at_surface, 0),
    KV_FN(gdk_monitor_get_geometry, 0),
    KV_FN(gdk_x11_display_get_type, 0),
    KV_FN(gtk_window_set_titlebar, 0),
    KV_FN(gtk_box_new, 0),
    KV_FN(gtk_css_provider_new, 0),
    KV_FN(gtk_css_provider_load_from_data, 0),
    KV_FN(gtk_style_context_add_provider_for_display, 0),
    KV_FN(gtk_widget_add_css_class, 0),
    KV_FN(gdk_x11_surface_get_xid, 0),
    KV_FN(gdk_x11_display_get_xdisplay, 0),
    KV_FN(gdk_x11_surface_set_skip_taskbar_hint, 0),
    KV_FN(gdk_x11_surface_set_skip_pager_hint, 0),
    // GTK 4's own dependency, Xlib: the window type GTK 4 cannot set.
    KV_FN(XInternAtom, 0),
    KV_FN(XChangeProperty, 0),
    KV_FN(XMoveWindow, 0),
    {nullptr, nullptr, 0},
};

// The screen resolution behind the splash scale factor; GTK 4 has neither.
const FN_TABLE gdkFunctions[] = {
    KV_FN(gdk_screen_get_default, 0),
    KV_FN(gdk_screen_get_resolution, 0),
    KV_FN(gdk_set_program_class, 0),
    KV_FN(gdk_display_get_default, 0),
    KV_FN(gdk_display_notify_startup_complete, 0),
    KV_FN(gdk_display_flush, 0),
    KV_FN(gdk_cairo_surface_create_from_pixbuf, 0),
    // GDK 3's Wayland backend (GTK 4 has its toplevel type in its own table).
    KV_FN(gdk_wayland_window_get_type, 0),
    KV_FN(gdk_wayland_window_announce_csd, 0),
    {nullptr, nullptr, 0},
};

const FN_TABLE gioFunctions[] = {
    KV_FN(g_dbus_proxy_new_for_bus_sync, 1),
    KV_FN(g_dbus_proxy_call_sync, 1),
    KV_FN(g_dbus_proxy_get_connection, 0),
    KV_FN(g_dbus_connection_call_sync, 0),
    {nullptr, nullptr, 0},
};

const FN_TABLE glibFunctions[] = {
    KV_FN(g_variant_builder_new, 1),
    KV_FN(g_variant_builder_add, 1),
    KV_FN(g_variant_new, 1),
    KV_FN(g_variant_builder_unref, 1),
    KV_FN(g_variant_unref, 1),
    KV_FN(g_set_prgname, 0),
    KV_FN(g_filename_to_uri, 0),
    KV_FN(g_free, 0),
    KV_FN(g_dgettext, 0),
    {nullptr, nullptr, 0},
};

const FN_TABLE pixFunctions[] = {
    KV_FN(gdk_pixbuf_new_from_file, 1),
    KV_FN(gdk_pixbuf_get_width, 1),
    KV_FN(gdk_pixbuf_get_height, 1),
    KV_FN(gdk_pixbuf_scale_simple, 1),
    KV_FN(gdk_pixbuf_get_file_info, 0),
    KV_FN(gdk_pixbuf_new_from_file_at_size, 0),
    {nullptr, nullptr, 0},
};

// GLib's main-loop and error functions are found through GObject's dependencies.
const FN_TABLE gobjFunctions[] = {
    KV_FN(g_signal_connect_data, 1),
    KV_FN(g_main_context_iteration, 1),
    KV_FN(g_object_ref, 1),
    KV_FN(g_object_unref, 1),
    KV_FN(g_timeout_add, 1),
    KV_FN(g_error_free, 1),
    KV_FN(g_type_init, 1),
    KV_FN(g_type_check_instance_is_a, 0),
    {nullptr, nullptr, 0},
};

#undef KV_FN

constexpr size_t MAX_PATH_TEXT = 4095;
constexpr size_t MAX_PATTERN_TEXT = 255;
// No real loader cache comes near this; anything larger is not read into memory.
constexpr long MAX_CACHE_SIZE = 64L * 1024 * 1024;

const char* ldCachePath = "/etc/ld.so.cache";

// A library that did not open is tried again by the next load.
void* openOnce(void*& handle, const char* file) {
    if (handle == nullptr) handle = dlopen(file, RTLD_LAZY);
    return handle;
}

struct TableSource {
    void* library;
    const FN_TABLE* table;
};

// Opens the GLib family where not yet open, clears every slot (the handles
// stay) and fills the common table, the chosen version's, GDK's and the GLib
// family's, each from its own handle; -1 at the first null handle or missing
// required symbol, leaving later tables null and the record not loaded.
int loadTables(bool gtk4) {
    GTK_LIBS& libs = gtk.libs;
    openOnce(libs.gobject, "libgobject-2.0.so.0");
    openOnce(libs.pixbuf, "libgdk_pixbuf-2.0.so.0");
    openOnce(libs.gio, "libgio-2.0.so.0");
    openOnce(libs.glib, "libglib-2.0.so.0");

    const GTK_LIBS kept = libs;
    gtk = GTK_PTRS{};
    gtk.libs = kept;
    // GTK 4 has no separate GDK library: its GDK functions are in libgtk-4.
    void* gtkLib = gtk4 ? kept.gtk4 : kept.gtk3;
    void* gdkLib = gtk4 ? kept.gtk4 : kept.gdk3;
    const TableSource order[] = {
        {gtkLib, gtkFunctions},
        {gtkLib, gtk4 ? gtk4Functions : gtk3Functions},
        {gdkLib, gdkFunctions},
        {kept.gio, gioFunctions},
        {kept.glib, glibFunctions},
        {kept.pixbuf, pixFunctions},
        {kept.gobject, gobjFunctions},
    };
    for (const TableSource& step : order) {
        if (step.library == nullptr || loadGtkSymbols(step.library, step.table) != 0) return -1;
    }
    gtk.loaded = true;
    return 0;
}

// Looks up an exported integer of the GTK library; false when the loader
// reports an error or finds nothing.
bool readVersionInt(void* gtkLib, const char* name, int* value) {
    dlerror();
    void* address = dlsym(gtkLib, name);
    if (dlerror() != nullptr || address == nullptr) return false;
    *value = static_cast<int>(*static_cast<const unsigned*>(address));
    return true;
}

// What the GTK 3 minimum-version check found.
enum Gtk3Check {
    GTK3_ACCEPTED = 0,       // acceptable, or the check cannot run
    GTK3_UNKNOWN = -1,       // a version number is missing: the load fails
    GTK3_TOO_OLD = 1,        // too old, and the explanatory dialog was shown
    GTK3_CANNOT_START = 2,   // too old, and GTK would not start for the dialog
};

// The dialog telling that the GTK 3 found is too old.
void showTooOldDialog(int major, int minor, int micro) {
    GtkWidget* dialog = gtk.gtk_message_dialog_new(
        nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
        "%s %d.%d.%d %s %d.%d.%d.\n%s %d.%d.%d %s", minVerMsg1, minGtkMajorVersion, minGtkMinorVersion,
        minGtkMicroVersion, minVerMsg2, major, minor, micro, upgradeWarning1, minGtkMajorVersion,
        minGtkMinorVersion, minGtkMicroVersion, upgradeWarning2);
    if (dialog != nullptr) {
        gtk.gtk_window_set_title(dialog, minVerTitle);
        gtk.gtk_dialog_run(dialog);
        gtk.gtk_widget_destroy(dialog);
    }
}

Gtk3Check checkGtk3Version() {
    void* gtkLib = gtk.libs.gtk3;
    if (gtkLib == nullptr) return GTK3_ACCEPTED;
    dlerror();
    void* checkAddress = dlsym(gtkLib, "gtk_check_version");
    if (dlerror() != nullptr || checkAddress == nullptr) return GTK3_ACCEPTED;
    auto checkVersion = reinterpret_cast<const char* (*)(unsigned, unsigned, unsigned)>(checkAddress);
    if (checkVersion(static_cast<unsigned>(minGtkMajorVersion), static_cast<unsigned>(minGtkMinorVersion),
                     static_cast<unsigned>(minGtkMicroVersion)) == nullptr) {
        return GTK3_ACCEPTED;
    }

    int major = 0, minor = 0, micro = 0;
    dlerror();
    if (!readVersionInt(gtkLib, "gtk_major_version", &major)) return GTK3_UNKNOWN;
    if (!readVersionInt(gtkLib, "gtk_minor_version", &minor)) return GTK3_UNKNOWN;
    if (!readVersionInt(gtkLib, "gtk_micro_version", &micro)) return GTK3_UNKNOWN;

    if (loadTables(false) != 0) return GTK3_UNKNOWN;

    GError* error = nullptr;
    const bool started = gtk.gtk_init_with_args != nullptr
                             ? gtk.gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)
                             : gtk.gtk_init_check();
    if (!started) return GTK3_CANNOT_START;

    showTooOldDialog(major, minor, micro);
    fflush(stdout);
    if (gtk.libs.gdk3 != nullptr) dlclose(gtk.libs.gdk3);
    dlclose(gtkLib);
    gtk.libs.gdk3 = gtk.libs.gtk3 = nullptr;
    return GTK3_TOO_OLD;
}

}  // namespace

int isGtk4() { return windowSystem.isGTK4; }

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

int loadGtk() {
    const char* policy = getenv("ZYT_GTK4");
    bool wantGtk4 = policy != nullptr && strcmp(policy, "1") == 0;
    if (policy == nullptr && isWebKitOnlyForGtk4()) {
        setenv("ZYT_GTK4", "1", 1);
        wantGtk4 = true;
    }

    // Whatever the outcome, the record now reflects this load, not an earlier one.
    gtk.loaded = false;
    GTK_LIBS& libs = gtk.libs;
    if (wantGtk4 && openOnce(libs.gtk4, "libgtk-4.so.1") != nullptr) {
        windowSystem.isGTK4 = 1;
    } else {
        openOnce(libs.gdk3, "libgdk-3.so.0");
        openOnce(libs.gtk3, "libgtk-3.so.0");
        setenv("ZYT_GTK4", "0", 1);
        windowSystem.isGTK4 = 0;
        // A GTK 3 too old to run with ends the process, once the user was told.
        switch (checkGtk3Version()) {
            case GTK3_ACCEPTED: break;
            case GTK3_UNKNOWN: return -1;
            case GTK3_CANNOT_START: printf("%s", gtkInitFail); exit(1);
            case GTK3_TOO_OLD: exit(1);
        }
    }
    return loadTables(windowSystem.isGTK4 != 0);
}

int isCompatible(const char* path, const unsigned char* self) {
    unsigned char header[ELF_HEADER_SIZE];
    if (readElfHeader(path, header) != 0) return 0;
    // The class is fixed at 64-bit: only such libraries can serve this launcher.
    return header[4] == 2 && header[5] == self[5] && header[18] == self[18] && header[19] == self[19];
}

int scanLdCache(const unsigned char* data, long size, const char* soname, const unsigned char* self) {
    if (data == nullptr || size <= 0 || soname == nullptr) return 0;
    size_t nameLength = strlen(soname);
    if (1 + nameLength > MAX_PATTERN_TEXT) return 0;
    // '/' before and the terminating zero after the name: only a whole file name matches.
    std::string pattern = "/";
    pattern += soname;
    pattern.push_back('\0');

    const size_t total = static_cast<size_t>(size);
    const size_t patternLength = pattern.size();
    int result = 0;
    size_t offset = 0;
    while (!result && offset + patternLength <= total) {
        const void* hit = memmem(data + offset, total - offset, pattern.data(), patternLength);
        if (hit == nullptr) break;
        size_t at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - data);
        size_t start = at;
        while (start > 0 && data[start - 1] != 0) --start;
        size_t slash = start;
        while (data[slash] != '/') ++slash;  // stops at 'at' at the latest
        std::string path(reinterpret_cast<const char*>(data + slash), at + patternLength - 1 - slash);
        result = isCompatible(path.c_str(), self);
        offset = at + 1;
    }
    return result;
}

int isLibraryInCache(const char* cachePath, const char* soname, const unsigned char* self) {
    if (cachePath == nullptr) return 0;
    FILE* file = fopen(cachePath, "rb");
    if (file == nullptr) return 0;
    int result = 0;
    struct stat st;
    // A folder or device can report any size; only a regular file is a cache.
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && fseek(file, 0, SEEK_END) == 0) {
        long size = ftell(file);
        if (size > 0 && size <= MAX_CACHE_SIZE && fseek(file, 0, SEEK_SET) == 0) {
            auto* buffer = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
            if (buffer != nullptr) {
                if (fread(buffer, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size)) {
                    result = scanLdCache(buffer, size, soname, self);
                }
                free(buffer);
            }
        }
    }
    fclose(file);
    return result;
}

int isLibraryInstalled(const char* soname, const unsigned char* self) {
    if (soname == nullptr) return 0;
    if (const char* libraryPath = getenv("LD_LIBRARY_PATH")) {
        const char* element = libraryPath;
        for (;;) {
            const char* end = strchr(element, ':');
            size_t length = end != nullptr ? static_cast<size_t>(end - element) : strlen(element);
            if (length > 0) {
                std::string candidate(element, length);
                candidate += '/';
                candidate += soname;
                if (candidate.size() <= MAX_PATH_TEXT && isCompatible(candidate.c_str(), self)) return 1;
            }
            if (end == nullptr) break;
            element = end + 1;
        }
    }
    return isLibraryInCache(ldCachePath, soname, self);
}

int isWebKitOnlyForGtk4() {
    unsigned char self[ELF_HEADER_SIZE];
    if (readElfHeader("/proc/self/exe", self) != 0) return 0;
    if (isLibraryInstalled("libwebkit2gtk-4.1.so.0", self)) return 0;
    if (isLibraryInstalled("libwebkit2gtk-4.0.so.37", self)) return 0;
    return isLibraryInstalled("libwebkitgtk-6.0.so.4", self);
}
