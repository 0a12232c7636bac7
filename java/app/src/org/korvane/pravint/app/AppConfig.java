package org.korvane.pravint.app;

import java.io.File;
import java.io.IOException;
import java.net.MalformedURLException;
import java.net.URL;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.jar.Attributes;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

// The application as the packager configured it in the .ini file's VM
// section: its class path and its main class.
final class AppConfig {
    final List<File> classPath;
    final String mainClass;

    private AppConfig(List<File> classPath, String mainClass) {
        this.classPath = classPath;
        this.mainClass = mainClass;
    }

    // installDir resolves relative entries: the launcher's folder.
    static AppConfig read(File installDir) throws AppFailure {
        String value = System.getProperty(Messages.PROP_CLASSPATH);
        if (value == null || value.trim().isEmpty()) throw AppFailure.start(Messages.noClassPath);
        List<File> classPath = resolve(value, installDir);
        String main = System.getProperty(Messages.PROP_MAIN);
        if (main == null || main.trim().isEmpty()) main = manifestMainClass(classPath.get(0));
        return new AppConfig(classPath, main.trim());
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

    private static String manifestMainClass(File first) throws AppFailure {
        if (!first.isFile()) throw AppFailure.start(Messages.noMainClassFolder, first);
        Manifest manifest;
        try (JarFile jar = new JarFile(first, false)) {
            manifest = jar.getManifest();
        } catch (IOException | SecurityException e) {
            throw AppFailure.start(Messages.unreadableJar, first, e.getMessage());
        }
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
