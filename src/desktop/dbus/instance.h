// SPDX-License-Identifier: Apache-2.0
// The running-instance side for the Java side: owning the instance's bus name
// and taking the requests of later starts (FileOpen, org.freedesktop.Application).
#pragma once

#include <jni.h>

#include <string>
#include <vector>

// One request from another process, in the order it came.
struct InstanceRequest {
    std::string kind;  // "open", "activate" or "action"
    std::string startupId;
    std::string activationToken;
    std::vector<std::string> items;  // file names as given, or the action's name
};

// The natives of org.korvane.pravint.launcher.InstanceBridge (bound through
// lib/start/natives). Each answers with a result, never a C++ exception.
// 0 when this process now owns the instance's name, 1 when another one does,
// -1 without a bus.
jint JNICALL ownInstanceName(JNIEnv* e, jclass, jbyteArray officialName);
// The next request, waiting for one: kind, startup ID, activation token, then
// the items, each as UTF-8 bytes; null on another thread than the owner's.
jobjectArray JNICALL nextInstanceRequest(JNIEnv* e, jclass);

// The names an Open call stands for: the launcher's exact names when it sent
// them beside the URIs (and as many), else each URI's file name, else the URI.
std::vector<std::string> openedNames(const std::vector<std::string>& uris, const std::vector<std::string>* exactNames,
                                     std::string (*fileNameOf)(const std::string& uri));
