// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.launcher;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// The session bus through the companion library's natives and the GIO in the
// process, for the desktop services of a Java side: calls, signals, exported
// objects. Values go out in GVariant's text form (see text()) and come back
// as their leaves: strings as they are, numbers and booleans as printed, a
// variant as one printed leaf. Public, so that the application launcher jar
// (another package) shares this class.
public final class DesktopBus {
    private DesktopBus() {}

    // A method call to one of the exported objects, or a signal.
    public static final class Event {
        public final boolean call;
        public final long serial;
        public final String sender, path, iface, member;
        public final List<String> leaves;

        Event(String[] parts) {
            call = parts[0].equals("call");
            serial = Long.parseLong(parts[1]);
            sender = parts[2];
            path = parts[3];
            iface = parts[4];
            member = parts[5];
            leaves = List.of(Arrays.copyOfRange(parts, 6, parts.length));
        }

        public String leaf(int i) {
            return i < leaves.size() ? leaves.get(i) : "";
        }
    }

    private static volatile Boolean open;

    // True once the bus is there (and the natives are bound); asked once.
    public static boolean open() {
        Boolean known = open;
        if (known != null) return known;
        synchronized (DesktopBus.class) {
            if (open == null) open = announced() && tryOpen();
            return open;
        }
    }

    private static boolean tryOpen() {
        try {
            return _bus_open() == 0;
        } catch (LinkageError e) {
            return false;
        }
    }

    // Where no session bus is announced, GIO would try to start one.
    private static boolean announced() {
        String runtimeDir = System.getenv("XDG_RUNTIME_DIR");
        return System.getenv("DBUS_SESSION_BUS_ADDRESS") != null
                || (runtimeDir != null && new java.io.File(runtimeDir, "bus").exists());
    }

    // The reply's leaves; null when the call failed (`why`, when given, gets the reason).
    public static List<String> call(String dest, String path, String iface, String method, String args,
                                    int timeoutMs, StringBuilder why) {
        if (!open()) {
            if (why != null) why.append("no session bus");
            return null;
        }
        byte[][] parts = _bus_call(bytes(dest), bytes(path), bytes(iface), bytes(method), bytes(args), timeoutMs);
        if (parts == null || parts.length == 0) return null;
        String[] texts = texts(parts);
        if (!texts[0].isEmpty()) {
            if (why != null) why.append(texts[0]);
            return null;
        }
        return List.of(Arrays.copyOfRange(texts, 1, texts.length));
    }

    public static boolean hasOwner(String name) {
        List<String> reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", "(" + text(name) + ",)", 2000, null);
        return reply != null && reply.size() == 1 && reply.get(0).equals("true");
    }

    public static boolean emit(String dest, String path, String iface, String signal, String args) {
        return open() && _bus_emit(bytes(dest), bytes(path), bytes(iface), bytes(signal), bytes(args)) == 0;
    }

    // The registration's id, 0 when it failed.
    public static int export(String path, String xml, String iface) {
        return open() ? _bus_export(bytes(path), bytes(xml), bytes(iface)) : 0;
    }

    public static void unexport(int id) {
        if (open() && id > 0) _bus_unexport(id);
    }

    public static boolean setProperty(String path, String iface, String name, String value) {
        return open() && _bus_set_property(bytes(path), bytes(iface), bytes(name), bytes(value)) == 0;
    }

    public static int subscribe(String sender, String iface, String member, String path) {
        return open() ? _bus_subscribe(bytes(sender), bytes(iface), bytes(member), bytes(path)) : 0;
    }

    // The next call or signal; null when none came within the time.
    public static Event next(int timeoutMs) {
        if (!open()) return null;
        byte[][] parts = _bus_next(timeoutMs);
        return parts == null || parts.length < 6 ? null : new Event(texts(parts));
    }

    public static void reply(long serial, String args) {
        _bus_reply(serial, bytes(args), null);
    }

    public static void fail(long serial, String errorName) {
        _bus_reply(serial, null, bytes(errorName));
    }

    public static String uniqueName() {
        byte[] name = open() ? _bus_unique_name() : null;
        return name == null ? null : new String(name, StandardCharsets.UTF_8);
    }

    // A string in GVariant's text form: quoted, with every character that
    // could end or bend the text escaped.
    public static String text(String s) {
        StringBuilder sb = new StringBuilder(s.length() + 2).append('\'');
        for (int i = 0; i < s.length(); ) {
            int c = s.codePointAt(i);
            i += Character.charCount(c);
            if (c == '\'' || c == '\\') sb.append('\\').appendCodePoint(c);
            else if (c < 0x20 || c == 0x7f) sb.append(String.format("\\u%04x", c));
            else sb.appendCodePoint(c);
        }
        return sb.append('\'').toString();
    }

    // A string array in the text form, typed so that an empty one parses.
    public static String strings(List<String> items) {
        List<String> quoted = new ArrayList<>();
        for (String s : items) quoted.add(text(s));
        return "@as [" + String.join(", ", quoted) + "]";
    }

    private static byte[] bytes(String s) {
        return s == null ? null : s.getBytes(StandardCharsets.UTF_8);
    }

    private static String[] texts(byte[][] parts) {
        String[] texts = new String[parts.length];
        for (int i = 0; i < parts.length; i++) texts[i] = new String(parts[i], StandardCharsets.UTF_8);
        return texts;
    }

    private static native int _bus_open();
    private static native byte[][] _bus_call(byte[] dest, byte[] path, byte[] iface, byte[] method, byte[] args,
                                             int timeoutMs);
    private static native int _bus_emit(byte[] dest, byte[] path, byte[] iface, byte[] signal, byte[] args);
    private static native int _bus_export(byte[] path, byte[] xml, byte[] iface);
    private static native void _bus_unexport(int id);
    private static native int _bus_set_property(byte[] path, byte[] iface, byte[] name, byte[] value);
    private static native int _bus_subscribe(byte[] sender, byte[] iface, byte[] member, byte[] path);
    private static native byte[][] _bus_next(int timeoutMs);
    private static native void _bus_reply(long serial, byte[] args, byte[] error);
    private static native byte[] _bus_unique_name();
}
