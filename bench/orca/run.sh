#!/usr/bin/env bash
# How fast Orca's speech keeps up: the seconds from each step of desktop/e2e/orca_test.py (a
# show, a typed word, an arrow, a copy, the settings) until Orca went quiet, over a few runs.
# Figures, not a test: the suite itself has no time limits. Needs the end-to-end program
# (scripts/build-e2e.sh), Orca and speech-dispatcher.
#
#   bench/orca/run.sh [runs]     → build/artifacts/orca-bench.json and a table on stdout
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-3}"
out=build/artifacts/orca-bench
rm -rf "$out"
mkdir -p "$out"
for i in $(seq 1 "$runs"); do
  # A failed check still leaves its timings; the suite reports its own failures.
  GLYFO_E2E_ARTIFACTS="$out/run-$i" scripts/with-session.sh --x11 --wm -- \
    /usr/bin/python3 desktop/e2e/orca_test.py >"$out/run-$i.log" 2>&1 || true
done
python3 - "$out" "$runs" <<'PY'
import json, statistics, sys
from pathlib import Path
out, runs = Path(sys.argv[1]), int(sys.argv[2])
steps = {}
for i in range(1, runs + 1):
    path = out / f'run-{i}' / 'orca-speech.json'
    if not path.exists():
        continue
    for step in json.loads(path.read_text()):
        steps.setdefault(step['step'], []).append(step)
figures = {
    name: {
        'seconds_until_quiet_median': statistics.median(s['seconds_until_quiet'] for s in found),
        'seconds_until_quiet_max': max(s['seconds_until_quiet'] for s in found),
        'events_median': statistics.median(s['events'] for s in found),
        'runs': len(found),
    }
    for name, found in steps.items()
}
(out.parent / 'orca-bench.json').write_text(json.dumps(figures, indent=1, ensure_ascii=False))
print(f"{'step':32} {'quiet after (s), median':>24} {'max':>6} {'events':>7}")
for name, f in figures.items():
    print(f"{name:32} {f['seconds_until_quiet_median']:>24.2f} {f['seconds_until_quiet_max']:>6.2f} {f['events_median']:>7}")
PY
