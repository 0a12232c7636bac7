// SPDX-License-Identifier: Apache-2.0
package org.korvane.pravint.app;

// A reason the application cannot run, told to the user through the
// launcher's error dialog. The cause, when there is one, is the application's
// own exception, whose stack trace goes to standard error.
final class AppFailure extends Exception {
    private static final long serialVersionUID = 1L;

    // Messages.startFailedTitle or Messages.appFailedTitle.
    final String titleFormat;

    AppFailure(String titleFormat, String message, Throwable cause) {
        super(message, cause, false, false);
        this.titleFormat = titleFormat;
    }

    static AppFailure start(String format, Object... args) {
        return new AppFailure(Messages.startFailedTitle, String.format(format, args), null);
    }
}
