#!/usr/bin/env bash
# /api/Version over HTTP/1.1 keep-alive, 50 connections from wrk on
# loopback: Pelquin (release build) side by side with a minimal Node.js
# http server answering the same bytes.
set -euo pipefail
install_dir=$(cd "$1" && pwd)
duration=${BENCH_DURATION:-10s}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

pelquin_port=$(free_port)
node_port=$(free_port)
write_config "$work/appdata/Morvenca/config.ini" "$pelquin_port" "$(free_port)" "$(free_port)"
(cd "$install_dir" && APPDATA="$work/appdata" PELQUIN_SIM_DIR="$work/sim" exec ./Pelquin >/dev/null 2>&1) &
node "$(dirname "$0")/node_version_server.js" "$node_port" &
wait_port "$pelquin_port"
wait_port "$node_port"

run() {
  local name=$1 port=$2
  echo "== $name"
  wrk -t2 -c50 -d"$duration" --latency "http://127.0.0.1:$port/api/Version" |
    grep -E 'Requests/sec|^ +(50|75|90|99)%|Latency  '
}
run "Pelquin /api/Version" "$pelquin_port"
run "Node.js http, same bytes" "$node_port"
