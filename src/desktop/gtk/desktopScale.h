// SPDX-License-Identifier: Apache-2.0
// The desktop's scale for the Java VM: what GTK reports for the display (the
// monitor's scale, else the X settings' Xft.dpi over 96), as a whole factor.
#pragma once

// The factor Java2D draws best for a desktop scale: the nearest whole number,
// halves up (1.5 gives 2), at least 1; 0 for a scale that is not a number.
int roundedScale(double scale);

// The desktop's scale through the GTK this process started, or 0 when the
// window system is not running or reports nothing.
int desktopScale();

// The VM option that passes the desktop's scale (-Dsun.java2d.uiScale=N), or
// null when it is not wanted: the desktop is at 1, GDK_SCALE is set, or the
// arguments already set the scale or turn this off (-Dkorvane.desktop.scale=off).
// The text is the caller's.
char* desktopScaleOption(char** vmArgs, char** eeArgs);
