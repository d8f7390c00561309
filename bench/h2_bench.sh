#!/usr/bin/env bash
# /api/Version over HTTPS, side by side in one run: HTTP/2 with 50 streams
# on one connection and 50 streams spread over 10 connections, beside
# HTTP/1.1 keep-alive on 50 connections, all from h2load (Debian's
# nghttp2-client) on loopback against the release Pelquin.
# Usage: bench/h2_bench.sh build/release/pelquin     # H2_BENCH_DURATION=30 for longer runs
set -euo pipefail
install_dir=$(cd "$1" && pwd)
duration=${H2_BENCH_DURATION:-10}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

https_port=$(free_port)
data="$work/appdata/Morvenca"
write_config "$data/config.ini" "$(free_port)" "$(free_port)" "$https_port"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
  -keyout "$data/server.key" -out "$data/server.crt" 2>/dev/null
(cd "$install_dir" && APPDATA="$work/appdata" PELQUIN_SIM_DIR="$work/sim" exec ./Pelquin >/dev/null 2>&1) &
wait_port "$https_port" || { echo "Pelquin did not start (is another instance running?)" >&2; exit 1; }
url="https://127.0.0.1:$https_port/api/Version"

# One h2load run: requests a second and the 50th and 99th percentile of the
# request times from its per-request log.
run() {
  local label=$1
  shift
  local log="$work/requests.log"
  rm -f "$log"
  local out
  out=$(h2load -D "$duration" --warm-up-time=1 --log-file="$log" "$@" "$url" 2>&1)
  local rps failed
  rps=$(echo "$out" | awk '/^finished in/ { print $4 }')
  failed=$(echo "$out" | awk '/^requests:/ { print $12 }')
  sort -n -k3 "$log" | awk -v label="$label" -v rps="$rps" -v failed="$failed" '
    { t[NR] = $3 }
    END {
      p50 = t[int(NR * 0.50) > 0 ? int(NR * 0.50) : 1] / 1000
      p99 = t[int(NR * 0.99) > 0 ? int(NR * 0.99) : 1] / 1000
      printf "%-34s %10s req/s   p50 %6.2f ms   p99 %6.2f ms   failed %s\n", label, rps, p50, p99, failed
    }'
}

echo "== /api/Version over HTTPS, ${duration} s each"
run "HTTP/2, 1 connection x 50 streams" -c 1 -m 50
run "HTTP/2, 10 connections x 5 streams" -c 10 -m 5
run "HTTP/1.1 keep-alive, 50 connections" --h1 -c 50 -m 1
