#!/usr/bin/env bash
# Start-up time and memory of the real program, and how long the shortcut takes to bring
# the picker to the pointer. Runs in a throw-away X session; prints one line per figure.
#
#   bench/shell/startup.sh [path/to/glyfo] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$root/build/desktop/glyfo}
runs=${2:-5}

if [ -z "${GLYFO_BENCH_INNER:-}" ]; then
  exec env GLYFO_BENCH_INNER=1 "$root/scripts/with-session.sh" --x11 -- "$0" "$program" "$runs"
fi

now_ms() { date +%s%3N; }
picker_window() {
  xdotool search --name '^Glyfo$' 2>/dev/null | while read -r w; do
    xwininfo -id "$w" | grep -q 'Width: 380' && echo "$w"; done | head -n1
}

for run in $(seq 1 "$runs"); do
  export GLYFO_HOME="$HOME/bench-data-$run"
  rm -rf "${XDG_STATE_HOME:-$HOME/.local/state}/glyfo"
  start=$(now_ms)
  "$program" >/dev/null 2>&1 &
  pid=$!
  picker=""
  until [ -n "$picker" ]; do picker=$(picker_window || true); sleep 0.01; done
  ready=$(now_ms)
  sleep 1
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  xdotool mousemove 100 100
  before=$(now_ms)
  xdotool key ctrl+shift+super+e
  until xwininfo -id "$picker" | grep -q 'Absolute upper-left Y:  150'; do sleep 0.005; done
  placed=$(now_ms)
  echo "run $run: picker window after $((ready - start)) ms, RSS $((rss / 1024)) MiB, shortcut to placed $((placed - before)) ms"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
