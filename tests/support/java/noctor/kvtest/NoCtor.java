// SPDX-License-Identifier: Apache-2.0
package kvtest;

// A main class without a no-argument constructor.
public class NoCtor {
    public NoCtor(int unused) {}

    public int run(String[] args) {
        return 1;
    }
}
