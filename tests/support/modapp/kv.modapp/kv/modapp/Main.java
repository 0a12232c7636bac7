// SPDX-License-Identifier: Apache-2.0
package kv.modapp;

import java.awt.Color;
import javax.swing.JFrame;
import javax.swing.JPanel;
import javax.swing.SwingUtilities;
import javax.swing.WindowConstants;
import kv.modlib.Greeting;

// A modular Swing application: prints where it runs from (its module, the
// boot layer, the properties java -m sets), then opens a plain window titled
// "KV Modular <greeting>" that ends the application when it is closed. With
// $KVMOD_GO set, the window waits until that file exists (the splash stays up
// until then). openFiles takes the files of later starts.
public class Main {
    // The single instance's handler (korvane-pack's --open-files): each
    // file a later start hands over, as a line of $KVMOD_RECORD.
    public static void openFiles(String[] names) throws java.io.IOException {
        String record = System.getenv("KVMOD_RECORD");
        if (record == null) return;
        StringBuilder sb = new StringBuilder();
        for (String n : names) sb.append("open ").append(n).append('\n');
        java.nio.file.Files.writeString(java.nio.file.Path.of(record), sb.toString(), java.nio.file.StandardOpenOption.CREATE,
                                        java.nio.file.StandardOpenOption.APPEND);
    }

    public static void main(String[] args) throws InterruptedException {
        Module module = Main.class.getModule();
        System.out.println("module " + module.getName() + " in boot layer " + (module.getLayer() == ModuleLayer.boot()));
        System.out.println("main " + System.getProperty("jdk.module.main") + " " + System.getProperty("jdk.module.main.class"));
        System.out.println("args " + String.join(",", args));
        System.out.println("unused " + ModuleLayer.boot().findModule("kv.unused").isPresent());
        System.out.flush();
        String go = System.getenv("KVMOD_GO");
        while (go != null && !new java.io.File(go).exists()) Thread.sleep(20);
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("KV Modular " + Greeting.text());
            JPanel panel = new JPanel();
            panel.setBackground(new Color(0x20, 0x90, 0xd0));
            frame.setContentPane(panel);
            frame.setDefaultCloseOperation(WindowConstants.DISPOSE_ON_CLOSE);
            frame.setBounds(20, 20, 320, 200);
            frame.setVisible(true);
        });
    }
}
