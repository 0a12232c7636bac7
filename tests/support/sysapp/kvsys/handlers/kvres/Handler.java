// SPDX-License-Identifier: Apache-2.0
package kvsys.handlers.kvres;

import java.io.ByteArrayInputStream;
import java.io.InputStream;
import java.net.URL;
import java.net.URLConnection;
import java.net.URLStreamHandler;
import java.nio.charset.StandardCharsets;

// The kvres: scheme, found through java.protocol.handler.pkgs=kvsys.handlers,
// which only the system class loader is asked for.
public class Handler extends URLStreamHandler {
    @Override
    protected URLConnection openConnection(URL url) {
        return new URLConnection(url) {
            @Override
            public void connect() {}

            @Override
            public InputStream getInputStream() {
                return new ByteArrayInputStream(("handled " + url.getPath()).getBytes(StandardCharsets.UTF_8));
            }
        };
    }
}
