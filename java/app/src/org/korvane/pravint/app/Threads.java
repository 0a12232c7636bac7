// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

import java.util.Arrays;

// The live threads of the VM, for telling the application's threads from
// those that ran before it.
final class Threads {
    static Thread[] live() {
        ThreadGroup root = Thread.currentThread().getThreadGroup();
        while (root.getParent() != null) root = root.getParent();
        Thread[] list = new Thread[root.activeCount() + 16];
        int n;
        // A full array may have missed some: try again with more room.
        while ((n = root.enumerate(list, true)) == list.length) list = new Thread[list.length * 2];
        return Arrays.copyOf(list, n);
    }

    private Threads() {}
}
