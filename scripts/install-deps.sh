#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git locales
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-multimedia-dev
  nlohmann-json3-dev libtsl-ordered-map-dev
  libsqlite3-dev sqlite3 libsimdjson-dev
  libhttp-parser-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium poppler-utils
  cups-client libcups2-dev ccache
  xvfb xdotool imagemagick
  fonts-dejavu-core fonts-noto-core fonts-material-design-icons-iconfont
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Node.js and npm: every build fetches the cloud client's pinned .proto files with npm (from the
# npm registry), the browser tests drive Chromium from Node, and the sign-in emulator of the cloud
# tests needs Node 20 or later. The machine usually brings Node 20; Debian 12's own nodejs (18)
# is taken only when there is none, and then the emulator runs are left out.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
# The Firestore emulator of the cloud tests runs on Java.
command -v java >/dev/null 2>&1 || missing+=(default-jre-headless)
# The emulator itself comes from Google's Cloud SDK package; take it when apt offers it here (the
# cloud tests stop with a clear message when its jar is missing).
if ! dpkg-query -W -f='${Status}' google-cloud-cli-firestore-emulator 2>/dev/null | grep -q "install ok installed"; then
  if apt-cache policy google-cloud-cli-firestore-emulator 2>/dev/null | grep -q "Candidate: [0-9]"; then
    missing+=(google-cloud-cli-firestore-emulator)
  fi
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "Note: Node.js ${node_major} is older than 20: the build and the tests run, but not the two" \
    "cloud emulator runs (their sign-in emulator needs Node 20 or later)." >&2
fi
