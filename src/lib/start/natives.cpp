// SPDX-License-Identifier: Apache-2.0
// The table of natives of both Java classes and their binding: by the
// launcher after it creates the VM, and by JNI_OnLoad when a child java loads
// the library with System.load (with the loading class's loader).
#include "lib/start/natives.h"

#include <cstring>
#include <vector>

#include "desktop/dbus/desktopBus.h"
#include "desktop/dbus/instance.h"
#include "lib/start/jni.h"

// Binds C functions to the native methods of the launcher's Java classes through RegisterNatives,
// so the VM need not look them up by exported symbol name. One static table holds the rows;
// registerNatives cuts it into runs of equal class name and passes each run to bindClass, which
// finds the class and clears whatever exception that raised. A class that is missing therefore
// doesn't stop the later ones from being bound. The cast in jniText only fits literals to the JNI
// structs' char* fields: the text must not be written through the result.
char* jniText(const char* text) { return const_cast<char*>(text); }

namespace {

const char* const instanceClass = "org/korvane/pravint/launcher/InstanceBridge";
const char* const desktopBusClass = "org/korvane/pravint/launcher/DesktopBus";

struct NativeRow {
    const char* className;
    const char* name;
    // A JNI descriptor that has to agree with both the Java declaration and the C function:
    // "([B[B)I" takes two byte arrays and returns an int.
    const char* signature;
    // The void* drops the function's type, so the compiler can't check it against the signature.
    void* function;
};

// Rows of one class stay together: each run of rows is bound in one call.
const NativeRow nativeRows[] = {
    {bridgeClass, "_update_splash", "()V",
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1update_1splash)},
    {bridgeClass, "_get_splash_handle", "()J",
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1get_1splash_1handle)},
    {bridgeClass, "_set_exit_data", "(Ljava/lang/String;Ljava/lang/String;)V",
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1set_1exit_1data)},
    {bridgeClass, "_set_launcher_info", "(Ljava/lang/String;Ljava/lang/String;)V",
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1set_1launcher_1info)},
    {bridgeClass, "_show_splash", "(Ljava/lang/String;)V",
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1show_1splash)},
    {bridgeClass, "_takedown_splash", "()V",
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1takedown_1splash)},
    {bridgeClass, "_get_os_recommended_folder", "()Ljava/lang/String;",
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1get_1os_1recommended_1folder)},
    {instanceClass, "_own_instance_name", "([B[B)I", reinterpret_cast<void*>(&ownInstanceName)},
    {instanceClass, "_next_instance_request", "()[[B", reinterpret_cast<void*>(&nextInstanceRequest)},
    {instanceClass, "_answer_instance_request", "([B)V", reinterpret_cast<void*>(&answerInstanceRequest)},
    {instanceClass, "_release_instance_name", "()V", reinterpret_cast<void*>(&releaseInstanceName)},
    {instanceClass, "_complete_startup", "([B)Z", reinterpret_cast<void*>(&completeStartup)},
    {desktopBusClass, "_bus_open", "()I", reinterpret_cast<void*>(&busOpen)},
    {desktopBusClass, "_bus_call", "([B[B[B[B[BI)[[B", reinterpret_cast<void*>(&busCall)},
    {desktopBusClass, "_bus_emit", "([B[B[B[B[B)I", reinterpret_cast<void*>(&busEmit)},
    {desktopBusClass, "_bus_export", "([B[B[B)I", reinterpret_cast<void*>(&busExport)},
    {desktopBusClass, "_bus_unexport", "(I)V", reinterpret_cast<void*>(&busUnexport)},
    {desktopBusClass, "_bus_set_property", "([B[B[B[B)I", reinterpret_cast<void*>(&busSetProperty)},
    {desktopBusClass, "_bus_subscribe", "([B[B[B[B)I", reinterpret_cast<void*>(&busSubscribe)},
    {desktopBusClass, "_bus_next", "(I)[[B", reinterpret_cast<void*>(&busNext)},
    {desktopBusClass, "_bus_reply", "(J[B[B)V", reinterpret_cast<void*>(&busReply)},
    {desktopBusClass, "_bus_unique_name", "()[B", reinterpret_cast<void*>(&busUniqueName)},
};

void bindClass(JNIEnv* e, const char* className, const std::vector<JNINativeMethod>& methods, bool report) {
    if (jclass found = e->FindClass(className)) {
        e->RegisterNatives(found, methods.data(), static_cast<jint>(methods.size()));
        e->DeleteLocalRef(found);
    }
    // A failed FindClass or RegisterNatives leaves a Java exception pending, and it must be
    // cleared before the next class is looked up.
    if (!e->ExceptionCheck()) return;
    if (report) e->ExceptionDescribe();
    e->ExceptionClear();
}

}  // namespace

// Walks the table by runs: with the present rows, first goes 0, 7, 12 and ends at 22, giving three
// bindClass calls. A null absent means that every class is looked up.
void registerNatives(JNIEnv* e, MissingClass bridge, bool (*absent)(const char* className)) {
    constexpr size_t count = sizeof nativeRows / sizeof nativeRows[0];
    for (size_t first = 0; first < count;) {
        const char* className = nativeRows[first].className;
        std::vector<JNINativeMethod> methods;
        size_t next = first;
        // Starts at first itself, so each run has at least one row and the outer loop always
        // advances.
        for (; next < count && strcmp(nativeRows[next].className, className) == 0; ++next)
            methods.push_back({jniText(nativeRows[next].name), jniText(nativeRows[next].signature),
                               nativeRows[next].function});
        // The bridge is looked up even if absent would say it is missing, so that its failure can
        // be reported; for the others, absent saves a lookup bound to fail, and a failure stays
        // silent.
        bool isBridge = strcmp(className, bridgeClass) == 0;
        if (isBridge || !absent || !absent(className))
            bindClass(e, className, methods, isBridge && bridge == MissingClass::Reported);
        first = next;
    }
}

// A child java loads the library with System.load: the VM calls this then, with
// the loading class's loader, so the natives bind without a search by name.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    // Building the method vectors can throw, and a C++ exception must not cross into the VM.
    try {
        JNIEnv* e = nullptr;
        if (vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) == JNI_OK && e)
            registerNatives(e, MissingClass::Silent);
    } catch (...) {
    }
    // Returned even when nothing was bound, so a missing class doesn't make System.load fail; the
    // VM rejects a library whose version it doesn't support.
    return JNI_VERSION_1_6;
}
