#!/usr/bin/env bash
# /api/ReadMsg end to end with a card lying on the stand-in reader: the
# latency of a plain read and of one with card faces (cardImg=1), beside the
# 50 ms of pauses every read attempt makes around the card select.
# Usage: bench/read_msg_bench.sh build/release/pelquin
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_dir=$(cd "$1" && pwd)
count=${READ_MSG_BENCH_COUNT:-100}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

port=$(free_port)
# The stand-ins note the processor time of each of their calls here, so the
# service's own share can be told apart from the devices'.
cpu_log="$work/standin-cpu"
start_pelquin "$install_dir" "$work" "$port" "$(free_port)" "$(free_port)" PELQUIN_SIM_CPU_LOG="$cpu_log"
"$install_dir/pelquin-sim" card place "$here/../sim/fixtures/resident.json" >/dev/null
# The port the start-up search finds, set at once so the first read needs no wait.
node -e "require('http').get('http://127.0.0.1:$port/api/SetPort?port=1001', r => r.resume())"

# Processor time the stand-ins' calls used since the log was last emptied, in ms.
standin_ms() { awk '{ us += $2 } END { printf "%d", us / 1000 }' "$cpu_log" 2>/dev/null || echo 0; }

run() {
  local path=$1 before after standins
  : > "$cpu_log"
  before=$(cpu_ms "$pelquin_pid")
  node "$here/read_msg_bench.js" "$port" "$path" "$count" 50
  after=$(cpu_ms "$pelquin_pid")
  standins=$(standin_ms)
  # Includes the few warm-up reads of the client.
  awk -v all=$((after - before)) -v sim="$standins" -v n=$((count + 5)) 'BEGIN {
    printf "   processor time a read: %.2f ms in all, %.2f ms in the stand-ins, %.2f ms the service'"'"'s own\n",
           all / n, sim / n, (all - sim) / n }'
}

echo "== /api/ReadMsg (stand-in reader, card on it; fixed pauses 2 x 25 ms)"
run "/api/ReadMsg"
run "/api/ReadMsg?cardImg=1"
