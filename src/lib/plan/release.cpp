// SPDX-License-Identifier: Apache-2.0
// A Java runtime's release file, read the one way every part of Korvane reads
// it: the launcher's runtime checks, the start-up cache and korvane-pack.
#include "lib/plan/release.h"

#include <algorithm>

#include "shared/file.h"

namespace {

// A release file is a few kilobytes; anything past this is not read.
constexpr size_t RELEASE_LIMIT = 64 * 1024;
constexpr size_t VERSION_TEXT_LIMIT = 64;
// No Java feature release comes near this; larger numbers are garbage.
constexpr long FEATURE_LIMIT = 10000;

bool isVersionCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '-' || c == '+';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Up to the first quote after an opening one, else the blank-trimmed value.
std::string_view unquoted(std::string_view value) {
    value = trimBlanks(value);
    if (!value.empty() && value.front() == '"') {
        size_t close = value.find('"', 1);
        return value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    return value;
}

std::optional<JavaVersion> versionOf(std::string_view raw) {
    std::string_view value = trimBlanks(raw);
    if (!value.empty() && value.front() == '"') {
        size_t close = value.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = value.substr(1, close - 1);
    }
    if (value.empty() || value.size() > VERSION_TEXT_LIMIT || !std::all_of(value.begin(), value.end(), isVersionCharacter))
        return std::nullopt;
    int feature = javaFeatureOf(value);
    if (feature == 0) return std::nullopt;
    return JavaVersion{std::string(value), feature};
}

}  // namespace

int javaFeatureOf(std::string_view text) {
    auto number = [&](size_t& pos) {
        long value = -1;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (text[pos] - '0');
            if (value > FEATURE_LIMIT) return -1L;
            ++pos;
        }
        return value;
    };
    size_t pos = 0;
    long feature = number(pos);
    if (feature < 0) return 0;
    // Before Java 9 the feature release came second: 1.8.0_392 is Java 8.
    if (feature == 1 && pos < text.size() && text[pos] == '.') {
        ++pos;
        long legacy = number(pos);
        if (legacy > 0) feature = legacy;
    }
    return feature > 0 ? static_cast<int>(feature) : 0;
}

ReleaseInfo parseRelease(std::string_view text) {
    static constexpr std::string_view versionKey = "JAVA_VERSION=";
    static constexpr std::string_view implementorKey = "IMPLEMENTOR=";
    static constexpr std::string_view runtimeKey = "JAVA_RUNTIME_VERSION=";
    ReleaseInfo info;
    bool versionSeen = false, implementorSeen = false, runtimeSeen = false;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        // The first line of each key counts.
        if (!versionSeen && line.substr(0, versionKey.size()) == versionKey) {
            versionSeen = true;
            info.version = versionOf(line.substr(versionKey.size()));
        } else if (!implementorSeen && line.substr(0, implementorKey.size()) == implementorKey) {
            implementorSeen = true;
            info.implementor = unquoted(line.substr(implementorKey.size()));
        } else if (!runtimeSeen && line.substr(0, runtimeKey.size()) == runtimeKey) {
            runtimeSeen = true;
            info.runtimeVersion = unquoted(line.substr(runtimeKey.size()));
        }
    }
    return info;
}

// A line cut by the limit is not read as if it were whole.
ReleaseInfo readReleaseInfo(const std::string& releaseFile) {
    bool cut = false;
    auto text = readBounded(releaseFile, RELEASE_LIMIT, &cut);
    if (!text) return {};
    if (cut) text->resize(text->rfind('\n') == std::string::npos ? 0 : text->rfind('\n') + 1);
    return parseRelease(*text);
}

std::optional<JavaVersion> parseReleaseText(std::string_view text) { return parseRelease(text).version; }

std::optional<JavaVersion> readReleaseVersion(const std::string& releaseFile) { return readReleaseInfo(releaseFile).version; }
