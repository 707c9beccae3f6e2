#!/usr/bin/env bash
# Builds the Release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/quorvel-pos ]; then
  exec build/release/quorvel-pos "$@"
fi
echo "Quorvel POS cannot be started yet: its start-up and screens are not built."
