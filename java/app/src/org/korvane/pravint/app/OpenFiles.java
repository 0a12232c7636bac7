// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.EventQueue;
import java.awt.Frame;
import java.awt.GraphicsEnvironment;
import java.io.File;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.lang.reflect.ParameterizedType;
import java.lang.reflect.Type;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.Consumer;
import java.util.function.Function;
import org.korvane.pravint.launcher.InstanceBridge;

// The application's single instance: once it has said it takes files, this
// process owns the instance's bus name, so that a later start hands its files
// here and ends. Files go to the application's handler; files and activations
// bring its front window up. A request is taken only once the handler has the
// files (or they wait on a live event thread for it); an application that is
// ending, or whose handler failed, declines, and the other start then runs
// its own instance. Nothing here keeps an application alive that would end.
final class OpenFiles {
    // How long a request waits for the handler on the event thread; after
    // that the files are queued for a handler that will run.
    private static final long HANDLER_WAIT_MS = 10000;

    private static Consumer<Request> handler;  // guarded by OpenFiles.class
    private static boolean onEventThread;  // guarded by OpenFiles.class
    private static Thread serving;  // guarded by OpenFiles.class
    private static volatile boolean ending;

    private OpenFiles() {}

    // The files of one request: as the user named them, and as absolute paths
    // where the request had them.
    static final class Request {
        final String[] names;
        final String[] paths;

        Request(List<String> names, List<String> paths) {
            this.names = names.toArray(new String[0]);
            this.paths = paths.toArray(new String[0]);
        }
    }

    // False when the application was not started by the launcher: nobody
    // would hand files to it then.
    static boolean register(Consumer<String[]> files, boolean eventThread) {
        if (files == null) throw new NullPointerException("handler");
        return registerRequests(r -> files.accept(r.names.clone()), eventThread);
    }

    private static synchronized boolean registerRequests(Consumer<Request> files, boolean eventThread) {
        Session s = Session.current;
        if (s == null || !s.args.fromLauncher) return false;
        String name = s.args.value("-name");
        if (name == null) return false;
        handler = files;
        onEventThread = eventThread && !GraphicsEnvironment.isHeadless();
        if (serving == null) {
            String appId = s.args.value("--launcher.appId");
            serving = new Thread(() -> serve(name, appId), "korvane-instance");
            serving.setDaemon(true);
            serving.start();
            // However the application ends, later starts stop asking it first.
            Runtime.getRuntime().addShutdownHook(new Thread(OpenFiles::end, "korvane-instance-end"));
        }
        return true;
    }

    // The application is ending: requests are declined, and the name is given
    // up so that the next start runs at once as an instance of its own.
    static void end() {
        boolean owned;
        synchronized (OpenFiles.class) {
            owned = serving != null && !ending;
            ending = true;
        }
        if (owned) InstanceBridge.release();
    }

    // -Dkorvane.app.openFiles=CLASS#METHOD: a static method of the
    // application's class path taking String[], File[], Path[], List<String>,
    // List<File> or List<Path>. A setting that names nothing usable is
    // reported and the application runs without it.
    static void fromProperty(ClassLoader loader) {
        String target = System.getProperty(Messages.PROP_OPEN_FILES);
        if (target == null || target.isBlank()) return;
        int hash = target.indexOf('#');
        try {
            if (hash <= 0 || hash == target.length() - 1) throw new IllegalArgumentException(Messages.openFilesForm);
            Class<?> owner = Class.forName(target.substring(0, hash).trim(), false, loader);
            Method method = null;
            Function<Request, Object> argument = null;
            Type refused = null;
            for (Method m : owner.getDeclaredMethods()) {
                if (!m.getName().equals(target.substring(hash + 1).trim()) || !Modifier.isStatic(m.getModifiers())
                        || m.getParameterCount() != 1) {
                    continue;
                }
                Function<Request, Object> a = argumentFor(m.getGenericParameterTypes()[0]);
                if (a == null) {
                    refused = m.getGenericParameterTypes()[0];
                    continue;
                }
                method = m;
                argument = a;
                break;
            }
            if (method == null) {
                throw new IllegalArgumentException(refused == null ? Messages.openFilesForm
                        : String.format(Messages.openFilesType, refused.getTypeName()));
            }
            method.setAccessible(true);
            Method chosen = method;
            Function<Request, Object> convert = argument;
            registerRequests(r -> invoke(chosen, convert.apply(r)), true);
        } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
            System.err.println(String.format(Messages.badOpenFiles, target, e));
        }
    }

    // How a request becomes the argument of a parameter of this type; null
    // for a type no handler may have (a bare List among them).
    static Function<Request, Object> argumentFor(Type type) {
        if (type == String[].class) return r -> r.names.clone();
        if (type == File[].class) return r -> Arrays.stream(r.paths).map(File::new).toArray(File[]::new);
        if (type == Path[].class) return r -> Arrays.stream(r.paths).map(p -> Paths.get(p)).toArray(Path[]::new);
        if (!(type instanceof ParameterizedType)) return null;
        ParameterizedType p = (ParameterizedType) type;
        if (p.getRawType() != List.class || p.getActualTypeArguments().length != 1) return null;
        Type element = p.getActualTypeArguments()[0];
        if (element == String.class) return r -> new ArrayList<>(Arrays.asList(r.names));
        if (element == File.class) return r -> new ArrayList<>(Arrays.asList((File[]) argumentFor(File[].class).apply(r)));
        if (element == Path.class) return r -> new ArrayList<>(Arrays.asList((Path[]) argumentFor(Path[].class).apply(r)));
        return null;
    }

    // The handler's own exception comes out as it is, so the request is declined.
    private static void invoke(Method method, Object files) {
        try {
            method.invoke(null, files);
        } catch (InvocationTargetException e) {
            Throwable cause = e.getCause();
            if (cause instanceof RuntimeException) throw (RuntimeException) cause;
            if (cause instanceof Error) throw (Error) cause;
            throw new IllegalStateException(cause);
        } catch (IllegalAccessException e) {
            throw new IllegalStateException(e);
        }
    }

    private static void serve(String officialName, String appId) {
        if (InstanceBridge.own(officialName, appId) != 0) return;
        // A start that came while the application was ending: give the name up.
        if (ending) InstanceBridge.release();
        for (InstanceBridge.Request r; (r = InstanceBridge.next()) != null; ) {
            String declined = take(r);
            InstanceBridge.answer(declined);
            if (declined == null && !r.startupId.isEmpty()) InstanceBridge.completeStartup(r.startupId);
        }
    }

    // Null when taken, else why not.
    private static String take(InstanceBridge.Request r) {
        if (ending || !applicationLives()) return Messages.instanceEnding;
        if (r.kind.equals("open") && !r.items.isEmpty()) {
            String declined = deliver(new Request(r.items, r.paths));
            if (declined != null) return declined;
        }
        raise();
        return null;
    }

    private static String deliver(Request files) {
        Consumer<Request> h;
        boolean edt;
        synchronized (OpenFiles.class) {
            h = handler;
            edt = onEventThread;
        }
        if (h == null) return Messages.instanceNoHandler;
        CompletableFuture<Throwable> done = new CompletableFuture<>();
        Runnable call = () -> {
            try {
                h.accept(files);
                done.complete(null);
            } catch (RuntimeException | Error e) {
                // The application's fault; the next request still comes.
                e.printStackTrace();
                done.complete(e);
            }
        };
        if (!edt) {
            call.run();
        } else {
            EventQueue.invokeLater(call);
        }
        try {
            Throwable failed = done.get(HANDLER_WAIT_MS, TimeUnit.MILLISECONDS);
            return failed == null ? null : String.format(Messages.instanceHandlerFailed, failed);
        } catch (TimeoutException e) {
            // Busy: the files wait on the event thread of an application that runs.
            return null;
        } catch (InterruptedException | ExecutionException e) {
            return null;
        }
    }

    // Whether the application would go on running without this request: its
    // main still runs, a thread of its own (not the toolkit's) runs, or the
    // toolkit has a window or work to do. A request is never what wakes the
    // toolkit's event thread again (which would keep a windowless
    // application alive).
    static boolean applicationLives() {
        Session s = Session.current;
        if (s == null) return true;
        if (s.ending) return false;
        if (!s.mainReturned) return true;
        for (Thread t : Threads.live()) {
            if (t.isAlive() && !t.isDaemon() && s.isApplicationThread(t) && !AwtWatch.isToolkitThread(t)) return true;
        }
        return AwtWatch.eventThreadStarted() && AwtWatch.toolkitKeepsRunning();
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
