#!/usr/bin/python3
"""Pixels of KWin's output through its ScreenShot2 D-Bus interface (KWin started with
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1, as scripts/with-session.sh --kwin does):
  kwin_screen.py colours X Y WIDTH HEIGHT   prints how many distinct colours the area has
  kwin_screen.py save FILE                  writes the whole 1920x1080 output as a PNG
"""
import os
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from PIL import Image  # noqa: E402


def capture(x, y, width, height):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    chunks = []
    # KWin writes the pixels after its reply: read them as they come, or a full pipe stalls it.
    reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(read_end, 1 << 16), b"")))
    reader.start()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
        GLib.Variant("(iiuua{sv}h)", (x, y, width, height, {"native-resolution": GLib.Variant("b", True)}, 0)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
    fds = None  # closes the write end this process still holds through the list
    reader.join(10)
    os.close(read_end)
    info = reply.unpack()[0]
    data = b"".join(chunks)
    w, h, stride = info["width"], info["height"], info["stride"]
    return Image.frombuffer("RGBA", (w, h), data, "raw", "BGRA", stride, 1).convert("RGB")


def main():
    if sys.argv[1:2] == ["colours"] and len(sys.argv) == 6:
        x, y, w, h = (int(v) for v in sys.argv[2:])
        colours = capture(x, y, w, h).getcolors(maxcolors=1 << 24)
        print(len(colours or []))
    elif sys.argv[1:2] == ["save"] and len(sys.argv) == 3:
        capture(0, 0, 1920, 1080).save(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
