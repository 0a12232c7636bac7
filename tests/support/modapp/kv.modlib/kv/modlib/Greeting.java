// SPDX-License-Identifier: Apache-2.0
package kv.modlib;

// A module the application requires, found in a folder of the module path.
public final class Greeting {
    private Greeting() {}

    public static String text() {
        return "Window";
    }
}
