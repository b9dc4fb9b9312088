#!/usr/bin/env bash
# Builds the end-to-end variant of the program into build/e2e-program: the providers and the
# update server point at fixed loopback ports, updates are verified with a test key pair that
# is generated once into build/e2e-keys (never committed), and the test hooks are on, so the
# program trusts the suite's certificate through GLYFO_TEST_CA_FILE.
#
#   scripts/build-e2e.sh [extra cmake -D options...]
# GLYFO_E2E_OUT chooses another build folder (GLYFO_PAGES_DIST=... among the options, other pages).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="${GLYFO_E2E_OUT:-$root/build/e2e-program}"
keys="$root/build/e2e-keys"

# Loopback ports of the suite's fake servers, as the suites read them too.
port() { node -p "require('$root/desktop/e2e/ports.json').$1"; }
anthropic_port=$(port anthropic)
vek_port=$(port vek)
update_port=$(port update)

mkdir -p "$keys"
if [ ! -s "$keys/update.pub" ] || [ ! -s "$keys/update.key" ]; then
  rm -f "$keys/update.pub" "$keys/update.key"
  minisign -G -W -p "$keys/update.pub" -s "$keys/update.key" >/dev/null
fi
# The program takes the public key file's whole text, Base64-encoded on one line.
pubkey=$(base64 -w0 < "$keys/update.pub")

pages=()
if [ -f "$root/desktop/dist/index.html" ]; then
  pages=(-DGLYFO_PAGES_DIST="$root/desktop/dist")
fi

cmake -S "$root" -B "$out" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGLYFO_BUILD_TESTS=OFF -DGLYFO_BUILD_BENCH=OFF -DGLYFO_WITH_WEB=OFF -DGLYFO_TEST_HOOKS=ON \
  "${pages[@]}" \
  -DGLYFO_ANTHROPIC_API_HOST="127.0.0.1:$anthropic_port" \
  -DGLYFO_VEK_API_HOST="127.0.0.1:$vek_port" \
  -DGLYFO_UPDATE_HOST=127.0.0.1 \
  -DGLYFO_UPDATE_ENDPOINT="https://127.0.0.1:$update_port/download/latest.json" \
  -DGLYFO_UPDATE_PUBKEY="$pubkey" \
  "$@" >"$out.configure.log" 2>&1 || { cat "$out.configure.log" >&2; exit 1; }
cmake --build "$out" --target glyfo -j "$(nproc)"
test -x "$out/desktop/glyfo"
echo "Built $out/desktop/glyfo"
