// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;

// Splits the program arguments into the launcher's own (the rows of
// JavaSideArguments, in their order) and the user's, which are all that the
// application gets to see.
final class ProgramArguments {
    final String[] user;
    // False when the arguments do not have the launcher's shape (the jar was
    // started some other way): then every argument is the user's.
    final boolean fromLauncher;
    private final Map<String, String> values;

    private ProgramArguments(String[] user, boolean fromLauncher, Map<String, String> values) {
        this.user = user;
        this.fromLauncher = fromLauncher;
        this.values = values;
    }

    // The value the launcher gave with an option of its own, or null.
    String value(String option) {
        return values.get(option);
    }

    // The launcher's rows are matched by position, never searched for, so a
    // user argument that looks like one of them stays the user's. The launcher
    // passes its own arguments before the user's and "-vm <vm> -vmargs ..."
    // after them; "-vmargs" cannot come from the user, whom the executable
    // splits at the first one.
    static ProgramArguments parse(String[] args, boolean child) {
        Map<String, String> values = new HashMap<>();
        int at = 0;
        JavaSideArguments.Row[] before = JavaSideArguments.BEFORE;
        for (int r = 0; r < before.length; r++) {
            JavaSideArguments.Row row = before[r];
            if (row.present == JavaSideArguments.CHILD_ONLY && !child) continue;
            if (at < args.length && row.matches(args[at])) {
                String option = args[at++];
                String value = null;
                if (row.values == 1 && at < args.length) {
                    value = args[at++];
                } else if (row.values == JavaSideArguments.OPTIONAL_VALUE && at < args.length
                           && !isLaterName(r, args[at])) {
                    value = args[at++];
                }
                values.put(option, value);
            } else if (row.present == JavaSideArguments.ALWAYS) {
                return notFromLauncher(args);
            }
        }
        int end = -1;
        for (int j = at; j <= args.length && end < 0; j++) {
            if (matchesAfter(args, j)) end = j;
        }
        if (end < 0) return notFromLauncher(args);
        return new ProgramArguments(withoutLauncherFlags(Arrays.copyOfRange(args, at, end)), true, values);
    }

    // -debug is the launcher's own switch (any case, as the launcher reads
    // it), left among the user's arguments for a Java side that reads it too:
    // the application never asked for it.
    private static String[] withoutLauncherFlags(String[] user) {
        return Arrays.stream(user).filter(a -> !a.equalsIgnoreCase("-debug")).toArray(String[]::new);
    }

    private static ProgramArguments notFromLauncher(String[] args) {
        return new ProgramArguments(args.clone(), false, new HashMap<>());
    }

    private static boolean isLaterName(int row, String arg) {
        JavaSideArguments.Row[] before = JavaSideArguments.BEFORE;
        for (int r = row + 1; r < before.length; r++) {
            if (before[r].matches(arg)) return true;
        }
        for (JavaSideArguments.Row r : JavaSideArguments.AFTER) {
            if (r.matches(arg)) return true;
        }
        return false;
    }

    // Whether the rows after the user's arguments start at index j and reach the end.
    private static boolean matchesAfter(String[] args, int j) {
        int at = j;
        for (JavaSideArguments.Row row : JavaSideArguments.AFTER) {
            if (at < args.length && row.matches(args[at])) {
                at++;
                if (row.values == JavaSideArguments.REST) {
                    at = args.length;
                } else if (row.values == 1) {
                    if (at >= args.length) return false;
                    at++;
                }
            } else if (row.present == JavaSideArguments.ALWAYS) {
                return false;
            }
        }
        return at == args.length;
    }
}
