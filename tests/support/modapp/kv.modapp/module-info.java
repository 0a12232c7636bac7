// SPDX-License-Identifier: Apache-2.0
// The main package is not exported: only korvane-pack's --add-exports lets
// the application launcher jar call main, as java -m would through JNI.
module kv.modapp {
    requires java.desktop;
    requires kv.modlib;
}
