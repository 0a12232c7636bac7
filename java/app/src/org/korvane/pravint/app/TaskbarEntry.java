// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.Taskbar;
import java.lang.reflect.Method;
import java.util.LinkedHashMap;
import java.util.Map;
import org.korvane.pravint.launcher.DesktopBus;

// Taskbar progress, badge and attention as Unity's LauncherEntry: an Update
// signal for the installation's desktop entry (application://ID.desktop),
// which docks and Plasma's task manager read whatever the desktop's name.
final class TaskbarEntry {
    static final String IFACE = "com.canonical.Unity.LauncherEntry";

    // What the entry shows now, sent whole with each change.
    private final Map<String, String> state = new LinkedHashMap<>();
    private final String path;

    private TaskbarEntry(String path) {
        this.path = path;
    }

    static void install() throws ReflectiveOperationException {
        if (DesktopIntegration.desktopEntry.isEmpty()) return;
        if (DesktopIntegration.appContextGet(Taskbar.class) != null) return;
        if (!DesktopBus.open()) return;
        TaskbarEntry entry = new TaskbarEntry("/org/korvane/launcherentry/" + Math.abs(DesktopIntegration.desktopEntry.hashCode()));
        Object peer = DesktopIntegration.peer("java.awt.peer.TaskbarPeer", entry::invoke);
        Taskbar taskbar = DesktopIntegration.allocate(Taskbar.class);
        DesktopIntegration.field(Taskbar.class, "peer").set(taskbar, peer);
        // Ours is in place before AWT is told the taskbar is there, so AWT never makes its own.
        DesktopIntegration.appContextPut(Taskbar.class, taskbar);
        Class<?> awtPeer = Class.forName("sun.awt.X11.XTaskbarPeer");
        DesktopIntegration.field(awtPeer, "initExecuted").setBoolean(null, true);
        DesktopIntegration.field(awtPeer, "nativeLibraryLoaded").setBoolean(null, true);
        DesktopIntegration.field(awtPeer, "isUnity").setBoolean(null, true);
    }

    private Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
        switch (method.getName()) {
            case "isSupported":
                return supported((Taskbar.Feature) args[0]);
            case "setProgressValue":
                progress((Integer) args[0]);
                return null;
            case "setIconBadge":
                badge((String) args[0]);
                return null;
            case "requestUserAttention":
                update("urgent", String.valueOf((Boolean) args[0]));
                return null;
            default:
                return DesktopIntegration.fallback(proxy, method, args);
        }
    }

    static boolean supported(Taskbar.Feature feature) {
        return feature == Taskbar.Feature.PROGRESS_VALUE || feature == Taskbar.Feature.ICON_BADGE_NUMBER
                || feature == Taskbar.Feature.ICON_BADGE_TEXT || feature == Taskbar.Feature.USER_ATTENTION;
    }

    // 0 to 100 shows the progress, anything else hides it (Taskbar's contract).
    private synchronized void progress(int value) {
        boolean visible = value >= 0 && value <= 100;
        if (visible) state.put("progress", "<" + (value / 100.0) + ">");
        state.put("progress-visible", "<" + visible + ">");
        send();
    }

    // A number shows as the count; null, empty or text that is not a number hides it.
    private synchronized void badge(String text) {
        Long count = null;
        try {
            if (text != null) count = Long.parseLong(text.trim());
        } catch (NumberFormatException e) {
            // Not a count: LauncherEntry has nothing else to show.
        }
        if (count != null) state.put("count", "<int64 " + count + ">");
        state.put("count-visible", "<" + (count != null) + ">");
        send();
    }

    private synchronized void update(String key, String value) {
        state.put(key, "<" + value + ">");
        send();
    }

    private void send() {
        StringBuilder props = new StringBuilder("@a{sv} {");
        boolean first = true;
        for (Map.Entry<String, String> e : state.entrySet()) {
            if (!first) props.append(", ");
            first = false;
            props.append(DesktopBus.text(e.getKey())).append(": ").append(e.getValue());
        }
        props.append('}');
        String uri = "application://" + DesktopIntegration.desktopEntry + ".desktop";
        DesktopBus.emit(null, path, IFACE, "Update", "(" + DesktopBus.text(uri) + ", " + props + ")");
    }
}
