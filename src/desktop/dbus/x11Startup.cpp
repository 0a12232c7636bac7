// SPDX-License-Identifier: Apache-2.0
// The X11 startup-notification "remove" message: split into 20-byte client
// messages to the root window, the first of type _NET_STARTUP_INFO_BEGIN, the
// rest _NET_STARTUP_INFO, the last one holding the terminating zero byte.
#include "desktop/dbus/x11Startup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "desktop/libs/libs.h"
#include "shared/dl.h"

namespace {

struct Display;
using Window = unsigned long;
using Atom = unsigned long;

constexpr int CLIENT_MESSAGE = 33;
constexpr long PROPERTY_CHANGE_MASK = 1L << 22;

// XClientMessageEvent's published layout, inside XEvent's 24 longs.
struct ClientMessage {
    int type;
    unsigned long serial;
    int sendEvent;
    Display* display;
    Window window;
    Atom messageType;
    int format;
    // Long-aligned, as in Xlib's union of 20 chars, 10 shorts and 5 longs.
    union {
        char bytes[20];
        long longs[5];
    } data;
};
union XEventSpace {
    ClientMessage message;
    long pad[24];
};

// A table of its own: the shared X11 record is cleared and refilled with each
// load of the window system, which may happen on another thread meanwhile.
struct X11Api {
    Display* (*XOpenDisplay)(const char* name);
    int (*XCloseDisplay)(Display* display);
    Window (*XDefaultRootWindow)(Display* display);
    Atom (*XInternAtom)(Display* display, const char* name, int onlyIfExists);
    Window (*XCreateSimpleWindow)(Display* display, Window parent, int x, int y, unsigned width, unsigned height,
                                  unsigned borderWidth, unsigned long border, unsigned long background);
    int (*XDestroyWindow)(Display* display, Window window);
    int (*XSendEvent)(Display* display, Window window, int propagate, long mask, XEventSpace* event);
    int (*XFlush)(Display* display);
};
X11Api xlib;

#define KV_FN(name) {reinterpret_cast<void**>(&xlib.name), #name, 1}
const FN_TABLE x11Rows[] = {
    KV_FN(XOpenDisplay), KV_FN(XCloseDisplay), KV_FN(XDefaultRootWindow), KV_FN(XInternAtom),
    KV_FN(XCreateSimpleWindow), KV_FN(XDestroyWindow), KV_FN(XSendEvent), KV_FN(XFlush),
    {nullptr, nullptr, 0},
};
#undef KV_FN

bool loadX11() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        void* lib = loadLibrary("libX11.so.6");
        ok = lib && loadGtkSymbols(lib, x11Rows) == 0;
    });
    return ok;
}

}  // namespace

std::string startupRemoveMessage(const std::string& startupId) {
    std::string value;
    for (char c : startupId) {
        if (c == '"' || c == '\\') value += '\\';
        value += c;
    }
    return "remove: ID=\"" + value + "\"";
}

bool sendStartupRemove(const std::string& startupId) {
    const char* name = getenv("DISPLAY");
    if (startupId.empty() || !name || !*name || !loadX11()) return false;
    Display* display = xlib.XOpenDisplay(name);
    if (!display) return false;
    Window root = xlib.XDefaultRootWindow(display);
    // The messages name a window of the sender's; an unmapped one does.
    Window from = xlib.XCreateSimpleWindow(display, root, -100, -100, 1, 1, 0, 0, 0);
    Atom begin = xlib.XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", 0);
    Atom more = xlib.XInternAtom(display, "_NET_STARTUP_INFO", 0);
    const std::string text = startupRemoveMessage(startupId);
    // Sent with its zero byte, which ends the message.
    const size_t length = text.size() + 1;
    for (size_t at = 0; at < length; at += 20) {
        XEventSpace event{};
        event.message.type = CLIENT_MESSAGE;
        event.message.display = display;
        event.message.window = from;
        event.message.messageType = at == 0 ? begin : more;
        event.message.format = 8;
        memcpy(event.message.data.bytes, text.c_str() + at, std::min<size_t>(20, length - at));
        xlib.XSendEvent(display, root, 0, PROPERTY_CHANGE_MASK, &event);
    }
    xlib.XDestroyWindow(display, from);
    xlib.XFlush(display);
    xlib.XCloseDisplay(display);
    return true;
}
