#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# Prints every X11 startup-notification message sent to the root window, one a
# line, as the desktop's launch feedback reads them ("remove: ID=...").
import sys

from Xlib import X, display

d = display.Display()
root = d.screen().root
begin = d.intern_atom("_NET_STARTUP_INFO_BEGIN")
more = d.intern_atom("_NET_STARTUP_INFO")
root.change_attributes(event_mask=X.PropertyChangeMask)
d.sync()
print("ready", flush=True)

# A message comes in 20-byte pieces, the first marked BEGIN, up to a zero byte.
pending = {}
while True:
    event = d.next_event()
    if event.type != X.ClientMessage or event.client_type not in (begin, more):
        continue
    piece = bytes(event.data[1])
    window = event.window.id
    text = piece if event.client_type == begin else pending.get(window, b"") + piece
    if b"\0" in text:
        pending.pop(window, None)
        print(text.split(b"\0")[0].decode("utf-8", "replace"), flush=True)
    else:
        pending[window] = text
