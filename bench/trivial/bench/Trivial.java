// SPDX-License-Identifier: Apache-2.0
package bench;

// A Java side that does nothing at all: run returns at once and main exits,
// whatever the arguments and environment. Timing Korvane with it leaves only
// the launcher's own work above the floor.
public class Trivial {
    public Trivial() {}

    public int run(String[] args) {
        return 0;
    }

    public static void main(String[] args) {
        System.exit(0);
    }
}
