// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.Desktop;
import java.io.File;
import java.io.IOException;
import java.lang.reflect.Constructor;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URI;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.korvane.pravint.launcher.DesktopBus;

// Desktop.browse and mail through the desktop portal's OpenURI when it is on
// the bus, else through xdg-open; Desktop.open through xdg-open. Every other
// action stays AWT's (its own peer made the first time one is used).
final class DesktopLinks {
    static final String PORTAL = "org.freedesktop.portal.Desktop";
    private static final String PORTAL_PATH = "/org/freedesktop/portal/desktop";
    private static final String OPEN_URI = "org.freedesktop.portal.OpenURI";

    private Object awtPeer;  // AWT's own, once needed

    private DesktopLinks() {}

    static void install() throws ReflectiveOperationException {
        // The application has its own already (it reached Desktop first): keep it.
        if (DesktopIntegration.appContextGet(Desktop.class) != null) return;
        DesktopLinks links = new DesktopLinks();
        Object peer = DesktopIntegration.peer("java.awt.peer.DesktopPeer", links::invoke);
        Desktop desktop = DesktopIntegration.allocate(Desktop.class);
        DesktopIntegration.field(Desktop.class, "peer").set(desktop, peer);
        DesktopIntegration.appContextPut(Desktop.class, desktop);
    }

    private Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
        String name = method.getName();
        if (name.equals("isSupported") && args[0] instanceof Desktop.Action) {
            Desktop.Action action = (Desktop.Action) args[0];
            if (ours(action) && available()) return true;
        } else if (name.equals("browse") && args.length == 1) {
            openUri((URI) args[0]);
            return null;
        } else if (name.equals("mail") && args.length == 1) {
            openUri((URI) args[0]);
            return null;
        } else if (name.equals("open") && args.length == 1 && args[0] instanceof File) {
            // The portal's OpenURI refuses file: URIs, and its OpenFile takes a
            // descriptor; xdg-open goes through that portal itself in a sandbox.
            runXdgOpen(((File) args[0]).getAbsolutePath());
            return null;
        }
        Object awt = awtPeer();
        if (awt == null) return DesktopIntegration.fallback(proxy, method, args);
        try {
            return method.invoke(awt, args);
        } catch (InvocationTargetException e) {
            throw e.getCause();
        }
    }

    private static boolean ours(Desktop.Action action) {
        return action == Desktop.Action.BROWSE || action == Desktop.Action.OPEN || action == Desktop.Action.MAIL;
    }

    // What these actions need: the portal, or xdg-open on the PATH.
    static boolean available() {
        if (DesktopBus.hasOwner(PORTAL)) return true;
        String path = System.getenv("PATH");
        if (path == null) return false;
        for (String dir : path.split(File.pathSeparator)) {
            if (!dir.isEmpty() && new File(dir, "xdg-open").canExecute()) return true;
        }
        return false;
    }

    private synchronized Object awtPeer() {
        if (awtPeer == null) {
            try {
                Constructor<?> c = Class.forName("sun.awt.X11.XDesktopPeer").getDeclaredConstructor();
                c.setAccessible(true);
                awtPeer = c.newInstance();
            } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
                return null;
            }
        }
        return awtPeer;
    }

    // Hands the URI to the desktop: the portal when it runs, else xdg-open.
    static void openUri(URI uri) throws IOException {
        if (uri.getScheme() == null) throw new IOException("Not an absolute URI: " + uri);
        String text = uri.toString();
        if (DesktopBus.hasOwner(PORTAL)) {
            StringBuilder why = new StringBuilder();
            // "" for the parent window: the portal then places its chooser itself.
            String args = "('', " + DesktopBus.text(text) + ", @a{sv} {})";
            List<String> reply = DesktopBus.call(PORTAL, PORTAL_PATH, OPEN_URI, "OpenURI", args, 25000, why);
            if (reply != null) return;
            // A portal that refuses the URI: xdg-open may still know it.
        }
        runXdgOpen(text);
    }

    // xdg-open with the URI or absolute path as its one argument (never
    // through a shell; neither can be taken for an option). Its failure is reported;
    // one that is still running after two seconds has started something.
    private static void runXdgOpen(String uri) throws IOException {
        Process p;
        try {
            p = new ProcessBuilder("xdg-open", uri).redirectErrorStream(true)
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        } catch (IOException e) {
            throw new IOException("Cannot open " + uri + ": no portal and no xdg-open", e);
        }
        try {
            if (p.waitFor(2, TimeUnit.SECONDS) && p.exitValue() != 0)
                throw new IOException("xdg-open failed for " + uri + " (exit code " + p.exitValue() + ")");
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
