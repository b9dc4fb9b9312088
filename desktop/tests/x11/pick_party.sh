#!/usr/bin/env bash
# The whole road of one pick with the real pages (run inside scripts/with-session.sh --x11):
# the shortcut maps the picker, "party" and Enter put the first match on the clipboard and
# count it in usage.json, and the picker closes after the copy.
#
#   desktop/tests/x11/pick_party.sh path/to/glyfo version
set -euo pipefail
program=${1:?usage: $0 path/to/glyfo version}
version=${2:?usage: $0 path/to/glyfo version}
export GLYFO_HOME="$HOME/glyfo-data"
log="${XDG_STATE_HOME:-$HOME/.local/state}/glyfo/glyfo.log"
fail() {
  echo "FAIL: $*" >&2
  [ -f "$log" ] && sed 's/^/  log: /' "$log" >&2
  # What a rare failure needs to be understood afterwards: the program's own output, whether
  # it still runs and where its threads wait, and the windows it has.
  [ -f "$HOME/glyfo.out" ] && sed 's/^/  out: /' "$HOME/glyfo.out" >&2
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then
    for task in /proc/"$pid"/task/*; do
      echo "  thread $(cat "$task/comm" 2>/dev/null) waits in $(cat "$task/wchan" 2>/dev/null)" >&2
    done
    if command -v gdb >/dev/null; then
      gdb -batch -p "$pid" -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^(Thread|#)' | sed 's/^/  gdb: /' >&2 || true
    fi
  else
    echo "  the program is not running" >&2
  fi
  xdotool search --name 'Glyfo' 2>/dev/null | while read -r w; do
    echo "  window $w: $(xwininfo -id "$w" | grep -E 'xwininfo:|Width|Height|Map State' | tr -s ' \n' ' ')" >&2
  done
  exit 1
}
map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
picker_is() { [ "$(map_state "$picker")" = "$1" ]; }
wait_for() {  # wait_for seconds command...
  local limit=$1; shift
  for _ in $(seq 1 $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

"$program" >"$HOME/glyfo.out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

find_picker() {
  picker=$(xdotool search --name '^Glyfo$' 2>/dev/null | while read -r w; do
    xwininfo -id "$w" | grep -q 'Width: 380' && echo "$w"; done | head -n1)
  [ -n "$picker" ]
}
wait_for 60 find_picker || fail "no picker window"
[ "$(map_state "$picker")" = IsUnMapped ] || fail "the picker is visible at start"
wait_for 10 grep -qF "Glyfo $version started." "$log" || fail "no start line"
sleep 1  # the page loads in the hidden window

xdotool mousemove 100 100
# The shortcut is grabbed once the event loop runs, which a busy machine delays: press again
# until the picker shows.
shown=""
for _ in $(seq 1 15); do
  xdotool key ctrl+shift+super+e
  if wait_for 2 picker_is IsViewable; then shown=1; break; fi
done
[ -n "$shown" ] || fail "the shortcut did not show the picker"
sleep 0.5
xdotool type --delay 50 party
sleep 1  # the search answers as the user types
xdotool key Return

copied() { [ -n "$(xclip -o -selection clipboard 2>/dev/null)" ]; }
wait_for 10 copied || fail "nothing reached the clipboard"
text=$(xclip -o -selection clipboard)
wait_for 5 test -f "$GLYFO_HOME/usage.json" || fail "usage.json was not written"
expected=$(printf '{"entries":[{"char":"%s","count":1}]}' "$text")
[ "$(cat "$GLYFO_HOME/usage.json")" = "$expected" ] ||
  fail "usage.json holds $(cat "$GLYFO_HOME/usage.json"), expected $expected"
wait_for 5 picker_is IsUnMapped || fail "the picker stayed open after the copy"
# The build tree's program found its web process module beside it.
! grep -q "search module is missing" "$log" || fail "the program did not find its search module"
echo "pick party: copied $text; 1 passed, 0 failed"
