#!/usr/bin/env bash
# /api/Version over HTTP/1.1 keep-alive, 50 connections from wrk on
# loopback: Pelquin (release build) side by side with the floor (a raw
# epoll responder of the bench answering the same bytes with one read and
# one write a request) and a minimal Node.js http server, each server's
# requests a second also as a ratio to the floor's.
# Usage: bench/version_bench.sh build/release/pelquin [BENCH_FOLDER]
#   BENCH_FOLDER: where floor_responder was built (default: build/release/bench)
#   BENCH_PIN=1: the servers on the first processor, wrk (one thread) on
#     the second, so that on a 2-core machine the latency tail is the
#     server's and not the scheduler's moving wrk and the server around.
set -euo pipefail
install_dir=$(cd "$1" && pwd)
bench_dir=${2:-$install_dir/../bench}
duration=${BENCH_DURATION:-10s}
floor="$bench_dir/floor_responder"
[ -x "$floor" ] || { echo "no $floor: build the release folder first" >&2; exit 1; }
work=$(mktemp -d)
# Waits for the servers to end, so that a run straight after this one
# finds no Pelquin left (the single-instance rule) and no file is written
# while the folder is removed.
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

server_cpu=()
client=(wrk -t2)
if [ "${BENCH_PIN:-0}" = 1 ]; then
  server_cpu=(taskset -c 0)
  client=(taskset -c 1 wrk -t1)
fi

pelquin_port=$(free_port)
node_port=$(free_port)
floor_port=$(free_port)
write_config "$work/appdata/Morvenca/config.ini" "$pelquin_port" "$(free_port)" "$(free_port)"
(cd "$install_dir" && APPDATA="$work/appdata" PELQUIN_SIM_DIR="$work/sim" exec "${server_cpu[@]}" ./Pelquin >/dev/null 2>&1) &
"${server_cpu[@]}" node "$(dirname "$0")/node_version_server.js" "$node_port" &
"${server_cpu[@]}" "$floor" "$floor_port" &
wait_port "$pelquin_port"
wait_port "$node_port"
wait_port "$floor_port"

# The floor must answer what Pelquin answers, the date apart, or the ratio
# compares different work.
answer() { curl -si "http://127.0.0.1:$1/api/Version" | grep -v '^Date: '; }
if [ "$(answer "$pelquin_port")" != "$(answer "$floor_port")" ]; then
  echo "warning: the floor's answer differs from Pelquin's:" >&2
  diff <(answer "$pelquin_port") <(answer "$floor_port") >&2 || true
fi

declare -A rps
run() {
  local key=$1 name=$2 port=$3 out
  echo "== $name"
  out=$("${client[@]}" -c50 -d"$duration" --latency "http://127.0.0.1:$port/api/Version")
  echo "$out" | grep -E 'Requests/sec|^ +(50|75|90|99)%|Latency  '
  rps[$key]=$(echo "$out" | awk '/^Requests\/sec:/ { print $2 }')
}
run floor "floor: raw epoll responder, same bytes" "$floor_port"
run pelquin "Pelquin /api/Version" "$pelquin_port"
run node "Node.js http, same bytes" "$node_port"
echo "== ratio to the floor's requests a second"
for key in pelquin node; do
  awk -v name="$key" -v r="${rps[$key]}" -v f="${rps[floor]}" 'BEGIN { printf "%-8s %.2f\n", name, r / f }'
done
