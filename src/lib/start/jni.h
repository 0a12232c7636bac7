// SPDX-License-Identifier: Apache-2.0
// In-process Java VM and the native bridge the Java side calls.
#pragma once

#include <jni.h>

#include "lib/results.h"

// The VM's exit hook is the launch's own (launch.exitRequest): set by the
// driver (--launcher.exitHook) before startJavaVM, the VM then calls it, on
// its own thread, with the code of System.exit before it ends the process.
// Null: the VM gets no exit hook.

// A calloc'd record: launchResult 0 once run was called, else -1 to -6; 1
// (with runResult 0) when run threw.
JavaResults* startJavaVM(const char* libPath, char** vmArgs, char** progArgs, const char* jarFile);
JavaResults* startJavaJNI(const char* libPath, char** vmArgs, char** progArgs, const char* jarFile);
// Ends the process through System.exit(exitCode) unless osgi.noShutdown is
// true; then destroys the VM and returns. Does nothing without a VM.
void cleanupVM(int exitCode);

extern "C" {
JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1update_1splash(JNIEnv*, jobject);
JNIEXPORT jlong JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1get_1splash_1handle(JNIEnv*, jobject);
JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1set_1exit_1data(JNIEnv*, jobject, jstring, jstring);
JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1set_1launcher_1info(JNIEnv*, jobject, jstring, jstring);
JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1show_1splash(JNIEnv*, jobject, jstring);
JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1takedown_1splash(JNIEnv*, jobject);
JNIEXPORT jstring JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1get_1os_1recommended_1folder(JNIEnv*, jobject);
}
