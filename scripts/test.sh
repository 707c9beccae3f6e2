#!/usr/bin/env bash
# Builds the Debug build (AddressSanitizer + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ -f tests/browser/package.json ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
# The sign-in emulator of the cloud tests (no install scripts: its optional native parts are
# not needed for the emulator).
if [ -f tests/cloud/emulators/package.json ]; then
  (cd tests/cloud/emulators && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
jobs=$(nproc)
cmake --preset debug
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"
