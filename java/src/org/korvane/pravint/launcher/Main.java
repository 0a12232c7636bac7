package org.korvane.pravint.launcher;

// Placeholder entry point; the full sample side replaces it.
public class Main {
    public Main() {}

    public int run(String[] args) {
        return 0;
    }

    public static void main(String[] args) {
        System.exit(new Main().run(args));
    }
}
