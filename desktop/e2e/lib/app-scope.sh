#!/bin/sh
# Runs a command as KDE Plasma launches an application: in a scope of its own,
# app-<application id>-<n>.scope, inside a user manager's cgroup (GLYFO_APP_CGROUP, made by
# scripts/with-session.sh --kwin). The desktop portal knows a program outside a sandbox by
# that name alone: it reads the systemd user unit of the caller's cgroup.
#   app-scope.sh APP_ID command [args...]
set -eu
[ $# -ge 2 ] || { echo "usage: $0 APP_ID command..." >&2; exit 2; }
: "${GLYFO_APP_CGROUP:?run inside scripts/with-session.sh --kwin}"
# systemd escapes a "-" in a unit name's id; the ids here have none.
case "$1" in *-*) echo "$0: an application id with '-' needs escaping: $1" >&2; exit 2 ;; esac
scope="$GLYFO_APP_CGROUP/app-$1-$$.scope"
shift
mkdir "$scope"
echo $$ > "$scope/cgroup.procs"
exec "$@"
