#!/usr/bin/env bash
# The local server's menu answer side by side with nginx serving the very same bytes from a file:
# one nginx worker, keep-alive off, 50 concurrent connections, each request on a new connection.
# Prints both figures and the targets: at least 30 % of nginx's requests per second, p99 under
# 5 ms. Run from the repository root; builds the Release benchmarks it needs.
#
#   bench/http_vs_nginx.sh [SECONDS] [CONCURRENCY]
set -euo pipefail

seconds="${1:-10}"
concurrency="${2:-50}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

if ! command -v nginx >/dev/null 2>&1 && [ ! -x /usr/sbin/nginx ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nginx-light
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

(cd "$root" && cmake --preset release >/dev/null &&
  cmake --build --preset release -j2 --target menu_server http_load)

work="$(mktemp -d)"
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
ours_port="$(free_port)"
nginx_port="$(free_port)"
mkdir -p "$work/www/api" "$work/logs"

"$build/bench/menu_server" "$ours_port" "$work/www/api/menu-items" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q serving "$work/server.log" 2>/dev/null && break
  sleep 0.1
done
grep -q serving "$work/server.log" || { cat "$work/server.log"; exit 1; }

cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/tmp_body;
  proxy_temp_path $work/tmp_proxy;
  fastcgi_temp_path $work/tmp_fastcgi;
  uwsgi_temp_path $work/tmp_uwsgi;
  scgi_temp_path $work/tmp_scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location = /api/menu-items { default_type "application/json; charset=utf-8"; }
  }
}
CONF
# nginx's worker runs as an unprivileged user: it must be able to read the file.
chmod 755 "$work" "$work/www" "$work/www/api"
chmod 644 "$work/www/api/menu-items"
"$nginx_bin" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
sleep 0.5

# The same bytes from both.
curl_body() { python3 -c "import urllib.request,sys; sys.stdout.buffer.write(urllib.request.urlopen('http://127.0.0.1:$1/api/menu-items').read())"; }
if ! cmp -s <(curl_body "$ours_port") <(curl_body "$nginx_port"); then
  echo "the two servers do not answer the same bytes" >&2
  exit 1
fi
bytes="$(wc -c <"$work/www/api/menu-items")"

load() { "$build/bench/http_load" 127.0.0.1 "$1" /api/menu-items "$concurrency" "$seconds" 2; }
nginx_line="$(load "$nginx_port")"
ours_line="$(load "$ours_port")"
field() { awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' <<<"$1"; }

echo "GET /api/menu-items, 200 items ($bytes bytes), $concurrency connections, ${seconds}s, keep-alive off"
echo "  nginx (1 worker, file): $nginx_line"
echo "  local server:           $ours_line"
python3 - "$(field "$ours_line" rps)" "$(field "$nginx_line" rps)" "$(field "$ours_line" p99_ms)" <<'PY'
import sys
ours, nginx, p99 = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
ratio = ours / nginx if nginx else 0
print(f"target: requests per second >= 30% of nginx: {ours:.0f} vs {nginx:.0f} = {ratio*100:.1f}% "
      f"{'met' if ratio >= 0.30 else 'MISSED'}")
print(f"target: p99 < 5 ms: {p99:.3f} ms {'met' if p99 < 5 else 'MISSED'}")
PY
