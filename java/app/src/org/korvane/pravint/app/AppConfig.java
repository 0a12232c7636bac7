// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.io.File;
import java.io.IOException;
import java.net.MalformedURLException;
import java.net.URI;
import java.net.URL;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.jar.Attributes;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

// The application as the packager configured it: its class path and its main
// class. Either the launcher jar's manifest Class-Path names its jars (they are
// then on the system class path), or the .ini file's VM section does.
final class AppConfig {
    final List<File> classPath;
    final String mainClass;
    // True when the jars come from the launcher jar's Class-Path.
    final boolean system;
    // A modular application's module, in the boot layer; null for a class-path one.
    final Module module;
    // What -m would have named: MODULE or MODULE/CLASS, as configured.
    final String moduleCommand;

    private AppConfig(List<File> classPath, String mainClass, boolean system) {
        this(classPath, mainClass, system, null, null);
    }

    private AppConfig(List<File> classPath, String mainClass, boolean system, Module module, String moduleCommand) {
        this.classPath = classPath;
        this.mainClass = mainClass;
        this.system = system;
        this.module = module;
        this.moduleCommand = moduleCommand;
    }

    static boolean moduleWanted() {
        String value = System.getProperty(Messages.PROP_MODULE);
        return value != null && !value.trim().isEmpty();
    }

    // A modular application: its module is already in the boot layer (the VM
    // got the installation's module path and the module from the .ini file),
    // as under "java -p PATH -m MODULE[/CLASS]". The main class is the one
    // named, else the module descriptor's. The launcher jar's Class-Path, when
    // there is one, adds the application's class-path jars.
    static AppConfig fromModule(File launcherJar) throws AppFailure {
        String value = System.getProperty(Messages.PROP_MODULE).trim();
        int slash = value.indexOf('/');
        String name = slash < 0 ? value : value.substring(0, slash);
        String main = slash < 0 ? null : value.substring(slash + 1);
        if (name.isEmpty() || (main != null && (main.isEmpty() || main.indexOf('/') >= 0)))
            throw AppFailure.start(Messages.badModule, value);
        Module module = ModuleLayer.boot().findModule(name).orElse(null);
        if (module == null) throw AppFailure.start(Messages.moduleMissing, name, name);
        if (main == null) {
            main = module.getDescriptor().mainClass().orElse(null);
            if (main == null) throw AppFailure.start(Messages.noModuleMainClass, name, name);
        }
        List<File> classPath = manifestClassPath(launcherJar, false);
        return new AppConfig(classPath, main, true, module, value);
    }

    static boolean ownLoaderWanted() {
        String value = System.getProperty(Messages.PROP_CLASSPATH);
        return value != null && !value.trim().isEmpty();
    }

    // The jars the launcher jar's manifest Class-Path names, as the system
    // class loader has them: relative URLs from the launcher jar's folder.
    static AppConfig fromSystemClassPath(File launcherJar) throws AppFailure {
        List<File> classPath = manifestClassPath(launcherJar, true);
        String main = System.getProperty(Messages.PROP_MAIN);
        if (main == null || main.trim().isEmpty()) main = manifestMainClass(classPath.get(0));
        return new AppConfig(classPath, main.trim(), true);
    }

    // The Class-Path's entries; an empty list when there is none and none is required.
    private static List<File> manifestClassPath(File launcherJar, boolean required) throws AppFailure {
        Manifest manifest = manifest(launcherJar);
        String value = manifest == null ? null : manifest.getMainAttributes().getValue(Attributes.Name.CLASS_PATH);
        List<File> classPath = new ArrayList<>();
        if (value == null || value.trim().isEmpty()) {
            if (required) throw AppFailure.start(Messages.noManifestClassPath, launcherJar);
            return classPath;
        }
        URI base = launcherJar.getAbsoluteFile().getParentFile().toURI();
        for (String entry : value.trim().split("\\s+")) {
            File file;
            try {
                file = new File(base.resolve(entry)).toPath().normalize().toFile();
            } catch (IllegalArgumentException e) {
                throw AppFailure.start(Messages.badClassPathEntry, entry, launcherJar);
            }
            if (!file.exists()) throw AppFailure.start(Messages.missingManifestEntry, file, entry, launcherJar);
            classPath.add(file);
        }
        return classPath;
    }

    // installDir resolves relative entries: the launcher's folder.
    static AppConfig read(File installDir) throws AppFailure {
        String value = System.getProperty(Messages.PROP_CLASSPATH);
        if (value == null || value.trim().isEmpty()) throw AppFailure.start(Messages.noClassPath);
        List<File> classPath = resolve(value, installDir);
        String main = System.getProperty(Messages.PROP_MAIN);
        if (main == null || main.trim().isEmpty()) main = manifestMainClass(classPath.get(0));
        return new AppConfig(classPath, main.trim(), false);
    }

    // Entries are separated by ':'; "dir/*" (or "*") stands for the jars of
    // dir, in name order, as the java launcher's wildcard does.
    static List<File> resolve(String value, File installDir) throws AppFailure {
        List<File> out = new ArrayList<>();
        for (String raw : value.split(File.pathSeparator)) {
            String entry = raw.trim();
            if (entry.isEmpty()) continue;
            boolean wildcard = entry.equals("*") || entry.endsWith(File.separator + "*");
            String path = wildcard ? entry.substring(0, entry.length() - 1) : entry;
            File file = path.isEmpty() ? installDir : new File(path);
            if (!file.isAbsolute()) file = new File(installDir, path);
            file = file.toPath().toAbsolutePath().normalize().toFile();
            if (!wildcard) {
                if (!file.exists()) throw AppFailure.start(Messages.missingEntry, file, value, installDir);
                out.add(file);
                continue;
            }
            File[] jars = file.isDirectory() ? file.listFiles(f -> f.isFile() && f.getName().toLowerCase().endsWith(".jar")) : null;
            if (jars == null) throw AppFailure.start(Messages.missingEntry, file, value, installDir);
            if (jars.length == 0) throw AppFailure.start(Messages.noJars, entry, value);
            Arrays.sort(jars);
            out.addAll(Arrays.asList(jars));
        }
        if (out.isEmpty()) throw AppFailure.start(Messages.noClassPath);
        return out;
    }

    private static Manifest manifest(File jarFile) throws AppFailure {
        try (JarFile jar = new JarFile(jarFile, false)) {
            return jar.getManifest();
        } catch (IOException | SecurityException e) {
            throw AppFailure.start(Messages.unreadableJar, jarFile, e.getMessage());
        }
    }

    private static String manifestMainClass(File first) throws AppFailure {
        if (!first.isFile()) throw AppFailure.start(Messages.noMainClassFolder, first);
        Manifest manifest = manifest(first);
        String main = manifest == null ? null : manifest.getMainAttributes().getValue(Attributes.Name.MAIN_CLASS);
        if (main == null || main.trim().isEmpty()) throw AppFailure.start(Messages.noMainClassManifest, first);
        return main;
    }

    URL[] urls() throws AppFailure {
        URL[] urls = new URL[classPath.size()];
        for (int i = 0; i < urls.length; i++) {
            try {
                urls[i] = classPath.get(i).toURI().toURL();
            } catch (MalformedURLException e) {
                throw AppFailure.start(Messages.unreadableJar, classPath.get(i), e.getMessage());
            }
        }
        return urls;
    }

    String classPathText() {
        StringBuilder sb = new StringBuilder();
        for (File f : classPath) {
            if (sb.length() > 0) sb.append(File.pathSeparatorChar);
            sb.append(f.getPath());
        }
        return sb.toString();
    }
}
