// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.launcher;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// The running-instance natives of the companion library: the instance's bus
// name, and the requests that later starts send to it. Both calls are made
// from one thread, which the requests then come to. Public, so that the
// application launcher jar (another package) shares this class.
public final class InstanceBridge {
    private InstanceBridge() {}

    // What another process asked for.
    public static final class Request {
        public final String kind;  // "open", "activate" or "action"
        public final String startupId;  // empty when none came
        public final String activationToken;  // empty when none came
        public final List<String> items;  // the file names as given, or the action's name

        Request(byte[][] parts) {
            kind = text(parts[0]);
            startupId = text(parts[1]);
            activationToken = text(parts[2]);
            List<String> list = new ArrayList<>();
            for (byte[] item : Arrays.copyOfRange(parts, 3, parts.length)) list.add(text(item));
            items = List.copyOf(list);
        }

        // D-Bus strings are UTF-8, whatever the platform's charset.
        private static String text(byte[] bytes) {
            return new String(bytes, StandardCharsets.UTF_8);
        }
    }

    // 0: this process owns the name of the official name now; 1: another
    // process does; -1: no session bus, or the natives are not bound.
    public static int own(String officialName) {
        // Where no session bus is announced, GIO would try to start one.
        String runtimeDir = System.getenv("XDG_RUNTIME_DIR");
        if (System.getenv("DBUS_SESSION_BUS_ADDRESS") == null
                && (runtimeDir == null || !new java.io.File(runtimeDir, "bus").exists())) {
            return -1;
        }
        try {
            // The launcher's bytes for the name: the platform charset.
            return _own_instance_name(officialName.getBytes());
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
        return parts == null || parts.length < 3 ? null : new Request(parts);
    }

    private static native int _own_instance_name(byte[] officialName);
    private static native byte[][] _next_instance_request();
}
