// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.launcher;

// Only so that the launcher's in-process start finds the class it binds its
// natives to, as it would in a real launcher jar; nothing calls them here.
public class JNIBridge {
    public String library;

    native void _update_splash();
    native long _get_splash_handle();
    native void _set_exit_data(String id, String data);
    native void _set_launcher_info(String launcher, String name);
    native void _show_splash(String bitmap);
    native void _takedown_splash();
    native String _get_os_recommended_folder();
}
