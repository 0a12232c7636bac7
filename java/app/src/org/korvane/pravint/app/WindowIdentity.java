// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.Toolkit;
import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.util.Properties;

// Gives the application's AWT windows the launcher's identity: X11 WM_CLASS
// equal to the launcher's file name, as its splash, its dialogs and the
// desktop entry's StartupWMClass have it (Xwayland windows too). The X11
// toolkit takes the class from the class that started it and sets it when it
// is made, so the value is put in right after that and before any window:
// the toolkit then loads the assistive technologies it is told of, this
// class among them. The application's own toolkit settings still come first,
// since nothing here starts the toolkit.
public final class WindowIdentity {
    private static final String AT_PROPERTY = "javax.accessibility.assistive_technologies";
    private static volatile String name;

    // Called by the toolkit, once it exists.
    public WindowIdentity() {
        String wanted = name;
        if (wanted == null) return;
        try {
            Toolkit toolkit = Toolkit.getDefaultToolkit();
            if (!toolkit.getClass().getName().equals("sun.awt.X11.XToolkit")) return;
            Field field = toolkit.getClass().getDeclaredField("awtAppClassName");
            // Opened to this jar by the launcher (and by this jar's manifest for java -jar).
            field.setAccessible(true);
            field.set(null, wanted);
        } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
            // Not opened, or another toolkit: the windows keep the JDK's class.
        }
    }

    // Asks for the identity of `launcher`'s file name, before the application runs.
    static void install(String launcher) {
        if (launcher == null || Boolean.getBoolean("java.awt.headless")) return;
        String file = new File(launcher).getName();
        if (file.isEmpty()) return;
        name = file;
        try {
            String named = System.getProperty(AT_PROPERTY);
            if (named == null) named = configuredTechnologies();
            String self = WindowIdentity.class.getName();
            System.setProperty(AT_PROPERTY, named == null || named.trim().isEmpty() ? self : named + "," + self);
        } catch (SecurityException e) {
            name = null;
        }
    }

    // What the toolkit would read itself when the property is not set: the
    // user's accessibility file, else the runtime's; set, the property wins,
    // so their technologies are named with this one.
    static String configuredTechnologies() {
        Properties properties = new Properties();
        File user = new File(System.getProperty("user.home", ""), ".accessibility.properties");
        File runtime = new File(System.getProperty("java.home", ""), "conf" + File.separator + "accessibility.properties");
        load(properties, user);
        if (properties.isEmpty()) load(properties, runtime);
        return properties.getProperty("assistive_technologies");
    }

    private static void load(Properties properties, File file) {
        try (InputStream in = new FileInputStream(file)) {
            properties.load(in);
        } catch (IOException | RuntimeException e) {
            // Absent or unreadable: nothing configured there.
        }
    }
}
