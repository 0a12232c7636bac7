// SPDX-License-Identifier: Apache-2.0
// The instance's bus name. '-' is legal in bus names, but D-Bus advises
// against it and GLib derives object paths from the name that cannot hold
// it, so a desktop's activation through GLib would fail on such a name.
#include "desktop/dbus/busName.h"


namespace {

// The D-Bus limit on any bus name.
constexpr size_t MAX_BUS_NAME = 255;

bool busNameByte(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

// Each element as a bus name allows it; the elements joined with '.'.
std::string cleanElements(const std::string& text) {
    std::string name;
    size_t start = 0;
    while (start <= text.size()) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) dot = text.size();
        std::string element = text.substr(start, dot - start);
        for (char& c : element)
            if (!busNameByte(static_cast<unsigned char>(c))) c = '_';
        if (element.empty() || (element[0] >= '0' && element[0] <= '9')) element = std::string(1, '_') + element;
        if (!name.empty()) name += '.';
        name += element;
        start = dot + 1;
    }
    if (name.size() > MAX_BUS_NAME) {
        name.resize(MAX_BUS_NAME);
        while (!name.empty() && name.back() == '.') name.pop_back();
    }
    return name;
}

}  // namespace

std::string busNameOfAppId(const char* appId) {
    if (!appId) return {};
    std::string id = appId;
    // At least two elements of the id's own: a single word is no id.
    if (id.find('.') == std::string::npos || id.front() == '.' || id.back() == '.') return {};
    return cleanElements(id);
}

std::string instanceBusName(const char* officialName, const char* appId) {
    std::string fromId = busNameOfAppId(appId);
    return fromId.empty() ? cleanElements(gdbusBusName(officialName)) : fromId;
}

std::string gdbusBusName(const char* officialName) {
    std::string name = std::string(GDBUS_SERVICE) + "." + (officialName ? officialName : "");
    for (char& c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        bool allowed = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
                       b == '.';
        if (!allowed) c = '_';
    }
    return name;
}

std::string applicationObjectPath(const std::string& busName) {
    std::string path = "/" + busName;
    for (char& c : path) {
        if (c == '.') c = '/';
        else if (c == '-') c = '_';
    }
    return path;
}
