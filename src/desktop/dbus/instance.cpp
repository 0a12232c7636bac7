// SPDX-License-Identifier: Apache-2.0
// The running-instance side: natives of InstanceBridge that own the bus name a
// second launcher hands its files to, and pass each request to the Java side.
//
// Everything runs on one Java thread: _own_instance_name makes a main context
// of its own the thread's default, registers the objects and takes the name;
// _next_instance_request iterates that context until a request has come. The
// window system's default context is never touched.
//
// A call is answered only once the Java side has decided
// (_answer_instance_request): taken, or declined with a D-Bus error, so that
// the start on the other side runs an instance of its own instead of losing
// its files to one that is ending.
//
// Only the GLib and GIO records are read here: those are filled once and never
// cleared, while the GTK records are refilled whenever GTK is loaded, which in
// a child java happens on the splash's thread at a time of its own.
#include "desktop/dbus/instance.h"

#include <pthread.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>

#include "desktop/dbus/busName.h"
#include "desktop/dbus/handOver.h"
#include "desktop/dbus/x11Startup.h"
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"
#include "desktop/libs/libs.h"

namespace {

constexpr unsigned NAME_FLAG_DO_NOT_QUEUE = 4;
constexpr unsigned NAME_PRIMARY_OWNER = 1;
constexpr unsigned NAME_ALREADY_OWNER = 4;

const char* const applicationInterface = "org.freedesktop.Application";
// Sent by the launcher beside Open's URIs: the names exactly as the user gave them.
const char* const namesKey = "org.korvane.zyt.names";
// The answer of an instance that does not take a request; the launcher knows it.
const char* const declinedError = "org.korvane.zyt.Error.Declined";

const char* const introspection =
    "<node>"
    "<interface name='org.korvane.zyt'>"
    "<method name='FileOpen'><arg type='as' name='files' direction='in'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='Open'><arg type='as' name='uris' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='ActivateAction'><arg type='s' name='action_name' direction='in'/>"
    "<arg type='av' name='parameter' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface>"
    "</node>";

struct InstanceState {
    bool loaded = false;
    GMainContext* context = nullptr;
    GDBusConnection* connection = nullptr;
    pthread_t owner{};  // the thread whose default context serves the objects
    std::string busName;
    std::deque<InstanceRequest> requests;
    // The request handed to the Java side and not answered yet.
    GDBusMethodInvocation* pending = nullptr;
    std::mutex answering;  // the name's release may come from another thread
};
InstanceState instance;

std::vector<std::string> strvOf(GVariant* value) {
    std::vector<std::string> items;
    size_t count = 0;
    const char** strv = glib.g_variant_get_strv(value, &count);
    for (size_t i = 0; i < count; ++i) items.emplace_back(strv[i]);
    glib.g_free(static_cast<gpointer>(strv));
    return items;
}

std::string lookupString(GVariant* platformData, const char* key) {
    const char* text = nullptr;
    if (glib.g_variant_lookup(platformData, key, "&s", &text) && text) return text;
    return {};
}

// The platform_data argument is the last child in each freedesktop method.
// False for an Open whose URIs are not all local files.
bool applicationRequest(const char* method, GVariant* parameters, InstanceRequest& request) {
    size_t last = strcmp(method, "Activate") == 0 ? 0 : strcmp(method, "Open") == 0 ? 1 : 2;
    GVariant* platformData = glib.g_variant_get_child_value(parameters, last);
    request.startupId = lookupString(platformData, "desktop-startup-id");
    request.activationToken = lookupString(platformData, "activation-token");
    if (last == 0) {
        request.kind = "activate";
    } else if (last == 1) {
        request.kind = "open";
        GVariant* uris = glib.g_variant_get_child_value(parameters, 0);
        std::vector<std::string> exact;
        GVariant* names = nullptr;
        bool haveExact = glib.g_variant_lookup(platformData, namesKey, "@as", &names) && names;
        if (haveExact) {
            exact = strvOf(names);
            glib.g_variant_unref(names);
        }
        std::vector<std::string> uriList = strvOf(uris);
        glib.g_variant_unref(uris);
        std::optional<std::vector<std::string>> opened = openedNames(uriList, haveExact ? &exact : nullptr);
        std::optional<std::vector<std::string>> paths = openedNames(uriList, nullptr);
        if (!opened) {
            glib.g_variant_unref(platformData);
            return false;
        }
        request.items = std::move(*opened);
        // The launcher's names may be relative to its own folder: the paths are not.
        if (paths) request.paths = std::move(*paths);
    } else {
        request.kind = "action";
        GVariant* name = glib.g_variant_get_child_value(parameters, 0);
        request.items.emplace_back(glib.g_variant_get_string(name, nullptr));
        glib.g_variant_unref(name);
    }
    glib.g_variant_unref(platformData);
    return true;
}

void answer(GDBusMethodInvocation* invocation, const char* declined) {
    if (!declined) gio.g_dbus_method_invocation_return_value(invocation, nullptr);
    else gio.g_dbus_method_invocation_return_dbus_error(invocation, declinedError, declined);
}

// GDBus has checked the arguments against the introspection data already.
void onMethodCall(GDBusConnection*, const char*, const char*, const char* interfaceName, const char* methodName,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    try {
        InstanceRequest request;
        request.invocation = invocation;
        if (strcmp(interfaceName, applicationInterface) == 0) {
            if (!applicationRequest(methodName, parameters, request)) {
                gio.g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                               "only local file: URIs are opened");
                return;
            }
        } else {
            request.kind = "open";
            GVariant* files = glib.g_variant_get_child_value(parameters, 0);
            request.items = strvOf(files);
            glib.g_variant_unref(files);
        }
        instance.requests.push_back(std::move(request));
    } catch (...) {
        // Out of memory: declined, so the caller starts on its own.
        answer(invocation, "out of memory");
    }
}

const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};

bool registerObject(GDBusNodeInfo* node, const char* path, const char* interfaceName) {
    GDBusInterfaceInfo* info = gio.g_dbus_node_info_lookup_interface(node, interfaceName);
    GError* error = nullptr;
    unsigned id = info ? gio.g_dbus_connection_register_object(instance.connection, path, info, &vtable, nullptr,
                                                               nullptr, &error)
                       : 0;
    if (error) glib.g_error_free(error);
    return id != 0;
}

// 0 when this process now owns the name, 1 when another one does, -1 when
// there is no bus or no GIO.
int ownName(const std::string& officialName, const std::string& appId) {
    if (instance.connection) return pthread_equal(instance.owner, pthread_self()) ? 0 : -1;
    if (loadGLibFamily(NEEDED_BY_INSTANCE) != 0) return -1;
    GError* error = nullptr;
    GDBusConnection* connection = gio.g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) glib.g_error_free(error);
    if (!connection) return -1;
    instance.context = glib.g_main_context_new();
    // Method calls of the objects registered below come to this thread's context.
    glib.g_main_context_push_thread_default(instance.context);
    instance.connection = connection;
    instance.owner = pthread_self();

    std::string busName = instanceBusName(officialName.c_str(), appId.empty() ? nullptr : appId.c_str());
    instance.busName = busName;
    error = nullptr;
    GDBusNodeInfo* node = gio.g_dbus_node_info_new_for_xml(introspection, &error);
    if (error) glib.g_error_free(error);
    // The objects are there before the name, so a caller that sees the name sees them.
    if (!node || !registerObject(node, GDBUS_OBJECT, GDBUS_INTERFACE) ||
        !registerObject(node, applicationObjectPath(busName).c_str(), applicationInterface))
        return -1;

    error = nullptr;
    GVariant* reply = gio.g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        glib.g_variant_new("(su)", busName.c_str(), NAME_FLAG_DO_NOT_QUEUE), nullptr, 0, -1, nullptr, &error);
    if (error) glib.g_error_free(error);
    if (!reply) return -1;
    unsigned answer = 0;
    glib.g_variant_get(reply, "(u)", &answer);
    glib.g_variant_unref(reply);
    return answer == NAME_PRIMARY_OWNER || answer == NAME_ALREADY_OWNER ? 0 : 1;
}

// The request as byte arrays: kind, startup ID, activation token, the number
// of items (decimal), the items, then their paths (as many, or none). Bytes, so that the Java side decodes UTF-8 itself (JNI's modified
// UTF-8 differs for characters beyond the BMP).
jobjectArray toJava(JNIEnv* e, const InstanceRequest& request) {
    // Not std::to_string: it would export a template's static table from the library.
    std::string count;
    for (size_t n = request.items.size(); count.empty() || n > 0; n /= 10)
        count.insert(count.begin(), static_cast<char>('0' + n % 10));
    std::vector<const std::string*> parts = {&request.kind, &request.startupId, &request.activationToken, &count};
    for (const std::string& item : request.items) parts.push_back(&item);
    if (request.paths.size() == request.items.size())
        for (const std::string& path : request.paths) parts.push_back(&path);
    jclass bytesClass = e->FindClass("[B");
    if (!bytesClass) return nullptr;
    jobjectArray result = e->NewObjectArray(static_cast<jsize>(parts.size()), bytesClass, nullptr);
    e->DeleteLocalRef(bytesClass);
    if (!result) return nullptr;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& text = *parts[i];
        jbyteArray bytes = e->NewByteArray(static_cast<jsize>(text.size()));
        if (!bytes) return nullptr;
        e->SetByteArrayRegion(bytes, 0, static_cast<jsize>(text.size()), reinterpret_cast<const jbyte*>(text.data()));
        e->SetObjectArrayElement(result, static_cast<jsize>(i), bytes);
        e->DeleteLocalRef(bytes);
    }
    return result;
}

std::string bytesOf(JNIEnv* e, jbyteArray array) {
    if (!array) return {};
    jsize length = e->GetArrayLength(array);
    std::string text(static_cast<size_t>(length), '\0');
    e->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(text.data()));
    return text;
}

}  // namespace

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWithNoCase(const std::string& text, size_t at, const char* word) {
    size_t n = strlen(word);
    if (text.size() < at + n) return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

}  // namespace

std::optional<std::string> fileOfUri(const std::string& uri) {
    if (!startsWithNoCase(uri, 0, "file:")) return std::nullopt;
    size_t at = 5;
    if (uri.compare(at, 2, "//") == 0) {
        at += 2;
        size_t slash = uri.find('/', at);
        if (slash == std::string::npos) return std::nullopt;
        std::string host = uri.substr(at, slash - at);
        // Another host's file is not this machine's file of that name.
        if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, 0, "localhost"))) return std::nullopt;
        at = slash;
    }
    if (at >= uri.size() || uri[at] != '/') return std::nullopt;
    std::string path;
    for (size_t i = at; i < uri.size(); ++i) {
        char c = uri[i];
        if (c == '?' || c == '#') return std::nullopt;
        if (c != '%') {
            path += c;
            continue;
        }
        int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
        int low = i + 2 < uri.size() ? hexValue(uri[i + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!isDBusString(path.c_str())) return std::nullopt;
    return path;
}

std::optional<std::vector<std::string>> openedNames(const std::vector<std::string>& uris,
                                                    const std::vector<std::string>* exactNames) {
    if (exactNames && exactNames->size() == uris.size()) return *exactNames;
    std::vector<std::string> names;
    for (const std::string& uri : uris) {
        std::optional<std::string> name = fileOfUri(uri);
        if (!name) return std::nullopt;
        names.push_back(std::move(*name));
    }
    return names;
}

// Every native answers with a result, never with a C++ exception; a Java
// exception they raise (out of memory) is left for the caller to see.
jint JNICALL ownInstanceName(JNIEnv* e, jclass, jbyteArray officialName, jbyteArray appId) {
    try {
        std::string name = bytesOf(e, officialName);
        std::string id = bytesOf(e, appId);
        if (e->ExceptionCheck()) return -1;
        return ownName(name, id);
    } catch (...) {
        return -1;
    }
}

jobjectArray JNICALL nextInstanceRequest(JNIEnv* e, jclass) {
    try {
        // Another thread could not iterate the context, and would spin.
        if (!instance.connection || !pthread_equal(instance.owner, pthread_self())) return nullptr;
        {
            // A Java side that asks again without answering has not taken it.
            std::lock_guard<std::mutex> hold(instance.answering);
            if (instance.pending) answer(instance.pending, "the request was not answered");
            instance.pending = nullptr;
        }
        while (instance.requests.empty()) glib.g_main_context_iteration(instance.context, 1);
        InstanceRequest request = std::move(instance.requests.front());
        instance.requests.pop_front();
        {
            std::lock_guard<std::mutex> hold(instance.answering);
            instance.pending = static_cast<GDBusMethodInvocation*>(request.invocation);
        }
        return toJava(e, request);
    } catch (...) {
        return nullptr;
    }
}

// Null: taken; else the reason it is declined (UTF-8).
void JNICALL answerInstanceRequest(JNIEnv* e, jclass, jbyteArray declined) {
    try {
        std::string reason = bytesOf(e, declined);
        if (e->ExceptionCheck()) return;
        std::lock_guard<std::mutex> hold(instance.answering);
        if (!instance.pending) return;
        answer(instance.pending, declined ? (reason.empty() ? "declined" : reason.c_str()) : nullptr);
        instance.pending = nullptr;
    } catch (...) {
    }
}

// Gives the name up (an instance that is ending), so that the next start runs
// its own instance at once rather than asking this one. Any thread.
void JNICALL releaseInstanceName(JNIEnv*, jclass) {
    try {
        if (!instance.connection || instance.busName.empty()) return;
        GError* error = nullptr;
        GVariant* reply = gio.g_dbus_connection_call_sync(
            instance.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", glib.g_variant_new("(s)", instance.busName.c_str()), nullptr, 0, -1, nullptr, &error);
        if (error) glib.g_error_free(error);
        if (reply) glib.g_variant_unref(reply);
    } catch (...) {
    }
}

// Ends the desktop's launch feedback for the startup ID given, or for the one
// this process was started with when none is; true when a message left.
jboolean JNICALL completeStartup(JNIEnv* e, jclass, jbyteArray startupId) {
    try {
        std::string id = bytesOf(e, startupId);
        if (e->ExceptionCheck()) return JNI_FALSE;
        if (id.empty()) {
            keepStartupNotice();
            id = startupNotice.startupId.value_or("");
            dropStartupNotice();
        }
        return sendStartupRemove(id) ? JNI_TRUE : JNI_FALSE;
    } catch (...) {
        return JNI_FALSE;
    }
}

