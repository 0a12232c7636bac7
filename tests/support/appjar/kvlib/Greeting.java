// SPDX-License-Identifier: Apache-2.0
package kvlib;

// A class of a second jar of the application's class path (no main method):
// reached only when the class path's wildcard brought its jar along.
public class Greeting {
    public static String text() {
        return "greeting from kvlib";
    }
}
