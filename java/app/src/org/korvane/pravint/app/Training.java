// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.EventQueue;
import java.awt.Toolkit;
import java.awt.Window;

// The packager's training run (KORVANE_TRAINING in the environment): once the
// first window is showing and the event queue has been idle for a moment,
// the application ends, so that the VM writes the start-up archive of what a
// start loads. No code in the application is needed.
final class Training {
    static final String VARIABLE = "KORVANE_TRAINING";
    private static final long POLL_MS = 100;
    private static final int IDLE_POLLS = 10;

    private Training() {}

    static void startIfAsked() {
        if (System.getenv(VARIABLE) == null) return;
        Thread t = new Thread(Training::watch, "korvane-training");
        t.setDaemon(true);
        t.start();
    }

    // AWT is not touched before the application's own event thread runs
    // (see AwtWatch): the first thread to reach it decides its class loader.
    private static void watch() {
        try {
            while (!AwtWatch.eventThreadStarted()) Thread.sleep(POLL_MS);
            int idle = 0;
            while (idle < IDLE_POLLS) {
                Thread.sleep(POLL_MS);
                boolean[] showing = {false};
                EventQueue.invokeAndWait(() -> {
                    for (Window w : Window.getWindows()) showing[0] |= w.isShowing();
                });
                boolean quiet = Toolkit.getDefaultToolkit().getSystemEventQueue().peekEvent() == null;
                idle = showing[0] && quiet ? idle + 1 : 0;
            }
            System.exit(0);
        } catch (InterruptedException | java.lang.reflect.InvocationTargetException | RuntimeException | Error e) {
            // No usable toolkit: the application's end or the time bound ends the run.
        }
    }
}
