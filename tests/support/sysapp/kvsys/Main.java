// SPDX-License-Identifier: Apache-2.0
package kvsys;

import java.awt.EventQueue;
import java.awt.Toolkit;
import java.io.InputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.security.Permission;

// An application that needs what `java -cp` gives it: its own jar on the
// system class path, a URL handler named in java.protocol.handler.pkgs, a
// package its manifest opens, one that the .ini exports, and a security
// manager that forbids changing a thread's context class loader. Prints
// "kvsys NAME VALUE" lines; KVSYS_DO lists ';'-separated extras.
public class Main {
    public static void main(String[] args) throws Exception {
        String todo = System.getenv("KVSYS_DO");
        for (String action : todo == null ? new String[0] : todo.split(";")) {
            if (action.equals("security-manager")) installManager();
            if (action.equals("policy")) installPolicy();
        }
        ClassLoader system = ClassLoader.getSystemClassLoader();
        say("loader", Main.class.getClassLoader() == system ? "system" : "other");
        say("context", Thread.currentThread().getContextClassLoader() == system ? "system" : "other");
        say("classpath-names-jar", Boolean.toString(
            (java.io.File.pathSeparator + System.getProperty("java.class.path")).contains("/kvsys.jar")));
        say("command", String.valueOf(System.getProperty("sun.java.command")));
        say("gdk-gl", System.getenv("GDK_GL") + " " + System.getenv("GDK_DEBUG"));
        say("handler", attempt(() -> {
            try (InputStream in = new URL("kvres:hello").openStream()) {
                return new String(in.readAllBytes(), StandardCharsets.UTF_8);
            }
        }));
        say("opens", attempt(() -> {
            String.class.getDeclaredField("value").setAccessible(true);
            return "ok";
        }));
        say("exports", attempt(() -> {
            Class<?> name = Class.forName("sun.security.x509.X500Name");
            return String.valueOf(name.getConstructor(String.class).newInstance("CN=kv"));
        }));
        for (String action : todo == null ? new String[0] : todo.split(";")) {
            if (action.startsWith("late-toolkit=")) lateToolkit(Long.parseLong(action.substring(13)));
            if (action.startsWith("sleep=")) Thread.sleep(Long.parseLong(action.substring(6)));
            // The first run ends with the code; the file KVSYS_MARK tells later runs.
            if (action.startsWith("exit-once=")) {
                java.io.File mark = new java.io.File(System.getenv("KVSYS_MARK"));
                if (mark.createNewFile()) System.exit(Integer.parseInt(action.substring(10)));
            }
        }
        say("main", "returns");
    }

    interface Attempt {
        String run() throws Exception;
    }

    static String attempt(Attempt a) {
        try {
            return a.run();
        } catch (Throwable t) {
            return "failed " + t.getClass().getName();
        }
    }

    // The toolkit first, its event queue only after a while: the event
    // thread's context class loader must still be this thread's.
    static void lateToolkit(long ms) throws Exception {
        ClassLoader mine = Thread.currentThread().getContextClassLoader();
        Toolkit.getDefaultToolkit();
        Thread.sleep(ms);
        String[] seen = new String[1];
        EventQueue.invokeAndWait(() -> {
            seen[0] = Thread.currentThread().getContextClassLoader() == mine ? "main's" : "other";
        });
        say("event-thread-context", seen[0]);
    }

    static void installManager() {
        System.setSecurityManager(new SecurityManager() {
            @Override
            public void checkPermission(Permission p) {
                if (p.getName().equals("setContextClassLoader")) throw new SecurityException("kvsys forbids " + p);
            }
        });
        say("security-manager", "on");
    }

    // As Freeplane does: the JDK's security manager, with a policy that
    // trusts this application's jar and nothing else.
    static void installPolicy() throws Exception {
        String jar = Main.class.getProtectionDomain().getCodeSource().getLocation().toString();
        java.nio.file.Path file = java.nio.file.Files.createTempFile("kvsys", ".policy");
        file.toFile().deleteOnExit();
        java.nio.file.Files.writeString(file, "grant codeBase \"" + jar + "\" { permission java.security.AllPermission; };\n");
        System.setProperty("java.security.policy", file.toString());
        System.setSecurityManager(new SecurityManager());
        say("security-manager", "policy");
    }

    static synchronized void say(String name, String value) {
        System.out.println("kvsys " + name + " " + value);
        System.out.flush();
    }
}
