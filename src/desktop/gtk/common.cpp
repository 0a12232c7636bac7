// SPDX-License-Identifier: Apache-2.0
// Window-system start and the message dialog with its console fallback, in
// both deliverables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "shared/arch.h"
#include "shared/common.h"
#include "shared/host.h"
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"
#include "shared/messages.h"
#include "shared/safety.h"

namespace {

constexpr size_t LONG_MESSAGE_LENGTH = 500;

// The default vector handed to the first start when the caller has none.
std::string defaultName;
char* defaultArgv[2] = {nullptr, nullptr};
int defaultArgc = 1;

bool gtkInitCheckFailed = false;
// GTK 4 was started on X11 with GL off: each new window's renderer would
// first try GL, fail, and say so on the terminal.
bool gtk4GlOff = false;

void printToConsole(const char* title, const char* message) {
    // The launcher may replace the process next; the text must be out first.
    writeDiagnostic(stdout, std::string(title) + ":\n" + message + "\n");
}

// GTK's own translation of its "Close" button, with its mnemonic, as the
// short dialog's button has it.
const char* closeLabel() {
    const char* label = closeButtonMsg;
    if (glib.g_dgettext) label = glib.g_dgettext(windowSystem.isGTK4 ? "gtk40" : "gtk30", label);
    return label;
}

// What every dialog gets: Return answers it, and assistive technology
// reads its title as its name.
void finishDialog(GtkWidget* dialog, const char* title) {
    if (gtk.gtk_dialog_set_default_response) gtk.gtk_dialog_set_default_response(dialog, GTK_RESPONSE_CLOSE);
    if (windowSystem.isGTK4) {
        if (gtk.gtk_accessible_update_property)
            gtk.gtk_accessible_update_property(dialog, GTK_ACCESSIBLE_PROPERTY_LABEL, title, -1);
    } else if (gtk.gtk_widget_get_accessible && gtk.atk_object_set_name) {
        if (void* accessible = gtk.gtk_widget_get_accessible(dialog)) gtk.atk_object_set_name(accessible, title);
    }
}

GtkWidget* buildLongTextDialog(const char* title, const char* message) {
    GtkWidget* dialog = gtk.gtk_dialog_new_with_buttons(title, nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, closeLabel(),
                                                        GTK_RESPONSE_CLOSE, static_cast<const char*>(nullptr));
    if (dialog == nullptr) return nullptr;
    gtk.gtk_window_set_resizable(dialog, 1);
    gtk.gtk_window_set_default_size(dialog, 400, 300);

    GtkWidget* scrolled = windowSystem.isGTK4 ? slotAs<GtkWidget* (*)()>(gtk.gtk_scrolled_window_new)()
                                 : gtk.gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* view = gtk.gtk_text_view_new();
    GtkTextBuffer* buffer = gtk.gtk_text_view_get_buffer(view);
    gtk.gtk_text_buffer_set_text(buffer, message, -1);
    gtk.gtk_text_view_set_editable(view, 0);
    // Text to read and copy, not to edit: no caret.
    if (gtk.gtk_text_view_set_cursor_visible) gtk.gtk_text_view_set_cursor_visible(view, 0);
    // Long paths break anywhere rather than run off the right edge.
    if (gtk.gtk_text_view_set_wrap_mode) gtk.gtk_text_view_set_wrap_mode(view, GTK_WRAP_WORD_CHAR);
    GtkWidget* content = gtk.gtk_dialog_get_content_area(dialog);

    if (windowSystem.isGTK4) {
        gtk.gtk_widget_set_vexpand(scrolled, 1);
        gtk.gtk_box_append(content, scrolled);
        gtk.gtk_scrolled_window_set_child(scrolled, view);
    } else {
        gtk.gtk_box_pack_start(content, scrolled, 1, 1, 0);
        gtk.gtk_container_add(scrolled, view);
        gtk.gtk_widget_show_all(content);
    }
    return dialog;
}

// The windows' identity is the launcher's file name: the Wayland app_id and
// both halves of the X11 WM_CLASS, so that a desktop entry <name>.desktop
// with StartupWMClass=<name> matches the splash from its first frame. GLib's
// program name must be set before GTK starts; GTK 3 then derives the class
// from it with the first letter upper-cased, so the class is set again once
// GTK 3 has started (GTK 4 takes the class from the program name as it is).
const char* programFileName() {
    const char* path = getProgramPath();
    if (path == nullptr) return nullptr;
    const char* slash = strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    return *name != '\0' ? name : nullptr;
}

}  // namespace

X11Window realizeOnX11(GtkWidget* window) {
    X11Window w;
    if (!gtk.gtk_widget_realize || !gtk.gtk_native_get_surface || !gdk.gdk_x11_display_get_type ||
        !glib.g_type_check_instance_is_a || !gdk.gdk_display_get_default || !gdk.gdk_x11_surface_get_xid ||
        !gdk.gdk_x11_display_get_xdisplay || !x11.XInternAtom || !x11.XChangeProperty)
        return w;
    GdkDisplay* display = gdk.gdk_display_get_default();
    if (!display || !glib.g_type_check_instance_is_a(display, gdk.gdk_x11_display_get_type())) return w;
    gtk.gtk_widget_realize(window);
    w.display = display;
    w.surface = gtk.gtk_native_get_surface(window);
    if (!w.surface) return w;
    w.xdisplay = gdk.gdk_x11_display_get_xdisplay(display);
    if (w.xdisplay) w.xid = gdk.gdk_x11_surface_get_xid(w.surface);
    return w;
}

void setX11WindowType(const X11Window& w, const char* type) {
    constexpr unsigned long XA_ATOM = 4;
    constexpr int PROP_MODE_REPLACE = 0;
    unsigned long value[] = {x11.XInternAtom(w.xdisplay, type, 0)};
    x11.XChangeProperty(w.xdisplay, w.xid, x11.XInternAtom(w.xdisplay, "_NET_WM_WINDOW_TYPE", 0), XA_ATOM, 32,
                        PROP_MODE_REPLACE, reinterpret_cast<const unsigned char*>(value), 1);
}

namespace {

// GTK 4 has no window types: on X11 the realized dialog gets the dialog
// type before it is mapped, as GTK 3 gives it (GTK 4 itself does so only for
// a window with a parent).
void markDialogOnX11(GtkWidget* dialog) {
    X11Window w = realizeOnX11(dialog);
    if (w.xid) setX11WindowType(w, "_NET_WM_WINDOW_TYPE_DIALOG");
}

void runDialog(GtkWidget* dialog) {
    if (windowSystem.isGTK4) {
        // Modal, as GTK 3's gtk_dialog_run makes it. A GtkDialog mapped without
        // a parent complains of it on the terminal; a window that is never
        // shown (nor realized, so no window manager hears of it) stands in.
        GtkWidget* parent = gtk.gtk_window_set_transient_for ? slotAs<GtkWidget* (*)()>(gtk.gtk_window_new)() : nullptr;
        if (parent) gtk.gtk_window_set_transient_for(dialog, parent);
        if (gtk.gtk_window_set_modal) gtk.gtk_window_set_modal(dialog, 1);
        int responded = 0;
        glib.g_object_ref(dialog);
        glib.g_signal_connect_data(dialog, "response", reinterpret_cast<GCallback>(dialogResponse), &responded,
                                  nullptr, G_CONNECT_DEFAULT);
        {
            RendererWithoutGl renderer;
            markDialogOnX11(dialog);
            gtk.gtk_window_present(dialog);
        }
        while (!responded) glib.g_main_context_iteration(nullptr, 1);
        gtk.gtk_window_destroy(dialog);
        glib.g_object_unref(dialog);
        if (parent) gtk.gtk_window_destroy(parent);
    } else {
        gtk.gtk_dialog_run(dialog);
        gtk.gtk_widget_destroy(dialog);
    }
}

// An X11 display makes GDK load the GL stack as it opens (GTK 3 to choose its
// visuals, GTK 4 for its renderer): with Mesa's software renderer that is
// libLLVM and tens of megabytes, for windows that only show an image and a
// dialog. GDK reads its GL switch once, as it starts, so it is set for that
// moment only and put back at once: nothing started later, and no Java code,
// sees it. GLX itself is never opened on the display, so a GL user of the
// Java side (AWT's or JavaFX's pipeline, which speak GLX directly) gets the
// full driver as under `java`. Wayland opens GL lazily and is left alone.
class GdkGlOffWhileStarting {
public:
    explicit GdkGlOffWhileStarting(bool gtk4) : name_(gtk4 ? "GDK_DEBUG" : "GDK_GL") {
        if (!opensX11()) return;
        const char* old = getenv(name_);
        if (old != nullptr) saved_ = old;
        std::string value = gtk4 ? "gl-disable" : "disable";
        if (gtk4 && saved_ && !saved_->empty()) value = *saved_ + "," + value;
        active_ = setenv(name_, value.c_str(), 1) == 0;
        if (gtk4 && active_) gtk4GlOff = true;
    }
    ~GdkGlOffWhileStarting() {
        if (!active_) return;
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    GdkGlOffWhileStarting(const GdkGlOffWhileStarting&) = delete;
    GdkGlOffWhileStarting& operator=(const GdkGlOffWhileStarting&) = delete;

private:
    // GDK's own choice: Wayland when its socket is named, unless GDK_BACKEND
    // asks for X11 first.
    static bool opensX11() {
        const char* backend = getenv("GDK_BACKEND");
        const char* wayland = getenv("WAYLAND_DISPLAY");
        if (backend != nullptr && strncmp(backend, "x11", 3) == 0) return true;
        return wayland == nullptr || wayland[0] == '\0';
    }

    const char* name_;
    std::optional<std::string> saved_;
    bool active_ = false;
};

}  // namespace

// GSK_RENDERER is the user's when set; it is put back (or removed) at once.
RendererWithoutGl::RendererWithoutGl() {
    if (!gtk4GlOff || getenv("GSK_RENDERER") != nullptr) return;
    active_ = setenv("GSK_RENDERER", "cairo", 1) == 0;
}

RendererWithoutGl::~RendererWithoutGl() {
    if (active_) unsetenv("GSK_RENDERER");
}

int initWindowSystem(int* pArgc, char** argv) {
    if (windowSystem.gtkInitialized) return 0;
    if (loadGtk() != 0) return -1;

    const char* officialName = getOfficialName();
    if (argv == nullptr || pArgc == nullptr) {
        if (defaultArgv[0] == nullptr) {
            defaultName = officialName != nullptr ? officialName : "";
            defaultArgv[0] = defaultName.data();
        }
        pArgc = &defaultArgc;
        argv = defaultArgv;
    }
    keepWindowSystemArgs(*pArgc, argv);

    const char* programName = programFileName();
    if (programName != nullptr && glib.g_set_prgname != nullptr) glib.g_set_prgname(programName);
    GdkGlOffWhileStarting glOff(windowSystem.isGTK4 != 0);
    // The command line is kept from GTK: its options are the launcher's.
    if (gtk.gtk_init_with_args != nullptr) {
        GError* error = nullptr;
        if (gtk.gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
            if (programName != nullptr && gdk.gdk_set_program_class != nullptr) gdk.gdk_set_program_class(programName);
            setWindowSystemStarted();
            return 0;
        }
        if (error != nullptr) {
            fprintf(stderr, "%s: %s\n", officialName != nullptr ? officialName : "",
                    error->message != nullptr ? error->message : "");
            glib.g_error_free(error);
        }
        return -1;
    }
    // GTK 4 answers true to every call after a failed first start, with no
    // display open; a dialog built then crashes, so the failure sticks.
    if (gtkInitCheckFailed || !gtk.gtk_init_check()) {
        gtkInitCheckFailed = true;
        return -1;
    }
    setWindowSystemStarted();
    return 0;
}

int startWindowSystem() { return initWindowSystem(&windowSystem.saveArgc, windowSystem.saveArgv); }

void deliverMessage(const char* title, const char* message, bool suppressErrors) {
    if (!suppressErrors) {
        displayMessage(title, message);
        return;
    }
    writeDiagnostic(stderr, std::string(title) + ":\n" + message + "\n");
}

void displayMessage(const char* title, const char* message) {
    if (title == nullptr) title = "";
    if (message == nullptr) message = "";
    bool longText = strlen(message) >= LONG_MESSAGE_LENGTH;
    // Every slot the dialogs call is required by the loaded version's tables.
    if (startWindowSystem() != 0 || !gtk.loaded) {
        printToConsole(title, message);
        return;
    }

    GtkWidget* dialog;
    if (longText) {
        dialog = buildLongTextDialog(title, message);
    } else {
        // "%s" keeps a '%' in the message literal.
        dialog = gtk.gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_CLOSE, "%s", message);
        if (dialog != nullptr) gtk.gtk_window_set_title(dialog, title);
    }
    if (dialog == nullptr) {
        printToConsole(title, message);
        return;
    }
    finishDialog(dialog, title);
    runDialog(dialog);
}

void dialogResponse(GtkWidget*, int, int* flag) { *flag = 1; }
