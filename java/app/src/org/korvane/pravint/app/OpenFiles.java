// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.EventQueue;
import java.awt.Frame;
import java.awt.GraphicsEnvironment;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.List;
import java.util.function.Consumer;
import org.korvane.pravint.launcher.InstanceBridge;

// The application's single instance: once it has said it takes files, this
// process owns the instance's bus name, so that a later start hands its files
// here and ends. Files go to the application's handler; files and activations
// bring its front window up.
final class OpenFiles {
    private static Consumer<String[]> handler;  // guarded by OpenFiles.class
    private static boolean onEventThread;  // guarded by OpenFiles.class
    private static Thread serving;  // guarded by OpenFiles.class

    private OpenFiles() {}

    // False when the application was not started by the launcher: nobody
    // would hand files to it then.
    static synchronized boolean register(Consumer<String[]> files, boolean eventThread) {
        if (files == null) throw new NullPointerException("handler");
        Session s = Session.current;
        if (s == null || !s.args.fromLauncher) return false;
        String name = s.args.value("-name");
        if (name == null) return false;
        handler = files;
        onEventThread = eventThread && !GraphicsEnvironment.isHeadless();
        if (serving == null) {
            serving = new Thread(() -> serve(name), "korvane-instance");
            serving.setDaemon(true);
            serving.start();
        }
        return true;
    }

    // -Dkorvane.app.openFiles=CLASS#METHOD: a static method taking String[]
    // (or List<String>) from the application's class path. A setting that
    // names nothing usable is reported and the application runs without it.
    static void fromProperty(ClassLoader loader) {
        String target = System.getProperty(Messages.PROP_OPEN_FILES);
        if (target == null || target.isBlank()) return;
        int hash = target.indexOf('#');
        try {
            if (hash <= 0 || hash == target.length() - 1) throw new IllegalArgumentException(Messages.openFilesForm);
            Class<?> owner = Class.forName(target.substring(0, hash).trim(), false, loader);
            Method method = staticMethod(owner, target.substring(hash + 1).trim());
            method.setAccessible(true);
            boolean list = method.getParameterTypes()[0] == List.class;
            register(files -> invoke(method, list ? List.of(files) : files), true);
        } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
            System.err.println(String.format(Messages.badOpenFiles, target, e));
        }
    }

    private static Method staticMethod(Class<?> owner, String name) throws NoSuchMethodException {
        for (Class<?> type : new Class<?>[] {String[].class, List.class}) {
            try {
                Method m = owner.getDeclaredMethod(name, type);
                if (Modifier.isStatic(m.getModifiers())) return m;
            } catch (NoSuchMethodException e) {
                // Try the other form.
            }
        }
        throw new NoSuchMethodException(Messages.openFilesForm);
    }

    private static void invoke(Method method, Object files) {
        try {
            method.invoke(null, files);
        } catch (InvocationTargetException e) {
            e.getCause().printStackTrace();
        } catch (IllegalAccessException e) {
            e.printStackTrace();
        }
    }

    private static void serve(String officialName) {
        if (InstanceBridge.own(officialName) != 0) return;
        for (InstanceBridge.Request r; (r = InstanceBridge.next()) != null; ) {
            if (r.kind.equals("open") && !r.items.isEmpty()) deliver(r.items.toArray(new String[0]));
            raise();
        }
    }

    private static void deliver(String[] files) {
        Consumer<String[]> h;
        boolean edt;
        synchronized (OpenFiles.class) {
            h = handler;
            edt = onEventThread;
        }
        Runnable call = () -> {
            try {
                h.accept(files.clone());
            } catch (RuntimeException | Error e) {
                // The application's fault; the next request still comes.
                e.printStackTrace();
            }
        };
        if (edt) EventQueue.invokeLater(call);
        else call.run();
    }

    // The window manager is asked through AWT (on X11 a _NET_ACTIVE_WINDOW
    // request). Only once the application's own event thread runs (see AwtWatch).
    private static void raise() {
        if (GraphicsEnvironment.isHeadless() || !AwtWatch.eventThreadStarted()) return;
        EventQueue.invokeLater(() -> {
            Frame front = null;
            for (Frame f : Frame.getFrames()) {
                if (f.isShowing() || (f.isDisplayable() && (f.getExtendedState() & Frame.ICONIFIED) != 0)) front = f;
            }
            if (front == null) return;
            if ((front.getExtendedState() & Frame.ICONIFIED) != 0) {
                front.setExtendedState(front.getExtendedState() & ~Frame.ICONIFIED);
            }
            front.toFront();
            front.requestFocus();
        });
    }
}
