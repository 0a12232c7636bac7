package org.korvane.pravint.launcher;

// The natives the companion library implements. In process the launcher binds
// them itself; in a child process they bind once the library has been loaded.
public class JNIBridge {
    // Read by the library (_show_splash) to learn its own path.
    public String library;

    public JNIBridge(String library) {
        this.library = library;
    }

    native void _update_splash();
    native long _get_splash_handle();
    native void _set_exit_data(String id, String data);
    native void _set_launcher_info(String launcher, String name);
    native void _show_splash(String bitmap);
    native void _takedown_splash();
    native String _get_os_recommended_folder();
}
