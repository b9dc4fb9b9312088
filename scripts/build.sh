#!/usr/bin/env bash
# Installs what is missing, then configures and builds Glyfo into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ -f desktop/web/package-lock.json ]; then
  (cd desktop/web && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake --preset release "$@"
cmake --build --preset release -j "$(nproc)"
