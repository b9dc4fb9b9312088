#!/usr/bin/env bash
# The real program on a throw-away X display (run inside scripts/with-session.sh --x11):
# it starts hidden and writes its start line, the shortcut places the picker under the
# pointer, and a second launch hands over to the running instance and ends with 0.
#
#   desktop/tests/x11/start_and_second_launch.sh path/to/glyfo version
set -euo pipefail
program=${1:?usage: $0 path/to/glyfo version}
version=${2:?usage: $0 path/to/glyfo version}
export GLYFO_HOME="$HOME/glyfo-data"
log="${XDG_STATE_HOME:-$HOME/.local/state}/glyfo/glyfo.log"
fail() { echo "FAIL: $*" >&2; [ -f "$log" ] && sed 's/^/  log: /' "$log" >&2; exit 1; }

"$program" >"$HOME/first.out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

picker=""
for _ in $(seq 1 300); do
  picker=$(xdotool search --name '^Glyfo$' 2>/dev/null | while read -r w; do
    xwininfo -id "$w" | grep -q 'Width: 380' && echo "$w"; done | head -n1) || true
  [ -n "$picker" ] && break
  sleep 0.1
done
[ -n "$picker" ] || fail "no picker window"
xwininfo -id "$picker" | grep -q 'Map State: IsUnMapped' || fail "the picker is visible at start"
[ -f "$log" ] || fail "no log file"
head -n1 "$log" | grep -Eq '^[0-9]+ INFO  Glyfo 0\.1\.0 started\.$' || fail "first line is not the start line"
[ "$(stat -c %a "$log")" = 600 ] || fail "log file mode is not 0600"

# The pointer on the screen of 1920x1080: the picker goes to (1920-380)/2, (1080-480)/4.
xdotool mousemove 100 100
# The shortcut is grabbed once the event loop runs, which a busy machine delays: press again
# until the picker is placed.
placed=""
for i in $(seq 1 150); do
  [ $((i % 20)) = 1 ] && xdotool key ctrl+shift+super+e
  if xwininfo -id "$picker" | grep -q 'Absolute upper-left X:  770' &&
     xwininfo -id "$picker" | grep -q 'Absolute upper-left Y:  150'; then placed=1; break; fi
  sleep 0.1
done
[ -n "$placed" ] || fail "the shortcut did not place the picker"

# A second launch ends with 0 after writing its own start line; the first keeps running
# and shows its picker again (placed anew under the pointer).
xdotool windowmove --sync "$picker" 0 0 2>/dev/null || xdotool windowmove "$picker" 0 0
sleep 0.3
xwininfo -id "$picker" | grep -q 'Absolute upper-left X:  0$' || fail "the picker could not be moved aside"
set +e
timeout 20 "$program" >"$HOME/second.out" 2>&1
code=$?
set -e
[ "$code" = 0 ] || fail "second launch ended with $code"
[ "$(grep -cF "Glyfo $version started." "$log")" = 2 ] || fail "the second launch wrote no start line"
kill -0 "$pid" 2>/dev/null || fail "the first instance ended"
placed=""
for _ in $(seq 1 50); do
  if xwininfo -id "$picker" | grep -q 'Absolute upper-left X:  770'; then placed=1; break; fi
  sleep 0.1
done
[ -n "$placed" ] || fail "the second launch did not bring up the picker"
echo "start and second launch: 1 passed, 0 failed"
