package org.korvane.pravint.launcher;

// The natives the companion library implements.
public class JNIBridge {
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
