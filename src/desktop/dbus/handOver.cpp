// SPDX-License-Identifier: Apache-2.0
// The D-Bus client: handing the files of this launch to a running instance of
// the same application (org.freedesktop.Application's Open, else the
// launcher's own FileOpen), at once or on the window system's retry timer.
// Every GLib and GIO call goes through the records of desktop/libs.
#include "desktop/dbus/handOver.h"

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>

#include "desktop/dbus/busName.h"
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"
#include "desktop/libs/libs.h"
#include "shared/common.h"
#include "shared/host.h"
#include "shared/messages.h"
#include "shared/options.h"
#include "shared/safety.h"

OpenFileState openFile;

namespace {

constexpr gboolean G_FALSE = 0;
constexpr gboolean G_TRUE = 1;
constexpr const char* APPLICATION_INTERFACE = "org.freedesktop.Application";
// The names exactly as given, beside Open's URIs, for an instance that reads them.
constexpr const char* APPLICATION_NAMES_KEY = "org.korvane.zyt.names";
// How a running instance declines a hand-over, as GDBus reports the error.
constexpr const char* DECLINED_PREFIX = "GDBus.Error:org.korvane.zyt.Error.Declined";

void freeError(GError* error) {
    if (error && gtk.loaded) glib.g_error_free(error);
}

}  // namespace

bool isDBusString(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char b = *p;
        int extra;
        uint32_t cp;
        if (b < 0x80) {
            ++p;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
            cp > 0x10FFFF)
            return false;
        p += extra + 1;
    }
    return true;
}

gboolean gdbus_initProxy() {
    if (openFile.gdbus_proxy) return G_TRUE;
    if (!gtk.loaded) return G_FALSE;
    std::string name = instanceBusName(getOfficialName(), settings.appId);
    glib.g_type_init();
    GError* error = nullptr;
    openFile.gdbus_proxy = gio.g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_NONE, nullptr,
                                                    name.c_str(), GDBUS_OBJECT, GDBUS_INTERFACE, nullptr, &error);
    if (!openFile.gdbus_proxy || error) {
        fprintf(stderr, proxyConnectMsg, name.c_str(), GDBUS_OBJECT, GDBUS_INTERFACE);
        if (error) {
            fprintf(stderr, proxyReasonMsg, error->message ? error->message : "");
            freeError(error);
        }
        return G_FALSE;
    }
    return G_TRUE;
}

gboolean gdbus_testConnection() {
    if (!gdbus_initProxy()) return G_FALSE;
    GError* error = nullptr;
    GVariant* reply = gio.g_dbus_proxy_call_sync(openFile.gdbus_proxy, "org.freedesktop.DBus.Peer.Ping", nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (error) {
        // The ordinary answer when no instance runs.
        freeError(error);
        if (reply) glib.g_variant_unref(reply);
        return G_FALSE;
    }
    if (reply) {
        glib.g_variant_unref(reply);
        return G_TRUE;
    }
    fputs(pingUnknownMsg, stderr);
    return G_FALSE;
}

namespace {

// A name as a file URI, relative names taken from the current folder (as a
// file manager would give them); empty when GLib cannot make one.
std::string fileUri(const char* name) {
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        std::string cwd = currentDirectory();
        if (cwd.empty()) return {};
        path = cwd + "/" + path;
    }
    char* uri = glib.g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string text = uri;
    glib.g_free(uri);
    return text;
}

// The freedesktop Open of an instance that offers it, with the desktop's launch
// identifiers in platform_data and the names exactly as given beside the
// URIs. 1 when it took the files; -1 when it declined them (it is ending, or
// its handler failed): FileOpen would be declined too; 0 when the instance
// does not offer Open: the caller then uses FileOpen.
int callApplicationOpen() {
    if (!gio.g_dbus_proxy_get_connection || !gio.g_dbus_connection_call_sync || !glib.g_filename_to_uri ||
        !glib.g_free)
        return 0;
    GDBusConnection* connection = gio.g_dbus_proxy_get_connection(openFile.gdbus_proxy);
    if (!connection) return 0;
    GVariantBuilder* uris = glib.g_variant_builder_new(reinterpret_cast<const GVariantType*>("as"));
    GVariantBuilder* names = glib.g_variant_builder_new(reinterpret_cast<const GVariantType*>("as"));
    for (char** file = openFile.openFilePath; file && *file; ++file) {
        std::string uri = fileUri(*file);
        glib.g_variant_builder_add(uris, "s", uri.empty() ? *file : uri.c_str());
        glib.g_variant_builder_add(names, "s", *file);
    }
    GVariantBuilder* platform = glib.g_variant_builder_new(reinterpret_cast<const GVariantType*>("a{sv}"));
    glib.g_variant_builder_add(platform, "{sv}", APPLICATION_NAMES_KEY, glib.g_variant_new("as", names));
    if (!openFile.startupId.empty() && isDBusString(openFile.startupId.c_str()))
        glib.g_variant_builder_add(platform, "{sv}", "desktop-startup-id",
                                  glib.g_variant_new("s", openFile.startupId.c_str()));
    if (!openFile.activationToken.empty() && isDBusString(openFile.activationToken.c_str()))
        glib.g_variant_builder_add(platform, "{sv}", "activation-token",
                                  glib.g_variant_new("s", openFile.activationToken.c_str()));
    GVariant* parameters = glib.g_variant_new("(asa{sv})", uris, platform);
    glib.g_variant_builder_unref(uris);
    glib.g_variant_builder_unref(names);
    glib.g_variant_builder_unref(platform);

    std::string busName = instanceBusName(getOfficialName(), settings.appId);
    GError* error = nullptr;
    GVariant* reply = gio.g_dbus_connection_call_sync(connection, busName.c_str(),
                                                      applicationObjectPath(busName).c_str(), APPLICATION_INTERFACE,
                                                      "Open", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                      &error);
    if (reply) glib.g_variant_unref(reply);
    if (error) {
        // GDBus writes a remote error's name into the message, after this prefix.
        const bool declined = error->message && strncmp(error->message, DECLINED_PREFIX, strlen(DECLINED_PREFIX)) == 0;
        freeError(error);
        return declined ? -1 : 0;
    }
    return 1;
}

}  // namespace

namespace {

// The process that owns the instance's name, and its program as the kernel
// names it ("unknown" where this user may not read it).
void noteInstanceOwner() {
    GDBusConnection* connection =
        gio.g_dbus_proxy_get_connection ? gio.g_dbus_proxy_get_connection(openFile.gdbus_proxy) : nullptr;
    if (!connection || !glib.g_variant_get) return;
    std::string busName = instanceBusName(getOfficialName(), settings.appId);
    GError* error = nullptr;
    GVariant* reply = gio.g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", glib.g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    freeError(error);
    if (!reply) return;
    unsigned pid = 0;
    glib.g_variant_get(reply, "(u)", &pid);
    glib.g_variant_unref(reply);
    std::error_code failed;
    std::string exe = std::filesystem::read_symlink(format("/proc/%u/exe", pid), failed).string();
    if (failed || exe.empty()) exe = "unknown";
    writeDiagnostic(stdout, format(instanceOwnerMsg, busName.c_str(), pid, exe.c_str()));
}

}  // namespace

gboolean gdbus_call_FileOpen() {
    if (!gdbus_initProxy()) return G_FALSE;
    if (int opened = callApplicationOpen(); opened != 0) {
        openFile.declined = opened < 0;
        return opened > 0 ? G_TRUE : G_FALSE;
    }
    // A GVariantType is its type string.
    GVariantBuilder* builder = glib.g_variant_builder_new(reinterpret_cast<const GVariantType*>("as"));
    for (char** file = openFile.openFilePath; file && *file; ++file) glib.g_variant_builder_add(builder, "s", *file);
    GVariant* parameters = glib.g_variant_new("(as)", builder);
    glib.g_variant_builder_unref(builder);

    GError* error = nullptr;
    GVariant* reply = gio.g_dbus_proxy_call_sync(openFile.gdbus_proxy, "FileOpen", parameters, G_DBUS_CALL_FLAGS_NONE, -1,
                                                 nullptr, &error);
    if (reply) glib.g_variant_unref(reply);
    if (error) {
        openFile.declined = error->message && strncmp(error->message, DECLINED_PREFIX, strlen(DECLINED_PREFIX)) == 0;
        freeError(error);
        return G_FALSE;
    }
    return G_TRUE;
}

gboolean gdbus_FileOpen_TimerProc(gpointer) {
    if (openFile.openFileTimeout == 0) return G_FALSE;
    --openFile.openFileTimeout;
    if (gdbus_testConnection()) {
        gdbus_call_FileOpen();
        openFile.filesPassedToZYT = 1;
        return G_FALSE;
    }
    return G_TRUE;
}

bool serveFileHandOff() {
    if (!openFile.openFilePath || openFile.openFileTimeout <= 0 || openFile.filesPassedToZYT != 0) return false;
    dispatchMessages();
    return true;
}

int reuseWorkbench(char** filePath, int timeout) {
    openFile.openFileTimeout = timeout;
    openFile.openFilePath = filePath;
    // Kept since the library's load (the environment no longer holds them),
    // copied now: the splash or the child may use them up before a retry.
    keepStartupNotice();
    openFile.startupId = startupNotice.startupId.value_or("");
    openFile.activationToken = startupNotice.activationToken.value_or("");
    if (startWindowSystem() != 0) return -1;
    if (!gdbus_initProxy()) {
        fputs(proxyUnavailableMsg, stderr);
        return 0;
    }
    // A D-Bus string must be UTF-8: such a name would arrive as something else.
    for (char** file = filePath; *file; ++file)
        if (!isDBusString(*file)) return FILES_NOT_CARRIED;
    if (gdbus_testConnection()) {
        // Any process of this user may own the name: say which one does.
        if (settings.debug) noteInstanceOwner();
        return gdbus_call_FileOpen() ? 1 : 0;
    }
    glib.g_timeout_add(FILEOPEN_RETRY_TIMEOUT_MS, gdbus_FileOpen_TimerProc, nullptr);
    return 0;
}
