// SPDX-License-Identifier: Apache-2.0
package kvapp;

import java.awt.Color;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import javax.swing.JFrame;
import javax.swing.JPanel;
import javax.swing.SwingUtilities;
import javax.swing.Timer;
import javax.swing.WindowConstants;

// A Swing application: runs Script's actions, then opens a plain green window
// titled $KVAPP_TITLE at 20,20. When the file $KVAPP_CLOSE appears it disposes
// the window (the application then ends by itself) and runs $KVAPP_AFTER.
public class Window {
    public static void main(String[] args) throws Exception {
        Script script = Script.read();
        Script.say("run " + script.run);
        for (String a : args) Script.say("arg " + a);
        for (String action : script.actions) Script.act(action);
        String title = System.getenv().getOrDefault("KVAPP_TITLE", "KV App Window");
        String close = System.getenv("KVAPP_CLOSE");
        String after = System.getenv("KVAPP_AFTER");
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame(title);
            JPanel panel = new JPanel();
            panel.setBackground(new Color(0, 200, 0));
            frame.setContentPane(panel);
            frame.setDefaultCloseOperation(WindowConstants.DISPOSE_ON_CLOSE);
            frame.setBounds(20, 20, 300, 200);
            frame.addWindowListener(new WindowAdapter() {
                @Override
                public void windowOpened(WindowEvent e) {
                    Script.say("window opened");
                }
            });
            frame.setVisible(true);
            if (close == null) return;
            Timer poll = new Timer(50, null);
            poll.addActionListener(e -> {
                if (!new java.io.File(close).exists()) return;
                poll.stop();
                frame.dispose();
                Script.say("window closed");
                if (after == null) return;
                try {
                    for (String action : after.split(";")) Script.act(action);
                } catch (Exception ex) {
                    Script.say("error " + ex);
                }
            });
            poll.start();
        });
        Script.say("main returns");
    }
}
