// SPDX-License-Identifier: Apache-2.0
package kvapp;

import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;

// What the test applications are told to do, from the environment so that it
// carries over restarts: KVAPP_COUNTER numbers the runs, KVAPP_DO_<run> (or
// KVAPP_DO) lists ';'-separated actions. Output lines start with "kvapp ".
final class Script {
    final int run;
    final String[] actions;
    // What "listen" opened, held so the sockets stay bound.
    private static final java.util.List<Object> held = new java.util.ArrayList<>();

    private Script(int run, String[] actions) {
        this.run = run;
        this.actions = actions;
    }

    static Script read() {
        int run = nextRun(System.getenv("KVAPP_COUNTER"));
        String list = System.getenv("KVAPP_DO_" + run);
        if (list == null) list = System.getenv("KVAPP_DO");
        return new Script(run, list == null || list.isEmpty() ? new String[0] : list.split(";"));
    }

    private static int nextRun(String counter) {
        if (counter == null) return 1;
        Path file = Paths.get(counter);
        int previous = 0;
        try {
            previous = Integer.parseInt(new String(Files.readAllBytes(file), StandardCharsets.UTF_8).trim());
        } catch (NoSuchFileException e) {
            previous = 0;
        } catch (IOException | NumberFormatException e) {
            say("error counter " + e);
        }
        try {
            Files.write(file, Integer.toString(previous + 1).getBytes(StandardCharsets.UTF_8));
        } catch (IOException e) {
            say("error counter " + e);
        }
        return previous + 1;
    }

    static synchronized void say(String line) {
        System.out.println("kvapp " + line);
        System.out.flush();
    }

    // The launcher API, through reflection, as an application without a
    // compile-time dependency would reach it.
    static Object api(String method, Class<?>[] types, Object... args) throws Exception {
        Class<?> korvane = Class.forName("org.korvane.pravint.app.Korvane");
        Method m = korvane.getMethod(method, types);
        try {
            return m.invoke(null, args);
        } catch (InvocationTargetException e) {
            throw (Exception) e.getCause();
        }
    }

    static void act(String action) throws Exception {
        int eq = action.indexOf('=');
        String name = eq < 0 ? action : action.substring(0, eq);
        String value = eq < 0 ? "" : action.substring(eq + 1);
        switch (name) {
            case "exit":
                System.exit(Integer.parseInt(value));
                break;
            case "restart":
                api("restart", new Class<?>[0]);
                break;
            case "relaunch":
                api("relaunch", new Class<?>[] {String[].class}, (Object) value.split(","));
                break;
            case "splash-off":
                api("takeDownSplash", new Class<?>[0]);
                break;
            case "throw":
                throw new IllegalStateException("kvapp was told to throw");
            case "sleep":
                Thread.sleep(Long.parseLong(value));
                break;
            case "listen": {
                // Binds the port on the loopback and keeps it for the rest of the run.
                try {
                    java.net.ServerSocket socket = new java.net.ServerSocket();
                    socket.bind(new java.net.InetSocketAddress(java.net.InetAddress.getLoopbackAddress(),
                                                               Integer.parseInt(value)));
                    held.add(socket);
                    say("listen ok");
                } catch (IOException e) {
                    say("listen failed " + e.getMessage());
                }
                break;
            }
            case "fds": {
                String[] open = new java.io.File("/proc/self/fd").list();
                say("fds " + (open == null ? -1 : open.length));
                break;
            }
            case "vm": {
                // What the VM really runs with: its collectors and heap limits.
                StringBuilder names = new StringBuilder();
                for (java.lang.management.GarbageCollectorMXBean bean
                        : java.lang.management.ManagementFactory.getGarbageCollectorMXBeans()) {
                    names.append(names.length() == 0 ? "" : ",").append(bean.getName());
                }
                say("vm collectors " + names);
                say("vm max-memory " + Runtime.getRuntime().maxMemory());
                break;
            }
            case "wait-file":
                // Until the test creates the file.
                while (!Files.exists(Paths.get(value))) Thread.sleep(20);
                break;
            case "thread": {
                // A non-daemon thread that outlives main, then acts: "thread=<ms>[:action]".
                int colon = value.indexOf(':');
                long ms = Long.parseLong(colon < 0 ? value : value.substring(0, colon));
                String then = colon < 0 ? null : value.substring(colon + 1);
                Thread t = new Thread(() -> {
                    try {
                        Thread.sleep(ms);
                        say("thread done");
                        if (then != null) act(then);
                    } catch (Exception e) {
                        say("error thread " + e);
                    }
                }, "kvapp-worker");
                t.start();
                break;
            }
            default:
                say("error unknown action " + action);
        }
    }
}
