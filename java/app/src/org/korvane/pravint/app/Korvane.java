// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

// What an application started through the application launcher jar may ask of
// the launcher. Every method is static and takes and returns only JDK types,
// so an application can call it through reflection without depending on this
// jar (java/app/README.md has the snippet).
public final class Korvane {
    private Korvane() {}

    // True when the application was started by the Korvane launcher through
    // this jar.
    public static boolean isActive() {
        Session s = Session.current;
        return s != null && s.args.fromLauncher;
    }

    // Takes the launcher's splash window down now, if it is still up.
    public static void takeDownSplash() {
        Session s = Session.current;
        if (s != null) s.splash.takeDown();
    }

    // Makes this the application's single instance: files that later starts
    // are given come to the handler, on the event thread (own thread when
    // headless), exactly as the user named them. A handler that throws
    // declines them, and that start then runs on its own. False when not
    // started by Korvane.
    public static boolean onOpenFiles(java.util.function.Consumer<String[]> handler) {
        return OpenFiles.register(handler, true);
    }

    // As above; with onEventThread false the handler runs on a thread of its own.
    public static boolean onOpenFiles(java.util.function.Consumer<String[]> handler, boolean onEventThread) {
        return OpenFiles.register(handler, onEventThread);
    }

    // Ends the application and has the launcher start it again with the same
    // command line. Does not return, except on the thread that runs the
    // application's main in process: there it returns, and the restart comes
    // as soon as main returns.
    public static void restart() {
        end(23, null);
    }

    // As restart, but the launcher starts again with these launcher
    // arguments, one per element (the exit data of a relaunch).
    public static void relaunch(String... arguments) {
        StringBuilder data = new StringBuilder();
        for (String a : arguments) {
            if (a.indexOf('\n') >= 0) throw new IllegalArgumentException("an argument holds a line break: " + a);
            data.append(a).append('\n');
        }
        end(24, data.toString());
    }

    private static void end(int code, String exitData) {
        Session s = Session.current;
        if (s == null || !s.args.fromLauncher) throw new IllegalStateException(Messages.notUnderKorvane);
        if (exitData != null && !s.leaveExitData(exitData)) throw new IllegalStateException(Messages.noExitData);
        s.request(code);
        if (s.child) System.exit(code);
        if (Thread.currentThread() == s.mainThread && !s.mainReturned) return;
        // The request has ended the wait in run(); the launcher now replaces
        // or ends the process, so this thread goes no further.
        while (true) {
            try {
                Thread.sleep(Long.MAX_VALUE);
            } catch (InterruptedException e) {
                // Keep waiting for the end.
            }
        }
    }
}
