// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.Toolkit;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.util.List;
import org.korvane.pravint.launcher.DesktopBus;

// The standard desktop APIs on today's Linux desktops, for an application
// that does not change its code: SystemTray/TrayIcon as StatusNotifierItems,
// displayMessage as a notification, Taskbar as Unity's LauncherEntry, and
// Desktop.browse/open/mail through the portal or xdg-open. The desktop's
// colour scheme is read before main, as a system property.
//
// The toolkit has no hook for its peers, so this class is named among the
// assistive technologies, which the toolkit loads right after it exists and
// before the application can reach any of these APIs; it then puts its own
// peers where AWT looks for them: the Desktop and Taskbar objects AWT keeps
// per application, and a TrayIcon's peer set just before AWT would make one.
// Each part can be turned off by the installation: -Dkorvane.desktop.NAME=off.
public final class DesktopIntegration {
    private static final String AT_PROPERTY = "javax.accessibility.assistive_technologies";
    static final String COLOR_SCHEME = "korvane.desktop.colorScheme";

    // The installation's desktop entry, without ".desktop" (the launcher's
    // file name, as its entry is named), and the application's name.
    static volatile String desktopEntry = "";
    static volatile String appName = "";

    // Called by the toolkit, once it exists.
    public DesktopIntegration() {
        try {
            Toolkit toolkit = Toolkit.getDefaultToolkit();
            if (!toolkit.getClass().getName().equals("sun.awt.X11.XToolkit")) return;
            if (enabled("links")) DesktopLinks.install();
            if (enabled("taskbar")) TaskbarEntry.install();
            if (enabled("tray")) TrayItems.install();
        } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
            // Not opened to this jar, or another JDK's insides: AWT stays as it is.
            if (Boolean.getBoolean("korvane.desktop.debug")) e.printStackTrace();
        }
    }

    // Before the application's main: the colour scheme, and this class named
    // for the toolkit. Nothing here starts the toolkit.
    static void install(String launcher, String name) {
        String file = launcher == null ? "" : new java.io.File(launcher).getName();
        desktopEntry = System.getProperty("korvane.desktop.entry", file);
        appName = name != null ? name : file;
        if (enabled("colors") && System.getProperty(COLOR_SCHEME) == null) readColorScheme();
        if (Boolean.getBoolean("java.awt.headless")) return;
        if (!(enabled("links") || enabled("taskbar") || enabled("tray"))) return;
        try {
            String named = System.getProperty(AT_PROPERTY);
            String self = DesktopIntegration.class.getName();
            // WindowIdentity has put the configured technologies here already
            // when it is on; otherwise they are named beside this one.
            if (named == null) named = WindowIdentity.configuredTechnologies();
            System.setProperty(AT_PROPERTY, named == null || named.trim().isEmpty() ? self : named + "," + self);
        } catch (SecurityException e) {
            // A policy that denies it: the APIs stay AWT's.
        }
    }

    // The installation's switch for one part: on unless -Dkorvane.desktop.NAME=off (or false).
    static boolean enabled(String part) {
        String value = System.getProperty("korvane.desktop." + part);
        if (value == null) return true;
        value = value.trim();
        return !(value.equalsIgnoreCase("off") || value.equalsIgnoreCase("false") || value.equals("0"));
    }

    // The portal's org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no preference.
    private static void readColorScheme() {
        String portal = "org.freedesktop.portal.Desktop";
        if (!DesktopBus.hasOwner(portal)) return;
        String path = "/org/freedesktop/portal/desktop";
        String iface = "org.freedesktop.portal.Settings";
        String args = "('org.freedesktop.appearance', 'color-scheme')";
        List<String> reply = DesktopBus.call(portal, path, iface, "ReadOne", args, 1000, null);
        // Portals before ReadOne answer Read, with the value in one more variant.
        if (reply == null) reply = DesktopBus.call(portal, path, iface, "Read", args, 1000, null);
        if (reply == null || reply.isEmpty()) return;
        String scheme = colorSchemeName(reply.get(0));
        try {
            if (scheme != null) System.setProperty(COLOR_SCHEME, scheme);
        } catch (SecurityException e) {
            // Denied: the application cannot read it then either.
        }
    }

    // The name for the printed value (<uint32 1>, or <<uint32 1>> from Read).
    static String colorSchemeName(String printed) {
        String digits = printed.replaceAll("[<>\\s]|uint32", "");
        switch (digits) {
            case "1": return "dark";
            case "2": return "light";
            case "0": return "default";
            default: return null;
        }
    }

    // --- Reflection over AWT's insides (opened to this jar by its manifest) ---

    static Field field(Class<?> type, String name) throws NoSuchFieldException {
        Field f = type.getDeclaredField(name);
        f.setAccessible(true);
        return f;
    }

    // AWT's per-application table (sun.awt.AppContext), where it keeps its
    // Desktop, its Taskbar and the tray's icons.
    static Object appContext() throws ReflectiveOperationException {
        return Class.forName("sun.awt.AppContext").getMethod("getAppContext").invoke(null);
    }

    static Object appContextGet(Object key) throws ReflectiveOperationException {
        Object context = appContext();
        return context.getClass().getMethod("get", Object.class).invoke(context, key);
    }

    static void appContextPut(Object key, Object value) throws ReflectiveOperationException {
        Object context = appContext();
        context.getClass().getMethod("put", Object.class, Object.class).invoke(context, key, value);
    }

    // An object of an AWT class whose constructor would make AWT's own peer.
    static <T> T allocate(Class<T> type) throws ReflectiveOperationException {
        Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
        Object unsafe = field(unsafeClass, "theUnsafe").get(null);
        return type.cast(unsafeClass.getMethod("allocateInstance", Class.class).invoke(unsafe, type));
    }

    // An implementation of one of AWT's peer interfaces (not exported, so
    // not compiled against): the handler gets each call by name; default
    // methods the handler does not take keep their own behaviour.
    static Object peer(String interfaceName, InvocationHandler handler) throws ClassNotFoundException {
        Class<?> type = Class.forName(interfaceName);
        InvocationHandler withDefaults = (proxy, method, args) -> {
            if (method.getDeclaringClass() == Object.class) return objectMethod(proxy, method, args);
            return handler.invoke(proxy, method, args);
        };
        return Proxy.newProxyInstance(DesktopIntegration.class.getClassLoader(), new Class<?>[] {type}, withDefaults);
    }

    private static Object objectMethod(Object proxy, Method method, Object[] args) {
        switch (method.getName()) {
            case "equals": return proxy == args[0];
            case "hashCode": return System.identityHashCode(proxy);
            default: return proxy.getClass().getName() + "@" + Integer.toHexString(System.identityHashCode(proxy));
        }
    }

    // What a handler returns for a method it does not take: the default
    // method's own result where it has one, else the zero of its type.
    static Object fallback(Object proxy, Method method, Object[] args) throws Throwable {
        if (method.isDefault()) return InvocationHandler.invokeDefault(proxy, method, args);
        Class<?> r = method.getReturnType();
        if (r == boolean.class) return false;
        if (r == int.class) return 0;
        if (r == long.class) return 0L;
        return null;
    }
}
