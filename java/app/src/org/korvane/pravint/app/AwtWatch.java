// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.AWTEvent;
import java.awt.EventQueue;
import java.awt.Toolkit;
import java.awt.Window;
import java.awt.event.AWTEventListener;
import java.awt.event.WindowEvent;

// Tells the splash when the application's first AWT or Swing window opens.
// Kept apart so that AWT is loaded only for an application that uses it.
final class AwtWatch implements AWTEventListener {
    private final Splash splash;

    private AwtWatch(Splash splash) {
        this.splash = splash;
    }

    // Whether the application's event thread runs. Nothing is asked of AWT
    // before: the first thread to reach AWT's per-application state creates
    // it, with that thread's context class loader for the event thread, so
    // it must be one of the application's threads, as under java.
    static boolean eventThreadStarted() {
        try {
            for (Thread t : Threads.live()) {
                if (t.getName().startsWith("AWT-EventQueue-")) return true;
            }
        } catch (RuntimeException e) {
            // The application's security manager forbids looking: the
            // time-out or the API takes the splash down.
        }
        return false;
    }

    // Once the event thread runs, the listener is added and the windows
    // already open are looked at on that thread.
    static AwtWatch attach(Splash splash) {
        AwtWatch watch = new AwtWatch(splash);
        try {
            Toolkit.getDefaultToolkit().addAWTEventListener(watch, AWTEvent.WINDOW_EVENT_MASK);
            // A window may have opened before the listener was there.
            EventQueue.invokeLater(() -> {
                for (Window w : Window.getWindows()) {
                    if (w.isShowing()) splash.requestTakeDown();
                }
            });
        } catch (RuntimeException | Error e) {
            // No usable toolkit (headless): the time-out or the API takes the splash down.
        }
        return watch;
    }

    void detach() {
        try {
            Toolkit.getDefaultToolkit().removeAWTEventListener(this);
        } catch (RuntimeException | Error e) {
            // As in attach.
        }
    }

    @Override
    public void eventDispatched(AWTEvent event) {
        if (event.getID() == WindowEvent.WINDOW_OPENED) splash.requestTakeDown();
    }
}
