// SPDX-License-Identifier: Apache-2.0
package kvtest;

// A main class in a jar without the bridge class.
public class Lone {
    public int run(String[] args) {
        System.out.println("main=lone");
        return 7;
    }
}
