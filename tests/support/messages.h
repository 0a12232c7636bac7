// SPDX-License-Identifier: Apache-2.0
// The launcher's texts as tests expect them: every expected text is built
// from the messages header, never copied into a test.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "shared/messages.h"

namespace kt {

// printf-style, as the launcher fills its texts.
inline std::string text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string text(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) vsnprintf(out.data(), out.size(), fmt, ap);
    va_end(ap);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// A message as --launcher.suppressErrors (or the console fallback) writes it.
inline std::string consoleMessage(const std::string& title, const std::string& message) {
    return title + ":\n" + message + "\n";
}

// The text of the no-Java message for the places searched (their lines joined).
inline std::string noJavaText(const std::string& searched, const char* name = "Korvane") {
    return text(noVMMsg, name, searched.c_str());
}

// One line of the no-Java message: a place and why it gave nothing.
inline std::string place(const std::string& what, const std::string& reason) {
    return text(placeLine, what.c_str(), reason.c_str());
}
inline std::string place(const std::string& what, const char* tag, const std::string& reason) {
    return text(taggedPlaceLine, what.c_str(), tag, reason.c_str());
}

// The console form of the no-Java message for these lines of places.
inline std::string noJavaMessage(const std::string& lines, const char* name = "Korvane") {
    return consoleMessage(name, noJavaText(lines, name));
}

}  // namespace kt
