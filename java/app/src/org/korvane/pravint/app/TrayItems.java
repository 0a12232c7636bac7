// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.awt.CheckboxMenuItem;
import java.awt.EventQueue;
import java.awt.Graphics2D;
import java.awt.Image;
import java.awt.Menu;
import java.awt.MenuItem;
import java.awt.PopupMenu;
import java.awt.RenderingHints;
import java.awt.SystemTray;
import java.awt.Toolkit;
import java.awt.TrayIcon;
import java.awt.event.ActionEvent;
import java.awt.event.ItemEvent;
import java.awt.image.BufferedImage;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Vector;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;
import javax.swing.ImageIcon;
import org.korvane.pravint.launcher.DesktopBus;

// SystemTray and TrayIcon as StatusNotifierItems, each with its PopupMenu as
// a dbusmenu, and displayMessage as a desktop notification. AWT's own tray
// speaks only the XEmbed protocol, which today's panels no longer host.
//
// AWT asks its tray's per-application list of icons before it makes an
// icon's peer: that list is ours, and sets the peer of each icon added to it,
// so AWT uses ours (its own is made only where a peer is missing).
final class TrayItems {
    static final String WATCHER = "org.kde.StatusNotifierWatcher";
    static final String SNI = "org.kde.StatusNotifierItem";
    static final String MENU = "com.canonical.dbusmenu";
    static final String NOTIFICATIONS = "org.freedesktop.Notifications";
    // Pixmap sizes offered, so that a panel scales none of them far.
    static final int[] SIZES = {16, 22, 24, 32, 48};

    static final String ITEM_XML = "<node><interface name='org.kde.StatusNotifierItem'>"
            + "<property name='Category' type='s' access='read'/>"
            + "<property name='Id' type='s' access='read'/>"
            + "<property name='Title' type='s' access='read'/>"
            + "<property name='Status' type='s' access='read'/>"
            + "<property name='WindowId' type='i' access='read'/>"
            + "<property name='IconThemePath' type='s' access='read'/>"
            + "<property name='IconName' type='s' access='read'/>"
            + "<property name='IconPixmap' type='a(iiay)' access='read'/>"
            + "<property name='OverlayIconName' type='s' access='read'/>"
            + "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
            + "<property name='AttentionIconName' type='s' access='read'/>"
            + "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
            + "<property name='AttentionMovieName' type='s' access='read'/>"
            + "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
            + "<property name='ItemIsMenu' type='b' access='read'/>"
            + "<property name='Menu' type='o' access='read'/>"
            + "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
            + "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
            + "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
            + "<method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>"
            + "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
            + "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
            + "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
            + "</interface></node>";

    static final String MENU_XML = "<node><interface name='com.canonical.dbusmenu'>"
            + "<property name='Version' type='u' access='read'/>"
            + "<property name='TextDirection' type='s' access='read'/>"
            + "<property name='Status' type='s' access='read'/>"
            + "<property name='IconThemePath' type='as' access='read'/>"
            + "<method name='GetLayout'><arg type='i' name='parentId' direction='in'/>"
            + "<arg type='i' name='recursionDepth' direction='in'/><arg type='as' name='propertyNames' direction='in'/>"
            + "<arg type='u' name='revision' direction='out'/><arg type='(ia{sv}av)' name='layout' direction='out'/></method>"
            + "<method name='GetGroupProperties'><arg type='ai' name='ids' direction='in'/>"
            + "<arg type='as' name='propertyNames' direction='in'/><arg type='a(ia{sv})' name='properties' direction='out'/></method>"
            + "<method name='GetProperty'><arg type='i' name='id' direction='in'/><arg type='s' name='name' direction='in'/>"
            + "<arg type='v' name='value' direction='out'/></method>"
            + "<method name='Event'><arg type='i' name='id' direction='in'/><arg type='s' name='eventId' direction='in'/>"
            + "<arg type='v' name='data' direction='in'/><arg type='u' name='timestamp' direction='in'/></method>"
            + "<method name='EventGroup'><arg type='a(isvu)' name='events' direction='in'/>"
            + "<arg type='ai' name='idErrors' direction='out'/></method>"
            + "<method name='AboutToShow'><arg type='i' name='id' direction='in'/><arg type='b' name='needUpdate' direction='out'/></method>"
            + "<method name='AboutToShowGroup'><arg type='ai' name='ids' direction='in'/>"
            + "<arg type='ai' name='updatesNeeded' direction='out'/><arg type='ai' name='idErrors' direction='out'/></method>"
            + "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})' name='updatedProps'/><arg type='a(ias)' name='removedProps'/></signal>"
            + "<signal name='LayoutUpdated'><arg type='u' name='revision'/><arg type='i' name='parent'/></signal>"
            + "<signal name='ItemActivationRequested'><arg type='i' name='id'/><arg type='u' name='timestamp'/></signal>"
            + "</interface></node>";

    private static final AtomicInteger counter = new AtomicInteger();
    private static final Map<String, Item> byPath = new ConcurrentHashMap<>();
    private static final Map<Long, Item> byNotification = new ConcurrentHashMap<>();
    private static volatile boolean serving;

    private TrayItems() {}

    // On a bus with a StatusNotifierWatcher: AWT's tray says it is there,
    // and its icons become items. Without one, AWT's tray is left as it is.
    static void install() throws ReflectiveOperationException {
        if (!DesktopBus.hasOwner(WATCHER)) return;
        if (DesktopIntegration.appContextGet(TrayIcon.class) != null) return;
        // Makes AWT's tray and its peer, which is then told a tray is there.
        SystemTray.isSupported();
        Class<?> trayPeer = Class.forName("sun.awt.X11.XSystemTrayPeer");
        Object peer = DesktopIntegration.field(trayPeer, "peerInstance").get(null);
        if (peer == null) return;
        DesktopIntegration.appContextPut(TrayIcon.class, new Icons());
        DesktopIntegration.field(trayPeer, "available").setBoolean(peer, true);
        serve();
    }

    // The tray's list of icons: an icon added gets its item as its peer first.
    private static final class Icons extends Vector<TrayIcon> {
        private static final long serialVersionUID = 1L;

        Icons() {
            super(3);
        }

        @Override
        public synchronized boolean add(TrayIcon icon) {
            try {
                Item item = new Item(icon);
                DesktopIntegration.field(TrayIcon.class, "peer").set(icon,
                        DesktopIntegration.peer("java.awt.peer.TrayIconPeer", item::invoke));
            } catch (ReflectiveOperationException | RuntimeException e) {
                // AWT makes its own peer, which reports that no tray is there.
            }
            return super.add(icon);
        }
    }

    // One icon on the bus: the item at its path, its menu below it.
    static final class Item {
        final TrayIcon icon;
        final String path;
        final String menuPath;
        final String busName;
        final int number;
        private int itemId, menuId;
        // Menu entries keep their number for the icon's life.
        private final Map<MenuItem, Integer> ids = new IdentityHashMap<>();
        private final Map<Integer, MenuItem> entries = new ConcurrentHashMap<>();
        private int nextId = 1;
        private int revision = 1;
        private String lastLayout = "";

        Item(TrayIcon icon) {
            this.icon = icon;
            number = counter.incrementAndGet();
            // The first item stands where a panel looks for a named item;
            // further ones (same connection) are registered by their path.
            path = number == 1 ? "/StatusNotifierItem" : "/org/korvane/tray/" + number;
            menuPath = "/org/korvane/tray/" + number + "/menu";
            busName = "org.kde.StatusNotifierItem-" + ProcessHandle.current().pid() + "-" + number;
            publish();
        }

        private void publish() {
            String title = DesktopIntegration.appName;
            String id = DesktopIntegration.desktopEntry.isEmpty() ? title : DesktopIntegration.desktopEntry;
            setItem("Category", "'ApplicationStatus'");
            setItem("Id", DesktopBus.text(id));
            setItem("Title", DesktopBus.text(title));
            setItem("Status", "'Active'");
            setItem("WindowId", "int32 0");
            setItem("IconThemePath", "''");
            setItem("IconName", "''");
            setItem("OverlayIconName", "''");
            setItem("OverlayIconPixmap", "@a(iiay) []");
            setItem("AttentionIconName", "''");
            setItem("AttentionIconPixmap", "@a(iiay) []");
            setItem("AttentionMovieName", "''");
            setItem("ItemIsMenu", "false");
            setItem("Menu", "objectpath " + DesktopBus.text(menuPath));
            setItem("IconPixmap", pixmaps(icon.getImage()));
            setToolTip(icon.getToolTip());
            DesktopBus.setProperty(menuPath, MENU, "Version", "uint32 3");
            DesktopBus.setProperty(menuPath, MENU, "TextDirection", "'ltr'");
            DesktopBus.setProperty(menuPath, MENU, "Status", "'normal'");
            DesktopBus.setProperty(menuPath, MENU, "IconThemePath", "@as []");
            lastLayout = layout(0, -1);
            itemId = DesktopBus.export(path, ITEM_XML, SNI);
            menuId = DesktopBus.export(menuPath, MENU_XML, MENU);
            if (itemId == 0 || menuId == 0) {
                dispose();
                throw new IllegalStateException("The tray item could not be exported");
            }
            byPath.put(path, this);
            byPath.put(menuPath, this);
            register();
        }

        // Tells the watcher of the item: by its own name, or by its path.
        void register() {
            String service = path;
            if (number == 1) {
                List<String> owned = DesktopBus.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "RequestName", "(" + DesktopBus.text(busName) + ", uint32 4)", 5000, null);
                if (owned != null && !owned.isEmpty() && (owned.get(0).equals("1") || owned.get(0).equals("4")))
                    service = busName;
            }
            DesktopBus.call(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisterStatusNotifierItem",
                    "(" + DesktopBus.text(service) + ",)", 5000, null);
        }

        private void setItem(String name, String value) {
            DesktopBus.setProperty(path, SNI, name, value);
        }

        private void setToolTip(String text) {
            String t = text == null ? "" : text;
            setItem("ToolTip", "('', @a(iiay) [], " + DesktopBus.text(t) + ", '')");
        }

        // TrayIconPeer, as AWT calls it.
        Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
            switch (method.getName()) {
                case "setToolTip":
                    setToolTip((String) args[0]);
                    emit("NewToolTip");
                    return null;
                case "updateImage":
                    setItem("IconPixmap", pixmaps(icon.getImage()));
                    emit("NewIcon");
                    return null;
                case "displayMessage":
                    notify((String) args[0], (String) args[1], (String) args[2]);
                    return null;
                case "dispose":
                    dispose();
                    return null;
                case "showPopupMenu":
                    return null;
                default:
                    return DesktopIntegration.fallback(proxy, method, args);
            }
        }

        private void emit(String signal) {
            DesktopBus.emit(null, path, SNI, signal, null);
        }

        void dispose() {
            byPath.remove(path);
            byPath.remove(menuPath);
            DesktopBus.unexport(itemId);
            DesktopBus.unexport(menuId);
            itemId = menuId = 0;
            if (number == 1) {
                DesktopBus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "ReleaseName", "(" + DesktopBus.text(busName) + ",)", 5000, null);
            }
        }

        // The message as a desktop notification; its default action (a
        // click on it) reaches the icon's action listeners, as AWT's balloon's does.
        void notify(String caption, String text, String type) {
            if (!DesktopIntegration.enabled("notifications")) return;
            String summary = caption != null && !caption.isEmpty() ? caption : text != null ? text : "";
            String body = caption != null && !caption.isEmpty() && text != null ? text : "";
            int urgency = "ERROR".equals(type) ? 2 : 1;
            String iconName = "ERROR".equals(type) ? "dialog-error"
                    : "WARNING".equals(type) ? "dialog-warning" : "INFO".equals(type) ? "dialog-information" : "";
            StringBuilder hints = new StringBuilder("{'urgency': <byte " + urgency + ">");
            if (!DesktopIntegration.desktopEntry.isEmpty())
                hints.append(", 'desktop-entry': <").append(DesktopBus.text(DesktopIntegration.desktopEntry)).append('>');
            hints.append('}');
            String args = "(" + DesktopBus.text(DesktopIntegration.appName) + ", uint32 0, " + DesktopBus.text(iconName)
                    + ", " + DesktopBus.text(summary) + ", " + DesktopBus.text(body) + ", ['default', 'Open'], "
                    + hints + ", int32 -1)";
            List<String> reply = DesktopBus.call(NOTIFICATIONS, "/org/freedesktop/Notifications", NOTIFICATIONS,
                    "Notify", args, 5000, null);
            if (reply != null && !reply.isEmpty()) {
                try {
                    byNotification.put(Long.parseLong(reply.get(0)), this);
                } catch (NumberFormatException e) {
                    // No id: nothing to click.
                }
            }
        }

        // --- The menu ---

        private synchronized int idOf(MenuItem item) {
            Integer id = ids.get(item);
            if (id == null) {
                id = nextId++;
                ids.put(item, id);
            }
            entries.put(id, item);
            return id;
        }

        // The layout below `parent` (0: the whole menu) as GetLayout's
        // second value, `depth` levels deep (-1: all).
        synchronized String layout(int parent, int depth) {
            PopupMenu popup = icon.getPopupMenu();
            if (parent == 0) return node(0, rootProperties(), popup == null ? List.of() : children(popup), depth);
            MenuItem item = entries.get(parent);
            if (item == null) return null;
            return node(parent, properties(item), item instanceof Menu ? children((Menu) item) : List.of(), depth);
        }

        private static List<MenuItem> children(Menu menu) {
            List<MenuItem> list = new ArrayList<>();
            for (int i = 0; i < menu.getItemCount(); i++) list.add(menu.getItem(i));
            return list;
        }

        private String node(int id, String properties, List<MenuItem> children, int depth) {
            StringBuilder sb = new StringBuilder("(int32 ").append(id).append(", ").append(properties).append(", ");
            if (depth == 0 || children.isEmpty()) return sb.append("@av [])").toString();
            sb.append('[');
            for (int i = 0; i < children.size(); i++) {
                MenuItem child = children.get(i);
                if (i > 0) sb.append(", ");
                List<MenuItem> grand = child instanceof Menu ? children((Menu) child) : List.of();
                sb.append('<').append(node(idOf(child), properties(child), grand, depth - 1)).append('>');
            }
            return sb.append("])").toString();
        }

        private static String rootProperties() {
            return "{'children-display': <'submenu'>}";
        }

        // An entry's dbusmenu properties: label (underscores doubled, as a
        // single one marks a mnemonic), enabled, check state, separator, submenu.
        static String properties(MenuItem item) {
            String label = item.getLabel() == null ? "" : item.getLabel();
            if (label.equals("-")) return "{'type': <'separator'>}";
            StringBuilder sb = new StringBuilder("{'label': <").append(DesktopBus.text(label.replace("_", "__")))
                    .append(">, 'enabled': <").append(item.isEnabled()).append('>');
            if (item instanceof CheckboxMenuItem) {
                sb.append(", 'toggle-type': <'checkmark'>, 'toggle-state': <int32 ")
                        .append(((CheckboxMenuItem) item).getState() ? 1 : 0).append('>');
            }
            if (item instanceof Menu) sb.append(", 'children-display': <'submenu'>");
            return sb.append('}').toString();
        }

        // Tells the panel when the menu has changed since it last read it.
        synchronized void checkMenu() {
            String now = layout(0, -1);
            if (now.equals(lastLayout)) return;
            lastLayout = now;
            revision++;
            DesktopBus.emit(null, menuPath, MENU, "LayoutUpdated", "(uint32 " + revision + ", int32 0)");
        }

        void answer(DesktopBus.Event e) {
            switch (e.member) {
                case "Activate":
                    post(new ActionEvent(icon, ActionEvent.ACTION_PERFORMED, icon.getActionCommand(),
                                               System.currentTimeMillis(), 0));
                    DesktopBus.reply(e.serial, null);
                    return;
                case "ContextMenu":
                case "SecondaryActivate":
                case "Scroll":
                    DesktopBus.reply(e.serial, null);
                    return;
                case "GetLayout": {
                    checkMenu();
                    String layout = layout(number(e.leaf(0)), number(e.leaf(1)));
                    if (layout == null) {
                        DesktopBus.fail(e.serial, "org.freedesktop.DBus.Error.InvalidArgs");
                        return;
                    }
                    DesktopBus.reply(e.serial, "(uint32 " + revision + ", " + layout + ")");
                    return;
                }
                case "GetGroupProperties": {
                    // The ids come first, then the names asked for (all are sent).
                    StringBuilder sb = new StringBuilder("(@a(ia{sv}) [");
                    boolean first = true;
                    for (String leaf : e.leaves) {
                        MenuItem item;
                        int id;
                        try {
                            id = Integer.parseInt(leaf);
                        } catch (NumberFormatException x) {
                            break;
                        }
                        item = entries.get(id);
                        if (item == null && id != 0) continue;
                        if (!first) sb.append(", ");
                        first = false;
                        sb.append("(int32 ").append(id).append(", ")
                                .append(item == null ? rootProperties() : properties(item)).append(')');
                    }
                    DesktopBus.reply(e.serial, sb.append("],)").toString());
                    return;
                }
                case "GetProperty": {
                    MenuItem item = entries.get(number(e.leaf(0)));
                    DesktopBus.fail(e.serial, item == null ? "org.freedesktop.DBus.Error.InvalidArgs"
                                                           : "org.freedesktop.DBus.Error.NotSupported");
                    return;
                }
                case "Event":
                    event(number(e.leaf(0)), e.leaf(1));
                    DesktopBus.reply(e.serial, null);
                    return;
                case "EventGroup": {
                    // Four leaves per event: id, event, data (one leaf), time.
                    for (int i = 0; i + 3 < e.leaves.size(); i += 4) event(number(e.leaf(i)), e.leaf(i + 1));
                    DesktopBus.reply(e.serial, "(@ai [],)");
                    return;
                }
                case "AboutToShow":
                    checkMenu();
                    DesktopBus.reply(e.serial, "(false,)");
                    return;
                case "AboutToShowGroup":
                    checkMenu();
                    DesktopBus.reply(e.serial, "(@ai [], @ai [])");
                    return;
                default:
                    DesktopBus.fail(e.serial, "org.freedesktop.DBus.Error.UnknownMethod");
            }
        }

        // A click on an entry, as AWT's own menus deliver it: a check box
        // flips and tells its item listeners, any other entry its action listeners.
        private void event(int id, String kind) {
            if (!kind.equals("clicked")) return;
            MenuItem item = entries.get(id);
            if (item == null || !item.isEnabled() || item instanceof Menu) return;
            if (item instanceof CheckboxMenuItem) {
                CheckboxMenuItem box = (CheckboxMenuItem) item;
                EventQueue.invokeLater(() -> {
                    boolean state = !box.getState();
                    box.setState(state);
                    post(new ItemEvent(box, ItemEvent.ITEM_STATE_CHANGED, box.getLabel(),
                                            state ? ItemEvent.SELECTED : ItemEvent.DESELECTED));
                });
                return;
            }
            post(new ActionEvent(item, ActionEvent.ACTION_PERFORMED, item.getActionCommand(),
                                       System.currentTimeMillis(), 0));
        }
    }

    private static int number(String text) {
        try {
            return Integer.parseInt(text.trim());
        } catch (NumberFormatException e) {
            return -2;
        }
    }

    // Through the event queue, which hands an event to its menu entry or
    // tray icon, and so to the application's listeners, on the event thread.
    static void post(java.awt.AWTEvent event) {
        Toolkit.getDefaultToolkit().getSystemEventQueue().postEvent(event);
    }

    // The image as StatusNotifierItem pixmaps: ARGB, bytes in network order,
    // at each size offered.
    static String pixmaps(Image image) {
        if (image == null) return "@a(iiay) []";
        Image loaded = new ImageIcon(image).getImage();
        StringBuilder sb = new StringBuilder("@a(iiay) [");
        for (int s = 0; s < SIZES.length; s++) {
            int size = SIZES[s];
            BufferedImage b = new BufferedImage(size, size, BufferedImage.TYPE_INT_ARGB);
            Graphics2D g = b.createGraphics();
            g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
            g.drawImage(loaded, 0, 0, size, size, null);
            g.dispose();
            if (s > 0) sb.append(", ");
            sb.append('(').append(size).append(", ").append(size).append(", [");
            for (int y = 0; y < size; y++) {
                for (int x = 0; x < size; x++) {
                    int argb = b.getRGB(x, y);
                    if (x > 0 || y > 0) sb.append(',');
                    sb.append(argb >>> 24).append(',').append((argb >> 16) & 0xff).append(',')
                            .append((argb >> 8) & 0xff).append(',').append(argb & 0xff);
                }
            }
            sb.append("])");
        }
        return sb.append(']').toString();
    }

    // One thread takes the bus's calls and signals for every item.
    private static synchronized void serve() {
        if (serving) return;
        serving = true;
        DesktopBus.subscribe(null, NOTIFICATIONS, "ActionInvoked", "/org/freedesktop/Notifications");
        DesktopBus.subscribe(null, NOTIFICATIONS, "NotificationClosed", "/org/freedesktop/Notifications");
        DesktopBus.subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus");
        Thread t = new Thread(TrayItems::loop, "korvane-tray");
        t.setDaemon(true);
        t.start();
    }

    private static void loop() {
        long lastCheck = System.nanoTime();
        for (;;) {
            DesktopBus.Event e = DesktopBus.next(500);
            try {
                if (e != null && e.call) {
                    Item item = byPath.get(e.path);
                    if (item != null) item.answer(e);
                    else DesktopBus.fail(e.serial, "org.freedesktop.DBus.Error.UnknownObject");
                } else if (e != null) {
                    signal(e);
                }
                if (System.nanoTime() - lastCheck > 1_000_000_000L) {
                    lastCheck = System.nanoTime();
                    for (Item item : new java.util.HashSet<>(byPath.values())) item.checkMenu();
                }
            } catch (RuntimeException x) {
                // One bad request must not end the items' service.
                if (e != null && e.call) DesktopBus.fail(e.serial, "org.freedesktop.DBus.Error.Failed");
            }
        }
    }

    private static void signal(DesktopBus.Event e) {
        if (e.member.equals("ActionInvoked")) {
            Item item = byNotification.remove(parseLong(e.leaf(0)));
            if (item != null) {
                TrayIcon icon = item.icon;
                post(new ActionEvent(icon, ActionEvent.ACTION_PERFORMED, icon.getActionCommand(),
                                           System.currentTimeMillis(), 0));
            }
        } else if (e.member.equals("NotificationClosed")) {
            byNotification.remove(parseLong(e.leaf(0)));
        } else if (e.member.equals("NameOwnerChanged") && e.leaf(0).equals(WATCHER) && !e.leaf(2).isEmpty()) {
            // A panel started again: its new watcher learns of every item.
            for (Item item : new java.util.HashSet<>(byPath.values())) item.register();
        }
    }

    private static long parseLong(String text) {
        try {
            return Long.parseLong(text.trim());
        } catch (NumberFormatException e) {
            return -1;
        }
    }
}
