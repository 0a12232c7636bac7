// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.EventQueue;
import java.awt.GraphicsEnvironment;
import java.io.File;
import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.ClosedWatchServiceException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardWatchEventKinds;
import java.nio.file.WatchEvent;
import java.nio.file.WatchKey;
import java.nio.file.WatchService;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

// Tells the application that the installation it runs from was upgraded
// underneath it. A package manager replaces each file by renaming a new copy
// over it, so the folders of the installation see entries created, replaced
// or removed. The JDK's watch service is inotify on Linux: the thread sleeps
// in the kernel until something changes, and a burst of changes (one upgrade
// writes hundreds of files) ends in one call of the handler once it is quiet.
// Nothing is watched until the application registers a handler.
final class Updates {
    // Quiet time that ends a burst: dpkg and rpm replace files back to back.
    static final long SETTLE_MS = 700;

    private static Runnable handler;  // guarded by Updates.class
    private static boolean onEventThread;  // guarded by Updates.class
    private static Thread watching;  // guarded by Updates.class
    private static String launcherName;  // set before the watch starts

    private Updates() {}

    // False when the application was not started by the launcher: there is
    // no installation to watch then.
    static synchronized boolean register(Runnable updated) {
        if (updated == null) throw new NullPointerException("handler");
        Session s = Session.current;
        if (s == null || !s.args.fromLauncher) return false;
        File root = installation(s);
        if (root == null) return false;
        handler = updated;
        onEventThread = !GraphicsEnvironment.isHeadless();
        if (watching == null) {
            WatchService service;
            try {
                service = FileSystems.getDefault().newWatchService();
                watchTree(service, root.toPath());
            } catch (IOException | RuntimeException e) {
                System.err.println(String.format(Messages.cannotWatch, root, e));
                return false;
            }
            watching = new Thread(() -> serve(service), "korvane-updates");
            watching.setDaemon(true);
            watching.start();
        }
        return true;
    }

    // -Dkorvane.app.updated=CLASS#METHOD: a static method without parameters
    // from the application's class path. A setting that names nothing usable
    // is reported and the application runs without it.
    static void fromProperty(ClassLoader loader) {
        String target = System.getProperty(Messages.PROP_UPDATED);
        if (target == null || target.isBlank()) return;
        int hash = target.indexOf('#');
        try {
            if (hash <= 0 || hash == target.length() - 1) throw new IllegalArgumentException(Messages.updatedForm);
            Class<?> owner = Class.forName(target.substring(0, hash).trim(), false, loader);
            Method method = owner.getDeclaredMethod(target.substring(hash + 1).trim());
            if (!Modifier.isStatic(method.getModifiers())) throw new NoSuchMethodException(Messages.updatedForm);
            method.setAccessible(true);
            register(() -> invoke(method));
        } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
            System.err.println(String.format(Messages.badUpdated, target, e));
        }
    }

    private static void invoke(Method method) {
        try {
            method.invoke(null);
        } catch (InvocationTargetException e) {
            e.getCause().printStackTrace();
        } catch (IllegalAccessException e) {
            e.printStackTrace();
        }
    }

    // The launcher's own folder (the launcher's path resolved through links,
    // as /usr/bin/NAME leads to /opt/NAME/NAME).
    private static File installation(Session s) {
        String launcher = s.args.value("-launcher");
        if (launcher == null) return null;
        try {
            Path real = new File(launcher).toPath().toRealPath();
            Path parent = real.getParent();
            launcherName = real.getFileName().toString();
            return parent == null ? null : parent.toFile();
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    // The installation's own folders; a bundled runtime's legal and include
    // folders change with it, so one watch each on every folder is enough.
    private static void watchTree(WatchService service, Path root) throws IOException {
        try (Stream<Path> folders = Files.walk(root)) {
            for (Path p : (Iterable<Path>) folders::iterator) {
                if (Files.isDirectory(p)) register(service, p);
            }
        }
    }

    private static void register(WatchService service, Path folder) {
        try {
            folder.register(service, StandardWatchEventKinds.ENTRY_CREATE, StandardWatchEventKinds.ENTRY_DELETE,
                    StandardWatchEventKinds.ENTRY_MODIFY);
        } catch (IOException | RuntimeException e) {
            // A folder that went away or cannot be read: the others still tell.
        }
    }

    private static void serve(WatchService service) {
        try {
            while (true) {
                // Blocks until the first change; then waits for the burst to end.
                WatchKey key = service.take();
                boolean upgraded = false;
                do {
                    upgraded |= drain(service, key);
                } while ((key = service.poll(SETTLE_MS, TimeUnit.MILLISECONDS)) != null);
                if (upgraded) deliver();
            }
        } catch (InterruptedException | ClosedWatchServiceException e) {
            // The application is ending.
        }
    }

    // What an upgrade replaces: the jars and libraries, the launcher and its
    // configuration, the runtime's image. Documents, logs and records that the
    // application (or anyone) writes into its folder are no upgrade.
    static boolean isInstalledFile(Path name) {
        String n = name.toString();
        return n.endsWith(".jar") || n.endsWith(".so") || n.endsWith(".ini") || n.endsWith(".jsa")
                || n.equals("modules") || n.equals("release") || n.equals(launcherName);
    }

    // True when the events name a file of the installation. A folder the
    // upgrade made is watched from now on too.
    private static boolean drain(WatchService service, WatchKey key) {
        Path folder = (Path) key.watchable();
        boolean upgraded = false;
        for (WatchEvent<?> event : key.pollEvents()) {
            // An overflow lost the names: count it, an upgrade writes many files.
            if (event.kind() == StandardWatchEventKinds.OVERFLOW
                    || (event.context() instanceof Path && isInstalledFile((Path) event.context()))) upgraded = true;
            if (event.kind() == StandardWatchEventKinds.ENTRY_CREATE && event.context() instanceof Path) {
                Path made = folder.resolve((Path) event.context());
                if (Files.isDirectory(made)) {
                    try {
                        watchTree(service, made);
                    } catch (IOException | RuntimeException e) {
                        // Gone again: nothing to watch.
                    }
                }
            }
        }
        key.reset();
        return upgraded;
    }

    private static void deliver() {
        Runnable h;
        boolean edt;
        synchronized (Updates.class) {
            h = handler;
            edt = onEventThread;
        }
        Runnable call = () -> {
            try {
                h.run();
            } catch (RuntimeException | Error e) {
                // The application's fault; the next upgrade still comes.
                e.printStackTrace();
            }
        };
        // The event thread only once the application has one (see AwtWatch).
        if (edt && AwtWatch.eventThreadStarted()) EventQueue.invokeLater(call);
        else call.run();
    }
}
