// SPDX-License-Identifier: Apache-2.0
// Natives of DesktopBus: the session bus for the Java side's desktop services.
//
// Values cross as text: the Java side writes a call's arguments in GVariant's
// text form (g_variant_parse reads it, types annotated where they are not
// obvious), and reads what comes back as a list of leaves (variantLeaves).
//
// Exported objects and signal subscriptions belong to one main context of
// their own, iterated by a thread of this file that never calls Java; calls
// and signals for the Java side wait in a queue that a Java thread takes
// from (_bus_next). Property values are kept here, set by the Java side
// beforehand, so a panel reading them is answered on the bus thread at once.
// Method calls are answered later by the Java thread (_bus_reply).
#include "desktop/dbus/desktopBus.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "desktop/libs/libs.h"

namespace {

using GetProperty = GVariant* (*)(GDBusConnection*, const char* sender, const char* objectPath,
                                  const char* interfaceName, const char* propertyName, GError** error, gpointer data);

// GVariantClass values (published): the ones read as text of their own.
constexpr int CLASS_STRING = 's';
constexpr int CLASS_OBJECT_PATH = 'o';
constexpr int CLASS_SIGNATURE = 'g';
constexpr int CLASS_VARIANT = 'v';
constexpr int DBUS_ERROR_FAILED = 0;

// What came for the Java side: a method call (answered through its serial)
// or a signal.
struct BusEvent {
    std::string kind;  // "call" or "signal"
    long long serial = 0;
    std::string sender, path, interfaceName, member;
    std::vector<std::string> leaves;
};

struct BusState {
    std::mutex lock;  // guards everything below but the connection and context
    std::condition_variable arrived;
    GDBusConnection* connection = nullptr;
    GMainContext* context = nullptr;
    std::deque<BusEvent> events;
    long long nextSerial = 1;
    std::map<long long, GDBusMethodInvocation*> pending;
    // (path, interface, property) -> value, owned here.
    std::map<std::tuple<std::string, std::string, std::string>, GVariant*> properties;
};
BusState bus;

void freeError(GError* error) {
    if (error) glib.g_error_free(error);
}

// The text of a GError, freed.
std::string takeError(GError* error) {
    std::string text = error && error->message ? error->message : "failed";
    freeError(error);
    return text;
}

void collectLeaves(GVariant* value, std::vector<std::string>& leaves) {
    int kind = glib.g_variant_classify(value);
    if (kind == CLASS_STRING || kind == CLASS_OBJECT_PATH || kind == CLASS_SIGNATURE) {
        leaves.emplace_back(glib.g_variant_get_string(value, nullptr));
    } else if (kind != CLASS_VARIANT && glib.g_variant_is_container(value)) {
        size_t n = glib.g_variant_n_children(value);
        for (size_t i = 0; i < n; ++i) {
            GVariant* child = glib.g_variant_get_child_value(value, i);
            collectLeaves(child, leaves);
            glib.g_variant_unref(child);
        }
    } else {
        // A variant keeps its type in its text, for the reader to tell.
        char* text = glib.g_variant_print(value, kind == CLASS_VARIANT);
        leaves.emplace_back(text ? text : "");
        glib.g_free(text);
    }
}

// A value read from the Java side's text, floating reference sunk; null and
// the reason when the text is not a value.
GVariant* parseValue(const std::string& text, std::string* why) {
    GError* error = nullptr;
    const char* end = text.c_str() + text.size();
    GVariant* value = glib.g_variant_parse(nullptr, text.c_str(), end, nullptr, &error);
    if (!value) {
        if (why) *why = takeError(error);
        else freeError(error);
        return nullptr;
    }
    freeError(error);
    return glib.g_variant_ref_sink(value);
}

void push(BusEvent event) {
    {
        std::lock_guard<std::mutex> guard(bus.lock);
        bus.events.push_back(std::move(event));
    }
    bus.arrived.notify_all();
}

void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interfaceName,
                  const char* methodName, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    try {
        BusEvent event;
        event.kind = "call";
        event.sender = sender ? sender : "";
        event.path = path ? path : "";
        event.interfaceName = interfaceName ? interfaceName : "";
        event.member = methodName ? methodName : "";
        if (parameters) collectLeaves(parameters, event.leaves);
        {
            std::lock_guard<std::mutex> guard(bus.lock);
            event.serial = bus.nextSerial++;
            bus.pending[event.serial] = invocation;
        }
        push(std::move(event));
    } catch (...) {
        gio.g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NoMemory", "");
    }
}

GVariant* onGetProperty(GDBusConnection*, const char*, const char* path, const char* interfaceName,
                        const char* propertyName, GError** error, gpointer) {
    try {
        std::lock_guard<std::mutex> guard(bus.lock);
        auto found = bus.properties.find({path, interfaceName, propertyName});
        if (found != bus.properties.end()) return glib.g_variant_ref(found->second);
    } catch (...) {
    }
    if (error) *error = glib.g_error_new_literal(gio.g_dbus_error_quark(), DBUS_ERROR_FAILED, "no value");
    return nullptr;
}

void onSignal(GDBusConnection*, const char* sender, const char* path, const char* interfaceName,
              const char* signalName, GVariant* parameters, gpointer) {
    try {
        BusEvent event;
        event.kind = "signal";
        event.sender = sender ? sender : "";
        event.path = path ? path : "";
        event.interfaceName = interfaceName ? interfaceName : "";
        event.member = signalName ? signalName : "";
        if (parameters) collectLeaves(parameters, event.leaves);
        push(std::move(event));
    } catch (...) {
    }
}

const GDBusInterfaceVTable vtable = {onMethodCall, reinterpret_cast<void*>(&onGetProperty), nullptr, {}};

void* iterate(void*) {
    // Registrations and subscriptions made here dispatch to this thread's default context.
    glib.g_main_context_push_thread_default(bus.context);
    for (;;) glib.g_main_context_iteration(bus.context, 1);
    return nullptr;
}

// Runs `work` on the bus thread, where registrations take the bus context,
// and waits for it.
struct BusTask {
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

gboolean runTask(gpointer data) {
    auto* task = static_cast<BusTask*>(data);
    try {
        task->work();
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> guard(task->lock);
        task->finished = true;
    }
    task->done.notify_all();
    return 0;
}

void onBusThread(std::function<void()> work) {
    BusTask task;
    task.work = std::move(work);
    glib.g_main_context_invoke(bus.context, runTask, &task);
    std::unique_lock<std::mutex> guard(task.lock);
    task.done.wait(guard, [&] { return task.finished; });
}

// 0 once the connection and its thread are there; -1 without a bus or GIO.
int openBus() {
    static std::mutex opening;
    std::lock_guard<std::mutex> guard(opening);
    if (bus.connection) return 0;
    if (!loadDesktopBusApi()) return -1;
    GError* error = nullptr;
    GDBusConnection* connection = gio.g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    freeError(error);
    if (!connection) return -1;
    bus.context = glib.g_main_context_new();
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int started = pthread_create(&thread, &attributes, iterate, nullptr);
    pthread_attr_destroy(&attributes);
    if (started != 0) return -1;
    bus.connection = connection;
    return 0;
}

std::string bytesOf(JNIEnv* e, jbyteArray array) {
    if (!array) return {};
    jsize length = e->GetArrayLength(array);
    std::string text(static_cast<size_t>(length), '\0');
    e->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(text.data()));
    return text;
}

// A C string for GIO, null for an absent (null) argument.
const char* orNull(jbyteArray array, const std::string& text) { return array ? text.c_str() : nullptr; }

// Texts as byte arrays (UTF-8 as it is; JNI's modified UTF-8 differs beyond the BMP).
jobjectArray toJava(JNIEnv* e, const std::vector<std::string>& parts) {
    jclass bytesClass = e->FindClass("[B");
    if (!bytesClass) return nullptr;
    jobjectArray result = e->NewObjectArray(static_cast<jsize>(parts.size()), bytesClass, nullptr);
    e->DeleteLocalRef(bytesClass);
    if (!result) return nullptr;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& text = parts[i];
        jbyteArray bytes = e->NewByteArray(static_cast<jsize>(text.size()));
        if (!bytes) return nullptr;
        e->SetByteArrayRegion(bytes, 0, static_cast<jsize>(text.size()), reinterpret_cast<const jbyte*>(text.data()));
        e->SetObjectArrayElement(result, static_cast<jsize>(i), bytes);
        e->DeleteLocalRef(bytes);
    }
    return result;
}

}  // namespace

// Every native answers with a result, never with a C++ exception.
jint JNICALL busOpen(JNIEnv*, jclass) {
    try {
        return openBus();
    } catch (...) {
        return -1;
    }
}

// {"", leaves...} for a reply, {error text} for a failure.
jobjectArray JNICALL busCall(JNIEnv* e, jclass, jbyteArray jdest, jbyteArray jpath, jbyteArray jiface,
                             jbyteArray jmethod, jbyteArray jargs, jint timeoutMs) {
    try {
        if (!bus.connection) return toJava(e, {"no session bus"});
        std::string dest = bytesOf(e, jdest), path = bytesOf(e, jpath), iface = bytesOf(e, jiface),
                    method = bytesOf(e, jmethod), args = bytesOf(e, jargs);
        if (e->ExceptionCheck()) return nullptr;
        GVariant* parameters = nullptr;
        if (jargs) {
            std::string why;
            parameters = parseValue(args, &why);
            if (!parameters) return toJava(e, {"bad arguments: " + why});
        }
        GError* error = nullptr;
        GVariant* reply = gio.g_dbus_connection_call_sync(bus.connection, orNull(jdest, dest), path.c_str(),
                                                          iface.c_str(), method.c_str(), parameters, nullptr, 0,
                                                          timeoutMs, nullptr, &error);
        if (parameters) glib.g_variant_unref(parameters);
        if (!reply) return toJava(e, {takeError(error)});
        freeError(error);
        std::vector<std::string> parts = {""};
        collectLeaves(reply, parts);
        glib.g_variant_unref(reply);
        return toJava(e, parts);
    } catch (...) {
        return nullptr;
    }
}

jint JNICALL busEmit(JNIEnv* e, jclass, jbyteArray jdest, jbyteArray jpath, jbyteArray jiface, jbyteArray jsignal,
                     jbyteArray jargs) {
    try {
        if (!bus.connection) return -1;
        std::string dest = bytesOf(e, jdest), path = bytesOf(e, jpath), iface = bytesOf(e, jiface),
                    signal = bytesOf(e, jsignal), args = bytesOf(e, jargs);
        if (e->ExceptionCheck()) return -1;
        GVariant* parameters = nullptr;
        if (jargs && !(parameters = parseValue(args, nullptr))) return -1;
        GError* error = nullptr;
        gboolean sent = gio.g_dbus_connection_emit_signal(bus.connection, orNull(jdest, dest), path.c_str(),
                                                          iface.c_str(), signal.c_str(), parameters, &error);
        freeError(error);
        if (parameters) glib.g_variant_unref(parameters);
        return sent ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

// The registration's id (above 0), or 0 when the object cannot be exported.
jint JNICALL busExport(JNIEnv* e, jclass, jbyteArray jpath, jbyteArray jxml, jbyteArray jiface) {
    try {
        if (!bus.connection) return 0;
        std::string path = bytesOf(e, jpath), xml = bytesOf(e, jxml), iface = bytesOf(e, jiface);
        if (e->ExceptionCheck()) return 0;
        GError* error = nullptr;
        // Kept for the registration's life, which is the process's at most.
        GDBusNodeInfo* node = gio.g_dbus_node_info_new_for_xml(xml.c_str(), &error);
        freeError(error);
        GDBusInterfaceInfo* info = node ? gio.g_dbus_node_info_lookup_interface(node, iface.c_str()) : nullptr;
        if (!info) return 0;
        unsigned id = 0;
        onBusThread([&] {
            GError* failure = nullptr;
            id = gio.g_dbus_connection_register_object(bus.connection, path.c_str(), info, &vtable, nullptr, nullptr,
                                                       &failure);
            freeError(failure);
        });
        return static_cast<jint>(id);
    } catch (...) {
        return 0;
    }
}

void JNICALL busUnexport(JNIEnv*, jclass, jint id) {
    try {
        if (!bus.connection || id <= 0) return;
        onBusThread([id] { gio.g_dbus_connection_unregister_object(bus.connection, static_cast<unsigned>(id)); });
    } catch (...) {
    }
}

// 0 when the value was taken; -1 when its text is not a value.
jint JNICALL busSetProperty(JNIEnv* e, jclass, jbyteArray jpath, jbyteArray jiface, jbyteArray jname,
                            jbyteArray jtext) {
    try {
        if (!loadDesktopBusApi()) return -1;
        std::string path = bytesOf(e, jpath), iface = bytesOf(e, jiface), name = bytesOf(e, jname),
                    text = bytesOf(e, jtext);
        if (e->ExceptionCheck()) return -1;
        GVariant* value = parseValue(text, nullptr);
        if (!value) return -1;
        GVariant* old = nullptr;
        {
            std::lock_guard<std::mutex> guard(bus.lock);
            GVariant*& slot = bus.properties[{path, iface, name}];
            old = slot;
            slot = value;
        }
        if (old) glib.g_variant_unref(old);
        return 0;
    } catch (...) {
        return -1;
    }
}

jint JNICALL busSubscribe(JNIEnv* e, jclass, jbyteArray jsender, jbyteArray jiface, jbyteArray jmember,
                          jbyteArray jpath) {
    try {
        if (!bus.connection) return 0;
        std::string sender = bytesOf(e, jsender), iface = bytesOf(e, jiface), member = bytesOf(e, jmember),
                    path = bytesOf(e, jpath);
        if (e->ExceptionCheck()) return 0;
        unsigned id = 0;
        onBusThread([&] {
            id = gio.g_dbus_connection_signal_subscribe(bus.connection, orNull(jsender, sender),
                                                        orNull(jiface, iface), orNull(jmember, member),
                                                        orNull(jpath, path), nullptr, 0, onSignal, nullptr, nullptr);
        });
        return static_cast<jint>(id);
    } catch (...) {
        return 0;
    }
}

// {kind, serial, sender, path, interface, member, leaves...}, or null when
// nothing came within the time.
jobjectArray JNICALL busNext(JNIEnv* e, jclass, jint timeoutMs) {
    try {
        BusEvent event;
        {
            std::unique_lock<std::mutex> guard(bus.lock);
            if (!bus.arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                      [] { return !bus.events.empty(); }))
                return nullptr;
            event = std::move(bus.events.front());
            bus.events.pop_front();
        }
        std::vector<std::string> parts = {event.kind,          std::to_string(event.serial), event.sender, event.path,
                                          event.interfaceName, event.member};
        parts.insert(parts.end(), event.leaves.begin(), event.leaves.end());
        return toJava(e, parts);
    } catch (...) {
        return nullptr;
    }
}

// Answers a method call: with the value of `jargs` (a tuple, or null for no
// value), or with the error `jerror`. A reply that is not a value becomes an error.
void JNICALL busReply(JNIEnv* e, jclass, jlong serial, jbyteArray jargs, jbyteArray jerror) {
    try {
        GDBusMethodInvocation* invocation = nullptr;
        {
            std::lock_guard<std::mutex> guard(bus.lock);
            auto found = bus.pending.find(serial);
            if (found == bus.pending.end()) return;
            invocation = found->second;
            bus.pending.erase(found);
        }
        std::string args = bytesOf(e, jargs), error = bytesOf(e, jerror);
        if (jerror) {
            gio.g_dbus_method_invocation_return_dbus_error(invocation, error.c_str(), "");
            return;
        }
        GVariant* value = nullptr;
        std::string why;
        if (jargs && !(value = parseValue(args, &why))) {
            gio.g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                           why.c_str());
            return;
        }
        // The invocation takes the (sunk) reference.
        gio.g_dbus_method_invocation_return_value(invocation, value);
    } catch (...) {
    }
}

jbyteArray JNICALL busUniqueName(JNIEnv* e, jclass) {
    try {
        if (!bus.connection) return nullptr;
        const char* name = gio.g_dbus_connection_get_unique_name(bus.connection);
        if (!name) return nullptr;
        jsize length = static_cast<jsize>(strlen(name));
        jbyteArray bytes = e->NewByteArray(length);
        if (bytes) e->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(name));
        return bytes;
    } catch (...) {
        return nullptr;
    }
}


bool loadDesktopBusApi() { return loadGLibFamily(NEEDED_BY_DESKTOP_BUS) == 0; }

std::vector<std::string> variantLeaves(GVariant* value) {
    std::vector<std::string> leaves;
    if (value && loadDesktopBusApi()) collectLeaves(value, leaves);
    return leaves;
}
