#!/usr/bin/env bash
# Installs, builds and starts Glyfo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/desktop/glyfo ]; then
  exec build/desktop/glyfo
fi
echo "Built the libraries; the program itself is not part of this build yet."
