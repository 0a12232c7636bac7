// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.launcher;

// The natives the companion library implements. In process the launcher binds
// them itself; in a child process they bind once the library has been loaded.
// Public, so that the application launcher jar (another package) shares this class.
public class JNIBridge {
    // Read by the library (_show_splash) to learn its own path.
    public String library;

    public JNIBridge(String library) {
        this.library = library;
    }

    public native void _update_splash();
    public native long _get_splash_handle();
    public native void _set_exit_data(String id, String data);
    public native void _set_launcher_info(String launcher, String name);
    public native void _show_splash(String bitmap);
    public native void _takedown_splash();
    public native String _get_os_recommended_folder();
}
