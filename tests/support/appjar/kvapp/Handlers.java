// SPDX-License-Identifier: Apache-2.0
package kvapp;

import java.io.File;
import java.nio.file.Path;
import java.util.List;

// File handlers of every parameter type -Dkorvane.app.openFiles may name (and
// some it must refuse). Main stays for $KVAPP_STAY ms (default 60000). Each
// handler prints "kvapp handled <method> <element class>:<value>...".
public class Handlers {
    public static void main(String[] args) throws Exception {
        Script.say("ready");
        String stay = System.getenv("KVAPP_STAY");
        Thread.sleep(stay == null ? 60000 : Long.parseLong(stay));
    }

    private static void handled(String method, Object[] files) {
        StringBuilder line = new StringBuilder("handled " + method);
        for (Object f : files) line.append(' ').append(f.getClass().getSimpleName()).append(':').append(f);
        Script.say(line.toString());
    }

    static void strings(String[] files) {
        handled("strings", files);
    }

    static void stringList(List<String> files) {
        handled("stringList", files.toArray());
    }

    static void files(File[] files) {
        handled("files", files);
    }

    static void fileList(List<File> files) {
        handled("fileList", files.toArray());
    }

    static void paths(Path[] files) {
        handled("paths", files);
    }

    static void pathList(List<Path> files) {
        handled("pathList", files.toArray());
    }

    // Refused: nothing says what the list holds.
    @SuppressWarnings("rawtypes")
    static void raw(List files) {
        handled("raw", files.toArray());
    }

    // Refused: not file names.
    static void numbers(List<Integer> files) {
        handled("numbers", files.toArray());
    }

    static void fails(String[] files) {
        handled("fails", files);
        throw new IllegalStateException("kvapp handler fails");
    }
}
