#!/usr/bin/env bash
# Runs a command in a throw-away desktop session: a fresh HOME and XDG folders,
# its own D-Bus session bus with an unlocked gnome-keyring (Secret Service),
# and, with --x11, its own Xvfb display (--wm adds a window manager, openbox, on it, as a
# user's desktop has one), or, with --wayland, its own headless sway compositor (no X
# server at all; SWAYSOCK set for swaymsg), or, with --kwin, KDE Plasma's compositor
# (kwin_wayland on a virtual output, with its global shortcuts) and the desktop portal with
# its KDE backend, which the bus starts on demand, or, with --mutter, GNOME's compositor
# headless on the session bus (its Xwayland in DISPLAY, its remote desktop service for keys;
# the desktop portal finds no backends, as GNOME before 48 offers no global shortcuts through
# it). Nothing touches the real user's session. The bus starts no desktop portal in the other
# modes: a test that wants one brings its own.
#
# With --kwin, GLYFO_APP_CGROUP names a cgroup folder where a program started as Plasma
# starts applications gets its scope (desktop/e2e/lib/app-scope.sh); it needs root.
#
#   scripts/with-session.sh [--x11 [--wm] | --wayland | --kwin | --mutter] [--keep-home] -- command [args...]
set -euo pipefail
x11=0
wm=0
wayland=0
kwin=0
mutter=0
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --x11) x11=1; shift ;;
    --wm) wm=1; shift ;;
    --wayland) wayland=1; shift ;;
    --kwin) kwin=1; shift ;;
    --mutter) mutter=1; shift ;;
    --keep-home) keep=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--x11 | --wayland | --kwin | --mutter] -- command..." >&2; exit 2; }

if [ -z "${GLYFO_SESSION_INNER:-}" ]; then
  root=$(mktemp -d /tmp/glyfo-session.XXXXXX)
  cleanup() {
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "${keyboard_pid:-}" ] && { pkill -P "$keyboard_pid" 2>/dev/null; kill "$keyboard_pid" 2>/dev/null; } || true
    [ -n "${sway_pid:-}" ] && kill "$sway_pid" 2>/dev/null || true
    # The document portal (started with the desktop portal on KDE and GNOME) mounts its file
    # system in the runtime folder and may not have taken it down yet.
    fusermount3 -uz "$root/runtime/doc" 2>/dev/null || true
    # What is left behind is said, but does not fail the command that ran.
    [ "$keep" = 1 ] || rm -rf "$root" || echo "$0: could not remove $root" >&2
  }
  trap cleanup EXIT
  mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
  chmod 700 "$root/runtime"
  export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
         XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
  unset GLYFO_HOME DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
  if [ "$x11" = 1 ]; then
    exec 3> "$root/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension RANDR >"$root/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do [ -s "$root/display" ] && break; sleep 0.05; done
    [ -s "$root/display" ] || { echo "Xvfb did not start" >&2; cat "$root/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$root/display")"
    unset WAYLAND_DISPLAY
    export GDK_BACKEND=x11
    if [ "$wm" = 1 ]; then
      openbox --sm-disable >"$root/wm.log" 2>&1 &
      wm_pid=$!
      # Ready once it announces itself on the root window (EWMH).
      for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
      done
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
        { echo "openbox did not start" >&2; cat "$root/wm.log" >&2; exit 1; }
    fi
  fi
  if [ "$wayland" = 1 ]; then
    cat > "$root/sway.config" <<'CONFIG'
xwayland disable
output HEADLESS-1 resolution 1920x1080 position 0 0
focus_follows_mouse no
# The settings window floats clear of where the picker shows, so that pixels there say
# whether the picker is drawn, whatever the settings page has drawn yet.
for_window [title="^Glyfo Settings$"] floating enable, move position 1160 520
CONFIG
    # sway refuses to run as root: as root it runs as an ordinary user of its own namespace.
    as_user=()
    [ "$(id -u)" = 0 ] && as_user=(unshare --user --map-user=1000 --map-group=1000)
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
      "${as_user[@]}" sway -c "$root/sway.config" >"$root/sway.log" 2>&1 &
    sway_pid=$!
    socket=""
    for _ in $(seq 1 100); do
      socket=$(cd "$root/runtime" && ls wayland-[0-9] 2>/dev/null | head -n1 || true)
      ipc=$(ls "$root/runtime"/sway-ipc.*.sock 2>/dev/null | head -n1 || true)
      [ -n "$socket" ] && [ -n "$ipc" ] && break
      sleep 0.05
    done
    [ -n "$socket" ] && [ -n "$ipc" ] || { echo "sway did not start" >&2; cat "$root/sway.log" >&2; exit 1; }
    export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc"
    unset DISPLAY GDK_BACKEND
    # A headless seat has no keyboard; wtype brings one for each run and takes it away
    # after, which takes the keyboard focus from every window. One idle virtual keyboard
    # stays for the whole session, as a real one would.
    ( while kill -0 "$sway_pid" 2>/dev/null; do wtype -s 3600000 >/dev/null 2>&1 || sleep 0.2; done ) &
    keyboard_pid=$!
  fi
  # The session bus starts the machine's session services on demand, except the desktop
  # portal: installed, it would take the backends of whatever desktop is on the machine, and a
  # test's stand-in portal must be able to take its name. Only the KDE and GNOME sessions have
  # one (GNOME's finds no backends, below).
  mkdir -p "$root/services"
  for service in /usr/share/dbus-1/services/*.service; do
    [ -e "$service" ] || continue
    case "${service##*/}" in
      org.freedesktop.portal.*|org.freedesktop.impl.portal.*) [ "$kwin" = 1 ] || [ "$mutter" = 1 ] || continue ;;
    esac
    ln -s "$service" "$root/services/"
  done
  sed -e "s|<standard_session_servicedirs */>|<servicedir>$root/services</servicedir>|" \
      -e "s|<includedir>session.d</includedir>|<includedir>/usr/share/dbus-1/session.d</includedir>|" \
      /usr/share/dbus-1/session.conf > "$root/session.conf"
  grep -q "<servicedir>$root/services</servicedir>" "$root/session.conf" ||
    { echo "no standard service folders in /usr/share/dbus-1/session.conf" >&2; exit 1; }
  if [ "$mutter" = 1 ]; then
    # mutter needs the session bus for its services: it starts inside it, below.
    mkdir -p "$root/portals"
    export XDG_DESKTOP_PORTAL_DIR="$root/portals" XDG_CURRENT_DESKTOP=GNOME GLYFO_SESSION_MUTTER=1
    unset DISPLAY WAYLAND_DISPLAY GDK_BACKEND
  fi
  export GLYFO_SESSION_INNER=1 GLYFO_SESSION_ROOT="$root" GLYFO_SESSION_KWIN="$kwin"
  set +e
  dbus-run-session --config-file="$root/session.conf" -- "$0" -- "$@"
  rc=$?
  set -e
  exit $rc
fi

# Inside the session bus: unlock a keyring with a test password, then run the command.
eval "$(printf 'glyfo-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null | sed 's/^/export /')"
unset GLYFO_SESSION_INNER
if [ -n "${GLYFO_SESSION_MUTTER:-}" ]; then
  unset GLYFO_SESSION_MUTTER
  # Xwayland's socket folder, made by whoever comes first; one made under a umask is refused.
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || true
  log="$GLYFO_SESSION_ROOT/mutter.log"
  mutter --headless --wayland --virtual-monitor 1920x1080 >"$log" 2>&1 &
  mutter_pid=$!
  trap 'kill "$mutter_pid" 2>/dev/null || true' EXIT
  ready=0
  for _ in $(seq 1 600); do
    display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\),.*/\1/p' "$log" | head -n1)
    # Xwayland lets in the clients that bring the cookie mutter made for it.
    auth=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1 || true)
    if [ -S "$XDG_RUNTIME_DIR/wayland-0" ] && [ -n "$display" ] && [ -n "$auth" ] &&
       gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop \
         --object-path /org/gnome/Mutter/RemoteDesktop >/dev/null 2>&1; then
      ready=1
      break
    fi
    kill -0 "$mutter_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$ready" = 1 ] || { echo "mutter did not start" >&2; cat "$log" >&2; exit 1; }
  export WAYLAND_DISPLAY=wayland-0 DISPLAY="$display" XAUTHORITY="$auth"
  set +e
  "$@"
  exit $?
fi
kwin=${GLYFO_SESSION_KWIN:-0}
unset GLYFO_SESSION_KWIN
[ "$kwin" = 1 ] || exec "$@"

# KWin registers its global shortcuts (kglobalaccel) on the bus, so it starts in here.
root=$GLYFO_SESSION_ROOT
cgroup_root=$(findmnt -n -t cgroup2 -o TARGET | head -n1)
scopes="$cgroup_root/glyfo-session-$$.slice"
stop_kwin() {
  # The portals the bus started outlive it and would hold the caller's output open.
  local name pid pids=()
  for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
                  --method org.freedesktop.DBus.ListNames 2>/dev/null |
                grep -o "'org\.freedesktop\.\(impl\.\)\?portal\.[^']*'" | tr -d "'"); do
    pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | grep -o '[0-9]\+' | tail -n1 || true)
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && pids+=("$pid")
  done
  for _ in $(seq 1 50); do
    kill -0 "${pids[@]}" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "${kwin_pid:-}" ] && kill "$kwin_pid" 2>/dev/null; then
    for _ in $(seq 1 50); do
      kill -0 "$kwin_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$kwin_pid" 2>/dev/null || true
  fi
  # Scopes are removed deepest first; one still holding a process stays.
  [ -d "$scopes" ] && find "$scopes" -depth -type d -exec rmdir {} \; 2>/dev/null
  return 0
}
trap stop_kwin EXIT
# The installed binary carries a file capability, which a container may refuse to exec.
cp "$(command -v kwin_wayland)" "$root/kwin_wayland"
# Fake input (the tests' keyboard and pointer) and screenshots are refused without these.
KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$root/kwin_wayland" --virtual --width 1920 --height 1080 \
  --socket wayland-glyfo --no-lockscreen --no-kactivities >"$root/kwin.log" 2>&1 &
kwin_pid=$!
for _ in $(seq 1 200); do
  [ -S "$XDG_RUNTIME_DIR/wayland-glyfo" ] && gdbus introspect --session --dest org.kde.kglobalaccel \
    --object-path /kglobalaccel >/dev/null 2>&1 && break
  kill -0 "$kwin_pid" 2>/dev/null || break
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/wayland-glyfo" ] || { echo "kwin_wayland did not start" >&2; cat "$root/kwin.log" >&2; exit 1; }
export WAYLAND_DISPLAY=wayland-glyfo XDG_CURRENT_DESKTOP=KDE
unset DISPLAY GDK_BACKEND
# The portal and its KDE backend start on demand; the backend needs no display of its own.
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP QT_QPA_PLATFORM=offscreen
export GLYFO_APP_CGROUP="$scopes/user@$(id -u).service"
[ -n "$cgroup_root" ] && mkdir -p "$GLYFO_APP_CGROUP" ||
  { echo "$0: no cgroup for application scopes under '${cgroup_root:-(no cgroup2 mount)}' (needs root)" >&2; exit 1; }
"$@"
