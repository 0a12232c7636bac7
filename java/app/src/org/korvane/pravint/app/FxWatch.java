// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.lang.reflect.Method;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;

// Whether a JavaFX application shows a stage, for the splash. JavaFX is
// reached by reflection (the application may not use it) and only once the
// application's own toolkit runs: this jar starts nothing of JavaFX, and
// looks at its windows only on its application thread, as JavaFX asks.
final class FxWatch {
    private static final String FX_THREAD = "JavaFX Application Thread";

    private final Runnable onShown;
    private final AtomicBoolean asking = new AtomicBoolean();
    private volatile boolean gone;
    private Method runLater, getWindows, isShowing;

    FxWatch(Runnable onShown) {
        this.onShown = onShown;
    }

    // Called now and then from the splash's thread: asks JavaFX's thread
    // whether a stage shows, once that thread exists; never waits for it.
    void poll() {
        if (gone || !toolkitRunning() || !asking.compareAndSet(false, true)) return;
        try {
            if (runLater == null) {
                ClassLoader loader = ClassLoader.getSystemClassLoader();
                Class<?> window = Class.forName("javafx.stage.Window", true, loader);
                getWindows = window.getMethod("getWindows");
                isShowing = window.getMethod("isShowing");
                runLater = Class.forName("javafx.application.Platform", true, loader).getMethod("runLater", Runnable.class);
            }
            runLater.invoke(null, (Runnable) this::check);
        } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
            // Not JavaFX as this jar knows it, or already ending: the time-out takes the splash down.
            gone = true;
            asking.set(false);
        }
    }

    private void check() {
        try {
            for (Object w : (List<?>) getWindows.invoke(null)) {
                if (Boolean.TRUE.equals(isShowing.invoke(w))) {
                    gone = true;
                    onShown.run();
                    return;
                }
            }
        } catch (ReflectiveOperationException | RuntimeException e) {
            gone = true;
        } finally {
            asking.set(false);
        }
    }

    private static boolean toolkitRunning() {
        for (Thread t : Threads.live())
            if (FX_THREAD.equals(t.getName())) return true;
        return false;
    }
}
