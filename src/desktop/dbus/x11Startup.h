// SPDX-License-Identifier: Apache-2.0
// Ends a desktop's launch feedback on X11 without GTK: the startup
// notification "remove" message, sent through libX11 opened at run time. Used
// where this process has no GTK display of its own (a Java child, the running
// instance).
#pragma once

#include <string>

// The message text for a startup ID: remove: ID="<id>", a quote or a
// backslash in the ID escaped with a backslash (as GTK writes it).
std::string startupRemoveMessage(const std::string& startupId);
// Sends it to the root window of $DISPLAY; false when there is no X11 display
// (or no libX11), or the ID is empty.
bool sendStartupRemove(const std::string& startupId);
