// SPDX-License-Identifier: Apache-2.0
// The natives the Java side calls, for both of its classes (JNIBridge and
// InstanceBridge), as one table with one way to bind them.
#pragma once

#include <jni.h>

// The class the launcher jar calls the launcher through.
inline constexpr const char* bridgeClass = "org/korvane/pravint/launcher/JNIBridge";

// The JNI header's rows and options take non-const strings.
char* jniText(const char* text);

// What binding does about a class of the table the VM cannot find.
enum class MissingClass {
    Reported,  // the in-process launcher jar must have JNIBridge: its exception is described
    Silent,    // a Java side that lacks a class is left as it is
};

// Binds every class of the table the VM finds through `env`'s class loader;
// leaves no exception pending. InstanceBridge and DesktopBus are always optional.
// absent, when given, names the classes the VM is known not to find: they
// are not looked up, since a failed lookup costs the start an exception.
void registerNatives(JNIEnv* env, MissingClass bridge, bool (*absent)(const char* className) = nullptr);
