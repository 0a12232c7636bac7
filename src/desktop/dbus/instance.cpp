// SPDX-License-Identifier: Apache-2.0
// The running-instance side: natives of InstanceBridge that own the bus name a
// second launcher hands its files to, and pass each request to the Java side.
//
// Everything runs on one Java thread: _own_instance_name makes a main context
// of its own the thread's default, registers the objects and takes the name;
// _next_instance_request iterates that context until a request has come. The
// window system's default context is never touched.
//
// The GIO and GLib functions are a record of their own, filled once: the gtk
// record is cleared and refilled whenever GTK is loaded, which in a child java
// happens on the splash's thread at a time of its own.
#include "desktop/dbus/instance.h"

#include "desktop/dbus/desktopBus.h"

#include <pthread.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "shared/dl.h"
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"

namespace {

struct GDBusConnection;
struct GDBusMethodInvocation;
struct GDBusNodeInfo;
struct GDBusInterfaceInfo;
struct GMainContext;

using MethodCall = void (*)(GDBusConnection*, const char* sender, const char* objectPath, const char* interfaceName,
                            const char* methodName, GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer data);
// GDBusInterfaceVTable's published layout.
struct InterfaceVTable {
    MethodCall method_call;
    void* get_property;
    void* set_property;
    gpointer padding[8];
};

constexpr unsigned NAME_FLAG_DO_NOT_QUEUE = 4;
constexpr unsigned NAME_PRIMARY_OWNER = 1;
constexpr unsigned NAME_ALREADY_OWNER = 4;

struct InstanceApi {
    GDBusConnection* (*g_bus_get_sync)(int busType, void* cancellable, GError** error);
    GVariant* (*g_dbus_connection_call_sync)(GDBusConnection* connection, const char* busName,
                                             const char* objectPath, const char* interfaceName,
                                             const char* methodName, GVariant* parameters,
                                             const GVariantType* replyType, int flags, int timeoutMsec,
                                             void* cancellable, GError** error);
    unsigned (*g_dbus_connection_register_object)(GDBusConnection* connection, const char* objectPath,
                                                  GDBusInterfaceInfo* info, const InterfaceVTable* vtable,
                                                  gpointer data, void* freeData, GError** error);
    GDBusNodeInfo* (*g_dbus_node_info_new_for_xml)(const char* xml, GError** error);
    GDBusInterfaceInfo* (*g_dbus_node_info_lookup_interface)(GDBusNodeInfo* info, const char* name);
    void (*g_dbus_method_invocation_return_value)(GDBusMethodInvocation* invocation, GVariant* parameters);
    GMainContext* (*g_main_context_new)();
    void (*g_main_context_push_thread_default)(GMainContext* context);
    gboolean (*g_main_context_iteration)(GMainContext* context, gboolean mayBlock);
    GVariant* (*g_variant_new)(const char* formatString, ...);
    void (*g_variant_get)(GVariant* value, const char* formatString, ...);
    GVariant* (*g_variant_get_child_value)(GVariant* value, size_t index);
    const char** (*g_variant_get_strv)(GVariant* value, size_t* length);
    const char* (*g_variant_get_string)(GVariant* value, size_t* length);
    gboolean (*g_variant_lookup)(GVariant* dictionary, const char* key, const char* formatString, ...);
    void (*g_variant_unref)(GVariant* value);
    char* (*g_filename_from_uri)(const char* uri, char** hostname, GError** error);
    void (*g_free)(gpointer memory);
    void (*g_error_free)(GError* error);
};
InstanceApi api;

#define KV_FN(name) {reinterpret_cast<void**>(&api.name), #name, 1}
const FN_TABLE gioRows[] = {
    KV_FN(g_bus_get_sync),
    KV_FN(g_dbus_connection_call_sync),
    KV_FN(g_dbus_connection_register_object),
    KV_FN(g_dbus_node_info_new_for_xml),
    KV_FN(g_dbus_node_info_lookup_interface),
    KV_FN(g_dbus_method_invocation_return_value),
    {nullptr, nullptr, 0},
};
const FN_TABLE glibRows[] = {
    KV_FN(g_main_context_new),
    KV_FN(g_main_context_push_thread_default),
    KV_FN(g_main_context_iteration),
    KV_FN(g_variant_new),
    KV_FN(g_variant_get),
    KV_FN(g_variant_get_child_value),
    KV_FN(g_variant_get_strv),
    KV_FN(g_variant_get_string),
    KV_FN(g_variant_lookup),
    KV_FN(g_variant_unref),
    KV_FN(g_filename_from_uri),
    KV_FN(g_free),
    KV_FN(g_error_free),
    {nullptr, nullptr, 0},
};
#undef KV_FN

const char* const instanceClass = "org/korvane/pravint/launcher/InstanceBridge";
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

bool loadApi() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        void* gio = loadLibrary("libgio-2.0.so.0");
        void* glib = loadLibrary("libglib-2.0.so.0");
        ok = gio && glib && loadGtkSymbols(gio, gioRows) == 0 && loadGtkSymbols(glib, glibRows) == 0;
    });
    return ok;
}

std::vector<std::string> strvOf(GVariant* value) {
    std::vector<std::string> items;
    size_t count = 0;
    const char** strv = api.g_variant_get_strv(value, &count);
    for (size_t i = 0; i < count; ++i) items.emplace_back(strv[i]);
    api.g_free(static_cast<gpointer>(strv));
    return items;
}

std::string lookupString(GVariant* platformData, const char* key) {
    const char* text = nullptr;
    if (api.g_variant_lookup(platformData, key, "&s", &text) && text) return text;
    return {};
}

std::string fileNameOfUri(const std::string& uri) {
    char* path = api.g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) return {};
    std::string name = path;
    api.g_free(path);
    return name;
}

// The platform_data argument is the last child in each freedesktop method.
InstanceRequest applicationRequest(const char* method, GVariant* parameters) {
    InstanceRequest request;
    size_t last = strcmp(method, "Activate") == 0 ? 0 : strcmp(method, "Open") == 0 ? 1 : 2;
    GVariant* platformData = api.g_variant_get_child_value(parameters, last);
    request.startupId = lookupString(platformData, "desktop-startup-id");
    request.activationToken = lookupString(platformData, "activation-token");
    if (last == 0) {
        request.kind = "activate";
    } else if (last == 1) {
        request.kind = "open";
        GVariant* uris = api.g_variant_get_child_value(parameters, 0);
        std::vector<std::string> exact;
        GVariant* names = nullptr;
        bool haveExact = api.g_variant_lookup(platformData, namesKey, "@as", &names) && names;
        if (haveExact) {
            exact = strvOf(names);
            api.g_variant_unref(names);
        }
        request.items = openedNames(strvOf(uris), haveExact ? &exact : nullptr, fileNameOfUri);
        api.g_variant_unref(uris);
    } else {
        request.kind = "action";
        GVariant* name = api.g_variant_get_child_value(parameters, 0);
        request.items.emplace_back(api.g_variant_get_string(name, nullptr));
        api.g_variant_unref(name);
    }
    api.g_variant_unref(platformData);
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
            GVariant* files = api.g_variant_get_child_value(parameters, 0);
            request.items = strvOf(files);
            api.g_variant_unref(files);
            instance.requests.push_back(std::move(request));
        }
    } catch (...) {
        // Out of memory: the caller still gets its answer.
    }
    // Answered at once: the launcher on the other side waits for it.
    api.g_dbus_method_invocation_return_value(invocation, nullptr);
}

const InterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};

bool registerObject(GDBusNodeInfo* node, const char* path, const char* interfaceName) {
    GDBusInterfaceInfo* info = api.g_dbus_node_info_lookup_interface(node, interfaceName);
    GError* error = nullptr;
    unsigned id = info ? api.g_dbus_connection_register_object(instance.connection, path, info, &vtable, nullptr,
                                                               nullptr, &error)
                       : 0;
    if (error) api.g_error_free(error);
    return id != 0;
}

// 0 when this process now owns the name, 1 when another one does, -1 when
// there is no bus or no GIO.
int ownName(const std::string& officialName) {
    if (instance.connection) return pthread_equal(instance.owner, pthread_self()) ? 0 : -1;
    if (!loadApi()) return -1;
    GError* error = nullptr;
    GDBusConnection* connection = api.g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) api.g_error_free(error);
    if (!connection) return -1;
    instance.context = api.g_main_context_new();
    // Method calls of the objects registered below come to this thread's context.
    api.g_main_context_push_thread_default(instance.context);
    instance.connection = connection;
    instance.owner = pthread_self();

    std::string busName = gdbusBusName(officialName.c_str());
    error = nullptr;
    GDBusNodeInfo* node = api.g_dbus_node_info_new_for_xml(introspection, &error);
    if (error) api.g_error_free(error);
    // The objects are there before the name, so a caller that sees the name sees them.
    if (!node || !registerObject(node, GDBUS_OBJECT, GDBUS_INTERFACE) ||
        !registerObject(node, applicationObjectPath(busName).c_str(), applicationInterface))
        return -1;

    error = nullptr;
    GVariant* reply = api.g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        api.g_variant_new("(su)", busName.c_str(), NAME_FLAG_DO_NOT_QUEUE), nullptr, 0, -1, nullptr, &error);
    if (error) api.g_error_free(error);
    if (!reply) return -1;
    unsigned answer = 0;
    api.g_variant_get(reply, "(u)", &answer);
    api.g_variant_unref(reply);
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
        while (instance.requests.empty()) api.g_main_context_iteration(instance.context, 1);
        InstanceRequest request = std::move(instance.requests.front());
        instance.requests.pop_front();
        return toJava(e, request);
    } catch (...) {
        return nullptr;
    }
}

char* jniText(const char* text) { return const_cast<char*>(text); }

JNINativeMethod instanceNatives[] = {
    {jniText("_own_instance_name"), jniText("([B)I"), reinterpret_cast<void*>(&ownInstanceName)},
    {jniText("_next_instance_request"), jniText("()[[B"), reinterpret_cast<void*>(&nextInstanceRequest)},
};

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

void registerInstanceNatives(JNIEnv* e) {
    jclass bridge = e->FindClass(instanceClass);
    if (bridge) {
        e->RegisterNatives(bridge, instanceNatives, static_cast<jint>(sizeof instanceNatives / sizeof instanceNatives[0]));
        e->DeleteLocalRef(bridge);
    }
    // A Java side without the class: nothing to bind.
    if (e->ExceptionCheck()) e->ExceptionClear();
    registerDesktopBusNatives(e);
}

// A child java loads the library with System.load: the VM calls this then, with
// the loading class's loader, so the instance natives bind without exported names.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    try {
        JNIEnv* e = nullptr;
        if (vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) == JNI_OK && e) registerInstanceNatives(e);
    } catch (...) {
    }
    return JNI_VERSION_1_6;
}
