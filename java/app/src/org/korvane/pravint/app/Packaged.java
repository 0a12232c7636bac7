// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;

// What a packager (korvane-pack) settles for the application beyond its class
// path: the default program arguments, and the installation's folders named
// in system properties as $APPDIR, $BINDIR and $ROOTDIR.
final class Packaged {
    static final String PROP_ARGUMENT = "korvane.app.argument.";

    private Packaged() {}

    // The user's arguments; when there are none, the packager's defaults
    // (korvane.app.argument.1, .2, ... up to the first one missing).
    static String[] arguments(String[] user) {
        if (user.length > 0) return user;
        List<String> defaults = new ArrayList<>();
        for (int n = 1;; n++) {
            String value = System.getProperty(PROP_ARGUMENT + n);
            if (value == null) break;
            defaults.add(value);
        }
        return defaults.isEmpty() ? user : defaults.toArray(new String[0]);
    }

    // $APPDIR is the installation's app folder (the packager's input),
    // $BINDIR the launcher's folder and $ROOTDIR the installation, as jpackage
    // names them; expanded in every system property before the application runs.
    static void expandFolders(File installDir) {
        String root = installDir.getPath();
        String app = new File(installDir, "app").getPath();
        Properties properties = System.getProperties();
        for (String name : properties.stringPropertyNames()) {
            String value = properties.getProperty(name);
            if (value == null || value.indexOf('$') < 0) continue;
            String expanded = value.replace("$APPDIR", app).replace("$BINDIR", root).replace("$ROOTDIR", root);
            if (!expanded.equals(value)) System.setProperty(name, expanded);
        }
    }
}
