// SPDX-License-Identifier: Apache-2.0
package kv.fxapp;

import javafx.application.Application;

// The same application started from a main of its own, as most are.
public class FxMain extends FxApp {
    public static void main(String[] args) {
        Application.launch(FxApp.class, args);
    }
}
