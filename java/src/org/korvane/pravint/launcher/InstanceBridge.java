// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.launcher;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// The running-instance natives of the companion library: the instance's bus
// name, and the requests that later starts send to it. own and next are
// called from one thread, which the requests then come to; each request is
// answered (taken or declined) before the next. Public, so that the
// application launcher jar (another package) shares this class.
public final class InstanceBridge {
    private InstanceBridge() {}

    // What another process asked for.
    public static final class Request {
        public final String kind;  // "open", "activate" or "action"
        public final String startupId;  // empty when none came
        public final String activationToken;  // empty when none came
        public final List<String> items;  // the file names as given, or the action's name
        // Each file's absolute path where the request had URIs, else the names.
        public final List<String> paths;

        Request(byte[][] parts) {
            kind = text(parts[0]);
            startupId = text(parts[1]);
            activationToken = text(parts[2]);
            int count = Math.min(parts.length - 4, Integer.parseInt(text(parts[3])));
            items = texts(parts, 4, 4 + count);
            paths = parts.length == 4 + 2 * count ? texts(parts, 4 + count, parts.length) : items;
        }

        private static List<String> texts(byte[][] parts, int from, int to) {
            List<String> list = new ArrayList<>();
            for (byte[] item : Arrays.copyOfRange(parts, from, to)) list.add(text(item));
            return List.copyOf(list);
        }

        // D-Bus strings are UTF-8, whatever the platform's charset.
        private static String text(byte[] bytes) {
            return new String(bytes, StandardCharsets.UTF_8);
        }
    }

    // 0: this process owns the instance's name now (made of the application
    // id when there is one, else of the official name); 1: another process
    // does; -1: no session bus, or the natives are not bound.
    public static int own(String officialName, String appId) {
        // Where no session bus is announced, GIO would try to start one.
        String runtimeDir = System.getenv("XDG_RUNTIME_DIR");
        if (System.getenv("DBUS_SESSION_BUS_ADDRESS") == null
                && (runtimeDir == null || !new java.io.File(runtimeDir, "bus").exists())) {
            return -1;
        }
        try {
            // The launcher's bytes for the name: the platform charset.
            return _own_instance_name(officialName.getBytes(), appId == null ? new byte[0] : appId.getBytes());
        } catch (LinkageError e) {
            return -1;
        }
    }

    // Blocks until the next request; null when there is none to wait for.
    public static Request next() {
        byte[][] parts;
        try {
            parts = _next_instance_request();
        } catch (LinkageError e) {
            return null;
        }
        if (parts == null || parts.length < 4) return null;
        try {
            return new Request(parts);
        } catch (NumberFormatException e) {
            return null;
        }
    }

    // Answers the request next() gave: taken when declined is null, else
    // refused with that reason, and the other start then runs on its own.
    public static void answer(String declined) {
        try {
            _answer_instance_request(declined == null ? null : declined.getBytes(StandardCharsets.UTF_8));
        } catch (LinkageError e) {
            // Not bound: there is no request to answer.
        }
    }

    // Gives the name up, from any thread: this instance is ending.
    public static void release() {
        try {
            _release_instance_name();
        } catch (LinkageError e) {
            // Not bound: there is no name.
        }
    }

    // Ends the desktop's launch feedback for this startup ID (X11), or for
    // the one this process was started with when it is empty. True when sent.
    public static boolean completeStartup(String startupId) {
        try {
            return _complete_startup(startupId == null ? new byte[0] : startupId.getBytes(StandardCharsets.UTF_8));
        } catch (LinkageError e) {
            return false;
        }
    }

    private static native int _own_instance_name(byte[] officialName, byte[] appId);
    private static native byte[][] _next_instance_request();
    private static native void _answer_instance_request(byte[] declined);
    private static native void _release_instance_name();
    private static native boolean _complete_startup(byte[] startupId);
}
