#!/usr/bin/env bash
# How fast Orca's speech keeps up: the seconds from each step of desktop/e2e/orca_test.py (a
# show, a typed word, an arrow, a copy, the settings) until Orca went quiet, over a few rounds.
# Each round runs Orca three times, interleaved: on the picker as a user runs it (no debug log;
# quiet is then when the speech stopped growing), on the picker as the suite runs it (its full
# debug log, which also counts the events Orca took in, and slows it down), and, as the
# reference, on GTK's own emoji chooser as a user runs it (bench/orca/gtk_chooser.py: the same
# word, arrows and Enter). Figures, not a test: the suite itself has no time limits. Needs the
# end-to-end program (scripts/build-e2e.sh), Orca and speech-dispatcher.
#
#   bench/orca/run.sh [rounds]     → build/artifacts/orca-bench.json and a table on stdout
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds="${1:-3}"
out=build/artifacts/orca-bench
rm -rf "$out"
mkdir -p "$out"
for i in $(seq 1 "$rounds"); do
  for variant in user logged gtk; do
    log=1 script=desktop/e2e/orca_test.py
    [ "$variant" != logged ] && log=0
    [ "$variant" = gtk ] && script=bench/orca/gtk_chooser.py
    # A failed check still leaves its timings; the suite reports its own failures.
    GLYFO_ORCA_DEBUG_LOG=$log GLYFO_E2E_ARTIFACTS="$out/$variant-$i" scripts/with-session.sh --x11 --wm -- \
      /usr/bin/python3 "$script" >"$out/$variant-$i.log" 2>&1 || true
  done
done
python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
from pathlib import Path
out, rounds = Path(sys.argv[1]), int(sys.argv[2])
figures = {}
for variant in ('user', 'logged', 'gtk'):
    steps = {}
    for i in range(1, rounds + 1):
        path = out / f'{variant}-{i}' / 'orca-speech.json'
        if not path.exists():
            continue
        for step in json.loads(path.read_text()):
            steps.setdefault(step['step'], []).append(step)
    figures[variant] = {
        name: {
            'seconds_until_quiet_median': statistics.median(s['seconds_until_quiet'] for s in found),
            'seconds_until_quiet_max': max(s['seconds_until_quiet'] for s in found),
            'seconds_after_last_key_median': statistics.median(s['seconds_after_last_key'] for s in found),
            'seconds_after_last_key_max': max(s['seconds_after_last_key'] for s in found),
            'events_median': statistics.median(s['events'] for s in found),
            'runs': len(found),
        }
        for name, found in steps.items()
    }
(out.parent / 'orca-bench.json').write_text(json.dumps(figures, indent=1, ensure_ascii=False))
user, logged, gtk = figures['user'], figures['logged'], figures['gtk']
# The chooser's steps under the picker's names.
REFERENCE = {'first show': 'open the chooser', 'Enter (copies)': 'Enter (inserts)'}
print('Seconds until Orca was quiet, median (max), from the first key and after the last one.')
print(f"{'step':28} {'no log: first key':>17} {'last key':>13} {'GTK chooser: first key':>23} {'ratio':>6}"
      f" {'debug log: first key':>21} {'last key':>13} {'events':>7}")
def cell(f, key):
    return f"{f[key + '_median']:.2f} ({f[key + '_max']:.2f})" if f else '-'
def ratio(a, b):
    key = 'seconds_until_quiet_median'
    return f"{a[key] / b[key]:.2f}" if a and b and b[key] else '-'
for name in dict.fromkeys([*user, *logged]):
    u, l, g = user.get(name), logged.get(name), gtk.get(REFERENCE.get(name, name))
    print(f"{name:28} {cell(u, 'seconds_until_quiet'):>17} {cell(u, 'seconds_after_last_key'):>13}"
          f" {cell(g, 'seconds_until_quiet'):>23} {ratio(u, g):>6}"
          f" {cell(l, 'seconds_until_quiet'):>21} {cell(l, 'seconds_after_last_key'):>13} {l['events_median'] if l else '-':>7}")
PY
