#!/usr/bin/python3
"""The test's hands and eyes on a headless mutter (scripts/with-session.sh --mutter).

Hands: a keyboard through mutter's org.gnome.Mutter.RemoteDesktop. The remote desktop
session ends when the D-Bus connection that made it goes away, and each new session is a new
virtual keyboard whose first key GTK clients lose, so one process keeps one session for the
whole suite. Eyes: which windows of an application are shown and which one is active, read
over AT-SPI as a screen reader reads them (mutter tells a window it is active when it has
the keyboard focus).

Reads one command a line on standard input and answers each with one JSON line:
  type TEXT            types the text, key by key
  press COMBO...       presses each combination ("Escape", "Return", "ctrl+shift+super+e")
  windows APP          [{"name": ..., "showing": bool, "active": bool}] of application APP
Any failure answers {"error": "..."}; the process goes on.
"""
import json
import sys
import time
import warnings

import gi

gi.require_version('Atspi', '2.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Atspi, Gdk, Gio, GLib  # noqa: E402

warnings.filterwarnings('ignore', category=DeprecationWarning)

SERVICE = 'org.gnome.Mutter.RemoteDesktop'
MODIFIERS = {'ctrl': 'Control_L', 'shift': 'Shift_L', 'alt': 'Alt_L', 'super': 'Super_L', 'logo': 'Super_L'}
KEY_DELAY = 0.04  # between key events, as a person's fastest typing


class Keyboard:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = self.bus.call_sync(SERVICE, '/org/gnome/Mutter/RemoteDesktop', SERVICE, 'CreateSession', None,
                                   GLib.VariantType.new('(o)'), Gio.DBusCallFlags.NONE, 10000, None)
        self.session = reply.unpack()[0]
        self.call('Start', None)
        # The first key of a new virtual keyboard never reaches a GTK client.
        self.key('Shift_L')

    def call(self, method, parameters):
        self.bus.call_sync(SERVICE, self.session, f'{SERVICE}.Session', method, parameters, None,
                           Gio.DBusCallFlags.NONE, 10000, None)

    def keysym(self, keysym, pressed):
        self.call('NotifyKeyboardKeysym', GLib.Variant('(ub)', (keysym, pressed)))
        time.sleep(KEY_DELAY)

    def key(self, name):
        self.combo([name])

    def combo(self, names):
        keysyms = []
        for name in names:
            keysym = Gdk.keyval_from_name(MODIFIERS.get(name.lower(), name))
            if keysym in (0, 0xffffff):
                raise ValueError(f'no key named {name}')
            keysyms.append(keysym)
        for keysym in keysyms:
            self.keysym(keysym, True)
        for keysym in reversed(keysyms):
            self.keysym(keysym, False)

    def type(self, text):
        for char in text:
            self.keysym(Gdk.unicode_to_keyval(ord(char)), True)
            self.keysym(Gdk.unicode_to_keyval(ord(char)), False)


def windows(app_name):
    # Fresh states, not the ones cached from the events this process does not listen to.
    while GLib.MainContext.default().iteration(False):
        pass
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != app_name:
            continue
        app.clear_cache()
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is None:
                continue
            states = window.get_state_set()
            out.append({'name': window.get_name(), 'showing': states.contains(Atspi.StateType.SHOWING),
                        'active': states.contains(Atspi.StateType.ACTIVE)})
    return out


def main():
    keyboard = Keyboard()
    print(json.dumps({'ready': keyboard.session}), flush=True)
    for line in sys.stdin:
        command, _, rest = line.rstrip('\n').partition(' ')
        try:
            if command == 'type':
                keyboard.type(rest)
                answer = {'ok': True}
            elif command == 'press':
                for combo in rest.split():
                    keyboard.combo(combo.split('+'))
                answer = {'ok': True}
            elif command == 'windows':
                answer = {'windows': windows(rest)}
            else:
                answer = {'error': f'unknown command {command!r}'}
        except (GLib.Error, ValueError) as error:
            answer = {'error': str(error)}
        print(json.dumps(answer), flush=True)


if __name__ == '__main__':
    main()
