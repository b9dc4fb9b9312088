#!/usr/bin/env bash
# Installs the build into a throw-away prefix, as `cmake --install` does for a user, and
# checks what a desktop needs there: the program and its web process module, a desktop entry
# that validates and starts it by name, and the icons the entry names.
#
#   desktop/tests/install_tree.sh build-folder app-id
set -euo pipefail
build=${1:?usage: $0 build-folder app-id}
app_id=${2:?usage: $0 build-folder app-id}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/glyfo" ] || fail "bin/glyfo is missing or not executable"
# The program looks for its module relative to itself, in the library folder's glyfo/.
module=$(cd "$prefix" && find . -path '*/lib*/glyfo/web-extensions/glyfo-page-functions.so')
[ -n "$module" ] || fail "the web process module is not under <libdir>/glyfo/web-extensions"
nm -D --defined-only "$prefix/$module" | grep -q ' webkit_web_extension_initialize_with_user_data$' ||
  fail "the module does not export WebKit's entry point"
entry="$prefix/share/applications/$app_id.desktop"
[ -f "$entry" ] || fail "no desktop entry at share/applications/$app_id.desktop"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = glyfo ] || fail "Exec is '$(key Exec)', not glyfo"
[ "$(key Icon)" = "$app_id" ] || fail "Icon is '$(key Icon)', not $app_id"
[ "$(key StartupNotify)" = true ] || fail "StartupNotify is not true"
for size in 32 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$icon" ] || fail "no icon at share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  # A PNG of the size its folder names: width and height sit at bytes 16 to 23.
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$icon is $dims"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
echo "install tree ok: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
