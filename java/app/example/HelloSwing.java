// SPDX-License-Identifier: Apache-2.0
import java.awt.BorderLayout;
import java.awt.Color;
import java.awt.Font;
import java.awt.GraphicsEnvironment;
import java.io.FileWriter;
import java.io.IOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.function.Consumer;
import javax.swing.BorderFactory;
import javax.swing.DefaultListModel;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.JList;
import javax.swing.JScrollPane;
import javax.swing.JSplitPane;
import javax.swing.JTextArea;
import javax.swing.SwingUtilities;
import javax.swing.Timer;
import javax.swing.WindowConstants;

// A small Swing application for the demo: an ordinary main class. It shows the
// files it is given (as arguments, and later from other starts when Korvane
// runs it) and closes after a few seconds (HELLO_SWING_MS, default 3000; 0
// keeps it open); without a display it prints them instead. It asks Korvane
// for the files of later starts through reflection, so it runs without it too.
public class HelloSwing {
    private static final DefaultListModel<String> files = new DefaultListModel<>();
    private static final JTextArea content = new JTextArea();

    public static void main(String[] args) {
        // The packager may name the version: -Dhello.version=1.1 in its Java options.
        String version = System.getProperty("hello.version");
        String text = "Hello from an ordinary Swing application. Arguments: " + String.join(" ", args)
                + (version != null ? " Version: " + version : "");
        // HELLO_SWING_UPDATES=0 leaves it to -Dkorvane.app.updated=HelloSwing#updated.
        if (!"0".equals(System.getenv("HELLO_SWING_UPDATES"))) registerForUpdates();
        if (GraphicsEnvironment.isHeadless()) {
            System.out.println(text + " (no display, so no window)");
            System.out.flush();
            recordLine("started");
            // HELLO_SWING_MS: without a display, how long to stay (default: end at once).
            String stay = System.getenv("HELLO_SWING_MS");
            if (stay != null) {
                try {
                    Thread.sleep(Long.parseLong(stay));
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            }
            return;
        }
        // HELLO_SWING_API=0 leaves the registration to -Dkorvane.app.openFiles=HelloSwing#openFiles.
        if (!"0".equals(System.getenv("HELLO_SWING_API"))) registerWithKorvane();
        String ms = System.getenv("HELLO_SWING_MS");
        int delay = ms == null ? 3000 : Integer.parseInt(ms);
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("Hello Swing");
            JLabel label = new JLabel("<html>" + text + "</html>");
            label.setFont(label.getFont().deriveFont(Font.PLAIN, 18f));
            label.setBorder(BorderFactory.createEmptyBorder(24, 24, 24, 24));
            JList<String> list = new JList<>(files);
            list.addListSelectionListener(e -> show(list.getSelectedValue()));
            content.setEditable(false);
            JSplitPane split = new JSplitPane(JSplitPane.HORIZONTAL_SPLIT, new JScrollPane(list), new JScrollPane(content));
            split.setDividerLocation(200);
            frame.getContentPane().setBackground(new Color(0xE8F0E0));
            frame.getContentPane().add(label, BorderLayout.NORTH);
            frame.getContentPane().add(split, BorderLayout.CENTER);
            // Disposing the last window lets the application end by itself.
            frame.setDefaultCloseOperation(WindowConstants.DISPOSE_ON_CLOSE);
            frame.setSize(640, 360);
            frame.setLocationRelativeTo(null);
            frame.setVisible(true);
            for (String a : args) if (!a.startsWith("-")) open(a);
            if (delay > 0) {
                Timer close = new Timer(delay, e -> frame.dispose());
                close.setRepeats(false);
                close.start();
            }
        });
    }

    // Files from a later start of the application, exactly as its user named them.
    public static void openFiles(String[] names) {
        for (String name : names) {
            record(name);
            if (SwingUtilities.isEventDispatchThread()) open(name);
            else SwingUtilities.invokeLater(() -> open(name));
        }
    }

    // Its installation was upgraded while it runs. A real application would
    // offer a restart here:
    //   if (askUser()) Class.forName("org.korvane.pravint.app.Korvane").getMethod("restart").invoke(null);
    public static void updated() {
        recordLine("updated edt=" + SwingUtilities.isEventDispatchThread());
    }

    private static void registerForUpdates() {
        try {
            Runnable handler = HelloSwing::updated;
            Class.forName("org.korvane.pravint.app.Korvane").getMethod("onUpdated", Runnable.class).invoke(null, handler);
        } catch (ReflectiveOperationException | LinkageError e) {
            // Not started by Korvane: nobody tells it of upgrades.
        }
    }

    @SuppressWarnings("unchecked")
    private static void registerWithKorvane() {
        try {
            Consumer<String[]> handler = HelloSwing::openFiles;
            Class.forName("org.korvane.pravint.app.Korvane").getMethod("onOpenFiles", Consumer.class).invoke(null, handler);
        } catch (ReflectiveOperationException | LinkageError e) {
            // Not started by Korvane: every start is an instance of its own.
        }
    }

    private static void open(String name) {
        if (!files.contains(name)) files.addElement(name);
        show(name);
    }

    private static void show(String name) {
        if (name == null) return;
        Path path = Paths.get(name);
        try {
            content.setText(Files.isRegularFile(path) && Files.size(path) < 1_000_000
                    ? Files.readString(path, StandardCharsets.UTF_8) : name);
        } catch (IOException | RuntimeException e) {
            content.setText(name + ": " + e.getMessage());
        }
    }

    // HELLO_SWING_RECORD: a file that each received name (and the start and
    // each upgrade, without a display) is appended to, one a line.
    private static void record(String name) {
        recordLine("open " + name + " edt=" + SwingUtilities.isEventDispatchThread());
    }

    private static synchronized void recordLine(String line) {
        String to = System.getenv("HELLO_SWING_RECORD");
        if (to == null) return;
        try (Writer w = new FileWriter(to, StandardCharsets.UTF_8, true)) {
            w.write(line + "\n");
        } catch (IOException e) {
            e.printStackTrace();
        }
    }
}
