#!/usr/bin/env bash
# Hostile bodies of 16 MB (and a push client that only posts pings) against
# the release Pelquin: for each, the time to its answer, the service's
# resident memory before, at its peak and a second after, and the peak's
# growth as a multiple of the body.
# Usage: bench/hostile_bodies_bench.sh build/release/pelquin [ATTACK...]
#        HOSTILE_BENCH_SIZE=bytes for another body size
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_dir=$(cd "$1" && pwd)
shift
attacks=("$@")
if [ ${#attacks[@]} -eq 0 ]; then
  attacks=(multipart-semicolons form-pairs feature-list json-nesting xml-elements plain-text push-outbox)
fi
size=${HOSTILE_BENCH_SIZE:-$((16 * 1024 * 1024 - 1024))}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

port=$(free_port)
push_port=$(free_port)
start_pelquin "$install_dir" "$work" "$port" "$push_port" "$(free_port)"
wait_port "$push_port"
sleep 1
kb() { awk "/^$1:/ { print \$2 }" "/proc/$pelquin_pid/status"; }

echo "== hostile bodies of $size bytes, one Pelquin (pid $pelquin_pid)"
printf '   %-22s %9s %10s %10s %10s %9s  %s\n' attack ms "idle MB" "peak MB" "after MB" "peak/body" answer
for attack in "${attacks[@]}"; do
  echo 5 > "/proc/$pelquin_pid/clear_refs"  # the peak counts from here
  before=$(kb VmRSS)
  line=$(node "$here/hostile_bodies_bench.js" "$port" "$push_port" "$attack" "$size")
  peak=$(kb VmHWM)
  sleep 1
  after=$(kb VmRSS)
  # The push attack sends 40 pings of 1 MB at most: its "body" is what went out.
  node -e '
    const r = JSON.parse(process.argv[1]);
    const [before, peak, after, size] = process.argv.slice(2).map(Number);
    const mb = (kb) => (kb / 1024).toFixed(1);
    const growth = ((peak - before) * 1024 / size).toFixed(2);
    console.log(`   ${r.attack.padEnd(22)} ${String(r.ms).padStart(9)} ${mb(before).padStart(10)} ` +
                `${mb(peak).padStart(10)} ${mb(after).padStart(10)} ${growth.padStart(9)}  ` +
                `${r.status} ${r.answer.replace(/\s+/g, " ").slice(0, 90)}`);
  ' "$line" "$before" "$peak" "$after" "$size"
  if ! kill -0 "$pelquin_pid" 2>/dev/null; then echo "   Pelquin ended" >&2; exit 1; fi
done
