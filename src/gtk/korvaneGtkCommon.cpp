// Window-system start, the message dialog with its console fallback, the
// dynamic-library wrappers, and the platform words of both deliverables.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "korvaneArch.h"
#include "korvaneCommon.h"
#include "korvaneGtk.h"

// Shows a message in a GTK dialog and falls back to standard output when GTK cannot start, a
// needed slot is null or the dialog cannot be built. displayMessage drives this: it starts the
// window system, picks the short or long form, and then blocks until the user responds. GTK is
// reached only through the function pointers in gtk, so loadGtk has to succeed before a slot is
// called, and isGTK4 selects the matching calls. The library wrappers at the end work
// independently of that state.
const char* osArg = "linux";
const char* osArchArg = KORVANE_ARCH_WORD;
const char* wsArg = "gtk";
const char dirSeparator = '/';
const char pathSeparator = ':';

int gtkInitialized = 0;
int saveArgc = 0;
char** saveArgv = nullptr;

namespace {

constexpr size_t LONG_MESSAGE_LENGTH = 500;

// The default vector handed to the first start when the caller has none.
std::string defaultName;
// Entry 0 will point into defaultName's buffer, so that string must not change afterwards; entry 1
// is the terminating null.
char* defaultArgv[2] = {nullptr, nullptr};
int defaultArgc = 1;

bool gtkInitCheckFailed = false;

void printToConsole(const char* title, const char* message) {
    printf("%s:\n%s\n", title, message);
    // The launcher may replace the process next; the text must be out first.
    fflush(stdout);
}

// Every slot a dialog of the loaded major version calls without a check.
bool dialogSlotsLoaded(bool longText) {
    // GTK 4 has no gtk_dialog_run, so presenting and destroying are separate slots. The long-text
    // slots are demanded here even for a short message.
    if (isGTK4) {
        return gtk.gtk_box_append != nullptr && gtk.gtk_scrolled_window_set_child != nullptr &&
               gtk.gtk_widget_set_vexpand != nullptr && gtk.gtk_window_destroy != nullptr &&
               gtk.gtk_window_present != nullptr;
    }
    if (gtk.gtk_dialog_run == nullptr || gtk.gtk_widget_destroy == nullptr) return false;
    return !longText || (gtk.gtk_box_pack_start != nullptr && gtk.gtk_container_add != nullptr &&
                         gtk.gtk_widget_show_all != nullptr);
}

GtkWidget* buildLongTextDialog(const char* title, const char* message) {
    // The button list is variadic and ends at the null pointer.
    GtkWidget* dialog = gtk.gtk_dialog_new_with_buttons(title, nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "Close",
                                                        GTK_RESPONSE_CLOSE, static_cast<const char*>(nullptr));
    if (dialog == nullptr) return nullptr;
    gtk.gtk_window_set_resizable(dialog, 1);
    gtk.gtk_window_set_default_size(dialog, 400, 300);

    GtkWidget* scrolled = isGTK4 ? slotAs<GtkWidget* (*)()>(gtk.gtk_scrolled_window_new)()
                                 : gtk.gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* view = gtk.gtk_text_view_new();
    GtkTextBuffer* buffer = gtk.gtk_text_view_get_buffer(view);
    gtk.gtk_text_buffer_set_text(buffer, message, -1);
    gtk.gtk_text_view_set_editable(view, 0);
    GtkWidget* content = gtk.gtk_dialog_get_content_area(dialog);

    if (isGTK4) {
        // Without this the scrolled area would not grow with the window; under GTK 3 the expand
        // and fill arguments of gtk_box_pack_start do the same.
        gtk.gtk_widget_set_vexpand(scrolled, 1);
        gtk.gtk_box_append(content, scrolled);
        gtk.gtk_scrolled_window_set_child(scrolled, view);
    } else {
        gtk.gtk_box_pack_start(content, scrolled, 1, 1, 0);
        gtk.gtk_container_add(scrolled, view);
        // GTK 3 widgets start hidden, and gtk_dialog_run shows the dialog but not the children
        // added here.
        gtk.gtk_widget_show_all(content);
    }
    return dialog;
}

void runDialog(GtkWidget* dialog) {
    if (isGTK4) {
        int responded = 0;
        // Closing the window can destroy the dialog during the loop; this reference keeps the
        // pointer valid for the destroy call below.
        gtk.g_object_ref(dialog);
        // The handler writes to a local of this frame, so the function must not return before a
        // response arrives.
        gtk.g_signal_connect_data(dialog, "response", reinterpret_cast<GCallback>(dialogResponse), &responded,
                                  nullptr, G_CONNECT_DEFAULT);
        gtk.gtk_window_present(dialog);
        while (!responded) gtk.g_main_context_iteration(nullptr, 1);
        gtk.gtk_window_destroy(dialog);
        gtk.g_object_unref(dialog);
    } else {
        gtk.gtk_dialog_run(dialog);
        gtk.gtk_widget_destroy(dialog);
    }
}

}  // namespace

// Returns 0 once started, at no cost on repeat calls, and -1 on failure. Prefers
// gtk_init_with_args and uses gtk_init_check only when that slot is null.
int initWindowSystem(int* pArgc, char** argv) {
    if (gtkInitialized) return 0;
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
    // The first vector is kept even if the start below fails, so a retry with other arguments does
    // not replace it.
    if (saveArgv == nullptr) {
        saveArgc = *pArgc;
        saveArgv = argv;
    }

    // The command line is kept from GTK: its options are the launcher's.
    if (gtk.gtk_init_with_args != nullptr) {
        GError* error = nullptr;
        if (gtk.gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
            gtkInitialized = 1;
            return 0;
        }
        if (error != nullptr) {
            fprintf(stderr, "%s: %s\n", officialName != nullptr ? officialName : "",
                    error->message != nullptr ? error->message : "");
            gtk.g_error_free(error);
        }
        return -1;
    }
    if (gtk.gtk_init_check != nullptr) {
        // GTK 4 answers true to every call after a failed first start, with no
        // display open; a dialog built then crashes, so the failure sticks.
        if (gtkInitCheckFailed || !gtk.gtk_init_check()) {
            gtkInitCheckFailed = true;
            return -1;
        }
        gtkInitialized = 1;
        return 0;
    }
    gtkInitialized = 1;
    return 0;
}

void displayMessage(const char* title, const char* message) {
    if (title == nullptr) title = "";
    if (message == nullptr) message = "";
    // Counted in bytes: 499 gives the plain message dialog, 500 the scrolling text view.
    bool longText = strlen(message) >= LONG_MESSAGE_LENGTH;
    // The start must come first, since it loads the slots that the second test reads.
    if (initWindowSystem(&saveArgc, saveArgv) != 0 || !dialogSlotsLoaded(longText)) {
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
    runDialog(dialog);
}

// Any response ends the wait in runDialog, whatever its id.
void dialogResponse(GtkWidget*, int, int* flag) { *flag = 1; }

void* loadLibrary(const char* library) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its state when read, so the result is kept rather than asked for twice.
        const char* error = dlerror();
        printf("%s\n", error != nullptr ? error : "");
        fflush(stdout);
    }
    return handle;
}

void* findSymbol(void* handle, const char* symbol) {
    // dlsym with a null handle would search the global scope instead.
    if (handle == nullptr || symbol == nullptr) return nullptr;
    return dlsym(handle, symbol);
}

// Accepts null, so the result of a failed loadLibrary can be passed straight in.
void unloadLibrary(void* handle) {
    if (handle != nullptr) dlclose(handle);
}
