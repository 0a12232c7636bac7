// SPDX-License-Identifier: Apache-2.0
// A stand-in "libgtk-3.so.0" for GTK 3 releases this machine does not have.
// It exports what the loader requires and reports each dialog call on stdout.
// Build variants:
//   GTKFAKE_MINOR       the minor version it claims (below 22 fails the check)
//   GTKFAKE_NO_MINOR    leaves out gtk_minor_version
//   GTKFAKE_NO_RUN      leaves out gtk_dialog_run
// At run time GTKFAKE_INIT=0 makes GTK start fail.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Any non-null address serves as a widget: nothing reads through it.
char widget[16];
void* fakeWidget() { return widget; }

void report(const char* what) {
    printf("%s\n", what);
    fflush(stdout);
}
}  // namespace

FAKE_EXPORT const unsigned gtk_major_version = 3;
#ifndef GTKFAKE_NO_MINOR
FAKE_EXPORT const unsigned gtk_minor_version = GTKFAKE_MINOR;
#endif
FAKE_EXPORT const unsigned gtk_micro_version = 1;

FAKE_EXPORT const char* gtk_check_version(unsigned major, unsigned minor, unsigned micro) {
    bool tooOld = 3 < major || (3 == major && (GTKFAKE_MINOR < minor || (GTKFAKE_MINOR == minor && 1 < micro)));
    return tooOld ? "GTK+ version too old" : nullptr;
}

FAKE_EXPORT int gtk_init_with_args(int*, char***, const char*, const void*, const char*, void**) {
    const char* init = getenv("GTKFAKE_INIT");
    return init == nullptr || strcmp(init, "0") != 0;
}
FAKE_EXPORT int gtk_init_check() { return 1; }

FAKE_EXPORT void* gtk_message_dialog_new(void*, int flags, int type, int buttons, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printf("message-dialog flags=%d type=%d buttons=%d\n%s\n", flags, type, buttons, text);
    fflush(stdout);
    return fakeWidget();
}
FAKE_EXPORT void gtk_window_set_title(void*, const char* title) {
    printf("title=%s\n", title);
    fflush(stdout);
}
#ifndef GTKFAKE_NO_RUN
FAKE_EXPORT int gtk_dialog_run(void*) {
    report("run");
    return -7;
}
#endif
FAKE_EXPORT void gtk_widget_destroy(void*) { report("destroy"); }

// Required by the loader, never called in these cases.
FAKE_EXPORT void* gtk_image_new_from_pixbuf(void*) { return fakeWidget(); }
FAKE_EXPORT void* gtk_window_new(int) { return fakeWidget(); }
FAKE_EXPORT void gtk_window_set_decorated(void*, int) {}
FAKE_EXPORT void* gtk_dialog_new_with_buttons(const char*, void*, int, const char*, ...) { return fakeWidget(); }
FAKE_EXPORT void gtk_window_set_resizable(void*, int) {}
FAKE_EXPORT void gtk_window_set_default_size(void*, int, int) {}
FAKE_EXPORT void* gtk_scrolled_window_new(void*, void*) { return fakeWidget(); }
FAKE_EXPORT void* gtk_text_view_new() { return fakeWidget(); }
FAKE_EXPORT void* gtk_text_view_get_buffer(void*) { return fakeWidget(); }
FAKE_EXPORT void gtk_text_buffer_set_text(void*, const char*, int) {}
FAKE_EXPORT void gtk_text_view_set_editable(void*, int) {}
FAKE_EXPORT void* gtk_dialog_get_content_area(void*) { return fakeWidget(); }
FAKE_EXPORT void gtk_container_add(void*, void*) {}
FAKE_EXPORT void gtk_widget_show_all(void*) {}
FAKE_EXPORT void gtk_box_pack_start(void*, void*, int, int, unsigned) {}
