// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

// Every text the application launcher shows, in one place. A title goes to the
// launcher's error dialog through the exit data; "%s" is filled in as named.
final class Messages {
    static final String PROP_CLASSPATH = "korvane.app.classpath";
    static final String PROP_MAIN = "korvane.app.main";
    static final String PROP_SPLASH_TIMEOUT = "korvane.app.splashTimeout";
    static final String PROP_OPEN_FILES = "korvane.app.openFiles";
    static final String PROP_UPDATED = "korvane.app.updated";
    static final String PROP_MODULE = "korvane.app.module";

    // %s: the official name.
    static final String startFailedTitle = "%s could not be started";
    static final String appFailedTitle = "%s stopped with an error";

    static final String noClassPath =
        "No class path is set for the application.\n"
        + "Add -D" + PROP_CLASSPATH + "=<jars and folders> after -vmargs in the launcher's .ini file.";
    // The launcher jar.
    static final String noManifestClassPath =
        "No class path is set for the application: the manifest of the launcher jar\n%s\n"
        + "has no Class-Path naming the application's jars (README.md, \"Starting any Java application\"),\n"
        + "and there is no -D" + PROP_CLASSPATH + " after -vmargs in the launcher's .ini file.";
    // The entry, the launcher jar.
    static final String badClassPathEntry =
        "The Class-Path entry %s in the manifest of the launcher jar\n%s\nis not a relative URL of a file.";
    // The entry as resolved, the entry as written, the launcher jar.
    static final String missingManifestEntry =
        "The application's class path entry\n%s\ndoes not exist.\n"
        + "(Class-Path: %s in the manifest of %s)";
    // The entry as resolved, the property's value, the installation folder.
    static final String missingEntry =
        "The application's class path entry\n%s\ndoes not exist.\n"
        + "(" + PROP_CLASSPATH + "=%s, relative entries are in %s)";
    static final String noJars =
        "The application's class path entry\n%s\nholds no jar files.\n"
        + "(" + PROP_CLASSPATH + "=%s)";
    // The first class path entry.
    static final String noMainClassFolder =
        "No main class is set for the application (-D" + PROP_MAIN + "), and the first\n"
        + "class path entry is not a jar whose manifest names one:\n%s";
    static final String noMainClassManifest =
        "No main class is set for the application (-D" + PROP_MAIN + "), and the manifest of\n%s\n"
        + "has no Main-Class.";
    // The jar, the reason.
    static final String unreadableJar = "The application's jar\n%s\ncannot be read: %s";
    // The class, the class path.
    static final String mainClassMissing = "The application's main class %s\nis not on its class path:\n%s";
    // The class, the reason.
    static final String mainClassBroken = "The application's main class %s cannot be loaded:\n%s";
    // The class.
    static final String noMainMethod =
        "The application's main class %s\nhas no method static void main(String[]).";
    // A modular application. The property's value.
    static final String badModule =
        "-D" + PROP_MODULE + "=%s does not name a module: expected MODULE or MODULE/CLASS.";
    // The module.
    static final String moduleMissing =
        "The application's module %s is not in the boot layer: the launcher's .ini file gives the VM\n"
        + "its module path (--module-path) and the module (--add-modules=%s) after -vmargs.";
    static final String noModuleMainClass =
        "The application's module %s names no main class: give it as -D" + PROP_MODULE + "=%s/CLASS.";
    // The class, the module.
    static final String moduleClassMissing = "The application's main class %s\nis not in its module %s.";
    // The module, the package, the module, the package.
    static final String moduleNotExported =
        "The application's module %s does not export the package %s of its main class to the\n"
        + "application launcher jar: the .ini file needs --add-exports=%s/%s=ALL-UNNAMED after -vmargs.";
    // The exception.
    static final String mainThrew =
        "The application ended with an exception:\n%s\n\nThe stack trace is on the standard error output.";

    // The exception.
    static final String internalError = "The application launcher jar failed:\n%s";

    // Lines on standard error (not dialogs). %s: the value.
    static final String badSplashTimeout =
        "korvane app: -D" + PROP_SPLASH_TIMEOUT + "=%s is not a whole number of milliseconds; using the default";
    static final String noLibrary = "korvane app: cannot load the companion library %s: %s";
    // The setting, the reason.
    static final String badOpenFiles = "korvane app: -D" + PROP_OPEN_FILES + "=%s cannot be used, files are not taken: %s";
    static final String badUpdated = "korvane app: -D" + PROP_UPDATED + "=%s cannot be used, upgrades are not reported: %s";
    static final String updatedForm = "expected CLASS#METHOD, a static method without parameters";
    // The installation folder, the reason.
    static final String cannotWatch = "korvane app: cannot watch the installation %s for upgrades: %s";
    static final String openFilesForm = "expected CLASS#METHOD, a static method taking String[], List<String>, "
        + "File[], List<File>, Path[] or List<Path>";
    // The parameter's type as declared.
    static final String openFilesType = "the method takes %s; a handler takes String[], List<String>, "
        + "File[], List<File>, Path[] or List<Path>";

    // Why a running instance declines files another start hands it (the
    // D-Bus error's text; that start then runs an instance of its own).
    static final String instanceEnding = "the application is ending";
    static final String instanceNoHandler = "the application takes no files";
    // The exception.
    static final String instanceHandlerFailed = "the application's file handler failed: %s";
    static final String stderrReport = "korvane app: %s:\n%s";

    static final String notUnderKorvane = "the application was not started by the Korvane launcher";
    static final String noExitData = "the launcher gave no way to hand back exit data (no -exitdata, or the natives are not bound)";

    private Messages() {}
}
