#!/usr/bin/env bash
# 1:N fingerprint match over a list of 10,000 stored features posted as a
# form body (about 10 MB): the time from request to answer, the processor
# time the stand-in algorithm spent on the comparisons, the service's own
# share (the rest: body, form decoding, JSON, hexadecimal), and the
# service's peak memory beside the body size.
# Usage: bench/fp_match_bench.sh build/release/pelquin     # FP_BENCH_COUNT, FP_BENCH_ROUNDS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_dir=$(cd "$1" && pwd)
count=${FP_BENCH_COUNT:-10000}
rounds=${FP_BENCH_ROUNDS:-5}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

port=$(free_port)
write_config "$work/appdata/Morvenca/config.ini" "$port" "$(free_port)" "$(free_port)"
export PELQUIN_SIM_DIR="$work/sim"
cpu_log="$work/standin-cpu"
(cd "$install_dir" && APPDATA="$work/appdata" PELQUIN_SIM_CPU_LOG="$cpu_log" exec ./Pelquin >/dev/null 2>&1) &
pelquin_pid=$!
wait_port "$port" || { echo "Pelquin did not start (is another instance running?)" >&2; exit 1; }
# Opening the scanner loads the algorithm library.
node -e "require('http').get('http://127.0.0.1:$port/api/InitFP', r => r.resume())"
sleep 0.5
rss_kb() { awk "/^$1:/ { print \$2 }" "/proc/$pelquin_pid/status"; }
rss_before=$(rss_kb VmRSS)
: > "$cpu_log"

echo "== /api/FPMatch, 1:N over $count stored features, $rounds rounds"
cpu_before=$(cpu_ms "$pelquin_pid")
node "$here/fp_match_bench.js" "$port" "$count" "$rounds" | tee "$work/rounds"
cpu_after=$(cpu_ms "$pelquin_pid")
body_bytes=$(head -1 "$work/rounds" | node -e 'process.stdin.on("data", d => console.log(JSON.parse(d).body_bytes))')
peak_kb=$(rss_kb VmHWM)
awk -v rounds="$rounds" '$1 == "FP_FeatureMatch" { us += $2 } END {
  printf "   stand-in algorithm alone: %.1f ms a round (FP_FeatureMatch calls)\n", us / 1000 / rounds }' "$cpu_log"
median_ms=$(tail -n +2 "$work/rounds" | node -e '
  let t = ""; process.stdin.on("data", d => t += d).on("end", () => {
    const ms = t.trim().split("\n").map(l => JSON.parse(l).ms).sort((a, b) => a - b);
    console.log(ms[Math.floor(ms.length / 2)]); });')
awk -v median="$median_ms" -v rounds="$rounds" -v cpu=$((cpu_after - cpu_before)) '
  { us += $2 } END {
  printf "   request to answer (client clock, sending 10 MB included), median: %.1f ms\n", median
  printf "   processor time a round: %.1f ms in all, %.1f ms in the stand-ins, %.1f ms the service'"'"'s own\n",
         cpu / rounds, us / 1000 / rounds, (cpu - us / 1000) / rounds }' "$cpu_log"
awk -v before="$rss_before" -v peak="$peak_kb" -v body="$body_bytes" 'BEGIN {
  printf "   memory: %.1f MB before, peak %.1f MB (%.1f MB above), body %.1f MB: peak growth %.2f x the body\n",
         before / 1024, peak / 1024, (peak - before) / 1024, body / 1048576, (peak - before) * 1024 / body }'
