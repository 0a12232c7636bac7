// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.launcher;

import kvtest.Script;

// The fallback main class: says who it is, then runs the script.
public class Main {
    public int run(String[] args) {
        System.out.println("main=fallback");
        System.out.println("argc=" + args.length);
        return Script.run(args);
    }
}
