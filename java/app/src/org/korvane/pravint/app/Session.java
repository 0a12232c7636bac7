// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.io.File;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.net.URL;
import java.net.URLClassLoader;
import java.security.Security;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.korvane.pravint.launcher.InstanceBridge;
import org.korvane.pravint.launcher.JNIBridge;

// One start of the application: its arguments, its class loader, its main,
// the wait for its threads, and what it asked of the launcher.
final class Session {
    // The launch under way; the API reaches it through here.
    static volatile Session current;

    final ProgramArguments args;
    final boolean child;
    final JNIBridge bridge;
    Splash splash = Splash.none();

    // The thread that runs the application's main, and whether main has returned.
    volatile Thread mainThread;
    volatile boolean mainReturned;
    // Set once the wait for the application is over: it is ending.
    volatile boolean ending;
    // The threads that ran before the application's main: not the application's.
    private volatile Set<Thread> threadsBefore = Set.of();

    private final Object lock = new Object();
    private Integer requested;  // guarded by lock: the exit code asked for through the API

    Session(ProgramArguments args, boolean child) {
        this.args = args;
        this.child = child;
        this.bridge = new JNIBridge(args.value("--launcher.library"));
    }

    // The exit code to end with: 0, the API's request, or 1 when the
    // application could not run (after a message for the user).
    int run() {
        WindowIdentity.install(args.value("-launcher"));
        DesktopIntegration.install(args.value("-launcher"), args.value("-name"));
        startSplash();
        if (child && splash.isNone()) watchFirstWindow();
        try {
            return runApplication();
        } catch (AppFailure failure) {
            report(failure);
            return 1;
        } catch (RuntimeException | Error e) {
            // A fault of this jar, not of the application: still never a silent end.
            report(new AppFailure(Messages.startFailedTitle, String.format(Messages.internalError, e), e));
            return 1;
        } finally {
            ending = true;
            OpenFiles.end();
            splash.takeDown();
        }
    }

    boolean isApplicationThread(Thread t) {
        return !threadsBefore.contains(t);
    }

    private void startSplash() {
        String image = args.value("-showsplash");
        if (image == null) return;
        long timeout = splashTimeout();
        try {
            if (child) {
                // This process's copy of the library learns the names the
                // launcher uses, for the splash window's title.
                bridge._set_launcher_info(args.value("-launcher"), args.value("-name"));
                splash = Splash.start(bridge, image, timeout);
            } else if (bridge._get_splash_handle() != 0) {
                // Shown by the launcher, when it could open a window.
                splash = Splash.start(bridge, null, timeout);
            }
        } catch (LinkageError e) {
            // Natives not bound: no splash to look after.
            return;
        }
        // The splash thread would otherwise meet the launcher's exit
        // handling inside the window system.
        Splash s = splash;
        Runtime.getRuntime().addShutdownHook(new Thread(s::takeDown, "korvane-splash-end"));
    }

    // A child without a splash still holds the desktop's startup ID, and only
    // the application's first window can end that feedback: when it opens,
    // the companion library sends the X11 message. Nothing of AWT is touched
    // before the application's event thread runs (see AwtWatch).
    private void watchFirstWindow() {
        Thread t = new Thread(() -> {
            long deadline = System.nanoTime() + FIRST_WINDOW_WAIT_MS * 1_000_000L;
            try {
                while (!AwtWatch.eventThreadStarted()) {
                    if (ending || System.nanoTime() - deadline >= 0) return;
                    Thread.sleep(50);
                }
                CountDownLatch shown = new CountDownLatch(1);
                AwtWatch watch = AwtWatch.attach(shown::countDown);
                boolean opened = shown.await(Math.max(0, deadline - System.nanoTime()), TimeUnit.NANOSECONDS);
                watch.detach();
                if (opened) InstanceBridge.completeStartup("");
            } catch (InterruptedException | RuntimeException | LinkageError e) {
                // No feedback to end then: the desktop's own time-out does.
            }
        }, "korvane-startup");
        t.setDaemon(true);
        t.start();
    }

    // Longer than a desktop shows its launch feedback for.
    private static final long FIRST_WINDOW_WAIT_MS = 60000;

    private static long splashTimeout() {
        String value = System.getProperty(Messages.PROP_SPLASH_TIMEOUT);
        if (value == null) return Splash.DEFAULT_TIMEOUT_MS;
        try {
            long ms = Long.parseLong(value.trim());
            if (ms >= 0) return ms;
        } catch (NumberFormatException e) {
            // Reported below.
        }
        System.err.println(String.format(Messages.badSplashTimeout, value));
        return Splash.DEFAULT_TIMEOUT_MS;
    }

    private int runApplication() throws AppFailure {
        AppConfig config = AppConfig.moduleWanted() ? AppConfig.fromModule(launcherJar())
                           : AppConfig.ownLoaderWanted() ? AppConfig.read(installDir())
                                                         : AppConfig.fromSystemClassPath(launcherJar());
        ClassLoader loader;
        if (config.system) {
            loader = ClassLoader.getSystemClassLoader();
            publishClassPath(config);
            trustLauncherJar(launcherJar());
        } else {
            loader = new URLClassLoader("korvane-app", config.urls(), Session.class.getClassLoader());
        }
        Method main = findMain(loader, config);
        Packaged.expandFolders(installDir());
        String[] programArgs = Packaged.arguments(args.user);
        // What the java launcher would have set for "java -cp ... MAIN ARGS":
        // self-restarting applications read it.
        System.setProperty("sun.java.command",
                           javaCommand(config.module != null ? config.moduleCommand : config.mainClass, programArgs));
        if (config.module != null) {
            // As java -m sets them, once the boot layer is made (as VM
            // options they would make the module the boot layer's only root).
            System.setProperty("jdk.module.main", config.module.getName());
            System.setProperty("jdk.module.main.class", config.mainClass);
        }
        OpenFiles.fromProperty(loader);
        Updates.fromProperty(loader);

        Set<Thread> before = new HashSet<>(Arrays.asList(Threads.live()));
        threadsBefore = Set.copyOf(before);
        Thread self = Thread.currentThread();
        ClassLoader saved = self.getContextClassLoader();
        // On the system class path this thread's loader already is the
        // application's, as under java; setting it would also need a
        // permission that the application's own security policy may deny.
        if (!config.system) self.setContextClassLoader(loader);
        mainThread = self;
        try {
            main.invoke(null, (Object) programArgs.clone());
        } catch (InvocationTargetException e) {
            throw threw(e.getCause());
        } catch (ExceptionInInitializerError e) {
            // The main class's static initialiser, run by the call.
            throw threw(e.getCause() != null ? e.getCause() : e);
        } catch (IllegalAccessException e) {
            throw AppFailure.start(Messages.noMainMethod, config.mainClass);
        } finally {
            mainReturned = true;
            if (!config.system) self.setContextClassLoader(saved);
        }
        waitForApplication(before);
        Integer code = requested();
        return code == null ? 0 : code;
    }

    // The launcher jar: the launcher names it; started by java -jar, it is
    // the class path.
    private File launcherJar() {
        String startup = args.value("-startup");
        if (startup == null) startup = System.getProperty("java.class.path", "").split(File.pathSeparator)[0];
        return new File(startup).getAbsoluteFile();
    }

    // A security manager the application installs judges this jar's frames
    // below its main too, where under java the launcher's own code stands
    // with every permission. The policy (read once the manager needs it)
    // gets a grant for this jar alone; see launcher.policy.
    private static void trustLauncherJar(File jar) {
        URL policy = Session.class.getResource("launcher.policy");
        if (policy == null) return;
        System.setProperty("korvane.app.launcherJar", jar.toURI().toString());
        int n = 1;
        while (Security.getProperty("policy.url." + n) != null) n++;
        Security.setProperty("policy.url." + n, policy.toString());
    }

    // java.class.path names the application's jars, as with java -cp, for
    // applications that look for themselves there.
    private static void publishClassPath(AppConfig config) {
        String current = System.getProperty("java.class.path", "");
        Set<String> present = new HashSet<>(Arrays.asList(current.split(File.pathSeparator)));
        StringBuilder sb = new StringBuilder(current);
        for (File f : config.classPath) {
            if (!present.add(f.getPath())) continue;
            if (sb.length() > 0) sb.append(File.pathSeparatorChar);
            sb.append(f.getPath());
        }
        System.setProperty("java.class.path", sb.toString());
    }

    private static String javaCommand(String mainClass, String[] user) {
        StringBuilder sb = new StringBuilder(mainClass);
        for (String a : user) sb.append(' ').append(a);
        return sb.toString();
    }

    private static AppFailure threw(Throwable cause) {
        return new AppFailure(Messages.appFailedTitle, String.format(Messages.mainThrew, cause), cause);
    }

    // Relative class path entries belong to the installation: the folder of
    // the launcher, as -launcher names it.
    private File installDir() {
        String launcher = args.value("-launcher");
        File parent = launcher == null ? null : new File(launcher).getAbsoluteFile().getParentFile();
        return parent != null ? parent : new File(System.getProperty("user.dir"));
    }

    // A static main(String[]), declared by the class or inherited, as the
    // java launcher takes it.
    private static Method findMain(ClassLoader loader, AppConfig config) throws AppFailure {
        String name = config.mainClass;
        try {
            Class<?> mainClass = config.module != null ? moduleMainClass(config) : Class.forName(name, false, loader);
            for (Class<?> c = mainClass; c != null; c = c.getSuperclass()) {
                Method m;
                try {
                    m = c.getDeclaredMethod("main", String[].class);
                } catch (NoSuchMethodException e) {
                    continue;
                }
                if (!Modifier.isStatic(m.getModifiers()) || m.getReturnType() != void.class) break;
                m.setAccessible(true);
                return m;
            }
            // A JavaFX Application needs no main of its own under java either.
            Method fx = FxLaunch.forApplication(mainClass);
            if (fx != null) return fx;
            throw AppFailure.start(Messages.noMainMethod, name);
        } catch (ClassNotFoundException e) {
            throw AppFailure.start(Messages.mainClassMissing, name, config.classPathText());
        } catch (LinkageError | RuntimeException e) {
            e.printStackTrace();
            throw AppFailure.start(Messages.mainClassBroken, name, e);
        }
    }

    // The main class of a modular application, from its own module. The java
    // launcher calls main through JNI, which no module boundary stops; this
    // jar, in the unnamed module, needs the package exported to it.
    private static Class<?> moduleMainClass(AppConfig config) throws AppFailure {
        Module module = config.module;
        Class<?> c = Class.forName(module, config.mainClass);
        if (c == null) throw AppFailure.start(Messages.moduleClassMissing, config.mainClass, module.getName());
        String pkg = c.getPackageName();
        if (!module.isExported(pkg, Session.class.getModule()))
            throw AppFailure.start(Messages.moduleNotExported, module.getName(), pkg, module.getName(), pkg);
        return c;
    }

    // As the java launcher does after main: until every non-daemon thread the
    // application started has ended. A request through the API ends the wait.
    private void waitForApplication(Set<Thread> before) {
        Thread self = Thread.currentThread();
        while (requested() == null) {
            Thread next = null;
            for (Thread t : Threads.live()) {
                if (t != self && !t.isDaemon() && t.isAlive() && !before.contains(t)) {
                    next = t;
                    break;
                }
            }
            if (next == null) {
                // Nothing of the application's runs: files handed over now would be lost.
                ending = true;
                return;
            }
            try {
                next.join(50);
            } catch (InterruptedException e) {
                // Not ours to act on: keep waiting.
            }
        }
    }

    void request(int code) {
        synchronized (lock) {
            if (requested == null) requested = code;
        }
    }

    Integer requested() {
        synchronized (lock) {
            return requested;
        }
    }

    // Hands text to the launcher as exit data; false when there is no way to.
    boolean leaveExitData(String text) {
        String id = null;
        if (child) {
            id = args.value("-exitdata");
            if (id == null) return false;
        }
        try {
            bridge._set_exit_data(id, text);
            return true;
        } catch (LinkageError e) {
            return false;
        }
    }

    // The message reaches the user through the launcher's error dialog; on
    // standard error only when no exit data can be left.
    private void report(AppFailure failure) {
        if (failure.getCause() != null) failure.getCause().printStackTrace();
        String name = args.value("-name");
        String title = String.format(failure.titleFormat, name != null ? name : "The application");
        if (!leaveExitData("<title>" + title + "</title>" + failure.getMessage())) {
            System.err.println(String.format(Messages.stderrReport, title, failure.getMessage()));
        }
    }
}
