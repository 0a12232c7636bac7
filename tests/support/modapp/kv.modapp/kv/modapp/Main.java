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
// until then).
public class Main {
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
