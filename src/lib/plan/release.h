// SPDX-License-Identifier: Apache-2.0
// A Java runtime's release file: its JAVA_VERSION, IMPLEMENTOR and
// JAVA_RUNTIME_VERSION. Only the shared file helpers are needed, so
// korvane-pack compiles this reader too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// JAVA_VERSION of a runtime's release file.
struct JavaVersion {
    std::string text;  // as written: "17.0.9", "1.8.0_392", "25"
    int feature = 0;   // the feature release: 17, 8, 25
};

// What a runtime's release file says.
struct ReleaseInfo {
    std::optional<JavaVersion> version;  // JAVA_VERSION; nullopt when absent or garbled
    std::string implementor;             // IMPLEMENTOR, empty when absent
    std::string runtimeVersion;          // JAVA_RUNTIME_VERSION, empty when absent
};

// Feature release of a version text ("21" -> 21, "1.8.0_392" -> 8); 0 when
// the text does not start with one.
int javaFeatureOf(std::string_view text);
// The release file's text: JAVA_VERSION, IMPLEMENTOR and JAVA_RUNTIME_VERSION.
ReleaseInfo parseRelease(std::string_view text);
// JAVA_VERSION alone.
std::optional<JavaVersion> parseReleaseText(std::string_view text);
// The same from a file: a bounded read of a regular file only.
std::optional<JavaVersion> readReleaseVersion(const std::string& releaseFile);
// The whole record from a file (empty when unreadable).
ReleaseInfo readReleaseInfo(const std::string& releaseFile);
