#!/usr/bin/python3
"""What a screen reader hears from the real program, read over AT-SPI the way Orca reads it.

Runs inside scripts/with-session.sh --x11 (ctest does) with the system Python and
python3-pyatspi's Atspi bindings. The listener starts after the program has shown its picker
once, like a screen reader turned on after login. Environment:
  GLYFO_E2E_PROGRAM    the test variant of the program (scripts/build-e2e.sh)
  GLYFO_E2E_ARTIFACTS  where the program's log is kept when a check fails
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import warnings
from pathlib import Path

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

# The bindings mark the interface getters deprecated in favour of names this version lacks.
warnings.filterwarnings('ignore', category=DeprecationWarning)

REPO = Path(__file__).resolve().parents[2]
PROGRAM = os.environ.get('GLYFO_E2E_PROGRAM', str(REPO / 'build/e2e-program/desktop/glyfo'))
ARTIFACTS = Path(os.environ.get('GLYFO_E2E_ARTIFACTS', str(REPO / 'build/artifacts')))
# The program's version is the project's, set once in the top-level CMakeLists.txt.
VERSION = re.search(r'^project\(glyfo VERSION (\S+)', (REPO / 'CMakeLists.txt').read_text(), re.M)[1]
SHORTCUT = 'ctrl+shift+super+e'
OBJECT_REPLACEMENT = '\ufffc'


def xdotool(*args):
    return subprocess.run(['xdotool', *args], capture_output=True, text=True, timeout=20).stdout.strip()


def visible_window(title):
    out = xdotool('search', '--onlyvisible', '--name', f'^{title}$')
    return out.split('\n')[0] if out else ''


def keys(*combos):
    xdotool('key', '--clearmodifiers', '--delay', '80', *combos)


def type_text(text):
    xdotool('type', '--delay', '60', text)


def describe(accessible):
    try:
        return f'{accessible.get_role_name()} {accessible.get_name()!r}'
    except GLib.Error:
        return '(gone)'


class Events:
    """Every event of the kinds a screen reader speaks from, kept with what it was about."""

    KINDS = [
        'object:state-changed:focused',
        'object:active-descendant-changed',
        'object:text-changed:insert',
        'object:children-changed:add',
        'object:announcement',
        'object:state-changed:showing',
    ]

    def __init__(self):
        self.seen = []
        self.listener = Atspi.EventListener.new(self._on_event)
        for kind in self.KINDS:
            self.listener.register(kind)

    def _on_event(self, event):
        # Read at once and little: a search answer brings hundreds of events, and its
        # objects go away with the next one. A live region is the source of its own changes.
        record = {'type': event.type, 'detail1': event.detail1, 'source': event.source, 'data': event.any_data}
        try:
            record['role'] = event.source.get_role_name()
            record['name'] = event.source.get_name()
        except GLib.Error:
            record['role'] = record['name'] = None
        data = event.any_data
        if event.type == 'object:active-descendant-changed' and isinstance(data, Atspi.Accessible):
            try:
                record['data_name'] = data.get_name()
            except GLib.Error:
                record['data_name'] = None
        elif isinstance(data, str):
            record['data_text'] = data
        if event.type.startswith('object:text-changed') or event.type.startswith('object:children-changed'):
            attrs = attributes(event.source) if record['role'] is not None else {}
            record['live'] = attrs.get('container-live') or attrs.get('live')
            record['said'] = spoken_text(record) if record['live'] else ''
        self.seen.append(record)

    def mark(self):
        return len(self.seen)

    def wait(self, since, match, timeout=8.0):
        """The first event after mark `since` that `match` accepts, pumping the main loop."""
        deadline = time.monotonic() + timeout
        context = GLib.MainContext.default()
        while True:
            for record in self.seen[since:]:
                if match(record):
                    return record
            if time.monotonic() >= deadline:
                return None
            while context.pending():
                context.iteration(False)
            time.sleep(0.02)

    def pump(self, seconds):
        self.wait(self.mark(), lambda _: False, seconds)

    def dump(self, since):
        return '\n'.join(
            f"  {r['type']} {r['role']} {r['name']!r} {r.get('data_name', r.get('data_text', ''))!r} live={r.get('live')}"
            f" said={r.get('said', '')!r}"
            for r in self.seen[since:]
        ) or '  (no events)'


def attributes(accessible):
    try:
        return accessible.get_attributes() or {}
    except GLib.Error:
        return {}


def spoken_text(record):
    """What a live region change brings: the inserted text, or the text of the added child."""
    if 'data_text' in record:
        return record['data_text']
    data = record['data']
    if isinstance(data, Atspi.Accessible):
        return everything_said(data)
    return ''


def text_of(accessible):
    try:
        text = accessible.get_text_iface()
        if text is None:
            return ''
        return text.get_text(0, text.get_character_count()).replace(OBJECT_REPLACEMENT, ' ')
    except GLib.Error:
        return ''


def walk(accessible, depth=0, limit=60):
    yield accessible, depth
    if depth >= limit:
        return
    try:
        count = accessible.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        try:
            child = accessible.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            yield from walk(child, depth + 1, limit)


def everything_said(accessible):
    """Names, descriptions and texts of a subtree: what reading it aloud can reach."""
    parts = []
    for node, _ in walk(accessible):
        try:
            parts += [node.get_name() or '', node.get_description() or '']
        except GLib.Error:
            continue
        parts.append(text_of(node))
    return ' '.join(' '.join(parts).split())


def find_window(title, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            for j in range(app.get_child_count()):
                window = app.get_child_at_index(j)
                if window is not None and window.get_name() == title:
                    return window
        time.sleep(0.2)
    return None


def find_document(window, must_hold, timeout=15.0):
    """The web document in a window once it holds an object named `must_hold`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for node, _ in walk(window, limit=12):
            if node.get_role() == Atspi.Role.DOCUMENT_WEB and any(
                    n.get_name() == must_hold for n, _ in walk(node, limit=12)):
                return node
        time.sleep(0.3)
    return None


class Program:
    def __init__(self):
        self.home = Path(tempfile.mkdtemp(prefix='glyfo-a11y-'))
        data = self.home / 'glyfo-data'
        data.mkdir()
        state = self.home / 'state'
        env = dict(os.environ, HOME=str(self.home), GLYFO_HOME=str(data), XDG_STATE_HOME=str(state))
        self.log_file = state / 'glyfo/glyfo.log'
        self.out = open(self.home / 'output.txt', 'w')
        self.child = subprocess.Popen([PROGRAM], env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def log(self):
        try:
            return self.log_file.read_text()
        except OSError:
            return ''

    def wait_log(self, text, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return True
            if self.child.poll() is not None:
                raise RuntimeError(f'the program ended: {(self.home / "output.txt").read_text()}')
            time.sleep(0.1)
        return False

    def show_picker(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not visible_window('Glyfo'):
                keys(SHORTCUT)
            for _ in range(30):
                if visible_window('Glyfo'):
                    return True
                time.sleep(0.1)
        return False

    def hide_picker(self):
        for _ in range(4):
            if not visible_window('Glyfo'):
                return
            keys('Escape')
            time.sleep(0.3)

    def stop(self, keep):
        self.child.terminate()
        try:
            self.child.wait(10)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait()
        self.out.close()
        if keep:
            ARTIFACTS.mkdir(parents=True, exist_ok=True)
            shutil.copy(self.log_file, ARTIFACTS / 'a11y-glyfo.log') if self.log_file.exists() else None
        shutil.rmtree(self.home, ignore_errors=True)


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, name, ok, detail=''):
        print(f"{'ok  ' if ok else 'FAIL'} {name}", flush=True)
        if not ok:
            print(detail, flush=True)
            self.failures.append(name)


def is_field(record):
    return record['role'] == 'combo box' and record['name'] == 'Find emoji'


def notified(record, text):
    """A notification of the program coming into view with `text`: what readers speak from
    any window, wherever their focus is."""
    return (record['type'] == 'object:state-changed:showing' and record['detail1'] == 1
            and record['role'] == 'notification' and text in (record['name'] or ''))


def main():
    if not Path(PROGRAM).exists():
        print(f'the test program is missing: {PROGRAM} (scripts/build-e2e.sh builds it)')
        return 1
    subprocess.run(['gsettings', 'set', 'org.gnome.desktop.interface', 'toolkit-accessibility', 'true'], check=True)
    Atspi.init()
    program = Program()
    checks = Checks()
    try:
        if not program.wait_log(f'Glyfo {VERSION} started.'):
            raise RuntimeError('the program did not start')
        # Shown once with nobody listening: the pages reach the accessibility bus now.
        if not program.show_picker():
            raise RuntimeError('the picker did not show')
        time.sleep(3)
        program.hide_picker()
        time.sleep(1)

        events = Events()
        # The program starts its pages afresh for the new listener; the checks below tell
        # whether that made them heard.
        restarted = program.wait_log('the pages start afresh', timeout=15)
        print(f"{'the pages started afresh' if restarted else 'the pages did not start afresh'}", flush=True)
        events.pump(4)

        mark = events.mark()
        program.show_picker()
        focus = events.wait(mark, lambda r: r['type'] == 'object:state-changed:focused' and r['detail1'] == 1
                            and is_field(r), timeout=10)
        checks.check('showing the picker puts the focus on "Find emoji"', focus is not None, events.dump(mark))
        time.sleep(1)

        mark = events.mark()
        type_text('party')
        first = events.wait(mark, lambda r: notified(r, 'party popper, 1 of '), timeout=10)
        checks.check('typing "party" announces "party popper" and its place', first is not None, events.dump(mark))
        focus_moved = [r for r in events.seen[mark:] if r['type'] == 'object:state-changed:focused'
                       and r['detail1'] == 1 and not is_field(r)]
        checks.check('the field keeps the accessible focus while the selection moves', not focus_moved,
                     events.dump(mark))

        mark = events.mark()
        keys('Down')
        moved = events.wait(mark, lambda r: notified(r, ', ') and 'party popper' not in (r['name'] or ''), timeout=8)
        checks.check('Down announces the next emoji', moved is not None, events.dump(mark))

        mark = events.mark()
        keys('Escape')
        time.sleep(0.5)
        type_text('zzqx')
        none = events.wait(mark, lambda r: notified(r, 'No emoji for “zzqx”'), timeout=10)
        checks.check('a search without matches is announced', none is not None, events.dump(mark))

        mark = events.mark()
        keys('Escape')
        time.sleep(0.5)
        type_text('party')
        time.sleep(1)
        keys('Return')
        copied = events.wait(mark, lambda r: notified(r, 'Copied 🎉'), timeout=10)
        checks.check('a copy is announced', copied is not None, events.dump(mark))

        check_settings(program, checks)
    finally:
        program.stop(keep=bool(checks.failures))
    if checks.failures:
        print(f'{len(checks.failures)} check(s) failed')
        return 1
    return 0


def check_settings(program, checks):
    if not visible_window('Glyfo Settings'):
        # A copy closes the picker after its flash: shown for it, the picker would go away
        # under Super+comma.
        deadline = time.monotonic() + 3
        while visible_window('Glyfo') and time.monotonic() < deadline:
            time.sleep(0.1)
        program.show_picker()
        time.sleep(1)
        keys('super+comma')
    window = find_window('Glyfo Settings')
    document = find_document(window, 'Done') if window is not None else None
    if document is None:
        checks.check('the settings page is in the accessibility tree', False)
        return

    nodes = [node for node, _ in walk(document)]
    said = everything_said(document)
    named = {(node.get_role_name(), node.get_name()) for node in nodes}
    missing = [text for text in ('Suggestions from', 'Nobody is asked. Glyfo finds emoji by their names and keywords.')
               if text not in said]
    checks.check('the visible texts of the settings are in the tree', not missing,
                 f'  missing: {missing}\n  said: {said}')
    checks.check('"Done" is named "Done"', ('push button', 'Done') in named,
                 f'  buttons: {sorted(n for r, n in named if r == "push button")}')

    # Every section: its heading keeps its name, its row labels and notes are there, and a
    # button's row tells what it acts on.
    for section, heading, texts, button in (
        ('Picker', 'Picker', ('Frequently used', 'shown first in the picker.', 'For every emoji that has one.'), 'Clear'),
        ('Shortcut', 'Shortcut', ('Open Glyfo', 'Works in every app. Pressed again, it closes the picker.'), 'Record'),
        ('About', None, ('Updates',), 'Check for updates'),
    ):
        tab = next((n for n in nodes if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == section), None)
        if tab is None:
            checks.check(f'the settings tab "{section}" is in the tree', False)
            continue
        tab.get_action_iface().do_action(0)
        time.sleep(1)
        document = find_document(window, button) or document
        nodes = [node for node, _ in walk(document)]
        said = everything_said(document)
        headings = [n.get_name() for n in nodes if n.get_role() == Atspi.Role.HEADING]
        if heading is not None:
            checks.check(f'the heading of "{section}" has its name', heading in headings, f'  headings: {headings}')
        missing = [text for text in texts if text not in said]
        checks.check(f'the texts of "{section}" are in the tree', not missing, f'  missing: {missing}\n  said: {said}')
        control = next((n for n in nodes if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == button), None)
        context = control.get_description() if control is not None else ''
        checks.check(f'"{button}" tells what it acts on', bool(context) and texts[0] in context,
                     f'  description: {context!r}')


if __name__ == '__main__':
    sys.exit(main())
