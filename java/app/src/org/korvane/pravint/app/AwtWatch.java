package org.korvane.pravint.app;

import java.awt.AWTEvent;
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

    // The toolkit starts its threads, all named "AWT-...", when the
    // application first uses it; asking it directly would start it.
    static boolean toolkitStarted() {
        for (Thread t : Threads.live()) {
            if (t.getName().startsWith("AWT-")) return true;
        }
        return false;
    }

    static AwtWatch attach(Splash splash) {
        AwtWatch watch = new AwtWatch(splash);
        try {
            Toolkit.getDefaultToolkit().addAWTEventListener(watch, AWTEvent.WINDOW_EVENT_MASK);
            // A window may have opened before the listener was there.
            for (Window w : Window.getWindows()) {
                if (w.isShowing()) splash.requestTakeDown();
            }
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
