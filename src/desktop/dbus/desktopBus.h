// SPDX-License-Identifier: Apache-2.0
// The session bus for the Java side's desktop services (tray items and their
// menus, notifications, the taskbar entry, the portal): calls, signals and
// exported objects, with values as GVariant text, through the GIO already in
// the process.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

// Binds the natives of org.korvane.pravint.launcher.DesktopBus when the class
// is there; a Java side without it is left as it is.
void registerDesktopBusNatives(JNIEnv* env);

// The text of each leaf of a value, in order, as the Java side reads it:
// strings as they are, numbers and booleans as GVariant prints them, and a
// variant as one leaf with its printed value. Exposed for the unit tests.
struct GVariant;
std::vector<std::string> variantLeaves(GVariant* value);
// Loads GLib and GIO (already in the process, or opened here); false without them.
bool loadDesktopBusApi();
