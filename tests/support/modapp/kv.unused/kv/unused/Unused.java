// SPDX-License-Identifier: Apache-2.0
package kv.unused;

public final class Unused {
    private Unused() {}
}
