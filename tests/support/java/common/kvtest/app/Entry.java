// SPDX-License-Identifier: Apache-2.0
package kvtest.app;

import kvtest.Script;

// The manifest's main class; main() is the entry of a child java process.
public class Entry {
    public int run(String[] args) {
        System.out.println("main=entry");
        System.out.println("argc=" + args.length);
        return Script.run(args);
    }

    public static void main(String[] args) {
        System.exit(new Entry().run(args));
    }
}
