// SPDX-License-Identifier: Apache-2.0
package kvver;

// Prints its build's mark, which tests rewrite to make another build of the
// same size.
public final class Main {
    static final String MARK = "build-AAAAAAAA";

    public static void main(String[] args) {
        System.out.println("kvver " + MARK);
        for (String arg : args) System.out.println("kvver arg " + arg);
    }
}
