// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

// A JavaFX Application subclass without a main of its own, started as the
// java launcher starts one: Application.launch(theClass, args). JavaFX is
// reached by reflection, so the jar needs no JavaFX to build or run.
final class FxLaunch {
    private static final String APPLICATION = "javafx.application.Application";
    private static volatile Class<?> app;
    private static volatile Class<?> base;

    private FxLaunch() {}

    // The stand-in main for c, or null when c is no JavaFX application.
    static Method forApplication(Class<?> c) {
        for (Class<?> s = c.getSuperclass(); s != null; s = s.getSuperclass()) {
            if (!s.getName().equals(APPLICATION)) continue;
            app = c;
            base = s;
            try {
                return FxLaunch.class.getDeclaredMethod("main", String[].class);
            } catch (NoSuchMethodException e) {
                return null;
            }
        }
        return null;
    }

    // Returns when the application's last stage has closed (or it called
    // Platform.exit), as launch does; what the application throws is its own.
    static void main(String[] args) throws Throwable {
        try {
            base.getMethod("launch", Class.class, String[].class).invoke(null, app, args);
        } catch (InvocationTargetException e) {
            throw e.getCause() != null ? e.getCause() : e;
        }
    }
}
