// SPDX-License-Identifier: Apache-2.0
// JavaFX makes the Application subclass itself, so its package is open to it.
module kv.fxapp {
    requires javafx.controls;
    exports kv.fxapp to javafx.graphics;
}
