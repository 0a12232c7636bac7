// SPDX-License-Identifier: Apache-2.0
package kv.fxapp;

import javafx.application.Application;
import javafx.scene.Scene;
import javafx.scene.control.Label;
import javafx.scene.layout.StackPane;
import javafx.stage.Stage;

// A JavaFX application without a main of its own: a window titled "KV JavaFX
// Window", drawn in one colour, that ends the application when it is closed.
// With $KVMOD_GO set, init waits until that file exists (the splash stays up
// until then).
public class FxApp extends Application {
    @Override
    public void init() throws InterruptedException {
        System.out.println("module " + getClass().getModule().getName());
        System.out.flush();
        String go = System.getenv("KVMOD_GO");
        while (go != null && !new java.io.File(go).exists()) Thread.sleep(20);
    }

    @Override
    public void start(Stage stage) {
        StackPane root = new StackPane(new Label("Korvane"));
        root.setStyle("-fx-background-color: #30c060;");
        stage.setTitle("KV JavaFX Window");
        stage.setScene(new Scene(root, 320, 200));
        stage.setX(20);
        stage.setY(20);
        stage.show();
        System.out.println("stage shown");
        System.out.flush();
    }
}
