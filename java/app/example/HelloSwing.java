import java.awt.BorderLayout;
import java.awt.Color;
import java.awt.Font;
import java.awt.GraphicsEnvironment;
import javax.swing.BorderFactory;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingUtilities;
import javax.swing.Timer;
import javax.swing.WindowConstants;

// A small Swing application for the demo: an ordinary main class that knows
// nothing of Korvane. It shows its arguments for a few seconds (HELLO_SWING_MS,
// default 3000) and closes; without a display it prints them instead.
public class HelloSwing {
    public static void main(String[] args) {
        String text = "Hello from an ordinary Swing application. Arguments: " + String.join(" ", args);
        if (GraphicsEnvironment.isHeadless()) {
            System.out.println(text + " (no display, so no window)");
            return;
        }
        String ms = System.getenv("HELLO_SWING_MS");
        int delay = ms == null ? 3000 : Integer.parseInt(ms);
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("Hello Swing");
            JLabel label = new JLabel("<html>" + text + "</html>");
            label.setFont(label.getFont().deriveFont(Font.PLAIN, 18f));
            label.setBorder(BorderFactory.createEmptyBorder(24, 24, 24, 24));
            frame.getContentPane().setBackground(new Color(0xE8F0E0));
            frame.getContentPane().add(label, BorderLayout.CENTER);
            // Disposing the last window lets the application end by itself.
            frame.setDefaultCloseOperation(WindowConstants.DISPOSE_ON_CLOSE);
            frame.setSize(520, 200);
            frame.setLocationRelativeTo(null);
            frame.setVisible(true);
            Timer close = new Timer(delay, e -> frame.dispose());
            close.setRepeats(false);
            close.start();
        });
    }
}
