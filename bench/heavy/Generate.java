// SPDX-License-Identifier: Apache-2.0
// Writes the sources of a heavy Swing application for start-up benchmarks:
// MODELS generated model classes, PANELS generated panels of about fifteen
// components each (in tabs of one window), and real JDK work at start
// (collections, streams, java.time, regex, XML parsing, XPath and a
// transformer). It shows its window, waits for the first paint, closes it and
// ends with 0.
//
//   java Generate.java OUTDIR [MODELS [PANELS]]        (defaults 1000 and 40)
//
// The main class heavy.Main serves both ways a launcher starts a Java side:
// `int run(String[])` on an instance, and `main`. With HEAVY_MARK=<file> set,
// run appends the wall-clock time (ms) at which the window was gone.
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

public class Generate {
    static Path out;

    public static void main(String[] args) throws IOException {
        if (args.length < 1) {
            System.err.println("usage: java Generate.java OUTDIR [MODELS [PANELS]]");
            System.exit(2);
        }
        out = Path.of(args[0]);
        int models = args.length > 1 ? Integer.parseInt(args[1]) : 1000;
        int panels = args.length > 2 ? Integer.parseInt(args[2]) : 40;
        item();
        for (int i = 0; i < models; ++i) model(i);
        registry(models);
        for (int i = 0; i < panels; ++i) panel(i);
        work();
        mainClass(models, panels);
    }

    static void write(String path, String text) throws IOException {
        Path file = out.resolve(path);
        Files.createDirectories(file.getParent());
        Files.writeString(file, text);
    }

    static void item() throws IOException {
        write("heavy/Item.java", """
            package heavy;

            public interface Item {
                int weight();
                String name();
                double score();
                default String label() {
                    return new StringBuilder(name()).append(':').append(weight()).toString();
                }
            }
            """);
    }

    // Every tenth model sorts with a lambda, every seventh has an enum of its
    // own: the shapes of real code, and classes a class archive must carry.
    static void model(int i) throws IOException {
        StringBuilder s = new StringBuilder();
        s.append("package heavy.m;\n\n");
        s.append("import heavy.Item;\n");
        s.append("import java.util.ArrayList;\nimport java.util.Comparator;\nimport java.util.List;\n\n");
        s.append("public final class Model").append(i).append(" implements Item {\n");
        if (i % 7 == 0) s.append("    public enum Kind { ALPHA, BETA, GAMMA, DELTA }\n");
        s.append("    private final int a;\n    private final String b;\n    private final double c;\n");
        s.append("    private final List<Integer> parts = new ArrayList<>();\n\n");
        s.append("    public Model").append(i).append("(int seed) {\n");
        s.append("        a = seed * ").append(i + 1).append(" + ").append(i % 13).append(";\n");
        s.append("        b = new StringBuilder(\"m").append(i).append("-\").append(seed).toString();\n");
        s.append("        c = Math.sqrt(seed + ").append(i).append(".0);\n");
        s.append("        for (int k = 0; k < ").append(3 + i % 5).append("; ++k) parts.add(a ^ k);\n");
        s.append("    }\n\n");
        s.append("    @Override public int weight() { return a % 97 + b.length() + parts.size(); }\n");
        s.append("    @Override public String name() { return b; }\n");
        s.append("    @Override public double score() {\n");
        s.append("        double sum = c;\n");
        s.append("        for (int p : parts) sum += p % ").append(11 + i % 17).append(";\n");
        if (i % 7 == 0) s.append("        sum += Kind.values()[a & 3].ordinal();\n");
        s.append("        return sum;\n    }\n");
        if (i % 10 == 0) {
            s.append("\n    public static List<Item> sorted(List<Item> items) {\n");
            s.append("        List<Item> copy = new ArrayList<>(items);\n");
            s.append("        copy.sort(Comparator.comparingInt(Item::weight).thenComparing(x -> x.name()));\n");
            s.append("        return copy;\n    }\n");
        }
        s.append("}\n");
        write("heavy/m/Model" + i + ".java", s.toString());
    }

    static void registry(int models) throws IOException {
        StringBuilder s = new StringBuilder();
        s.append("package heavy;\n\nimport heavy.m.*;\nimport java.util.ArrayList;\nimport java.util.List;\n\n");
        s.append("public final class Models {\n    public static final int COUNT = ").append(models).append(";\n\n");
        // In chunks: one method of a thousand cases would near the limit of a method's size.
        int chunk = 200;
        for (int from = 0; from < models; from += chunk) {
            s.append("    private static Item make").append(from / chunk).append("(int i, int seed) {\n");
            s.append("        switch (i) {\n");
            for (int i = from; i < Math.min(models, from + chunk); ++i)
                s.append("            case ").append(i).append(": return new Model").append(i).append("(seed);\n");
            s.append("            default: throw new IllegalArgumentException();\n        }\n    }\n\n");
        }
        s.append("    public static Item make(int i, int seed) {\n        switch (i / ").append(chunk).append(") {\n");
        for (int from = 0; from < models; from += chunk)
            s.append("            case ").append(from / chunk).append(": return make").append(from / chunk)
                    .append("(i, seed);\n");
        s.append("            default: throw new IllegalArgumentException();\n        }\n    }\n\n");
        s.append("    public static List<Item> all(int seed) {\n");
        s.append("        List<Item> items = new ArrayList<>(COUNT);\n");
        s.append("        for (int i = 0; i < COUNT; ++i) items.add(make(i, seed + i));\n");
        s.append("        return items;\n    }\n");
        s.append("\n    public static List<Item> sortedSamples(List<Item> items) {\n");
        s.append("        List<Item> out = new ArrayList<>();\n");
        for (int i = 0; i < models; i += 10)
            s.append("        out.addAll(Model").append(i).append(".sorted(items.subList(0, 8)));\n");
        s.append("        return out;\n    }\n}\n");
        write("heavy/Models.java", s.toString());
    }

    // Fifteen components of the kinds a form has, a listener class of its
    // own, and a table and a tree every few panels.
    static void panel(int i) throws IOException {
        StringBuilder s = new StringBuilder();
        s.append("package heavy.ui;\n\n");
        s.append("import java.awt.*;\nimport java.awt.event.*;\nimport javax.swing.*;\n");
        s.append("import javax.swing.table.DefaultTableModel;\nimport javax.swing.tree.DefaultMutableTreeNode;\n\n");
        s.append("public final class Panel").append(i).append(" extends JPanel {\n");
        s.append("    private int clicks;\n\n");
        s.append("    private final class Handler implements ActionListener, ItemListener {\n");
        s.append("        @Override public void actionPerformed(ActionEvent e) { ++clicks; }\n");
        s.append("        @Override public void itemStateChanged(ItemEvent e) { ++clicks; }\n");
        s.append("    }\n\n");
        s.append("    public Panel").append(i).append("() {\n");
        s.append("        super(new GridBagLayout());\n");
        s.append("        setBorder(BorderFactory.createTitledBorder(\"Section ").append(i).append("\"));\n");
        s.append("        Handler handler = new Handler();\n");
        s.append("        GridBagConstraints g = new GridBagConstraints();\n");
        s.append("        g.insets = new Insets(2, 4, 2, 4);\n        g.fill = GridBagConstraints.HORIZONTAL;\n");
        String[] rows = {
            "new JLabel(\"Name " + i + "\")", "new JTextField(\"value " + i + "\", 12)",
            "new JLabel(\"Kind\")", "new JComboBox<>(new String[] {\"one\", \"two\", \"three\", \"four\"})",
            "new JLabel(\"Count\")", "new JSpinner(new SpinnerNumberModel(" + i + ", 0, 1000, 1))",
            "new JCheckBox(\"Enabled\", " + (i % 2 == 0) + ")", "new JRadioButton(\"Option A\")",
            "new JLabel(\"Level\")", "new JSlider(0, 100, " + (i * 7 % 100) + ")",
            "new JButton(\"Apply " + i + "\")", "new JToggleButton(\"Lock\")",
            "new JLabel(\"Progress\")", "new JProgressBar(0, 100)",
            "new JScrollPane(new JTextArea(\"Notes for section " + i + "\\nline two\", 3, 20))",
        };
        for (int r = 0; r < rows.length; ++r) {
            s.append("        g.gridx = ").append(r % 2).append("; g.gridy = ").append(r / 2).append(";\n");
            s.append("        JComponent c").append(r).append(" = ").append(rows[r]).append(";\n");
            s.append("        c").append(r).append(".setToolTipText(\"Field ").append(r).append("\");\n");
            s.append("        add(c").append(r).append(", g);\n");
        }
        s.append("        ((JButton) c10).addActionListener(handler);\n");
        s.append("        ((JCheckBox) c6).addItemListener(handler);\n");
        s.append("        ((JProgressBar) c13).setValue(").append(i * 3 % 100).append(");\n");
        if (i % 4 == 0) {
            s.append("        DefaultTableModel model = new DefaultTableModel(new Object[] {\"Key\", \"Value\", \"Date\"}, 0);\n");
            s.append("        for (int r = 0; r < 12; ++r)\n");
            s.append("            model.addRow(new Object[] {\"k\" + r, r * ").append(i + 1)
                    .append(", java.time.LocalDate.of(2024, 1 + r, 1)});\n");
            s.append("        g.gridx = 0; g.gridy = 8; g.gridwidth = 2;\n");
            s.append("        JTable table = new JTable(model);\n");
            s.append("        table.setPreferredScrollableViewportSize(new Dimension(300, 120));\n");
            s.append("        add(new JScrollPane(table), g);\n");
        }
        if (i % 5 == 0) {
            s.append("        DefaultMutableTreeNode root = new DefaultMutableTreeNode(\"Root ").append(i).append("\");\n");
            s.append("        for (int r = 0; r < 6; ++r) {\n");
            s.append("            DefaultMutableTreeNode n = new DefaultMutableTreeNode(\"Node \" + r);\n");
            s.append("            for (int k = 0; k < 3; ++k) n.add(new DefaultMutableTreeNode(\"Leaf \" + k));\n");
            s.append("            root.add(n);\n        }\n");
            s.append("        g.gridx = 0; g.gridy = 9; g.gridwidth = 2;\n");
            s.append("        add(new JScrollPane(new JTree(root)), g);\n");
        }
        s.append("    }\n\n    public int clicks() { return clicks; }\n}\n");
        write("heavy/ui/Panel" + i + ".java", s.toString());
    }

    static void work() throws IOException {
        write("heavy/Work.java", """
            package heavy;

            import java.io.StringReader;
            import java.io.StringWriter;
            import java.time.*;
            import java.time.format.DateTimeFormatter;
            import java.util.*;
            import java.util.regex.Matcher;
            import java.util.regex.Pattern;
            import java.util.stream.Collectors;
            import javax.xml.parsers.DocumentBuilderFactory;
            import javax.xml.transform.OutputKeys;
            import javax.xml.transform.TransformerFactory;
            import javax.xml.transform.dom.DOMSource;
            import javax.xml.transform.stream.StreamResult;
            import javax.xml.xpath.XPathConstants;
            import javax.xml.xpath.XPathFactory;
            import org.w3c.dom.Document;
            import org.w3c.dom.NodeList;
            import org.xml.sax.InputSource;

            // What an application does at start besides its window: settings,
            // indexes, dates, patterns and a configuration document.
            public final class Work {
                public static long run(List<Item> items) throws Exception {
                    long check = 0;
                    Map<Integer, List<Item>> byWeight = items.stream()
                            .collect(Collectors.groupingBy(x -> x.weight() % 16, TreeMap::new, Collectors.toList()));
                    check += byWeight.size();
                    DoubleSummaryStatistics stats = items.stream().mapToDouble(Item::score).summaryStatistics();
                    check += (long) stats.getMax();
                    Map<String, Item> index = new HashMap<>();
                    for (Item item : items) index.put(item.name(), item);
                    Set<String> names = new TreeSet<>(index.keySet());
                    check += names.size();
                    Deque<Item> queue = new ArrayDeque<>(items.subList(0, 50));
                    PriorityQueue<Item> top = new PriorityQueue<>(Comparator.comparingDouble(Item::score));
                    while (!queue.isEmpty()) top.add(queue.poll());
                    check += top.size();
                    String joined = items.stream().limit(200).map(Item::label).collect(Collectors.joining(","));

                    DateTimeFormatter format = DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm");
                    ZonedDateTime when = ZonedDateTime.of(LocalDateTime.of(2024, 3, 31, 1, 30), ZoneId.of("Europe/Berlin"));
                    for (int i = 0; i < 48; ++i) check += format.format(when.plusHours(i)).length();
                    check += Duration.between(Instant.EPOCH, Instant.parse("2024-01-01T00:00:00Z")).toDays();
                    check += Period.between(LocalDate.parse("2020-02-29"), LocalDate.of(2024, 2, 29)).getYears();

                    Pattern label = Pattern.compile("m(\\\\d+)-(\\\\d+):(\\\\d+)");
                    Matcher m = label.matcher(joined);
                    while (m.find()) check += Integer.parseInt(m.group(3));
                    check += Pattern.compile("[,;]\\\\s*").split("a, b;c,  d").length;
                    check += "Version 10.2.33-beta".replaceAll("(\\\\d+)\\\\.(\\\\d+)", "$2.$1").length();

                    StringBuilder xml = new StringBuilder("<settings version=\\"3\\">");
                    for (int i = 0; i < 300; ++i)
                        xml.append("<entry key=\\"k").append(i).append("\\" group=\\"g").append(i % 9)
                                .append("\\">value ").append(i).append("</entry>");
                    xml.append("</settings>");
                    Document doc = DocumentBuilderFactory.newInstance().newDocumentBuilder()
                            .parse(new InputSource(new StringReader(xml.toString())));
                    NodeList group = (NodeList) XPathFactory.newInstance().newXPath()
                            .evaluate("/settings/entry[@group='g4']", doc, XPathConstants.NODESET);
                    check += group.getLength();
                    var transformer = TransformerFactory.newInstance().newTransformer();
                    transformer.setOutputProperty(OutputKeys.INDENT, "yes");
                    StringWriter written = new StringWriter();
                    transformer.transform(new DOMSource(doc), new StreamResult(written));
                    check += written.getBuffer().length();

                    check += java.text.MessageFormat.format("{0} items, {1,number,#.##} on {2}", items.size(),
                            stats.getAverage(), "start").length();
                    check += java.text.NumberFormat.getPercentInstance(Locale.GERMANY).format(0.25).length();
                    check += new java.text.DecimalFormat("#,##0.00").format(stats.getSum()).length();
                    check += java.util.concurrent.CompletableFuture.supplyAsync(() -> items.size())
                            .thenApply(n -> n * 2).thenCombine(java.util.concurrent.CompletableFuture
                                    .supplyAsync(() -> names.size()), Integer::sum).get();
                    java.util.logging.Logger log = java.util.logging.Logger.getLogger("heavy.start");
                    log.setUseParentHandlers(false);
                    log.setLevel(java.util.logging.Level.FINE);
                    log.fine("started");
                    check += java.net.URI.create("https://example.org/a/b?c=d#e").resolve("../f").getPath().length();
                    java.beans.PropertyChangeSupport changes = new java.beans.PropertyChangeSupport(items);
                    changes.addPropertyChangeListener(e -> { });
                    changes.firePropertyChange("size", 0, items.size());
                    return check;
                }
            }
            """);
    }

    static void mainClass(int models, int panels) throws IOException {
        StringBuilder tabs = new StringBuilder();
        int perTab = 5;
        for (int t = 0; t * perTab < panels; ++t) {
            tabs.append("        {\n            Box box = Box.createVerticalBox();\n");
            for (int p = t * perTab; p < Math.min(panels, (t + 1) * perTab); ++p)
                tabs.append("            box.add(new heavy.ui.Panel").append(p).append("());\n");
            tabs.append("            tabs.addTab(\"Page ").append(t).append("\", new JScrollPane(box));\n        }\n");
        }
        write("heavy/Main.java", """
            package heavy;

            import java.awt.*;
            import java.io.IOException;
            import java.nio.file.Files;
            import java.nio.file.Path;
            import java.nio.file.StandardOpenOption;
            import java.util.List;
            import java.util.concurrent.CountDownLatch;
            import java.util.concurrent.TimeUnit;
            import javax.swing.*;

            public final class Main {
                public Main() {}

                public static void main(String[] args) {
                    System.exit(new Main().run(args));
                }

                public int run(String[] args) {
                    try {
                        List<Item> items = Models.all(7);
                        long check = Work.run(items) + Models.sortedSamples(items).size();
                        CountDownLatch painted = new CountDownLatch(1);
                        JFrame[] frame = new JFrame[1];
                        SwingUtilities.invokeAndWait(() -> frame[0] = window(painted, check));
                        if (!painted.await(60, TimeUnit.SECONDS)) return 3;
                        SwingUtilities.invokeAndWait(() -> frame[0].dispose());
                        mark();
                        return 0;
                    } catch (Exception e) {
                        e.printStackTrace();
                        return 4;
                    }
                }

                static JFrame window(CountDownLatch painted, long check) {
                    JFrame frame = new JFrame("Heavy " + check);
                    frame.setDefaultCloseOperation(WindowConstants.DISPOSE_ON_CLOSE);
                    JMenuBar bar = new JMenuBar();
                    for (String name : new String[] {"File", "Edit", "View", "Tools", "Help"}) {
                        JMenu menu = new JMenu(name);
                        for (int i = 0; i < 6; ++i) menu.add(new JMenuItem(name + " item " + i));
                        bar.add(menu);
                    }
                    frame.setJMenuBar(bar);
                    JTabbedPane tabs = new JTabbedPane();
            %s
                    StringBuilder html = new StringBuilder("<html><body><h1>Overview</h1><table border=1>");
                    for (int i = 0; i < 40; ++i)
                        html.append("<tr><td><b>Row ").append(i).append("</b></td><td><i>value</i></td><td>")
                                .append(i * 17).append("</td></tr>");
                    html.append("</table><ul><li>one</li><li>two</li></ul></body></html>");
                    JEditorPane overview = new JEditorPane("text/html", html.toString());
                    overview.setEditable(false);
                    tabs.insertTab("Overview", null, new JScrollPane(overview), null, 0);
                    tabs.setSelectedIndex(0);
                    JPanel content = new JPanel(new BorderLayout()) {
                        @Override protected void paintComponent(Graphics g) {
                            super.paintComponent(g);
                            painted.countDown();
                        }
                    };
                    JToolBar tools = new JToolBar();
                    for (int i = 0; i < 10; ++i) tools.add(new JButton("Tool " + i));
                    content.add(tools, BorderLayout.NORTH);
                    content.add(tabs, BorderLayout.CENTER);
                    content.add(new JLabel("Ready: %d models, %d panels"), BorderLayout.SOUTH);
                    frame.setContentPane(content);
                    frame.setSize(1100, 900);
                    frame.setVisible(true);
                    return frame;
                }

                // When the window was gone, for a benchmark that asks.
                static void mark() throws IOException {
                    String file = System.getenv("HEAVY_MARK");
                    if (file == null || file.isEmpty()) return;
                    Files.writeString(Path.of(file), System.currentTimeMillis() + "\\n",
                            StandardOpenOption.CREATE, StandardOpenOption.APPEND);
                }
            }
            """.formatted(tabs.toString(), models, panels));
    }
}
