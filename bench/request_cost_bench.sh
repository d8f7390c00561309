#!/usr/bin/env bash
# What one GET /api/Version costs the service itself, counted rather than
# timed, so that the figure holds on a busy machine: the release Pelquin
# runs under callgrind, h2load sends a fixed number of requests on one
# connection, and the counts of a short and a long run are subtracted (the
# connection's set-up and the TLS handshake cancel out). Printed per
# request: instructions executed (all threads) and calls to malloc (with
# calloc and realloc).
# Usage: bench/request_cost_bench.sh build/release/pelquin
#   REQUEST_COST_SHORT / REQUEST_COST_LONG: requests of the two runs (500 / 2500)
set -euo pipefail
install_dir=$(cd "$1" && pwd)
short=${REQUEST_COST_SHORT:-500}
long=${REQUEST_COST_LONG:-2500}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

http_port=$(free_port)
https_port=$(free_port)
data="$work/appdata/Morvenca"
write_config "$data/config.ini" "$http_port" "$(free_port)" "$https_port"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
  -keyout "$data/server.key" -out "$data/server.crt" 2>/dev/null
(cd "$install_dir" && APPDATA="$work/appdata" PELQUIN_SIM_DIR="$work/sim" exec valgrind \
   --tool=callgrind --compress-strings=no --compress-pos=no \
   --callgrind-out-file="$work/callgrind.out" ./Pelquin >/dev/null 2>"$work/valgrind.log") &
pid=$!
# Start-up under callgrind takes seconds.
for _ in 1 2 3 4 5 6; do wait_port "$http_port" && wait_port "$https_port" && break; done
wait_port "$https_port" || { echo "Pelquin did not start under callgrind" >&2; cat "$work/valgrind.log" >&2; exit 1; }

# Instructions and allocation calls of the newest dump.
dump_counts() {
  awk '/^(summary|totals):/ { total = $2 }
       /^cfn=/ { callee = substr($0, 5) }
       /^calls=/ { if (callee == "malloc" || callee == "calloc" || callee == "realloc") {
                     split(substr($0, 7), a, " "); allocs += a[1] } }
       END { print total + 0, allocs + 0 }' "$(ls -t "$work"/callgrind.out.* | head -1)"
}

# counted N H2LOAD_ARGS...: the counts of N requests on a fresh connection.
counted() {
  local n=$1
  shift
  callgrind_control -z "$pid" >/dev/null 2>&1
  h2load -n "$n" -c 1 "$@" >/dev/null 2>&1
  callgrind_control -d "$pid" >/dev/null 2>&1
  dump_counts
}

measure() {
  local label=$1
  shift
  h2load -n 200 -c 1 "$@" >/dev/null 2>&1  # warm-up: first-use costs out of the way
  local a b
  a=$(counted "$short" "$@")
  b=$(counted "$long" "$@")
  awk -v label="$label" -v a="$a" -v b="$b" -v n=$((long - short)) 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    printf "%-40s %8.0f instructions   %5.1f allocations a request\n", label, (y[1] - x[1]) / n, (y[2] - x[2]) / n }'
}

echo "== GET /api/Version under callgrind: cost a request (runs of $short and $long)"
measure "HTTP/1.1 keep-alive" --h1 "http://127.0.0.1:$http_port/api/Version"
measure "HTTP/2 over TLS, 10 streams" -m 10 "https://127.0.0.1:$https_port/api/Version"
measure "HTTP/1.1 keep-alive over TLS" --h1 "https://127.0.0.1:$https_port/api/Version"
