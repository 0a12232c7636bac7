// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.korvane.pravint.launcher.JNIBridge;

// The launcher's splash window while the application starts: kept drawn, and
// taken down when the application's first window opens, when the application
// asks, or after a time-out, whichever comes first. One thread of its own makes
// every splash call after the start, so the window system is never entered
// from two threads of this jar at once.
final class Splash {
    static final long DEFAULT_TIMEOUT_MS = 30000;
    // How often the splash's window-system events are handled.
    private static final long PUMP_MS = 30;

    private final JNIBridge bridge;
    // In a child process the splash is shown here; in process the launcher has
    // shown it before the VM started.
    private final String showImage;
    private final long timeoutMs;
    private final Object lock = new Object();
    private boolean wanted = true;  // guarded by lock
    private Thread pump;
    // Counted down once the window system has started (or could not).
    private final CountDownLatch started = new CountDownLatch(1);
    // How long the application's start waits for that.
    private static final long START_WAIT_MS = 5000;

    private Splash(JNIBridge bridge, String showImage, long timeoutMs) {
        this.bridge = bridge;
        this.showImage = showImage;
        this.timeoutMs = timeoutMs;
    }

    // A splash that is already down (none was shown).
    static Splash none() {
        Splash s = new Splash(null, null, 0);
        s.wanted = false;
        return s;
    }

    static Splash start(JNIBridge bridge, String showImage, long timeoutMs) {
        Splash s = new Splash(bridge, showImage, timeoutMs);
        s.pump = new Thread(s::pumpLoop, "korvane-splash");
        s.pump.setDaemon(true);
        s.pump.start();
        if (showImage != null) {
            // The window system's start sets a variable of the process for a
            // moment (GDK's GL switch, see the library): the application's
            // threads must not be reading the environment then, so its main
            // waits until the window is up.
            try {
                s.started.await(START_WAIT_MS, TimeUnit.MILLISECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        return s;
    }

    // True for the splash that was never shown.
    boolean isNone() {
        return pump == null;
    }

    // Asks for the splash to go and returns at once (safe on any thread,
    // the AWT event thread included).
    void requestTakeDown() {
        synchronized (lock) {
            wanted = false;
            lock.notifyAll();
        }
    }

    // Asks for the splash to go and waits until it has.
    void takeDown() {
        requestTakeDown();
        Thread t = pump;
        if (t == null || t == Thread.currentThread()) return;
        try {
            t.join(5000);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private void pumpLoop() {
        AwtWatch watch = null;
        FxWatch fx = new FxWatch(this::requestTakeDown);
        int rounds = 0;
        try {
            try {
                if (showImage != null) bridge._show_splash(showImage);
            } finally {
                started.countDown();
            }
            long deadline = System.nanoTime() + timeoutMs * 1_000_000L;
            while (true) {
                synchronized (lock) {
                    if (wanted) lock.wait(PUMP_MS);
                    if (!wanted) break;
                }
                if (System.nanoTime() - deadline >= 0) break;
                bridge._update_splash();
                // Touching AWT before the application's event thread runs
                // would start the toolkit early, or give AWT this thread's
                // context (see AwtWatch).
                if (watch == null && AwtWatch.eventThreadStarted()) watch = AwtWatch.attach(this::requestTakeDown);
                // A JavaFX stage is no AWT window: asked after every tenth round.
                if (++rounds % 10 == 0) fx.poll();
            }
        } catch (InterruptedException e) {
            // Taken down below.
        } catch (LinkageError e) {
            // The natives are not bound (no companion library): there is no splash.
            return;
        } catch (RuntimeException e) {
            // Refused by the application's security manager: taken down below.
        } finally {
            if (watch != null) watch.detach();
        }
        try {
            bridge._takedown_splash();
        } catch (LinkageError e) {
            // As above.
        }
    }
}
