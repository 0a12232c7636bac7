// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.AWTEvent;
import java.awt.EventQueue;
import java.awt.Toolkit;
import java.awt.Window;
import java.awt.event.AWTEventListener;
import java.awt.event.WindowEvent;

// Tells the splash (or the desktop's launch feedback) when the application's
// first AWT or Swing window opens. Kept apart so that AWT is loaded only for
// an application that uses it.
final class AwtWatch implements AWTEventListener {
    private final Runnable opened;

    private AwtWatch(Runnable opened) {
        this.opened = opened;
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

    // The toolkit's own threads, which end by themselves once it has no
    // window and no work left.
    static boolean isToolkitThread(Thread t) {
        return t.getName().startsWith("AWT-EventQueue-") || t.getName().equals("AWT-Shutdown");
    }

    // Asked only once the event thread runs: whether the toolkit would stay
    // up without anything more posted to it (a window is displayable, or the
    // event thread is at work, or events wait).
    static boolean toolkitKeepsRunning() {
        try {
            for (Window w : Window.getWindows()) {
                if (w.isDisplayable()) return true;
            }
            for (Thread t : Threads.live()) {
                if (!t.getName().startsWith("AWT-EventQueue-") || !t.isAlive()) continue;
                Thread.State state = t.getState();
                if (state == Thread.State.RUNNABLE || state == Thread.State.BLOCKED) return true;
            }
            return Toolkit.getDefaultToolkit().getSystemEventQueue().peekEvent() != null;
        } catch (RuntimeException | Error e) {
            // A security manager that forbids looking: taken as running.
            return true;
        }
    }

    // Once the event thread runs, the listener is added and the windows
    // already open are looked at on that thread.
    static AwtWatch attach(Runnable opened) {
        AwtWatch watch = new AwtWatch(opened);
        try {
            Toolkit.getDefaultToolkit().addAWTEventListener(watch, AWTEvent.WINDOW_EVENT_MASK);
            // A window may have opened before the listener was there.
            EventQueue.invokeLater(() -> {
                for (Window w : Window.getWindows()) {
                    if (w.isShowing()) opened.run();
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
        if (event.getID() == WindowEvent.WINDOW_OPENED) opened.run();
    }
}
