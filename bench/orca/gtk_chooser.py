#!/usr/bin/python3
"""The reference beside the picker in bench/orca/run.sh: GTK's own emoji chooser read by Orca.

A GTK 3 window with one entry; Ctrl+period opens the entry's emoji chooser, where the same word
is typed as in desktop/e2e/orca_test.py, then Down, Right and Enter (which inserts the emoji).
Orca, speech-dispatcher and the steps are those of the suite, so the seconds until quiet
compare directly. Runs inside scripts/with-session.sh --x11 --wm; writes orca-speech.json
into GLYFO_E2E_ARTIFACTS as the suite does.
"""
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'desktop/e2e'))
from a11y_test import Atspi, keys, visible_window  # noqa: E402
from orca_test import LOGGED, Speech, Steps, start_orca, stop, type_letters  # noqa: E402

WINDOW = '''
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="GTK emoji chooser")
window.set_default_size(400, 80)
entry = Gtk.Entry()
entry.get_accessible().set_name("Text")
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
Gtk.main()
'''


def main():
    home = Path(os.environ['HOME'])
    subprocess.run(['gsettings', 'set', 'org.gnome.desktop.interface', 'toolkit-accessibility', 'true'], check=True)
    Atspi.init()
    speech = Speech(home)
    window = subprocess.Popen(['/usr/bin/python3', '-c', WINDOW])
    orca = None
    steps = None
    try:
        deadline = time.monotonic() + 20
        while not visible_window('GTK emoji chooser'):
            if time.monotonic() > deadline:
                raise RuntimeError('the GTK window did not show')
            time.sleep(0.1)
        orca = start_orca(home, speech)
        steps = Steps(speech, orca)
        steps.run('Orca started', lambda: None)
        steps.run('open the chooser', lambda: keys('ctrl+period'))
        steps.run('type "party"', lambda: type_letters('party'))
        steps.run('Down', lambda: keys('Down'))
        steps.run('Right', lambda: keys('Right'))
        steps.run('Enter (inserts)', lambda: keys('Return'))
    finally:
        if steps is not None:
            steps.save()
        if orca is not None:
            orca.stop()
        stop(window)
        speech.stop()
    print('logged' if LOGGED else 'without log', 'done')
    return 0


if __name__ == '__main__':
    sys.exit(main())
