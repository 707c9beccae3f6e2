#!/usr/bin/env bash
# Builds the Debug build (AddressSanitizer + UBSan) and runs every test, then runs the suites
# whose code reads or writes numbers, amounts, dates or texts once more under a locale whose
# decimal mark is a comma (the build makes that locale in its own folder), so that no number is
# written or read in the user's locale by accident. Prints how long each step took at the end,
# also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

steps=()
if [ -n "${QV_CI_INSTALL_SECONDS:-}" ]; then steps+=("install (.ci/run): ${QV_CI_INSTALL_SECONDS} s"); fi
summary() {
  local rc=$?
  echo
  echo "Step times:"
  local s
  for s in "${steps[@]}"; do echo "  $s"; done
  echo "  total: $((SECONDS - start)) s (exit $rc)"
}
start=$SECONDS
trap summary EXIT
# step <name> <command...>: runs the command and notes its time.
step() {
  local name=$1 began=$SECONDS
  shift
  "$@"
  steps+=("$name: $((SECONDS - began)) s")
}

install_all() {
  bash scripts/install-deps.sh
  if [ -f tests/browser/package.json ]; then
    (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
  fi
  # The sign-in emulator of the cloud tests (no install scripts: its optional native parts are
  # not needed for the emulator).
  if [ -f tests/cloud/emulators/package.json ]; then
    (cd tests/cloud/emulators && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  fi
}

jobs=$(nproc)
step install install_all
step configure cmake --preset debug
step build cmake --build --preset debug -j "$jobs"

# The two emulator runs need the Firestore emulator jar (Google's Cloud SDK package, not in
# Debian's archive) and Node.js 20 or later for the pinned sign-in emulator. Where either is
# missing they are left out with a note; .ci/run refuses to go on without them instead.
skip=()
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if ! bash tests/cloud/emulators/with-emulators.sh --check-jar 2>/dev/null; then
  echo "Note: the Firestore emulator jar is missing; the emulator runs are left out."
  skip=(-E '_emulators$')
elif [ "$node_major" -lt 20 ]; then
  echo "Note: the sign-in emulator needs Node.js 20 or later (found ${node_major}); the emulator runs are left out."
  skip=(-E '_emulators$')
fi
step "first pass (every test)" ctest --preset debug -j "$jobs" "${skip[@]}"
# Kept apart: the second pass writes its own (each case's time is in these logs).
cp build/debug/Testing/Temporary/LastTest.log build/debug/Testing/Temporary/LastTest-first-pass.log

# The same build and tests; only the locale differs.
echo "Running the locale-dependent suites again under the decimal-comma locale de_DE.UTF-8"
# Leaks are checked by the first run of the very same programs. Under this locale LeakSanitizer's
# own scan at exit can crash (it reads a bogus dynamic-TLS range of a loaded library after every
# test of the program has passed), so this run leaves the leak check out.
second_pass() {
  LSAN_OPTIONS="detect_leaks=0" \
    LOCPATH="$PWD/build/debug/locale" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 \
    ctest --preset debug -j "$jobs" -L locale
}
step "second pass (decimal-comma locale)" second_pass
