// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

// The application launcher jar's entry, the launcher-jar contract on one side
// and an ordinary main class on the other (java/app/README.md): it starts the
// application that the .ini file's VM section names, with the user's
// arguments only.
public class AppLauncher {
    public AppLauncher() {}

    // Child-process start (java -jar): the natives bind once the companion
    // library is loaded; the exit status is what the launcher acts on.
    public static void main(String[] args) {
        ProgramArguments parsed = ProgramArguments.parse(args, true);
        String library = parsed.value("--launcher.library");
        if (library != null) {
            try {
                System.load(library);
            } catch (Throwable t) {
                System.err.println(String.format(Messages.noLibrary, library, t));
            }
        }
        System.exit(start(parsed, true));
    }

    // In-process start, on the thread that called the launcher: returns when
    // the application has ended, or at once after a request through the API.
    public int run(String[] args) {
        return start(ProgramArguments.parse(args, false), false);
    }

    private static int start(ProgramArguments parsed, boolean child) {
        Training.startIfAsked();
        Session session = new Session(parsed, child);
        Session.current = session;
        return session.run();
    }
}
