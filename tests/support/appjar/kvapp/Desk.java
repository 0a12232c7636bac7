// SPDX-License-Identifier: Apache-2.0
package kvapp;

import java.awt.CheckboxMenuItem;
import java.awt.Color;
import java.awt.Desktop;
import java.awt.Graphics2D;
import java.awt.Menu;
import java.awt.MenuItem;
import java.awt.PopupMenu;
import java.awt.SystemTray;
import java.awt.Taskbar;
import java.awt.TrayIcon;
import java.awt.image.BufferedImage;
import java.io.File;
import java.net.URI;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

// An application that knows nothing of Korvane and uses the standard desktop
// APIs: a tray icon with a menu, a message, taskbar progress and badge, a
// link opened, and a window whose scale it reports. Each step says what it
// saw on standard output ("kvapp ..."); it ends when $KVAPP_CLOSE appears.
public class Desk {
    public static void main(String[] args) throws Exception {
        Script.say("run 1");
        Script.say("colorScheme " + System.getProperty("korvane.desktop.colorScheme", "<unset>"));
        SwingUtilities.invokeAndWait(Desk::window);
        tray();
        taskbar();
        browse();
        String close = System.getenv("KVAPP_CLOSE");
        while (close != null && !new File(close).exists()) Thread.sleep(50);
        System.exit(0);
    }

    private static void window() {
        JFrame frame = new JFrame(System.getenv().getOrDefault("KVAPP_TITLE", "KV Desk"));
        frame.setBounds(20, 20, 200, 100);
        frame.setVisible(true);
        Script.say("scale " + frame.getGraphicsConfiguration().getDefaultTransform().getScaleX());
    }

    private static void tray() throws Exception {
        boolean supported = SystemTray.isSupported();
        Script.say("tray supported " + supported);
        if (!supported) return;
        BufferedImage image = new BufferedImage(32, 32, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = image.createGraphics();
        g.setColor(new Color(255, 0, 0));
        g.fillRect(0, 0, 32, 32);
        g.dispose();
        PopupMenu menu = new PopupMenu();
        MenuItem open = new MenuItem("Open_Window");
        TrayIcon[] self = new TrayIcon[1];
        open.addActionListener(e -> {
            Script.say("menu " + e.getActionCommand() + " " + onEventThread());
            // A change the panel must hear of.
            self[0].setToolTip("KV tooltip changed");
        });
        CheckboxMenuItem mute = new CheckboxMenuItem("Mute");
        mute.addItemListener(e -> Script.say("check Mute " + mute.getState() + " " + onEventThread()));
        MenuItem off = new MenuItem("Unavailable");
        off.setEnabled(false);
        Menu more = new Menu("More");
        more.add(new MenuItem("About"));
        menu.add(open);
        menu.add(mute);
        menu.addSeparator();
        menu.add(off);
        menu.add(more);
        TrayIcon icon = new TrayIcon(image, "KV tooltip 'q' \\ \u00fcn\u00ef \ud83d\ude00", menu);
        self[0] = icon;
        icon.setActionCommand("tray-clicked");
        icon.addActionListener(e -> Script.say("tray action " + e.getActionCommand() + " " + onEventThread()));
        try {
            SystemTray.getSystemTray().add(icon);
            Script.say("tray added");
            icon.displayMessage("KV Caption", "KV message body", TrayIcon.MessageType.WARNING);
            Script.say("message shown");
        } catch (Exception e) {
            Script.say("tray failed " + e);
        }
    }

    private static void taskbar() {
        boolean supported = Taskbar.isTaskbarSupported();
        Script.say("taskbar supported " + supported);
        if (!supported) return;
        Taskbar taskbar = Taskbar.getTaskbar();
        boolean progress = taskbar.isSupported(Taskbar.Feature.PROGRESS_VALUE);
        boolean badge = taskbar.isSupported(Taskbar.Feature.ICON_BADGE_NUMBER);
        Script.say("taskbar progress " + progress + " badge " + badge);
        if (progress) taskbar.setProgressValue(40);
        if (badge) taskbar.setIconBadge("3");
    }

    private static void browse() {
        String uri = System.getenv("KVAPP_BROWSE");
        if (uri == null) return;
        try {
            Desktop desktop = Desktop.getDesktop();
            Script.say("browse supported " + desktop.isSupported(Desktop.Action.BROWSE));
            desktop.browse(new URI(uri));
            Script.say("browse done");
        } catch (Exception e) {
            Script.say("browse failed " + e);
        }
    }

    private static String onEventThread() {
        return SwingUtilities.isEventDispatchThread() ? "on-edt" : "off-edt";
    }
}
