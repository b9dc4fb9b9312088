#!/usr/bin/env bash
# Builds Glyfo and runs every test: unit, keychain, X11, page and end-to-end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The end-to-end suite runs a variant of the program that talks to loopback stand-ins.
bash scripts/build-e2e.sh
mkdir -p build/artifacts
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
