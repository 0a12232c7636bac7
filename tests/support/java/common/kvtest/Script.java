// SPDX-License-Identifier: Apache-2.0
package kvtest;

import org.korvane.pravint.launcher.JNIBridge;

// Runs the commands the tests pass as program arguments and prints what each
// native gave. "null" stands for a null string; texts may hold \\uXXXX escapes
// so that a test chooses exact characters whatever the charset.
public final class Script {
    private Script() {}

    public static int run(String[] args) {
        JNIBridge bridge = new JNIBridge(null);
        int result = 0;
        for (int i = 0; i < args.length; i++) {
            String command = args[i];
            if (command.equals("throw")) {
                System.out.flush();
                throw new IllegalStateException(args[++i]);
            }
            try {
                switch (command) {
                    case "return" -> result = Integer.parseInt(args[++i]);
                    case "args" -> printArgs(args);
                    case "hook" -> Runtime.getRuntime().addShutdownHook(
                            new Thread(() -> System.out.println("shutdown hook ran")));
                    case "load" -> System.load(args[++i]);
                    case "exit" -> {
                        String id = value(args[++i]);
                        bridge._set_exit_data(id, value(args[++i]));
                    }
                    case "info" -> {
                        String launcher = value(args[++i]);
                        bridge._set_launcher_info(launcher, value(args[++i]));
                    }
                    case "library" -> bridge.library = value(args[++i]);
                    case "show-splash" -> bridge._show_splash(value(args[++i]));
                    case "update-splash" -> bridge._update_splash();
                    case "takedown-splash" -> bridge._takedown_splash();
                    case "splash-handle" -> System.out.println("splash-handle=" + bridge._get_splash_handle());
                    case "folder" -> {
                        String folder = bridge._get_os_recommended_folder();
                        System.out.println("folder=" + (folder == null ? "(null)" : folder));
                    }
                    default -> throw new IllegalArgumentException("unknown command " + command);
                }
                System.out.println("ok " + command);
            } catch (Throwable t) {
                System.out.println("threw " + command + " " + t);
            }
        }
        System.out.flush();
        return result;
    }

    private static void printArgs(String[] args) {
        for (int i = 0; i < args.length; i++) {
            StringBuilder points = new StringBuilder();
            args[i].codePoints().forEach(c -> points.append(points.length() == 0 ? "" : ",").append(Integer.toHexString(c)));
            System.out.println("arg[" + i + "]=" + points);
        }
    }

    private static String value(String text) {
        if (text.equals("null")) {
            return null;
        }
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < text.length(); i++) {
            if (text.startsWith("\\u", i) && i + 6 <= text.length()) {
                out.append((char) Integer.parseInt(text.substring(i + 2, i + 6), 16));
                i += 5;
            } else {
                out.append(text.charAt(i));
            }
        }
        return out.toString();
    }
}
