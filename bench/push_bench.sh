#!/usr/bin/env bash
# The push channel with 1000 WebSocket clients: the server's resident memory
# and the time one "card message" takes to reach every client, Pelquin
# (release build, the stand-in reader with a card that is read again and
# again) against a Node socket.io 2 server broadcasting the same payload.
# Usage: bench/push_bench.sh build/release/pelquin
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_dir=$(cd "$1" && pwd)
clients=${PUSH_BENCH_CLIENTS:-1000}
rounds=${PUSH_BENCH_ROUNDS:-20}
export NODE_PATH="$here/../tests/node_modules"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

push_port=$(free_port)
reference_port=$(free_port)
start_pelquin "$install_dir" "$work" "$(free_port)" "$push_port" "$(free_port)"
"$install_dir/pelquin-sim" card place "$here/../sim/fixtures/resident.json" >/dev/null
wait_port "$push_port"

echo "== Pelquin push channel, $clients WebSocket clients"
node "$here/push_bench.js" "$push_port" "$pelquin_pid" "$clients" "$rounds" "$work/payload.txt"
echo "   payload: $(wc -c < "$work/payload.txt") bytes of base64"
kill "$pelquin_pid"

node "$here/push_reference_server.js" "$reference_port" "$work/payload.txt" > "$work/reference.out" &
reference_pid=$!
wait_port "$reference_port"
echo "== Node socket.io 2 server, same payload, $clients WebSocket clients"
node "$here/push_bench.js" "$reference_port" "$reference_pid" "$clients" "$rounds"
