// SPDX-License-Identifier: Apache-2.0
// The running-instance side for the Java side: owning the instance's bus name
// and taking the requests of later starts (FileOpen, org.freedesktop.Application).
#pragma once

#include <jni.h>

#include <optional>
#include <string>
#include <vector>

// One request from another process, in the order it came.
struct InstanceRequest {
    std::string kind;  // "open", "activate" or "action"
    std::string startupId;
    std::string activationToken;
    std::vector<std::string> items;  // file names as given, or the action's name
    std::vector<std::string> paths;  // each file's absolute path, when the URIs gave them (else none)
    void* invocation = nullptr;      // the call, answered once the Java side has decided
};

// The natives of org.korvane.pravint.launcher.InstanceBridge (bound through
// lib/start/natives). Each answers with a result, never a C++ exception.
// 0 when this process now owns the instance's name, 1 when another one does,
// -1 without a bus.
// The name is made of the application id when one is given (not empty).
jint JNICALL ownInstanceName(JNIEnv* e, jclass, jbyteArray officialName, jbyteArray appId);
// The next request, waiting for one: kind, startup ID, activation token, the
// number of items, the items, then their absolute paths when the request had
// URIs, each as UTF-8 bytes; null on another thread than the owner's. A
// request handed out before and not answered is declined first.
jobjectArray JNICALL nextInstanceRequest(JNIEnv* e, jclass);
// Answers the request handed out last: taken when declined is null, else
// refused with that reason (UTF-8).
void JNICALL answerInstanceRequest(JNIEnv* e, jclass, jbyteArray declined);
// Gives the instance's name up, from any thread.
void JNICALL releaseInstanceName(JNIEnv* e, jclass);
// Ends the desktop's launch feedback for the startup ID given (X11), or for
// the one this process was started with when it is empty.
jboolean JNICALL completeStartup(JNIEnv* e, jclass, jbyteArray startupId);

// The local file a file: URI names: only an empty or "localhost" host, a path
// from the root, no query or fragment, well-formed escapes and no zero byte,
// and UTF-8 once decoded (as the launcher side takes names). Else nothing.
std::optional<std::string> fileOfUri(const std::string& uri);

// The names an Open call stands for: the launcher's exact names when it sent
// them beside the URIs (and as many), else each URI's file; nothing when a
// URI is not a local file.
std::optional<std::vector<std::string>> openedNames(const std::vector<std::string>& uris,
                                                    const std::vector<std::string>* exactNames);
