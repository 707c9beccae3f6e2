#!/usr/bin/env bash
# Builds the Release build and starts the program. Arguments go to the program: the first one is
# the route to start on ("/", "/r/<slug>", "/customer-display", "/quorvel?r=<code>", "/terms", ...).
# Without one it starts on "/", the counter: this script runs from the repository's folder, whose
# path would otherwise be read as the route.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
if [ "$#" -eq 0 ]; then
  set -- /
fi
exec build/release/quorvel-pos "$@"
