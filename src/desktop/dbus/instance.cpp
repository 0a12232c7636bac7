// SPDX-License-Identifier: Apache-2.0
// The running-instance side: natives of InstanceBridge that own the bus name a
// second launcher hands its files to, and pass each request to the Java side.
//
// Everything runs on one Java thread: _own_instance_name makes a main context
// of its own the thread's default, registers the objects and takes the name;
// _next_instance_request iterates that context until a request has come. The
// window system's default context is never touched.
//
// Only the GLib and GIO records are read here: those are filled once and never
// cleared, while the GTK records are refilled whenever GTK is loaded, which in
// a child java happens on the splash's thread at a time of its own.
#include "desktop/dbus/instance.h"

#include <pthread.h>

#include <cstring>
#include <deque>

#include "desktop/dbus/handOver.h"
#include "desktop/libs/libs.h"

namespace {

constexpr unsigned NAME_FLAG_DO_NOT_QUEUE = 4;
constexpr unsigned NAME_PRIMARY_OWNER = 1;
constexpr unsigned NAME_ALREADY_OWNER = 4;

const char* const applicationInterface = "org.freedesktop.Application";
// Sent by the launcher beside Open's URIs: the names exactly as the user gave them.
const char* const namesKey = "org.korvane.zyt.names";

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
    std::deque<InstanceRequest> requests;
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

std::string fileNameOfUri(const std::string& uri) {
    char* path = glib.g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) return {};
    std::string name = path;
    glib.g_free(path);
    return name;
}

// The platform_data argument is the last child in each freedesktop method.
InstanceRequest applicationRequest(const char* method, GVariant* parameters) {
    InstanceRequest request;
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
        request.items = openedNames(strvOf(uris), haveExact ? &exact : nullptr, fileNameOfUri);
        glib.g_variant_unref(uris);
    } else {
        request.kind = "action";
        GVariant* name = glib.g_variant_get_child_value(parameters, 0);
        request.items.emplace_back(glib.g_variant_get_string(name, nullptr));
        glib.g_variant_unref(name);
    }
    glib.g_variant_unref(platformData);
    return request;
}

// GDBus has checked the arguments against the introspection data already.
void onMethodCall(GDBusConnection*, const char*, const char*, const char* interfaceName, const char* methodName,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    try {
        if (strcmp(interfaceName, applicationInterface) == 0) {
            instance.requests.push_back(applicationRequest(methodName, parameters));
        } else {
            InstanceRequest request;
            request.kind = "open";
            GVariant* files = glib.g_variant_get_child_value(parameters, 0);
            request.items = strvOf(files);
            glib.g_variant_unref(files);
            instance.requests.push_back(std::move(request));
        }
    } catch (...) {
        // Out of memory: the caller still gets its answer.
    }
    // Answered at once: the launcher on the other side waits for it.
    gio.g_dbus_method_invocation_return_value(invocation, nullptr);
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
int ownName(const std::string& officialName) {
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

    std::string busName = gdbusBusName(officialName.c_str());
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

// The request as byte arrays: kind, startup ID, activation token, then the
// items. Bytes, so that the Java side decodes UTF-8 itself (JNI's modified
// UTF-8 differs for characters beyond the BMP).
jobjectArray toJava(JNIEnv* e, const InstanceRequest& request) {
    std::vector<const std::string*> parts = {&request.kind, &request.startupId, &request.activationToken};
    for (const std::string& item : request.items) parts.push_back(&item);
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

std::vector<std::string> openedNames(const std::vector<std::string>& uris, const std::vector<std::string>* exactNames,
                                     std::string (*fileNameOf)(const std::string& uri)) {
    if (exactNames && exactNames->size() == uris.size()) return *exactNames;
    std::vector<std::string> names;
    for (const std::string& uri : uris) {
        std::string name = fileNameOf(uri);
        names.push_back(name.empty() ? uri : name);
    }
    return names;
}

// Every native answers with a result, never with a C++ exception; a Java
// exception they raise (out of memory) is left for the caller to see.
jint JNICALL ownInstanceName(JNIEnv* e, jclass, jbyteArray officialName) {
    try {
        std::string name = bytesOf(e, officialName);
        if (e->ExceptionCheck()) return -1;
        return ownName(name);
    } catch (...) {
        return -1;
    }
}

jobjectArray JNICALL nextInstanceRequest(JNIEnv* e, jclass) {
    try {
        // Another thread could not iterate the context, and would spin.
        if (!instance.connection || !pthread_equal(instance.owner, pthread_self())) return nullptr;
        while (instance.requests.empty()) glib.g_main_context_iteration(instance.context, 1);
        InstanceRequest request = std::move(instance.requests.front());
        instance.requests.pop_front();
        return toJava(e, request);
    } catch (...) {
        return nullptr;
    }
}
