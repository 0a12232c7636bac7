// SPDX-License-Identifier: Apache-2.0
// GTK loading: the GTK major-version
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

WindowSystemState windowSystem;

void keepWindowSystemArgs(int argc, char** argv) {
    if (windowSystem.saveArgv != nullptr) return;
    windowSystem.saveArgc = argc;
    windowSystem.saveArgv = argv;
}

void setWindowSystemStarted() { windowSystem.gtkInitialized = 1; }

namespace {

constexpr size_t MAX_PATH_TEXT = 4095;
constexpr size_t MAX_PATTERN_TEXT = 255;
// No real loader cache comes near this; anything larger is not read into memory.
constexpr long MAX_CACHE_SIZE = 64L * 1024 * 1024;

const char* const ldCachePath = "/etc/ld.so.cache";

// A library that did not open is tried again by the next load.
void* openOnce(void*& handle, const char* file) {
    if (handle == nullptr) handle = dlopen(file, RTLD_LAZY);
    return handle;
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
    void* gtkLib = gtk.gtk3;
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

    if (fillWindowSystemRecords(false) != 0) return GTK3_UNKNOWN;

    GError* error = nullptr;
    const bool started = gtk.gtk_init_with_args != nullptr
                             ? gtk.gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)
                             : gtk.gtk_init_check();
    if (!started) return GTK3_CANNOT_START;

    showTooOldDialog(major, minor, micro);
    fflush(stdout);
    if (gdk.gdk3 != nullptr) dlclose(gdk.gdk3);
    dlclose(gtkLib);
    gdk.gdk3 = nullptr;
    gtk.gtk3 = nullptr;
    return GTK3_TOO_OLD;
}

}  // namespace

int isGtk4() { return windowSystem.isGTK4; }

int loadGtk() {
    const char* policy = getenv("ZYT_GTK4");
    bool wantGtk4 = policy != nullptr && strcmp(policy, "1") == 0;
    if (policy == nullptr && isWebKitOnlyForGtk4()) {
        setenv("ZYT_GTK4", "1", 1);
        wantGtk4 = true;
    }

    // Whatever the outcome, the record now reflects this load, not an earlier one.
    gtk.loaded = false;
    if (wantGtk4 && openOnce(gtk.gtk4, "libgtk-4.so.1") != nullptr) {
        windowSystem.isGTK4 = 1;
    } else {
        openOnce(gdk.gdk3, "libgdk-3.so.0");
        openOnce(gtk.gtk3, "libgtk-3.so.0");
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
    return fillWindowSystemRecords(windowSystem.isGTK4 != 0);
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
