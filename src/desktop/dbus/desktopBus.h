// SPDX-License-Identifier: Apache-2.0
// The session bus for the Java side's desktop services (tray items and their
// menus, notifications, the taskbar entry, the portal): calls, signals and
// exported objects, with values as GVariant text, through the GIO already in
// the process.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

// The natives of org.korvane.pravint.launcher.DesktopBus (bound through the
// natives table). Byte arrays carry UTF-8; each answers with a result, never
// with an exception.
jint JNICALL busOpen(JNIEnv* env, jclass);
jobjectArray JNICALL busCall(JNIEnv* env, jclass, jbyteArray dest, jbyteArray path, jbyteArray iface,
                             jbyteArray method, jbyteArray args, jint timeoutMs);
jint JNICALL busEmit(JNIEnv* env, jclass, jbyteArray dest, jbyteArray path, jbyteArray iface, jbyteArray signal,
                     jbyteArray args);
jint JNICALL busExport(JNIEnv* env, jclass, jbyteArray path, jbyteArray xml, jbyteArray iface);
void JNICALL busUnexport(JNIEnv* env, jclass, jint id);
jint JNICALL busSetProperty(JNIEnv* env, jclass, jbyteArray path, jbyteArray iface, jbyteArray name,
                            jbyteArray value);
jint JNICALL busSubscribe(JNIEnv* env, jclass, jbyteArray sender, jbyteArray iface, jbyteArray member,
                          jbyteArray path);
jobjectArray JNICALL busNext(JNIEnv* env, jclass, jint timeoutMs);
void JNICALL busReply(JNIEnv* env, jclass, jlong serial, jbyteArray args, jbyteArray error);
jbyteArray JNICALL busUniqueName(JNIEnv* env, jclass);

// The text of each leaf of a value, in order, as the Java side reads it:
// strings as they are, numbers and booleans as GVariant prints them, and a
// variant as one leaf with its printed value. Exposed for the unit tests.
struct GVariant;
std::vector<std::string> variantLeaves(GVariant* value);
// Loads GLib and GIO (already in the process, or opened here); false without them.
bool loadDesktopBusApi();
