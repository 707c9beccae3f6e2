#!/usr/bin/env bash
# Starts the sign-in emulator (npm firebase-tools, pinned in package-lock.json) and the document
# emulator (the jar of the Debian package google-cloud-cli-firestore-emulator) on free ports of
# 127.0.0.1, offline and for the demo project, runs the given command with their addresses in
# QUORVEL_TEST_AUTH_EMULATOR and QUORVEL_TEST_FIRESTORE_EMULATOR, then stops both by their pids.
# The document emulator loads the rules file of the repository.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
project=demo-quorvel
rules="$root/firestore.rules"

if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]   or   $0 --check-jar" >&2
  exit 2
fi

find_jar() {
  if [ -n "${QUORVEL_FIRESTORE_EMULATOR_JAR:-}" ]; then
    echo "$QUORVEL_FIRESTORE_EMULATOR_JAR"
    return
  fi
  local jar=/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud-firestore-emulator.jar
  if [ -f "$jar" ]; then
    echo "$jar"
    return
  fi
  find /usr/lib/google-cloud-sdk -name 'cloud-firestore-emulator*.jar' 2>/dev/null | head -n 1
}

jar="$(find_jar)"
if [ -z "$jar" ] || [ ! -f "$jar" ]; then
  echo "The Firestore emulator jar is missing: install the Debian package" \
    "google-cloud-cli-firestore-emulator (or set QUORVEL_FIRESTORE_EMULATOR_JAR)." >&2
  exit 3
fi
command -v java >/dev/null || { echo "java is missing (the Firestore emulator needs it)." >&2; exit 3; }
if [ "$1" = "--check-jar" ]; then
  exit 0
fi
firebase="$here/node_modules/.bin/firebase"
if [ ! -x "$firebase" ]; then
  echo "firebase-tools is missing: run (cd tests/cloud/emulators && npm ci --ignore-scripts)." >&2
  exit 3
fi

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();})'
}

work="$(mktemp -d)"
auth_pid=""
store_pid=""
stop() {
  # Only the processes started here, by their pids (the CLI's own children follow it).
  for pid in $store_pid $auth_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $store_pid $auth_pid; do
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# The emulators stand in for the cloud, which does not run in this machine's locale: they get a
# neutral one (the document emulator's rule evaluation fails under a decimal-comma locale), while
# the program under test keeps the caller's.
neutral_locale=(env -u LOCPATH -u LANGUAGE LC_ALL=C.UTF-8 LANG=C.UTF-8)

# Waits until the emulator answers at the url. Returns 1 when it stopped while starting (its log
# then tells why), exits when it did not answer in 30 s.
wait_for() {
  local name=$1 url=$2 pid=$3 log=$4
  for _ in $(seq 1 300); do
    if curl -s -o /dev/null "$url"; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      return 1
    fi
    sleep 0.1
  done
  echo "The $name emulator did not start in 30 s:" >&2
  cat "$log" >&2
  exit 4
}

# Each launcher asks for new ports, starts its emulator in the background and sets `url`, `log`
# and `pid` for the wait.
launch_store() {
  store_port="$(free_port)"
  local socket_port
  socket_port="$(free_port)"
  log="$work/firestore.log"
  "${neutral_locale[@]}" java -cp "$jar" com.google.cloud.datastore.emulator.firestore.CloudFirestore start \
    --host=127.0.0.1 --port="$store_port" --websocket_port="$socket_port" --project_id="$project" \
    --rules="$rules" >"$log" 2>&1 &
  store_pid=$!
  pid=$store_pid
  url="http://127.0.0.1:$store_port/"
}

launch_auth() {
  auth_port="$(free_port)"
  local hub_port log_port
  hub_port="$(free_port)"
  log_port="$(free_port)"
  cat >"$work/firebase.json" <<EOF
{
  "emulators": {
    "auth": { "host": "127.0.0.1", "port": $auth_port },
    "hub": { "host": "127.0.0.1", "port": $hub_port },
    "logging": { "host": "127.0.0.1", "port": $log_port },
    "ui": { "enabled": false },
    "singleProjectMode": true
  }
}
EOF
  log="$work/auth.log"
  (
    cd "$work"
    exec "${neutral_locale[@]}" NO_UPDATE_NOTIFIER=1 FIREBASE_CLI_DISABLE_UPDATE_CHECK=true \
      "$firebase" emulators:start --only auth --project "$project" --config "$work/firebase.json" \
      >"$log" 2>&1
  ) &
  auth_pid=$!
  pid=$auth_pid
  url="http://127.0.0.1:$auth_port/"
}

# A free port may be taken by another program between asking for it and binding it: an emulator
# that stopped on a port already in use (its log matches `busy`) is started again on new ports,
# up to three times.
start_emulator() {
  local name=$1 launch=$2 busy=$3 attempt
  for attempt in 1 2 3; do
    "$launch"
    if wait_for "$name" "$url" "$pid" "$log"; then
      return 0
    fi
    if [ "$attempt" -lt 3 ] && grep -qiE "$busy" "$log"; then
      continue
    fi
    echo "The $name emulator stopped while starting:" >&2
    cat "$log" >&2
    exit 4
  done
}

start_emulator document launch_store "Address already in use"
start_emulator sign-in launch_auth "already in use|port taken|not available"

export QUORVEL_TEST_AUTH_EMULATOR="127.0.0.1:$auth_port"
export QUORVEL_TEST_FIRESTORE_EMULATOR="127.0.0.1:$store_port"
export QUORVEL_TEST_PROJECT="$project"
status=0
"$@" || status=$?
exit $status
