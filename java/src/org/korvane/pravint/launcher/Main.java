// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.launcher;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

// Sample Java side of the launcher: reports what it received and does what its
// KV_* settings ask (see java/README.md), so tests can drive every launcher path.
public class Main {
    private static final String[] REPORTED_ENV = {
        "ZYT_GTK4", "LD_LIBRARY_PATH", "LIBOVERLAY_SCROLLBAR",
        "OXYGEN_DISABLE_INNER_SHADOWS_HACK", "GDK_CORE_DEVICE_EVENTS",
    };
    // What the desktop's launch feedback travels in.
    private static final String[] STARTUP_ENV = {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};

    // Why System.load failed in main(), reported once the report is open.
    private static String loadError;

    private boolean child;
    private final List<String> errors = new ArrayList<>();
    private Path reportFile;

    public Main() {}

    // Child-process entry (java -jar): the natives bind only after the
    // companion library is loaded into this process.
    public static void main(String[] args) {
        String library = valueAfter(args, "--launcher.library");
        if (library != null) {
            try {
                System.load(library);
            } catch (Throwable t) {
                loadError = "load " + library + ": " + t;
            }
        }
        Main main = new Main();
        main.child = true;
        System.exit(main.run(args));
    }

    // In-process entry, called by the launcher on an instance made with the
    // constructor above.
    public int run(String[] args) {
        if (!"1".equals(setting("KV_QUIET"))) sampleNotice();
        String report = setting("KV_REPORT");
        reportFile = report == null || report.isEmpty() ? null : Paths.get(report);
        if (loadError != null) errors.add(loadError);

        int runNumber = nextRunNumber();
        int exitCode = exitCodeFor(runNumber);

        // Without a report file there is nothing to build: a plain run stays as
        // cheap as the launcher's own start.
        if (reportFile != null) writeHead(args, runNumber);

        JNIBridge bridge = new JNIBridge(valueAfter(args, "--launcher.library"));
        launcherInfo(bridge);
        ownInstanceName(args);
        splashActions(bridge);
        exitData(bridge, args, runNumber);

        if (setting("KV_CHILD_ENV") != null) childEnvironment();

        long sleep = parseLong(setting("KV_SLEEP_MS"), "KV_SLEEP_MS");
        if (sleep > 0) sleepMs(sleep);

        if (reportFile != null) {
            List<String> tail = new ArrayList<>();
            for (String e : errors) tail.add("error " + e);
            tail.add("exit " + exitCode);
            append(tail);
        }
        return exitCode;
    }

    // What this process was started with (before anything here changed its
    // environment), what Java code here sees, and what a process it starts inherits.
    private void childEnvironment() {
        List<String> lines = new ArrayList<>();
        for (String name : STARTUP_ENV) {
            String value = System.getenv(name);
            lines.add(value == null ? "javaenv " + name + " unset" : "javaenv " + name + "=" + value);
        }
        try {
            String start = new String(Files.readAllBytes(Paths.get("/proc/self/environ")), StandardCharsets.UTF_8);
            lines.addAll(startupLines("startenv ", start.split("\0")));
            Process p = new ProcessBuilder("env", "-0").redirectErrorStream(true).start();
            String inherited = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            p.waitFor();
            lines.addAll(startupLines("childenv ", inherited.split("\0")));
        } catch (IOException e) {
            errors.add("child environment: " + e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        append(lines);
    }

    private static List<String> startupLines(String tag, String[] entries) {
        List<String> lines = new ArrayList<>();
        for (String name : STARTUP_ENV) {
            String line = tag + name + " unset";
            for (String e : entries) {
                if (e.startsWith(name + "=")) line = tag + e;
            }
            lines.add(line);
        }
        return lines;
    }

    private void writeHead(String[] args, int runNumber) {
        List<String> head = new ArrayList<>();
        head.add("=== run " + runNumber);
        head.add("mode " + (child ? "child" : "inprocess"));
        for (String arg : args) head.add("arg " + arg);
        for (String name : REPORTED_ENV) {
            String value = System.getenv(name);
            head.add(value == null ? "env " + name + " unset" : "env " + name + "=" + value);
        }
        head.add("prop java.class.path=" + System.getProperty("java.class.path", ""));
        for (String e : errors) head.add("error " + e);
        errors.clear();
        // Written at once so a test that kills this run still sees that it started.
        append(head);
    }

    // The instance's bus name, so that a later start with files hands them
    // here and ends (KV_INSTANCE=0: not). Each request becomes a report line:
    // "instance <kind> id=<startup ID> token=<activation token> <item>..."
    // ("instance owned" once the name is held).
    private void ownInstanceName(String[] args) {
        String name = valueAfter(args, "-name");
        if (name == null || "0".equals(setting("KV_INSTANCE"))) return;
        Thread t = new Thread(() -> {
            int owned = InstanceBridge.own(name, valueAfter(args, "--launcher.appId"));
            if (owned != 0) return;
            append(List.of("instance owned"));
            for (InstanceBridge.Request r; (r = InstanceBridge.next()) != null; ) {
                StringBuilder line = new StringBuilder("instance " + r.kind + " id=" + r.startupId
                        + " token=" + r.activationToken);
                for (String item : r.items) line.append(' ').append(item);
                append(List.of(line.toString()));
                // KV_DECLINE=1: refuses every request, as an instance that is ending.
                InstanceBridge.answer("1".equals(setting("KV_DECLINE")) ? "the sample declines" : null);
                if (!r.startupId.isEmpty()) InstanceBridge.completeStartup(r.startupId);
            }
        }, "korvane-sample-instance");
        t.setDaemon(true);
        t.start();
    }

    // A system property kv.<name> (KV_EXIT -> kv.exit) wins over the
    // environment variable, so one launch can be steered through -vmargs.
    // An installation whose launcher jar is still this sample starts no
    // application and would end 0 without a word: say so, on standard error
    // only, so the exit code and the report stay as they are.
    private static void sampleNotice() {
        String jar = "plugins/org.korvane.pravint.launcher_<version>.jar";
        try {
            java.security.CodeSource source = Main.class.getProtectionDomain().getCodeSource();
            if (source != null && source.getLocation() != null) {
                jar = Paths.get(source.getLocation().toURI()).toString();
            }
        } catch (Exception e) {
            // Keep the name every installation uses.
        }
        System.err.println("Korvane: this is Korvane's sample Java side, not an application: replace " + jar
                + " with your application's launcher jar (README.md, \"Packaging an application\"). KV_QUIET=1 silences this line.");
        System.err.flush();
    }

    static String setting(String envName) {
        String prop = System.getProperty("kv." + envName.substring(3).toLowerCase());
        return prop != null ? prop : System.getenv(envName);
    }

    static String valueAfter(String[] args, String option) {
        for (int i = 0; i + 1 < args.length; i++) {
            if (args[i].equals(option)) return args[i + 1];
        }
        return null;
    }

    // Run N reads N-1 from the counter file (absent means 0) and leaves N.
    private int nextRunNumber() {
        String counter = setting("KV_COUNTER");
        if (counter == null || counter.isEmpty()) return 1;
        Path file = Paths.get(counter);
        int previous = 0;
        try {
            String text = new String(Files.readAllBytes(file), StandardCharsets.UTF_8).trim();
            previous = text.isEmpty() ? 0 : Integer.parseInt(text);
        } catch (NoSuchFileException e) {
            previous = 0;
        } catch (IOException | NumberFormatException e) {
            errors.add("counter " + counter + ": " + e);
        }
        int current = previous + 1;
        try {
            Files.write(file, (current + "\n").getBytes(StandardCharsets.UTF_8));
        } catch (IOException e) {
            errors.add("counter " + counter + ": " + e);
        }
        return current;
    }

    // Item N of the list, the last item repeating; 0 when unset.
    private int exitCodeFor(int runNumber) {
        String list = setting("KV_EXIT");
        if (list == null || list.trim().isEmpty()) return 0;
        String[] items = list.split(",");
        String item = items[Math.min(runNumber, items.length) - 1].trim();
        try {
            return Integer.parseInt(item);
        } catch (NumberFormatException e) {
            errors.add("KV_EXIT item '" + item + "' is not a number");
            return 0;
        }
    }

    private void launcherInfo(JNIBridge bridge) {
        String info = setting("KV_LAUNCHER_INFO");
        if (info == null) return;
        int bar = info.indexOf('|');
        String launcher = bar < 0 ? info : info.substring(0, bar);
        String name = bar < 0 ? "-" : info.substring(bar + 1);
        try {
            bridge._set_launcher_info(orNull(launcher), orNull(name));
        } catch (Throwable t) {
            errors.add("_set_launcher_info: " + t);
        }
    }

    private static String orNull(String s) {
        return s.equals("-") ? null : s;
    }

    private void splashActions(JNIBridge bridge) {
        String actions = setting("KV_SPLASH");
        if (actions == null) return;
        for (String raw : actions.split(";")) {
            String action = raw.trim();
            if (action.isEmpty()) continue;
            try {
                if (action.startsWith("show=")) {
                    bridge._show_splash(action.substring(5));
                } else if (action.equals("update")) {
                    bridge._update_splash();
                } else if (action.equals("takedown")) {
                    bridge._takedown_splash();
                } else if (action.equals("handle")) {
                    long handle = bridge._get_splash_handle();
                    append(List.of("splash-handle " + handle));
                } else if (action.startsWith("sleep=")) {
                    sleepMs(parseLong(action.substring(6), "sleep"));
                } else if (action.startsWith("pump=")) {
                    pump(bridge, parseLong(action.substring(5), "pump"));
                } else {
                    errors.add("unknown KV_SPLASH action '" + action + "'");
                }
            } catch (Throwable t) {
                errors.add("KV_SPLASH " + action + ": " + t);
            }
        }
    }

    // Keeps the splash window drawn while waiting (a plain sleep leaves its
    // events unhandled).
    private static void pump(JNIBridge bridge, long ms) {
        long end = System.nanoTime() + ms * 1_000_000L;
        do {
            bridge._update_splash();
            sleepMs(Math.min(20, ms));
        } while (System.nanoTime() < end);
    }

    private void exitData(JNIBridge bridge, String[] args, int runNumber) {
        String text = setting("KV_EXITDATA_" + runNumber);
        if (text == null) text = setting("KV_EXITDATA");
        if (text == null) return;
        text = text.replace("\\n", "\n");
        String id = null;
        if (child) {
            id = valueAfter(args, "-exitdata");
            if (id == null) {
                errors.add("exit data asked for, but no -exitdata argument was given");
                return;
            }
        }
        try {
            bridge._set_exit_data(id, text);
        } catch (Throwable t) {
            errors.add("_set_exit_data: " + t);
        }
    }

    private long parseLong(String text, String what) {
        if (text == null || text.trim().isEmpty()) return 0;
        try {
            return Long.parseLong(text.trim());
        } catch (NumberFormatException e) {
            errors.add(what + " value '" + text + "' is not a number");
            return 0;
        }
    }

    private static void sleepMs(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    // Each call opens, appends and closes, so what is written survives an
    // exit or a kill right after it.
    private synchronized void append(List<String> lines) {
        if (reportFile == null) return;
        StringBuilder sb = new StringBuilder();
        for (String line : lines) sb.append(line).append('\n');
        try (OutputStream out = new FileOutputStream(reportFile.toFile(), true)) {
            out.write(sb.toString().getBytes(StandardCharsets.UTF_8));
            out.flush();
        } catch (IOException e) {
            System.err.println("korvane sample: cannot write report " + reportFile + ": " + e);
        }
    }
}
