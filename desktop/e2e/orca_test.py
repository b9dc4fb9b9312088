#!/usr/bin/python3
"""What Orca itself says while a user picks an emoji and opens the settings.

Runs inside scripts/with-session.sh --x11 --wm (ctest does) with the system Python. Orca 43
and speech-dispatcher are the Debian ones: speech-dispatcher's only output module is the
generic one, whose command appends each text to a file, and its sound goes to an ALSA null
device. Orca starts after the program, as a screen reader turned on after login does. Keys go
through xdotool, and each step waits until Orca has gone quiet: neither its speech nor its
debug log grew for a while.

  GLYFO_E2E_PROGRAM    the test variant of the program (scripts/build-e2e.sh)
  GLYFO_E2E_ARTIFACTS  where the speech per step (orca-speech.json: what was said, seconds until
                       quiet, events Orca took in) is written, and Orca's debug log and the
                       program's log are kept when a check fails. bench/orca/run.sh reads it.
  GLYFO_ORCA_DEBUG_LOG 0 runs Orca as a user does, without its debug log: several times faster,
                       it then also drops what it would speak while events pile up, which the
                       slow logged run hides. Quiet is then when the speech stopped growing, and
                       the events are not counted.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_test import (  # noqa: E402
    ARTIFACTS,
    PROGRAM,
    Atspi,
    Checks,
    Program,
    find_document,
    find_window,
    keys,
    text_of,
    visible_window,
    walk,
)

# Quiet once neither the speech nor Orca's log grew for this long; a step that never gets
# quiet is cut off at the bound, and says so.
QUIET_SECONDS = 2.5
STEP_BOUND_SECONDS = 90.0
# Letters as a person types them, each through the window before the next.
LETTER_DELAY_MS = 150

# Orca's full debug log slows it down several times over (see the module's text).
LOGGED = os.environ.get('GLYFO_ORCA_DEBUG_LOG', '1') != '0'

# The picker's steps after its first show, each a key, a word typed or a copy.
PICKER_STEPS = ('type "party"', 'Down', 'Right', 'type "h"', 'BackSpace', 'Enter (copies)', 'type "zzqx"')

# What Orca says when a letter was taken as a command of its browse mode.
BROWSE_COMMANDS = ('Wrapping to top', 'Wrapping to bottom', 'No more ')


def read_from(path, mark):
    """What a file the test watches grow holds from byte `mark` on."""
    with open(path, 'rb') as f:
        f.seek(mark)
        return f.read().decode('utf-8', 'replace')


class Child:
    """A process of the test's that writes into a file the steps watch grow."""

    file: Path
    child: subprocess.Popen
    out: object

    def size(self):
        return self.file.stat().st_size

    def since(self, mark):
        return read_from(self.file, mark)

    def stop(self):
        stop(self.child)
        self.out.close()


class Speech(Child):
    """speech-dispatcher on the session, its one voice writing each text into a file."""

    def __init__(self, home: Path):
        self.file = home / 'speech.txt'
        self.file.touch()
        # When each text came, one line each: seconds since the epoch.
        self.times = home / 'speech-times.txt'
        self.times.touch()
        conf = home / 'speech-dispatcher'
        (conf / 'modules').mkdir(parents=True, exist_ok=True)
        # No symbol tables: the file gets Orca's own words, emoji and all.
        (conf / 'speechd.conf').write_text(
            'AddModule "recorder" "sd_generic" "recorder.conf"\n'
            'DefaultModule recorder\n'
            'DefaultLanguage "en"\n'
            'AudioOutputMethod "alsa"\n'
            'LogLevel 3\n'
            f'LogDir "{home}"\n')
        # The generic module puts the text, its single quotes escaped, where $DATA stands.
        (conf / 'modules' / 'recorder.conf').write_text(
            f'GenericExecuteSynth "printf \'%s\\\\n\' \\\'$DATA\\\' >> {self.file}; date +%s.%N >> {self.times}"\n'
            'GenericLanguage "en" "en" "utf-8"\n'
            'AddVoice "en" "MALE1" "recorder"\n'
            'DefaultVoice "recorder"\n')
        (home / '.asoundrc').write_text('pcm.!default { type null }\n')
        self.out = open(home / 'speech-dispatcher.out', 'w')
        self.child = subprocess.Popen(['speech-dispatcher', '--run-single', '--timeout', '0', '--config-dir', str(conf)],
                                      stdout=self.out, stderr=subprocess.STDOUT)
        socket = Path(os.environ['XDG_RUNTIME_DIR']) / 'speech-dispatcher' / 'speechd.sock'
        deadline = time.monotonic() + 20
        while not socket.exists():
            if self.child.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f'speech-dispatcher did not start: {(home / "speech-dispatcher.out").read_text()}')
            time.sleep(0.1)



    def since_times(self, mark):
        return read_from(self.times, mark)


class Orca(Child):
    """Orca with settings of its own in the test home, its debug log flushed as it goes."""

    def __init__(self, home: Path):
        self.prefs = home / 'orca'
        self.prefs.mkdir(exist_ok=True)
        # A settings file makes this a later start: no first-start defaults, no setup asked for.
        (self.prefs / 'user-settings.conf').write_text(json.dumps(ORCA_SETTINGS, indent=1))
        self.file = home / 'orca-debug.txt'
        self.file.touch()
        self.out = open(home / 'orca.out', 'w')
        self.child = subprocess.Popen(['orca', '--replace', '--user-prefs', str(self.prefs)] +
                                      (['--debug-file', str(self.file)] if LOGGED else []),
                                      stdout=self.out, stderr=subprocess.STDOUT)


ORCA_SETTINGS = {
    'general': {
        'firstStart': False,
        'enableSpeech': True,
        'speechServerFactory': 'orca.speechdispatcherfactory',
        'enableKeyEcho': True,
        'enablePrintableKeys': True,
        'enableEchoByCharacter': False,
        'enableEchoByWord': False,
        'enableBraille': False,
        'enableSound': False,
        'structuralNavigationEnabled': True,
        'activeProfile': ['Default', 'default'],
        'startingProfile': ['Default', 'default'],
    },
    'pronunciations': {},
    'keybindings': {},
    'profiles': {
        'default': {
            'profile': ['Default', 'default'],
            'pronunciations': {},
            'keybindings': {},
        },
    },
}


def start_orca(home, speech):
    """Orca, once it has said it is on."""
    orca = Orca(home)
    deadline = time.monotonic() + 60
    while 'Screen reader on' not in speech.since(0):
        if orca.child.poll() is not None or time.monotonic() > deadline:
            orca.stop()
            raise RuntimeError(f'Orca did not start: {(home / "orca.out").read_text()}')
        time.sleep(0.2)
    return orca


def stop(child):
    child.terminate()
    try:
        child.wait(10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()


# Orca's debug log: one line for every event that reaches it from the bus.
EVENT_LINE = re.compile(r' - EVENT MANAGER: [a-z]+:[\w:-]* for ')


class Steps:
    """Each step: what was done, what Orca said, how long until it was quiet, how many events."""

    def __init__(self, speech: Speech, orca: Orca):
        self.speech = speech
        self.orca = orca
        self.done = []

    def run(self, name, action, until=None):
        """Does `action`, then waits until Orca is quiet (and, given `until`, has said that)."""
        said_mark, log_mark = self.speech.size(), self.orca.size()
        times_mark = self.speech.times.stat().st_size
        wall = time.time()
        start = time.monotonic()
        action()
        # xdotool returns once it has sent the last key.
        acted = time.monotonic()
        last = start
        sizes = (said_mark, log_mark)
        cut = False
        while True:
            time.sleep(0.1)
            now = time.monotonic()
            current = (self.speech.size(), self.orca.size())
            if current != sizes:
                sizes, last = current, now
            elif now - last >= QUIET_SECONDS and (until is None or until in self.speech.since(said_mark)):
                break
            if now - start > STEP_BOUND_SECONDS:
                cut = True
                break
        log = self.orca.since(log_mark)
        step = {
            'step': name,
            'said': [line for line in self.speech.since(said_mark).split('\n') if line.strip()],
            'orca': spoken_in_log(log),
            'seconds_until_quiet': round(last - start, 2),
            'seconds_after_last_key': round(max(last - acted, 0), 2),
            'last_key_at': round(acted - start, 2),
            'spoken_at': [round(float(t) - wall, 2) for t in self.speech.since_times(times_mark).split()],
            'events': len(EVENT_LINE.findall(log)),
            'consumed': log.count('CONSUME:  True'),
            'cut_off': cut,
        }
        self.done.append(step)
        print(f"  {name}: {' | '.join(step['said']) or '(nothing)'}  [{step['seconds_until_quiet']} s, {step['events']} events,"
              f" spoken at {step['spoken_at']}]",
              flush=True)
        return step

    def save(self):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / 'orca-speech.json').write_text(json.dumps(self.done, indent=1, ensure_ascii=False))


def spoken_in_log(log):
    """The texts of Orca's SPEECH OUTPUT lines, as it handed them to speech-dispatcher."""
    return [m.group(1) for m in re.finditer(r"SPEECH OUTPUT: '(.*?)'", log)]


def said(step):
    return ' '.join(step['said'])


def type_letters(text):
    subprocess.run(['xdotool', 'type', '--delay', str(LETTER_DELAY_MS), text], timeout=60)


def field_text():
    """The text of the picker's field as the accessibility tree has it."""
    window = find_window('Glyfo', timeout=5)
    document = find_document(window, 'Find emoji', timeout=5) if window is not None else None
    if document is None:
        return None
    field = next((n for n, _ in walk(document, limit=12) if n.get_name() == 'Find emoji'), None)
    return text_of(field) if field is not None else None


def starts_with_field(step):
    """The step's first words are the field's name, and nothing of another object came before."""
    first = step['said'][0] if step['said'] else ''
    return first.startswith('Find emoji') and 'grayed' not in said(step)


def web_processes_sandboxed():
    """Whether every web process of the program runs inside bubblewrap's own mount namespace."""
    own = os.readlink('/proc/self/ns/mnt')
    found = []
    for proc in Path('/proc').iterdir():
        if not proc.name.isdigit():
            continue
        try:
            cmdline = (proc / 'cmdline').read_bytes().split(b'\0')
            if not cmdline[0].endswith(b'WebKitWebProcess'):
                continue
            found.append(os.readlink(proc / 'ns' / 'mnt') != own)
        except OSError:
            continue
    return bool(found) and all(found), len(found)


def main():
    if not Path(PROGRAM).exists():
        print(f'the test program is missing: {PROGRAM} (scripts/build-e2e.sh builds it)')
        return 1
    home = Path(os.environ['HOME'])
    subprocess.run(['gsettings', 'set', 'org.gnome.desktop.interface', 'toolkit-accessibility', 'true'], check=True)
    Atspi.init()
    speech = Speech(home)
    program = Program()
    orca = None
    checks = Checks()
    steps = None
    try:
        if not program.wait_log('Glyfo 0.1.0 started.'):
            raise RuntimeError('the program did not start')
        orca = start_orca(home, speech)
        steps = Steps(speech, orca)
        # The program starts its pages afresh for the new listener.
        program.wait_log('the pages start afresh', timeout=20)
        steps.run('Orca started', lambda: None)

        first = steps.run('first show', program.show_picker)

        word = steps.run('type "party"', lambda: type_letters('party'))
        names = [n for n in ('party popper', 'face with head-bandage') if n in said(word)]
        checks.check('after "party" its first match is said once, and no older one',
                     said(word).count('party popper') == 1 and 'face with head-bandage' not in said(word),
                     f'  names heard: {names}\n  said: {word["said"]}')

        down = steps.run('Down', lambda: keys('Down'))
        right = steps.run('Right', lambda: keys('Right'))
        # A letter that Orca's structural navigation takes (next heading), typed while an
        # emoji is selected: it must reach the field.
        letter = steps.run('type "h"', lambda: type_letters('h'))
        text = field_text()
        taken = [s['step'] for s in steps.done[-4:] if s['consumed'] or any(c in said(s) for c in BROWSE_COMMANDS)]
        checks.check('the selection is said as it moves, and a letter typed then stays typing',
                     'sparkler' in said(down) and 'confetti ball' in said(right) and text == 'partyh' and not taken,
                     f'  Down: {down["said"]}\n  Right: {right["said"]}\n  "h": {letter["said"]}\n'
                     f'  field: {text!r}, keys Orca took in: {taken}')
        steps.run('BackSpace', lambda: keys('BackSpace'))

        copy = steps.run('Enter (copies)', lambda: keys('Return'))
        checks.check('a copy says "Copied 🎉"', 'Copied 🎉' in said(copy), f'  said: {copy["said"]}')
        # A copy hides the picker after its flash.
        deadline = time.monotonic() + 5
        while visible_window('Glyfo') and time.monotonic() < deadline:
            time.sleep(0.1)
        again = steps.run('show again', program.show_picker)
        checks.check('every show says "Find emoji" first, and nothing before it',
                     starts_with_field(first) and starts_with_field(again),
                     f'  first: {first["said"]}\n  again: {again["said"]}')

        miss = steps.run('type "zzqx"', lambda: type_letters('zzqx'))
        checks.check('a search without matches says "No emoji for “zzqx”"', 'No emoji for “zzqx”' in said(miss),
                     f'  said: {miss["said"]}')

        # A key, a typed word or a copy changes a few names, the footer and the announcement.
        # Orca 43 drops speech that is not about its point of focus while more than 50 events
        # wait in its queue.
        if LOGGED:
            busy = [(s['step'], s['events']) for s in steps.done if s['step'] in PICKER_STEPS and s['events'] >= 50]
            checks.check('a key, a word typed or a copy sends Orca fewer than 50 events', not busy,
                         f'  steps with more: {busy}')

        # A new window whose page loads first: quiet only once a control has been said.
        settings = steps.run('Super+comma', lambda: keys('super+comma'), until='button')
        heard = said(settings)
        checks.check('the settings say the window, the section and a control, and nothing disabled',
                     'Glyfo Settings' in heard and 'AI' in heard and 'grayed' not in heard
                     and any(r in heard for r in ('radio button', 'button', 'text', 'combo box')),
                     f'  said: {settings["said"]}')

        tab = settings_tab('Picker')
        if tab is None:
            checks.check('the settings tab "Picker" is in the tree', False)
        else:
            steps.run('focus on the "Picker" tab', lambda: tab.get_component_iface().grab_focus())
            chosen = steps.run('Space on the "Picker" tab', lambda: keys('space'))
            checks.check('choosing a section says its heading', 'Picker' in said(chosen),
                         f'  said: {chosen["said"]}')

        sandboxed, count = web_processes_sandboxed()
        checks.check('the web processes run in their sandbox', sandboxed, f'  web processes: {count}')
    finally:
        if steps is not None:
            steps.save()
        keep = bool(checks.failures)
        if orca is not None:
            orca.stop()
            if keep:
                ARTIFACTS.mkdir(parents=True, exist_ok=True)
                shutil.copy(orca.file, ARTIFACTS / 'orca-debug.txt')
        if keep:
            ARTIFACTS.mkdir(parents=True, exist_ok=True)
            shutil.copy(program.home / 'output.txt', ARTIFACTS / 'orca-glyfo-output.txt')
        program.stop(keep=keep)
        speech.stop()
    if checks.failures:
        print(f'{len(checks.failures)} check(s) failed')
        return 1
    return 0


def settings_tab(section):
    # Orca asks the new page about everything first: the tree may come slowly.
    window = find_window('Glyfo Settings', timeout=30)
    document = find_document(window, 'Done', timeout=30) if window is not None else None
    if document is None:
        return None
    return next((n for n, _ in walk(document) if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == section), None)


if __name__ == '__main__':
    sys.exit(main())
