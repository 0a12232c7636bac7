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

// Binds the natives of org.korvane.pravint.launcher.InstanceBridge when the
// class is there; a Java side without it is left as it is.
void registerInstanceNatives(JNIEnv* env);

// The local file a file: URI names: only an empty or "localhost" host, a path
// from the root, no query or fragment, well-formed escapes and no zero byte,
// and UTF-8 once decoded (as the launcher side takes names). Else nothing.
std::optional<std::string> fileOfUri(const std::string& uri);

// The names an Open call stands for: the launcher's exact names when it sent
// them beside the URIs (and as many), else each URI's file; nothing when a
// URI is not a local file.
std::optional<std::vector<std::string>> openedNames(const std::vector<std::string>& uris,
                                                    const std::vector<std::string>* exactNames);
