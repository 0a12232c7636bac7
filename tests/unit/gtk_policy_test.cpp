// SPDX-License-Identifier: Apache-2.0
// GTK layer without a display: ELF header checks, the loader-cache scan, the
// symbol-table walk, and the ZYT_GTK4 version policy over the installed GTK.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/dl.h"
#include "shared/elf.h"
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"
#include "testutil.h"

namespace {

// The build's own machine is the compatible one; the other 64-bit one is foreign.
constexpr uint16_t EM_OWN_ = KT_ELF_MACHINE;
constexpr uint16_t EM_FOREIGN_ = KT_ELF_FOREIGN_MACHINE;
constexpr uint16_t EM_386_ = 3;

// The first 20 bytes of an ELF file: magic, class, data encoding, version,
// padding, type, and the machine field in bytes 18 and 19 (little-endian).
std::string elfHeader(unsigned char elfClass, unsigned char encoding, uint16_t machine) {
    // Bytes that are not set below, such as the padding, stay zero.
    std::string h(20, '\0');
    h[0] = 0x7F;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[4] = static_cast<char>(elfClass);
    h[5] = static_cast<char>(encoding);
    h[6] = 1;
    h[16] = 3;
    // The low byte comes first: machine 183, or 0x00B7, gives B7 and then 00. The order does not
    // follow the encoding argument, so the big-endian case below differs from the good header in
    // byte 5 alone.
    h[18] = static_cast<char>(machine & 0xFF);
    h[19] = static_cast<char>(machine >> 8);
    return h;
}

const std::string good = elfHeader(2, 1, EM_OWN_);
const std::string bits32 = elfHeader(1, 1, EM_386_);
const std::string foreign = elfHeader(2, 1, EM_FOREIGN_);

// Gives the running test program's own 20 bytes, the reference that the compatibility checks take.
// It uses EXPECT because ASSERT returns without a value and so works only in void functions.
std::vector<unsigned char> selfHeader() {
    std::vector<unsigned char> self(20);
    EXPECT_EQ(readElfHeader("/proc/self/exe", self.data()), 0);
    return self;
}

TEST(GtkElfHeader, ReadAndCompatibility) {
    kt::TempDir dir;
    auto self = selfHeader();
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file at all
        int read;
        int compatible;
    };
    // Several cases change one thing in the good header: the class, the machine, the encoding, the
    // last magic letter, or the length, one byte short of 20. A header can be read and still not
    // be compatible, so the two results are listed apart.
    const Case cases[] = {
        {"good", good, 0, 1},
        {"good-with-more", good + std::string(4000, 'x'), 0, 1},
        {"32-bit", bits32, 0, 0},
        {"32-bit-own-machine", elfHeader(1, 1, EM_OWN_), 0, 0},
        {"foreign-machine", foreign, 0, 0},
        {"big-endian", elfHeader(2, 2, EM_OWN_), 0, 0},
        {"bad-magic", "\x7F" "ELG" + good.substr(4), -1, 0},
        {"19-bytes", good.substr(0, 19), -1, 0},
        {"empty", "", -1, 0},
        {"missing", std::nullopt, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        if (c.content) kt::writeFile(path, *c.content);
        unsigned char header[20];
        EXPECT_EQ(readElfHeader(path.c_str(), header), c.read);
        // A file that cannot be read is a plain 0 here, not an error, though reading its header
        // gives -1.
        EXPECT_EQ(isCompatible(path.c_str(), self.data()), c.compatible);
    }
    unsigned char header[20];
    // A folder exists but has no bytes to read, and counts as unreadable like the missing file.
    EXPECT_EQ(readElfHeader(dir.path().c_str(), header), -1);
    EXPECT_EQ(isCompatible(dir.path().c_str(), self.data()), 0);
}

TEST(GtkElfHeader, ClassIsFixedAt64BitNotTakenFromSelf) {
    kt::TempDir dir;
    kt::writeFile(dir / "lib64", good);
    kt::writeFile(dir / "lib32", elfHeader(1, 1, EM_OWN_));
    // A made-up reference header with the 32-bit class and the build's machine. If the class were
    // taken from it, both answers below would be the other way round.
    std::string self32 = elfHeader(1, 1, EM_OWN_);
    auto self = reinterpret_cast<const unsigned char*>(self32.data());
    EXPECT_EQ(isCompatible((dir / "lib64").c_str(), self), 1);
    EXPECT_EQ(isCompatible((dir / "lib32").c_str(), self), 0);
}

// Cache fixtures: zero-separated strings around library paths, as the loader
// cache holds them; only the bytes matter to the scan.
std::string z(const std::string& s) { return s + std::string(1, '\0'); }

TEST(GtkLdCache, ScanFindsOnlyWholeCompatibleFileNames) {
    kt::TempDir dir;
    auto self = selfHeader();
    const std::string so = "libwebkitgtk-6.0.so.4";
    kt::writeFile(dir / so, good);
    kt::makeDirs(dir / "bad");
    kt::writeFile(dir / "bad/" + so, foreign);
    // The slash operator binds before the plus, so this names one file, "x" followed by the
    // soname, directly in the folder. The ".1" file on the next line is formed the same way.
    kt::writeFile(dir / "x" + so, good);
    kt::writeFile(dir / so + ".1", good);
    const std::string hit = dir / so;

    struct Case {
        const char* name;
        std::string cache;
        int found;
    };
    // A hit needs a '/' right before the soname, a zero byte right after it, and a compatible file
    // at that path. The longer names and the cut-off path all belong to good files, so only the
    // name match can turn them down. An incompatible hit does not end the scan, as the fourth case
    // shows.
    const Case cases[] = {
        {"match", z("ld.so-1.7.0") + z(so) + z(hit) + z("tail"), 1},
        {"match-at-buffer-start", z(hit), 1},
        {"text-before-first-slash", z(so) + "=> " + z(hit), 1},
        {"incompatible-then-compatible", z(so) + z(dir / "bad/" + so) + z(so) + z(hit), 1},
        {"only-incompatible", z(so) + z(dir / "bad/" + so), 0},
        {"longer-name-ending-in-soname", z(dir / "x" + so), 0},
        {"name-continues", z(dir / so + ".1"), 0},
        {"bare-soname-without-slash", z(so) + z(so), 0},
        {"truncated-before-terminator", z("junk") + hit, 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cachePath = dir / (std::string("cache-") + c.name);
        kt::writeFile(cachePath, c.cache);
        // Goes through the file, while the second check hands the same bytes to the scan directly.
        // Both have to agree for each case.
        EXPECT_EQ(isLibraryInCache(cachePath.c_str(), so.c_str(), self.data()), c.found);
        // The in-memory scan sees exactly the file's bytes (a copy sized to fit, so
        // a read past the end shows under the sanitizer).
        std::vector<unsigned char> bytes(c.cache.begin(), c.cache.end());
        // An empty cache is passed as a null pointer with length 0, which has to answer 0 as an
        // empty file does.
        EXPECT_EQ(scanLdCache(bytes.empty() ? nullptr : bytes.data(), static_cast<long>(bytes.size()), so.c_str(),
                              self.data()),
                  c.found);
    }
}

TEST(GtkLdCache, UnusableCacheFilesAnswerNo) {
    kt::TempDir dir;
    auto self = selfHeader();
    const char* so = "libwebkitgtk-6.0.so.4";

    // Deterministic garbage with many '/' and zero bytes, and the soname strewn in.
    std::string garbage;
    // A fixed start value gives the same bytes on each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition. The byte is taken from bits 16 to 23
        // because the lowest bits of such a generator repeat after a short cycle.
        state = state * 1103515245u + 12345u;
        unsigned char b = static_cast<unsigned char>(state >> 16);
        // Of the 256 byte values, the 37 multiples of 7 become zero bytes and 44 of the other
        // values, the multiples of 5, become '/'. The scan therefore meets many path starts and
        // string ends.
        garbage.push_back(b % 7 == 0 ? '\0' : b % 5 == 0 ? '/' : static_cast<char>(b));
        // Happens at 0, 10007, 20014 and so on, 20 times in all, each time with the '/' that a
        // match needs in front.
        if (i % 10007 == 0) garbage += std::string("/") + so;
    }
    kt::writeFile(dir / "garbage", garbage);
    EXPECT_EQ(isLibraryInCache((dir / "garbage").c_str(), so, self.data()), 0);

    // Larger than any loader cache: refused without being read into memory.
    std::string huge = dir / "huge";
    kt::writeFile(huge, "");
    // The size is set without writing data, so the file is a hole and takes almost no disk space.
    ASSERT_EQ(truncate(huge.c_str(), 65L * 1024 * 1024), 0);
    EXPECT_EQ(isLibraryInCache(huge.c_str(), so, self.data()), 0);

    // A missing cache, a folder and an empty device all mean "not found"; the caller gets no
    // separate error.
    EXPECT_EQ(isLibraryInCache((dir / "missing").c_str(), so, self.data()), 0);
    EXPECT_EQ(isLibraryInCache(dir.path().c_str(), so, self.data()), 0);
    EXPECT_EQ(isLibraryInCache("/dev/null", so, self.data()), 0);

    // A name whose pattern cannot fit the 256-byte pattern buffer.
    std::string longName(255, 'l');
    kt::writeFile(dir / longName, good);
    kt::writeFile(dir / "long-cache", z(dir / longName));
    EXPECT_EQ(isLibraryInCache((dir / "long-cache").c_str(), longName.c_str(), self.data()), 0);
    std::string fitting(254, 'f');
    kt::writeFile(dir / fitting, good);
    kt::writeFile(dir / "fitting-cache", z(dir / fitting));
    EXPECT_EQ(isLibraryInCache((dir / "fitting-cache").c_str(), fitting.c_str(), self.data()), 1);
}

TEST(GtkLdLibraryPath, WalkSkipsEmptyAndIncompatibleElements) {
    kt::TempDir dir;
    auto self = selfHeader();
    const std::string so = "libkvprobe-test.so.7";  // in no loader cache
    for (const auto& [sub, header] : {std::pair{"bits32", bits32}, {"foreign", foreign}, {"good", good}}) {
        kt::writeFile(dir / sub + "/" + so, header);
    }
    kt::makeDirs(dir / "empty");
    struct Case {
        const char* name;
        std::optional<std::string> path;
        int found;
    };
    // Empty elements come from a separator at the start, at the end or doubled. The walk has to
    // pass them, a folder without the file and both misfits before it reaches the good folder. In
    // the last case, 4090 letters, a slash and the 20-letter name make 4111 characters, more than
    // a Linux path may have, and the search must go on to the next element.
    const Case cases[] = {
        {"unset", std::nullopt, 0},
        {"good-last-after-empties-and-misfits",
         ":" + (dir / "bits32") + "::" + (dir / "empty") + ":" + (dir / "foreign") + ":" + (dir / "good") + ":", 1},
        {"only-misfits", (dir / "bits32") + ":" + (dir / "foreign"), 0},
        {"only-separators", ":::", 0},
        {"too-long-element-skipped", std::string(4090, 'a') + ":" + (dir / "good"), 1},
    };
    const char* saved = getenv("LD_LIBRARY_PATH");
    // Copied at once, because the setenv calls below may invalidate the pointer that getenv
    // returned.
    std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path) setenv("LD_LIBRARY_PATH", c.path->c_str(), 1);
        else unsetenv("LD_LIBRARY_PATH");
        EXPECT_EQ(isLibraryInstalled(so.c_str(), self.data()), c.found);
    }
    // Puts back the earlier state exactly: a variable that was not set is removed again, not left
    // empty.
    if (keep) setenv("LD_LIBRARY_PATH", keep->c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
}

// Static slots for the symbol tables to fill. The tests set them by hand before each load, since
// their values last for the whole process.
void (*slotA)();
void (*slotB)();
void (*slotC)();
// Its address serves as a value that no lookup would produce, so an untouched slot can be told
// from a cleared one.
void sentinel() {}

TEST(GtkSymbolTable, FillsFoundSlotsAndStopsAtFirstMissingRequired) {
    void* libc = dlopen("libc.so.6", RTLD_LAZY);
    ASSERT_NE(libc, nullptr);
    // The table stores where to write as a pointer to void*, so the address of a function pointer
    // has to be cast.
    auto slot = [](void (**s)()) { return reinterpret_cast<void**>(s); };

    slotA = slotB = slotC = nullptr;
    slotB = sentinel;
    // Each row has a slot, a symbol name and whether the symbol is required. The row of nulls ends
    // the walk, so it must stay last.
    FN_TABLE optionalMissing[] = {
        {slot(&slotA), "strlen", 1}, {slot(&slotB), "kv_no_such_symbol", 0}, {slot(&slotC), "strcmp", 1},
        {nullptr, nullptr, 0}};
    EXPECT_EQ(loadGtkSymbols(libc, optionalMissing), 0);
    EXPECT_EQ(reinterpret_cast<void*>(slotA), dlsym(libc, "strlen"));
    EXPECT_EQ(slotB, sentinel) << "a missing symbol leaves its slot untouched";
    EXPECT_EQ(reinterpret_cast<void*>(slotC), dlsym(libc, "strcmp"));

    slotA = slotB = slotC = nullptr;
    FN_TABLE requiredMissing[] = {
        {slot(&slotA), "strlen", 1}, {slot(&slotB), "kv_no_such_symbol", 1}, {slot(&slotC), "strcmp", 1},
        {nullptr, nullptr, 0}};
    EXPECT_EQ(loadGtkSymbols(libc, requiredMissing), -1);
    // Failure does not undo anything: slots filled before the missing symbol keep their values, so
    // a table is usable only after a result of 0.
    EXPECT_NE(slotA, nullptr);
    EXPECT_EQ(slotC, nullptr) << "the walk ends at the missing required symbol";

    // No handle: nothing is looked up in the global scope.
    slotA = nullptr;
    // With glibc a null handle means the global scope to dlsym, where strlen would be found. The
    // empty slot shows that the handle is checked first.
    EXPECT_EQ(loadGtkSymbols(nullptr, requiredMissing), -1);
    EXPECT_EQ(slotA, nullptr);
    EXPECT_EQ(findSymbol(nullptr, "strlen"), nullptr);
}

// The version policy loads the machine's real GTK; the record, the flag and the
// environment are process-wide, so every case runs in a child.
struct PolicyCase {
    const char* name;
    std::optional<std::string> zyt;   // nullopt: unset
    std::vector<std::string> webkit;  // compatible sonames placed on LD_LIBRARY_PATH
    // The expected choice: true for GTK 4, false for GTK 3.
    bool gtk4;
};

// The whole braced list is evaluated before the call, so a check in it must not rely on an earlier
// one having held. An empty list counts as true.
bool every(const std::vector<bool>& values) {
    for (bool v : values) {
        if (!v) return false;
    }
    return true;
}

// Every record's handles, as one value to compare.
struct Handles {
    void* gtk4;
    void* gtk3;
    void* gdk3;
    void* gobject;
    void* pixbuf;
    void* gio;
    void* glib;
};

// The values must stand in the order of the fields of Handles. All of them are void*, so the
// compiler would accept two that are swapped.
Handles currentHandles() { return {gtk.gtk4, gtk.gtk3, gdk.gdk3, glib.gobject, gdk.pixbuf, gio.gio, glib.glib}; }

// The record holds a handle to each library of the chosen version and to none of
// the other's; a second load keeps them and fills the record again from them.
int checkHandles(bool gtk4) {
    const Handles libs = currentHandles();
    const struct {
        void* handle;
        const char* soname;
        bool open;
    } expected[] = {
        {libs.gtk4, "libgtk-4.so.1", gtk4},           {libs.gtk3, "libgtk-3.so.0", !gtk4},
        {libs.gdk3, "libgdk-3.so.0", !gtk4},          {libs.gobject, "libgobject-2.0.so.0", true},
        {libs.pixbuf, "libgdk_pixbuf-2.0.so.0", true}, {libs.gio, "libgio-2.0.so.0", true},
        {libs.glib, "libglib-2.0.so.0", true},
    };
    for (const auto& e : expected) {
        // RTLD_NOLOAD gives a handle only if the library is already in the process and never loads
        // it, so the check does not change what it looks at.
        void* current = dlopen(e.soname, RTLD_LAZY | RTLD_NOLOAD);
        // A library of the chosen version must have the very handle the loader has. For the other
        // version the record must hold null, whatever the loader has.
        bool same = e.open ? e.handle != nullptr && e.handle == current : e.handle == nullptr;
        // A successful dlopen adds a reference even with RTLD_NOLOAD, and it is given back here.
        if (current != nullptr) dlclose(current);
        if (!same) {
            fprintf(stderr, "handle of %s: %p, the loader has %p\n", e.soname, e.handle, current);
            return 1;
        }
    }
    // Spoils one flag and one slot on purpose. Only a load that really fills the record again can
    // put both right.
    gtk.not_initialized = 1;
    gtk.gtk_window_new = nullptr;
    int again = loadGtk();
    bool refilled = again == 0 && gtk.loaded && gtk.not_initialized == 0 && gtk.gtk_window_new != nullptr;
    const Handles now = currentHandles();
    // Comparing bytes is enough because Handles holds nothing but pointers of one size, with no
    // padding between them. Equal bytes mean the second load kept each handle.
    if (!refilled || isGtk4() != (gtk4 ? 1 : 0) || std::memcmp(&libs, &now, sizeof libs) != 0) {
        fprintf(stderr, "second load=%d refilled=%d isGtk4=%d, handles %s\n", again, refilled, isGtk4(),
                std::memcmp(&libs, &now, sizeof libs) == 0 ? "kept" : "changed");
        return 1;
    }
    return 0;
}

// Runs in the child: 0 when the load matches the case, else a reason on stderr.
int checkLoad(const PolicyCase& c, const std::string& libraryPath) {
    // The checks that follow mean something only if this process has not loaded GTK before. A case
    // run without its own child process would stop here.
    bool pristine = gtk.not_initialized == 1 && !gtk.loaded && gtk.gtk3 == nullptr &&
                    gtk.gtk4 == nullptr && glib.glib == nullptr && gtk.gtk_window_new == nullptr &&
                    glib.g_object_unref == nullptr && isGtk4() == 0;
    if (!pristine) {
        fprintf(stderr, "record not pristine before the first load\n");
        return 1;
    }
    // The glibc loader reads this variable when the program starts, so setting it now does not
    // change where dlopen looks. It does reach code that reads the environment itself, so the
    // header-only WebKit files can be found without being loaded.
    setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
    if (c.zyt) setenv("ZYT_GTK4", c.zyt->c_str(), 1);
    else unsetenv("ZYT_GTK4");

    int result = loadGtk();
    // The load writes its choice back to the variable: unset becomes "1" or "0", and a value such
    // as "true" ends as "0".
    const char* value = getenv("ZYT_GTK4");
    std::string expected = c.gtk4 ? "1" : "0";
    if (result != 0 || isGtk4() != (c.gtk4 ? 1 : 0) || value == nullptr || value != expected) {
        fprintf(stderr, "load=%d isGtk4=%d ZYT_GTK4=%s\n", result, isGtk4(), value ? value : "(unset)");
        return 1;
    }
    // These slots have to be filled for both versions.
    bool common = every({gtk.not_initialized == 0, gtk.gtk_message_dialog_new != nullptr,
                         glib.g_signal_connect_data != nullptr, glib.g_type_init != nullptr,
                         gio.g_dbus_proxy_call_sync != nullptr, glib.g_variant_unref != nullptr,
                         gdk.gdk_pixbuf_scale_simple != nullptr, gdk.gdk_pixbuf_get_height != nullptr});
    // Each version's own functions come from its own library.
    bool versionSlots = c.gtk4 ? every({gtk.gtk_window_set_child != nullptr, gtk.gtk_box_append != nullptr,
                                        gtk.gtk_dialog_run == nullptr, gtk.gtk_init_with_args == nullptr,
                                        gdk.gdk_screen_get_default == nullptr})
                               : every({gtk.gtk_dialog_run != nullptr, gtk.gtk_init_with_args != nullptr,
                                        gdk.gdk_screen_get_resolution != nullptr,
                                        gtk.gtk_window_set_child == nullptr, gtk.gtk_box_append == nullptr});
    // The version slots are checked in both directions: the chosen version's functions must be
    // there, and those that only the other one has must still be null.
    if (!common || !versionSlots || !gtk.loaded) {
        fprintf(stderr, "slots: common=%d versionSlots=%d loaded=%d\n", common, versionSlots, gtk.loaded);
        return 1;
    }
    return checkHandles(c.gtk4);
}

// WebKitGTK 4.1 and 4.0 are built on GTK 3 and 6.0 on GTK 4, so the one that is installed suggests
// which GTK to load.
const char* webkit41 = "libwebkit2gtk-4.1.so.0";
const char* webkit40 = "libwebkit2gtk-4.0.so.37";
const char* webkit60 = "libwebkitgtk-6.0.so.4";

TEST(GtkVersionPolicy, ChoosesTheMajorVersionAndRecordsIt) {
    auto self = selfHeader();
    for (const char* so : {webkit41, webkit40, webkit60}) {
        // The loader cache belongs to the machine and cannot be swapped by the test. A WebKit
        // listed there would decide the unset cases, whatever LD_LIBRARY_PATH holds.
        if (isLibraryInCache("/etc/ld.so.cache", so, self.data())) {
            GTEST_SKIP() << "this machine has " << so << " installed; the WebKit cases assume none";
        }
    }
    kt::TempDir dir;
    // Misfits first on the path: the probe has to walk past them.
    kt::writeFile(dir / "bits32/" + webkit60, bits32);
    kt::writeFile(dir / "foreign/" + webkit60, foreign);
    // The separators at both ends and the doubled one add empty elements, which the probe has to
    // skip as well.
    const std::string misfits = ":" + (dir / "bits32") + "::" + (dir / "foreign") + ":";

    // With the variable unset, GTK 4 is chosen only if WebKit 6.0 is found and neither 4.1 nor 4.0
    // is. Once it is set, WebKit no longer matters: "1" gives GTK 4 even with none present, while
    // "true" and "4" give GTK 3 although 6.0 is there.
    const PolicyCase cases[] = {
        {"unset-webkit6-only", std::nullopt, {webkit60}, true},
        {"unset-webkit41-and-webkit6", std::nullopt, {webkit41, webkit60}, false},
        {"unset-webkit40-and-webkit6", std::nullopt, {webkit40, webkit60}, false},
        {"unset-no-compatible-webkit", std::nullopt, {}, false},
        {"true", "true", {webkit60}, false},
        {"4", "4", {webkit60}, false},
        {"empty-is-set", "", {webkit60}, false},
        {"0", "0", {webkit60}, false},
        {"1", "1", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so the WebKit files of an earlier case are not found by a later
        // one.
        std::string good_dir = dir / (std::string("good-") + c.name);
        kt::makeDirs(good_dir);
        for (const auto& so : c.webkit) kt::writeFile(good_dir + "/" + so, good);
        std::string libraryPath = misfits + good_dir + ":";
        // The statement runs in a child process, so the parent's record stays unloaded for the
        // next case. The returned number becomes the exit status, and _exit ends the child without
        // running exit handlers of the libraries it loaded.
        EXPECT_EXIT(_exit(checkLoad(c, libraryPath)), ::testing::ExitedWithCode(0), "");
    }
}

// The instance service reads GLib and GIO on its own thread while a splash
// thread may load GTK again: a reload refills GTK's records, never those.
int readWhileReloading() {
    // Fixes the choice at GTK 3, so all loads below take the same version.
    setenv("ZYT_GTK4", "0", 1);
    // Fills the GLib and GIO records before the reader starts, so an empty slot seen later can
    // only come from a reload. The 2 tells a failed preparation from a failed check.
    if (loadGLibFamily(NEEDED_BY_INSTANCE) != 0) return 2;
    std::atomic<bool> stop{false};
    std::atomic<int> seenCleared{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // Asks for the records again in each round, as the service would, and then looks at
            // slots from both libraries. A single empty one is counted.
            if (loadGLibFamily(NEEDED_BY_INSTANCE) != 0 || !glib.g_main_context_iteration || !glib.g_variant_unref ||
                !gio.g_bus_get_sync || !gio.g_dbus_connection_call_sync)
                ++seenCleared;
        }
    });
    int loads = 0;
    // The loads run on this thread while the reader keeps polling; a hundred of them give the two
    // many chances to overlap.
    for (int i = 0; i < 100; ++i) loads += loadGtk() == 0 ? 1 : 0;
    stop = true;
    // The thread uses stop and seenCleared by reference, so it has to end before they go out of
    // scope, and the count is final only after the join.
    reader.join();
    if (seenCleared != 0 || loads != 100 || !gtk.loaded) {
        fprintf(stderr, "cleared seen %d times, %d of 100 loads succeeded\n", seenCleared.load(), loads);
        return 1;
    }
    return 0;
}

TEST(LibraryRecords, GLibAndGioStayFilledWhileGtkReloads) {
    // Run in a child because the loaded libraries, the records and the changed environment would
    // otherwise stay with the tests that follow.
    EXPECT_EXIT(_exit(readWhileReloading()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
